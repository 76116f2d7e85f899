#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QMargins>

#include <optional>

// A text-only button: the label in the brand colour (the secondary text
// colour when muted); without an action at 40 % and ignoring taps.
class LinkButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRippleRadius = 6;

    LinkButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    void setLabelKey(const QString& key);
    void setMuted(bool muted);
    void setPadding(const QMargins& padding);
    QColor labelColor() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_label;
    std::optional<QString> m_labelKey;
    bool m_muted = false;
    QMargins m_padding{6, 4, 6, 4};
};
