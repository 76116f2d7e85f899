// The notices' readers: the answer of "/api/v1/app/notice/fetch" read by the
// real NoticeApi and NoticeRepository, and each notice's HTML through the
// one reader of it, NoticeTextDocument: the list preview (noticePlainText)
// and the body the dialogs lay out and paint (NoticeHtmlBody, offscreen).
// Invariants: the fetch fails exactly for an element that is no object or a
// "title", "content" or "img_url" that is no text; one notice per element;
// the preview is simplified text without an object replacement character;
// a document read with either image mode holds no image and loads nothing
// (every resource it asks for is refused); the body is as tall as its
// document needs and paints without touching anything outside itself; a
// link the body would open is an absolute http or https address with a host.

#include "core/ui/kit/web_link.h"
#include "fuzz_app.h"
#include "referral/notice.h"
#include "referral/notice_api.h"
#include "referral/notice_repository.h"
#include "referral/ui/notice_html_body.h"
#include "referral/ui/notice_plain_text.h"
#include "referral/ui/notice_text_document.h"

#include <QApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextFragment>
#include <QUrl>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

namespace {

struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    NoticeApi api{*client};
    NoticeRepository repository{api};
};

Stack* g_stack = nullptr;

bool textOrNull(const WireJson& object, const char* member) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || value.is_string();
}

void checkDocument(const QString& html, NoticeTextDocument::Images images) {
    NoticeTextDocument document;
    document.setNoticeHtml(html, images);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            FUZZ_CHECK(!it.fragment().charFormat().isImageFormat(), "an image left in a notice's document");
    // Layout asks for every resource the HTML names; each is refused.
    document.setTextWidth(320);
    document.size();
}

void checkBody(const QString& html, int width) {
    NoticeHtmlBody body(html);
    body.setLinkHandler([](const QString& address) {
        FUZZ_CHECK(openableWebLink(address).has_value(), "a notice link handed on that is no web link");
    });
    const int height = body.heightForWidth(width);
    FUZZ_CHECK(height >= 0, "a body of negative height");
    body.resize(width, std::max(height, 1));
    QImage image(body.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    body.render(&image);
    if (NoticeTextDocument* document = body.document()) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                FUZZ_CHECK(!format.isImageFormat(), "an image left in a notice's body");
                if (!format.isAnchor()) continue;
                if (const std::optional<QUrl> url = openableWebLink(format.anchorHref())) {
                    const QString scheme = url->scheme().toLower();
                    FUZZ_CHECK((scheme == u"http" || scheme == u"https") && !url->host().isEmpty(),
                               "an openable link that is no web address");
                }
            }
        }
    }
}

void checkNotice(const Notice& notice, int width) {
    const QString preview = noticePlainText(notice.content);
    FUZZ_CHECK(!preview.contains(QChar::ObjectReplacementCharacter), "an object replacement character in a preview");
    FUZZ_CHECK(preview == preview.simplified(), "a preview that is not simplified");
    noticePlainText(notice.title);
    checkDocument(notice.content, NoticeTextDocument::Images::altText);
    checkDocument(notice.content, NoticeTextDocument::Images::nothing);
    checkBody(notice.content, width);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* application = new QApplication(*argc, *argv);
    Q_UNUSED(application);
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int width = input.ConsumeIntegralInRange(1, 900);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray body(rest.data(), qsizetype(rest.size()));
    g_stack->answer->setBytes(body);
    QList<Notice> notices;
    const bool read = readsOrFailsCleanly("NoticeRepository::fetchNotices",
                                          [&] { notices = finishTask(g_stack->repository.fetchNotices(), "a fetch"); });
    const WireJson answer = decodeLikeTheTransport(body);
    const WireJson& list = jsonMember(answer, "data");
    const bool readable = !list.is_array() || std::all_of(list.begin(), list.end(), [](const WireJson& element) {
        return element.is_object() && textOrNull(element, "title") && textOrNull(element, "content") &&
               textOrNull(element, "img_url");
    });
    FUZZ_CHECK(read == readable, "the notices read or failed against their answer");
    if (!read) return 0;
    FUZZ_CHECK(notices.size() == (list.is_array() ? qsizetype(list.size()) : 0), "one notice per element");
    for (const Notice& notice : std::as_const(notices)) checkNotice(notice, width);
    // A body of plain text beside the answer, as an operator may write one.
    if (notices.isEmpty()) checkNotice(Notice{0, QString(), QString::fromUtf8(body), 0, 0}, width);
    return 0;
}
