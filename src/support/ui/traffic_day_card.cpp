/*
 * Turns traffic log records into day groups and paints each group as a card with two usage bars
 * and, from two records up, a breakdown that opens and closes. groupTrafficByDay builds the
 * groups, and small free functions work out the fills, weights, colours and texts that paintEvent
 * uses. A tap on the breakdown header toggles a TrafficBreakdownState, whose animations emit
 * changed and so repaint the card. The card does not resize itself: heightFor gives the height for
 * a reveal value, and its sums must stay in step with the positions in paintEvent.
 */
#include "support/ui/traffic_day_card.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "support/ui/fund_log_icons.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
const TextStyle kDayDateStyle{15, 600, 1.3, {}};
const TextStyle kSmallStyle{12.5, 400, 1.3, {}};
const TextStyle kTotalStyle{20, 700, 1.2, {}};
const TextStyle kBadgeStyle{12, 700, 1.2, {}};
// The label column: the arrow (18 with its gap) and the longer of the two
// labels, at least 64 wide.
constexpr qreal kMinLabelColumn = 64;
constexpr qreal kLabelIcon = 18;

// Measured afresh on each call, so it follows the current language. A longest label of 50.2 gives
// 18 + 50.2 + 1 = 69.2, rounded up to 70; one of 40 gives 59, raised to 64. trackWidth and
// paintEvent both use it, which keeps the bars aligned with their labels.
qreal labelColumn() {
    const QFontMetricsF metrics(kSmallStyle.font());
    const qreal upload = metrics.horizontalAdvance(appText(QStringLiteral("trafficLog.upload")));
    const qreal download = metrics.horizontalAdvance(appText(QStringLiteral("trafficLog.download")));
    return std::max(kMinLabelColumn, std::ceil(kLabelIcon + std::max(upload, download) + 1));
}

// The tolerance keeps a rate that is 1 apart from floating-point noise from earning a badge.
bool rateDiffers(double rate) {
    return std::abs(rate - 1.0) > 0.001;
}
}  // namespace

// One pass over the records, with a hash from recordAt to the group's index in the list. Records
// share a group only if their recordAt values are exactly equal; the date is not worked out here.
// An empty input gives an empty list.
QList<TrafficDayGroup> groupTrafficByDay(const QList<TrafficLogEntry>& entries) {
    QList<TrafficDayGroup> groups;
    QHash<qint64, qsizetype> indexOf;
    for (const TrafficLogEntry& entry : entries) {
        auto found = indexOf.find(entry.recordAt);
        if (found == indexOf.end()) {
            // The index is taken before the append, so it is the place the new group is about to
            // get. An index stays valid when the list grows, where a pointer might not.
            found = indexOf.insert(entry.recordAt, groups.size());
            groups.append(TrafficDayGroup{entry.recordAt, 0, 0, {}});
        }
        // Taken after the append, which may move the list's storage and would leave an earlier
        // reference dangling.
        TrafficDayGroup& group = groups[*found];
        group.upload = saturatingAdd(group.upload, entry.upload);
        group.download = saturatingAdd(group.download, entry.download);
        group.entries.append(entry);
    }
    // Sorted once all records are in. The stable sort keeps records with equal totals in their
    // input order, so rows do not swap places between runs.
    for (TrafficDayGroup& group : groups)
        std::stable_sort(group.entries.begin(), group.entries.end(),
                         [](const auto& a, const auto& b) { return a.total() > b.total(); });
    return groups;
}

QString formatTrafficRate(double rate) {
    // Within 1e-9 of a whole number counts as whole. A rate of 1.999 does not, so it is printed
    // with two decimals as \"2.00×\".
    const bool integral = std::abs(rate - std::round(rate)) < 1e-9;
    return (integral ? QString::number(std::round(rate), 'f', 0) : QString::number(rate, 'f', 2)) + QStringLiteral("×");
}

