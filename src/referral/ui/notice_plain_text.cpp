#include "referral/ui/notice_plain_text.h"

#include "referral/ui/notice_text_document.h"

namespace {
constexpr int kMaxPasses = 2;

bool looksLikeMarkup(const QString& text) {
    return text.contains(u'<') || text.contains(u'&');
}
}  // namespace

QString noticePlainText(const QString& html) {
    QString text = html;
    for (int pass = 0; pass < kMaxPasses && looksLikeMarkup(text); ++pass) {
        NoticeTextDocument document;
        document.setNoticeHtml(text);
        text = document.toPlainText();
    }
    // The object replacement character of an image left in the text.
    text.remove(QChar::ObjectReplacementCharacter);
    return text.simplified();
}
