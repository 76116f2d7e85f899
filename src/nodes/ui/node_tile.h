#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "nodes/node_enums.h"
#include "nodes/server_node.h"
#include "nodes/ui/nodes_screen_services.h"

#include <QWidget>

#include <optional>

class AppAnimation;
class LatencyBadge;
class NodesController;
class PlainTextView;

// "PRO" in white on the brand gradient: the mark of a premium node.
class ProBadge : public QWidget {
    Q_OBJECT

public:
    explicit ProBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A measured speed: the figure and " Mbps" on a tint of its level's colour
// (fast success, medium amber on 14 %, slow the error colour on 12 %).
class SpeedChip : public QWidget {
    Q_OBJECT

public:
    explicit SpeedChip(double mbps, QWidget* parent = nullptr);

    void setMbps(double mbps);
    double mbps() const { return m_mbps; }
    SpeedLevel level() const;
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_mbps;
};

// The ping and speed buttons of a tile: the icon, or a small spinner while
// busy; brand while busy, secondary text when idle, at 30 % for a node
// without a sealed payload.
class NodeProbeButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 32;

    NodeProbeButton(AppIcon icon, std::function<void()> onTap, QWidget* parent = nullptr);

    void setState(bool busy, bool probeable);
    bool isBusy() const { return m_busy; }
    bool isTapEnabled() const override;
    QColor iconColor() const;

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    // A press on a disabled button stays with it: it is not a tap on the tile.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppIcon m_icon;
    bool m_busy = false;
    bool m_probeable = true;
    AppAnimation* m_spinner = nullptr;
};

// What one tile shows of its node, read from the services.
struct NodeTileState {
    std::optional<int> latency;
    bool failed = false;
    bool pinging = false;
    bool unreachable = false;
    bool speedTesting = false;
    // Mbit/s of the last good speed test.
    std::optional<double> speedMbps;
    bool selected = false;
    bool probeable = false;

    static NodeTileState of(const ServerNode& node, const NodesScreenServices& services);
    bool operator==(const NodeTileState&) const = default;
};

// One node of an open country: the selection ring, the name (with the
// rocket of an optimised variant and the PRO badge), the reachability note,
// the speed chip, the latency badge and the speed and ping buttons. Each
// tile follows only its own values; a tap elsewhere on it switches to the node.
class NodeTile : public TappableWidget {
    Q_OBJECT

public:
    NodeTile(ServerNode node, NodesController& controller, const NodesScreenServices& services,
             QWidget* parent = nullptr);

    const ServerNode& node() const { return m_node; }
    void setNode(ServerNode node);
    const NodeTileState& state() const { return m_state; }
    bool isPremium() const;
    bool isDimmed() const { return m_state.failed || m_state.unreachable; }

    PlainTextView* nameView() const { return m_name; }
    // nullptr while not shown.
    PlainTextView* noteView() const;
    ProBadge* proBadge() const;
    SpeedChip* speedChip() const;
    LatencyBadge* latencyBadge() const { return m_latency; }
    NodeProbeButton* speedButton() const { return m_speedButton; }
    NodeProbeButton* pingButton() const { return m_pingButton; }
    bool showsRocket() const { return m_node.sourceNodeId.has_value(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void apply();
    void place();
    int marksWidth() const;
    int textWidth(int width) const;
    int rightWidth() const;

    ServerNode m_node;
    NodesController& m_controller;
    NodesScreenServices m_services;
    NodeTileState m_state;
    PlainTextView* m_name;
    PlainTextView* m_note;
    ProBadge* m_pro;
    SpeedChip* m_speed;
    LatencyBadge* m_latency;
    NodeProbeButton* m_speedButton;
    NodeProbeButton* m_pingButton;
    // The last height asked for and its width: a relayout of a long list asks
    // every tile again, and the answer only changes with what the tile shows.
    mutable int m_heightWidth = -1;
    mutable int m_height = 0;
};
