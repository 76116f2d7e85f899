/*
 * Drives a tunnel or a system-proxy session through native calls and turns the native status
 * events into one VpnStatus, with failures and stop causes beside it. start raises the attempt
 * number, prepares the configuration and sends the native start call; progress and ends then
 * arrive in onStatusEvent. Coroutines note the attempt number before they wait and compare it
 * afterwards, so that a late answer does not touch a newer attempt. A watchdog covers tunnel
 * starts that report no progress, and a periodic check looks at the proxies and the helper while a
 * system-proxy session is connected.
 */
#include "connection/apple_vpn_bridge.h"

#include "api/rule_set_service_interface.h"
#include "connection/connection_ui_hooks.h"
#include "connection/core_config.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/distribution_channel.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

constexpr char kLoginItemsPane[] = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

// A native call whose errors the caller tells apart (the start and stop calls).
QCoro::Task<QVariant> invokeApple(QString method, QVariantMap args = {},
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    NativeHost* host = NativeHost::instance();
    if (!host) throw StateError("no native host");
    QCoro::Task<QVariant> call =
        host->methodChannel(NativeHost::kAppleVpnChannel).invoke(std::move(method), std::move(args));
    // Without a limit the wait lasts as long as the native side takes. tun.install, both start
    // calls and the stop call of stop() go this way; the tun.isInstalled probe of start is
    // limited.
    if (!timeout) {
        const QVariant answer = co_await call;
        co_return answer;
    }
    QCoro::Task<QVariant> limited = withTimeout(std::move(call), *timeout);
    const QVariant answer = co_await limited;
    co_return answer;
}

// A wrapped native call: the answer, or none after a logged failure.
QCoro::Task<std::optional<QVariant>> callApple(QString method, QVariantMap args = {},
                                               std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    // The answer is itself optional, so the converter wraps it twice: the outer layer says that
    // the conversion worked, the inner one holds the value. An invalid QVariant from the native
    // side thus still counts as an answer, unlike the none of a failed call.
    QCoro::Task<std::optional<QVariant>> call = callNative<std::optional<QVariant>>(
        method, QString::fromLatin1(NativeHost::kAppleVpnChannel), method, std::move(args), std::nullopt, timeout,
        [](const QVariant& value) { return std::optional<std::optional<QVariant>>(std::in_place, value); });
    std::optional<QVariant> answer = co_await call;
    co_return answer;
}

// A non-empty text answer, else none.
std::optional<QString> textOf(const std::optional<QVariant>& answer) {
    // The exact type is required. A number, which toString would turn into text, counts as no
    // answer.
    if (!answer || answer->metaType().id() != QMetaType::QString) return std::nullopt;
    QString text = answer->toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Strict about the type as well: a number 1 is not true here. start then treats the profile as not
// installed, and confirmProfileMidConnect treats it as gone.
bool isTrue(const QVariant& answer) {
    return answer.metaType().id() == QMetaType::Bool && answer.toBool();
}

// The states in which an attempt has nothing left to wait for. error belongs here although it is a
// passing state that the failure paths replace with disconnected after kFailedSettle.
bool isEnded(VpnStatus status) {
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}

// Any text not named here, "invalid" and "unknown" included, reads as disconnected. onStatusEvent
// therefore has to pick out "tampered" and "invalid" from the text before it relies on this
// result.
VpnStatus statusOfText(const QString& text) {
    if (text == u"connecting" || text == u"reasserting") return VpnStatus::connecting;
    if (text == u"connected") return VpnStatus::connected;
    if (text == u"disconnecting") return VpnStatus::disconnecting;
    return VpnStatus::disconnected;
}

QString eventText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("unknown");
    if (value.canConvert<QString>()) return value.toString();
    return QStringLiteral("unknown");
}

// Pairs a native error code with the failure published for it. Several codes may share a kind:
// "tun_sysex_policy" and "tun_sysex_signature" both become sysexBlocked. A code without an entry
// ends as a general start failure that carries the native message.
struct KnownCode {
    const char* code;
    TunFailureKind kind;
};

// The start calls' native codes with a failure kind of their own.
constexpr KnownCode kKnownCodes[] = {
    {"tun_sysex_approval", TunFailureKind::sysexApprovalRequired},
    {"tun_sysex_reboot", TunFailureKind::sysexRebootRequired},
    {"tun_sysex_not_in_apps", TunFailureKind::sysexBlocked},
    {"tun_sysex_policy", TunFailureKind::sysexBlocked},
    {"tun_sysex_signature", TunFailureKind::sysexBlocked},
    {"tun_sysex_unknown", TunFailureKind::sysexBlocked},
    {"tun_provider_launch", TunFailureKind::providerLaunchFailed},
    {"tun_permission_denied", TunFailureKind::permissionDenied},
    {"tun_profile_invalid", TunFailureKind::profileInvalid},
};

// What went wrong with a start call, read outside the handler so the
// reaction can await.
struct StartError {
    // code and message are filled for the platform kind only; the other two kinds carry what was
    // caught in error.
    enum class Kind { platform, timeout, other } kind = Kind::other;
    QString code;
    QString message;
    LogError error;
};

// Rethrows the kept exception so that typed catch clauses can sort it. C++ allows no co_await
// inside a catch block, which is why the coroutines here keep an exception_ptr and react after the
// block has ended.
StartError classify(const std::exception_ptr& failure) {
    StartError result;
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformException& error) {
        result.kind = StartError::Kind::platform;
        result.code = error.code();
        result.message = error.message();
    } catch (const TimeoutError& error) {
        result.kind = StartError::Kind::timeout;
        result.error = LogError(error);
    } catch (...) {
        result.error = LogError(std::current_exception());
    }
    return result;
}

}  // namespace

