#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <functional>

class AppAnimation;

// The composer's send button: a 44 × 44 brand circle with a send icon, or
// a small white spinner while the reply is being sent. Disabled (at 35 %
// opacity, no action) while sending or waiting for staff.
class TicketSendButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 44;
    static constexpr double kDisabledOpacity = 0.35;

    explicit TicketSendButton(std::function<void()> onTap, QWidget* parent = nullptr);

    void setState(bool sending, bool waiting);
    bool isSending() const { return m_sending; }
    bool isTapEnabled() const override;

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_sending = false;
    bool m_waiting = false;
    AppAnimation* m_turn;
};
