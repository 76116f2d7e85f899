/*
 * Opens the TV push and activity sheets for the home header's entries. Both look up a panel
 * factory in the service registry and need a current overlay host; without either, no sheet opens.
 * The panels are created without a parent and handed to the sheet or modal layer that presents
 * them.
 */
#include "home/ui/home_entry_actions.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "home/ui/activity_centre_panel_factory.h"
#include "home/ui/tv_push_panel_factory.h"
#include "referral/activity_service_interface.h"
#include "referral/checkin_service_interface.h"

namespace {
// The panel scrolls under the sheet's title (a long region grid); its
// buttons stay in view under it.
QCoro::Task<> showTvPushSheet(QWidget* panel, QWidget* actions) {
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet(panel, appText(QStringLiteral("tv_push.title")), true, actions);
    co_await sheet;
}
}  // namespace

void openTvPush() {
    auto* factory = ServiceRegistry::instance().find<TvPushPanelFactory>();
    // Checked before anything is created, so no parentless panel is left behind.
    if (!factory || !OverlayHost::current()) return;
    // The controller is registered before the panel is made, and one that is already registered is
    // used again.
    if (!factory->hasTvPushController()) factory->registerTvPushController();
    QWidget* panel = factory->createTvPushPanel(nullptr);
    fireAndForget(showTvPushSheet(panel, factory->actionRowOf(panel)));
}

QCoro::Task<> openActivityCentre() {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return;
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Fetches only when nothing is loaded or on its way, so opening the panel again does not
    // repeat a finished load. The refresh is not awaited, so the sheet need not wait for its
    // result.
    if (auto* checkin = registry.find<CheckinServiceInterface>(); checkin && !checkin->loading() && !checkin->loaded())
        fireAndForget(checkin->refresh());
    if (auto* activity = registry.find<ActivityServiceInterface>();
        activity && !activity->loading() && !activity->loaded())
        fireAndForget(activity->refresh());
    auto* factory = registry.find<ActivityCentrePanelFactory>();
    // The refreshes above are started even when no factory is registered.
    if (!factory) co_return;
    // The sheet's presentation without its titled frame: the panel is the sheet.
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::sheet;
    options.barrierDismissible = true;
    auto* layer = new ModalLayer(host, factory->createActivityCentrePanel(nullptr), options);
    // The task ends only when the layer completes, so a caller that awaits it waits until the
    // sheet is closed.
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    co_await closing;
}
