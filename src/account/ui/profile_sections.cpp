/*
 * Builds the grouped rows of the profile tab and the headings above them. A section does not edit
 * its rows in place: a service signal or a language change runs rebuild, which reads the current
 * state from the registered services, creates new rows and swaps the whole group through
 * replaceGroup. Row pointers kept in members are therefore valid only until the next rebuild.
 * Services are optional, and a missing one gives a default value or leaves its row or hint out.
 */
#include "account/ui/profile_sections.h"

#include "account/ui/account_icons.h"
#include "account/ui/external_links.h"
#include "account/ui/profile_link_row.h"
#include "account/user_controller.h"
#include "connection/ui/setting_switch_row.h"
#include "connection/ui/settings_rows.h"
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/key_text.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/language_picker.h"
#include "core/ui/kit/plain_text_layout.h"
#include "home/desktop_shell_controller.h"
#include "home/open_named_route.h"
#include "shop/coupon_wallet_controller.h"
#include "support/tickets_service_interface.h"
#include "support/ui/support_hint.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace {
const TextStyle kSectionTitleStyle{13, 600, 1.35, {}};

// The closure owns a QString copy of the route, so it does not depend on the caller's pointer when
// the tap comes.
std::function<void()> opens(const char* route) {
    const QString name = QString::fromLatin1(route);
    return [name] { openNamedRoute(name); };
}

// `title` and `subtitle` are translation keys resolved right here, which is why a language change
// needs new rows; `hint` is text that is already resolved. A null subtitle gives a row without
// one.
ProfileLinkRow* linkRow(AppIcon icon, const char* title, const char* subtitle, std::function<void()> onTap,
                        std::optional<QString> hint = std::nullopt) {
    return new ProfileLinkRow(icon, text(title), subtitle ? std::optional(text(subtitle)) : std::nullopt,
                              std::move(hint), std::move(onTap));
}

// Puts `rows` in a new group in place of `group` in the section's layout.
SettingsGroup* replaceGroup(QWidget* section, SettingsGroup* group, QList<QWidget*> rows) {
    // The cast relies on prepare() having given the section a QVBoxLayout, so prepare() must run
    // before the first rebuild.
    auto* layout = static_cast<QVBoxLayout*>(section->layout());
    if (group) {
        // The old group may hold the very row whose tap or toggle led to this rebuild, so it is
        // not deleted at once but when control returns to the event loop. Until then hiding it and
        // taking it out of the layout keep it from showing beside the new group.
        layout->removeWidget(group);
        group->hide();
        group->deleteLater();
    }
    auto* fresh = new SettingsGroup(std::move(rows), section);
    // Appending is enough for the position, since the old group has left the layout and the
    // section holds nothing else.
    layout->addWidget(fresh);
    return fresh;
}

void prepare(QWidget* section) {
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    section->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool isLanguageChange(QEvent* event) {
    return event->type() == QEvent::LanguageChange;
}
}  // namespace

// --- ProfileSettingsSection ---------------------------------------------------

ProfileSettingsSection::ProfileSettingsSection(QWidget* parent) : QWidget(parent) {
    prepare(this);
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Signals are connected only for services registered by now. Each rebuild looks the services
    // up again, so one registered later is still read, but its changes do not trigger a rebuild
    // here.
    if (auto* settings = registry.find<AppSettingsController>())
        connect(settings, &AppSettingsController::localeModeChanged, this, [this] { rebuild(); });
    if (auto* shell = registry.find<DesktopShellController>()) {
        connect(shell, &DesktopShellController::launchAtStartupChanged, this, [this] { rebuild(); });
        connect(shell, &DesktopShellController::loginItemAvailableChanged, this, [this] { rebuild(); });
    }
    rebuild();
}

void ProfileSettingsSection::changeEvent(QEvent* event) {
    if (isLanguageChange(event)) rebuild();
    QWidget::changeEvent(event);
}

