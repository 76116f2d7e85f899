#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

// The operating system's hints about where the device is, as the native
// side reports them on "vesk/device_region" ("getSignals"), or as the
// platform's locale name gives them when it cannot.
struct RegionSignals {
    // Upper case.
    std::optional<QString> region;
    std::optional<QString> timezone;
    std::optional<QString> languageTag;
    // Lower case.
    std::optional<QString> simCountry;
    bool vpnSuspected = false;

    // The signals of a "getSignals" answer map.
    static RegionSignals fromAnswer(const QVariantMap& answer);
    // The fallback from a platform locale name such as "en_US.UTF-8": its
    // region and language tag, no time zone, no SIM country.
    static RegionSignals fromLocaleName(const QString& localeName);
};

// How long the native side has to answer "getSignals".
inline constexpr std::chrono::seconds kRegionSignalsTimeout{3};

// Asks the native side; a missing, null, failing or late (past
// kRegionSignalsTimeout) answer gives the locale fallback.
QCoro::Task<RegionSignals> fetchRegionSignals();
