#pragma once

#include <QString>

// One rule set the client keeps current: its tag (the staged file is
// "<tag>.srs"), the URL it is downloaded from (empty for the service's
// manifest, which goes through the API) and its SHA-256 digest in lower-case
// hex ("" when unknown).
struct RuleSetEntry {
    QString tag;
    QString url;
    QString sha256;
    bool operator==(const RuleSetEntry&) const = default;
};
