#pragma once

#include "connection/ui/settings_rows.h"

#include <functional>

class TwoWayToggle;

// A settings row whose trailing element is an on/off switch. A tap on the
// row flips it and reports the new value; the row shows what it is given
// (setValue), so it follows the setting live.
class SettingSwitchRow : public SettingsRow {
    Q_OBJECT

public:
    static constexpr qreal kTrackWidth = 40;
    static constexpr qreal kTrackHeight = 24;
    static constexpr std::chrono::milliseconds kSlide{180};

    SettingSwitchRow(AppIcon icon, QString title, QString subtitle, bool value, std::function<void(bool)> onChanged,
                     QWidget* parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    // The knob's place, 0 (off) … 1 (on).
    double knob() const;

protected:
    qreal trailingWidth() const override { return kTrackWidth; }
    void paintTrailing(QPainter& painter, const QRectF& box) const override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    TwoWayToggle* m_toggle;
};
