/*
 * Keeps four replaceable callbacks in one shared struct and answers each query through the
 * matching one, or with a fallback while it is empty. Setters replace the earlier callback, and an
 * empty one restores the fallback. Answers are not cached: each query calls its source again.
 */
#include "core/neighbour_services.h"

#include "core/app_translations.h"

namespace {
struct Sources {
    NeighbourServices::ErrorMessage errorMessage;
    NeighbourServices::CurrencySymbol currencySymbol;
    NeighbourServices::ConfigItem configItem;
    NeighbourServices::NetworkMonitor networkMonitor;
};

// A function-local static is built on first use, so a source can be installed whatever the order
// in which other globals are initialised.
Sources& sources() {
    static Sources all;
    return all;
}

const QString kDefaultCurrencySymbol = QStringLiteral("¥");
}  // namespace

void NeighbourServices::setErrorMessage(ErrorMessage source) {
    sources().errorMessage = std::move(source);
}

void NeighbourServices::setCurrencySymbol(CurrencySymbol source) {
    sources().currencySymbol = std::move(source);
}

void NeighbourServices::setConfigItem(ConfigItem source) {
    sources().configItem = std::move(source);
}

void NeighbourServices::setNetworkMonitor(NetworkMonitor source) {
    sources().networkMonitor = std::move(source);
}

QString NeighbourServices::errorMessage(const std::exception_ptr& error) {
    if (sources().errorMessage) return sources().errorMessage(error);
    return appText(QStringLiteral("error.generic"));
}

QString NeighbourServices::currencySymbol() {
    if (!sources().currencySymbol) return kDefaultCurrencySymbol;
    // Second fallback: the source is installed but has no symbol to give.
    return sources().currencySymbol().value_or(kDefaultCurrencySymbol);
}

// Tells a missing bundle from a missing key, which configItem both answers with null.
bool NeighbourServices::hasConfigBundle() {
    return static_cast<bool>(sources().configItem);
}

WireJson NeighbourServices::configItem(const QString& key) {
    if (!sources().configItem) return nullptr;
    return sources().configItem(key);
}

QObject* NeighbourServices::networkMonitor() {
    return sources().networkMonitor ? sources().networkMonitor() : nullptr;
}

void NeighbourServices::resetForTesting() {
    sources() = {};
}
