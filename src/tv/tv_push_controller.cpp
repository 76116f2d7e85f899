/*
 * Keeps the app's side of a pairing with one TV and turns what the TV reports into properties and
 * toasts. A typed address leads through key fetch, code confirmation and handshake; an accepted
 * pairing starts a status poll and an event stream, which feed the same status and reachability. A
 * pushed node gets a faster poll of its own, and poll or stream, whichever reports the outcome
 * first, clears the pending id. Coroutines that use members after a wait check a QPointer first.
 * Channels stop before the session is reset, so no timer asks an emptied session.
 */
#include "tv/tv_push_controller.h"

#include "account/account_devices_api.h"
#include "account/run_while_busy.h"
#include "api/core_config_service.h"
#include "api/transport_error.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/saturating_math.h"
#include "connection/vpn_settings_controller.h"
#include "nodes/server_list_controller.h"
#include "nodes/server_node.h"
#include "platform/app_lifecycle.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/url_launcher.h"
#include "support/channel_release.h"
#include "support/upgrade_controller.h"

#include <QCoreApplication>
#include <QUrl>

namespace {
// The native side gives up after 3 s; a host that never answers is given a little more.
constexpr std::chrono::milliseconds kLocalNetCheckLimit{4'000};

// A member that is not text is no match rather than an error.
bool textIs(const WireJson& object, const char* key, const char* value) {
    const WireJson& member = jsonMember(object, key);
    return member.is_string() && member.get<QString>() == QLatin1String(value);
}

std::optional<QString> textOf(const WireJson& object, const char* key) {
    const WireJson& member = jsonMember(object, key);
    if (!member.is_string()) return std::nullopt;
    return member.get<QString>();
}

// The id may be written as 12 or as 12.0, and both match 12. The integer branch comes first
// because a double holds whole numbers exactly only up to 2^53.
bool nodeIdIs(const WireJson& object, qint64 id) {
    const WireJson& member = jsonMember(object, "node_id");
    if (member.is_number_integer()) return member.get<qint64>() == id;
    if (member.is_number()) return member.get<double>() == static_cast<double>(id);
    return false;
}

// Four decimal octets of 0 to 255 without leading zeros. The system's parser
// also takes octal ("010" is 8), hexadecimal ("0x7f") and short forms
// ("127.1"), each of which would reach another address than the one typed.
bool isPlainIpv4(const QString& text) {
    const QStringList octets = text.split(u'.');
    if (octets.size() != 4) return false;
    for (const QString& octet : octets) {
        // The length limit also keeps toInt below from overflowing. "0" passes and "01" does not.
        if (octet.isEmpty() || octet.size() > 3 || (octet.size() > 1 && octet.front() == u'0')) return false;
        for (const QChar c : octet)
            if (c < u'0' || c > u'9') return false;
        if (octet.toInt() > 255) return false;
    }
    return true;
}

// A TV that answered its pairing sealed answers sealed from then on; a plain
// reply then comes from whoever else answers HTTP at its address.
bool isTrusted(const TvReply& reply, const TvSession& session) {
    return reply.sealed || !session.encryptedResponses();
}

// Answers `test` of the HTTP client's error, false for any other failure.
template <typename Test>
bool testTransportError(const std::exception_ptr& error, Test test) {
    // Rethrowing a null exception_ptr is undefined, so it is answered here.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return test(transport);
    } catch (...) {
        return false;
    }
}
}  // namespace

TvPushController::TvPushController(std::unique_ptr<TvSession> session, std::unique_ptr<TvPushPrompts> prompts,
                                   ServerListController& nodes, CoreConfigService& coreConfig,
                                   VpnSettingsController& vpnSettings, QObject* parent)
    : QObject(parent),
      m_session(std::move(session)),
      m_prompts(std::move(prompts)),
      m_nodes(&nodes),
      m_coreConfig(coreConfig),
      m_vpnSettings(&vpnSettings) {}

TvPushController::~TvPushController() {
    // Does nothing when onInit made no connection or onClose has already dropped it.
    QObject::disconnect(m_lifecycleConnection);
}

