/*
 * Keeps one process-wide configuration object behind static accessors, which all reach it through
 * a single check that throws until it has been created. The channel is held apart from that
 * object: it is looked up by id on each call, so it can be read before the configuration exists.
 */
#include "core/app_config.h"

#include "core/distribution_channel.h"
#include "core/errors.h"

#include <memory>

#ifndef VESK_DEFAULT_BASE_URL
#error "VESK_DEFAULT_BASE_URL is set by the build (src/CMakeLists.txt)"
#endif

namespace {
std::unique_ptr<AppConfig> g_instance;
// The channel a test runs as; empty: the build's.
QString g_testChannelId;
}  // namespace

AppConfig::AppConfig(AppFlavor flavour, QString baseUrl, QString productName)
    : m_flavour(flavour), m_baseUrl(std::move(baseUrl)), m_productName(std::move(productName)) {}

void AppConfig::init(AppFlavor flavour) {
    // The constructor is private, which std::make_unique cannot reach, hence the plain new. A base
    // URL set earlier is lost here, since the new object starts from the build's default.
    g_instance.reset(new AppConfig(flavour, QStringLiteral(VESK_DEFAULT_BASE_URL), QStringLiteral("VeskVPN")));
}

bool AppConfig::isInitialized() {
    return g_instance != nullptr;
}

AppConfig& AppConfig::instance() {
    if (!g_instance) throw StateError("AppConfig not initialized. Call AppConfig.init() in bootstrap.");
    return *g_instance;
}

AppFlavor AppConfig::flavour() {
    return instance().m_flavour;
}

QString AppConfig::baseUrl() {
    return instance().m_baseUrl;
}

void AppConfig::setBaseUrl(const QString& baseUrl) {
    instance().m_baseUrl = baseUrl;
}

QString AppConfig::productName() {
    return instance().m_productName;
}

const DistributionChannel& AppConfig::activeChannel() {
    return DistributionChannel::byId(g_testChannelId.isEmpty() ? kBuildChannelId : QStringView(g_testChannelId));
}

void AppConfig::setActiveChannelForTesting(const QString& id) {
    // Called only for its exception: an unknown id throws before the assignment, so the earlier
    // test channel stays in force.
    if (!id.isEmpty()) DistributionChannel::byId(id);
    g_testChannelId = id;
}

void AppConfig::resetForTesting() {
    g_instance.reset();
}
