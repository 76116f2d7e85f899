#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/tappable_widget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

#include <functional>
#include <optional>

class ActionButton;
class ActionColumn;
class AppAnimation;
class AppTextField;
class LocalStorage;
class PlainTextView;
class QStackedLayout;
class QVBoxLayout;
class TvPushController;

// An icon and a short text, the hints above the pairing form.
class TvHintRow : public QWidget {
    Q_OBJECT
public:
    TvHintRow(AppIcon icon, const QString& textKey, QWidget* parent = nullptr);
};

// The manual pairing form: the TV's IP address (digits and dots only), its
// port (digits only, 19876 when empty) and the connect button. The fields
// start with the last submitted "tv_manual_ip" and "tv_manual_port".
class TvManualPairForm : public QWidget {
    Q_OBJECT
public:
    static constexpr char kIpKey[] = "tv_manual_ip";
    static constexpr char kPortKey[] = "tv_manual_port";

    TvManualPairForm(TvPushController& controller, QWidget* parent = nullptr);

    AppTextField* ipField() const { return m_ip; }
    AppTextField* portField() const { return m_port; }
    ActionButton* connectButton() const { return m_connect; }
    bool submitting() const { return m_submitting; }
    // Does nothing for an empty IP or a port outside 1 … 65535.
    QCoro::Task<> submit();

private:
    QPointer<TvPushController> m_controller;
    AppTextField* m_ip;
    AppTextField* m_port;
    ActionButton* m_connect;
    bool m_submitting = false;
};

class TvPairingView : public QWidget {
    Q_OBJECT
public:
    TvPairingView(TvPushController& controller, QWidget* parent = nullptr);
    TvManualPairForm* form() const { return m_form; }

private:
    TvManualPairForm* m_form;
};

// The views below put their buttons in `actions`, the action row of the
// sheet or page that shows them; without one they end their own column.
class TvLostPairingView : public QWidget {
    Q_OBJECT
public:
    TvLostPairingView(TvPushController& controller, ActionColumn* actions, QWidget* parent = nullptr);
    ActionButton* reconnectButton() const { return m_reconnect; }

private:
    ActionButton* m_reconnect;
};

// The TV's state as a card: reachable with the state line and its dot, or
// unreachable in the warning colour.
class TvStatusHeader : public QWidget {
    Q_OBJECT
public:
    TvStatusHeader(TvPushController& controller, QWidget* parent = nullptr);
    QString stateLine() const;
    bool pulsing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QPointer<TvPushController> m_controller;
    QWidget* m_content = nullptr;
    PlainTextView* m_line = nullptr;
    bool m_pulsing = false;
};

// One region of the region grid.
struct TvCountryEntry {
    QString code;
    QString flag;
    QString name;
    int count = 0;
};

class TvCountryTile : public TappableWidget {
    Q_OBJECT
public:
    TvCountryTile(TvCountryEntry entry, bool highlighted, std::function<void()> onTap, QWidget* parent = nullptr);
    const TvCountryEntry& entry() const { return m_entry; }
    bool highlighted() const { return m_highlighted; }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    TvCountryEntry m_entry;
    bool m_highlighted;
};

class TvNodeTile : public TappableWidget {
    Q_OBJECT
public:
    TvNodeTile(QString name, std::optional<int> latencyMs, bool current, bool pending, std::function<void()> onTap,
               QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    bool current() const { return m_current; }
    bool pending() const { return m_pending; }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    std::optional<int> m_latency;
    bool m_current;
    bool m_pending;
};

// Cells of one width-to-height ratio in 4, 3 or 2 columns (at 600 and 400
// wide or more), 8 apart both ways.
class TvTileGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    TvTileGrid(qreal ratio, QWidget* parent = nullptr);
    static int columnsFor(int width);
    void setTiles(const QList<QWidget*>& tiles);
    const QList<QWidget*>& tiles() const { return m_tiles; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    qreal m_ratio;
    QList<QWidget*> m_tiles;
};

// The regions of the pushable nodes, in the node list's groups' order.
QList<TvCountryEntry> tvCountryEntries(const TvPushController& controller);

// The paired state: the status header, the region or node grid and the
// disconnect button; the unreachable panel while the TV does not answer.
class TvPairedPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFadeDuration{200};
    TvPairedPanel(TvPushController& controller, ActionColumn* actions, QWidget* parent = nullptr);

    const std::optional<QString>& selectedRegion() const { return m_selectedRegion; }
    void selectRegion(std::optional<QString> code);
    TvStatusHeader* statusHeader() const { return m_header; }
    TvTileGrid* regionGrid() const { return m_regions; }
    TvTileGrid* nodeGrid() const { return m_nodesGrid; }
    PlainTextView* heading() const { return m_heading; }
    ActionButton* disconnectButton() const { return m_disconnect; }
    ActionButton* repairButton() const { return m_repair; }
    // The disconnect button's work: asks while the TV's VPN is connected.
    QCoro::Task<> disconnectTv();

private:
    void rebuild();
    void rebuildBody();
    // Puts the panel's button in the action row, or at the end of `column`.
    void placeAction(QWidget* button, QVBoxLayout* column);
    QPointer<TvPushController> m_controller;
    QPointer<ActionColumn> m_actions;
    std::optional<QString> m_selectedRegion;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    TvStatusHeader* m_header = nullptr;
    PlainTextView* m_heading = nullptr;
    QWidget* m_back = nullptr;
    QStackedLayout* m_stack = nullptr;
    TvTileGrid* m_regions = nullptr;
    TvTileGrid* m_nodesGrid = nullptr;
    AppAnimation* m_fade = nullptr;
    ActionButton* m_disconnect = nullptr;
    ActionButton* m_repair = nullptr;
};

class TvPairedView : public QWidget {
    Q_OBJECT
public:
    TvPairedView(TvPushController& controller, ActionColumn* actions, QWidget* parent = nullptr);
    TvPairedPanel* panel() const { return m_panel; }

private:
    TvPairedPanel* m_panel;
};

enum class TvUnpairChoice { keep, disconnect };

// The question before unpairing a TV whose VPN is connected (at most 360
// wide): keep the TV's VPN (primary) or disconnect it too (secondary), the
// dialog frame's action row.
class TvUnpairDialog : public ModalFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;
    explicit TvUnpairDialog(QWidget* parent = nullptr);
    ActionButton* keepButton() const { return m_keep; }
    ActionButton* disconnectButton() const { return m_disconnect; }

private:
    ActionButton* m_keep;
    ActionButton* m_disconnect;
};
// The question before unpairing a TV whose VPN is connected; none when dismissed.
QCoro::Task<std::optional<TvUnpairChoice>> showTvUnpairDialog();
