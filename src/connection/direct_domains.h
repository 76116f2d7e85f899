#pragma once

#include "connection/connection_enums.h"
#include "core/app_translations.h"

#include <QString>
#include <QStringList>

#include <optional>

class VpnSettingsController;

// Why a direct-domain entry is refused: a translation key with its parameters.
struct DirectDomainProblem {
    QString key;
    TranslationParams params;

    // The key's text in the current locale.
    QString text() const;
    bool operator==(const DirectDomainProblem& other) const = default;
};

// The most custom direct domains the settings keep.
inline constexpr int kMaxDirectDomains = 500;
inline constexpr int kMaxDirectDomainLength = 253;

// What the user typed as a bare lower-case domain suffix: no scheme, user,
// port, path, query, fragment, leading "*." or outer points. Never fails.
QString normalizeDirectDomain(const QString& text);
// None when the normalised entry is a usable domain suffix.
std::optional<DirectDomainProblem> validateDirectDomain(const QString& normalized);
// The normalised, valid, distinct entries in input order, at most 500.
QStringList cleanDirectDomains(const QStringList& entries);

// The user's direct domains for one connect: only for region cn with smart
// routing (the connection controller passes its routing mode), else none.
QStringList userDirectDomainsForConnect(const VpnSettingsController& settings, RoutingMode routingMode);
// The per-application list of the current mode: the exclude list for
// blacklist, the include list otherwise.
QStringList activePerAppList(const VpnSettingsController& settings);
