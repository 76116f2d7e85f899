/*
 * Builds the VPN settings page as a scrolling column of sections and keeps it in step with its
 * controllers. The constructor creates the rows, some only for a certain region or channel, and
 * connects the change signals to refresh(). A change made in a row goes to a controller, and that
 * controller's signal brings the new value back to the page. refresh() also runs on a language
 * change, so it rewrites titles as well as values. The two resets ask in a dialog that is handed
 * the work, then show a toast on success.
 */
#include "connection/ui/vpn_settings_page.h"

#include "connection/helper_reset.h"
#include "connection/ui/advanced_tun_section.h"
#include "connection/ui/settings_icons.h"
#include "connection/ui/settings_page_scaffold.h"
#include "connection/ui/settings_rows.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_config.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/in_flight_guard.h"
#include "core/key_text.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/plain_text_view.h"
#include "nodes/network_stack_service.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {
constexpr int kSectionGap = 20;
constexpr int kWarningGap = 8;
const TextStyle kWarningStyle{12, 400, 1.4, {}};

// An unknown stack counts as having no IPv6, which disables the v6 choice and hides the warning
// until the stack is known.
bool hasIpv6(NetworkStack stack) {
    return stack == NetworkStack::v6Only || stack == NetworkStack::dual;
}

QString routeModeSubtitle(RoutingMode mode) {
    return text(mode == RoutingMode::smart ? "vpn_settings.routeMode.desc.smart"
                                           : "vpn_settings.routeMode.desc.global");
}

QString directDomainsSubtitle(RoutingMode mode, const QStringList& domains) {
    // The mode is checked first: outside smart mode the list reads as inactive even when it holds
    // domains. In smart mode three domains give the count text with 3.
    if (mode != RoutingMode::smart) return text("vpn_settings.direct.inactive");
    if (domains.isEmpty()) return text("vpn_settings.direct.empty");
    return appText(QStringLiteral("vpn_settings.direct.count"),
                   {{QStringLiteral("count"), QString::number(domains.size())}});
}
}  // namespace

// Answers false for text that is no valid port, without storing anything, and true once the port
// is stored. The controller is held by reference across the wait, so it must outlive the save.
QCoro::Task<bool> saveMixedPortText(VpnSettingsController& settings, QString input) {
    bool ok = false;
    const int port = input.trimmed().toInt(&ok);
    // toInt() already refuses empty text and numbers too big for an int; the range check refuses
    // the rest. "8080" passes, while "0" and "70000" do not.
    if (!ok || port < 1 || port > 65535) co_return false;
    QCoro::Task<> storing = settings.setMixedPort(port);
    co_await storing;
    co_return true;
}