QString weekdayKey(qint64 epochSeconds) {
    // The dash is display text, not a translation key; paintEvent tells the two apart by the
    // \"weekday.\" prefix.
    if (epochSeconds < 1) return QStringLiteral("—");
    static const char* const kKeys[] = {"weekday.mon", "weekday.tue", "weekday.wed", "weekday.thu",
                                        "weekday.fri", "weekday.sat", "weekday.sun"};
    const int day = QDateTime::fromSecsSinceEpoch(epochSeconds).date().dayOfWeek();
    // Qt counts Monday as 1 and Sunday as 7, hence the minus 1. The clamp keeps the index inside
    // the array even for the 0 of an invalid date.
    return QString::fromLatin1(kKeys[std::clamp(day, 1, 7) - 1]);
}

qreal usageFillWidth(qint64 value, qint64 larger, qreal track) {
    if (value <= 0 || track <= 0) return 0;
    const double fraction = larger < 1 ? 0.0 : std::clamp(double(value) / double(larger), 0.0, 1.0);
    // With a track of 120, 50 out of 200 fills 30, while 1 out of 1000 would fill 0.12 and is
    // raised to 6 so it stays visible. The inner min matters on a track narrower than 6:
    // std::clamp needs its lower bound to be no greater than its upper one.
    return std::clamp<qreal>(fraction * track, std::min<qreal>(TrafficDayCard::kMinFill, track), track);
}

QColor rateShareColor(double rate, const AppPalette& palette) {
    // Maps 0.5 … 3 onto 0 … 1: a rate of 1 gives 0.2 and 1.75 gives 0.5, halfway between the two
    // colours.
    const double t = (std::clamp(rate, 0.5, 3.0) - 0.5) / 2.5;
    return mixColors(withOpacity(palette.accent, 0.55), palette.brand, t);
}

std::pair<int, int> breakdownWeights(qint64 entryTotal, qint64 dayTotal) {
    const double share = dayTotal < 1 ? 0.0 : double(entryTotal) / double(dayTotal);
    // 250 of 1000 gives 250 and 750. A record holding the whole day gives 1000 and 1, and a day
    // total of 0 gives 1 and 1000, so the two need not add up to 1000 and a caller must divide by
    // their sum.
    const int part = std::clamp(static_cast<int>(std::lround(share * 1000)), 1, 1000);
    const int rest = std::clamp(static_cast<int>(std::lround((1 - share) * 1000)), 1, 1000);
    return {part, rest};
}

TrafficBreakdownState::TrafficBreakdownState(QObject* parent)
    : QObject(parent),
      m_arrow(new AppAnimation(180ms, easeOutCubicCurve(), this)),
      m_height(new AppAnimation(260ms, easeOutCubicCurve(), this)) {
    connect(m_arrow, &AppAnimation::valueChanged, this, &TrafficBreakdownState::changed);
    connect(m_height, &AppAnimation::valueChanged, this, &TrafficBreakdownState::changed);
}

// The open flag flips at once while the two animations head for the new end, so isOpen can be true
// while reveal is still 0. The extra signal tells listeners of the new flag without waiting for an
// animation step.
void TrafficBreakdownState::toggle() {
    m_open = !m_open;
    m_arrow->animateTo(m_open ? 1 : 0);
    m_height->animateTo(m_open ? 1 : 0);
    emit changed();
}

double TrafficBreakdownState::arrowTurn() const {
    return m_arrow->value();
}

double TrafficBreakdownState::reveal() const {
    return m_height->value();
}

TrafficDayCard::TrafficDayCard(TrafficDayGroup group, TrafficBreakdownState* state, QWidget* parent)
    : QWidget(parent), m_group(std::move(group)) {
    setBreakdownState(state);
}

void TrafficDayCard::setBreakdownState(TrafficBreakdownState* state) {
    if (state == m_state) return;
    // Without this the card would go on repainting for a state it no longer shows.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    // Held through a QPointer, which becomes null if the state is deleted first. That is why the
    // card checks m_state before each use.
    m_state = state;
    if (m_state) connect(m_state, &TrafficBreakdownState::changed, this, qOverload<>(&QWidget::update));
    update();
}

void TrafficDayCard::setGroup(TrafficDayGroup group) {
    // Compares the sums and the records, so a reload with the same data costs no repaint.
    if (group == m_group) return;
    m_group = std::move(group);
    update();
}

