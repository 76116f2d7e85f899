#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <chrono>
#include <functional>

class AppAnimation;

// The header of the coupon list's unusable section: its title with the
// count and a chevron that turns half a turn while the section is open.
class UnusableSectionHeader : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;
    static constexpr std::chrono::milliseconds kTurnDuration{260};

    UnusableSectionHeader(int count, bool open, std::function<void()> onTap, QWidget* parent = nullptr);

    QString title() const;
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    // The chevron's turn, 0 (closed) to 1 (open).
    double turn() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    bool m_open;
    AppAnimation* m_turn;
};
