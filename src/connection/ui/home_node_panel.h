#pragma once

#include "nodes/server_node.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class HomeController;

// Makes the selected-node card of the nodes screens. The nodes area
// registers one in the service registry; until it does, the home node panel
// shows nothing.
class SelectedNodeCardFactory {
public:
    virtual ~SelectedNodeCardFactory() = default;
    // A card for `node` (none: nothing selected) with its last latency in
    // milliseconds (none: no measurement); a tap runs `onTap`.
    virtual QWidget* createSelectedNodeCard(const std::optional<ServerNode>& node, std::optional<int> latency,
                                            std::function<void()> onTap, QWidget* parent) = 0;
};

// The home screen's card of the selected node: rebuilt whenever the node
// list controller's selection or latency table changes; a tap switches the
// main shell to the nodes tab.
class HomeNodePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr char kNodePickerKey[] = "intro_node_picker";

    explicit HomeNodePanel(HomeController& home, QWidget* parent = nullptr);

    // The card shown now, or nullptr.
    QWidget* card() const { return m_card; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QPointer<HomeController> m_home;
    QPointer<QWidget> m_card;
};
