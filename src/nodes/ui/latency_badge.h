#pragma once

#include "nodes/node_enums.h"

#include <QWidget>

#include <optional>

class LatencyBadgePill;

// A node's latency as a coloured pill: green up to 200 ms, amber up to
// 400 ms, red above; a grey maintenance tag when the node is under
// maintenance and has no latency; nothing (no size) when the latency is
// unknown.
class LatencyBadge : public QWidget {
    Q_OBJECT

public:
    LatencyBadge(std::optional<int> latencyMs, bool maintenance, QWidget* parent = nullptr);

    void set(std::optional<int> latencyMs, bool maintenance);
    LatencyLevel level() const;
    bool showsMaintenance() const { return m_maintenance && !m_latency; }
    // The pill on show, or nullptr when the badge shows nothing.
    const LatencyBadgePill* pill() const;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    std::optional<int> m_latency;
    bool m_maintenance = false;
    LatencyBadgePill* m_pill;
};
