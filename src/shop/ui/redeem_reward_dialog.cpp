/*
 * Builds the reward card around one line made from the given reward and shows it in a modal layer
 * on the current overlay host; the returned task ends once that layer completes.
 */
#include "shop/ui/redeem_reward_dialog.h"

#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/reward_row.h"

#include <QVBoxLayout>

RedeemRewardDialog::RedeemRewardDialog(GiftcardReward reward, QWidget* parent)
    : RewardCard(PlansIcons::cardGiftcard, {}, parent), m_reward(reward) {
    setObjectName(QStringLiteral("RedeemRewardDialog"));
    titleView()->setTranslationKey(QStringLiteral("plans.redeem.reward.title"));
    subtitleView()->setTranslationKey(QStringLiteral("plans.redeem.reward.subtitle"));
    m_row = rewardRow(m_reward);
    // The row is made without a parent because its factory is static, so it gets this card as its
    // parent here.
    m_row->setParent(this);
    content()->addWidget(m_row);
}

RewardRow* RedeemRewardDialog::rewardRow(const GiftcardReward& reward) {
    return new RewardRow(rewardRowFor(reward));
}

QCoro::Task<> showRedeemRewardDialog(GiftcardReward reward) {
    OverlayHost* host = OverlayHost::current();
    // Without an overlay host the task ends before a dialog is built.
    if (!host) co_return;
    auto* layer = new ModalLayer(host, new RedeemRewardDialog(reward), CelebrationCard::layerOptions(true));
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    co_await closing;
}

#include "moc_redeem_reward_dialog.cpp"
