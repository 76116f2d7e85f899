#include "shell/system_proxy_bridge.h"

#include "helper_client/helper_client.h"
#include "helper_config.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"

namespace {

constexpr char kHelperUnavailable[] = "helper_unavailable";
constexpr char kSetProxyFailed[] = "compat_set_proxy_failed";
constexpr char kInvalidArguments[] = "invalid_arguments";

std::optional<qint64> portArgument(const QVariantMap& args) {
    const QVariant value = args.value("port");
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const qint64 port = value.toLongLong();
            if (port >= 1 && port <= 65535) return port;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

PlatformException invalidPort() {
    return PlatformException(kInvalidArguments, "port must be an integer from 1 to 65535");
}

PlatformException unavailable(const HelperClientError& error) {
    return PlatformException(kHelperUnavailable, QString::fromStdString(error.what()));
}

// Awaits a helper call that answers a status; its failures become the
// platform errors of the set calls.
QCoro::Task<> requireSet(QCoro::Task<HelperStatus> call) {
    HelperStatus status;
    try {
        status = co_await call;
    } catch (const HelperClientError& error) {
        throw unavailable(error);
    }
    if (!status.ok) throw PlatformException(kSetProxyFailed, status.error.value_or(QString()));
}

}  // namespace

QString SystemProxyBridge::socketPathFromEnvironment() {
    QString directory = qEnvironmentVariable(kSocketDirectoryVariable);
    if (directory.isEmpty()) directory = kDefaultSocketDirectory;
    return directory + "/" + QString(HelperConfig::machServiceName);
}

SystemProxyBridge::SystemProxyBridge(QString socketPath, EventChannel& status, QObject* parent)
    : QObject(parent), m_client(new HelperClient(std::move(socketPath), this)), m_status(status) {
    connect(m_client, &HelperClient::proxyTampered, this, [this] { m_status.push(QStringLiteral("tampered")); });
    // A helper that is killed leaves the proxy set but forgets it; the one
    // started in its place must be told, or nobody clears it after us.
    connect(m_client, &HelperClient::connectionLost, this, [this] {
        if (m_port) m_reattachPending = true;
    });
}

SystemProxyBridge::~SystemProxyBridge() = default;

void SystemProxyBridge::registerOn(MethodChannel& channel) {
    channel.setHandler("compat.clearProxy", [this](QVariantMap) { return clearProxy(this); });
    channel.setHandler("compat.restoreProxy", [this](QVariantMap) { return restoreProxy(this); });
    channel.setHandler("compat.resetHelper", [this](QVariantMap) { return resetHelper(this); });
    channel.setHandler("helper.status", [this](QVariantMap) { return helperStatus(this); });
    channel.setHandler("compat.setProxyForService",
                       [this](QVariantMap args) { return setProxyForService(this, std::move(args)); });
    channel.setHandler("compat.clearLeftoverProxy",
                       [this](QVariantMap args) { return clearLeftoverProxy(this, std::move(args)); });
}

QCoro::Task<> SystemProxyBridge::setProxy(QPointer<SystemProxyBridge> bridge, qint64 port) {
    QCoro::Task<> setting = requireSet(bridge->m_client->setProxy(QString(kProxyHost), port));
    co_await setting;
}

QCoro::Task<> SystemProxyBridge::applySessionProxy(QPointer<SystemProxyBridge> bridge, qint64 port) {
    co_await setProxy(bridge, port);
    if (!bridge) co_return;
    bridge->m_port = port;
    bridge->m_reattachPending = false;
}

QCoro::Task<bool> SystemProxyBridge::reattach(QPointer<SystemProxyBridge> bridge) {
    if (!bridge || !bridge->m_port) co_return false;
    const qint64 port = *bridge->m_port;
    try {
        QCoro::Task<> setting = setProxy(bridge, port);
        co_await setting;
    } catch (const PlatformException&) {
        co_return false;
    }
    if (!bridge) co_return false;
    // A session that ended or began meanwhile has its own proxy.
    if (bridge->m_port == port) bridge->m_reattachPending = false;
    co_return true;
}

QCoro::Task<> SystemProxyBridge::releaseSessionProxy(QPointer<SystemProxyBridge> bridge) {
    // A helper started in place of a lost one does not know the proxy;
    // once told, its clear turns it off.
    if (bridge->m_reattachPending) {
        QCoro::Task<bool> reattaching = reattach(bridge);
        co_await reattaching;
        if (!bridge) co_return;
    }
    // Without a connection there is nothing of ours to clear: the helper
    // clears the proxies itself when a connection goes away.
    if (bridge->m_client->isConnected()) {
        try {
            co_await bridge->m_client->clearProxy();
        } catch (const HelperClientError&) {
        }
    }
    if (!bridge) co_return;
    bridge->m_port.reset();
    bridge->m_reattachPending = false;
}

QCoro::Task<QVariant> SystemProxyBridge::clearProxy(QPointer<SystemProxyBridge> bridge) {
    try {
        co_await bridge->m_client->clearProxy();
    } catch (const HelperClientError& error) {
        throw unavailable(error);
    }
    co_return QVariant();
}

QCoro::Task<QVariant> SystemProxyBridge::restoreProxy(QPointer<SystemProxyBridge> bridge) {
    if (!bridge->m_port) throw PlatformException("compat_not_running", "no system-proxy session is running");
    co_await setProxy(bridge, *bridge->m_port);
    co_return QVariant();
}

QCoro::Task<QVariant> SystemProxyBridge::resetHelper(QPointer<SystemProxyBridge> bridge) {
    try {
        co_await bridge->m_client->prepareForRestart();
    } catch (const HelperClientError& error) {
        throw unavailable(error);
    }
    // The next call opens a fresh connection.
    if (bridge) bridge->m_client->disconnectFromHelper();
    co_return QVariant();
}

QCoro::Task<QVariant> SystemProxyBridge::helperStatus(QPointer<SystemProxyBridge> bridge) {
    try {
        co_await bridge->m_client->ping();
    } catch (const HelperClientError&) {
        co_return QStringLiteral("notFound");
    }
    if (bridge && bridge->m_reattachPending) {
        QCoro::Task<bool> reattaching = reattach(bridge);
        co_await reattaching;
    }
    co_return QStringLiteral("enabled");
}

QCoro::Task<QVariant> SystemProxyBridge::clearLeftoverProxy(QPointer<SystemProxyBridge> bridge, QVariantMap args) {
    const std::optional<qint64> port = portArgument(args);
    if (!port) throw invalidPort();
    // The proxy of a running session is no leftover.
    if (bridge->m_port) co_return QStringList();
    QStringList cleared;
    try {
        cleared = co_await bridge->m_client->clearLeftoverProxy(QString(kProxyHost), *port);
    } catch (const HelperClientError& error) {
        throw unavailable(error);
    }
    co_return cleared;
}

QCoro::Task<QVariant> SystemProxyBridge::setProxyForService(QPointer<SystemProxyBridge> bridge, QVariantMap args) {
    const std::optional<qint64> port = portArgument(args);
    if (!port) throw invalidPort();
    const QVariant service = args.value("service");
    if (service.metaType().id() != QMetaType::QString || service.toString().isEmpty())
        throw PlatformException(kInvalidArguments, "service must be a non-empty text");
    // That one service only: the others keep whatever they show now, so a
    // changed proxy elsewhere is still reported, not repaired.
    QCoro::Task<> setting =
        requireSet(bridge->m_client->setProxyForService(service.toString(), QString(kProxyHost), *port));
    co_await setting;
    co_return QVariant();
}

#include "moc_system_proxy_bridge.cpp"
