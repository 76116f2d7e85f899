#pragma once

#include "connection/ui/mode_menu_row.h"
#include "core/ui/kit/tappable_widget.h"

#include <QVariant>

#include <functional>

// A drop-down chip of the home screen's mode bar: a brand-tinted pill with
// the current value's icon in a small brand circle, its label and a
// drop-down arrow. A tap (once per frame) opens the ModeMenuPopup 8 px
// under the chip, centred on it; choosing a value other than the current
// one runs the on-select action with it.
class ModeMenuChip : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 36;
    static constexpr qreal kCircle = 28;
    static constexpr qreal kIconSize = 16;
    static constexpr qreal kArrowSize = 20;
    static constexpr int kPopupGap = 8;

    struct Config {
        AppIcon icon;
        // Translated texts.
        QString label;
        QString menuTitle;
        QVariant current;
        QList<ModeMenuItem> items;
        std::function<void(const QVariant&)> onSelect;
        // The object name through which the intro tour finds the chip.
        QString key;
    };

    explicit ModeMenuChip(QWidget* parent = nullptr);

    void setConfig(Config config);
    const Config& config() const { return m_config; }

    // Opens the menu as a tap does (without the once-per-frame guard).
    void openMenu();

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};