void TvPushController::onInit() {
    if (auto* lifecycle = ServiceRegistry::instance().find<AppLifecycle>())
        m_lifecycleConnection = connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (state == AppLifecycleState::resumed) onLifecycle();
        });
    // Runs on its own; until it answers, m_localNetOk is empty and a failure counts as a
    // local-network one only by its error text.
    fireAndForget(checkLocalNetworkAccess());
}

void TvPushController::onClose() {
    QObject::disconnect(m_lifecycleConnection);
    stopChannels();
    m_session->reset();
}

// Returns copies, so the result stays valid when the list changes. Empty once the list controller
// is gone.
QList<ServerNode> TvPushController::tvNodes() const {
    QList<ServerNode> nodes;
    if (!m_nodes) return nodes;
    for (const ServerNode& node : m_nodes->nodes())
        if (node.sealed) nodes.append(node);
    return nodes;
}

void TvPushController::setPaired(bool value) {
    // The new value is stored before the signal goes out, so a listener that reads the property
    // sees it.
    if (m_paired == value) return;
    m_paired = value;
    emit pairedChanged(value);
}

void TvPushController::setLostPairing(bool value) {
    if (m_lostPairing == value) return;
    m_lostPairing = value;
    emit lostPairingChanged(value);
}

void TvPushController::setReachable(bool value) {
    if (m_reachable == value) return;
    m_reachable = value;
    emit reachableChanged(value);
}

void TvPushController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void TvPushController::setTvStatus(std::optional<WireJson> status) {
    // Compares the whole JSON value, so a poll that brings the same status emits nothing.
    if (m_tvStatus == status) return;
    m_tvStatus = std::move(status);
    emit tvStatusChanged();
}

void TvPushController::setPendingNodeId(std::optional<qint64> id) {
    if (m_pendingNodeId == id) return;
    m_pendingNodeId = id;
    emit pendingNodeIdChanged();
}

// --- Pairing ---------------------------------------------------------------

QCoro::Task<> TvPushController::pairManually(QString address) {
    // A second request while one runs is dropped; it would reset the session that the first is
    // still using.
    if (m_pairingBusy) co_return;
    const QStringList parts = address.trimmed().split(u':');
    bool portOk = false;
    // An address with no colon gives one part and port 0, one with two colons gives three parts;
    // both are refused below.
    const int port = parts.size() == 2 ? parts[1].toInt(&portOk) : 0;
    // The host must be an IPv4 address and the port a real one before anything is sent.
    const bool hostOk = parts.size() == 2 && isPlainIpv4(parts[0]);
    if (!hostOk || !portOk || port < 1 || port > 65535) {
        AppToast::error(appText(QStringLiteral("tv_push.pair_failed")));
        co_return;
    }
    m_pairingBusy = true;
    QPointer<TvPushController> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> steps = pairSteps(parts[0], port);
        co_await steps;
    } catch (...) {
        // co_await is not allowed inside a handler, so the error is kept and dealt with below,
        // where the help dialog can be awaited.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        AppLog::error(QStringLiteral("TV manual pairing failed"), failure);
        // Drops the endpoint, key and client that a handshake may have left half set.
        m_session->reset();
        setPaired(false);
        if (isLocalNetworkFailure(failure)) {
            QCoro::Task<> help = localNetworkHelp(QStringLiteral("tv_push.pair_failed"));
            co_await help;
            if (!self) co_return;
        } else {
            AppToast::error(appText(QStringLiteral("tv_push.pair_failed")));
        }
    }
    // Also reached when the user declined the code, since pairSteps then returns normally.
    m_pairingBusy = false;
}

// Old channels and session go first. Then the key is fetched, the user compares the code made from
// that key, and only after a yes does the handshake use the same endpoint. Errors leave as
// exceptions for pairManually to handle.
QCoro::Task<> TvPushController::pairSteps(QString host, int port) {
    QPointer<TvPushController> self(this);
    stopChannels();
    m_session->reset();
    TvSession* session = m_session.get();
    QCoro::Task<TvEndpoint> fetching = runWhileBusy<TvEndpoint>(
        this, [session, host, port]() { return session->fetchTvKey(host, port); });
    const TvEndpoint endpoint = co_await fetching;
    if (!self) co_return;
    QCoro::Task<bool> asking = m_prompts->confirmCode(tvVerificationCode(endpoint));
    const bool confirmed = co_await asking;
    // A declined code is not an error: there is no toast, and no handshake request was sent.
    if (!self || !confirmed) co_return;
    const QString version = QCoreApplication::applicationVersion();
    QCoro::Task<TvPairResult> pairing = runWhileBusy<TvPairResult>(
        this, [session, endpoint, version]() { return session->pairHandshake(endpoint, version); });
    const TvPairResult result = co_await pairing;
    if (!self) co_return;
    applyPairResult(result);
}

