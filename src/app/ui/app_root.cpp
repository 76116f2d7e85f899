/*
 * Assembles the running app in one constructor whose steps depend on their order: configuration
 * and settings must exist first, then the services are registered, the router is made from the
 * route table and the frame is built around it. The shorter constructor delegates to the longer
 * one without a route table. Afterwards the root reacts to locale and theme changes through the
 * settings controller.
 */
#include "app/ui/app_root.h"

#include "app/app_services.h"
#include "app/ui/app_routes.h"
#include "core/app_config.h"
#include "core/app_settings_controller.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/locale_rerender.h"
#include "core/ui/kit/system_theme.h"

#include <QVBoxLayout>

AppRoot::AppRoot(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<SecureStore> secureStore, QWidget* parent)
    : AppRoot(std::move(localStorage), std::move(secureStore), std::nullopt, parent) {}

AppRoot::AppRoot(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<SecureStore> secureStore,
                 std::optional<Routes> routes, QWidget* parent)
    : QWidget(parent), m_localStorage(std::move(localStorage)), m_secureStore(std::move(secureStore)) {
    setObjectName(QStringLiteral("AppRoot"));
    // Both throw the same StateError a too-early start gives everywhere.
    AppConfig::productName();
    ServiceRegistry& registry = ServiceRegistry::instance();
    AppSettingsController& settings = registry.get<AppSettingsController>();
    // Chosen from storage here, but not opened until start() at the end.
    m_initialPath = initialRoute(*m_localStorage);

    // The settings applied the locale when they loaded; the translation
    // tables (with their zh_CN fallback) are built in. Then the long-lived
    // services, then the routes.
    registerAppServices(registry, m_localStorage, m_secureStore);
    // A table passed in is used as it is; the app's own is built just when none was given.
    if (!routes) routes = Routes{appRoutes(), unknownRoute()};
    m_router = new AppRouter(std::move(routes->routes), std::move(routes->unknown));
    m_frame = new AppContentFrame(m_router, AppContentFrame::systemTextScale(*m_localStorage), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    rerenderWidgetsOnLocaleChange(settings, this);
    // Handles later changes only; the mode in force now is not applied here. The window is looked
    // up at each change because the root may be placed in another one after construction, and
    // passing this as context ends the connection with the root.
    connect(&settings, &AppSettingsController::themeModeChanged, this, [this](ThemeMode mode) {
        if (QWidget* top = window()) AppTheme::apply(top, appThemeFor(mode));
    });
    // Last, so that the first page opens with the services registered and the frame and the locale
    // and theme hooks in place.
    m_router->start(m_initialPath);
}

#include "moc_app_root.cpp"
