#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "shop/plan.h"
#include "shop/ui/plan_card_facts.h"

#include <QColor>
#include <QHash>

class TwoWayToggle;

// The plan card's header, the tap target that opens and closes the card:
// the plan icon tile, the name (at most 2 lines) followed by the badges,
// the features' tagline, the summary chips while collapsed, and a chevron
// that turns half a turn when expanded (260 ms).
class PlanCardHeader : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr int kTileGap = 12;
    static constexpr int kChevron = 24;
    static constexpr std::chrono::milliseconds kTurnDuration{260};

    PlanCardHeader(std::function<void()> onToggle, bool expanded, QWidget* parent = nullptr);

    // What it shows; each call lays it out again.
    void setContent(const Plan& plan, QList<PlanBadge> badges, QStringList chips);
    void setExpanded(bool expanded);

    const QList<PlanBadge>& badges() const { return m_badges; }
    // The chips shown now (none while expanded).
    QStringList shownChips() const;
    // 0 (collapsed) … 1 (half a turn).
    double chevronTurn() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the contents out at `width`; paints them too when a painter is given.
    int layOut(int width, QPainter* painter) const;
    // Forgets the measured heights.
    void invalidate();

    QString m_name;
    std::optional<QString> m_tagline;
    AppIcon m_icon;
    QColor m_accent;
    QList<PlanBadge> m_badges;
    QStringList m_chips;
    bool m_expanded;
    TwoWayToggle* m_turn;
    // Text layout is dear and lists ask often, at a few widths: the heights
    // measured since the content last changed, by width.
    mutable QHash<int, int> m_measured;
    // The one-line widths of the texts, measured once per content and language.
    struct Widths {
        bool valid = false;
        qreal name = 0;
        qreal tagline = 0;
        QList<qreal> badges;
        QList<qreal> chips;
    };
    const Widths& widths() const;
    mutable Widths m_widths;
};
