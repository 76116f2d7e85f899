/*
 * Checks how notice HTML is laid out, how its links open and how its plain preview reads. The
 * widget cases go through show(), which places a NoticeHtmlBody in the fixture's window, and then
 * read its text document, its height or its painted pixels. The link cases follow a tap on an
 * anchor to a confirmation dialog and on to the list of opened addresses. The address filter and
 * the preview need no window and run as tables of input and expected result. Taps, theme changes
 * and dialog clicks are followed by settle() before their outcome is read.
 */
#include "referral/ui/notice_html_body.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/web_link.h"
#include "core/ui/kit_fixture.h"
#include "fake_service.h"
#include "referral/ui/notice_link.h"
#include "referral/ui/notice_plain_text.h"
#include "referral/ui/notice_text_document.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextFragment>
#include <QThread>

using namespace std::chrono_literals;

namespace {

// A notice body in the kit's window, 480 wide and as tall as it asks.
class NoticeHtmlBodyTest : public KitTest {
protected:
    // The window is the parent and owns the body, so tests need not delete it. The height is asked
    // for at the same width the geometry sets, so the content fits without being cut off.
    NoticeHtmlBody* show(const QString& html) {
        auto* body = new NoticeHtmlBody(html, window.get());
        body->setGeometry(20, 20, 480, body->heightForWidth(480));
        body->show();
        settle(0ms);
        return body;
    }
    // Press and release on the first link to `address`.
    void tapLink(NoticeHtmlBody* body, const QString& address) {
        const QRectF link = body->anchorRect(address);
        // A fatal assertion leaves only this helper, not the calling test, so callers still have
        // to check for the effect of the tap.
        ASSERT_FALSE(link.isEmpty()) << address.toStdString();
        click(body, link.center());
    }
    // Null both when no modal is up and when the top one holds some other panel, so tests assert
    // on it before they use the result.
    ConfirmDialog* dialog() const {
        ModalLayer* layer = host->topModal();
        return layer ? qobject_cast<ConfirmDialog*>(layer->panel()) : nullptr;
    }

    // The character format at the first occurrence of `text`.
    static QTextCharFormat formatOf(const QTextDocument* document, const QString& text) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().text().contains(text)) return it.fragment().charFormat();
        return {};
    }
    // Matches across the whole paragraph, whatever formats it mixes. No match gives an invalid
    // block, whose margins read as 0.
    static QTextBlock blockOf(const QTextDocument* document, const QString& text) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.text().contains(text)) return block;
        return {};
    }
};

TEST_F(NoticeHtmlBodyTest, ABodyOfOnlyWhiteSpaceShowsTheEmptyText) {
    // The last sample mixes spaces, tabs and line breaks, so the empty text must appear for any of
    // these and not just for a zero-length string.
    for (const char* html : {"", "   ", " \n\t \r\n "}) {
        NoticeHtmlBody* body = show(QString::fromLatin1(html));
        EXPECT_TRUE(body->showsEmptyText()) << html;
        ASSERT_NE(body->emptyText(), nullptr);
        EXPECT_EQ(body->emptyText()->text(), appText(QStringLiteral("common.empty")));
        EXPECT_EQ(body->document(), nullptr);
        EXPECT_GT(body->heightForWidth(480), 0);
        // Removes the body before the next round, as the window would otherwise keep all three
        // stacked at the same place.
        delete body;
    }
    NoticeHtmlBody* text = show(QStringLiteral(" <p>Hi</p> "));
    EXPECT_FALSE(text->showsEmptyText());
    EXPECT_EQ(text->document()->toPlainText().trimmed(), QStringLiteral("Hi"));
}