// A version refusal arrives as a result and not as an exception; the session is emptied again and
// the toast depends on which side is too old.
void TvPushController::applyPairResult(const TvPairResult& result) {
    if (result.reason != PairRejectReason::none) {
        m_session->reset();
        setPaired(false);
        AppToast::error(appText(result.reason == PairRejectReason::tvTooOld ? QStringLiteral("tv_push.tv_too_old")
                                                                            : QStringLiteral("tv_push.app_too_old")));
        return;
    }
    // Must come before startChannels, whose first refreshStatus would otherwise find the
    // controller unpaired and stop the channels again.
    setPaired(true);
    setLostPairing(false);
    startChannels();
    fireAndForget(syncRuleSetsInBackground());
    pushUpgradeInfo();
    // reportDevice reads both values without a check, so this test is its precondition.
    if (result.tvId && result.channel) fireAndForget(reportDevice(result));
    AppToast::success(appText(QStringLiteral("tv_push.paired")));
}

// A failure here is only logged, and the pairing stands.
QCoro::Task<> TvPushController::syncRuleSetsInBackground() {
    try {
        QCoro::Task<> syncing = m_session->syncRuleSets();
        co_await syncing;
    } catch (...) {
        AppLog::error(QStringLiteral("TV sync failed after pairing"), std::current_exception());
    }
}

void TvPushController::pushUpgradeInfo() {
    QList<ChannelRelease> releases;
    try {
        auto* upgrade = ServiceRegistry::instance().find<UpgradeController>();
        // Thrown so that a missing controller shares the log line and early return of a failing
        // lookup.
        if (!upgrade) throw StateError("UpgradeController is not registered");
        releases = upgrade->tvReleases();
    } catch (const std::exception& error) {
        AppLog::debug("TV upgrade info push failed: " + QString::fromUtf8(error.what()));
        return;
    }
    if (releases.isEmpty()) return;
    // The request's own outcome is not reported.
    auto sending = [](TvSession* session, QList<ChannelRelease> list) -> QCoro::Task<> {
        try {
            QCoro::Task<> pushing = session->pushUpgradeInfo(std::move(list));
            co_await pushing;
        } catch (...) {
        }
    };
    // The lambda takes session and list as parameters because a coroutine keeps copies of those,
    // while captures would go with the lambda object once this method returns.
    fireAndForget(sending(m_session.get(), std::move(releases)));
}

// Takes the result by value because it can still be running after applyPairResult has returned.
QCoro::Task<> TvPushController::reportDevice(TvPairResult result) {
    try {
        auto* api = ServiceRegistry::instance().find<AccountDevicesApi>();
        if (!api) throw StateError("AccountDevicesApi is not registered");
        AccountDevicesApi::TvDeviceReport report;
        report.tvId = *result.tvId;
        report.channel = *result.channel;
        report.tvVersion = result.tvVersion;
        report.tvModel = result.tvModel;
        report.tvOs = result.tvOs;
        QCoro::Task<bool> reporting = api->reportTvDevice(std::move(report));
        co_await reporting;
    } catch (const std::exception& error) {
        AppLog::debug("TV device report failed: " + QString::fromUtf8(error.what()));
    } catch (...) {
        AppLog::debug(QStringLiteral("TV device report failed: unknown error"));
    }
}

// --- Channels --------------------------------------------------------------

void TvPushController::startChannels() {
    // Starting running channels again therefore leaves no second timer or stream, and the failure
    // counts begin at zero.
    stopChannels();
    m_statusFailures = 0;
    m_wsReconnectAttempts = 0;
    m_unpairedStatusCount = 0;
    setReachable(true);
    fireAndForget(refreshStatus());
    openEventStream();
    m_statusTimer.startPeriodic(kStatusInterval, [this] { fireAndForget(refreshStatus()); });
}

