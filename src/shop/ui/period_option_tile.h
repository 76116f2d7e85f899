#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "shop/period_option.h"

#include <QColor>

#include <optional>

class TwoWayToggle;

// One period of the plan card's period picker (and the renew sheet's): its
// label (bold while selected), the savings chip "plans.save" while the
// discount label is on and the period saves enough, its price, and a round
// selection mark (filled with the accent and a white check while selected).
// The selected tile has a 1.4-wide accent border (0.8 otherwise) and an
// accent tint, moving over 260 ms. The compact tile puts label and mark on
// its first line, price and chip on its second.
class PeriodOptionTile : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 56;
    static constexpr int kCompactHeight = 68;
    static constexpr qreal kRadius = 12;
    static constexpr qreal kSelectedBorder = 1.4;
    static constexpr qreal kBorder = 0.8;
    static constexpr std::chrono::milliseconds kSelectDuration{260};

    PeriodOptionTile(PeriodOption option, PeriodPrices prices, QColor accent, bool selected,
                     std::function<void()> onSelect, bool compact, QWidget* parent = nullptr);

    const PeriodOption& option() const { return m_option; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setPrices(PeriodPrices prices);
    void setAccent(QColor accent);
    bool isCompact() const { return m_compact; }

    // The texts it shows now.
    QString labelText() const;
    QString priceText() const;
    // "plans.save" with its percentage, none when no chip shows.
    std::optional<QString> savingsText() const;
    // 0 (not selected) … 1 (selected), moving after a change.
    double selection() const;
    qreal borderWidth() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PeriodOption m_option;
    PeriodPrices m_prices;
    QColor m_accent;
    bool m_selected;
    bool m_compact;
    TwoWayToggle* m_selection;
};
