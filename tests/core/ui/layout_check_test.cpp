/*
 * Tests the layout checker itself: layoutcheck::findFaults() walks a window and reports cut texts,
 * overlaps, controls out of reach, oversized dialogs, hidden actions and a misplaced first focus.
 * A table of small layouts covers the basic rules, with a sound neighbour beside many of the
 * broken ones so that a checker reporting too much fails as well. The tests after it cover
 * messages, allowances, pending layouts, scroll bars, sheets and dialogs. They build widgets, let
 * motions settle, and compare the rule and widget of what was found.
 */
#include "kit_fixture.h"

#include "core/ui/kit/action_button.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/marquee_text.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "support/layout_check.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

const TextStyle kBody{14, 400, 1.4, QColor(Qt::black)};
// Too long for one line in the narrow boxes below, so the box alone decides whether a case cuts
// it.
const QString kLong = QStringLiteral("Download speed of the selected node");

// Draws its text with the painter's own calls, as custom-painted rows do.
class PaintedText : public QWidget {
public:
    // The four ways differ in what the painter gets to see: a box that clips the text, a text
    // already shortened, a bare point without a box, or two texts on nearly the same spot.
    enum class Way { clippedToBox, elided, atPoint, crossFade };
    PaintedText(QString text, Way way, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_way(way) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(kBody.font());
        const QRectF box(rect());
        switch (m_way) {
            case Way::clippedToBox:
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, m_text);
                break;
            case Way::elided:
                // The text is shortened before the call, so the painter receives only the part
                // that fits plus an ellipsis and not the full text.
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                                 painter.fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
                break;
            case Way::atPoint:
                // A point names the baseline. Placing it one ascent down puts the top of the line
                // at the top of the widget, and nothing but the widget's edge limits the width.
                painter.drawText(QPointF(0, painter.fontMetrics().ascent()), m_text);
                break;
            case Way::crossFade:
                // The text and the loading text on the same spot, one fading in.
                painter.drawText(QPointF(0, painter.fontMetrics().ascent()), m_text);
                // Applies to the second text only; the first is already drawn at full opacity.
                painter.setOpacity(0.5);
                painter.drawText(QPointF(4, painter.fontMetrics().ascent()), appText(QStringLiteral("common.loading")));
                break;
        }
    }

private:
    QString m_text;
    Way m_way;
};

