#pragma once

#include "core/in_flight_guard.h"
#include "core/ui/kit/action_button.h"
#include "core/wire_json.h"
#include "shop/order_detail_facts.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/order_status_pill.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class CooldownRefreshView;
class FlagDrivenPulse;
class IllustratedEmptyState;
class ListLoadingPlaceholder;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SettingsPageScaffold;
struct RouteContext;

// The expiry banner of the detail page: its leading icon breathes (1.1 s
// each way) while time is left and rests fully shown once expired.
class PulsingExpiryBanner : public OrderExpiryBanner {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPulse{1100};

    explicit PulsingExpiryBanner(qint64 deadline, QWidget* parent = nullptr);

    const FlagDrivenPulse& pulse() const { return *m_pulse; }

protected:
    double iconOpacity() const override;
    void secondsLeftChanged() override;

private:
    FlagDrivenPulse* m_pulse;
};

// One step of the timeline: its marker (with the line down to the next
// step unless it is the last), the label and the time or "—".
class TimelineStepRow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMarker = 10;
    static constexpr qreal kBorder = 2;

    TimelineStepRow(TimelineStep step, bool last, QWidget* parent = nullptr);

    const TimelineStep& step() const { return m_step; }
    QString timeText() const;
    // The marker's colour, by the state itself rather than its place in the
    // enumeration: brand when done, the secondary text at 50 % while pending,
    // the error colour when canceled.
    QColor markerColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineStep m_step;
    bool m_last;
};

// "/orders/detail/:tradeNo": one order's detail object as the service
// sends it, read leniently: the header (what was bought, the amount, the
// status), the expiry banner of a pending order, the summary, the price
// breakdown and the timeline; a pending order also gets go-to-pay and
// cancel. The list placeholder shows during the first load and the empty
// state without a detail (in a scrolling area, so a pull reloads). A pull
// reloads once a minute; a failed load toasts and keeps what was shown.
class OrderDetailScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 720;
    static constexpr double kEmptyShare = 0.6;

    explicit OrderDetailScreen(QString tradeNo, QWidget* parent = nullptr);
    ~OrderDetailScreen() override;

    const QString& tradeNo() const { return m_tradeNo; }
    const std::optional<WireJson>& detail() const { return m_detail; }
    bool isLoading() const { return m_loading; }
    const InFlightGuard& guard() const { return m_guard; }
    // The detail read (an empty object's when there is none).
    const OrderDetailFacts& facts() const { return m_facts; }

    // Asks the service for the detail; nothing without a trade number.
    QCoro::Task<> load();
    void copyTradeNo();
    // Opens the checkout page, waits until it closes and reloads; a second
    // tap while that runs does nothing.
    QCoro::Task<> goPay();
    // Asks, cancels on confirmation (the dialog stays open on failure),
    // toasts, tells an open order list and reloads.
    QCoro::Task<> cancelOrder();

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    // What the body shows now; null when it shows something else.
    ListLoadingPlaceholder* placeholder() const;
    IllustratedEmptyState* emptyState() const;
    QWidget* content() const { return m_content; }
    PulsingExpiryBanner* banner() const { return m_banner; }
    OrderStatusPill* statusPill() const { return m_pill; }
    ActionButton* goPayButton() const { return m_goPay; }
    ActionButton* cancelButton() const { return m_cancel; }
    QWidget* copyButton() const { return m_copy; }
    QWidget* couponChip() const { return m_couponChip; }
    // The header's texts and the tile's icon.
    const OrderDetailHeader& header() const { return m_header; }
    AppIcon tileIcon() const;
    // The summary's rows as "label = value" and the breakdown shown.
    QStringList summaryRows() const;
    const OrderDetailBreakdownTexts& breakdown() const { return m_breakdown; }
    QList<TimelineStepRow*> timelineRows() const;

signals:
    void detailChanged();
    void loadingChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> runLoad(QPointer<OrderDetailScreen> page);
    static QCoro::Task<> runCancel(QPointer<OrderDetailScreen> page);
    void setLoading(bool loading);
    void rebuild();
    QWidget* buildContent();
    QWidget* buildHeader();
    QWidget* buildSummary();
    QWidget* buildBreakdown();
    QWidget* buildTimeline();

    QString m_tradeNo;
    std::optional<WireJson> m_detail;
    OrderDetailFacts m_facts;
    OrderDetailHeader m_header;
    OrderDetailBreakdownTexts m_breakdown;
    bool m_loading = false;
    quint64 m_loadSerial = 0;
    InFlightGuard m_guard;
    SettingsPageScaffold* m_scaffold;
    QStackedLayout* m_stack;
    ListLoadingPlaceholder* m_placeholder;
    QScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    QPointer<QWidget> m_content;
    QPointer<IllustratedEmptyState> m_empty;
    QPointer<PulsingExpiryBanner> m_banner;
    QPointer<OrderStatusPill> m_pill;
    QPointer<ActionButton> m_goPay;
    QPointer<ActionButton> m_cancel;
    QPointer<QWidget> m_copy;
    QPointer<QWidget> m_couponChip;
    QList<QPair<QString, QString>> m_summary;
};

// The route's page for the path's "tradeNo" ("" when absent); nullptr while
// no ShopRepository is registered (a router on its own).
QWidget* createOrderDetailScreen(const RouteContext& context);