// May be called twice in a row. The stream's signals are cut before it is closed, so the closing
// does not reach onStreamEnded and start a reopen.
void TvPushController::stopChannels() {
    if (m_eventStream) m_eventStream->disconnect(this);
    m_eventStream.clear();
    m_listening = false;
    m_session->closeEventStream();
    m_statusTimer.cancel();
    m_reopenTimer.cancel();
    stopConnectPoll();
    // With poll and stream gone, nothing else would clear the pending id.
    setPendingNodeId(std::nullopt);
}

// One round of the status poll. Two failed requests mark the TV unreachable and three trusted
// "paired": false answers end the pairing, so one bad round does neither. An error that itself
// says not paired ends it at once.
QCoro::Task<> TvPushController::refreshStatus() {
    if (!m_paired) {
        // A call that finds the pairing gone also stops the timer that made it.
        stopChannels();
        co_return;
    }
    QPointer<TvPushController> self(this);
    std::exception_ptr failure;
    TvReply status;
    try {
        QCoro::Task<TvReply> fetching = m_session->fetchStatus();
        status = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        if (isNotPairedError(failure)) {
            markUnpaired();
            co_return;
        }
        // The first failure only counts. The second also clears the status, since an old one would
        // still look current.
        if (++m_statusFailures >= 2) {
            setReachable(false);
            setTvStatus(std::nullopt);
            setPendingNodeId(std::nullopt);
        }
        co_return;
    }
    // Checked before "paired" is read, so an untrusted reply can neither end the pairing nor count
    // as a success; the counters stay as they are.
    if (!isTrusted(status, *m_session)) {
        AppLog::warn(QStringLiteral("TV status: dropped unauthenticated reply"));
        co_return;
    }
    const WireJson& paired = jsonMember(status.object, "paired");
    if (paired.is_boolean() && !paired.get<bool>()) {
        if (++m_unpairedStatusCount >= 3) markUnpaired();
        co_return;
    }
    // Failed requests leave this count alone; a trusted status without "paired": false clears it.
    m_unpairedStatusCount = 0;
    setTvStatus(status.object);
    setReachable(true);
    m_statusFailures = 0;
}

void TvPushController::openEventStream() {
    if (m_eventStream) m_eventStream->disconnect(this);
    m_eventStream.clear();
    m_listening = false;
    TvEventStream* stream = m_session->openEventStream();
    // The session gives no stream when it has no endpoint, as after a reset.
    if (!stream) return;
    m_eventStream = stream;
    connect(stream, &TvEventStream::frame, this, &TvPushController::onFrame);
    connect(stream, &TvEventStream::ended, this, [this](const QString&) { onStreamEnded(); });
    // Means a stream is in place, not that its socket is connected yet; a failed connect comes
    // back through ended.
    m_listening = true;
}

// Frames arrive here already opened with the session key, as the session drops the others, so no
// trust check is needed. Whatever its event, a frame shows the TV is alive and clears both failure
// counts.
void TvPushController::onFrame(const WireJson& frame) {
    setReachable(true);
    m_statusFailures = 0;
    m_wsReconnectAttempts = 0;
    const std::optional<QString> event = textOf(frame, "event");
    if (event == QStringLiteral("status") || event == QStringLiteral("state_changed")) {
        setTvStatus(frame);
        if (!m_pendingNodeId) return;
        // Being connected to another node is no outcome for this push, so the wait goes on.
        if (textIs(frame, "state", "connected") && nodeIdIs(frame, *m_pendingNodeId)) {
            setPendingNodeId(std::nullopt);
            stopConnectPoll();
        } else if (textIs(frame, "state", "error")) {
            setPendingNodeId(std::nullopt);
            stopConnectPoll();
            AppToast::error(errorText(textOf(frame, "error")));
        }
    } else if (event == QStringLiteral("ping_results")) {
        const WireJson& pings = jsonMember(frame, "pings");
        if (!pings.is_object()) return;
        QHash<qint64, int> table;
        // JSON keys are text, so "12": 85 becomes 12 with 85. An entry whose key or value is not a
        // number is skipped alone, and the others are kept.
        for (auto it = pings.begin(); it != pings.end(); ++it) {
            bool ok = false;
            const qint64 id = QString::fromStdString(it.key()).toLongLong(&ok);
            if (!ok || !it.value().is_number()) continue;
            // Clamped, since the wire number can be wider than int.
            table.insert(id, saturatedToInt(jsonInt(it.value())));
        }
        if (table != m_tvPings) {
            m_tvPings = std::move(table);
            emit tvPingsChanged();
        }
    } else if (event == QStringLiteral("unpaired")) {
        markUnpaired();
    }
}

