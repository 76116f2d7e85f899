#include "referral/ui/reward_dialog.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/ui/stat_tile.h"

#include <QVBoxLayout>

RewardDialog::RewardDialog(QString title, QString subtitle, QList<ActivityRewardLabel> labels, QString emptyText,
                           const EntranceAndBurst::RandomSource& random, QWidget* parent)
    : RewardCard(kBadgeIcon, random, parent), m_labels(std::move(labels)) {
    setObjectName(QStringLiteral("RewardDialog"));
    titleView()->setText(title);
    subtitleView()->setText(subtitle);
    if (m_labels.isEmpty()) {
        m_empty = new PlainTextView(this);
        m_empty->setStyle(TextStyle{13, 400, 1.45, {}});
        m_empty->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_empty->setAlignment(Qt::AlignHCenter);
        m_empty->setText(emptyText);
        content()->addWidget(m_empty);
        return;
    }
    content()->setSpacing(kTileGap);
    for (const ActivityRewardLabel& label : std::as_const(m_labels)) {
        auto* tile = new StatTile(AppIcon{label.icon}, label.tone, label.title, label.valueText, this);
        content()->addWidget(tile);
        m_tiles.append(tile);
    }
}

QCoro::Task<> showRewardDialog(QString emptyText, QList<ActivityRewardLabel> labels, QString subtitle, QString title,
                               OverlayHost* host) {
    if (!host) host = OverlayHost::current();
    if (!host) co_return;
    const ModalLayer::Options options = CelebrationCard::layerOptions(true);
    auto* dialog = new RewardDialog(std::move(title), std::move(subtitle), std::move(labels), std::move(emptyText));
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    co_await closing;
}

#include "moc_reward_dialog.cpp"
