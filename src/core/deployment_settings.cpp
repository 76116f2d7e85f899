/*
 * Turns the JSON settings file into a DeploymentSettings value, or throws a StateError that names
 * the faulty entry. The analytics and error-reporting sections are required; the TV and link
 * sections may be absent, which leaves the defaults from the class, but once present they must be
 * complete and well formed. builtIn runs the same parser over the file in the resources and keeps
 * the result for later calls.
 */
#include "core/deployment_settings.h"

#include "core/errors.h"
#include "core/wire_json.h"

#include <QFile>

#include <memory>

namespace {
// An absent member, a value of another type and an empty string all end in the same error. The
// section name serves only that message; the caller passes the section's own object.
QString requiredText(const WireJson& object, const char* section, const char* key) {
    const WireJson& value = jsonMember(object, key);
    if (!value.is_string() || value.get<QString>().isEmpty())
        throw StateError(std::string("deployment settings: ") + section + "." + key + " is missing");
    return value.get<QString>();
}

// The result refers into root, so root has to outlive it.
const WireJson& requiredSection(const WireJson& root, const char* section) {
    const WireJson& value = jsonMember(root, section);
    if (!value.is_object()) throw StateError(std::string("deployment settings: ") + section + " is missing");
    return value;
}
}  // namespace

DeploymentSettings DeploymentSettings::fromJson(const QByteArray& json) {
    const std::optional<WireJson> root = tryParseWire(json);
    if (!root || !root->is_object()) throw StateError("deployment settings: not a JSON object");
    const WireJson& analytics = requiredSection(*root, "analytics");
    const WireJson& reporting = requiredSection(*root, "error_reporting");
    DeploymentSettings settings;
    settings.analytics.apiKey = requiredText(analytics, "analytics", "api_key");
    settings.analytics.appId = requiredText(analytics, "analytics", "app_id");
    settings.analytics.messagingSenderId = requiredText(analytics, "analytics", "messaging_sender_id");
    settings.analytics.projectId = requiredText(analytics, "analytics", "project_id");
    settings.analytics.storageBucket = requiredText(analytics, "analytics", "storage_bucket");
    settings.analytics.bundleId = requiredText(analytics, "analytics", "bundle_id");
    settings.errorReportingDsn = requiredText(reporting, "error_reporting", "dsn");
    // Optional: a deployment without the section pairs with the default label.
    const WireJson& tv = jsonMember(*root, "tv_companion");
    if (!tv.is_null()) {
        if (!tv.is_object()) throw StateError("deployment settings: tv_companion is not an object");
        const QString salt = requiredText(tv, "tv_companion", "pairing_salt");
        bool ascii = true;
        // Accepts 0x20 to 0x7e, so toLatin1 below turns each character into exactly one byte and
        // the 10 characters into 10 bytes.
        for (const QChar c : salt) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (salt.size() != 10 || !ascii)
            throw StateError("deployment settings: tv_companion.pairing_salt must be 10 ASCII characters");
        settings.tvPairingSalt = salt.toLatin1();
    }
    // Optional: the client's URL scheme, a scheme name in lower case (RFC 3986).
    const WireJson& links = jsonMember(*root, "deep_links");
    if (!links.is_null()) {
        if (!links.is_object()) throw StateError("deployment settings: deep_links is not an object");
        const QString scheme = requiredText(links, "deep_links", "scheme");
        // front() needs a non-empty string, which requiredText has ensured. "veskvpn" passes,
        // while "Vesk" and "2vpn" fail on their first character.
        bool valid = scheme.size() <= 32 && scheme.front() >= u'a' && scheme.front() <= u'z';
        for (const QChar c : scheme)
            valid =
                valid && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.');
        if (!valid) throw StateError("deployment settings: deep_links.scheme is not a lower-case scheme name");
        settings.urlScheme = scheme;
    }
    return settings;
}

const DeploymentSettings& DeploymentSettings::builtIn() {
    // Kept only once read: a failed read fails again at the next start attempt.
    static std::unique_ptr<DeploymentSettings> settings;
    if (!settings) {
        QFile file(QString::fromLatin1(kResourcePath));
        if (!file.open(QIODevice::ReadOnly)) throw StateError("deployment settings: the settings file is missing");
        // If fromJson throws, the pointer stays null and the next call reads the file again.
        settings = std::make_unique<DeploymentSettings>(fromJson(file.readAll()));
    }
    return *settings;
}