AppleVpnBridge::AppleVpnBridge(QObject* parent) : QObject(parent) {
    NativeHost* host = NativeHost::instance();
    // Without a native host nothing is subscribed and no status event will come; dispose tests
    // m_statusChannel for this case.
    if (!host) {
        AppLog::warn(QStringLiteral("apple vpn channel error: no native host"));
        return;
    }
    EventChannel& channel = host->eventChannel(QString::fromLatin1(NativeHost::kAppleVpnStatusChannel));
    m_statusChannel = &channel;
    connect(&channel, &EventChannel::received, this, [this](const QVariant& value) { onStatusEvent(value); });
    connect(&channel, &EventChannel::error, this, [](const QString& code, const QString& message) {
        const QString error = message.isEmpty() ? code : code + ": " + message;
        AppLog::warn("apple vpn channel error: " + error);
    });
    // Comes after both connects, so that an event sent as soon as listening begins already finds
    // its handler.
    channel.listen();
}

AppleVpnBridge::~AppleVpnBridge() {
    dispose();
}

// The destructor runs this again after an early call, and the flag turns the second run into
// nothing. Afterwards the fields may still change, but status events are ignored and the signals
// are no longer emitted.
void AppleVpnBridge::dispose() {
    if (m_disposed) return;
    m_watchdog.cancel();
    m_tamperTimer.cancel();
    if (m_statusChannel) {
        disconnect(m_statusChannel, nullptr, this, nullptr);
        m_statusChannel->cancel();
    }
    m_disposed = true;
}

// Stops the watchdog on connected and on both ended states. disconnecting leaves it running, which
// does no harm because onWatchdog returns unless the status is connecting. The signal goes out
// even when the status repeats.
void AppleVpnBridge::setStatus(VpnStatus status) {
    m_status = status;
    if (status == VpnStatus::connected || isEnded(status)) m_watchdog.cancel();
    if (!m_disposed) emit statusChanges(status);
}

// Only the first failure of an attempt gets out; start clears the flag. Several paths may notice
// the same breakdown, such as a failed start call and the disconnected event that follows it, and
// the user is to see one message.
void AppleVpnBridge::publishFailure(TunFailure failure) {
    if (m_failurePublished) return;
    m_failurePublished = true;
    if (!m_disposed) emit failures(failure);
}

TunFailure AppleVpnBridge::startFailure(std::optional<QString> detail) const {
    return TunFailure{TunFailureKind::startFailed, std::move(detail), m_compat, std::nullopt};
}

// Shows error for kFailedSettle and then disconnected. A start during the sleep raises m_attempt,
// so the check afterwards fails and the new attempt keeps its connecting. The QPointer covers a
// bridge destroyed during the sleep.
QCoro::Task<> AppleVpnBridge::failAttempt() {
    QPointer<AppleVpnBridge> self(this);
    const quint64 attempt = m_attempt;
    setStatus(VpnStatus::error);
    co_await TimerService::instance().sleepFor(kFailedSettle);
    if (self && self->isCurrent(attempt)) self->setStatus(VpnStatus::disconnected);
}