// A style whose scroll bars lie over the view instead of beside it.
class TransientBars : public QProxyStyle {
public:
    // QWidget::setStyle() does not take ownership, so the style is made a child of its owner and
    // goes with it. Fusion as the base keeps the bars alike on all platforms.
    explicit TransientBars(QObject* owner) : QProxyStyle(QStringLiteral("Fusion")) { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Changes this one hint; the base style answers the others.
        if (hint == SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Fills its box: a card, an opaque strip.
class Block : public QWidget {
public:
    Block(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// With maxLines 0 the text wraps without a limit, with 1 it stays on one line and ends in an
// ellipsis. The object name is part of the messages checked further down.
PlainTextView* makeText(QWidget* parent, const QString& content, QRect geometry, int maxLines = 0) {
    auto* view = new PlainTextView(content, kBody, parent);
    view->setObjectName(QStringLiteral("caption"));
    view->setMaxLines(maxLines);
    view->setGeometry(geometry);
    view->show();
    return view;
}

// Returns the widget with its own type, so a case can place it and use it as a parent in one
// expression.
template <typename T>
T* place(T* widget, QRect geometry) {
    widget->setGeometry(geometry);
    widget->show();
    return widget;
}

class LayoutCheckTest : public KitTest {
protected:
    // Waits first, because widgets added to a shown window are shown and laid out by queued
    // events. Without an argument the project's own allowances apply; an empty list switches them
    // off.
    QList<LayoutFault> faults(const QList<LayoutAllowance>& allowed = layoutcheck::allowances()) {
        settle(100ms);
        return layoutcheck::findFaults(window.get(), allowed);
    }
    // Lists the faults one per line, as the text printed when an expectation fails.
    static std::string messages(const QList<LayoutFault>& found) {
        std::string text;
        for (const LayoutFault& fault : found)
            text += std::string(layoutcheck::ruleName(fault.rule)) + ": " + fault.message + "\n";
        return text;
    }
};

struct Case {
    const char* name;
    // Runs inside the test, when the window exists. The table itself is filled before main(), when
    // no widget can be made yet.
    std::function<void(QWidget* window)> build;
    // The one rule the case breaks, none for a sound layout.
    std::optional<LayoutRule> broken;
};

// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const Case& value, std::ostream* out) {
    *out << value.name;
}

class LayoutCheckCases : public LayoutCheckTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LayoutCheckCases, FindsTheFaultOfTheCaseAndNothingElse) {
    GetParam().build(window.get());
    const QList<LayoutFault> found = faults();
    if (!GetParam().broken) {
        EXPECT_TRUE(found.isEmpty()) << messages(found);
        return;
    }
    // Must come before the loop, which would pass on an empty list.
    ASSERT_FALSE(found.isEmpty()) << "the check missed it";
    // A case may yield several faults as long as they all belong to its one rule.
    for (const LayoutFault& fault : found) EXPECT_EQ(fault.rule, *GetParam().broken) << messages(found);
}

const Case kCases[] = {
    // Text.
    {"OneLineTooNarrowEndsInAnEllipsis",
     [](QWidget* window) {
         makeText(window, kLong, {10, 10, 80, 20}, 1);
     },
     LayoutRule::textCut},
    {"WrappedLinesTallerThanTheirBox",
     [](QWidget* window) {
         // The same box as in the case before, but with no line limit: the text now wraps at 80
         // wide and its lines run out of the 20 of height.
         makeText(window, kLong, {10, 10, 80, 20});
     },
     LayoutRule::textCut},
    {"WrappedTextWithRoomForItsLines",
     [](QWidget* window) {
         // Only the height differs from the broken case above, which shows that the height is what
         // decides.
         makeText(window, kLong, {10, 10, 80, 140});
     },
     std::nullopt},
    {"LabelNarrowerThanItsText",
     [](QWidget* window) {
         place(new QLabel(kLong, window), {10, 10, 60, 24});
     },
     LayoutRule::textCut},
    {"PaintedTextClippedToItsBox",
     [](QWidget* window) {
         place(new PaintedText(kLong, PaintedText::Way::clippedToBox, window), {10, 10, 64, 24});
     },
     LayoutRule::textCut},
    {"PaintedTextElidedToItsBox",
     [](QWidget* window) {
         place(new PaintedText(QStringLiteral("Download"), PaintedText::Way::elided, window), {10, 10, 40, 24});
     },
     LayoutRule::textCut},
    {"PaintedTextThatFits",
     [](QWidget* window) {
         // Goes through the same eliding call as the case before, but with 200 of width it returns
         // the word unchanged.
         place(new PaintedText(QStringLiteral("Download"), PaintedText::Way::elided, window), {10, 10, 200, 24});
     },
     std::nullopt},
    {"ATranslationWithItsOwnEllipsisShownWhole",
     [](QWidget* window) {
         // The ellipsis of "common.loading" is the text's own.
         const QString loading = appText(QStringLiteral("common.loading"));
         makeText(window, loading, {10, 10, 200, 24}, 1);
         place(new PaintedText(loading, PaintedText::Way::atPoint, window), {10, 40, 200, 24});
     },
     std::nullopt},
    {"TwoTextsCrossFadingOnOneSpot",
     [](QWidget* window) {
         // One widget paints both texts, and that counts as a transition. Two widgets on one spot
         // are an overlap, as a later case shows.
         place(new PaintedText(QStringLiteral("Scroll to load more"), PaintedText::Way::crossFade, window),
               {10, 10, 300, 24});
     },
     std::nullopt},
    {"TextThatFitsItselfButNotItsCard",
     [](QWidget* window) {
         // The text has enough room in its own box of 300, but its parent is 100 wide and the text
         // starts at 10, so only 90 of it can show.
         makeText(place(new QWidget(window), {10, 10, 100, 40}), kLong, {10, 10, 300, 24}, 1);
     },
     LayoutRule::textCut},
    {"AMarqueeThatOverflowsScrolls",
     [](QWidget* window) {
         // Passes through an allowance and not because it fits;
         // OnlyTheAllowanceLetsAnOverflowingMarqueePass shows the other side.
         place(new MarqueeText(kLong, kBody, kBody, 0, window), {10, 10, 60, 24});
     },
     std::nullopt},

    // Reach.
    {"ButtonHalfOutsideTheWindow",
     [](QWidget* window) {
         // At a window height of 600 the button runs from 576 to 624, so its lower half lies
         // outside.
         place(new ActionButton(
                   ActionButton::Look::filled, QStringLiteral("Pay"), [] {}, window),
               {10, window->height() - 24, 120, 48});
     },
     LayoutRule::outOfReach},
    {"ButtonBelowTheFoldOfAScrollArea",
     [](QWidget* window) {
         // The content is 1200 high and the view 300. The button at 1000 is out of sight at first,
         // but scrolling brings it in.
         auto* content = new QWidget;
         content->setMinimumHeight(1200);
         (new ActionButton(
              ActionButton::Look::filled, QStringLiteral("Pay"), [] {}, content))
             ->setGeometry(10, 1000, 120, 48);
         auto* area = new AppScrollArea(window);
         area->setWidget(content);
         place(area, {0, 0, 400, 300});
     },
     std::nullopt},
    {"ButtonBelowTheEdgeOfAPanelThatCannotScroll",
     [](QWidget* window) {
         // The button runs from 280 to 328 in a panel 300 high. It lies inside the window, yet 28
         // of its 48 are cut and nothing can scroll them in.
         auto* panel = place(new QWidget(window), {0, 0, 400, 300});
         place(new ActionButton(
                   ActionButton::Look::filled, QStringLiteral("Pay"), [] {}, panel),
               {10, 280, 120, 48});
     },
     LayoutRule::outOfReach},
    {"AnEditorThatScrollsWithItsBarHidden",
     [](QWidget* window) {
         // The editor can still be scrolled by wheel or keys, but with the bar switched off
         // nothing shows that more lines follow, and the rule counts that as out of reach.
         auto* editor = new QPlainTextEdit(window);
         editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         editor->setPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
         place(editor, {10, 10, 200, 40});
     },
     LayoutRule::outOfReach},

    // Overlap.
    {"TwoTextsOnTopOfEachOther",
     [](QWidget* window) {
         makeText(window, QStringLiteral("Your network"), {10, 10, 200, 24});
         makeText(window, QStringLiteral("Quick links"), {12, 11, 200, 24});
     },
     LayoutRule::overlap},
    {"ContentShowingThroughATranslucentStrip",
     [](QWidget* window) {
         // Later siblings lie on top. The white card is below the text here, so it hides nothing.
         place(new Block(Qt::white, window), {0, 0, 400, 200});
         // A strip that draws only its text over the card below it.
         makeText(window, QStringLiteral("You are offline"), {0, 0, 400, 24});
     },
     LayoutRule::overlap},
    {"AnOpaqueStripOverContent",
     [](QWidget* window) {
         // The reverse order: the block comes later and fills its whole box, so the text below it
         // is covered completely and nothing shows through.
         makeText(window, QStringLiteral("Order detail"), {0, 0, 400, 24});
         place(new Block(Qt::white, window), {0, 0, 400, 30});
     },
     std::nullopt},
    {"TextsSideBySide",
     [](QWidget* window) {
         // The first box ends at 110, where the second begins. Touching edges are no overlap.
         makeText(window, QStringLiteral("Upload"), {10, 10, 100, 24});
         makeText(window, QStringLiteral("Download"), {110, 10, 100, 24});
     },
     std::nullopt},
};

// The case names become part of the test names, so they have to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, LayoutCheckCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(LayoutCheckTest, AFaultNamesTheWidgetItsObjectNameAndItsText) {
    makeText(window.get(), kLong, {10, 10, 80, 20}, 1);
    const QList<LayoutFault> found = faults();
    ASSERT_EQ(found.size(), 1) << messages(found);
    EXPECT_NE(found[0].message.find("PlainTextView 'caption'"), std::string::npos) << found[0].message;
    EXPECT_NE(found[0].message.find(kLong.toStdString()), std::string::npos) << found[0].message;
}

TEST_F(LayoutCheckTest, OnlyTheAllowanceLetsAnOverflowingMarqueePass) {
    auto* marquee = place(new MarqueeText(kLong, kBody, kBody, 0, window.get()), {10, 10, 60, 24});
    EXPECT_TRUE(faults().isEmpty());
    // Without allowances the same marquee is at fault, so the empty result above came from the
    // allowance alone.
    const QList<LayoutFault> found = faults({});
    ASSERT_EQ(found.size(), 1) << messages(found);
    EXPECT_EQ(found[0].rule, LayoutRule::textCut);
    EXPECT_EQ(found[0].widget, marquee);
}

TEST_F(LayoutCheckTest, AnEllipsisAllowanceCoversTheRowsPartsAndOnlyTheirEllipsis) {
    // Covers texts cut by an ellipsis in a QFrame and in what lies inside it. The last field
    // limits it to the ellipsis; other cut texts in the row still count.
    const QList<LayoutAllowance> rowsEllipsis{{LayoutRule::textCut, "QFrame", nullptr, true}};
    auto* row = place(new QFrame(window.get()), {0, 0, 300, 100});
    makeText(row, kLong, {10, 10, 80, 24}, 1);
    EXPECT_TRUE(faults(rowsEllipsis).isEmpty()) << messages(faults(rowsEllipsis));

    auto* outside = makeText(window.get(), kLong, {10, 150, 80, 24}, 1);
    // Inside the row, but drawn past its box without an ellipsis, so the allowance does not cover
    // it. The caption outside fails for its place, this one for the way it is cut.
    auto* overflowing = place(new PaintedText(kLong, PaintedText::Way::atPoint, row), {10, 50, 60, 24});
    const QList<LayoutFault> found = faults(rowsEllipsis);
    ASSERT_EQ(found.size(), 2) << messages(found);
    QList<QWidget*> atFault{found[0].widget, found[1].widget};
    EXPECT_TRUE(atFault.contains(outside)) << messages(found);
    EXPECT_TRUE(atFault.contains(overflowing)) << messages(found);
}

TEST_F(LayoutCheckTest, ReadsTheLayoutAWidgetJustAddedGetsNotItsFirstPlace) {
    auto* box = place(new QWidget(window.get()), {0, 0, 300, 100});
    auto* column = new QVBoxLayout(box);
    // Settles the empty box first, so that the caption added next is the one change still waiting
    // for a layout.
    settle(100ms);
    // 500 lies far below the box of 100, so a check that read this first place would report a
    // fault.
    auto* caption = makeText(box, QStringLiteral("Download"), {0, 500, 100, 24});
    column->addWidget(caption);
    // No event loop pass between the change and the check.
    const QList<LayoutFault> found = layoutcheck::findFaults(window.get());
    EXPECT_TRUE(found.isEmpty()) << messages(found);
    // The caption has moved into the box without an event loop pass, so the check itself brought
    // the pending layout up to date.
    EXPECT_LT(caption->y(), 100);
}

TEST_F(LayoutCheckTest, AFixedButtonNarrowerThanItsLabelIsOutOfReach) {
    for (const bool roomy : {true, false}) {
        SCOPED_TRACE(roomy);
        auto* button = new ActionButton(
            ActionButton::Look::filled, QStringLiteral("Transfer to balance"), [] {}, window.get());
        // A fixed policy keeps a layout from changing the width, so 60 is what the user would get.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        place(button, {10, 10, roomy ? button->sizeHint().width() : 60, 48});
        const QList<LayoutFault> found = faults();
        const bool narrow = std::any_of(found.begin(), found.end(), [&](const LayoutFault& fault) {
            // Looks for the rule, the widget and the words together, since a label this tight may
            // raise other faults too.
            return fault.rule == LayoutRule::outOfReach && fault.widget == button &&
                   fault.message.find("narrower than its label") != std::string::npos;
        });
        EXPECT_EQ(narrow, !roomy) << messages(found);
        if (roomy) {
            EXPECT_TRUE(found.isEmpty()) << messages(found);
        }
        // The next pass puts its button on the same spot, where the two would overlap.
        delete button;
    }
}

TEST_F(LayoutCheckTest, AButtonUnderAScrollBarLaidOverTheViewIsOutOfReach) {
    auto* content = new QWidget;
    content->setMinimumHeight(1200);
    auto* pay = new ActionButton(
        ActionButton::Look::filled, QStringLiteral("Pay"), [] {}, content);
    pay->setGeometry(0, 200, 400, 48);
    // A platform whose bars float over the content.
    auto* area = new QScrollArea(window.get());
    area->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the view, 400, and keeps its minimum height of 1200, so the
    // view needs its vertical bar.
    area->setWidgetResizable(true);
    area->verticalScrollBar()->setStyle(new TransientBars(area));
    area->setWidget(content);
    place(area, {0, 0, 400, 300});
    // At 400 the button reaches the right edge, where the bar floats over it. At 300 it ends well
    // before the bar.
    for (const int width : {400, 300}) {
        SCOPED_TRACE(width);
        pay->setGeometry(0, 200, width, 48);
        const QList<LayoutFault> found = faults();
        const bool under = std::any_of(found.begin(), found.end(), [&](const LayoutFault& fault) {
            return fault.rule == LayoutRule::outOfReach && fault.widget == pay &&
                   fault.message.find("under a scroll bar") != std::string::npos;
        });
        EXPECT_EQ(under, width == 400) << messages(found);
    }
}

TEST_F(LayoutCheckTest, ADialogTallerThanTheWindowIsTooLargeAndAFittingOneIsNot) {
    for (const int tallest : {200, 900}) {
        SCOPED_TRACE(tallest);
        auto* panel = new Block(Qt::white, nullptr);
        panel->setMinimumHeight(tallest);
        ModalLayer::Options options;
        options.kind = ModalLayer::Kind::dialog;
        auto* layer = new ModalLayer(host, panel, options);
        // Lets the opening motion end, so that the panel is measured at its final place and size.
        settle(600ms);
        const QList<LayoutFault> found = faults();
        if (tallest < window->height()) {
            EXPECT_TRUE(found.isEmpty()) << messages(found);
        } else {
            ASSERT_EQ(found.size(), 1) << messages(found);
            EXPECT_EQ(found[0].rule, LayoutRule::tooLarge);
            // The fault names the panel, not the layer around it, which is as large as the window.
            EXPECT_EQ(found[0].widget, panel);
        }
        // The closing motion has to end as well, or the next pass would find two layers.
        layer->close();
        settle(600ms);
    }
}

// A sheet's long body: a block taller than a small window, then what the
// caller puts under it.
QWidget* longBody(QWidget* under = nullptr) {
    // Both the block and the widget passed in become children of the body, so the sheet that takes
    // the body takes them too.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* block = new Block(QColor(240, 240, 240), body);
    block->setMinimumHeight(700);
    column->addWidget(block);
    if (under) column->addWidget(under);
    return body;
}

PrimaryButton* payButton() {
    auto* pay = new PrimaryButton(QStringLiteral("Pay"), [] {});
    pay->setFullWidth(true);
    return pay;
}

// For tests in which other faults may turn up beside the one in question.
bool faultsOf(const QList<LayoutFault>& found, LayoutRule rule, const QWidget* widget) {
    return std::any_of(found.begin(), found.end(),
                       [&](const LayoutFault& fault) { return fault.rule == rule && fault.widget == widget; });
}

TEST_F(LayoutCheckTest, ASheetsPrimaryActionBelowTheFoldOfItsBodyIsOutOfViewAndOneInItsActionRowIsNot) {
    // Lower than the 700 of the block in longBody(), so an action after the block starts below the
    // fold.
    window->resize(576, 448);
    for (const bool inActionRow : {false, true}) {
        SCOPED_TRACE(inActionRow ? "in the action row" : "at the end of the body");
        PrimaryButton* pay = payButton();
        // The button goes either to the end of the body or, through openAppSheet(), into the
        // action row, which does not scroll away with the body.
        QWidget* body = inActionRow ? longBody() : longBody(pay);
        std::shared_ptr<ModalCompletion> sheet =
            openAppSheet(body, QStringLiteral("Top up"), true, inActionRow ? pay : nullptr);
        settle(600ms);
        const QList<LayoutFault> found = faults();
        if (inActionRow) {
            EXPECT_TRUE(found.isEmpty()) << messages(found);
        } else {
            ASSERT_EQ(found.size(), 1) << messages(found);
            EXPECT_EQ(found[0].rule, LayoutRule::actionOutOfView) << messages(found);
            EXPECT_EQ(found[0].widget, pay);
        }
        host->topModal()->close();
        settle(600ms);
    }
}

TEST_F(LayoutCheckTest, EveryActionOfAnActionRowOutsideTheWindowIsOutOfView) {
    for (const int frameHeight : {300, 900}) {
        SCOPED_TRACE(frameHeight);
        auto* actions = new ActionColumn;
        PrimaryButton* download = payButton();
        auto* later = new LinkButton(QStringLiteral("Later"), [] {});
        actions->addAction(download);
        actions->addAction(later, Qt::AlignHCenter);
        // Built wrongly: a dialog that holds the frame at a height of its own,
        // whatever room the window leaves.
        auto* panel = new Block(Qt::white, nullptr);
        panel->setMinimumHeight(400);
        // The frame is a child of the panel without a layout, so the geometry set below holds: 300
        // fits the window of 600, 900 does not.
        auto* frame =
            new ModalFrame(ModalFrame::Spacing{.padding = QMargins(24, 24, 24, 24)}, CornerRadii::all(20), panel);
        frame->setParts(new PlainTextView(QStringLiteral("Update"), kBody), longBody(), true, actions);
        frame->setGeometry(0, 0, 360, frameHeight);
        ModalLayer::Options options;
        options.kind = ModalLayer::Kind::dialog;
        auto* layer = new ModalLayer(host, panel, options);
        settle(600ms);
        const QList<LayoutFault> found = faults();
        const bool tooTall = frameHeight > window->height();
        // Looks for the two actions by name instead of counting, since a frame of 900 may break
        // other rules as well. The secondary link has to be reported like the primary button.
        EXPECT_EQ(faultsOf(found, LayoutRule::actionOutOfView, download), tooTall) << messages(found);
        EXPECT_EQ(faultsOf(found, LayoutRule::actionOutOfView, later), tooTall) << messages(found);
        layer->close();
        settle(600ms);
    }
}

TEST_F(LayoutCheckTest, ASheetOrDialogThatDoesNotOpenWithTheFocusInItsFirstFieldBreaksTheFocusRule) {
    // The first is the sound opening, in which the kit puts the focus into the first field. The
    // other two pull it away before the opening has settled.
    enum class Opening { asTheKitDoes, onAButton, inTheSecondField };
    for (const bool dialog : {false, true}) {
        for (const Opening opening : {Opening::asTheKitDoes, Opening::onAButton, Opening::inTheSecondField}) {
            SCOPED_TRACE(std::string(dialog ? "dialog " : "sheet ") + std::to_string(static_cast<int>(opening)));
            auto* form = new QWidget;
            auto* column = new QVBoxLayout(form);
            auto* name = new AppTextField(AppTextField::Fields{.label = QStringLiteral("Name")});
            auto* code = new AppTextField(AppTextField::Fields{.label = QStringLiteral("Code")});
            column->addWidget(name);
            column->addWidget(code);
            // Declared outside the branch so that the dialog's task stays alive until the end of
            // the pass.
            std::unique_ptr<TaskProbe<bool>> asked;
            if (dialog)
                asked = std::make_unique<TaskProbe<bool>>(
                    showAppDialog(QStringLiteral("Rename"), AppDialogOptions{.content = form}));
            else
                openAppSheet(form, QStringLiteral("Rename"));
            // Built wrongly: the content moves the focus while it opens.
            auto* frame = qobject_cast<ModalFrame*>(host->topModal()->panel());
            ASSERT_NE(frame, nullptr);
            // Moves the focus before settle(), while the sheet or dialog is still opening. That is
            // the moment the rule judges.
            if (opening == Opening::onAButton) {
                if (dialog)
                    frame->actions()->findChild<ActionButton*>()->setFocus();
                else
                    qobject_cast<BottomSheetFrame*>(frame)->closeButton()->setFocus();
            } else if (opening == Opening::inTheSecondField) {
                code->editor()->setFocus();
            }
            settle(600ms);
            const QList<LayoutFault> found = faults();
            if (opening == Opening::asTheKitDoes) {
                EXPECT_TRUE(found.isEmpty()) << messages(found);
                // What the person does once it is open is theirs to do.
                code->editor()->setFocus();
                // The same focus that breaks the rule during opening is no fault once the opening
                // is over.
                EXPECT_TRUE(faults().isEmpty()) << messages(faults());
            } else {
                ASSERT_EQ(found.size(), 1) << messages(found);
                EXPECT_EQ(found[0].rule, LayoutRule::focusNotInField);
                // The fault names the field that should have had the focus, not the widget that
                // took it.
                EXPECT_EQ(found[0].widget, name->editor());
            }
            host->topModal()->close();
            settle(600ms);
        }
    }

    // Without a field the rule has nothing to ask.
    openAppSheet(longBody(), QStringLiteral("Notice"));
    qobject_cast<BottomSheetFrame*>(host->topModal()->panel())->closeButton()->setFocus();
    settle(600ms);
    const QList<LayoutFault> found = faults();
    // Asks for this one rule only; the long body without a field is not what is being judged.
    EXPECT_FALSE(std::any_of(found.begin(), found.end(), [](const LayoutFault& fault) {
        return fault.rule == LayoutRule::focusNotInField;
    })) << messages(found);
    // No settle() is needed after this, because TearDown() lets the closing motion finish.
    host->topModal()->close();
}

}  // namespace
