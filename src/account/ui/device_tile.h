#pragma once

#include "account/device_info.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QPointer>

#include <functional>
#include <optional>

class AppAnimation;
class PlainTextView;

// One device as a card: the platform badge, the title (with the
// "this device" chip), when it was last seen and its version, system and
// region. A selected tile has a brand-coloured border; border changes
// animate over 200 ms. With a tap action the whole card taps.
class DeviceTile : public TappableWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kBorderDuration{200};

    DeviceTile(DeviceInfo device, std::optional<QString> nickname, bool isCurrent, bool selected,
               std::function<void()> onTap, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    const DeviceInfo& device() const { return m_device; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString title() const;
    // The border drawn now.
    qreal borderWidth() const;
    QColor borderColor() const;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    DeviceInfo m_device;
    PlainTextView* m_title;
    bool m_selected;
    AppAnimation* m_border;
};

// The platform's icon, by the exact platform text.
AppIcon devicePlatformIcon(const std::optional<QString>& platform);
