/*
 * Assembles the reward card in its constructor from three parts: a header with the animated band
 * and two centred texts, an empty column for the announcement's own lines, and a column with the
 * OK button. The base class supplies the animation and particles that the band draws, and takes
 * the finished parts at the end. Pressing OK asks the modal layer around the card to close.
 */
#include "core/ui/kit/reward_card.h"

#include "core/app_translations.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reward_celebration.h"

#include <QVBoxLayout>

namespace {
// The same side padding goes to the base class, the texts, the lines and the button, which keeps
// their edges aligned.
constexpr int kRewardPadding = 20;
constexpr int kRewardHeaderGap = 12;
constexpr int kRewardActionsGap = 18;
}  // namespace

RewardCard::RewardCard(AppIcon badge, const EntranceAndBurst::RandomSource& random, QWidget* parent)
    : CelebrationCard(BurstSpec::redeemReward(), kRadius, kRewardPadding, kRewardHeaderGap, kRewardActionsGap, random,
                      parent) {
    // The band across the card, then the title and the subtitle.
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    // No margins here, so the band spans the header's full width; the texts get their side padding
    // from their own nested layout.
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    // The motion driver belongs to the base class, which is already constructed when this body
    // runs.
    m_celebration = new RewardCelebration(motionDriver()->burst(), motionDriver()->particles(), badge, kRadius, header);
    headerLayout->addWidget(m_celebration);
    headerLayout->addSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(kRewardPadding, 0, kRewardPadding, 0);
    texts->setSpacing(6);
    m_title = new PlainTextView(header);
    m_title->setStyle(TextStyle{16, 700, 1.35, {}});
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_title);
    m_subtitle = new PlainTextView(header);
    m_subtitle->setStyle(TextStyle{12, 400, 1.45, {}});
    m_subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_subtitle->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_subtitle);
    headerLayout->addLayout(texts);

    auto* lines = new QWidget;
    // Stays empty here; subclasses fill it through content().
    m_content = new QVBoxLayout(lines);
    m_content->setContentsMargins(kRewardPadding, 0, kRewardPadding, 0);
    m_content->setSpacing(0);

    auto* actions = new ActionColumn;
    actions->setMargins(QMargins(kRewardPadding, 0, kRewardPadding, 0));
    m_ok = new PrimaryButton(
        appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, actions);
    m_ok->setLabelKey(QStringLiteral("common.ok"));
    m_ok->setFullWidth(true);
    actions->addAction(m_ok);
    setParts(header, lines, true, actions);
}

#include "moc_reward_card.cpp"