// Gives up only when three ends without a frame in between meet two failed status requests. With 5
// ends and 0 failed requests it still reopens, because the TV answers over HTTP.
void TvPushController::onStreamEnded() {
    m_listening = false;
    if (m_eventStream) m_eventStream->disconnect(this);
    m_eventStream.clear();
    ++m_wsReconnectAttempts;
    if (m_wsReconnectAttempts < 3 || m_statusFailures < 2) {
        if (!m_paired || !m_reachable) return;
        fireAndForget(refreshStatus());
        // A resume may open a stream during the delay, so the state is tested again when the timer
        // fires.
        m_reopenTimer.startSingleShot(kStreamReopenDelay, [this] {
            if (m_paired && m_reachable && !m_listening) openEventStream();
        });
        return;
    }
    // The status timer keeps running, so a later good status makes the TV reachable again.
    setReachable(false);
    setTvStatus(std::nullopt);
    setPendingNodeId(std::nullopt);
}

// Runs when the app resumes: asks at once instead of waiting for the next poll, and replaces a
// stream that ended meanwhile.
void TvPushController::onLifecycle() {
    if (!m_paired) return;
    fireAndForget(refreshStatus());
    if (!m_listening) openEventStream();
}

// For a pairing that the TV has ended, as against unpair: nothing is sent to the TV, and
// lostPairing is raised for the view.
void TvPushController::markUnpaired() {
    stopChannels();
    m_session->reset();
    setTvStatus(std::nullopt);
    setLostPairing(true);
    setPendingNodeId(std::nullopt);
    AppToast::info(appText(QStringLiteral("tv_push.tv_unpaired")));
}

// --- Push ------------------------------------------------------------------

QCoro::Task<> TvPushController::pushNode(qint64 nodeId) {
    // The push makes sure a core config is at hand, sends the node, then polls until the TV
    // reports an outcome. Unknown nodes and those without a sealed payload are ignored silently.
    if (!m_paired || !m_nodes) co_return;
    std::optional<ServerNode> node;
    for (const ServerNode& candidate : m_nodes->nodes())
        if (candidate.id == nodeId) {
            // A copy, because the list may change while this coroutine waits.
            node = candidate;
            break;
        }
    if (!node || !node->sealed) co_return;
    // Set before the first wait, so that an event frame arriving ahead of the HTTP reply already
    // finds the id to match.
    setPendingNodeId(nodeId);
    QPointer<TvPushController> self(this);
    std::exception_ptr failure;
    TvReply reply;
    try {
        // A failed refresh is fatal only when neither a fetched nor a built-in config exists; the
        // rethrow then reaches the outer handler. Otherwise the push goes on with what there is.
        if (!m_coreConfig.fetched()) {
            try {
                QCoro::Task<> loading = m_coreConfig.loadBundle();
                co_await loading;
            } catch (const std::exception& error) {
                if (!self) co_return;
                if (!m_coreConfig.fetched() && !m_coreConfig.builtIn()) throw;
                AppLog::warn("core-config refresh failed, pushing bundled config: " + QString::fromUtf8(error.what()));
            }
            if (!self) co_return;
        }
        // The settings controller may be gone after the wait; a default region is used then.
        const CoreRegion region = m_vpnSettings ? m_vpnSettings->currentRegion() : CoreRegion{};
        const QString baseConfig =
            selectBaseCoreConfig(m_coreConfig, region, CoreStack::v4).value_or(QStringLiteral("{}"));
        QCoro::Task<TvReply> connecting = m_session->connectNode(*node, baseConfig);
        reply = co_await connecting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // During the wait another push may have put its own id here, and that one must stay.
        if (m_pendingNodeId == nodeId) setPendingNodeId(std::nullopt);
        if (isNotPairedError(failure)) {
            markUnpaired();
            co_return;
        }
        AppLog::error(QStringLiteral("TV connect request failed"), failure);
        if (isLocalNetworkFailure(failure)) {
            QCoro::Task<> help = localNetworkHelp(QStringLiteral("tv_push.push_failed"));
            co_await help;
            co_return;
        }
        AppToast::error(appText(QStringLiteral("tv_push.push_failed")));
        co_return;
    }
    const WireJson& ok = jsonMember(reply.object, "ok");
    // A missing "ok", or one that is not a boolean, counts as refused.
    if (!(ok.is_boolean() && ok.get<bool>())) {
        if (m_pendingNodeId == nodeId) setPendingNodeId(std::nullopt);
        // Only a sealed reply, or a TV that never answers sealed, can end the pairing.
        if (isTrusted(reply, *m_session) &&
            (textIs(reply.object, "error", "not paired") || textIs(reply.object, "error", "decrypt failed")))
            markUnpaired();
        else
            AppToast::error(appText(QStringLiteral("tv_push.push_failed")));
        co_return;
    }
    // An accepted request does not yet mean a connection; that is learned from the poll or the
    // stream.
    startConnectPoll(nodeId);
}

