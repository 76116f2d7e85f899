#pragma once

#include "core/ui/kit/app_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppTooltip;
class MarqueeText;
class QHBoxLayout;
class TappableWidget;
struct AppPalette;

// One compact line of the subscription: the icon, "label value" as one
// marquee (the label in the secondary colour, the value bold in its colour,
// the primary text colour without one) and an info icon whose tooltip is
// the hint (a tap shows it at once). While the text fits, the row takes its
// natural width, centred in the width it is given; once the text reports an
// overflow the row takes the whole width, the info icon stays at the right
// end and the text scrolls. The layout changes only when the report does.
// Label and hint come translated.
class SubscriptionInfoRow : public QWidget {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const AppPalette&)>;

    static constexpr qreal kIconSize = 14;
    static constexpr qreal kInfoIconSize = 13;
    static constexpr int kGap = 4;

    SubscriptionInfoRow(AppIcon icon, QString label, QString value, std::optional<ColorRole> valueColor, QString hint,
                        QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    QString hint() const { return m_hint; }
    // The value's colour in this row's palette.
    QColor valueColor() const;
    MarqueeText* marquee() const { return m_marquee; }
    TappableWidget* infoIcon() const { return m_info; }
    AppTooltip* hintTooltip() const { return m_tooltip; }
    // The last overflow report of the text.
    bool overflows() const { return m_overflows; }
    // The row's handler of that report: a change switches the layout.
    void setOverflowIfChanged(bool overflows);
    // The icon, the text and the info icon together.
    QWidget* content() const { return m_content; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayout();
    // The two text styles in the palette of the window the row is in now.
    void applyStyles();

    QString m_label;
    QString m_value;
    QString m_hint;
    std::optional<ColorRole> m_valueColor;
    QHBoxLayout* m_outer;
    QWidget* m_content;
    QHBoxLayout* m_row;
    MarqueeText* m_marquee;
    TappableWidget* m_info;
    AppTooltip* m_tooltip;
    bool m_overflows = false;
};
