#pragma once

#include "nodes/ui/country_flag_view.h"
#include "nodes/ui/server_status_card_slot.h"
#include "support/server_status.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class CooldownRefreshView;
class ListLoadingPlaceholder;
class LoadErrorView;
class QStackedLayout;
class QVBoxLayout;
class ServerStatusController;
class SettingsPageScaffold;
class StatusDot;
class TappableWidget;

// "100%" from 99.995 % up, else the percentage with two decimals (0.99874 → "99.87%").
QString formatUptimePercent(double uptime);
// The translation of "country." + code, the bare code without one; "" for "".
QString countryName(const QString& code);

// The bars of a day series, oldest on the left, in a strip 24 high: width
// w = clamp((W − (n − 1)) / n, 1, 10), gap g = clamp((W − w·n) / (n − 1),
// 1, 6) (0 for one day), the row centred. Colours: success from 0.999,
// amber from 0.98, error below.
class DailyAvailabilityBars : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 24;
    struct Geometry {
        qreal barWidth = 0;
        qreal gap = 0;
        qreal left = 0;
    };
    static Geometry geometryFor(int count, qreal width);

    explicit DailyAvailabilityBars(QList<double> series, QWidget* parent = nullptr);
    const QList<double>& series() const { return m_series; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_series;
};

// A country's flag in a small rounded box; the globe when it has none.
class ServerStatusFlag : public CountryFlagView {
    Q_OBJECT

public:
    explicit ServerStatusFlag(const QString& code, QWidget* parent = nullptr)
        : CountryFlagView(code, QSize(32, 22), 4, parent) {}
};

// One country: flag, name, state (dot and text, with the node count), the
// window's uptime on the right and the day bars under it. It keeps its
// height: a short window scrolls the page.
class ServerStatusRegionRow : public QWidget {
    Q_OBJECT

public:
    ServerStatusRegionRow(const ServerStatus& status, const ServerStatusCountry& country, QWidget* parent = nullptr);

    bool isOnline() const { return m_online; }
    QString stateText() const;
    // "" without a window.
    QString uptimeText() const { return m_uptime; }
    DailyAvailabilityBars* bars() const { return m_bars; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ServerStatusCountry m_country;
    bool m_online;
    QString m_uptime;
    ServerStatusFlag* m_flag;
    StatusDot* m_dot;
    DailyAvailabilityBars* m_bars = nullptr;
};

// The card of every country's row, rules in the brand tint between them.
class ServerStatusCountryList : public QWidget {
    Q_OBJECT

public:
    explicit ServerStatusCountryList(const ServerStatus& status, QWidget* parent = nullptr);
    QList<ServerStatusRegionRow*> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ServerStatusRegionRow*> m_rows;
};

// The summary: the state line (a pulsing success dot and
// "serverStatus.summary.allOperational", or a still amber dot and
// "serverStatus.summary.degraded") over the statistics (uptime while there
// is a window, countries, nodes when there are any). It keeps its height: a
// short window scrolls the page.
class ServerStatusSummaryCard : public QWidget {
    Q_OBJECT

public:
    struct Stat {
        QString value;
        QString label;
    };

    explicit ServerStatusSummaryCard(const ServerStatus& status, QWidget* parent = nullptr);
    QString stateText() const { return m_state; }
    StatusDot* dot() const { return m_dot; }
    const QList<Stat>& stats() const { return m_stats; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_state;
    QList<Stat> m_stats;
    StatusDot* m_dot;
};

// The nodes screen's line of the server status: a heart-monitor icon,
// "serverStatus.title", a state pill (a pulsing success dot and
// "serverStatus.state.operational" when no country is out, else a still
// amber dot and "serverStatus.summary.degraded") and a chevron; a tap runs
// `onTap`.
class ServerStatusNodesCard : public QWidget {
    Q_OBJECT

public:
    ServerStatusNodesCard(int count, std::function<void()> onTap, QWidget* parent = nullptr);
    int count() const { return m_count; }
    QString pillText() const;
    StatusDot* dot() const { return m_dot; }
    TappableWidget* tapTarget() const { return m_tap; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_count;
    TappableWidget* m_tap;
    StatusDot* m_dot;
};

// Makes ServerStatusNodesCard for the nodes screen's slot.
class ServerStatusNodesCardFactory final : public ServerStatusSummaryCardFactory {
public:
    QWidget* createServerStatusSummaryCard(int count, std::function<void()> onTap, QWidget* parent) override;
};

// "/server-status" (at most 520 wide): the placeholder during a first
// load, the error view with a retry after a failed one, else the summary
// card, the regions header and the country list (when there are
// countries) and the data's time. Everything is rebuilt from the
// controller's data on each change; a pull (once a minute) refreshes.
class ServerStatusPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 520;
    enum class Body { placeholder, error, content };

    explicit ServerStatusPage(ServerStatusController& controller, QWidget* parent = nullptr);

    ServerStatusController& controller() const { return m_controller; }
    Body body() const { return m_body; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    ServerStatusSummaryCard* summary() const { return m_summary; }
    ServerStatusCountryList* countryList() const { return m_countries; }
    LoadErrorView* errorView() const;
    // "" when the data's time is unknown.
    QString updatedText() const { return m_updated; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    ServerStatusController& m_controller;
    SettingsPageScaffold* m_scaffold;
    QStackedLayout* m_stack;
    ListLoadingPlaceholder* m_placeholder;
    CooldownRefreshView* m_refresh;
    QWidget* m_content;
    QVBoxLayout* m_column;
    Body m_body = Body::placeholder;
    QPointer<LoadErrorView> m_error;
    QPointer<QWidget> m_errorHolder;
    QPointer<ServerStatusSummaryCard> m_summary;
    QPointer<ServerStatusCountryList> m_countries;
    QString m_updated;
};

// The route's page over the registered controller, made over the
// registered repository when none is; nullptr without the repository (a
// router on its own).
QWidget* createServerStatusPage();
