#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QColor>
#include <QString>

class AppAnimation;
class IdleSpinner;
struct AppPalette;

// The short filled button beside a code field: 52 high, corner radius 12,
// filled with its colour and a 1-wide border of it, the label white, bold,
// 13. While busy the label is hidden (it keeps its size) and a white 16 × 16
// spinner (stroke 2) takes its place. Without an action it is disabled and,
// unless busy, drawn at half opacity.
class CompactActionButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;
    static constexpr qreal kRadius = 12;
    static constexpr int kPaddingX = 18;
    static constexpr qreal kSpinnerSize = 16;
    static constexpr qreal kDisabledOpacity = 0.5;

    // The label is the translation of `labelKey`, kept current across languages.
    CompactActionButton(QColor color, QString labelKey, QWidget* parent = nullptr);

    void setColor(QColor color);
    // Takes the colour from the window's palette at paint time.
    using ColorRole = std::function<QColor(const AppPalette&)>;
    void setColorRole(ColorRole role);
    QColor color() const;
    QString label() const;
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // None: disabled.
    void setAction(std::function<void()> action) {
        setOnTap(std::move(action));
        update();
    }
    // The opacity the button is drawn at now.
    qreal drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateSpinner();

    QColor m_color;
    ColorRole m_colorRole;
    QString m_labelKey;
    bool m_busy = false;
    IdleSpinner* m_spinner;
};
