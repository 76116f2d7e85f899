/*
 * Reads notice HTML into a QTextDocument that answers each resource request with an invalid value
 * and counts it. The images are then edited out of the parsed result, so setHtml has to run before
 * replaceImages.
 */
#include "referral/ui/notice_text_document.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <utility>

NoticeTextDocument::NoticeTextDocument(QObject* parent) : QTextDocument(parent) {
    setUndoRedoEnabled(false);
}

QVariant NoticeTextDocument::loadResource(int, const QUrl&) {
    ++m_refused;
    return {};
}

void NoticeTextDocument::setNoticeHtml(const QString& html, Images images) {
    setHtml(html);
    replaceImages(images);
}

// Works in two passes, because editing the document while walking its blocks and fragments would
// upset the iterators. The first pass only notes positions and formats, the second edits.
void NoticeTextDocument::replaceImages(Images images) {
    struct Found {
        int position;
        int length;
        QTextCharFormat format;
        QString alt;
    };
    QList<Found> found;
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) continue;
            found.append({fragment.position(), fragment.length(), format,
                          format.stringProperty(QTextFormat::ImageAltText).simplified()});
        }
    }
    // From the end, so earlier positions stay where they were.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        QTextCursor cursor(this);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        // The alt text was simplified when it was noted, so one of only white space counts as
        // empty, as does a missing one.
        if (images == Images::nothing || it->alt.isEmpty()) {
            cursor.removeSelectedText();
            continue;
        }
        // The text keeps the surrounding character style, but is no object.
        QTextCharFormat text = it->format;
        text.setObjectType(QTextFormat::NoObject);
        text.clearProperty(QTextFormat::ImageName);
        text.clearProperty(QTextFormat::ImageWidth);
        text.clearProperty(QTextFormat::ImageHeight);
        text.clearProperty(QTextFormat::ImageAltText);
        text.clearProperty(QTextFormat::ImageTitle);
        text.setFontItalic(true);
        // The image is still selected, and insertText replaces a selection, so this path needs no
        // removal.
        cursor.insertText(it->alt, text);
    }
}

#include "moc_notice_text_document.cpp"
