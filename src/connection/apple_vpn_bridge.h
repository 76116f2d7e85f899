#pragma once

#include "connection/connect_request.h"
#include "connection/connection_enums.h"
#include "connection/stop_cause.h"
#include "connection/tun_failure.h"
#include "core/async.h"
#include "core/timer_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class EventChannel;
class PlatformException;

// The client's one way to the native tunnel side: "vesk/apple_vpn", its
// status events on "vesk/apple_vpn/status" and the core's working directory.
// It runs one connect attempt at a time in system-proxy or TUN mode, watches
// a TUN start with a watchdog, turns native error codes into one TunFailure
// per attempt, reads the status events (holding back the stale stop events a
// TUN start replays, confirming a vanished profile, learning why a tunnel
// stopped) and runs the timer of the system-proxy tamper check. No native
// error escapes it; every asynchronous step compares the attempt number so
// results of an older attempt are dropped.
class AppleVpnBridge : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kWatchdog{30'000};
    static constexpr std::chrono::milliseconds kWatchdogExtension{60'000};
    static constexpr std::chrono::milliseconds kInstallPendingWarning{30'000};
    static constexpr std::chrono::milliseconds kFailedSettle{800};
    static constexpr std::chrono::milliseconds kReplayCheckDelay{1'200};
    static constexpr std::chrono::milliseconds kStopCauseWait{600};
    static constexpr std::chrono::milliseconds kReaderWait{2'000};
    static constexpr std::chrono::milliseconds kShortCall{2'000};
    static constexpr std::chrono::milliseconds kProfileProbe{10'000};
    static constexpr std::chrono::milliseconds kWorkingDirCall{10'000};
    // The helper reads every service's proxies before it answers.
    static constexpr std::chrono::milliseconds kLeftoverCall{10'000};
    static constexpr std::chrono::milliseconds kTamperInterval{3'000};
    static constexpr int kTamperWarmUpChecks = 2;

    // The check the tamper timer runs every 3 s and the listing of the
    // network services it starts from; the system-proxy tamper check
    // installs them. Without them the timer runs and checks nothing.
    struct TamperCheck {
        std::function<QCoro::Task<QStringList>()> listServices;
        std::function<QCoro::Task<>(QPointer<AppleVpnBridge> bridge)> check;
    };

    // Opens the listener on the status channel at once.
    explicit AppleVpnBridge(QObject* parent = nullptr);
    ~AppleVpnBridge() override;

    VpnStatus status() const { return m_status; }

    // One connect attempt; the outcome arrives on the streams.
    QCoro::Task<> start(ConnectRequest request);
    // Asks the native side to stop; the status stays disconnecting until
    // the status channel reports the end. A stop before the attempt's start
    // call went out (or after the attempt ended) has nothing to wait for and
    // ends in disconnected at once.
    QCoro::Task<> stop();
    // The core's recent log ring; none when empty, failing or slower than 2 s.
    QCoro::Task<std::optional<QString>> recentCoreLogs();
    // Cancels the timers and the status listener and closes the streams:
    // nothing is published afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Why the last TUN connection stopped (waits at most 2 s for a running fetch).
    QCoro::Task<StopCause> lastStopCause();
    bool lastStopExpected() const { return m_stopCause.expected; }
    // The last native error of the attempt (waits at most 2 s for a running fetch).
    QCoro::Task<std::optional<QString>> lastCoreError();
    // False while the TUN install and start calls are outstanding.
    bool canCancel() const { return !m_installing; }

    // The user takes the system proxy back (tray) or has it applied again
    // (banner, tray); both only while a system-proxy attempt is connected.
    // A failure is logged and told in an error toast.
    QCoro::Task<> clearProxy();
    QCoro::Task<> restoreProxy();
    // At a start: has the native side turn off a system proxy an earlier run
    // left on `port` ("compat.clearLeftoverProxy"); answers the services it
    // turned off, none when it could not.
    QCoro::Task<QStringList> clearLeftoverProxy(int port);
    // The tunnel side's state text ("tun.status", 2 s); none on any failure.
    QCoro::Task<std::optional<QString>> tunStatus();

    // The tamper check's state and its timer.
    void setTamperCheck(TamperCheck check);
    void startTamperCheck();
    void stopTamperCheck();
    bool isTamperCheckRunning() const { return m_tamperTimer.isActive(); }
    bool tampered() const { return m_tampered; }
    // Sets the verdict and publishes it on the tamper stream.
    void publishTampered(bool tampered);
    // Each check also asks whether the privileged helper still runs
    // ("helper.status"); "notFound" or "notRegistered" counts as gone.
    bool helperLost() const { return m_helperLost; }
    const QSet<QString>& knownServices() const { return m_knownServices; }
    void setKnownServices(QSet<QString> services) { m_knownServices = std::move(services); }
    int warmUpChecks() const { return m_warmUpChecks; }
    void setWarmUpChecks(int checks) { m_warmUpChecks = checks; }
    bool isSystemProxyAttempt() const { return m_compat; }
    int port() const { return m_port; }

    bool isWatchdogArmed() const { return m_watchdog.isActive(); }

signals:
    // Every status the bridge sets, also a repeated one.
    void statusChanges(VpnStatus status);
    // Never emitted on this platform.
    void trafficSamples(const TrafficSample& sample);
    void tamperChanges(bool tampered);
    // Every change of helperLost, in order.
    void helperLostChanges(bool lost);
    void failures(const TunFailure& failure);

private:
    bool isCurrent(quint64 attempt) const { return attempt == m_attempt; }
    void setStatus(VpnStatus status);
    void publishFailure(TunFailure failure);
    TunFailure startFailure(std::optional<QString> detail = std::nullopt) const;
    QCoro::Task<> failAttempt();
    QCoro::Task<QString> coreWorkingDir();
    QString collectRuleSetFiles(const QString& json, QVariantMap& args);
    QCoro::Task<> handleStartError(std::exception_ptr error, quint64 attempt);
    void sendStopQuietly(bool compat);

    void armWatchdog(std::chrono::milliseconds delay = kWatchdog);
    QCoro::Task<> onWatchdog();
    QCoro::Task<std::optional<QString>> probeDiag();
    void fetchLastDisconnectError();
    QCoro::Task<> showHelperApprovalDialog();

    void onStatusEvent(const QVariant& value);
    QCoro::Task<> publishTunDisconnect(VpnStatus old);
    QCoro::Task<> scheduleReplayCheck();
    QCoro::Task<> confirmProfileMidConnect();
    QCoro::Task<> settleAfterFailure(quint64 attempt);
    SharedTask<StopCause> fetchStopCause();
    QCoro::Task<StopCause> readStopCause(quint64 attempt);
    QCoro::Task<> readLastDisconnectError(quint64 attempt);
    QCoro::Task<> loadKnownServices(quint64 generation);
    // One tick's check; a tick that finds the previous check still running
    // (a slow or hanging tool) is skipped rather than piled up.
    QCoro::Task<> runTamperCheck();
    QCoro::Task<> checkHelper(quint64 generation);
    void publishHelperLost(bool lost);
    // The error toast of a repair that failed.
    static void showRepairFailure(const PlatformException* error, const char* otherwiseKey);

    VpnStatus m_status = VpnStatus::disconnected;
    QPointer<EventChannel> m_statusChannel;
    StopCause m_stopCause;
    std::optional<SharedTask<StopCause>> m_pendingStopCause;
    bool m_compat = false;
    int m_port = 0;
    bool m_progressSeen = false;
    bool m_failurePublished = false;
    std::optional<QString> m_coreWorkingDir;
    std::optional<QString> m_lastCoreError;
    std::optional<SharedTask<>> m_pendingErrorFetch;
    quint64 m_attempt = 0;
    bool m_stopRequested = false;
    // "compat.start" or "tun.start" went out for this attempt: only then can
    // the native side report the end of a stop.
    bool m_startCallSent = false;
    bool m_appStopPending = false;
    bool m_installing = false;
    ScopedTimer m_watchdog;
    bool m_watchdogExtended = false;
    bool m_profileCheckRunning = false;
    bool m_replayCheckScheduled = false;
    // System-proxy attempts: whether "compat.start" has returned, and whether
    // a stop event came before it did.
    bool m_compatStartReturned = false;
    bool m_compatEarlyStop = false;

    TamperCheck m_tamperCheck;
    ScopedTimer m_tamperTimer;
    quint64 m_tamperGeneration = 0;
    bool m_tampered = false;
    QSet<QString> m_knownServices;
    bool m_tamperCheckInFlight = false;
    int m_warmUpChecks = 0;
    bool m_helperLost = false;

    bool m_disposed = false;
};
