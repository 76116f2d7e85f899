#include "referral/ui/reward_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reward_celebration.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/transition_effect.h"
#include "referral/ui/stat_tile.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 20;

QEasingCurve backOutCurve() {
    return cubicCurve(0.175, 0.885, 0.32, 1.275);
}
}  // namespace

RewardDialog::RewardDialog(QString title, QString subtitle, QList<ActivityRewardLabel> labels, QString emptyText,
                           const EntranceAndBurst::RandomSource& random, QWidget* parent)
    : QWidget(parent),
      m_labels(std::move(labels)),
      m_motion(new EntranceAndBurst(BurstSpec::redeemReward(), this, QEasingCurve(QEasingCurve::Linear), random)) {
    setObjectName(QStringLiteral("RewardDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin + kPadding);
    layout->setSpacing(0);
    m_celebration = new RewardCelebration(m_motion->burst(), m_motion->particles(), kBadgeIcon, kRadius, this);
    layout->addWidget(m_celebration);
    layout->addSpacing(16);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(kPadding, 0, kPadding, 0);
    inner->setSpacing(6);
    m_title = new PlainTextView(this);
    m_title->setStyle(TextStyle{16, 700, 1.35, {}});
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setText(title);
    inner->addWidget(m_title);
    m_subtitle = new PlainTextView(this);
    m_subtitle->setStyle(TextStyle{12, 400, 1.45, {}});
    m_subtitle->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setText(subtitle);
    inner->addWidget(m_subtitle);
    inner->addSpacing(12);
    if (m_labels.isEmpty()) {
        m_empty = new PlainTextView(this);
        m_empty->setStyle(TextStyle{13, 400, 1.45, {}});
        m_empty->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_empty->setAlignment(Qt::AlignHCenter);
        m_empty->setText(emptyText);
        inner->addWidget(m_empty);
    } else {
        auto* tiles = new QVBoxLayout;
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(kTileGap);
        for (const ActivityRewardLabel& label : std::as_const(m_labels)) {
            auto* tile = new StatTile(AppIcon{label.icon}, label.tone, label.title, label.valueText, this);
            tiles->addWidget(tile);
            m_tiles.append(tile);
        }
        inner->addLayout(tiles);
    }
    inner->addSpacing(18);
    m_ok = new PrimaryButton(
        appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, this);
    m_ok->setLabelKey(QStringLiteral("common.ok"));
    m_ok->setFullWidth(true);
    inner->addWidget(m_ok);
    layout->addLayout(inner);

    connect(m_motion, &AnimationPattern::changed, this, &RewardDialog::applyEntrance);
    m_effect = new TransitionEffect(this);
    setGraphicsEffect(m_effect);
    applyEntrance();
}

qreal RewardDialog::entranceScale() const {
    return 0.85 + 0.15 * backOutCurve().valueForProgress(m_motion->entrance()->value());
}

qreal RewardDialog::entranceOpacity() const {
    return easeOutCurve().valueForProgress(m_motion->entrance()->value());
}

void RewardDialog::applyEntrance() {
    if (!m_effect) return;
    if (m_motion->entrance()->value() >= 1) {
        // Fully shown: paint directly again.
        setGraphicsEffect(nullptr);
        m_effect = nullptr;
        return;
    }
    m_effect->setScale(entranceScale());
    m_effect->setOpacity(entranceOpacity());
}

QRectF RewardDialog::cardRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

int RewardDialog::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

QSize RewardDialog::sizeHint() const {
    const int width = kCardWidth + 2 * kShadowMargin;
    return QSize(width, heightForWidth(width));
}

void RewardDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(card, kRadius, kRadius);
}

QCoro::Task<> showRewardDialog(QString emptyText, QList<ActivityRewardLabel> labels, QString subtitle, QString title,
                               OverlayHost* host) {
    if (!host) host = OverlayHost::current();
    if (!host) co_return;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = true;
    options.barrierColor = QColor(0, 0, 0, 140);
    options.maxWidth = RewardDialog::kCardWidth + 2 * RewardDialog::kShadowMargin;
    options.panelAnimatesItself = true;
    auto* dialog = new RewardDialog(std::move(title), std::move(subtitle), std::move(labels), std::move(emptyText));
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    co_await closing;
}

#include "moc_reward_dialog.cpp"
