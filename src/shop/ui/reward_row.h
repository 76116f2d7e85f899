#pragma once

#include "core/ui/kit/app_icons.h"
#include "shop/giftcard_reward.h"

#include <QColor>
#include <QWidget>

struct AppPalette;

// What a reward line shows: its icon, its colour (the palette's brand or
// accent), its label and its value ("" for none).
struct RewardRowContent {
    enum class Tone { brand, accent };
    AppIcon icon;
    Tone tone = Tone::brand;
    QString label;
    QString value;

    QColor color(const AppPalette& palette) const;
    bool operator==(const RewardRowContent&) const = default;
};

// The line of the reward dialog by the reward's kind.
RewardRowContent rewardRowFor(const GiftcardReward& reward);

// A reward line: a box tinted with its colour at 8 % with a 0.8-wide border
// of it at 18 % and corner radius 12; the icon (16) in a 32 × 32 circle of
// the colour at 14 %, the label (13, secondary text) and, when there is
// one, the value (14, bold).
class RewardRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 56;

    explicit RewardRow(RewardRowContent content, QWidget* parent = nullptr);

    const RewardRowContent& content() const { return m_content; }

    QSize sizeHint() const override { return QSize(300, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RewardRowContent m_content;
};