TEST_F(NoticeHtmlBodyTest, TheElementsTakeTheNoticeStylesInThePalettesColours) {
    NoticeHtmlBody* body = show(QStringLiteral(
        "<h1>Large</h1><h2>Middle</h2><h3>Small</h3><p>Plain <a href=\"https://veskvpn.example\">link</a> "
        "and <code>code()</code></p><blockquote><p>quoted one</p><p>quoted two</p></blockquote>"
        "<pre>pre block</pre><ul><li>item</li></ul><hr><p>after</p>"));
    const QTextDocument* document = body->document();
    const AppPalette palette = AppPalette::light();
    // Colours are compared by name(), which writes no alpha. Blending over the surface first gives
    // the opaque colour a reader sees.
    const QColor brand = alphaBlend(palette.brand, palette.surface);

    const QTextCharFormat link = formatOf(document, "link");
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.foreground().color().name(), brand.name());
    EXPECT_TRUE(link.fontUnderline());

    // pixelSize() is -1 for a font set in points, so these checks also hold the styles to pixel
    // units.
    const qreal h1 = formatOf(document, "Large").font().pixelSize();
    const qreal h2 = formatOf(document, "Middle").font().pixelSize();
    const qreal h3 = formatOf(document, "Small").font().pixelSize();
    const qreal plain = formatOf(document, "Plain").font().pixelSize();
    // Three sizes, the largest at the reading panels' title size.
    EXPECT_EQ(h1, 20);
    EXPECT_EQ(h2, 17);
    EXPECT_EQ(h3, 15);
    EXPECT_EQ(plain, NoticeHtmlBody::kFontSize);
    EXPECT_GE(formatOf(document, "Large").fontWeight(), QFont::Bold);
    EXPECT_GT(blockOf(document, "Middle").blockFormat().topMargin(), 0);
    EXPECT_GT(blockOf(document, "Middle").blockFormat().bottomMargin(), 0);
    EXPECT_GT(blockOf(document, "Plain").blockFormat().bottomMargin(), 0) << "space below a paragraph";

    const QTextCharFormat code = formatOf(document, "code()");
    EXPECT_TRUE(code.fontFamilies().toStringList().contains(QStringLiteral("monospace")) || code.fontFixedPitch());
    EXPECT_TRUE(code.background().style() != Qt::NoBrush);
    EXPECT_NE(blockOf(document, "pre block").blockFormat().background().style(), Qt::NoBrush);

    // The quote is indented, and its bar is painted in the brand colour
    // beside its blocks and across the gap between them.
    const QTextBlock quote = blockOf(document, "quoted one");
    EXPECT_EQ(quote.blockFormat().leftMargin(), NoticeHtmlBody::kQuoteIndent);
    EXPECT_EQ(blockOf(document, "quoted two").blockFormat().leftMargin(), NoticeHtmlBody::kQuoteIndent);
    // Layout coordinates are used below directly as image pixels. That relies on the document
    // being drawn from the body's top left corner at one image pixel per layout unit. Column 1
    // lies left of the indented quote text, where the bar is.
    const QRectF box = document->documentLayout()->blockBoundingRect(quote);
    const QImage picture = body->grab().toImage();
    for (const qreal y : {box.center().y(), box.bottom() - 2})
        EXPECT_EQ(QColor(picture.pixel(1, static_cast<int>(y))).name(), palette.brand.name()) << y;
    const QRectF plainBox = document->documentLayout()->blockBoundingRect(blockOf(document, "after"));
    EXPECT_NE(QColor(picture.pixel(1, static_cast<int>(plainBox.center().y()))).name(), palette.brand.name())
        << "no bar beside a plain paragraph";

    // Another theme: the styles follow its palette.
    AppTheme::apply(window.get(), buildDarkAppTheme());
    settle(0ms);
    const AppPalette dark = AppPalette::dark();
    // Asks the body for its document again instead of using the earlier pointer, so the check also
    // holds if a theme change builds a new one.
    EXPECT_EQ(formatOf(body->document(), "link").foreground().color().name(),
              alphaBlend(dark.brand, dark.surface).name());
}

