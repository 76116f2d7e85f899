/*
 * Shows the TV pairing screen as a page or as a panel for a sheet, and builds the controller
 * behind it. Both hosts use the same body, which listens to two controller signals and swaps in
 * the lost-pairing, paired or pairing view. The controller is looked up in the service registry
 * and has to be there first: the route registers it lazily through its scope, while the panel
 * maker puts one in on demand. Questions from the controller are answered by dialogs, awaited in
 * coroutines.
 */
#include "tv/ui/tv_push_page.h"

#include "api/core_config_service.h"
#include "api/envelope_crypto.h"
#include "connection/ui/settings_page_scaffold.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "core/deployment_settings.h"
#include "core/errors.h"
#include "core/route_scope.h"
#include "core/service_registry.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/plain_text_view.h"
#include "nodes/server_list_controller.h"
#include "tv/ui/tv_push_views.h"

#include <QVBoxLayout>

TvPushBody::TvPushBody(TvPushController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_layout(new QVBoxLayout(this)), m_actions(new ActionColumn(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Under the view on the page; a sheet takes it as its action row.
    m_layout->addWidget(m_actions);
    // Both signals lead to the same full rebuild, so a handler that changes both flags can build
    // the view twice; the last build sees the final state.
    connect(&controller, &TvPushController::lostPairingChanged, this, &TvPushBody::rebuild);
    connect(&controller, &TvPushController::pairedChanged, this, &TvPushBody::rebuild);
    rebuild();
}

QWidget* TvPushBody::actionRow() const {
    return m_actions;
}

void TvPushBody::rebuild() {
    if (!m_controller) return;
    // The old view's buttons stand in this column and not under the view, so they are cleared
    // apart from it. The new view adds its own in its constructor.
    m_actions->clear();
    if (m_current) {
        m_layout->removeWidget(m_current);
        // The view goes once the event that replaced it is over; until then
        // the controller's changes no longer reach it (nor its buttons).
        for (QObject* part : m_current->findChildren<QObject*>()) m_controller->disconnect(part);
        // findChildren returns descendants only, so the view's own connections are cut separately
        // here.
        m_controller->disconnect(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    // A lost pairing wins over a paired flag that is still set, so the user is offered the
    // reconnect and not the panel.
    if (m_controller->lostPairing())
        m_current = new TvLostPairingView(*m_controller, m_actions, this);
    else if (m_controller->paired())
        m_current = new TvPairedView(*m_controller, m_actions, this);
    else m_current = new TvPairingView(*m_controller, this);
    // Index 0 keeps the view above the action column, which the constructor put into the layout
    // first.
    m_layout->insertWidget(0, m_current);
}

TvPushPage::TvPushPage(TvPushController& controller, QWidget* parent) : QWidget(parent) {
    auto* scroll = new AppScrollArea;
    // The sheet pads its content itself; the page gives the body the same room.
    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(20, 8, 20, 12);
    m_body = new TvPushBody(controller);
    padding->addWidget(m_body);
    scroll->setWidget(padded);
    m_scaffold = new SettingsPageScaffold(scroll, this);
    m_scaffold->setTitleKey(QStringLiteral("tv_push.title"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
}

QCoro::Task<bool> TvPushDialogPrompts::confirmCode(QString code) {
    // The content has no parent here; it goes to the dialog through the options, and nothing in
    // this function deletes it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* body = new PlainTextView(content);
    body->setStyle(TextStyle{14, 400, 1.5, QColor()});
    body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    body->setTranslationKey(QStringLiteral("tv_push.verify_code_body"));
    column->addWidget(body);
    auto* codeView = new PlainTextView(code, TextStyle{28, 700, 1.3, QColor()}, content);
    codeView->setObjectName(QStringLiteral("tvVerificationCode"));
    codeView->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    codeView->setAlignment(Qt::AlignHCenter);
    column->addWidget(codeView);
    AppDialogOptions options;
    options.content = content;
    options.confirmLabel = appText(QStringLiteral("common.confirm"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("tv_push.verify_code_title")), std::move(options));
    co_return co_await asking;
}

// The confirming button carries the open-settings label. This method only reports the choice and
// opens no settings itself.
QCoro::Task<bool> TvPushDialogPrompts::askLocalNetwork() {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("tv_push.local_net.body"));
    options.confirmLabel = appText(QStringLiteral("tv_push.local_net.open_settings"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    QCoro::Task<bool> asking = showAppDialog(appText(QStringLiteral("tv_push.local_net.title")), std::move(options));
    co_return co_await asking;
}

std::shared_ptr<TvPushController> makeTvPushController() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    TvSession::Settings settings;
    // The session takes a label of exactly 10 ASCII characters and answers another with
    // ArgumentError, so a wrong deployment value shows up in the next statement.
    settings.pairingSalt = DeploymentSettings::builtIn().tvPairingSalt;
    // The session keeps the crypto service by reference, so the registered instance has to outlive
    // the controller that takes the session over.
    auto session = std::make_unique<TvSession>(registry.get<EnvelopeCrypto>(), std::move(settings));
    return std::make_shared<TvPushController>(std::move(session), std::make_unique<TvPushDialogPrompts>(),
                                              registry.get<ServerListController>(), registry.get<CoreConfigService>(),
                                              registry.get<VpnSettingsController>());
}

bool TvPushPanelMaker::hasTvPushController() const {
    return ServiceRegistry::instance().isRegistered<TvPushController>();
}

void TvPushPanelMaker::registerTvPushController() {
    ServiceRegistry::instance().put<TvPushController>(makeTvPushController());
}

QWidget* TvPushPanelMaker::createTvPushPanel(QWidget* parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // A later sheet gets the controller the registry already holds, together with its state.
    if (!registry.isRegistered<TvPushController>()) registerTvPushController();
    return new TvPushBody(registry.get<TvPushController>(), parent);
}

QWidget* TvPushPanelMaker::actionRowOf(QWidget* panel) const {
    // qobject_cast gives null for a null panel and for a widget of another class, so both end in a
    // null row.
    auto* body = qobject_cast<TvPushBody*>(panel);
    return body ? body->actionRow() : nullptr;
}

void addTvPushRouteDependencies(RouteScope& scope) {
    scope.addLazy<TvPushController>([] { return makeTvPushController(); });
}

QWidget* createTvPushPage() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // A lazy entry counts as registered before its controller exists. The lookup below may be what
    // builds it, so it can still fail after this check.
    if (!registry.isRegistered<TvPushController>()) return nullptr;
    try {
        return new TvPushPage(registry.get<TvPushController>());
    } catch (const StateError&) {
        // A router without the node list, core configuration or VPN settings.
        return nullptr;
    }
}

#include "moc_tv_push_page.cpp"
