/*
 * Lays out and animates a collapsible entry whose header stays in place while its body is
 * uncovered below it. One linear animation from 0 to 1 holds the state; reveal() eases it, and
 * both the body's height and the chevron's angle derive from that value. Each animation step lays
 * out the children again, tells the parent layout that the height changed and repaints the header.
 * The height reported by heightForWidth() and the geometry set by layoutChildren() use the same
 * measurements and must be changed together.
 */
#include "core/ui/kit/expandable_help_item.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr int kVertical = 12;
constexpr int kSide = 4;
constexpr qreal kHelpIcon = 18;
constexpr int kGap = 8;
constexpr qreal kChevron = 20;
constexpr qreal kInkRadius = 8;

// The tappable header: its ripple is clipped to a rounded box; it paints the
// two icons, the title is a child.
class HelpHeader final : public TappableWidget {
public:
    HelpHeader(ExpandableHelpItem* item) : TappableWidget(item), m_item(item) {}

protected:
    QPainterPath tapShape() const override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kInkRadius, kInkRadius);
        return path;
    }
    void paintEvent(QPaintEvent*) override {
        const AppPalette palette = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, palette.textPrimary);
        const QRectF icon(kSide, (height() - kHelpIcon) / 2, kHelpIcon, kHelpIcon);
        AppIcons::paint(painter, icon, AppIcons::helpOutline, kHelpIcon, palette.brand);
        const QRectF chevron(width() - kSide - kChevron, (height() - kChevron) / 2, kChevron, kChevron);
        // Rotates about the chevron's centre instead of the widget's origin. The painter stays
        // rotated afterwards, so anything upright has to be drawn before this.
        painter.translate(chevron.center());
        painter.rotate(m_item->chevronTurn());
        painter.translate(-chevron.center());
        AppIcons::paint(painter, chevron, AppIcons::expandMore, kChevron, palette.textSecondary);
    }

private:
    ExpandableHelpItem* m_item;
};
}  // namespace

// The order of the members matters here: the title is created inside the header and the body
// inside its clip, so each parent must be declared before its child.
ExpandableHelpItem::ExpandableHelpItem(QString titleKey, QString bodyKey, bool expanded, std::function<void()> onTap,
                                       QWidget* parent)
    : QWidget(parent),
      m_expanded(expanded),
      m_animation(new AppAnimation(260ms, QEasingCurve(QEasingCurve::Linear), this)),
      m_header(new HelpHeader(this)),
      m_title(new PlainTextView(m_header)),
      m_bodyClip(new QWidget(this)),
      m_body(new PlainTextView(m_bodyClip)) {
    // Set before the signal is connected, so an item created expanded appears open without
    // animating.
    m_animation->setValue(expanded ? 1 : 0);
    m_header->setOnTap(std::move(onTap));
    m_title->setStyle(TextStyle{14, 600, 1.4, {}});
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setTranslationKey(titleKey);
    // Lets a tap on the title text reach the header beneath it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_body->setStyle(TextStyle{14, 400, 1.4, {}});
    m_body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_body->setTranslationKey(bodyKey);
    connect(m_animation, &AppAnimation::valueChanged, this, [this] {
        layoutChildren();
        // Makes the surrounding layout ask for the height again, so the items below move along
        // with the reveal.
        updateGeometry();
        m_header->update();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ExpandableHelpItem::setExpanded(bool expanded) {
    // The tap callback does not change the state by itself; the item moves only when the owner
    // calls this with a different flag.
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    m_animation->animateTo(expanded ? 1 : 0);
}

// The animation itself runs linearly and the easing is applied here, so readers of this value stay
// in step.
double ExpandableHelpItem::reveal() const {
    static const QEasingCurve curve = easeInOutCurve();
    return curve.valueForProgress(m_animation->value());
}

int ExpandableHelpItem::headerHeight(int width) const {
    // The title gets what the paddings, the two icons and the gap leave: 320 - 8 - 18 - 8 - 20 =
    // 266 px. layoutChildren() computes the same width from the title's left edge; if the two
    // differed, the text could wrap to more lines than the header has room for. The floor of 1
    // covers widths too small for the icons.
    const int titleWidth =
        std::max(1, width - 2 * kSide - static_cast<int>(kHelpIcon) - kGap - static_cast<int>(kChevron));
    const int content =
        std::max({static_cast<int>(kHelpIcon), static_cast<int>(kChevron), m_title->heightForWidth(titleWidth)});
    return kVertical + content + kVertical;
}

int ExpandableHelpItem::bodyFullHeight(int width) const {
    return m_body->heightForWidth(std::max(1, width - kBodyIndent));
}

// With a full height of 80 px and a reveal of 0.25, 20 px of the body show.
int ExpandableHelpItem::bodyHeight() const {
    return static_cast<int>(std::round(bodyFullHeight(width()) * reveal()));
}

int ExpandableHelpItem::heightForWidth(int width) const {
    // The extra pixel is the row in which paintEvent() draws the divider.
    return headerHeight(width) + static_cast<int>(std::round(bodyFullHeight(width) * reveal())) + 1;
}

QSize ExpandableHelpItem::sizeHint() const {
    const int width = 320;
    return QSize(width, heightForWidth(width));
}

QSize ExpandableHelpItem::minimumSizeHint() const {
    return QSize(120, heightForWidth(120));
}

void ExpandableHelpItem::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void ExpandableHelpItem::layoutChildren() {
    const int header = headerHeight(width());
    m_header->setGeometry(0, 0, width(), header);
    const int titleLeft = kSide + static_cast<int>(kHelpIcon) + kGap;
    const int titleWidth = std::max(1, width() - titleLeft - kSide - static_cast<int>(kChevron));
    const int titleHeight = m_title->heightForWidth(titleWidth);
    m_title->setGeometry(titleLeft, (header - titleHeight) / 2, titleWidth, titleHeight);
    const int full = bodyFullHeight(width());
    m_bodyClip->setGeometry(0, header, width(), bodyHeight());
    // The body keeps its full height and only the clip around it grows, so the text does not wrap
    // anew or shift during the reveal. Its indent of 30 px equals the title's left edge (4 + 18 +
    // 8).
    m_body->setGeometry(kBodyIndent, 0, std::max(1, width() - kBodyIndent), full);
    update();
}

void ExpandableHelpItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), AppPalette::of(this).brandTint);
}

#include "moc_expandable_help_item.cpp"