// Ticks carry the generation they were started with. From 4, stopConnectPoll makes it 5 and the
// increment here 6, so ticks of 4 no longer match.
void TvPushController::startConnectPoll(qint64 nodeId) {
    stopConnectPoll();
    const quint64 generation = ++m_connectPollGeneration;
    m_connectPollCount = 0;
    // 75 ticks of 800 ms give the TV 60 s. A slow reply can make ticks overlap, so each gets its
    // own number by value.
    m_connectPollTimer.startPeriodic(kConnectPollInterval, [this, generation, nodeId] {
        fireAndForget(connectPollTick(generation, nodeId, ++m_connectPollCount));
    });
}

// Cancelling the timer does not reach ticks already waiting for a reply; the raised generation
// makes them drop it.
void TvPushController::stopConnectPoll() {
    ++m_connectPollGeneration;
    m_connectPollTimer.cancel();
}

QCoro::Task<> TvPushController::connectPollTick(quint64 generation, qint64 nodeId, int tick) {
    QPointer<TvPushController> self(this);
    std::optional<TvReply> reply;
    try {
        QCoro::Task<TvReply> fetching = m_session->fetchStatus();
        reply = co_await fetching;
    } catch (...) {
        // A failed status request is ignored; the next tick asks again.
    }
    // Checked before the reply is used, so a late tick cannot overwrite the status or finish a
    // newer push.
    if (!self || generation != m_connectPollGeneration) co_return;
    std::optional<WireJson> status;
    if (reply && isTrusted(*reply, *m_session)) {
        status = reply->object;
    } else if (reply) {
        AppLog::warn(QStringLiteral("TV status: dropped unauthenticated reply"));
    }
    // Ends the wait in one place: a given text wins over the key, and with neither the end is
    // silent, as on success.
    auto finish = [this](std::optional<QString> toastKey, std::optional<QString> text = std::nullopt) {
        setPendingNodeId(std::nullopt);
        stopConnectPoll();
        if (text) AppToast::error(*text);
        else if (toastKey) AppToast::error(appText(*toastKey));
    };
    if (status) {
        setTvStatus(*status);
        if (textIs(*status, "state", "connected") && nodeIdIs(*status, nodeId)) {
            finish(std::nullopt);
            co_return;
        }
        if (textIs(*status, "state", "error")) {
            finish(std::nullopt, errorText(textOf(*status, "error")));
            co_return;
        }
        // "stopped" is tolerated at first: 15 ticks of 800 ms are 12 s, so tick 15 still waits and
        // tick 16 reports the failure.
        if (textIs(*status, "state", "stopped") && tick > kStoppedGraceTicks) {
            finish(QStringLiteral("tv_push.connect_failed"));
            co_return;
        }
    }
    // Outside the status test, so a TV that gives no usable answer also ends at tick 75.
    if (tick >= kConnectPollTicks) finish(QStringLiteral("tv_push.connect_timeout"));
}

