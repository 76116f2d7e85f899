#pragma once

#include "home/ui/home_entry_button.h"

#include <chrono>

class AlwaysOnPulse;
class AppAnimation;

// The notifications entry: a bell that follows the number n of popup
// notices. With n > 0 a ringing bell in the brand colour that swings three
// times at the start of every 4 s (and takes no frames while it rests), and
// a badge (n, or "99+" from 100 on) with the pulsing glow; with none an
// outlined bell at rest in the text colour. A tap opens "/notifications".
class NotificationsEntry : public HomeEntryButton {
    Q_OBJECT

public:
    static constexpr char kTargetKey[] = "intro_notifications";
    static constexpr std::chrono::milliseconds kShake{900};
    static constexpr std::chrono::milliseconds kShakePeriod{4000};
    static constexpr qreal kBadgeMin = 16;

    explicit NotificationsEntry(QWidget* parent = nullptr);

    int count() const { return m_count; }
    // The badge's text; empty while there is no badge.
    QString badgeText() const;
    static QString badgeTextFor(int count);
    // The bell's angle in radians for the shake value v (0 … 1): three
    // decaying swings in the first 35 % of the cycle, then rest.
    static double swingAngle(double v);
    double angle() const;
    bool isShaking() const;
    AppAnimation* shake() const { return m_shake; }

protected:
    QColor iconColour(const AppPalette& palette) const override;
    void paintIcon(QPainter& painter, const AppPalette& palette) override;

private:
    void rebuild();
    void followShake();
    void followSwing();

    AlwaysOnPulse* m_pulse;
    AppAnimation* m_shake;
    int m_count = 0;
    double m_shownAngle = 0;
};