VpnSettingsPage::VpnSettingsPage(VpnSettingsController& settings, VpnConnectionController& vpn,
                                 NetworkStackService* stack, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_vpn(vpn), m_stack(stack) {
    setObjectName(QStringLiteral("VpnSettingsPage"));
    m_scroll = new AppScrollArea;
    m_scaffold = new SettingsPageScaffold(m_scroll, this);
    m_scaffold->setContentColumn(kMaxContentWidth);
    m_scaffold->setTitleKey(QStringLiteral("vpn_settings.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 24);
    layout->setSpacing(0);
    // Adds a titled group and remembers its header with the key, so that refresh() can fetch the
    // title again in the current language.
    auto section = [&](const char* key, QList<QWidget*> rows) {
        auto* header = new SettingsSectionHeader(text(key));
        m_headers.append({header, key});
        layout->addWidget(header);
        layout->addWidget(new SettingsGroup(std::move(rows)));
    };

    // The row callbacks capture these pointers instead of the page, so a save that is still
    // running uses no page member.
    VpnSettingsController* model = &m_settings;
    VpnConnectionController* connection = &m_vpn;
    // The region is read once, so a later change neither adds nor removes these rows. refresh()
    // has to check both pointers, because the rows may not exist.
    if (m_settings.region() == CoreRegion::cn) {
        m_routeMode = new SettingsChoiceRow(
            SettingsIcons::route, text("vpn_settings.routeMode"), routeModeSubtitle(m_vpn.routingMode()),
            QVariant::fromValue(m_vpn.routingMode()),
            {{QVariant::fromValue(RoutingMode::smart), QStringLiteral("vpn_settings.routeMode.smart"),
              QStringLiteral("vpn_settings.routeMode.desc.smart")},
             {QVariant::fromValue(RoutingMode::proxy), QStringLiteral("vpn_settings.routeMode.global"),
              QStringLiteral("vpn_settings.routeMode.desc.global")}},
            [connection](QVariant value) -> QCoro::Task<> {
                connection->setRoutingMode(value.value<RoutingMode>());
                // The mode is set directly, but the row expects a task, so it gets one that
                // finishes at once. The outer lambda is a plain function on purpose of lifetime:
                // as a coroutine it would read its capture from the closure object, which would
                // then have to outlive the task.
                return []() -> QCoro::Task<> { co_return; }();
            });
        m_directDomains =
            new SettingsNavRow(SettingsIcons::playlistAdd, text("vpn_settings.direct.manage"), QString(), [] {
                if (AppNavigator* navigator = AppNavigator::instance())
                    navigator->push(QStringLiteral("/settings/vpn/direct-domains"));
            });
        section("vpn_settings.routing.section", {m_routeMode, m_directDomains});
        layout->addSpacing(kSectionGap);
    }

    m_ipStack = new SettingsChoiceRow(
        SettingsIcons::hub, text("vpn_settings.ipStack"), text("vpn_settings.ipStack.desc"),
        QVariant::fromValue(m_settings.ipStack()),
        {{QVariant::fromValue(VpnIpStack::auto_), QStringLiteral("vpn_settings.ipStack.auto"), std::nullopt},
         {QVariant::fromValue(VpnIpStack::v4), QStringLiteral("vpn_settings.ipStack.v4"), std::nullopt},
         {QVariant::fromValue(VpnIpStack::v6), QStringLiteral("vpn_settings.ipStack.v6"), std::nullopt}},
        [model](QVariant value) { return model->setIpStack(value.value<VpnIpStack>()); });
    section("vpn_settings.network", {m_ipStack});
    m_compatWarning = new PlainTextView;
    m_compatWarning->setStyle(kWarningStyle);
    m_compatWarning->setColorRole([](const AppPalette& palette) { return palette.amber; });
    m_compatWarning->setTranslationKey(QStringLiteral("vpn_settings.ipStack.compat_warning"));
    m_compatWarning->setContentsMargins(0, 0, 0, 0);
    // Text and padding share a box, so hiding the box removes the gap above the warning too.
    // refresh() reaches it through the text's parentWidget().
    auto* warningBox = new QWidget;
    auto* warningLayout = new QVBoxLayout(warningBox);
    warningLayout->setContentsMargins(SettingsSectionHeader::kIndent, kWarningGap, SettingsSectionHeader::kIndent, 0);
    warningLayout->addWidget(m_compatWarning);
    // The box gets its parent here, ahead of the first refresh(): a widget shown without a parent
    // would open as a window of its own.
    layout->addWidget(warningBox);
    layout->addSpacing(kSectionGap);

    m_mixedPort = new SettingsValueRow(
        SettingsIcons::settingsEthernet, text("vpn_settings.mixed.port"), text("vpn_settings.mixed.port.desc"),
        QString::number(m_settings.mixedPort()),
        SettingsValueRow::Editor{
            .initialText = std::nullopt,
            .hint = std::nullopt,
            .invalidMessageKey = QStringLiteral("vpn_settings.mixed.port.invalid"),
            .onSave = [model](QString value) { return saveMixedPortText(*model, std::move(value)); },
        });
    section("vpn_settings.mixed.section", {m_mixedPort});
    layout->addSpacing(kSectionGap);

    // Only channels with a helper get this row, so refresh() checks m_helperReset before using it.
    if (AppConfig::activeChannel().helper) {
        m_helperReset = new SettingsNavRow(SettingsIcons::build, text("vpn_settings.helper.reset"),
                                           text("vpn_settings.helper.reset.desc"),
                                           [this] { runOncePerFrame([this] { fireAndForget(resetHelper()); }); });
        section("vpn_settings.helper.section", {m_helperReset});
        layout->addSpacing(kSectionGap);
    }

    // The section works on the settings controller itself; refresh() does not touch it.
    m_advanced = new AdvancedTunSection(m_settings);
    layout->addWidget(m_advanced);
    layout->addSpacing(kSectionGap);

    m_resetAll = new SettingsNavRow(SettingsIcons::settingsBackupRestore, text("vpn_settings.resetAll"),
                                    text("vpn_settings.resetAll.desc"), [this] { fireAndForget(resetAll()); });
    layout->addWidget(new SettingsGroup({m_resetAll}));
    // Takes up spare height, so the rows stay together at the top of a tall window.
    layout->addStretch(1);
    m_scroll->setWidget(new CenteredMaxWidth(column, kMaxContentWidth));

    // With the page as context object, Qt drops these connections when the page is destroyed, so a
    // controller that lives longer cannot call into it.
    connect(&m_vpn, &VpnConnectionController::routingModeChanged, this, [this] { refresh(); });
    // The tunnel mode matters here only for the compatibility warning.
    connect(&m_vpn, &VpnConnectionController::tunnelModeChanged, this, [this] { refresh(); });
    connect(&m_settings, &VpnSettingsController::customDirectDomainsChanged, this, [this] { refresh(); });
    connect(&m_settings, &VpnSettingsController::ipStackChanged, this, [this] { refresh(); });
    connect(&m_settings, &VpnSettingsController::mixedPortChanged, this, [this] { refresh(); });
    if (m_stack) connect(m_stack, &NetworkStackService::stackChanged, this, [this] { refresh(); });
    // Sets what the rows were built without: the direct domains subtitle, the disabled v6 choice
    // and the warning's visibility.
    refresh();
}

// Reads each value afresh from its owner instead of taking it from a signal, so one method serves
// every connection and can run at any time after construction.
void VpnSettingsPage::refresh() {
    const NetworkStack local = m_stack ? m_stack->stack() : NetworkStack::unknown;
    // std::as_const keeps the loop from detaching the Qt container, which would copy it if it were
    // shared.
    for (const auto& [header, key] : std::as_const(m_headers)) header->setText(text(key));
    if (m_routeMode) {
        m_routeMode->setTitle(text("vpn_settings.routeMode"));
        m_routeMode->setSubtitle(routeModeSubtitle(m_vpn.routingMode()));
        m_routeMode->setCurrent(QVariant::fromValue(m_vpn.routingMode()));
    }
    if (m_directDomains) {
        m_directDomains->setTitle(text("vpn_settings.direct.manage"));
        m_directDomains->setSubtitle(directDomainsSubtitle(m_vpn.routingMode(), m_settings.customDirectDomains()));
    }
    m_ipStack->setTitle(text("vpn_settings.ipStack"));
    m_ipStack->setSubtitle(text("vpn_settings.ipStack.desc"));
    m_ipStack->setCurrent(QVariant::fromValue(m_settings.ipStack()));
    // Without local IPv6 only v6 is disabled; auto and v4 can still be chosen. The stored setting
    // is left alone, so a v6 chosen earlier remains the current value.
    m_ipStack->setDisabledValues(hasIpv6(local) ? QVariantList{} : QVariantList{QVariant::fromValue(VpnIpStack::v6)});
    // Both conditions are needed: in another tunnel mode, or without local IPv6, the warning stays
    // hidden.
    m_compatWarning->parentWidget()->setVisible(m_vpn.tunnelMode() == TunnelMode::systemProxy && hasIpv6(local));
    m_mixedPort->setTitle(text("vpn_settings.mixed.port"));
    m_mixedPort->setSubtitle(text("vpn_settings.mixed.port.desc"));
    m_mixedPort->setShownValue(QString::number(m_settings.mixedPort()));
    if (m_helperReset) {
        m_helperReset->setTitle(text("vpn_settings.helper.reset"));
        m_helperReset->setSubtitle(text("vpn_settings.helper.reset.desc"));
    }
    m_resetAll->setTitle(text("vpn_settings.resetAll"));
    m_resetAll->setSubtitle(text("vpn_settings.resetAll.desc"));
}

void VpnSettingsPage::changeEvent(QEvent* event) {
    // The rows hold finished strings rather than keys for their titles, so a new language reaches
    // them only through refresh().
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

QCoro::Task<> VpnSettingsPage::resetHelper() {
    // The tunnel side here is always the native bridge, which can restart the helper.
    QPointer<VpnSettingsPage> self(this);
    AppDialogOptions options;
    options.message = text("vpn_settings.helper.reset.confirm.body");
    options.confirmAction = [] { return resetPrivilegedHelper(); };
    QCoro::Task<bool> asking = showAppDialog(text("vpn_settings.helper.reset.confirm.title"), std::move(options));
    const bool done = co_await asking;
    // Nothing after the wait uses a page member, so the page may be closed while the dialog is
    // still open.
    if (done) AppToast::success(text("vpn_settings.helper.reset.success"));
}

QCoro::Task<> VpnSettingsPage::resetAll() {
    VpnSettingsController* model = &m_settings;
    AppDialogOptions options;
    options.confirmLabel = text("vpn_settings.resetAll");
    options.destructive = true;
    // Captures the controller and not the page, because the action runs later, from the dialog.
    // The controller must live until the reset has ended.
    options.confirmAction = [model] { return model->resetToDefaults(); };
    QCoro::Task<bool> asking = showAppDialog(text("vpn_settings.resetAll.confirm"), std::move(options));
    const bool done = co_await asking;
    // The page is not refreshed here; the rows rely on the controller's change signals to show the
    // defaults.
    if (done) AppToast::success(text("vpn_settings.resetAll.done"));
}

#include "moc_vpn_settings_page.cpp"
