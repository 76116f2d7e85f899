/*
 * Checks that the app's configuration and settings controller are there, registers the services
 * with the two stores it is handed, and paints the palette's background.
 */
#include "core/ui/app_root_host.h"

#include "core/app_config.h"
#include "core/app_services.h"
#include "core/app_settings_controller.h"
#include "core/service_registry.h"
#include "core/ui/app_palette.h"

#include <QPainter>

AppRootHost::AppRootHost(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<SecureStore> secureStore,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AppRootHost"));
    // Both throw the same StateError a too-early start gives everywhere.
    AppConfig::productName();
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The result is dropped: the call is made to throw before any service is registered below.
    registry.get<AppSettingsController>();
    registerAppServices(registry, std::move(localStorage), std::move(secureStore));
}

void AppRootHost::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), AppPalette::of(this).background);
}
