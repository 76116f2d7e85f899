#pragma once

#include "home/ui/home_entry_button.h"

class AlwaysOnPulse;

// The support entry: a headset icon (brand while a ticket has an unread
// staff reply, else the text colour) with, while there is one, a 9 × 9
// error-coloured dot at the icon's corner whose glow pulses every 1.2 s
// there and back. A tap asks the support hint. Follows the tickets service
// while it is registered.
class SupportEntry : public HomeEntryButton {
    Q_OBJECT

public:
    static constexpr char kTargetKey[] = "intro_support";
    static constexpr qreal kDot = 9;

    explicit SupportEntry(QWidget* parent = nullptr);

    bool hasUnread() const { return m_unread; }
    double pulse() const;
    // The dot's glow now.
    BoxShadow dotGlow() const;

protected:
    QColor iconColour(const AppPalette& palette) const override;
    void paintIcon(QPainter& painter, const AppPalette& palette) override;

private:
    void rebuild();

    AlwaysOnPulse* m_pulse;
    bool m_unread = false;
};