TEST_F(NoticeHtmlBodyTest, NothingTheHtmlNamesIsEverLoaded) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Counts bare connections, so even a fetch that never sends a full request is noticed. The
    // signal arrives on this thread and only while events are processed.
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] { ++connections; });
    FakeService service;
    FakeEndpoint* https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress::LocalHost);
    ASSERT_NE(https, nullptr);
    ScopedSupportDir files;
    QImage big(300, 300, QImage::Format_RGB32);
    big.fill(Qt::red);
    const QString bigPath = files.path() + QStringLiteral("/big.png");
    // The picture must really exist on disk; otherwise its absence from the layout could be down
    // to a missing file.
    ASSERT_TRUE(big.save(bigPath));

    const QString loopback = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    // Names a resource by several routes: a style sheet, backgrounds on the body, a paragraph and
    // a table, and images over the network, from disk and from the program's own resources. Only
    // the first image has alt text.
    const QString html = QStringLiteral(
                             "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1/sheet.css\"></head>"
                             "<body background=\"%1/body.png\"><p style=\"background-image: url(%1/p.png)\">Regions</p>"
                             "<p><img src=\"%2/notices/map.png\" alt=\"Map of the regions\"></p>"
                             "<p><img src=\"%1/tracker.gif\" width=\"1\" height=\"1\"></p>"
                             "<p><img src=\"file://%3\" width=\"300\" height=\"300\"></p>"
                             "<p><img src=\"qrc:/assets/images/logo.png\"></p>"
                             "<table background=\"%1/table.png\"><tr><td>cell</td></tr></table></body></html>")
                             .arg(loopback, https->url(), bigPath);
    NoticeHtmlBody* body = show(html);
    // Painting comes before the wait, so a resource asked for only when drawn is covered too.
    body->grab();
    // Long enough for a connection to the listeners to arrive.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(service.requests().isEmpty());

    const NoticeTextDocument* document = body->document();
    // A lower bound: the HTML names four resources that are not images, the style sheet and three
    // backgrounds, so the check passes even if one of them is never requested.
    EXPECT_GE(document->refusedResources(), 3) << "the style sheet and the backgrounds were asked for and refused";
    bool images = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) images = images || it.fragment().charFormat().isImageFormat();
    EXPECT_FALSE(images) << "no image is laid out";
    const QString text = document->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Map of the regions"))) << "an image shows its alt text";
    EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter)) << "one without shows nothing";
    // The limit lies below the 300 px the picture asks for, so laying it out at that size would
    // break the check by itself.
    EXPECT_LT(body->heightForWidth(480), 240) << "the 300 px image takes no room";
}

TEST_F(NoticeHtmlBodyTest, NoScriptRunsOrShows) {
    NoticeHtmlBody* body =
        show(QStringLiteral("<p>before</p><script>document.write('INJECTED')</script><p onclick=\"alert(1)\">after</p>"
                            "<style>p { color: red }</style><noscript>fallback</noscript>"));
    const QString text = body->document()->toPlainText();
    // This word would show up if the script ran and also if its source were laid out as text; the
    // next check catches only the second case.
    EXPECT_FALSE(text.contains(QStringLiteral("INJECTED")));
    EXPECT_FALSE(text.contains(QStringLiteral("document.write")));
    EXPECT_TRUE(text.contains(QStringLiteral("before")));
    EXPECT_TRUE(text.contains(QStringLiteral("after")));
}

TEST(NoticeLinkTest, OnlyHttpAndHttpsAddressesWithAHostOpen) {
    struct Case {
        const char* address;
        // The host expected after parsing, or null when the address must be refused.
        const char* host;
    };
    // Accepted addresses may have outer spaces or capitals, and the host comes back in lower case.
    // What stands before an @ is user information, so the host is the part after it. A scheme
    // without a host is refused, as is a host with a space inside.
    const Case cases[] = {
        {"https://status.veskvpn.example/maintenance", "status.veskvpn.example"},
        {"http://veskvpn.example", "veskvpn.example"},
        {"HTTPS://Veskvpn.Example/a?b=c#d", "veskvpn.example"},
        {"  https://veskvpn.example/padded  ", "veskvpn.example"},
        {"https://trusted.example@evil.example/login", "evil.example"},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"data:text/html,<script>alert(1)</script>", nullptr},
        {"veskvpn://invite?code=ABC", nullptr},
        {"mailto:support@veskvpn.example", nullptr},
        {"ftp://files.veskvpn.example/a", nullptr},
        {"/relative/path", nullptr},
        {"//veskvpn.example/no-scheme", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<QUrl> url = openableWebLink(QString::fromUtf8(c.address));
        if (c.host) {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(url->host(), QString::fromLatin1(c.host));
        } else {
            EXPECT_FALSE(url.has_value());
        }
    }
}