// Prepares the working directory and the configuration, then takes one of two paths: system-proxy
// mode sends a single native call, tunnel mode probes, installs and starts. Both paths collect
// their error in `failure` and meet again below for the common ending.
QCoro::Task<> AppleVpnBridge::start(ConnectRequest request) {
    QPointer<AppleVpnBridge> self(this);
    const quint64 attempt = ++m_attempt;
    const bool compat = request.tunnelMode == TunnelMode::systemProxy;
    m_compat = compat;
    m_port = request.mixedPort;
    // What an earlier attempt left is cleared before the first co_await, because events can arrive
    // during every wait. With m_progressSeen still true, for example, a late "disconnected" of the
    // previous session would count as the failure of this attempt instead of being checked first.
    m_progressSeen = false;
    m_failurePublished = false;
    m_stopRequested = false;
    m_startCallSent = false;
    m_appStopPending = false;
    m_watchdogExtended = false;
    m_compatStartReturned = false;
    m_compatEarlyStop = false;
    m_stopCause = StopCause{};
    m_pendingStopCause.reset();
    m_lastCoreError.reset();
    m_pendingErrorFetch.reset();
    setStatus(VpnStatus::connecting);

    QString workingDir;
    std::exception_ptr dirFailure;
    try {
        QCoro::Task<QString> resolving = coreWorkingDir();
        workingDir = co_await resolving;
    } catch (...) {
        dirFailure = std::current_exception();
    }
    // A newer attempt owns the bridge now; this one just ends.
    if (!self || !self->isCurrent(attempt)) co_return;
    if (dirFailure) {
        AppLog::error(QStringLiteral("apple vpn: basePath resolution failed"), LogError(dirFailure));
        publishFailure(startFailure());
        QCoro::Task<> failing = failAttempt();
        co_await failing;
        co_return;
    }

    QString json;
    std::exception_ptr mergeFailure;
    try {
        json = mergeCoreConfig(request, workingDir);
    } catch (...) {
        mergeFailure = std::current_exception();
    }
    if (mergeFailure) {
        AppLog::warn(QStringLiteral("apple vpn config merge failed"), LogError(mergeFailure));
        // The published failure carries no detail here, so the reason is kept for lastCoreError to
        // hand out.
        m_lastCoreError = "config merge: " + exceptionText(mergeFailure);
        publishFailure(startFailure());
        QCoro::Task<> failing = failAttempt();
        co_await failing;
        co_return;
    }

    // Stopped while the configuration was prepared: no start call goes out.
    if (m_stopRequested) co_return;

    QVariantMap args{{QStringLiteral("ipv6"), request.ipv6}};
    // Has to run before configJson is inserted: it adds the rule-set files to args and returns the
    // configuration text that matches them. It resolves relative paths against m_coreWorkingDir,
    // which the wait for coreWorkingDir above has set.
    if (!compat && AppConfig::activeChannel().id == u"macos_developer_id") json = collectRuleSetFiles(json, args);
    args.insert(QStringLiteral("configJson"), json);

    std::exception_ptr failure;
    if (compat) {
        args.insert(QStringLiteral("port"), m_port);
        // Set before the call, not after it: a stop that arrives while the call is out must find
        // it set, so that it waits for the native end instead of declaring the attempt
        // disconnected itself.
        m_startCallSent = true;
        try {
            QCoro::Task<QVariant> starting = invokeApple(QStringLiteral("compat.start"), args);
            co_await starting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        // Set after a failed call too. From here on onStatusEvent ends the attempt itself on a
        // stop without progress, instead of leaving a note in m_compatEarlyStop.
        if (isCurrent(attempt)) m_compatStartReturned = true;
    } else {
        // This timer changes no state. It writes one log entry when probe, install and start
        // together take longer than kInstallPendingWarning.
        ScopedTimer pending;
        pending.startSingleShot(kInstallPendingWarning, [] {
            AppLog::warn(QStringLiteral("tun install/start pending >30s — NE session manager wedged?"));
        });
        bool started = false;
        try {
            QCoro::Task<QVariant> probing =
                invokeApple(QStringLiteral("tun.isInstalled"), QVariantMap(), kProfileProbe);
            const QVariant installed = co_await probing;
            if (!self) co_return;
            // With the profile already installed the watchdog counts from here. Otherwise
            // tun.install may have to wait for the user's consent, and the watchdog is armed only
            // once tun.start has returned.
            if (isTrue(installed) && m_status == VpnStatus::connecting) armWatchdog();
            // Stays set through tun.start. Meanwhile scheduleReplayCheck and
            // confirmProfileMidConnect return at once, so a "disconnected" or "invalid" caused by
            // the installation is not taken for a failed connect.
            m_installing = true;
            QCoro::Task<QVariant> installing = invokeApple(QStringLiteral("tun.install"));
            co_await installing;
            if (!self) co_return;
            // The install can outlast the attempt. After a stop, a newer start or an ended status
            // no start call goes out, and `started` stays false.
            if (isCurrent(attempt) && !m_stopRequested && !isEnded(m_status)) {
                m_startCallSent = true;
                QCoro::Task<QVariant> starting = invokeApple(QStringLiteral("tun.start"), args);
                co_await starting;
                if (!self) co_return;
                started = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        m_installing = false;
        pending.cancel();
        // Neither failed nor started means that the attempt ended during the install. Whatever
        // ended it has already set the status, so nothing is published here.
        if (!failure && !started) co_return;
    }

    if (failure) {
        QCoro::Task<> handling = handleStartError(failure, attempt);
        co_await handling;
        co_return;
    }
    // The native side has accepted a start that was stopped, replaced or ended while the call was
    // out, so the session it may have opened is told to stop.
    if (!isCurrent(attempt) || m_stopRequested || isEnded(m_status)) {
        sendStopQuietly(compat);
        co_return;
    }
    // System-proxy mode has no watchdog: a stop event that came before any
    // progress (held back while the start call ran) ends the attempt here,
    // or it would stay connecting for good.
    if (compat && m_compatEarlyStop && !m_progressSeen && m_status == VpnStatus::connecting) {
        AppLog::warn(QStringLiteral("compat connect failed: status went to disconnected before any progress"));
        publishFailure(startFailure());
        QCoro::Task<> failing = failAttempt();
        co_await failing;
        co_return;
    }
    // The connected event may have come before the call returned, hence the test. If the watchdog
    // already runs since the probe, arming it again starts the delay anew.
    if (!compat && m_status == VpnStatus::connecting) armWatchdog();
}

// Nobody waits for the result. callApple logs a failure instead of throwing it, so the detached
// task has no error to pass on.
void AppleVpnBridge::sendStopQuietly(bool compat) {
    const QString method = compat ? QStringLiteral("compat.stop") : QStringLiteral("tun.stop");
    fireAndForget(callApple(method));
}

QCoro::Task<> AppleVpnBridge::handleStartError(std::exception_ptr error, quint64 attempt) {
    // A stop before the start call ended the attempt already (disconnected):
    // what its probe or install answers late is no failure of the user's.
    if (!isCurrent(attempt) || (m_stopRequested && !m_startCallSent)) co_return;
    QPointer<AppleVpnBridge> self(this);
    const StartError failure = classify(error);
    switch (failure.kind) {
        case StartError::Kind::platform: {
            AppLog::warn("apple vpn start failed: " + failure.code + " " + failure.message);
            // The question stands in for a failure message: this branch publishes none. Once the
            // user has answered, the break leads to failAttempt like the other cases.
            if (failure.code == u"compat_helper_requires_approval") {
                QCoro::Task<> asking = showHelperApprovalDialog();
                co_await asking;
                if (!self) co_return;
                break;
            }
            bool known = false;
            for (const KnownCode& code : kKnownCodes) {
                if (failure.code == QLatin1String(code.code)) {
                    publishFailure(TunFailure{code.kind, std::nullopt, false, std::nullopt});
                    known = true;
                    break;
                }
            }
            if (!known) {
                // The order matters for listeners: the native message and the running fetch are in
                // place before the failure is published, so one that calls lastCoreError at once
                // waits for the better text and falls back to this message.
                m_lastCoreError = failure.message;
                fetchLastDisconnectError();
                publishFailure(startFailure(failure.message));
            }
            break;
        }
        // Of the native calls start makes, only the tun.isInstalled probe has a limit, so a
        // timeout is put down to the probe.
        case StartError::Kind::timeout:
            AppLog::warn(QStringLiteral("apple vpn: tun.isInstalled probe timed out — NE unresponsive"));
            publishFailure(startFailure(QStringLiteral("ne_probe_timeout")));
            break;
        case StartError::Kind::other:
            AppLog::warn(QStringLiteral("apple vpn start failed"), failure.error);
            publishFailure(startFailure());
            break;
    }
    QCoro::Task<> failing = failAttempt();
    co_await failing;
}

QCoro::Task<> AppleVpnBridge::stop() {
    // Read before setStatus below. Once the status is disconnecting, isEnded would be false even
    // for an attempt that ended long ago, and stop would then wait for an event that never comes.
    const bool running = m_startCallSent && !isEnded(m_status);
    m_stopRequested = true;
    // Tells onStatusEvent that the coming "disconnected" is the app's own doing, so the cause is
    // known without asking the native side for it.
    m_appStopPending = true;
    stopTamperCheck();
    setStatus(VpnStatus::disconnecting);
    if (!running) {
        // The native side runs nothing of this attempt, so no end of the stop
        // would ever be reported.
        m_appStopPending = false;
        m_stopCause = StopCause::appRequested();
        m_pendingStopCause.reset();
        setStatus(VpnStatus::disconnected);
    }
    // The call goes out even when the status was settled above. Its answer sets no status: for a
    // running session the end arrives as a status event, so an error here is only logged.
    const QString method = m_compat ? QStringLiteral("compat.stop") : QStringLiteral("tun.stop");
    try {
        QCoro::Task<QVariant> stopping = invokeApple(method);
        co_await stopping;
    } catch (const PlatformException& error) {
        AppLog::warn("apple vpn stop failed: " + error.code() + " " + error.message());
    } catch (...) {
        AppLog::warn(QStringLiteral("apple vpn stop failed"), LogError(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> AppleVpnBridge::recentCoreLogs() {
    // none stands for a failed call, a timeout and an empty text alike. onWatchdog relies on this
    // when it takes a missing log as a sign of a silent provider.
    QCoro::Task<std::optional<QVariant>> call = callApple(QStringLiteral("tun.recentCoreLogs"), {}, kShortCall);
    const std::optional<QVariant> answer = co_await call;
    co_return textOf(answer);
}

QCoro::Task<std::optional<QString>> AppleVpnBridge::probeDiag() {
    QCoro::Task<std::optional<QVariant>> call = callApple(QStringLiteral("tun.probeDiag"), {}, kShortCall);
    const std::optional<QVariant> answer = co_await call;
    co_return textOf(answer);
}

QCoro::Task<std::optional<QString>> AppleVpnBridge::tunStatus() {
    QCoro::Task<std::optional<QVariant>> call = callApple(QStringLiteral("tun.status"), {}, kShortCall);
    const std::optional<QVariant> answer = co_await call;
    co_return textOf(answer);
}

// Asks three sources in order: the rule-set service, the native side and the application-support
// directory. The first usable path is remembered, so later calls answer without waiting. When even
// the last one cannot be used it throws, and start ends the attempt as failed.
QCoro::Task<QString> AppleVpnBridge::coreWorkingDir() {
    if (m_coreWorkingDir) co_return QString(*m_coreWorkingDir);
    QPointer<AppleVpnBridge> self(this);
    if (auto* ruleSets = ServiceRegistry::instance().find<RuleSetServiceInterface>()) {
        QString path;
        try {
            QCoro::Task<QString> asking = ruleSets->coreWorkingDir();
            path = co_await asking;
        } catch (...) {
            // A service that fails counts as one without an answer, and the search goes on with
            // the native side.
            path.clear();
        }
        if (!self) co_return path;
        if (!path.isEmpty()) {
            m_coreWorkingDir = path;
            co_return path;
        }
    }
    QCoro::Task<QString> asking =
        callNative<QString>(QStringLiteral("core.workingDir"), QString::fromLatin1(NativeHost::kVpnChannel),
                            QStringLiteral("core.workingDir"), {}, QString(), kWorkingDirCall);
    const QString answered = co_await asking;
    if (!self) co_return answered;
    // The native path must exist as a directory or be creatable as one. If it is not, the
    // application-support directory is tried before the start is given up.
    if (!answered.isEmpty() && QDir().mkpath(answered) && QFileInfo(answered).isDir()) {
        m_coreWorkingDir = answered;
        co_return answered;
    }
    const QString support = AppPaths::applicationSupportDirectory();
    if (support.isEmpty()) throw StateError("no application-support directory");
    if (!QDir().mkpath(support) || !QFileInfo(support).isDir())
        throw FileSystemError(QStringLiteral("cannot create"), support);
    m_coreWorkingDir = support;
    co_return support;
}

// Reads each local rule-set file into args under "ruleSetFiles", keyed by its bare name, and makes
// the configuration refer to that name. A path "rules/a.srs" is read from the working directory,
// its bytes are stored under "a.srs" and the entry's path becomes "a.srs". The text comes back as
// it was when it lacks the expected shape, needs no change or cannot be parsed.
QString AppleVpnBridge::collectRuleSetFiles(const QString& json, QVariantMap& args) {
    try {
        WireJson config = parseWire(json.toUtf8());
        if (!config.is_object()) return json;
        const auto route = config.find("route");
        if (route == config.end() || !route->is_object()) return json;
        const auto ruleSets = route->find("rule_set");
        if (ruleSets == route->end() || !ruleSets->is_array()) return json;
        const QString workingDir = m_coreWorkingDir.value_or(QString());
        QVariantMap files;
        QSet<QString> pruned;
        bool changed = false;
        for (WireJson& entry : *ruleSets) {
            if (!entry.is_object()) continue;
            const auto text = [&entry](const char* key) {
                const auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                            : QString();
            };
            if (!entry.contains("type") || entry["type"] != "local") continue;
            const QString path = text("path");
            if (path.isEmpty()) continue;
            const QString tag = text("tag");
            try {
                const QString file = path.startsWith(u'/') ? path : workingDir + "/" + path;
                // The tunnel gets only files of the core's own directory.
                if (!resolvesInside(file, workingDir))
                    throw FileSystemError(QStringLiteral("outside the core working directory"));
                const QString name = QFileInfo(file).fileName();
                QFile source(file);
                if (!source.open(QIODevice::ReadOnly)) throw FileSystemError(source.errorString(), file);
                const QByteArray bytes = source.readAll();
                if (source.error() != QFileDevice::NoError) throw FileSystemError(source.errorString(), file);
                files.insert(name, bytes);
                if (path != name) {
                    entry["path"] = name.toStdString();
                    changed = true;
                }
            } catch (const std::exception& error) {
                AppLog::warn("rule_set: read \"" + path + "\" failed, pruning " + (tag.isEmpty() ? path : tag) + " (" +
                             QString::fromUtf8(error.what()) + ")");
                // One unreadable file does not prevent the start. Its tag is only collected here;
                // pruneRuleSets works on the configuration after the loop, when no iteration over
                // the array is running any more.
                if (!tag.isEmpty()) pruned.insert(tag);
            }
        }
        if (!pruned.isEmpty()) pruneRuleSets(config, pruned);
        if (!files.isEmpty()) args.insert(QStringLiteral("ruleSetFiles"), files);
        if (!pruned.isEmpty() || changed) return toWireText(config);
        return json;
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("rule_set: collect files for tunnel options failed"), LogError(error));
        return json;
    }
}

void AppleVpnBridge::armWatchdog(std::chrono::milliseconds delay) {
    // One timer serves the first delay and the extension, so an earlier arming is dropped before
    // the new delay begins.
    m_watchdog.cancel();
    m_watchdog.startSingleShot(delay, [this] { fireAndForget(onWatchdog()); });
}

// Judges a tunnel still connecting when the delay is over. It reads the recent core logs and the
// NE status, and the diagnostic probe when neither shows life. The result is one of three: adopt a
// connection whose event got lost, grant one extension, or fail with the findings attached.
QCoro::Task<> AppleVpnBridge::onWatchdog() {
    if (m_status != VpnStatus::connecting) co_return;
    QPointer<AppleVpnBridge> self(this);
    const quint64 attempt = m_attempt;
    QCoro::Task<std::optional<QString>> reading = recentCoreLogs();
    const std::optional<QString> ring = co_await reading;
    if (!self) co_return;
    QCoro::Task<std::optional<QString>> asking = tunStatus();
    const std::optional<QString> ne = co_await asking;
    if (!self) co_return;
    std::optional<QString> probe;
    // An unanswered status compares unequal to "connected" too, so silence on both questions leads
    // to the probe.
    if (!ring && ne != u"connected") {
        QCoro::Task<std::optional<QString>> probing = probeDiag();
        probe = co_await probing;
        if (!self) co_return;
    }
    // Up to three native calls were awaited since the first test. The connected event, a stop or a
    // new attempt may have arrived meanwhile, and each of them makes the findings void.
    if (!isCurrent(attempt) || m_status != VpnStatus::connecting) co_return;

    if (ne == u"connected") {
        AppLog::warn(QStringLiteral("watchdog: NE reports connected but no event arrived — adopting"));
        m_progressSeen = true;
        setStatus(VpnStatus::connected);
        co_return;
    }
    if (ring && (ne == u"connecting" || ne == u"reasserting") && !m_watchdogExtended) {
        // Core logs together with a connecting status show a provider that works but is slow. The
        // flag grants the extension once per attempt, so the next firing has to adopt the
        // connection or fail.
        m_watchdogExtended = true;
        AppLog::warn(QStringLiteral("apple vpn connect slow — provider alive at 30s, extending 60s"));
        armWatchdog(kWatchdogExtension);
        co_return;
    }

    // "ok" means that logs were there and the probe was not needed; "null" means that the probe
    // was asked and gave nothing.
    const QString probeText = probe ? *probe : (ring ? QStringLiteral("ok") : QStringLiteral("null"));
    AppLog::warn("apple vpn connect timed out — no provider progress (ne=" + ne.value_or(QStringLiteral("?")) +
                 " probe=" + probeText + ")");
    QMap<QString, QString> diagnostics{
        {QStringLiteral("ne_status"), ne.value_or(QStringLiteral("(unknown)"))},
        {QStringLiteral("core_ring"), ring ? QStringLiteral("ok") : QStringLiteral("null")}};
    if (probe) diagnostics.insert(QStringLiteral("probe"), *probe);
    // Published before tun.stop goes out. The stop can bring a "disconnected" event that publishes
    // a bare start failure, and since only the first failure counts, this one with its diagnostics
    // has to come first.
    publishFailure(TunFailure{TunFailureKind::startFailed, QStringLiteral("connect timeout: no provider progress"),
                              m_compat, diagnostics});
    QCoro::Task<std::optional<QVariant>> stopping = callApple(QStringLiteral("tun.stop"));
    co_await stopping;
    if (!self) co_return;
    setStatus(VpnStatus::error);
    co_await TimerService::instance().sleepFor(kFailedSettle);
    // The event of the stop may already have moved the status on during the sleep; only an error
    // that still stands is replaced.
    if (self && self->isCurrent(attempt) && self->m_status == VpnStatus::error)
        self->setStatus(VpnStatus::disconnected);
}

void AppleVpnBridge::fetchLastDisconnectError() {
    // The running read is kept so that lastCoreError can wait for it. A later fetch takes the
    // place of an earlier one.
    m_pendingErrorFetch.emplace(readLastDisconnectError(m_attempt));
}

QCoro::Task<> AppleVpnBridge::readLastDisconnectError(quint64 attempt) {
    QPointer<AppleVpnBridge> self(this);
    // Runs without a limit, as its reader bounds its own wait with kReaderWait. An empty or failed
    // answer leaves m_lastCoreError alone, so a message stored by handleStartError survives.
    QCoro::Task<std::optional<QVariant>> call = callApple(QStringLiteral("tun.lastDisconnectError"));
    const std::optional<QVariant> answer = co_await call;
    const std::optional<QString> text = textOf(answer);
    if (!self || !text || !self->isCurrent(attempt)) co_return;
    self->m_lastCoreError = text;
    AppLog::warn("core error: " + *text);
}

QCoro::Task<> AppleVpnBridge::showHelperApprovalDialog() {
    QCoro::Task<bool> asking =
        ConnectionUi::askQuestion(appText(QStringLiteral("compat.helper.requires_approval.title")),
                                  appText(QStringLiteral("compat.helper.requires_approval.body")),
                                  appText(QStringLiteral("compat.helper.requires_approval.open")));
    const bool open = co_await asking;
    if (open) ConnectionUi::openExternal(QString::fromLatin1(kLoginItemsPane));
}

// Waits up to kReaderWait for a running fetch and then answers what m_stopCause holds. The awaited
// value can be dropped because readStopCause stores it in that field itself. After a timeout or an
// error the caller gets the cause known so far.
QCoro::Task<StopCause> AppleVpnBridge::lastStopCause() {
    QPointer<AppleVpnBridge> self(this);
    if (m_pendingStopCause) {
        try {
            QCoro::Task<StopCause> waiting = m_pendingStopCause->waitFor(kReaderWait);
            co_await waiting;
        } catch (...) {
        }
        if (!self) co_return StopCause{};
    }
    co_return StopCause(m_stopCause);
}

// Works like lastStopCause: the fetch writes m_lastCoreError, the wait only gives it time to do
// so, and a wait that runs out yields the text already there, or none.
QCoro::Task<std::optional<QString>> AppleVpnBridge::lastCoreError() {
    QPointer<AppleVpnBridge> self(this);
    if (m_pendingErrorFetch) {
        try {
            QCoro::Task<> waiting = m_pendingErrorFetch->waitFor(kReaderWait);
            co_await waiting;
        } catch (...) {
        }
        if (!self) co_return std::nullopt;
    }
    co_return std::optional<QString>(m_lastCoreError);
}

// The order of the tests matters. "tampered" is no status at all, "invalid" during a connect has
// to be confirmed first, and a stop before any progress is held back. What passes these tests is
// applied as the new status.
void AppleVpnBridge::onStatusEvent(const QVariant& value) {
    if (m_disposed) return;
    const QString text = eventText(value);
    if (text == u"tampered") {
        // Ignored while warm-up checks are left, and once m_tampered is set, so one finding raises
        // one toast.
        if (m_warmUpChecks < 1 && !m_tampered) {
            publishTampered(true);
            AppToast::warning(appText(QStringLiteral("vpn.compat.tampered.toast")));
        }
        return;
    }
    const VpnStatus next = statusOfText(text);
    const VpnStatus old = m_status;
    // Not believed at once: confirmProfileMidConnect asks about the profile before the attempt
    // fails. In any other state the text goes on and counts as disconnected.
    if (text == u"invalid" && old == VpnStatus::connecting) {
        fireAndForget(confirmProfileMidConnect());
        return;
    }
    if (next == VpnStatus::connecting || next == VpnStatus::connected) {
        m_progressSeen = true;
        // A connection that stands voids an app stop still waiting for its event. A later
        // disconnect is then looked up natively instead of being credited to the app.
        if (next == VpnStatus::connected) m_appStopPending = false;
    }
    const bool stopping = next == VpnStatus::disconnected || next == VpnStatus::disconnecting;
    // Such an event may be a replay of the previous session's state. For example, start has set
    // connecting and the native side sends its old "disconnected": no progress was seen, so a
    // tunnel stays connecting and scheduleReplayCheck finds out later.
    if (stopping && old == VpnStatus::connecting && !m_progressSeen) {
        if (!m_compat) {
            fireAndForget(scheduleReplayCheck());
        } else if (m_compatStartReturned) {
            // System-proxy mode has no watchdog and replays nothing: a stop
            // before any progress is a failed start.
            AppLog::warn("compat connect failed: status went to " + enumValueName(next) + " before any progress");
            publishFailure(startFailure());
            fireAndForget(failAttempt());
        } else {
            // The start call is still out; its end decides (see start).
            m_compatEarlyStop = true;
        }
        return;
    }

    if (next == VpnStatus::connected && m_compat) startTamperCheck();
    if (stopping) {
        stopTamperCheck();
        if (!m_compat) {
            // A tunnel that gets here from connecting had shown progress before, so this is a true
            // failure. From connected or disconnecting only the error text is fetched, since the
            // end of a running session is not a failed start.
            if (old == VpnStatus::connecting && next == VpnStatus::disconnected) {
                AppLog::warn("TUN connect failed: status went to " + enumValueName(next));
                publishFailure(TunFailure{TunFailureKind::startFailed, std::nullopt, false, std::nullopt});
                fetchLastDisconnectError();
            } else if (old == VpnStatus::connected || old == VpnStatus::disconnecting) {
                fetchLastDisconnectError();
            }
        }
    }

    // Only the "disconnected" of a tunnel needs a cause. Every other change is applied at once and
    // forgets the previous cause, the end of a system-proxy session included.
    if (next != VpnStatus::disconnected || m_compat) {
        m_stopCause = StopCause{};
        setStatus(next);
    } else if (m_appStopPending) {
        m_appStopPending = false;
        m_stopCause = StopCause::appRequested();
        // Dropped so that lastStopCause does not wait for a fetch whose answer is no longer
        // needed.
        m_pendingStopCause.reset();
        setStatus(VpnStatus::disconnected);
    } else {
        // The status stays as it is until the cause has been asked for, so that a listener
        // reacting to disconnected can already find it.
        fireAndForget(publishTunDisconnect(old));
    }
}

QCoro::Task<> AppleVpnBridge::publishTunDisconnect(VpnStatus old) {
    QPointer<AppleVpnBridge> self(this);
    const quint64 attempt = m_attempt;
    SharedTask<StopCause> fetching = fetchStopCause();
    try {
        // Bounded, because the status change must not hang on the native answer. When the time
        // runs out or the fetch fails, the disconnect is published without a known cause.
        QCoro::Task<StopCause> waiting = fetching.waitFor(kStopCauseWait);
        co_await waiting;
    } catch (...) {
    }
    if (!self || !self->isCurrent(attempt)) co_return;
    // Applied only if nothing else happened during the wait. If the old status was connected and
    // "reasserting" came meanwhile, the status is now connecting and the late disconnect is
    // dropped; a stop begun by the app still lets it through.
    if (self->m_status == old || self->m_status == VpnStatus::disconnecting) self->setStatus(VpnStatus::disconnected);
}

SharedTask<StopCause> AppleVpnBridge::fetchStopCause() {
    SharedTask<StopCause> fetching(readStopCause(m_attempt));
    // Kept so that lastStopCause joins this read instead of sending a second native call.
    m_pendingStopCause = fetching;
    return fetching;
}

QCoro::Task<StopCause> AppleVpnBridge::readStopCause(quint64 attempt) {
    QPointer<AppleVpnBridge> self(this);
    QCoro::Task<std::optional<QVariant>> call = callApple(QStringLiteral("tun.lastStopReason"), {}, kShortCall);
    const std::optional<QVariant> answer = co_await call;
    const StopCause result = answer ? parseStopCause(*answer) : StopCause{};
    if (!self) co_return result;
    // The cause of an older attempt is not stored. The task therefore answers with the field
    // below, not with its own result, so a waiting caller gets what holds for the bridge now.
    if (self->isCurrent(attempt)) self->m_stopCause = result;
    AppLog::info("stop cause: " + result.reason + " (src=" + result.source + ")");
    co_return StopCause(self->m_stopCause);
}

// Finds out whether a "disconnected" held back by onStatusEvent was a replay or the real end.
// After kReplayCheckDelay it asks for the tunnel status, and the attempt fails only if the native
// side still calls itself disconnected or invalid.
QCoro::Task<> AppleVpnBridge::scheduleReplayCheck() {
    if (m_compat || m_installing || m_replayCheckScheduled) co_return;
    QPointer<AppleVpnBridge> self(this);
    m_replayCheckScheduled = true;
    const quint64 attempt = m_attempt;
    co_await TimerService::instance().sleepFor(kReplayCheckDelay);
    if (!self) co_return;
    // Cleared before the tests below, so that an event arriving during the status call can
    // schedule a check of its own.
    m_replayCheckScheduled = false;
    if (!isCurrent(attempt) || m_status != VpnStatus::connecting || m_progressSeen || m_installing) co_return;
    QCoro::Task<std::optional<QString>> asking = tunStatus();
    const std::optional<QString> settled = co_await asking;
    // No answer proves nothing either way, so the attempt stays connecting and is left to the
    // watchdog.
    if (!self || !settled || !isCurrent(attempt) || m_status != VpnStatus::connecting) co_return;
    if (*settled != u"disconnected" && *settled != u"invalid") co_return;  // the held-back event was a replay
    AppLog::warn("TUN connect failed: NE settled at " + *settled + " after suppressed replay");
    publishFailure(TunFailure{TunFailureKind::startFailed, std::nullopt, false, std::nullopt});
    fetchLastDisconnectError();
    QCoro::Task<> settling = settleAfterFailure(attempt);
    co_await settling;
}

// Differs from failAttempt in two points: the caller passes the attempt it judged, and
// disconnected follows only while error still stands, so a status set during the sleep is not
// overwritten.
QCoro::Task<> AppleVpnBridge::settleAfterFailure(quint64 attempt) {
    QPointer<AppleVpnBridge> self(this);
    setStatus(VpnStatus::error);
    co_await TimerService::instance().sleepFor(kFailedSettle);
    if (self && self->isCurrent(attempt) && self->m_status == VpnStatus::error)
        self->setStatus(VpnStatus::disconnected);
}

QCoro::Task<> AppleVpnBridge::confirmProfileMidConnect() {
    if (m_compat || m_installing || m_profileCheckRunning) co_return;
    QPointer<AppleVpnBridge> self(this);
    // Repeated "invalid" events share one check. The flag falls as soon as the answer is in,
    // whatever it says.
    m_profileCheckRunning = true;
    const quint64 attempt = m_attempt;
    QCoro::Task<std::optional<QVariant>> asking =
        callApple(QStringLiteral("tun.isInstalled"), {{QStringLiteral("forceReload"), true}}, kProfileProbe);
    const std::optional<QVariant> answer = co_await asking;
    if (!self) co_return;
    m_profileCheckRunning = false;
    // A timeout or a failed call is no proof that the profile is gone, so the attempt goes on.
    // Only an answer other than true ends it.
    if (!answer) co_return;
    if (!isCurrent(attempt) || m_status != VpnStatus::connecting || isTrue(*answer)) co_return;
    AppLog::warn(QStringLiteral("invalid mid-connect confirmed: VPN profile is gone"));
    publishFailure(TunFailure{TunFailureKind::profileInvalid, std::nullopt, false, std::nullopt});
    setStatus(VpnStatus::error);
    co_await TimerService::instance().sleepFor(kFailedSettle);
    if (self && self->isCurrent(attempt)) self->setStatus(VpnStatus::disconnected);
}

// Either function may be empty; startTamperCheck and its timer test for that before they call one.
void AppleVpnBridge::setTamperCheck(TamperCheck check) {
    m_tamperCheck = std::move(check);
}

void AppleVpnBridge::startTamperCheck() {
    m_tamperTimer.cancel();
    // Answers that belong to an earlier run carry an older number and are dropped by
    // loadKnownServices and checkHelper.
    const quint64 generation = ++m_tamperGeneration;
    m_tampered = false;
    m_warmUpChecks = kTamperWarmUpChecks;
    if (m_tamperCheck.listServices) fireAndForget(loadKnownServices(generation));
    m_tamperTimer.startPeriodic(kTamperInterval, [this] {
        // A check that takes longer than kTamperInterval is not overlapped by the next one: the
        // ticks that fall into it do nothing.
        if (m_tamperCheck.check && !m_tamperCheckInFlight) fireAndForget(runTamperCheck());
    });
}

QCoro::Task<> AppleVpnBridge::runTamperCheck() {
    QPointer<AppleVpnBridge> self(this);
    m_tamperCheckInFlight = true;
    // First: asking is what makes the shell take up a helper started in
    // place of a lost one, before the proxies are read.
    QCoro::Task<> asking = checkHelper(m_tamperGeneration);
    co_await asking;
    if (!self) co_return;
    try {
        QCoro::Task<> checking = m_tamperCheck.check(self);
        co_await checking;
    } catch (...) {
        // Logged and swallowed, because the flag below has to be cleared after a failed check too.
        // Left set, it would keep every later tick from running a check.
        AppLog::warn("[proxy-check] error: " + exceptionText(std::current_exception()));
    }
    if (self) self->m_tamperCheckInFlight = false;
}

QCoro::Task<> AppleVpnBridge::loadKnownServices(quint64 generation) {
    QPointer<AppleVpnBridge> self(this);
    QCoro::Task<QStringList> listing = m_tamperCheck.listServices();
    const QStringList services = co_await listing;
    // stopTamperCheck clears the known services and raises the generation. Without this test a
    // list that arrives late would fill the set again.
    if (!self || self->m_tamperGeneration != generation) co_return;
    self->m_knownServices = QSet<QString>(services.begin(), services.end());
}

// Raises the generation as well, so that answers still under way are ignored. false is published
// only where true stood before, which spares listeners a signal without a change.
void AppleVpnBridge::stopTamperCheck() {
    m_tamperTimer.cancel();
    ++m_tamperGeneration;
    m_knownServices.clear();
    if (m_tampered) publishTampered(false);
    if (m_helperLost) publishHelperLost(false);
}

void AppleVpnBridge::publishHelperLost(bool lost) {
    m_helperLost = lost;
    if (!m_disposed) emit helperLostChanges(lost);
}

QCoro::Task<> AppleVpnBridge::checkHelper(quint64 generation) {
    QPointer<AppleVpnBridge> self(this);
    std::optional<QString> answer;
    // Quietly: a native side that does not answer it says nothing of the helper.
    try {
        QCoro::Task<QVariant> asking = invokeApple(QStringLiteral("helper.status"), {}, kShortCall);
        answer = textOf(co_await asking);
    } catch (...) {
    }
    // No answer leaves the last verdict in place, and so does one that arrives after the check was
    // stopped or started anew.
    if (!self || self->m_tamperGeneration != generation || !self->isTamperCheckRunning() || !answer) co_return;
    // Just these two texts count as lost; any other answer counts as a helper that is there.
    const bool lost = *answer == u"notFound" || *answer == u"notRegistered";
    // Only a change is logged and published, or the periodic check would repeat the same finding
    // at every interval.
    if (lost == self->m_helperLost) co_return;
    if (lost)
        AppLog::warn("[proxy-check] the privileged helper is not running (helper.status: " + *answer + ")");
    else
        AppLog::info(QStringLiteral("[proxy-check] the privileged helper is back"));
    self->publishHelperLost(lost);
}

// A missing helper gets its own message whichever repair failed. Other native codes, and a null
// error for failures without a code, show the text of otherwiseKey.
void AppleVpnBridge::showRepairFailure(const PlatformException* error, const char* otherwiseKey) {
    const bool noHelper = error && error->code() == u"helper_unavailable";
    AppToast::error(
        appText(noHelper ? QStringLiteral("vpn.compat.helper_unavailable") : QString::fromLatin1(otherwiseKey)));
}

// A best effort that callers need not guard: an error, a timeout or an answer that is no list
// yields an empty list, and errors leave just a debug entry.
QCoro::Task<QStringList> AppleVpnBridge::clearLeftoverProxy(int port) {
    QStringList cleared;
    try {
        QCoro::Task<QVariant> clearing =
            invokeApple(QStringLiteral("compat.clearLeftoverProxy"), {{QStringLiteral("port"), port}}, kLeftoverCall);
        const QVariant answer = co_await clearing;
        if (answer.canConvert<QStringList>()) cleared = answer.toStringList();
    } catch (...) {
        AppLog::debug("compat.clearLeftoverProxy failed: " + exceptionText(std::current_exception()));
    }
    co_return cleared;
}

void AppleVpnBridge::publishTampered(bool tampered) {
    m_tampered = tampered;
    if (!m_disposed) emit tamperChanges(tampered);
}

QCoro::Task<> AppleVpnBridge::clearProxy() {
    if (!m_compat || m_status != VpnStatus::connected) co_return;
    QPointer<AppleVpnBridge> self(this);
    try {
        QCoro::Task<QVariant> clearing = invokeApple(QStringLiteral("compat.clearProxy"));
        co_await clearing;
    } catch (const PlatformException& error) {
        AppLog::warn("clearProxy failed: " + error.code() + " " + error.message());
        showRepairFailure(&error, "vpn.compat.clear_failed");
        co_return;
    } catch (...) {
        AppLog::warn(QStringLiteral("clearProxy failed"), LogError(std::current_exception()));
        showRepairFailure(nullptr, "vpn.compat.clear_failed");
        co_return;
    }
    if (!self) co_return;
    // The check has to end first, or it could take the removal the user asked for as tampering. It
    // may also emit false on its way out, so the true below must come after it to stay the last
    // word.
    stopTamperCheck();
    // The banner offers the restore; the verdict itself stays clear.
    if (!m_disposed) emit tamperChanges(true);
}

QCoro::Task<> AppleVpnBridge::restoreProxy() {
    if (!m_compat || m_status != VpnStatus::connected) co_return;
    QPointer<AppleVpnBridge> self(this);
    try {
        QCoro::Task<QVariant> restoring = invokeApple(QStringLiteral("compat.restoreProxy"));
        co_await restoring;
    } catch (const PlatformException& error) {
        AppLog::warn("restoreProxy failed: " + error.code() + " " + error.message());
        showRepairFailure(&error, "vpn.compat.restore_failed");
        co_return;
    } catch (...) {
        AppLog::warn(QStringLiteral("restoreProxy failed"), LogError(std::current_exception()));
        showRepairFailure(nullptr, "vpn.compat.restore_failed");
        co_return;
    }
    if (!self) co_return;
    // Emitted without testing m_tampered, which is already false after clearProxy although
    // listeners were last told true. The check then starts over with a full warm-up.
    publishTampered(false);
    startTamperCheck();
}

#include "moc_apple_vpn_bridge.cpp"
