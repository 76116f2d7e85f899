/*
 * Draws a two-part pill switch between packs and partner plans, with a thumb that slides under the
 * chosen label. A tap only reports the kind through m_onSelect; the owner answers with setShown,
 * which starts the slide. The animation value runs from 0 (pack) to 1 (partner), and paintEvent
 * derives thumb position, label colour and weight from it. segmentRect gives the geometry for both
 * the painting and the tap targets.
 */
#include "shop/ui/plan_kind_switch.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/segment_tap_target.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kLabelStyle{13, 600, 1.3, {}};
constexpr qreal kSwitchIcon = 16;
constexpr qreal kIconGap = 6;
constexpr int kInset = 3;
constexpr int kPaddingX = 18;

struct Segment {
    PlanKind kind;
    AppIcon icon;
    // Kept as a key and translated at each measuring and painting, so a change of language needs
    // no rebuild.
    const char* labelKey;
};
const Segment kSegments[] = {
    {PlanKind::pack, PlansIcons::localShipping, "plans.kind.pack"},
    {PlanKind::partner, AppIcons::workspacePremium, "plans.kind.membership"},
};
}  // namespace

PlanKindSwitch::PlanKindSwitch(PlanKind shown, std::function<void(PlanKind)> onSelect, QWidget* parent)
    : QWidget(parent),
      m_shown(shown),
      m_onSelect(std::move(onSelect)),
      m_move(new AppAnimation(kMoveDuration, easeOutCubicCurve(), this)) {
    // The thumb starts at the side of the shown kind; only setShown animates it.
    m_move->setValue(shown == PlanKind::partner ? 1 : 0);
    connect(m_move, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const PlanKind value : {PlanKind::pack, PlanKind::partner}) {
        // The enum's value is the index into m_targets, here and in placeTargets.
        m_targets[static_cast<int>(value)] = new SegmentTapTarget(
            [this, value] {
                if (m_onSelect) m_onSelect(value);
            },
            this);
    }
}

void PlanKindSwitch::setShown(PlanKind kind) {
    // Repeating the current kind starts no animation. m_shown changes at once, while highlight()
    // is still on its way.
    if (m_shown == kind) return;
    m_shown = kind;
    m_move->animateTo(kind == PlanKind::partner ? 1 : 0);
}

double PlanKindSwitch::highlight() const {
    return m_move->value();
}

int PlanKindSwitch::segmentWidth() const {
    qreal widest = 0;
    for (const Segment& segment : kSegments) {
        // Measured in the bold weight of the selected label, so the width holds whichever side is
        // chosen.
        PlainTextLayout label(appText(QString::fromLatin1(segment.labelKey)), kLabelStyle.withWeight(700));
        widest = std::max(widest, label.naturalWidth());
    }
    // A widest label of 60.2 gives 60.2 + 16 + 6 + 36 = 118.2, rounded up to 119; sizeHint then
    // asks for 2 × 119 + 6 = 244.
    return static_cast<int>(std::ceil(widest + kSwitchIcon + kIconGap + 2 * kPaddingX));
}

QSize PlanKindSwitch::sizeHint() const {
    return QSize(2 * segmentWidth() + 2 * kInset, kHeight);
}

QRect PlanKindSwitch::segmentRect(PlanKind kind) const {
    // A width of 244 gives segments of 119, at 3 and 122. An odd width leaves its spare pixel at
    // the right.
    const int w = (width() - 2 * kInset) / 2;
    return QRect(kInset + (kind == PlanKind::partner ? w : 0), kInset, w, height() - 2 * kInset);
}

void PlanKindSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double t = highlight();
    QRectF thumb(segmentRect(PlanKind::pack));
    // Halfway, with segments at 3 and 122, the thumb stands at 3 + 0.5 × 119 = 62.5.
    thumb.translate(t * (segmentRect(PlanKind::partner).left() - thumb.left()), 0);
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);
    for (const Segment& segment : kSegments) {
        // The two shares add up to 1: at t = 0.25 the pack label has 0.75 and is still bold, the
        // partner label 0.25.
        const double on = segment.kind == PlanKind::partner ? t : 1 - t;
        const QColor color = mixColors(palette.textSecondary, palette.brand, on);
        const QRectF cell(segmentRect(segment.kind));
        PlainTextLayout label(appText(QString::fromLatin1(segment.labelKey)),
                              kLabelStyle.withWeight(on > 0.5 ? 700 : 600).withColor(color));
        label.setMaxLines(1);
        // The extra 1 keeps rounding from shortening a label that fits. The cap leaves room for
        // icon, gap and a margin of 8: 89 in a cell of 119.
        const QSizeF size = label.layout(
            std::max<qreal>(1, std::min(label.naturalWidth() + 1, cell.width() - kSwitchIcon - kIconGap - 8)));
        const qreal rowWidth = kSwitchIcon + kIconGap + size.width();
        const qreal x = cell.left() + (cell.width() - rowWidth) / 2;
        AppIcons::paint(painter, QRectF(x, cell.center().y() - kSwitchIcon / 2, kSwitchIcon, kSwitchIcon), segment.icon,
                        kSwitchIcon, color);
        label.paint(painter, QPointF(x + kSwitchIcon + kIconGap, cell.center().y() - size.height() / 2));
    }
}

void PlanKindSwitch::resizeEvent(QResizeEvent*) {
    placeTargets();
}

void PlanKindSwitch::placeTargets() {
    for (const PlanKind value : {PlanKind::pack, PlanKind::partner})
        m_targets[static_cast<int>(value)]->setGeometry(segmentRect(value));
}

void PlanKindSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Translated labels can change the preferred width, so the layout is asked again besides
        // the repaint.
        updateGeometry();
        update();
        placeTargets();
    }
    QWidget::changeEvent(event);
}

#include "moc_plan_kind_switch.cpp"