// Unknown codes and a missing one share the general connect text.
QString TvPushController::errorText(const std::optional<QString>& code) {
    if (code == QStringLiteral("unreachable")) return appText(QStringLiteral("tv_push.node_unreachable"));
    if (code == QStringLiteral("time_drift")) return appText(QStringLiteral("tv_push.tv_time_drift"));
    if (code == QStringLiteral("consent_declined")) return appText(QStringLiteral("tv_push.consent_declined"));
    return appText(QStringLiteral("tv_push.connect_failed"));
}

// --- Unpairing -------------------------------------------------------------

QCoro::Task<> TvPushController::unpair(bool disconnectVpn) {
    QPointer<TvPushController> self(this);
    stopChannels();
    // Sent before the reset, while the key and client still exist. sendUnpair swallows its
    // failures, so the app forgets the TV even when it cannot be reached.
    QCoro::Task<> sending = m_session->sendUnpair(disconnectVpn);
    co_await sending;
    if (!self) co_return;
    m_session->reset();
    setPaired(false);
    setTvStatus(std::nullopt);
    // Back to the initial value, as an unpaired TV is no longer polled.
    setReachable(true);
}

// --- Errors and the local network -----------------------------------------

bool TvPushController::isNotPairedError(const std::exception_ptr& error) {
    return testTransportError(error, [](const TransportError& transport) {
        // Without an HTTP response the error says nothing about the pairing.
        if (!transport.response()) return false;
        if (transport.response()->statusCode == 403) return true;
        const WireJson& body = transport.response()->body;
        return body.is_object() && textIs(body, "error", "not paired");
    });
}

bool TvPushController::isLocalNetworkFailure(const std::exception_ptr& error) const {
    const bool noRoute = testTransportError(error, [](const TransportError& transport) {
        // The cast gives null for another kind of error, which then does not count as a missing
        // route.
        const auto* network = dynamic_cast<const NetworkFailure*>(transport.error().get());
        if (!network) return false;
        // The socket's words for no route to host and for a network that is down.
        const QString text = QString::fromUtf8(network->what());
        return text == u"no route to host" || text == u"network is unreachable" ||
               text == u"network is down or unreachable";
    });
    // An empty m_localNetOk is not equal to false, so an unknown state does not count.
    return noRoute || m_localNetOk == false;
}

QCoro::Task<> TvPushController::checkLocalNetworkAccess() {
    NativeHost* host = NativeHost::instance();
    if (!host) co_return;
    QPointer<TvPushController> self(this);
    try {
        QCoro::Task<QVariant> invoking = host->methodChannel(QString::fromLatin1(NativeHost::kLocalNetChannel))
                                             .invoke(QStringLiteral("check"), QVariantMap{{"timeout", 3.0}});
        QCoro::Task<QVariant> limited = withTimeout(std::move(invoking), kLocalNetCheckLimit);
        const QVariant answer = co_await limited;
        // Only a real boolean is stored; an answer of another type leaves the last one in place.
        if (self && answer.metaType().id() == QMetaType::Bool) m_localNetOk = answer.toBool();
    } catch (...) {
        // The last answer stays.
    }
}

// Asks again first, because the permission may have changed since the last check. Only a definite
// yes gives the plain toast; no and unknown both lead to the dialog.
QCoro::Task<> TvPushController::localNetworkHelp(QString textKey) {
    QPointer<TvPushController> self(this);
    QCoro::Task<> checking = checkLocalNetworkAccess();
    co_await checking;
    if (!self) co_return;
    if (m_localNetOk == true) {
        AppToast::error(appText(textKey));
        co_return;
    }
    QCoro::Task<bool> asking = m_prompts->askLocalNetwork();
    if (co_await asking) UrlLauncher::open(QUrl(QString::fromLatin1(kLocalNetworkSettingsUrl)));
}

#include "moc_tv_push_controller.cpp"
