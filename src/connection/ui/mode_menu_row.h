#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QVariant>

#include <chrono>

class AppAnimation;

// One choice of a mode chip's menu.
struct ModeMenuItem {
    QVariant value;
    AppIcon icon;
    // Translated texts.
    QString label;
    QString description;
};

// A row of the mode menu: the item's icon, its label (at most two lines)
// over its description (two lines of room, its lines of about equal length
// so none ends with a word alone), and a check at the end when it is the
// current choice. The current row is tinted with the brand colour
// and draws its icon and label in brand; the tint moves over 180 ms.
class ModeMenuRow : public TappableWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTintMotion{180};
    static constexpr int kPaddingX = 12;
    static constexpr int kPaddingY = 10;
    static constexpr qreal kIconSize = 20;
    static constexpr qreal kIconGap = 12;
    static constexpr qreal kCheckSize = 18;
    static constexpr qreal kRadius = 12;

    ModeMenuRow(ModeMenuItem item, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    const ModeMenuItem& item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // 0 … 1: how far the brand tint is in.
    double tint() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal textWidth(int width) const;

    ModeMenuItem m_item;
    bool m_selected;
    AppAnimation* m_tint;
};
