#pragma once

#include "core/timer_service.h"
#include "core/ui/kit/tappable_widget.h"

#include <QString>

#include <chrono>
#include <functional>

// The footer strip of the subscription card while the plan ends within
// three days: on the error colour's tint, a clock icon, the time left and a
// chevron; a tap runs the card's action. More than a day left: the days,
// rounded up, refreshed every 60 s; within the last day a countdown clock
// ticking every second. With nothing left it shows nothing (and takes no
// room) while its 1 s timer runs on until it is removed.
class ExpiringSoonBanner : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qint64 kDaySeconds = 86'400;
    static constexpr std::chrono::seconds kSlowTick{60};
    static constexpr std::chrono::seconds kFastTick{1};
    static constexpr int kHeight = 36;

    ExpiringSoonBanner(qint64 expiresAt, std::function<void()> onTap, QWidget* parent = nullptr);

    qint64 expiresAt() const { return m_expiresAt; }
    // Shows the banner for another end time (restarting its countdown when it differs).
    void setExpiresAt(qint64 expiresAt);
    qint64 secondsLeft() const;
    // The text for `secondsLeft`; empty under one second.
    static QString textFor(qint64 secondsLeft);
    QString text() const;
    // The tick period chosen at the last restart; none while no timer runs.
    std::optional<std::chrono::seconds> tickPeriod() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restartExpiryCountdown();
    void tick();
    void refresh();

    qint64 m_expiresAt;
    ScopedTimer m_timer;
    std::optional<std::chrono::seconds> m_period;
    QString m_text;
};