TEST_F(NoticeHtmlBodyTest, ALinkOpensOnlyAsAnHttpAddressAfterTheConfirmation) {
    UrlRecorder urls;
    const QString html = QStringLiteral(
        "<p><a href=\"javascript:alert('hi')\">script</a> <a href=\"file:///etc/passwd\">file</a> "
        "<a href=\"veskvpn://invite?code=ABC\">own</a> <a href=\"data:text/html,x\">data</a> "
        "<a href=\"https://status.veskvpn.example/maintenance\">status</a></p>");
    NoticeHtmlBody* body = show(html);
    QStringList tapped;
    // Recording the signal tells a refused address from a tap that missed the link, since both
    // leave the screen without a dialog.
    QObject::connect(body, &NoticeHtmlBody::linkActivated, body, [&](const QString& address) { tapped << address; });
    for (const char* address :
         {"javascript:alert('hi')", "file:///etc/passwd", "veskvpn://invite?code=ABC", "data:text/html,x"}) {
        tapLink(body, QString::fromLatin1(address));
        settle();
        EXPECT_EQ(host->topModal(), nullptr) << address << ": no confirmation";
    }
    EXPECT_EQ(tapped.size(), 4) << "each tap reached the handler";
    EXPECT_TRUE(urls.opened.isEmpty());

    const QString status = QStringLiteral("https://status.veskvpn.example/maintenance");
    tapLink(body, status);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->findChild<PlainTextView*>(QStringLiteral("WebLinkHost"))->text(),
              QStringLiteral("status.veskvpn.example"));
    QStringList texts;
    for (const PlainTextView* view : dialog()->findChildren<PlainTextView*>()) texts << view->text();
    EXPECT_TRUE(texts.contains(appText(QStringLiteral("profile.external_link.title"))));
    EXPECT_TRUE(texts.contains(appText(QStringLiteral("profile.external_link.body"))));
    EXPECT_EQ(dialog()->confirmButton()->label(), appText(QStringLiteral("profile.external_link.open")));
    click(dialog()->cancelButton());
    settle();
    EXPECT_EQ(host->topModal(), nullptr);
    EXPECT_TRUE(urls.opened.isEmpty()) << "a cancelled confirmation opens nothing";

    // The same link is tapped again, so a cancelled confirmation must not stop a later one from
    // appearing.
    tapLink(body, status);
    settle();
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->confirmButton());
    settle();
    // Comparing the whole list requires exactly one launch, with the full address including the
    // path, although the dialog's host view shows only the host.
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(status)});
}

TEST_F(NoticeHtmlBodyTest, AFailedLaunchIsOnlyLogged) {
    LogCapture log(*time);
    // With false the launch counts as failed, yet the address is still recorded, which is why one
    // opened entry is expected below.
    UrlRecorder urls(false);
    TaskProbe<void> opening(openNoticeLink(QStringLiteral("https://veskvpn.example/blog")));
    settle();
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->confirmButton());
    settle();
    // A failed launch must still let the task finish once the dialog is confirmed.
    EXPECT_TRUE(opening.isDone());
    EXPECT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(log.everyLine().filter(QStringLiteral("[W] launch notice link fail: ")).size(), 1);
    EXPECT_EQ(host->topModal(), nullptr) << "no toast, no dialog";
}

TEST(NoticePlainTextTest, ThePreviewIsTheTextWithoutTagsInSingleSpaces) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Markup escaped once is treated as markup: &lt;b&gt;Hi&lt;/b&gt; becomes a tag pair and
    // leaves Hi. Escaped twice, it stays as visible text. Paragraphs and list items are parted by
    // a space, while a script inside a word leaves no gap, so a and c join to ac. A non-breaking
    // space collapses like any other, and alt text is dropped here although the body shows it.
    const Case cases[] = {
        {"&lt;b&gt;Hi&lt;/b&gt;   there\n\nnow", "Hi there now"},
        {"<p>Hello <b>world</b></p>\n<p>second   line</p>", "Hello world second line"},
        {"plain text\twith\ttabs", "plain text with tabs"},
        {"<style>p { color: red }</style><script>alert(1)</script><p>kept</p>", "kept"},
        {"&lt;script&gt;alert(1)&lt;/script&gt;&lt;p&gt;kept&lt;/p&gt;", "kept"},
        {"<p>a<script>b</script>c</p>", "ac"},
        {"<p>Map: <img src=\"https://cdn.example/a.png\" alt=\"regions\"></p>", "Map:"},
        {"Fish &amp; chips &nbsp; today", "Fish & chips today"},
        {"&amp;lt;b&amp;gt;twice", "<b>twice"},
        {"   ", ""},
        {"<ul><li>one</li><li>two</li></ul>", "one two"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noticePlainText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

}  // namespace
