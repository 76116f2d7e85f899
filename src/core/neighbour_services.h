#pragma once

#include "core/wire_json.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QObject;

// What the shared interface kit reads of services that belong to later
// subsystems (the API client, the site configuration, the configuration
// bundle, the network monitor). Each of those services installs its answer
// here when it registers and clears it when it closes, so the kit never
// names their types; while one is absent the kit behaves as the service
// being unregistered.
class NeighbourServices {
public:
    // The user-facing text of any failure (the API client's apiErrorMessage).
    using ErrorMessage = std::function<QString(const std::exception_ptr&)>;
    // The site configuration's currency symbol, or none when it gives none.
    using CurrencySymbol = std::function<std::optional<QString>()>;
    // One item of the configuration bundle (null when the bundle lacks it).
    using ConfigItem = std::function<WireJson(const QString& key)>;
    // The network monitor: a QObject with a bool property "offline" whose
    // notify signal fires on change.
    using NetworkMonitor = std::function<QObject*()>;

    static void setErrorMessage(ErrorMessage source);
    static void setCurrencySymbol(CurrencySymbol source);
    static void setConfigItem(ConfigItem source);
    static void setNetworkMonitor(NetworkMonitor source);

    // The error's text for the user; the translation of "error.generic"
    // while no API client has installed its own.
    static QString errorMessage(const std::exception_ptr& error);
    // "¥" until a site configuration gives another symbol.
    static QString currencySymbol();
    static bool hasConfigBundle();
    // Null when no bundle is installed or it lacks the key.
    static WireJson configItem(const QString& key);
    // nullptr when no monitor is registered.
    static QObject* networkMonitor();

    // Forgets every installed source.
    static void resetForTesting();
};
