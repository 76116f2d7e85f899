#pragma once

#include "core/timer_service.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class SharedTick;

// An element that shows an order's time left to pay, recomputed every
// second: the base of the row countdown and the expiry banner, which draw
// it. It follows a shared beat when given one (the list's one tick for the
// rows on screen: it holds the beat only while shown), else its own 1 s
// timer, and keeps ticking after the deadline has passed. A tick repaints
// only while the element is shown.
class ExpiryCountdown : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTick{1};

    explicit ExpiryCountdown(qint64 deadline, SharedTick* shared = nullptr, QWidget* parent = nullptr);
    ~ExpiryCountdown() override;

    qint64 deadline() const { return m_deadline; }
    // Another deadline recomputes at once.
    void setDeadline(qint64 deadline);
    // Negative once the deadline has passed.
    qint64 secondsLeft() const { return m_secondsLeft; }
    // formatCountdown of the seconds left: none once expired.
    std::optional<QString> countdownText() const;

protected:
    // Runs after the seconds left changed; repaints by default.
    virtual void secondsLeftChanged();
    // Ticks pass a hidden countdown by; it catches up when shown again.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void hold(bool holding);

    qint64 m_deadline;
    qint64 m_secondsLeft = 0;
    QPointer<SharedTick> m_shared;
    bool m_holding = false;
    ScopedTimer m_timer;
};

// The countdown under a pending order's row: a schedule icon and
// "orders.expires.in" with the time in amber, or once expired a warning
// icon and "orders.expires.expired" in the secondary text colour; on a
// small box tinted with that colour, digits of one width.
class OrderRowCountdown : public ExpiryCountdown {
    Q_OBJECT

public:
    static constexpr qreal kHeight = 24;

    using ExpiryCountdown::ExpiryCountdown;

    QString text() const;
    bool isExpired() const { return !countdownText(); }
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void secondsLeftChanged() override;
};

// The banner of a pending order's deadline on the checkout and detail
// pages: amber with a schedule icon, "orders.expires.banner.title" and the
// countdown (bold, digits of one width) while time is left; once expired
// the secondary text colour, a warning icon and
// "orders.expires.banner.expired" without a countdown. Tinted with its
// colour (background 8 %, border 28 %).
class OrderExpiryBanner : public ExpiryCountdown {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;

    using ExpiryCountdown::ExpiryCountdown;

    QString title() const;
    bool isExpired() const { return !countdownText(); }
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The leading icon's opacity (0 … 1); steady by default.
    virtual double iconOpacity() const { return 1; }
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
