#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

class EventChannel;
class MethodChannel;
class PlatformException;
class MixedProxyServer;
class SystemProxyBridge;

// The Linux stand-in of the native tunnel side: the macOS network extension,
// its system extension and the proxy core do not exist here, so this class
// simulates them, honestly about what it does. Its state persists in one
// file (the tunnel profile installed or not, the system extension's
// activation and approval). A start validates the configuration it is handed
// (a JSON object, exactly one inbound of the mode, the sealed proxy outbound
// first), writes it with a core log into the core's working directory and
// reports the states the macOS side would ("connecting", then "connected"
// after a short delay; "disconnecting", then "disconnected" on a stop). In
// system-proxy mode it serves the mixed port on 127.0.0.1 for real (HTTP and
// SOCKS5 to loopback destinations, see MixedProxyServer) and has the
// privileged helper set the system proxy. It never logs the configuration.
// Tests script the failure branches through its script calls or the control
// socket (AppleVpnControl).
class AppleVpnStandIn : public QObject {
    Q_OBJECT

public:
    static constexpr char kCrashMarker[] = "(core crashed in previous session)";

    struct Settings {
        // The persisted state (JSON, mode 600).
        QString statePath;
        // Where the configuration and "core.log" go; made when missing.
        std::function<QString()> coreWorkingDir;
        std::chrono::milliseconds connectDelay{300};
        std::chrono::milliseconds stopDelay{100};
        std::chrono::milliseconds activationDelay{500};
        // The destinations the mixed port dials; loopback only when unset.
        std::function<bool(const QString& host)> allowDestination;
    };

    // How the next start goes.
    enum class NextConnect {
        normal,
        // No event at all; the tunnel stays connecting.
        neverConnect,
        // "reasserting", with the given text in the core's log ring; stays so.
        reassert,
        // A stale "disconnected" first (a replay of an earlier session), then as normal.
        replayThenConnect,
        // A "disconnected" and the tunnel really stays down.
        replayThenSettle,
        // "invalid" while connecting, and the profile is gone.
        invalid,
    };

    AppleVpnStandIn(Settings settings, EventChannel& status, EventChannel& sysex, SystemProxyBridge* systemProxy,
                    QObject* parent = nullptr);
    ~AppleVpnStandIn() override;

    // The tunnel ("tun.*"), system-extension ("sysex.*") and system-proxy
    // start and stop ("compat.start", "compat.stop") methods.
    void registerOn(MethodChannel& channel);

    // Scripts. A failure or a connect course applies to the next call or start only.
    void failNext(const QString& method, const QString& code, const QString& message);
    void setNextConnect(NextConnect course, const QString& ring = {});
    // The next session's log ring starts with the crash marker and this line.
    void setCrashMarker(const QString& line);
    // The running tunnel goes down on its own, for this stop reason.
    void drop(qint64 rawReason, const QString& source, const QString& error);
    // False when the text names no state.
    bool setSysexWireState(const QString& wire);
    void approveSysex();
    void removeProfile();

    // "disconnected", "connecting", "reasserting", "connected" or "disconnecting".
    QString tunnelState() const;
    bool profileInstalled() const { return m_profileInstalled; }
    QString sysexWireState() const { return m_sysex; }
    bool isMixedPortBound() const;
    const Settings& settings() const { return m_settings; }

private:
    enum class Tunnel { disconnected, connecting, reasserting, connected, disconnecting };

    std::optional<PlatformException> takeFailure(const QString& method);
    QVariant answerStatus() const;
    QVariant answerProbe() const;
    // Validates the configuration; throws PlatformException("invalid_arguments").
    static void validateConfig(const QVariantMap& args, bool compat);
    // Throws the start code of a system extension that is not ready.
    void requireSysexReady() const;
    void beginSession(const QVariantMap& args, bool compat);
    void endSession(bool quietly);
    void schedule(std::chrono::milliseconds delay, std::function<void()> step);
    void coreLine(const QString& level, const QString& text);
    void setTunnel(Tunnel tunnel) { m_tunnel = tunnel; }
    void pushStatus(const QString& text);
    void setSysex(const QString& wire);
    void load();
    void save() const;
    QVariant activateSysex();
    void openMixedPort(qint64 port);
    void closeMixedPort();

    static QCoro::Task<QVariant> compatStart(QPointer<AppleVpnStandIn> standIn, QVariantMap args);
    static QCoro::Task<QVariant> compatStop(QPointer<AppleVpnStandIn> standIn);

    Settings m_settings;
    EventChannel& m_status;
    EventChannel& m_sysexEvents;
    QPointer<SystemProxyBridge> m_systemProxy;

    bool m_profileInstalled = false;
    QString m_sysex = QStringLiteral("needsActivation");
    Tunnel m_tunnel = Tunnel::disconnected;
    bool m_compatSession = false;
    quint64 m_session = 0;
    QStringList m_ring;
    std::optional<std::pair<qint64, QString>> m_lastStop;
    QString m_lastError;
    QPointer<MixedProxyServer> m_mixed;

    QHash<QString, std::pair<QString, QString>> m_failures;
    NextConnect m_next = NextConnect::normal;
    QString m_nextRing;
    QString m_crashLine;
};
