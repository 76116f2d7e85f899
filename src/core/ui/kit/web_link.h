#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// The address an outside link may open: an absolute http or https URL with
// a host; none for anything else (another scheme could start a program, and
// relative or malformed addresses lead nowhere).
std::optional<QUrl> openableWebLink(const QString& address);

// The shared question before a web page opens ("profile.external_link.*"),
// with the host the link leads to shown as plain text under the message
// (object name "WebLinkHost"). True when the user chose to open it.
QCoro::Task<bool> confirmWebLink(QUrl url);
