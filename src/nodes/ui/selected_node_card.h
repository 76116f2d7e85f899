#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "nodes/node_enums.h"
#include "nodes/server_node.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AlwaysOnPulse;
class AppAnimation;
class AnimatedPulseDot;
class CountryFlagView;
class NetworkStackService;
class PlainTextView;
struct AppPalette;

// The colour of a latency on the home node card: the level's colour, but
// good in the fixed green #3DBE7B rather than the palette's success colour.
QColor homeLatencyColor(std::optional<int> latencyMs, const AppPalette& palette);

// A fully rounded pill tinted with the colour at 12 %, holding a pulsing dot
// (the pill's own 1.4 s animation, repeated from its creation) and the
// latency followed by "ms" in bold tabular digits in the colour.
class LatencyPill : public QWidget {
    Q_OBJECT

public:
    LatencyPill(int latencyMs, QColor color, QWidget* parent = nullptr);

    int latency() const { return m_latency; }
    const QColor& color() const { return m_color; }
    QString text() const;
    AppAnimation* animation() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_latency;
    QColor m_color;
    AlwaysOnPulse* m_pulse;
    AnimatedPulseDot* m_dot;
};

// The node's flag, 36 × 26 with rounded corners on the surface variant with
// a thin tint border (the globe when the code has no flag); without a node
// a 40 × 40 tile holding a crossed globe.
class NodeFlagBadge : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kTile{40, 40};
    static constexpr QSize kFlag{36, 26};

    explicit NodeFlagBadge(const std::optional<ServerNode>& node, QWidget* parent = nullptr);

    bool hasNode() const { return m_hasNode; }
    // Whether a flag image is drawn (false: a globe).
    bool showsFlag() const;

    QSize sizeHint() const override { return kTile; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hasNode;
    QString m_code;
};

// One IP family of the local network: a check in a circle and the label in
// the success colour when available, else a cross and the label in the
// secondary colour at 40 %; a change of colour is animated over 260 ms.
class NetworkStackChip : public QWidget {
    Q_OBJECT

public:
    NetworkStackChip(QString label, bool available, QWidget* parent = nullptr);

    void setAvailable(bool available);
    bool isAvailable() const { return m_available; }
    const QString& label() const { return m_label; }
    QColor currentColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_available;
    AppAnimation* m_blend;
};

// Which IP families the local network offers: "home.stack.your_network",
// then "home.stack.detecting" during the first probe, or the IPv4 and IPv6
// chips. Nothing (no size) without a registered NetworkStackService. Where
// the title would be cut beside its tower icon, the icon is left out, then
// the title is set down to 10 pt before it is cut.
class NetworkStackLine : public QWidget {
    Q_OBJECT

public:
    explicit NetworkStackLine(QWidget* parent = nullptr);

    bool showsDetecting() const;
    NetworkStackChip* v4Chip() const { return m_v4; }
    NetworkStackChip* v6Chip() const { return m_v6; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void place();

    static constexpr int kStackIconBox = 20;

    QPointer<NetworkStackService> m_stack;
    bool m_showsIcon = true;
    PlainTextView* m_title = nullptr;
    PlainTextView* m_detecting = nullptr;
    NetworkStackChip* m_v4 = nullptr;
    NetworkStackChip* m_v6 = nullptr;
};

// The home screen's card of the node the next connection uses: its flag,
// name and country, its last latency as a pill, and the local network's IP
// families. The whole card taps. Where the name would be cut beside the
// pill, the pill moves to the end of the country's line.
class SelectedNodeCard : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;

    SelectedNodeCard(std::optional<ServerNode> node, std::optional<int> latencyMs, std::function<void()> onTap,
                     QWidget* parent = nullptr);

    NodeFlagBadge* flagBadge() const { return m_flag; }
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* subtitleView() const { return m_subtitle; }
    // nullptr without a latency.
    LatencyPill* latencyPill() const { return m_pill; }
    NetworkStackLine* stackLine() const { return m_stackLine; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int rowHeight(int width) const;
    void place();
    void recolourPill();

    std::optional<ServerNode> m_node;
    std::optional<int> m_latency;
    NodeFlagBadge* m_flag;
    PlainTextView* m_title;
    PlainTextView* m_subtitle;
    LatencyPill* m_pill = nullptr;
    NetworkStackLine* m_stackLine;
};
