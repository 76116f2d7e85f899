#pragma once

#include "core/ui/frame/app_router.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class AppContentFrame;
class LocalStorage;
class SecureStore;

// The root of the window once the bootstrap has succeeded: it registers the
// app's services, holds the router with the route table inside the content
// frame, follows the theme mode and re-renders every page when the locale
// changes. The first route is initialRoute.
class AppRoot : public QWidget {
    Q_OBJECT

public:
    // Test seam: another route table.
    struct Routes {
        std::vector<AppRoute> routes;
        AppRoute unknown;
    };

    // Throws StateError when AppConfig is not initialised or
    // AppSettingsController is not registered, and whatever a registration throws.
    AppRoot(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<SecureStore> secureStore,
            QWidget* parent = nullptr);
    AppRoot(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<SecureStore> secureStore,
            std::optional<Routes> routes, QWidget* parent = nullptr);

    AppRouter* router() const { return m_router; }
    AppContentFrame* contentFrame() const { return m_frame; }
    QString initialPath() const { return m_initialPath; }

private:
    std::shared_ptr<LocalStorage> m_localStorage;
    std::shared_ptr<SecureStore> m_secureStore;
    QString m_initialPath;
    AppRouter* m_router = nullptr;
    AppContentFrame* m_frame = nullptr;
};
