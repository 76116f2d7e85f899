#pragma once

#include "core/ui/paint/loading_row_pulse.h"

#include <QPointer>
#include <QWidget>

class AppAnimation;

// The last entry of a paged list (the orders' keys unless given others):
// while a page loads, a small brand progress ring and "orders.loadingMore" pulsing between 0.5 and 1.0
// (1.2 s each way, ease-in-out); else "orders.loadMore" while more pages
// exist, else "orders.noMore". A change of state cross-fades over 260 ms
// (the new state in on ease-out cubic, the old one out on ease-in cubic);
// the three states are one row high, so the footer keeps its size. It
// takes no taps.
class LoadMoreFooter : public QWidget {
    Q_OBJECT

public:
    enum class State { loadingMore, hasMore, noMore };

    // The three texts (translation keys); the orders' by default.
    struct Keys {
        QString loadingMore = QStringLiteral("orders.loadingMore");
        QString loadMore = QStringLiteral("orders.loadMore");
        QString noMore = QStringLiteral("orders.noMore");
    };

    static constexpr std::chrono::milliseconds kSwitchDuration{260};
    static constexpr int kRowHeight = 48;
    static constexpr qreal kRing = 16;

    explicit LoadMoreFooter(QWidget* parent = nullptr);
    explicit LoadMoreFooter(Keys keys, QWidget* parent = nullptr);

    // From the list's two flags.
    void setFlags(bool loadingMore, bool hasMore);
    State state() const { return m_state; }
    QString text() const;
    // The opacity of the loading text now (1 in the other states).
    double textOpacity() const;
    // The running pulse, while loading.
    LoadingRowPulse* pulse() const { return m_pulse; }
    // 0 … 1 through the cross-fade; 1 when settled.
    double switchProgress() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString textOf(State state) const;
    void paintState(QPainter& painter, State state, double opacity);

    Keys m_keys;
    State m_state = State::noMore;
    State m_previous = State::noMore;
    AppAnimation* m_switch;
    QPointer<LoadingRowPulse> m_pulse;
    AppAnimation* m_ring;
};