bool TrafficDayCard::showsRateBadge() const {
    // With several records there is no single rate to show; the breakdown gives one per row
    // instead.
    return m_group.entries.size() == 1 && rateDiffers(m_group.entries.first().serverRate);
}

int TrafficDayCard::heightFor(const TrafficDayGroup& group, double reveal) {
    // The fixed part comes to 16 + 46 + 8 + 44 + 6 + 16 = 136.
    int height = kPadding + kHeaderHeight + 8 + 2 * kBarRowHeight + 6 + kPadding;
    if (group.entries.size() >= 2) {
        const int rows = static_cast<int>(group.entries.size());
        // Gaps lie only between rows, with 4 spare below the last. Three rows need 3 × 37 + 2 × 8
        // + 4 = 131, so the card is 176 high when closed, 307 when open and 242 at a reveal of
        // 0.5.
        const int open = rows * (kBreakdownRow + kShareBarHeight) + (rows - 1) * kBreakdownGap + 4;
        height += kBreakdownHeader + static_cast<int>(std::lround(std::clamp(reveal, 0.0, 1.0) * open));
    }
    return height;
}

QRect TrafficDayCard::breakdownHeaderRect() const {
    // The same sum as in heightFor without the bottom padding, which is 120. Painting and the tap
    // test both take the rectangle from here, so they cannot drift apart.
    const int top = kPadding + kHeaderHeight + 8 + 2 * kBarRowHeight + 6;
    return QRect(kPadding, top, width() - 2 * kPadding, kBreakdownHeader);
}

qreal TrafficDayCard::trackWidth() const {
    // The 12 is a gap of 6 on each side of the track. A card 360 wide with a label column of 64
    // leaves 360 − 32 − 64 − 12 − 68 = 184; one too narrow gets 0, not a negative width.
    return std::max<qreal>(0, width() - 2 * kPadding - labelColumn() - 12 - kValueColumn);
}

qreal TrafficDayCard::fillWidth(int row) const {
    // Both bars are scaled to the larger of the two, so that one fills its track and the other
    // shows its proportion.
    const qint64 larger = std::max(m_group.upload, m_group.download);
    return usageFillWidth(row == 0 ? m_group.upload : m_group.download, larger, trackWidth());
}

void TrafficDayCard::mouseReleaseEvent(QMouseEvent* event) {
    if (m_state && hasBreakdown() && event->button() == Qt::LeftButton &&
        breakdownHeaderRect().contains(event->position().toPoint()))
        m_state->toggle();
    QWidget::mouseReleaseEvent(event);
}

