/*
 * Exercises the kit's text widgets: scrolling text, amounts, input fields, legal links and the
 * logo. Marquee tests build a text of known overflow and step the clock through rest, scroll and
 * return, allowing one frame for the overflow check after a resize. Field tests set text, focus or
 * errors and read the border, label and editor back, partly from a grabbed picture. Link tests
 * record the opened addresses and read the latest toast, so every outcome is visible as one or the
 * other. Logo tests compare pixels with a scaled copy of the full image.
 */
#include "core/decimal_amount_input_formatter.h"
#include "core/frame_scheduler.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/brand_links.h"
#include "core/ui/kit/legal_agreement_text.h"
#include "core/ui/kit/marquee_text.h"
#include "kit_fixture.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {
const TextStyle kStyle{14, 400, 1.4, Qt::black};

class TextElementsTest : public KitTest {
public:
    MarqueeText* marquee(const QString& text, int width) {
        auto* view = new MarqueeText(text, kStyle, kStyle.withWeight(600), 3, window.get());
        view->resize(width, 24);
        view->show();
        return view;
    }
    // A marquee whose text is `overflow` px wider than its box.
    MarqueeText* overflowingBy(int overflow) {
        // Sixty wide letters cannot fit into 100 px. The size hint gives the width of the whole
        // text, so with a hint of 840 and an overflow of 20 the box becomes 820 px wide.
        MarqueeText* view = marquee(QString(60, u'W'), 100);
        view->resize(static_cast<int>(view->sizeHint().width()) - overflow, 24);
        // Overflow is determined after a frame, not during the resize; before this step
        // isOverflowing() would not yet reflect the new width.
        time->advance(FrameScheduler::kFrameInterval);
        return view;
    }
    QString lastToast() const {
        // Without a card, or with one of another type, the cast gives null and the result is an
        // empty string, which tests use to show that no message appeared.
        auto* card = qobject_cast<AppToastCard*>(host->toastCard());
        return card ? card->title() : QString();
    }
};
}  // namespace

TEST_F(TextElementsTest, MarqueeScrollTakes30MsPerPixelBetweenOneAndFiveSeconds) {
    struct Case {
        int overflow;
        std::chrono::milliseconds scroll;
    };
    // At 30 ms per pixel, 20 px would take 600 ms and are raised to 1000; 100 px take 3000; 300 px
    // would take 9000 and are cut to 5000.
    for (const Case& c : {Case{20, 1000ms}, Case{100, 3000ms}, Case{300, 5000ms}}) {
        EXPECT_EQ(MarqueeText::scrollDuration(c.overflow), c.scroll) << c.overflow;
        MarqueeText* view = overflowingBy(c.overflow);
        ASSERT_TRUE(view->isOverflowing()) << c.overflow;
        EXPECT_DOUBLE_EQ(view->maxScrollExtent(), c.overflow);
        time->advance(2000ms);
        EXPECT_EQ(view->scrollOffset(), 0) << "it rests 2 s first";
        // Stops 20 ms before the nominal end, where the offset must still be strictly between the
        // two ends. The following 40 ms cross the end with room for frame steps.
        time->advance(c.scroll - 20ms);
        EXPECT_GT(view->scrollOffset(), 0);
        EXPECT_LT(view->scrollOffset(), c.overflow);
        time->advance(40ms);
        EXPECT_DOUBLE_EQ(view->scrollOffset(), c.overflow) << c.overflow;
        // Rests at the end, then comes back in 260 ms and starts over.
        time->advance(2000ms);
        EXPECT_DOUBLE_EQ(view->scrollOffset(), c.overflow);
        // Covers the return of 260 ms with some margin, while staying far inside the rest that
        // follows, so the offset is exactly 0.
        time->advance(300ms);
        EXPECT_EQ(view->scrollOffset(), 0);
        time->advance(2000ms + c.scroll);
        EXPECT_GT(view->scrollOffset(), 0) << "the cycle repeats";
        // Removed before the next case, so that a single marquee runs in the window at a time.
        delete view;
    }
}

