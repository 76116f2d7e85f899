#pragma once

#include "core/wire_json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct ConnectRequest;

// The service's own endpoints that the core sends around the tunnel.
struct ServiceBypassTargets {
    QStringList directIps;
    QStringList directDomains;
};

// The final core configuration of one connect as compact JSON: the base
// configuration with the log off, the DNS block checked, exactly one inbound
// for the tunnel mode, the sealed proxy outbound first, local rule sets whose
// files are missing dropped (with every rule on them), and the service and
// user bypass rules. Members keep their place in the base; new ones are
// appended. Throws when the base is no JSON object or a file test fails at
// the operating-system level. Local rule-set paths are only looked up inside
// the core working directory; a path leading elsewhere counts as missing.
QString mergeCoreConfig(const ConnectRequest& request, const std::optional<QString>& coreWorkingDir);

// The base without the rule sets (and the rules on them) that only smart
// routing uses; the input unchanged when there is nothing to strip or
// anything fails. "vesk_client" stays; the merge removes it.
QString stripSmartOnlyRuleSets(const QString& baseConfig);

// Removes the rule sets with these tags from "route" and every route and DNS
// rule that depended only on them.
void pruneRuleSets(WireJson& config, const QSet<QString>& tags);

// Removes from `rules`, in place, every entry that is no object, refers only
// to rule sets among `tags`, or is a logical rule whose nested rules were all
// removed; a rule that lists some of the tags keeps the others.
void pruneRulesReferencing(WireJson& rules, const QSet<QString>& tags);

// The current endpoint's IP and the service's host names (relay domains,
// edge hosts, default host, the two IP-echo hosts), without duplicates.
ServiceBypassTargets serviceBypassTargets();

// The DNS block put in place of a missing or empty one.
WireJson defaultCoreDns();

// Starts with "/" or "\", or a drive letter, a colon and a separator.
bool isAbsolutePath(const QString& path);

// Whether `path` (absolute, or relative to the process's directory) leads to
// a place inside `directory` once links and ".." are resolved; the directory
// itself is not inside. Throws FileSystemError when the system cannot resolve
// either path for another reason than a missing part.
bool resolvesInside(const QString& path, const QString& directory);
