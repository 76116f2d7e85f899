#pragma once

#include "core/ui/kit/tappable_widget.h"

// A selectable pill with fully rounded ends: a check-circle and the label
// in the brand colour when selected, a radio circle otherwise. A disabled
// one is drawn at half opacity and takes no taps, whatever action it has.
class WithdrawMethodOption : public TappableWidget {
    Q_OBJECT

public:
    WithdrawMethodOption(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setOptionEnabled(bool enabled);
    bool isOptionEnabled() const { return m_enabled; }
    bool isTapEnabled() const override { return m_enabled && hasTapAction(); }

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_selected;
    bool m_enabled = true;
};