TEST_F(TextElementsTest, AFittingMarqueeNeverScrollsNorReports) {
    int reports = 0;
    MarqueeText* view = marquee("Tokyo 01", 400);
    QObject listening;
    // Connected before the first frame has passed, so a report from the initial overflow check
    // would be counted as well.
    QObject::connect(view, &MarqueeText::overflowChanged, &listening, [&reports] { ++reports; });
    // Even the shortest cycle, 2 s rest, 1 s scroll, 2 s rest and 260 ms back, would fit into this
    // span more than three times.
    time->advance(20s);
    EXPECT_FALSE(view->isOverflowing());
    EXPECT_EQ(view->scrollOffset(), 0);
    EXPECT_EQ(reports, 0);
}

TEST_F(TextElementsTest, NarrowingStartsTheCycleAfterTheNextFrameAndWideningResets) {
    QList<bool> reports;
    MarqueeText* view = marquee("Singapore Premium 03", 600);
    QObject listening;
    QObject::connect(view, &MarqueeText::overflowChanged, &listening,
                     [&reports](bool value) { reports.append(value); });
    // Lets the first check happen at 600 px, where the text fits; the final list shows that this
    // produces no report.
    time->advance(FrameScheduler::kFrameInterval);
    view->resize(60, 24);
    EXPECT_FALSE(view->isOverflowing()) << "checked after the frame, not during the resize";
    time->advance(FrameScheduler::kFrameInterval);
    EXPECT_TRUE(view->isOverflowing());
    // Past the 2 s rest and 500 ms into a scroll that lasts at least 1 s.
    time->advance(2000ms + 500ms);
    EXPECT_GT(view->scrollOffset(), 0);
    view->resize(600, 24);
    time->advance(FrameScheduler::kFrameInterval);
    EXPECT_EQ(view->scrollOffset(), 0);
    // Longer than the rest and the longest scroll together, so a cycle that had survived the
    // widening would have moved the text.
    time->advance(10s);
    EXPECT_EQ(view->scrollOffset(), 0);
    // One entry per change of state: no initial false, and no repeats while the state stays the
    // same.
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST_F(TextElementsTest, AmountTextPutsTheCurrencyBetweenSignAndNumber) {
    // A leading sign stays in front of the symbol; an amount without one starts with the symbol.
    // Grouping commas and decimals pass through unchanged.
    EXPECT_EQ(AmountText::compose("+12.00", "¥"), QString::fromUtf8("+¥12.00"));
    EXPECT_EQ(AmountText::compose("-3.50", "¥"), QString::fromUtf8("-¥3.50"));
    EXPECT_EQ(AmountText::compose("7", "¥"), QString::fromUtf8("¥7"));
    EXPECT_EQ(AmountText::compose("1,234.56", "$"), "$1,234.56");
    // The widget takes its symbol from this hook, which may be longer than one character.
    NeighbourServices::setCurrencySymbol([] { return std::optional<QString>("HK$"); });
    AmountText amount("-3.50", kStyle, 1, window.get());
    EXPECT_EQ(amount.text(), "-HK$3.50");
}

TEST_F(TextElementsTest, AnObscuredFieldStaysOneLineAndHidesItsText) {
    AppTextField::Fields fields;
    fields.label = "Password";
    fields.obscure = true;
    // Asks for four lines on purpose: obscuring wins, and the field falls back to one line with a
    // QLineEdit, which has a password mode.
    fields.maxLines = 4;
    AppTextField field(fields, window.get());
    EXPECT_TRUE(field.isSingleLine());
    EXPECT_EQ(field.effectiveMaxLines(), 1);
    auto* line = qobject_cast<QLineEdit*>(field.editor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    field.setText("secret");
    // One bullet for each of the six letters, while the field's real text remains "secret".
    EXPECT_EQ(line->displayText(), QString(6, QChar(0x2022)));

    // No keyboard type is set here; the four allowed lines alone lead to the multi-line one.
    AppTextField::Fields notes;
    notes.label = "Notes";
    notes.maxLines = 4;
    AppTextField multi(notes, window.get());
    EXPECT_FALSE(multi.isSingleLine());
    EXPECT_EQ(multi.keyboardType(), AppTextField::KeyboardType::multiline);
}

TEST_F(TextElementsTest, AMultiLineFieldShowsTheLinesItGrewToWithoutScrolling) {
    struct Row {
        const char* locale;
        QString text;
        bool scrolls;
    };
    // Four lines match the maximum and must not scroll, five exceed it and must. Both locales are
    // tried because line heights depend on the font in use.
    const Row rows[] = {
        {"en_US", QString(), false},
        {"en_US", "one\ntwo\nthree", false},
        {"zh_CN", QString::fromUtf8("你好"), false},
        {"zh_CN", QString::fromUtf8("一\n二\n三\n四"), false},
        {"zh_CN", QString::fromUtf8("一\n二\n三\n四\n五"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.text.toStdString());
        // Set before the field is built, so that its first measurement already uses the locale.
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(row.locale));
        AppTextField::Fields fields;
        fields.keyboardType = AppTextField::KeyboardType::multiline;
        fields.minLines = 1;
        fields.maxLines = 4;
        auto* field = new AppTextField(fields, window.get());
        field->setText(row.text);
        // The size hint is read after the text is set, so the height is the one the field wants
        // for these lines.
        field->resize(320, field->sizeHint().height());
        field->show();
        // The editor's scroll range is settled by events; reading it straight after show() could
        // give an outdated value.
        pumpEvents();
        auto* editor = qobject_cast<QPlainTextEdit*>(field->editor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->verticalScrollBar()->maximum() > 0, row.scrolls)
            << "editor " << editor->height() << " px, range " << editor->verticalScrollBar()->maximum();
        EXPECT_TRUE(field->rect().contains(editor->geometry())) << "the editor stays inside the field";
        delete field;
    }
}

TEST_F(TextElementsTest, FieldBorderAndLabelFollowFocusAndErrors) {
    AppTextField::Fields fields;
    fields.label = "E-mail";
    fields.hint = "name@example.com";
    auto* field = new AppTextField(fields, window.get());
    field->resize(320, field->sizeHint().height());
    field->show();
    EXPECT_EQ(field->borderWidth(), 0) << "no border while unfocused";
    // With no focus and no text the label takes the placeholder's position, so the hint is not
    // shown yet.
    EXPECT_EQ(field->placeholderText(), "E-mail");
    EXPECT_FALSE(field->showsFloatingLabel());

    field->editor()->setFocus();
    pumpEvents();
    ASSERT_TRUE(field->isFieldFocused());
    EXPECT_DOUBLE_EQ(field->borderWidth(), 1.4);
    EXPECT_EQ(field->borderColor(), AppPalette::light().brand);
    // Focus moves the label up and frees the placeholder for the hint.
    EXPECT_TRUE(field->showsFloatingLabel());
    EXPECT_EQ(field->placeholderText(), "name@example.com");

    // An error while focused keeps the width of 1.4 and changes the colour alone.
    field->setErrorText(QString("Invalid address"));
    EXPECT_DOUBLE_EQ(field->borderWidth(), 1.4);
    EXPECT_EQ(field->borderColor(), AppPalette::light().error);
    field->editor()->clearFocus();
    pumpEvents();
    // An unfocused field normally has no border; the error keeps a thinner one of 1.0 visible.
    EXPECT_DOUBLE_EQ(field->borderWidth(), 1.0);
}

TEST_F(TextElementsTest, AFilledFieldKeepsItsLabelFloatedWhateverItsFocus) {
    // The floating label sits in the box's top padding, above the text.
    auto labelInk = [](AppTextField* field) {
        // Samples 10 rows by 40 columns in the top padding, where the floating label is drawn.
        // Every pixel that differs from the plain fill counts, soft glyph edges included, so 0
        // means that the area is completely empty.
        const QImage image = field->grab().toImage();
        const QColor fill = AppPalette::light().surfaceVariant;
        int ink = 0;
        for (int y = 4; y < 14; ++y)
            for (int x = AppTextField::kPadding; x < AppTextField::kPadding + 40; ++x)
                if (QColor(image.pixel(x, y)) != fill) ++ink;
        return ink;
    };
    // Both kinds of field are run, since hidden text must count as content just like visible text.
    for (const bool obscure : {false, true}) {
        SCOPED_TRACE(obscure ? "password" : "plain");
        AppTextField::Fields fields;
        fields.label = "Password";
        fields.obscure = obscure;
        auto* field = new AppTextField(fields, window.get());
        field->resize(320, field->sizeHint().height());
        field->show();
        settle();
        EXPECT_FALSE(field->showsFloatingLabel()) << "empty and unfocused: the label is the placeholder";
        EXPECT_EQ(labelInk(field), 0);

        // Fills the field from code without giving it focus, so the text alone has to lift the
        // label.
        field->setText("secret");
        settle();
        EXPECT_TRUE(field->showsFloatingLabel()) << "filled, never focused";
        EXPECT_GT(labelInk(field), 0);

        // Focus comes and goes once; losing it must not drop the label back onto the text.
        field->editor()->setFocus();
        settle();
        field->editor()->clearFocus();
        settle();
        EXPECT_TRUE(field->showsFloatingLabel()) << "filled, focus gone";
        EXPECT_GT(labelInk(field), 0);

        field->setText(QString());
        settle();
        EXPECT_FALSE(field->showsFloatingLabel()) << "emptied: the placeholder again";
        EXPECT_EQ(labelInk(field), 0);
        delete field;
    }
}

TEST_F(TextElementsTest, FieldFormattersRunInOrderOnEveryEdit) {
    AppTextField::Fields fields;
    fields.label = "Amount";
    // The filter runs first and lets digits and dots through, then the amount formatter limits the
    // decimals.
    fields.formatters = {filteringInputFormatter(QRegularExpression("[0-9.]")), DecimalAmountInputFormatter()};
    auto* field = new AppTextField(fields, window.get());
    field->show();
    QStringList changes;
    QObject listening;
    QObject::connect(field, &AppTextField::textChanged, &listening,
                     [&changes](const QString& text) { changes.append(text); });
    auto* line = qobject_cast<QLineEdit*>(field->editor());
    line->setFocus();
    // Seven keys give five changes: "5" would be a third decimal and "x" is filtered out. Neither
    // alters the text, so neither emits a change.
    typeText(line, "12.345x");
    EXPECT_EQ(field->text(), "12.34");
    EXPECT_EQ(changes, (QStringList{"1", "12", "12.", "12.3", "12.34"}));
}

TEST_F(TextElementsTest, LegalLinksBeforeTheBundleShowTheNotConfiguredToast) {
    // Collects the addresses that would be opened, so a tap can be judged without starting a
    // browser.
    UrlRecorder browser;
    LegalAgreementText text("legal.consent.body", kStyle, kStyle.withColor(Qt::red), Qt::AlignLeft, window.get());
    text.tapLink(0);
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(lastToast(), appText("profile.not_configured"));
}

TEST_F(TextElementsTest, LegalLinksOpenTheBundlesPagesAndOtherwiseSayNotConfigured) {
    UrlRecorder browser;
    // Answers for the privacy page alone; the terms key gets null, as if the bundle had no value
    // for it.
    NeighbourServices::setConfigItem([](const QString& key) -> WireJson {
        if (key == "app.brand.privacy_url") return "https://vesk.example/privacy";
        return nullptr;
    });
    LegalAgreementText text("legal.consent.body", kStyle, kStyle.withColor(Qt::red), Qt::AlignLeft, window.get());
    const QList<TextSpan> spans = text.spans();
    // The spans alternate between plain text and links, with the links at 1 and 3. tapLink()
    // counts links, not spans: 0 is the terms and 1 the privacy page.
    ASSERT_EQ(spans.size(), 5);
    EXPECT_EQ(spans[1].text, appText("legal.tos"));
    EXPECT_EQ(spans[3].text, appText("legal.privacy"));
    EXPECT_EQ(spans[0].text, appText("legal.consent.body1"));
    // No bundle value for the terms: no address of our own stands in.
    text.tapLink(0);
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(lastToast(), appText("profile.not_configured"));
    EXPECT_TRUE(legalTermsUrl().isEmpty());
    // The toast from the first tap is taken away, so the empty title at the end proves that the
    // second tap raised none.
    host->removeToast(host->toastCard());
    text.tapLink(1);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://vesk.example/privacy")});
    EXPECT_TRUE(lastToast().isEmpty());
}

TEST_F(TextElementsTest, OnlyWebLinksAreLaunched) {
    UrlRecorder browser;
    NeighbourServices::setConfigItem([](const QString&) -> WireJson { return nullptr; });
    // A configured address that is no web page cannot be opened; an empty one is not configured.
    for (const char* refused : {"file:///etc/passwd", "mailto:a@b.c", "javascript:alert(1)", "https://"}) {
        // Every pass expects the same title, so a toast left from the previous one would hide a
        // missing message.
        host->removeToast(host->toastCard());
        openBrandLink([refused] { return QString::fromLatin1(refused); });
        EXPECT_EQ(lastToast(), appText("profile.website.failed")) << refused;
    }
    host->removeToast(host->toastCard());
    openBrandLink([] { return QString(); });
    EXPECT_EQ(lastToast(), appText("profile.not_configured"));
    EXPECT_TRUE(browser.opened.isEmpty());
    // Plain http is accepted as well as https; a count of one also confirms that none of the
    // refused addresses got through.
    openBrandLink([] { return QString("http://vesk.example/tos"); });
    EXPECT_EQ(browser.opened.size(), 1);
}

TEST_F(TextElementsTest, LogoLoadsItsImageAndTheTightCut) {
    AppLogo logo(96, true, false, window.get());
    EXPECT_EQ(logo.size(), QSize(96, 96));
    EXPECT_FALSE(QPixmap(logo.imagePath()).isNull());
    AppLogo tight(64, false, true, window.get());
    EXPECT_FALSE(QPixmap(tight.imagePath()).isNull());
    // The tight cut is an image of its own, not the normal one drawn differently.
    EXPECT_NE(tight.imagePath(), logo.imagePath());
}

namespace {
// The largest difference of any channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    // Both images are brought to one 32-bit format, since the scan lines below are read as QRgb
    // values. Their sizes must be equal: the loops follow the left image and read the right one at
    // the same positions.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            largest = std::max({largest, std::abs(qRed(l[x]) - qRed(r[x])), std::abs(qGreen(l[x]) - qGreen(r[x])),
                                std::abs(qBlue(l[x]) - qBlue(r[x])), std::abs(qAlpha(l[x]) - qAlpha(r[x]))});
    }
    return largest;
}
}  // namespace

