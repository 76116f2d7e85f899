#pragma once

#include "core/refresh_cooldown.h"
#include "core/timer_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppAnimation;
class QAbstractScrollArea;

// Pull-to-refresh around a scroll view: pulling down past the top (a mouse
// drag, or wheel and touchpad scrolling up at the top) or pressing F5 or
// Ctrl+R runs the refresh, with a spinner under the top edge until it ends.
// A pull within the cooldown (60 s) of the last accepted one ends at once
// without refreshing; a failed refresh forgets that time, so the next pull
// is accepted at once.
class CooldownRefreshView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kDisplacement = 40;
    static constexpr qreal kStroke = 2.5;
    // How far a pull must go to count once released.
    static constexpr qreal kArmDistance = 64;
    // Wheel input that stops this long counts as released.
    static constexpr std::chrono::milliseconds kWheelRelease{200};

    CooldownRefreshView(QAbstractScrollArea* child, std::function<QCoro::Task<>()> onRefresh,
                        QWidget* parent = nullptr);

    QAbstractScrollArea* child() const { return m_child; }
    bool isRefreshing() const { return m_refreshing; }
    qreal pullDistance() const { return m_pull; }
    void setCooldown(std::chrono::milliseconds cooldown) { m_cooldown.setCooldown(cooldown); }

signals:
    // A released pull or the key: emitted before the cooldown is checked.
    void pullCompleted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Indicator;

    bool atTop() const;
    void setPull(qreal pull);
    void release();
    void completePull();
    static QCoro::Task<> runRefresh(QPointer<CooldownRefreshView> view, std::function<QCoro::Task<>()> onRefresh);
    void finishRefresh();

    QAbstractScrollArea* m_child;
    std::function<QCoro::Task<>()> m_onRefresh;
    RefreshCooldown m_cooldown;
    Indicator* m_indicator;
    AppAnimation* m_settle;
    qreal m_pull = 0;
    bool m_dragging = false;
    qreal m_dragOrigin = 0;
    bool m_refreshing = false;
    ScopedTimer m_wheelRelease;
};
