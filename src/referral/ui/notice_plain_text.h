#pragma once

#include <QString>

// The plain text of a notice's HTML for list previews: at most two passes,
// each only while the text holds "<" or "&", parse it as HTML without its
// style and script elements and take the body's text (so HTML that was
// escaped once comes out as its text too); then every run of white space
// becomes one space and both ends are trimmed. Nothing is ever loaded.
QString noticePlainText(const QString& html);