void ProfileSettingsSection::rebuild() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    QList<QWidget*> rows;
    rows << linkRow(AccountIcons::tune, "profile.vpnSettings", "profile.vpnSettings.desc", opens("/settings/vpn"));
    auto* settings = registry.find<AppSettingsController>();
    // Without a settings controller the row shows the label of the system mode.
    const LocaleMode mode = settings ? settings->localeMode() : LocaleMode::system;
    // The row can outlive the controller, so the tap goes through a QPointer and does nothing once
    // the controller is gone.
    QPointer<AppSettingsController> picker(settings);
    m_language = new ProfileLinkRow(AccountIcons::language, text("profile.language"),
                                    appText(LanguageOptionRow::labelKey(mode)), std::nullopt, [picker] {
                                        if (picker) fireAndForget(openLanguagePicker(*picker));
                                    });
    rows << m_language;
    // The previous switch goes away with its old group. Clearing the pointer first keeps it from
    // dangling when no new switch is created below.
    m_launch = nullptr;
    auto* shell = registry.find<DesktopShellController>();
    // The switch exists only while a login item is available, so a change of availability adds or
    // removes the row on the next rebuild.
    if (shell && shell->loginItemAvailable()) {
        QPointer<DesktopShellController> target(shell);
        // The switch takes its value from the shell controller at each rebuild. A toggle only
        // sends the request, and launchAtStartupChanged brings the new state back by way of a
        // rebuild.
        m_launch = new SettingSwitchRow(AccountIcons::powerSettingsNew, text("desktop.launch_at_startup"), QString(),
                                        shell->launchAtStartup(), [target](bool value) {
                                            if (target) fireAndForget(target->setLaunchAtStartup(value));
                                        });
        rows << m_launch;
    }
    m_group = replaceGroup(this, m_group, rows);
}

// --- ProfileActivitySection ---------------------------------------------------

ProfileActivitySection::ProfileActivitySection(QWidget* parent) : QWidget(parent) {
    prepare(this);
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* wallet = registry.find<CouponWalletController>())
        connect(wallet, &CouponWalletController::walletChanged, this, [this] { rebuild(); });
    if (auto* tickets = registry.find<TicketsServiceInterface>())
        tickets->subscribeTicketChanges(this, [this] { rebuild(); });
    rebuild();
}

void ProfileActivitySection::changeEvent(QEvent* event) {
    if (isLanguageChange(event)) rebuild();
    QWidget::changeEvent(event);
}

void ProfileActivitySection::rebuild() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const auto* wallet = registry.find<CouponWalletController>();
    // No wallet counts as zero coupons. The hint starts at one: with 0 usable coupons it stays
    // unset and the row has no pill, with 3 the text is filled with n = 3.
    const int usable = wallet ? wallet->wallet().usableCount() : 0;
    std::optional<QString> couponHint;
    if (usable >= 1)
        couponHint = appText(QStringLiteral("profile.coupons.hint"), {{QStringLiteral("n"), QString::number(usable)}});
    const auto* tickets = registry.find<TicketsServiceInterface>();
    std::optional<QString> ticketHint;
    if (tickets && tickets->hasUnreadReplies()) ticketHint = text("profile.tickets.hint.reply");

    // These two rows are made before the group so that members can point at them; the list below
    // decides where they appear.
    m_coupons = linkRow(AccountIcons::localOffer, "profile.coupons", "profile.coupons.desc", opens("/coupon-wallet"),
                        couponHint);
    m_tickets =
        linkRow(AccountIcons::supportAgent, "profile.tickets", "profile.tickets.desc", opens("/tickets"), ticketHint);
    m_group = replaceGroup(
        this, m_group,
        {linkRow(AccountIcons::groupAdd, "profile.invite", "profile.invite.desc", opens("/invite")),
         linkRow(AccountIcons::receiptLong, "profile.orders", "profile.orders.desc", opens("/orders")), m_coupons,
         linkRow(AccountIcons::history, "profile.balance_log", "profile.balance_log.desc", opens("/balance-log")),
         m_tickets,
         linkRow(AccountIcons::dataUsage, "profile.traffic_log", "profile.traffic_log.desc", opens("/traffic-log"))});
}

