#pragma once

#include "connection/ui/settings_rows.h"

#include <QWidget>

#include <optional>

class AlwaysOnPulse;

// The pill a profile row shows before its chevron while something waits
// there (a reply, a usable coupon): a chat bubble with an unread dot and the
// text, filled and outlined in the brand colour. Its fill (0.14 + 0.06·t) and
// outline (0.35 + 0.2·t) breathe with t going 0 → 1 → 0, 1.2 s each way,
// from the pill's start to its removal.
class PulsingHintPill : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHalfCycle{1200};
    static constexpr int kHeight = 24;

    explicit PulsingHintPill(QString text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The animation value t now.
    double pulse() const;
    double fillOpacity() const { return 0.14 + 0.06 * pulse(); }
    double outlineOpacity() const { return 0.35 + 0.2 * pulse(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    AlwaysOnPulse* m_pulse;
};

// One entry of a profile group: the icon in its tile, the title over the
// subtitle (when given), the hint pill (when given) and a chevron. The whole
// row is one tap target.
class ProfileLinkRow : public SettingsRow {
    Q_OBJECT

public:
    static constexpr int kHintGap = 8;

    ProfileLinkRow(AppIcon icon, QString title, std::optional<QString> subtitle, std::optional<QString> hint,
                   std::function<void()> onTap, QWidget* parent = nullptr);

    // The pill; null without a hint.
    PulsingHintPill* hintPill() const { return m_pill; }

protected:
    qreal trailingWidth() const override;
    void paintTrailing(QPainter& painter, const QRectF& box) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PulsingHintPill* m_pill = nullptr;
};
