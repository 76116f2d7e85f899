#pragma once

#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "support/scoped_support_dir.h"

#include <memory>
#include <optional>

// An AppSettingsController over a store in a temporary directory, registered
// while the scope lives; the locale it applies to the lookup is put back.
class ScopedAppSettings {
public:
    ScopedAppSettings()
        : m_savedLocale(AppTranslations::instance().currentLocale()),
          m_storage(LocalStorage::load(m_dir.filePath("support"))),
          m_controller(std::make_shared<AppSettingsController>(*m_storage)) {
        ServiceRegistry::instance().put<AppSettingsController>(m_controller);
    }
    ~ScopedAppSettings() {
        ServiceRegistry::instance().remove<AppSettingsController>();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }
    ScopedAppSettings(const ScopedAppSettings&) = delete;
    ScopedAppSettings& operator=(const ScopedAppSettings&) = delete;

    AppSettingsController& controller() { return *m_controller; }

private:
    ScopedSupportDir m_dir;
    std::optional<QString> m_savedLocale;
    std::unique_ptr<LocalStorage> m_storage;
    std::shared_ptr<AppSettingsController> m_controller;
};
