#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "nodes/server_node.h"
#include "nodes/ui/nodes_screen_services.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppAnimation;
class CountryFlagView;
class GroupActionsCard;
class NodeTile;
class NodesController;

// The head of a country group: the flag (a globe without one), the
// country's name, the selected node's name under it when that node is of
// this country, a chip with the node count and an arrow that turns half a
// turn as the group opens. A tap opens or closes the group.
class CountryGroupHeader : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 60;

    CountryGroupHeader(QString country, NodesController& controller, const NodesScreenServices& services,
                       QWidget* parent = nullptr);

    void setNodes(const QList<ServerNode>& nodes);
    // 0 closed … 1 open: the arrow's turn.
    void setOpenValue(double value);
    const QString& country() const { return m_country; }
    QString countryName() const;
    int nodeCount() const { return static_cast<int>(m_nodes.size()); }
    // The selected node's name when it is of this group, else none.
    std::optional<QString> selectedName() const;
    CountryFlagView* flag() const { return m_flag; }

    QSize sizeHint() const override { return QSize(360, kHeight); }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_country;
    NodesScreenServices m_services;
    QList<ServerNode> m_nodes;
    CountryFlagView* m_flag;
    double m_open = 0;
};

// One country of the nodes screen: the header and, while the country is the
// open one, the group actions card and a tile per node. Opening and closing
// animate over 260 ms on the ease-out cubic curve; the body is made when the
// section opens and released when it has closed.
class CountryGroupSection : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAnimation{260};

    CountryGroupSection(QString country, QList<ServerNode> nodes, NodesController& controller,
                        const NodesScreenServices& services, QWidget* parent = nullptr);

    const QString& country() const { return m_country; }
    void setNodes(QList<ServerNode> nodes);
    const QList<ServerNode>& nodes() const { return m_nodes; }
    void setOpen(bool open, bool animate = true);
    bool isOpen() const { return m_open; }
    // 0 closed … 1 open, animated.
    double openValue() const;
    // Corners at the outer ends of a run of closed neighbours, and the thin
    // line between two closed neighbours (its strength 0 … 1).
    void setShape(qreal topRadius, qreal bottomRadius, double dividerAbove);
    // The tour's anchors: "intro_country_list" on the first section, and
    // "intro_cdn_optimize" on the optimise row of the one the tour optimises.
    void setTourAnchors(bool countryList, bool cdnOptimize);

    CountryGroupHeader* header() const { return m_header; }
    // nullptr while closed.
    GroupActionsCard* actionsCard() const { return m_actions; }
    const QList<NodeTile*>& tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The height changes (an animation step, a new body).
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeBody();
    void dropBody();
    // True when a tile came, went, moved or changed.
    bool syncTiles();
    int bodyHeight(int width) const;
    void place();

    QString m_country;
    QList<ServerNode> m_nodes;
    NodesController& m_controller;
    NodesScreenServices m_services;
    bool m_open = false;
    bool m_cdnAnchor = false;
    CountryGroupHeader* m_header;
    QWidget* m_body = nullptr;
    GroupActionsCard* m_actions = nullptr;
    QList<NodeTile*> m_tiles;
    AppAnimation* m_animation;
    qreal m_topRadius = 16;
    qreal m_bottomRadius = 16;
    double m_divider = 0;
};
