/*
 * Draws one selectable period with its label, price, savings chip and round mark, in a one-line or
 * a two-line arrangement. The setters only store values and ask for a repaint; texts, chip and
 * positions are worked out anew in each paint from the stored option and prices. The selection
 * lives twice: as a flag that switches at once, and as an animated value from 0 to 1 that drives
 * border, tint, mark and price colour.
 */
#include "shop/ui/period_option_tile.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/two_way_toggle.h"
#include "shop/plans_view.h"
#include "shop/savings_percent.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr qreal kTilePaddingX = 14;
constexpr qreal kMark = 20;
constexpr qreal kGap = 8;
const TextStyle kTileLabelStyle{14, 500, 1.3, {}};
const TextStyle kPriceStyle{15, 700, 1.3, {}};
const TextStyle kPeriodChipStyle{11, 700, 1.3, {}};
constexpr qreal kChipPaddingX = 6;
constexpr qreal kChipPaddingY = 2;

// Gives the price of the first entry with this key. An absent period yields nullopt, which stays
// distinct from a price of 0.
std::optional<qint64> periodPrice(const PeriodPrices& prices, PeriodKey key) {
    for (const auto& [period, price] : prices)
        if (period == key) return price;
    return std::nullopt;
}
}  // namespace

PeriodOptionTile::PeriodOptionTile(PeriodOption option, PeriodPrices prices, QColor accent, bool selected,
                                   std::function<void()> onSelect, bool compact, QWidget* parent)
    : TappableWidget(parent),
      m_option(std::move(option)),
      m_prices(std::move(prices)),
      m_accent(std::move(accent)),
      m_selected(selected),
      m_compact(compact),
      m_selection(new TwoWayToggle(kSelectDuration, easeOutCubicCurve(), selected, this)) {
    // Each step of the animation only asks for a repaint; the paint code then reads the new value
    // through selection().
    connect(m_selection, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    setOnTap(std::move(onSelect));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed here from the compact flag, which no setter changes afterwards.
    setFixedHeight(compact ? kCompactHeight : kHeight);
}

void PeriodOptionTile::setSelected(bool selected) {
    // Setting the same state again neither restarts the animation nor repaints.
    if (m_selected == selected) return;
    m_selected = selected;
    // The flag above has already switched, while the animated value still has to travel. For that
    // time isSelected() and selection() can disagree.
    m_selection->setOn(selected);
    update();
}

void PeriodOptionTile::setPrices(PeriodPrices prices) {
    m_prices = std::move(prices);
    update();
}

void PeriodOptionTile::setAccent(QColor accent) {
    m_accent = std::move(accent);
    update();
}

QString PeriodOptionTile::labelText() const {
    return appText(m_option.labelKey);
}

QString PeriodOptionTile::priceText() const {
    const std::optional<qint64> price = periodPrice(m_prices, m_option.key);
    // A period without a price shows an empty text rather than a zero amount.
    return price ? AmountText::compose(formatMoney(*price), NeighbourServices::currencySymbol()) : QString();
}

std::optional<QString> PeriodOptionTile::savingsText() const {
    // Two things can suppress the chip: the discount label being off, or savingsPercent() giving
    // no figure for this period.
    if (!discountLabelShown()) return std::nullopt;
    const std::optional<int> pct = savingsPercent(m_prices, m_option.key);
    if (!pct) return std::nullopt;
    return appText(QStringLiteral("plans.save"), {{QStringLiteral("pct"), QString::number(*pct)}});
}

double PeriodOptionTile::selection() const {
    return m_selection->value();
}

qreal PeriodOptionTile::borderWidth() const {
    // Moves in a straight line between the two widths: at a selection of 0.5 it is 0.8 + 0.6 * 0.5
    // = 1.1.
    return kBorder + (kSelectedBorder - kBorder) * selection();
}

QSize PeriodOptionTile::sizeHint() const {
    return QSize(m_compact ? 160 : 320, m_compact ? kCompactHeight : kHeight);
}

QPainterPath PeriodOptionTile::tapShape() const {
    QPainterPath path;
    // The same corner radius as the painted box, so the tap area follows its rounded outline.
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void PeriodOptionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const double t = selection();
    const qreal border = borderWidth();
    // A pen draws half its width on either side of the path. Moving the box in by half the border,
    // 0.7 when selected, keeps the whole stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(mixColors(palette.brandTint, m_accent, t), border));
    // The accent tint reaches 8 % at full selection and is blended onto the surface colour first,
    // so one fill paints both.
    painter.setBrush(alphaBlend(withOpacity(m_accent, 0.08 * t), palette.surface));
    painter.drawRoundedRect(box, kRadius, kRadius);
    // Comes after the background and before mark and texts, so that these lie on top of the ink.
    paintInk(painter, m_accent);

    // The mark: a ring, filled with the accent and a white check while selected.
    const auto paintMark = [&](const QPointF& centre) {
        const QRectF mark(centre.x() - kMark / 2, centre.y() - kMark / 2, kMark, kMark);
        painter.setPen(QPen(mixColors(palette.textSecondary, m_accent, t), 1.5));
        painter.setBrush(withOpacity(m_accent, t));
        // Half of the 1.5 pen, so the ring's outer edge measures exactly kMark.
        painter.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
        if (t > 0) {
            painter.save();
            // Multiplies the painter's current opacity instead of replacing it; the check thus
            // fades in along with the accent fill.
            painter.setOpacity(painter.opacity() * t);
            AppIcons::paint(painter, mark, AppIcons::check, 14, Qt::white);
            painter.restore();
        }
    };

    // The weight follows the flag, not the animated value: the label turns bold at once while the
    // colours are still moving.
    const TextStyle labelStyle = kTileLabelStyle.withWeight(m_selected ? 700 : 500).withColor(palette.textPrimary);
    PlainTextLayout label(labelText(), labelStyle);
    label.setMaxLines(1);
    PlainTextLayout price(priceText(), kPriceStyle.withColor(mixColors(palette.textPrimary, m_accent, t)));
    price.setMaxLines(1);
    const std::optional<QString> savings = savingsText();
    // The layout is built even without savings, from an empty text. The zero chip size and the
    // early return in paintChip keep it from showing.
    PlainTextLayout chip(savings.value_or(QString()), kPeriodChipStyle.withColor(m_accent));
    chip.setMaxLines(1);
    const QSizeF chipText = chip.layout(chip.naturalWidth() + 1);
    // The pill is the text plus its padding: a text 40 wide and 14 high gives a pill of 52 by 18.
    const QSizeF chipSize =
        savings ? QSizeF(chipText.width() + 2 * kChipPaddingX, chipText.height() + 2 * kChipPaddingY) : QSizeF(0, 0);
    const auto paintChip = [&](const QPointF& topLeft) {
        if (!savings) return;
        const QRectF pill(topLeft, chipSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(m_accent, 0.14));
        // A radius of half the height makes the ends full half circles.
        painter.drawRoundedRect(pill, chipSize.height() / 2, chipSize.height() / 2);
        chip.paint(painter, QPointF(pill.left() + kChipPaddingX, pill.top() + kChipPaddingY));
    };

    const qreal left = kTilePaddingX;
    const qreal right = width() - kTilePaddingX;
    if (m_compact) {
        // For the compact height of 68 the two lines are centred at 21.76 and 47.6.
        const qreal line1 = height() * 0.32;
        const qreal line2 = height() * 0.70;
        paintMark(QPointF(right - kMark / 2, line1));
        // The label gets what the mark leaves: at a width of 160 that is 146 - 20 - 8 - 14 = 104.
        // The lower bound of 1 keeps the layout width positive on very narrow tiles.
        const QSizeF labelSize = label.layout(std::max<qreal>(1, right - kMark - kGap - left));
        label.paint(painter, QPointF(left, line1 - labelSize.height() / 2));
        // The chip's space is set aside before the price is laid out, so the price is the one to
        // give way. With a chip 50 wide in a tile 160 wide, the price has at most 132 - 58 = 74.
        const qreal chipRoom = savings ? chipSize.width() + kGap : 0;
        const QSizeF priceSize =
            price.layout(std::max<qreal>(1, std::min(price.naturalWidth() + 1, right - left - chipRoom)));
        price.paint(painter, QPointF(left, line2 - priceSize.height() / 2));
        paintChip(QPointF(left + priceSize.width() + kGap, line2 - chipSize.height() / 2));
        return;
    }
    const qreal middle = height() / 2.0;
    paintMark(QPointF(right - kMark / 2, middle));
    // The one-line form is filled from the right: mark, then price, then whatever is left for
    // label and chip. At a width of 320 the price ends at 306 - 20 - 8 - 4 = 274.
    const qreal priceRight = right - kMark - kGap - 4;
    // The price never lays out wider than half of the inner width, except for the minimum of 1, so
    // a long amount can't take the whole line.
    const QSizeF priceSize = price.layout(std::max<qreal>(1, std::min(price.naturalWidth() + 1, (right - left) / 2)));
    price.paint(painter, QPointF(priceRight - priceSize.width(), middle - priceSize.height() / 2));
    const qreal chipRoom = savings ? chipSize.width() + kGap : 0;
    // With the price ending at 274 and 80 wide, and a chip 50 wide, the label has 274 - 80 - 8 -
    // 58 - 14 = 114.
    const qreal labelRoom = std::max<qreal>(1, priceRight - priceSize.width() - kGap - chipRoom - left);
    // Limited to the label's own width plus 1, so that the chip follows a short label directly
    // instead of standing at the end of the free room.
    const QSizeF labelSize = label.layout(std::min(label.naturalWidth() + 1, labelRoom));
    label.paint(painter, QPointF(left, middle - labelSize.height() / 2));
    paintChip(QPointF(left + labelSize.width() + kGap, middle - chipSize.height() / 2));
}

void PeriodOptionTile::changeEvent(QEvent* event) {
    // No translated text is stored, so a repaint is enough to show the new language.
    if (event->type() == QEvent::LanguageChange) update();
    TappableWidget::changeEvent(event);
}

#include "moc_period_option_tile.cpp"
