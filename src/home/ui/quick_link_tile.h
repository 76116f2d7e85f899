#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "home/quick_link.h"

class PlainTextView;
class QuickLinkIcon;

// One quick link as a tile of the links panel: a `size` × `size` rounded
// box (radius 12, hairline border, clipped) holding the link's icon with a
// 17 pt semibold fallback letter and, with `showLabel`, the name under it in
// 10 pt, one line (a name slightly too long is set down to 8 pt), cut with
// an ellipsis beyond that. 56 wide with the label, else size +
// 8. A tap anywhere on it opens the link.
class QuickLinkTile : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 12;
    static constexpr int kLabelGap = 4;

    QuickLinkTile(QuickLink link, bool showLabel, int size, QWidget* parent = nullptr);

    const QuickLink& link() const { return m_link; }
    QuickLinkIcon* icon() const { return m_icon; }
    PlainTextView* label() const { return m_label; }
    // The rounded box the icon sits in.
    QRect boxRect() const;

    QSize sizeHint() const override;

protected:
    // The sizes of one kind of tile.
    struct Metrics {
        int columnWidth;
        int boxSize;
        qreal fallbackSize;
        qreal labelSize;
        bool showLabel;
    };
    QuickLinkTile(QuickLink link, Metrics metrics, QWidget* parent);

    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QuickLink m_link;
    Metrics m_metrics;
    QuickLinkIcon* m_icon;
    PlainTextView* m_label = nullptr;
};
