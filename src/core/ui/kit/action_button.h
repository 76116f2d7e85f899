#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

class AppAnimation;

// The filled and outlined buttons of the app (PrimaryButton,
// SecondaryButton): 48 high, corner radius 12, an optional icon before the
// label. Without an action, or while loading, the colour is at half
// opacity and taps are ignored; loading shows a spinner over the content,
// which keeps its size.
class ActionButton : public TappableWidget {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading WRITE setLoading)

public:
    static constexpr int kHeight = 48;
    static constexpr qreal kRadius = 12;
    static constexpr int kPaddingX = 24;
    static constexpr qreal kIconSize = 18;
    static constexpr qreal kIconGap = 8;

    enum class Look { filled, outlined };

    ActionButton(Look look, const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    // Shows the translation of `key`, kept current across language changes.
    void setLabelKey(const QString& key);
    void setIcon(AppIcon icon);
    // Labels the button may show later: it keeps the width of the widest,
    // so its neighbours do not move when the label changes.
    void setReservedLabels(QStringList labels);
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    void setFullWidth(bool fullWidth);
    void setDanger(bool danger);
    Look look() const { return m_look; }

    bool isTapEnabled() const override;
    // The colour the button is drawn in now (brand or error, at half
    // opacity while disabled).
    QColor baseColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();

    Look m_look;
    QString m_label;
    std::optional<QString> m_labelKey;
    QStringList m_reservedLabels;
    AppIcon m_icon;
    bool m_loading = false;
    bool m_fullWidth = false;
    bool m_danger = false;
    AppAnimation* m_spinner;
};
