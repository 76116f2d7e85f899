#include "core/ui/kit/reward_card.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/preferred_height.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reward_celebration.h"

#include <QVBoxLayout>

namespace {
constexpr int kPadding = 20;
// The width of the lines between the subtitle and OK in a card of full width.
constexpr int kContentWidth = CelebrationCard::kCardWidth - 2 * kPadding;

// The announcement's own lines: asks for their whole height and gives it up
// first when the window holds the card lower, scrolling them instead (the
// band, the title and OK stay whole).
class RewardContentScroll final : public AppScrollArea {
public:
    explicit RewardContentScroll(QWidget* parent) : AppScrollArea(parent) {}

    QSize sizeHint() const override {
        const QWidget* lines = widget();
        if (!lines) return {};
        const int w = testAttribute(Qt::WA_Resized) ? width() : kContentWidth;
        const int h = preferredHeightAt(lines, w);
        return QSize(w, h);
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};
}  // namespace

RewardCard::RewardCard(AppIcon badge, const EntranceAndBurst::RandomSource& random, QWidget* parent)
    : CelebrationCard(BurstSpec::redeemReward(), kRadius, random, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + kPadding);
    layout->setSpacing(0);
    m_celebration = new RewardCelebration(motionDriver()->burst(), motionDriver()->particles(), badge, kRadius, this);
    layout->addWidget(m_celebration);
    layout->addSpacing(16);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(kPadding, 0, kPadding, 0);
    inner->setSpacing(6);
    m_title = new PlainTextView(this);
    m_title->setStyle(TextStyle{16, 700, 1.35, {}});
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_title);
    m_subtitle = new PlainTextView(this);
    m_subtitle->setStyle(TextStyle{12, 400, 1.45, {}});
    m_subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_subtitle->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_subtitle);
    inner->addSpacing(12);
    auto* scroll = new RewardContentScroll(this);
    auto* lines = new QWidget;
    lines->setAutoFillBackground(false);
    m_content = new QVBoxLayout(lines);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    scroll->setWidget(lines);
    inner->addWidget(scroll, 1);
    inner->addSpacing(18);
    m_ok = new PrimaryButton(
        appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, this);
    m_ok->setLabelKey(QStringLiteral("common.ok"));
    m_ok->setFullWidth(true);
    inner->addWidget(m_ok);
    layout->addLayout(inner);
}