// --- ProfileAccountSection ----------------------------------------------------

ProfileAccountSection::ProfileAccountSection(QWidget* parent) : QWidget(parent) {
    prepare(this);
    if (auto* user = ServiceRegistry::instance().find<UserController>())
        connect(user, &UserController::userInfoChanged, this, [this] { rebuild(); });
    rebuild();
}

void ProfileAccountSection::changeEvent(QEvent* event) {
    if (isLanguageChange(event)) rebuild();
    QWidget::changeEvent(event);
}

void ProfileAccountSection::rebuild() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    // Checks run from controller to record to flag, so the status also reads as off while no
    // account record is loaded.
    const bool totp = user && user->userInfo() && user->userInfo()->totpEnabled;
    m_totp = linkRow(AccountIcons::verifiedUser, "profile.totp", totp ? "totp.status.on" : "totp.status.off",
                     opens("/profile/totp"));
    m_group = replaceGroup(
        this, m_group,
        {linkRow(AccountIcons::manageAccounts, "profile.edit", "profile.edit.desc", opens("/profile/edit")),
         linkRow(AccountIcons::password, "profile.password", "profile.password.desc", opens("/profile/password")),
         m_totp, linkRow(AccountIcons::devices, "profile.devices", "profile.devices.desc", opens("/profile/devices"))});
}

// --- ProfileHelpSection -------------------------------------------------------

ProfileHelpSection::ProfileHelpSection(QWidget* parent) : QWidget(parent) {
    prepare(this);
    // These rows depend on no service state, so a language change is the only later reason to
    // rebuild.
    rebuild();
}

void ProfileHelpSection::changeEvent(QEvent* event) {
    if (isLanguageChange(event)) rebuild();
    QWidget::changeEvent(event);
}

void ProfileHelpSection::rebuild() {
    // A null subtitle gives single-line rows. The tap callbacks return nothing, so the tasks they
    // start are handed to fireAndForget instead of being awaited.
    m_group = replaceGroup(
        this, m_group,
        {linkRow(AccountIcons::headsetMic, "profile.support", nullptr, [] { fireAndForget(showSupportHint()); }),
         linkRow(AccountIcons::description, "profile.terms", nullptr, [] { fireAndForget(openTermsLink()); }),
         linkRow(AccountIcons::privacyTip, "profile.privacy", nullptr, [] { fireAndForget(openPrivacyLink()); }),
         linkRow(AccountIcons::language, "profile.website", nullptr, [] { fireAndForget(openOfficialWebsite()); })});
}

// --- ProfileSectionTitle ------------------------------------------------------

ProfileSectionTitle::ProfileSectionTitle(QString titleKey, QWidget* parent)
    : QWidget(parent), m_key(std::move(titleKey)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Looked up on each call, so the heading stores only its key and a language change needs just a
// repaint.
QString ProfileSectionTitle::title() const {
    return appText(m_key);
}

// The height does not depend on the text: one line rounded up, plus 14 px of room. The width of
// 200 is only a preference, as the size policy lets the layout change it.
QSize ProfileSectionTitle::sizeHint() const {
    return QSize(200, qCeil(kSectionTitleStyle.lineHeight()) + 14);
}

void ProfileSectionTitle::changeEvent(QEvent* event) {
    if (isLanguageChange(event)) update();
    QWidget::changeEvent(event);
}

void ProfileSectionTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PlainTextLayout layout(title(), kSectionTitleStyle.withColor(AppPalette::of(this).textSecondary));
    layout.setMaxLines(1);
    // Leaves 4 px free on each side, with at least 1 px for the text.
    const QSizeF size = layout.layout(std::max(1, width() - 8));
    // Sits 4 px above the bottom edge, so most of the spare height falls above the text and the
    // heading reads as part of the group below it.
    layout.paint(painter, QPointF(4, height() - size.height() - 4));
}

#include "moc_profile_sections.cpp"
