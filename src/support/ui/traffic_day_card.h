#pragma once

#include "support/fund_log.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AppAnimation;
struct AppPalette;

// One day of the traffic log: the sums over the day's records and the
// records, largest first.
struct TrafficDayGroup {
    qint64 recordAt = 0;
    qint64 upload = 0;
    qint64 download = 0;
    QList<TrafficLogEntry> entries;

    qint64 total() const { return saturatingAdd(upload, download); }
    bool operator==(const TrafficDayGroup&) const = default;
};

// Groups by recordAt in the order the days first appear; a day split over
// two pages becomes one group. Each group's records are sorted by their
// total, largest first.
QList<TrafficDayGroup> groupTrafficByDay(const QList<TrafficLogEntry>& entries);
// 1.5 → "1.50×", 2 → "2×".
QString formatTrafficRate(double rate);
// "weekday.mon" … "weekday.sun" for the local date of `epochSeconds`; none below 1.
QString weekdayKey(qint64 epochSeconds);
// The fill of a usage bar: clamp(fraction × track, 6, track) for a value
// above 0, fraction = value / the larger of the day's two (0 below 1).
qreal usageFillWidth(qint64 value, qint64 larger, qreal track);
// The colour of a record's share in the breakdown bar: from the accent
// colour at 55 % (rate 0.5 or less) to the brand colour (rate 3 or more).
QColor rateShareColor(double rate, const AppPalette& palette);
// The two weights of a breakdown bar: the record's share and the rest, each
// within 1 … 1000.
std::pair<int, int> breakdownWeights(qint64 entryTotal, qint64 dayTotal);

// The open state of a day's breakdown with its two animations: the arrow's
// half turn (180 ms) and the rows' height (260 ms), both ease-out cubic.
// Kept by the list, not by the card, so it outlives a card scrolled away.
class TrafficBreakdownState : public QObject {
    Q_OBJECT

public:
    explicit TrafficBreakdownState(QObject* parent = nullptr);
    bool isOpen() const { return m_open; }
    void toggle();
    // 0 closed … 1 open, eased.
    double arrowTurn() const;
    double reveal() const;
    AppAnimation* heightAnimation() const { return m_height; }

signals:
    void changed();

private:
    bool m_open = false;
    AppAnimation* m_arrow;
    AppAnimation* m_height;
};

// One day's card: the date and weekday, the day's total (with a rate badge
// for a day of one record at a rate other than 1), the upload and download
// bars, and for a day of two or more records the breakdown by rate
// (TrafficRateBreakdown), opened and closed by a tap on its header.
class TrafficDayCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr int kHeaderHeight = 46;
    static constexpr int kBarRowHeight = 22;
    static constexpr int kTrackHeight = 10;
    static constexpr int kMinFill = 6;
    static constexpr int kValueColumn = 68;
    static constexpr int kBreakdownHeader = 40;
    static constexpr int kBreakdownRow = 34;
    static constexpr int kBreakdownGap = 8;
    static constexpr int kShareBarHeight = 3;
    static constexpr int kRateChipWidth = 44;

    // `state` is null for a day without a breakdown.
    TrafficDayCard(TrafficDayGroup group, TrafficBreakdownState* state, QWidget* parent = nullptr);

    void setGroup(TrafficDayGroup group);
    // The breakdown's state once the day has two or more records.
    void setBreakdownState(TrafficBreakdownState* state);
    const TrafficDayGroup& group() const { return m_group; }
    bool hasBreakdown() const { return m_group.entries.size() >= 2; }
    bool showsRateBadge() const;
    // The height at `reveal` (0 closed … 1 open) of the breakdown.
    static int heightFor(const TrafficDayGroup& group, double reveal);
    // The breakdown header's rectangle (taps toggle it).
    QRect breakdownHeaderRect() const;
    // The track and fill widths of the upload (0) or download (1) bar now.
    qreal trackWidth() const;
    qreal fillWidth(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TrafficDayGroup m_group;
    QPointer<TrafficBreakdownState> m_state;
};