TEST_F(TextElementsTest, LogoLooksLikeTheFullImageAtEverySizeAndDensity) {
    const QImage full(QString::fromLatin1(AppLogo::kLogoPath));
    // Every comparison below is made against this image, so the test stops if it cannot be loaded.
    ASSERT_FALSE(full.isNull());
    struct Case {
        int size;
        qreal ratio;
    };
    for (const Case& c :
         {Case{28, 1}, Case{64, 1}, Case{96, 1}, Case{96, 2}, Case{64, 3}, Case{150, 2}, Case{300, 1}}) {
        AppLogo logo(c.size, false, false, window.get());
        const QPixmap drawn = logo.pixmapFor(c.ratio);
        // Size times density, rounded up, is the side in device pixels: 64 at 3 and 96 at 2 both
        // give 192.
        const int side = static_cast<int>(std::ceil(c.size * c.ratio));
        ASSERT_EQ(drawn.size(), QSize(side, side)) << c.size << "@" << c.ratio;
        EXPECT_EQ(drawn.devicePixelRatio(), c.ratio);
        const QImage expected = full.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The logo may be scaled from a smaller copy than the reference, so the pixels need not be
        // identical; 24 of 255 steps per channel are tolerated.
        EXPECT_LE(largestChannelDifference(drawn.toImage(), expected), 24) << c.size << "@" << c.ratio;
    }
    // The splash's mark on a plain screen is the copy of its own size; the
    // sizes beside it start from the small copy.
    EXPECT_EQ(AppLogo(96, false, false, window.get()).sourcePathFor(1), QString::fromLatin1(AppLogo::kTinyLogoPath));
    // One pixel less or more than 96 already leaves the exact match, so 95 and 97 guard its edges.
    for (const int size : {64, 95, 97})
        EXPECT_EQ(AppLogo(size, false, false, window.get()).sourcePathFor(1),
                  QString::fromLatin1(AppLogo::kSmallLogoPath))
            << size;
    // 48 at a density of 2 is 96 device pixels, so the choice follows the pixels to be drawn and
    // not the widget's size.
    EXPECT_EQ(AppLogo(48, false, false, window.get()).sourcePathFor(2), QString::fromLatin1(AppLogo::kTinyLogoPath));

    // As painted: the mark fills the widget.
    AppLogo painted(96, false, false, window.get());
    const QImage expected = full.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage shown(96, 96, QImage::Format_ARGB32_Premultiplied);
    // New image memory is undefined, and the alpha channel is compared too, so it starts out fully
    // transparent.
    shown.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, so no window colour fills the
    // transparent parts of the logo and the picture stays comparable with the scaled image.
    painted.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_LE(largestChannelDifference(shown, expected), 24);
}
