/*
 * Reads a provider's JSON object leniently: each member goes through a helper that yields an empty
 * text or list when the type does not fit.
 */
#include "nodes/cdn_provider.h"

namespace {

QString textOr(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    return value.is_string() ? value.get<QString>() : QString();
}

QStringList texts(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    QStringList list;
    if (!value.is_array()) return list;
    // A non-text element keeps its place as its JSON text, so the number 5 becomes "5".
    for (const WireJson& element : value)
        list.append(element.is_string() ? element.get<QString>() : QString::fromStdString(element.dump()));
    return list;
}

}  // namespace

CdnProvider CdnProvider::fromJson(const WireJson& object) {
    CdnProvider provider;
    if (!object.is_object()) return provider;
    provider.key = textOr(object, "key");
    provider.cidrs = texts(object, "cidrs");
    provider.blockedIps = texts(object, "blocked_ips");
    provider.speedTestUrl = textOr(object, "speed_test_url");
    return provider;
}
