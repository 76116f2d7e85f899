#include "shop/ui/plan_icons.h"

#include "core/ui/kit/app_palette.h"
#include "shop/plan.h"
#include "shop/ui/plans_icons.h"

#include <QHash>
#include <QPainter>

namespace {
quint64 magnitude(qint64 n) {
    return n < 0 ? quint64(0) - static_cast<quint64>(n) : static_cast<quint64>(n);
}

constexpr AppIcon kPartnerIcons[] = {PlansIcons::militaryTech, PlansIcons::emojiEvents, AppIcons::workspacePremium};
constexpr AppIcon kMainIcons[] = {
    PlansIcons::waterDrop, PlansIcons::bolt,         PlansIcons::flashOn,
    PlansIcons::barChart,  PlansIcons::autoAwesome,  PlansIcons::localFireDepartment,
    PlansIcons::stars,     PlansIcons::rocketLaunch, AppIcons::workspacePremium,
    PlansIcons::diamond,
};

const QHash<QString, AppIcon>& featureIcons() {
    static const QHash<QString, AppIcon> icons{
        {QStringLiteral("bolt"), PlansIcons::bolt},
        {QStringLiteral("flash_on"), PlansIcons::flashOn},
        {QStringLiteral("speed"), PlansIcons::speed},
        {QStringLiteral("rocket_launch"), PlansIcons::rocketLaunch},
        {QStringLiteral("public"), AppIcons::public_},
        {QStringLiteral("language"), AppIcons::language},
        {QStringLiteral("hub"), PlansIcons::hub},
        {QStringLiteral("router"), PlansIcons::router},
        {QStringLiteral("devices_other"), PlansIcons::devicesOther},
        {QStringLiteral("data_usage"), PlansIcons::dataUsage},
        {QStringLiteral("storage"), PlansIcons::storage},
        {QStringLiteral("autorenew"), PlansIcons::autorenew},
        {QStringLiteral("event_busy"), PlansIcons::eventBusy},
        {QStringLiteral("schedule"), PlansIcons::schedule},
        {QStringLiteral("shield"), AppIcons::shield},
        {QStringLiteral("verified_user"), PlansIcons::verifiedUser},
        {QStringLiteral("lock"), AppIcons::lock},
        {QStringLiteral("vpn_lock"), PlansIcons::vpnLock},
        {QStringLiteral("fingerprint"), PlansIcons::fingerprint},
        {QStringLiteral("workspace_premium"), AppIcons::workspacePremium},
        {QStringLiteral("military_tech"), PlansIcons::militaryTech},
        {QStringLiteral("emoji_events"), PlansIcons::emojiEvents},
        {QStringLiteral("diamond"), PlansIcons::diamond},
        {QStringLiteral("star"), PlansIcons::star},
        {QStringLiteral("percent"), PlansIcons::percent},
        {QStringLiteral("savings"), PlansIcons::savings},
        {QStringLiteral("card_giftcard"), PlansIcons::cardGiftcard},
        {QStringLiteral("support_agent"), PlansIcons::supportAgent},
        {QStringLiteral("headset_mic"), PlansIcons::headsetMic},
        {QStringLiteral("all_inclusive"), PlansIcons::allInclusive},
    };
    return icons;
}
}  // namespace

AppIcon planIconFor(qint64 n, bool partner) {
    if (partner) return kPartnerIcons[magnitude(n) % std::size(kPartnerIcons)];
    return kMainIcons[magnitude(n) % std::size(kMainIcons)];
}

AppIcon planIcon(const Plan& plan) {
    return planIconFor(plan.id, plan.kind == PlanKind::partner);
}

AppIcon featureIconFor(const QString& name) {
    return featureIcons().value(name, PlansIcons::checkCircleOutline);
}

PlanIconTile::PlanIconTile(AppIcon icon, QColor accent, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_accent(std::move(accent)) {
    setFixedSize(kSize, kSize);
}

void PlanIconTile::setIcon(AppIcon icon, QColor accent) {
    m_icon = icon;
    m_accent = std::move(accent);
    update();
}

void PlanIconTile::paint(QPainter& painter, const QRectF& box, AppIcon icon, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, 0.12));
    painter.drawRoundedRect(box, kRadius, kRadius);
    AppIcons::paint(painter, box, icon, kIconSize, accent);
    painter.restore();
}

void PlanIconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_icon, m_accent);
}

#include "moc_plan_icons.cpp"
