/*
 * Paints two chips in a single widget and lays a tap target over each. A tap only calls
 * m_onSelect; the highlight moves when setShown() is called with the other category, which
 * animates a value between 0 and 1 that paintEvent() uses to blend both chips. Painting and tap
 * targets both take their places from chipRect(), so the targets have to be placed again whenever
 * the width or the labels change.
 */
#include "shop/ui/pack_category_chips.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "shop/ui/segment_tap_target.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kChipLabelStyle{13, 500, 1.3, {}};
const TextStyle kCountStyle{11, 700, 1.2, {}};
constexpr qreal kChipBadge = 18;
constexpr qreal kPaddingX = 14;
constexpr qreal kBadgeGap = 6;

const char* labelKeyOf(PackCategory category) {
    return category == PackCategory::lifetime ? "plans.pack.tab.lifetime" : "plans.pack.tab.subscription";
}
}  // namespace

PackCategoryChips::PackCategoryChips(PackCategory shown, std::function<void(PackCategory)> onSelect, QWidget* parent)
    : QWidget(parent),
      m_shown(shown),
      m_onSelect(std::move(onSelect)),
      m_move(new AppAnimation(kMoveDuration, easeOutCubicCurve(), this)) {
    // Set directly, not animated, so the highlight starts out on the shown chip.
    m_move->setValue(shown == PackCategory::lifetime ? 1 : 0);
    connect(m_move, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const PackCategory value : {PackCategory::subscription, PackCategory::lifetime}) {
        // The enum value is the array index, so the two categories must be 0 and 1 to fit
        // m_targets.
        m_targets[static_cast<int>(value)] = new SegmentTapTarget(
            [this, value] {
                if (m_onSelect) m_onSelect(value);
            },
            this);
    }
}

void PackCategoryChips::setCounts(int subscription, int lifetime) {
    m_subscription = subscription;
    m_lifetime = lifetime;
    // The badge has one size whatever the number, so a repaint is enough.
    update();
}

void PackCategoryChips::setShown(PackCategory category) {
    if (m_shown == category) return;
    // shown() gives the new category at once, while highlight() gets there with the animation.
    m_shown = category;
    m_move->animateTo(category == PackCategory::lifetime ? 1 : 0);
}

int PackCategoryChips::count(PackCategory category) const {
    return category == PackCategory::lifetime ? m_lifetime : m_subscription;
}

QString PackCategoryChips::labelText(PackCategory category) const {
    return appText(QString::fromLatin1(labelKeyOf(category)));
}

double PackCategoryChips::highlight() const {
    return m_move->value();
}

int PackCategoryChips::chipWidth(PackCategory category) const {
    // Measured in bold whether highlighted or not, so the chips keep their widths while the
    // highlight moves. A label 60 wide gives 60 + 2 + 6 + 18 + 2 * 14 = 114.
    PlainTextLayout label(labelText(category), kChipLabelStyle.withWeight(700));
    // A little room over the bold label's width, so it never gets cut.
    return static_cast<int>(std::ceil(label.naturalWidth() + 2 + kBadgeGap + kChipBadge + 2 * kPaddingX));
}

QSize PackCategoryChips::sizeHint() const {
    return QSize(chipWidth(PackCategory::subscription) + kGap + chipWidth(PackCategory::lifetime), kHeight);
}

QRect PackCategoryChips::chipRect(PackCategory category) const {
    const int first = chipWidth(PackCategory::subscription);
    const int second = chipWidth(PackCategory::lifetime);
    // Centres the pair: at width 300 with chips of 114 and 100, the first starts at (300 - 114 - 8
    // - 100) / 2 = 39 and the second at 39 + 114 + 8 = 161.
    const int left = (width() - first - kGap - second) / 2;
    return category == PackCategory::subscription ? QRect(left, 0, first, height())
                                                  : QRect(left + first + kGap, 0, second, height());
}

void PackCategoryChips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const double t = highlight();
    for (const PackCategory category : {PackCategory::subscription, PackCategory::lifetime}) {
        // The two shares add up to 1, so one chip fades in as the other fades out: at t = 0.25 the
        // subscription chip has 0.75 and the lifetime chip 0.25.
        const double on = category == PackCategory::lifetime ? t : 1 - t;
        // Half a pixel in on each side, so the outline, drawn centred on the edge, is not cut off
        // by the widget's border.
        const QRectF chip = QRectF(chipRect(category)).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(mixColors(palette.brandTint, withOpacity(palette.brand, 0.35), on), 0.8));
        painter.setBrush(mixColors(palette.surface, alphaBlend(palette.brandTint, palette.surface), on));
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        const QColor color = mixColors(palette.textSecondary, palette.brand, on);
        // The weight is not blended but switches at the halfway point; chipWidth() has already
        // kept room for the bold form.
        PlainTextLayout label(labelText(category), kChipLabelStyle.withWeight(on > 0.5 ? 700 : 500).withColor(color));
        label.setMaxLines(1);
        // A chip of 114 is 113 wide after the inset, which leaves 113 - 28 - 18 - 6 = 61 for a
        // label of 60; this is where the 2 spare pixels in chipWidth() are needed. In a chip too
        // narrow the width stays at least 1.
        const QSizeF size = label.layout(std::max<qreal>(1, chip.width() - 2 * kPaddingX - kChipBadge - kBadgeGap));
        label.paint(painter, QPointF(chip.left() + kPaddingX, chip.center().y() - size.height() / 2));
        // Follows the label's laid-out width, so the badge shifts slightly when the weight
        // switches.
        const QRectF badge(chip.left() + kPaddingX + size.width() + kBadgeGap, chip.center().y() - kChipBadge / 2, kChipBadge,
                           kChipBadge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mixColors(withOpacity(palette.textSecondary, 0.14), palette.brand, on));
        painter.drawEllipse(badge);
        PlainTextLayout number(QString::number(count(category)),
                               kCountStyle.withColor(mixColors(palette.textSecondary, Qt::white, on)));
        number.setAlignment(Qt::AlignHCenter);
        // Laid out at the full badge width, so that the centred alignment puts the number in the
        // middle of the circle.
        const QSizeF numberSize = number.layout(kChipBadge);
        number.paint(painter, QPointF(badge.left(), badge.center().y() - numberSize.height() / 2));
    }
}

void PackCategoryChips::resizeEvent(QResizeEvent*) {
    placeTargets();
}

void PackCategoryChips::placeTargets() {
    for (const PackCategory value : {PackCategory::subscription, PackCategory::lifetime})
        m_targets[static_cast<int>(value)]->setGeometry(chipRect(value));
}

void PackCategoryChips::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
        // New labels change the chips' widths even if the widget keeps its size, and then no
        // resizeEvent() would move the targets.
        placeTargets();
    }
    QWidget::changeEvent(event);
}

#include "moc_pack_category_chips.cpp"