void TrafficDayCard::changeEvent(QEvent* event) {
    // Texts, colours and the label column are worked out while painting, so a repaint is enough.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void TrafficDayCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    // The half-pixel inset puts the 1-wide border on pixel centres, so it is sharp and not cut at
    // the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    const qreal left = kPadding;
    const qreal right = width() - kPadding;
    // Header: date and weekday on the left, the day's total (and badge) on the right.
    const QFontMetricsF dateMetrics(kDayDateStyle.font());
    const QFontMetricsF smallMetrics(kSmallStyle.font());
    painter.setFont(kDayDateStyle.font());
    painter.setPen(palette.textPrimary);
    drawCachedText(painter, QPointF(left, kPadding + dateMetrics.ascent()), formatDateOrDash(m_group.recordAt));
    painter.setFont(kSmallStyle.font());
    painter.setPen(palette.textSecondary);
    const QString weekday = weekdayKey(m_group.recordAt);
    drawCachedText(painter, QPointF(left, kPadding + dateMetrics.height() + 2 + smallMetrics.ascent()),
                   weekday.startsWith(u"weekday.") ? appText(weekday) : weekday);
    const QFontMetricsF totalMetrics(kTotalStyle.font());
    const QString total = formatBytes(m_group.total());
    const qreal totalWidth = totalMetrics.horizontalAdvance(total);
    // Centres the glyphs and not the baseline: with an ascent of 20 and a descent of 6 the
    // baseline lies 30 into the 46-high header, leaving 10 above and below.
    const qreal totalBaseline = kPadding + (kHeaderHeight + totalMetrics.ascent() - totalMetrics.descent()) / 2;
    painter.setFont(kTotalStyle.font());
    painter.setPen(palette.textPrimary);
    drawCachedText(painter, QPointF(right - totalWidth, totalBaseline), total);
    if (showsRateBadge()) {
        const QString badge = formatTrafficRate(m_group.entries.first().serverRate);
        const QFontMetricsF badgeMetrics(kBadgeStyle.font());
        const qreal badgeWidth = badgeMetrics.horizontalAdvance(badge) + 14;
        // Placed from the right, 8 before the total, so it moves left as the total gets longer.
        const QRectF pill(right - totalWidth - 8 - badgeWidth, kPadding + (kHeaderHeight - 22) / 2.0, badgeWidth, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.accent, 0.14));
        painter.drawRoundedRect(pill, 11, 11);
        painter.setFont(kBadgeStyle.font());
        painter.setPen(palette.accent);
        drawCachedText(painter, pill, Qt::AlignCenter, badge);
    }

    // The two usage bars.
    const qreal track = trackWidth();
    const qreal column = labelColumn();
    const qreal trackLeft = left + column + 6;
    for (int row = 0; row < 2; ++row) {
        const qreal top = kPadding + kHeaderHeight + 8 + row * kBarRowHeight;
        const QColor colour = row == 0 ? palette.accent : palette.brand;
        const QRectF iconBox(left, top, 16, kBarRowHeight);
        AppIcons::paint(painter, iconBox, row == 0 ? FundLogIcons::arrowUp : FundLogIcons::arrowDown, 14, colour);
        painter.setFont(kSmallStyle.font());
        painter.setPen(palette.textSecondary);
        drawCachedText(painter, QRectF(left + kLabelIcon, top, column - kLabelIcon, kBarRowHeight),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       smallMetrics.elidedText(appText(row == 0 ? QStringLiteral("trafficLog.upload")
                                                                : QStringLiteral("trafficLog.download")),
                                               Qt::ElideRight, column - kLabelIcon));
        const QRectF trackRect(trackLeft, top + (kBarRowHeight - kTrackHeight) / 2.0, track, kTrackHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colour, 0.10));
        painter.drawRoundedRect(trackRect, kTrackHeight / 2.0, kTrackHeight / 2.0);
        const qreal fill = fillWidth(row);
        if (fill > 0) {
            // The gradient ends where the fill ends, not the track, so a short bar also reaches
            // its full colour.
            QLinearGradient gradient(trackRect.topLeft(), QPointF(trackRect.left() + fill, trackRect.top()));
            gradient.setColorAt(0, withOpacity(colour, 0.85));
            gradient.setColorAt(1, colour);
            painter.setBrush(gradient);
            painter.drawRoundedRect(QRectF(trackRect.left(), trackRect.top(), fill, kTrackHeight), kTrackHeight / 2.0,
                                    kTrackHeight / 2.0);
        }
        painter.setFont(kSmallStyle.font());
        painter.setPen(palette.textPrimary);
        const QString value = formatBytes(row == 0 ? m_group.upload : m_group.download);
        // Measured with the tabular helper because the text is drawn with tabular digits; plain
        // advances could miss the right edge.
        const qreal valueWidth = tabularTextWidth(smallMetrics, value);
        drawTabularText(
            painter,
            QPointF(right - valueWidth, top + (kBarRowHeight + smallMetrics.ascent() - smallMetrics.descent()) / 2),
            value);
    }

    if (!hasBreakdown()) return;
    // The breakdown header: tuning icon, "n records by rate", turning arrow.
    const QRect header = breakdownHeaderRect();
    painter.setPen(QPen(palette.brandTint, 1));
    painter.drawLine(QPointF(left, header.top() + 0.5), QPointF(right, header.top() + 0.5));
    AppIcons::paint(painter, QRectF(left, header.top(), 18, header.height()), FundLogIcons::tune, 16,
                    palette.textSecondary);
    painter.setFont(kSmallStyle.font());
    painter.setPen(palette.textSecondary);
    drawCachedText(painter, QRectF(left + 24, header.top(), header.width() - 48, header.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   appText(QStringLiteral("trafficLog.rate.breakdown"),
                           {{QStringLiteral("n"), QString::number(m_group.entries.size())}}));
    // A card without a state is drawn closed.
    const double turn = m_state ? m_state->arrowTurn() : 0;
    const QRectF arrowBox(right - 20, header.top() + (header.height() - 20) / 2.0, 20, 20);
    painter.save();
    // The origin moves to the arrow's centre so that the icon turns in place; save and restore
    // keep the turn away from the rows below.
    painter.translate(arrowBox.center());
    painter.rotate(180 * turn);
    AppIcons::paint(painter, QRectF(-10, -10, 20, 20), FundLogIcons::expandMore, 20, palette.textSecondary);
    painter.restore();

    const double reveal = m_state ? m_state->reveal() : 0;
    if (reveal <= 0) return;
    // The rows slide in from the top, clipped by the card's animated height.
    painter.save();
    // Row positions do not depend on reveal; a growing card only uncovers more of them. With two
    // rows fully open the card is 262 high, the last share bar ends at 242 and the clip at 248.
    painter.setClipRect(QRectF(0, header.bottom(), width(), height() - header.bottom() - kPadding + 2));
    const QFontMetricsF chipMetrics(kBadgeStyle.font());
    // QRect::bottom() is the last row inside the rectangle, so the first record starts one further
    // down, at 120 + 40 = 160.
    qreal top = header.bottom() + 1;
    for (const TrafficLogEntry& entry : m_group.entries) {
        const bool differs = std::abs(entry.serverRate - 1.0) >= 0.001;
        const QColor chipColour = differs ? palette.accent : palette.textSecondary;
        const QRectF chip(left, top + (kBreakdownRow - 22) / 2.0, kRateChipWidth, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(chipColour, 0.12));
        painter.drawRoundedRect(chip, 8, 8);
        painter.setFont(kBadgeStyle.font());
        painter.setPen(chipColour);
        drawCachedText(painter, chip, Qt::AlignCenter, formatTrafficRate(entry.serverRate));
        const QString entryTotal = formatBytes(entry.total());
        painter.setFont(kSmallStyle.font());
        const qreal totalW = smallMetrics.horizontalAdvance(entryTotal);
        painter.setPen(palette.textPrimary);
        drawCachedText(painter, QRectF(right - totalW, top, totalW, kBreakdownRow), Qt::AlignVCenter | Qt::AlignRight,
                       entryTotal);
        const QString line =
            QStringLiteral("↑ ") + formatBytes(entry.upload) + QStringLiteral("   ↓ ") + formatBytes(entry.download);
        const qreal lineLeft = chip.right() + 10;
        painter.setPen(palette.textSecondary);
        // The detail line gets what is left between the chip and the total, and is elided first
        // when the card is narrow.
        drawCachedText(painter, QRectF(lineLeft, top, std::max<qreal>(0, right - totalW - 8 - lineLeft), kBreakdownRow),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       smallMetrics.elidedText(line, Qt::ElideRight, right - totalW - 8 - lineLeft));
        // The share bar: the record's part by weight, the rest in the brand tint.
        const auto [part, rest] = breakdownWeights(entry.total(), m_group.total());
        const qreal barTop = top + kBreakdownRow;
        const qreal barWidth = right - left;
        // Divided by the sum of the weights, which may be 1001, so the part cannot run past the
        // bar. Weights of 250 and 750 on a bar 328 wide give 82.
        const qreal partWidth = barWidth * part / double(part + rest);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brandTint);
        painter.drawRoundedRect(QRectF(left, barTop, barWidth, kShareBarHeight), 1.5, 1.5);
        painter.setBrush(rateShareColor(entry.serverRate, palette));
        painter.drawRoundedRect(QRectF(left, barTop, partWidth, kShareBarHeight), 1.5, 1.5);
        // This step of 45 must match the row and gap terms in heightFor, or the last rows are
        // clipped or leave a hole.
        top += kBreakdownRow + kShareBarHeight + kBreakdownGap;
    }
    painter.restore();
}

#include "moc_traffic_day_card.cpp"
