/*
 * Plays the tunnel side behind the app's method and event channels: a VPN profile, a
 * system-extension state and one session at a time, either TUN or system proxy. registerOn() binds
 * the handlers; a start call checks the config and enters beginSession(), which sets the tunnel to
 * connecting and leaves later states to timers. m_session numbers the runs: starting, ending or
 * dropping one raises it, and a session timer holding an older number does nothing. Scripted
 * failures and connect courses are armed beforehand and used once. The profile and extension
 * states are saved to a file and read back at construction.
 */
#include "shell/apple_vpn_stand_in.h"

#include "connection/connection_enums.h"
#include "core/async.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/enum_text.h"
#include "core/errors.h"
#include "core/timer_service.h"
#include "core/wire_json.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"
#include "shell/mixed_proxy_server.h"
#include "shell/stand_in_core.h"
#include "shell/system_proxy_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr char kInvalidArguments[] = "invalid_arguments";
// Bounds the log kept in memory; core.log on disk is appended to without this limit.
constexpr int kRingLines = 200;

PlatformException invalid(const QString& message) {
    return PlatformException(kInvalidArguments, message);
}

// Runs a handler body that answers at once; a PlatformException becomes the error answer.
QCoro::Task<QVariant> answerWith(const std::function<QVariant()>& body) {
    // The body runs before this function returns, so callers may capture locals by reference. The
    // PlatformException handler stands first so that such an error keeps its own code instead of
    // becoming "internal".
    try {
        return MethodChannel::ready(body());
    } catch (const PlatformException& error) {
        return MethodChannel::fail(error);
    } catch (const std::exception& error) {
        return MethodChannel::fail(PlatformException("internal", QString::fromUtf8(error.what())));
    }
}

// A missing member and one that is not a string both give empty text, so a comparison with an
// expected value simply fails instead of throwing.
QString memberText(const WireJson& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A failure may carry its kind after a colon: in "failed:notInApplications" section 1 is
// "notInApplications", which has to name a SysexFailureKind. Plain "failed" is accepted too.
bool isKnownSysexWire(const QString& wire) {
    if (wire.startsWith(QLatin1String("failed"))) {
        const QString kind = wire.section(u':', 1, 1);
        return wire == u"failed" || enumFromName<SysexFailureKind>(kind).has_value();
    }
    return enumFromName<SysexStatus>(wire).has_value() && wire != u"failed";
}

}  // namespace

AppleVpnStandIn::AppleVpnStandIn(Settings settings, EventChannel& status, EventChannel& sysex,
                                 SystemProxyBridge* systemProxy, QObject* parent)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_status(status),
      m_sysexEvents(sysex),
      m_systemProxy(systemProxy) {
    load();
}

AppleVpnStandIn::~AppleVpnStandIn() = default;

void AppleVpnStandIn::registerOn(MethodChannel& channel) {
    QPointer<AppleVpnStandIn> self(this);
    // Wraps a body that does not wait. A scripted failure is taken before the body runs, so a
    // failing tun.install, for example, leaves the profile as it was. The handler holds a QPointer
    // because the channel may keep it longer than this object lives.
    const auto sync = [self](QString method, std::function<QVariant(AppleVpnStandIn&, const QVariantMap&)> body) {
        return [self, method, body](QVariantMap args) -> QCoro::Task<QVariant> {
            if (!self) return MethodChannel::fail(PlatformException("unavailable", "the tunnel side is gone"));
            if (std::optional<PlatformException> scripted = self->takeFailure(method))
                return MethodChannel::fail(*scripted);
            return answerWith([&] { return body(*self, args); });
        };
    };
    channel.setHandler("tun.isInstalled", sync("tun.isInstalled", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return QVariant(standIn.m_profileInstalled);
                       }));
    channel.setHandler("tun.install", sync("tun.install", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           if (!standIn.m_profileInstalled) {
                               standIn.m_profileInstalled = true;
                               standIn.save();
                           }
                           return QVariant();
                       }));
    channel.setHandler(
        "tun.start", sync("tun.start", [](AppleVpnStandIn& standIn, const QVariantMap& args) {
            // The order decides which error is seen: a bad config is reported even when the
            // profile is missing, and a missing profile before an extension that is not ready.
            validateConfig(args, false);
            if (!standIn.m_profileInstalled)
                throw PlatformException("tun_profile_invalid", "no VPN profile is installed");
            standIn.requireSysexReady();
            // A system-proxy session it replaces gives its proxy back.
            if (standIn.m_compatSession && standIn.m_tunnel != Tunnel::disconnected && standIn.m_systemProxy)
                fireAndForget(SystemProxyBridge::releaseSessionProxy(standIn.m_systemProxy));
            standIn.beginSession(args, false);
            return QVariant();
        }));
    channel.setHandler("tun.stop", sync("tun.stop", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           // Leaves a system-proxy session running; compat.stop ends that kind.
                           if (!standIn.m_compatSession) standIn.endSession(false);
                           return QVariant();
                       }));
    channel.setHandler("tun.status", sync("tun.status", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return standIn.answerStatus();
                       }));
    channel.setHandler("tun.recentCoreLogs",
                       sync("tun.recentCoreLogs", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return QVariant(standIn.m_ring.join(u'\n'));
                       }));
    channel.setHandler("tun.probeDiag", sync("tun.probeDiag", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return standIn.answerProbe();
                       }));
    channel.setHandler("tun.lastStopReason",
                       sync("tun.lastStopReason", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           // A null answer means that no stop has been recorded yet.
                           if (!standIn.m_lastStop) return QVariant();
                           return QVariant(QVariantMap{{QStringLiteral("raw"), standIn.m_lastStop->first},
                                                       {QStringLiteral("src"), standIn.m_lastStop->second}});
                       }));
    channel.setHandler("tun.lastDisconnectError",
                       sync("tun.lastDisconnectError", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return QVariant(standIn.m_lastError);
                       }));
    channel.setHandler("sysex.status", sync("sysex.status", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return QVariant(standIn.m_sysex);
                       }));
    channel.setHandler("sysex.activate", sync("sysex.activate", [](AppleVpnStandIn& standIn, const QVariantMap&) {
                           return standIn.activateSysex();
                       }));
    // The compat handlers wait for the system proxy, so they are static coroutines that hold a
    // QPointer and test it again after waiting. They bypass sync and therefore take their scripted
    // failures themselves.
    channel.setHandler("compat.start", [self](QVariantMap args) { return compatStart(self, std::move(args)); });
    channel.setHandler("compat.stop", [self](QVariantMap) { return compatStop(self); });
}

std::optional<PlatformException> AppleVpnStandIn::takeFailure(const QString& method) {
    const auto it = m_failures.find(method);
    if (it == m_failures.end()) return std::nullopt;
    // Copied before erase(), which invalidates the iterator. With the entry gone, the next call of
    // the method runs normally.
    PlatformException error(it->first, it->second);
    m_failures.erase(it);
    return error;
}

void AppleVpnStandIn::failNext(const QString& method, const QString& code, const QString& message) {
    // One failure is kept per method: arming the same method again replaces the code and message
    // that were waiting.
    m_failures.insert(method, {code, message});
}

void AppleVpnStandIn::setNextConnect(NextConnect course, const QString& ring) {
    m_next = course;
    m_nextRing = ring;
}

void AppleVpnStandIn::setCrashMarker(const QString& line) {
    m_crashLine = line;
}

QString AppleVpnStandIn::tunnelState() const {
    switch (m_tunnel) {
        case Tunnel::disconnected:
            return QStringLiteral("disconnected");
        case Tunnel::connecting:
            return QStringLiteral("connecting");
        case Tunnel::reasserting:
            return QStringLiteral("reasserting");
        case Tunnel::connected:
            return QStringLiteral("connected");
        case Tunnel::disconnecting:
            return QStringLiteral("disconnecting");
    }
    return QStringLiteral("disconnected");
}

// The profile is tested first, so removing it makes even a running session answer "invalid", while
// tunnelState() still tells the tunnel's own state.
QVariant AppleVpnStandIn::answerStatus() const {
    // Without a profile the extension's configuration is invalid.
    if (!m_profileInstalled) return QStringLiteral("invalid");
    return tunnelState();
}

QVariant AppleVpnStandIn::answerProbe() const {
    return QStringLiteral("simulated provider: tunnel=%1 profile=%2 sysex=%3")
        .arg(tunnelState(), m_profileInstalled ? QStringLiteral("installed") : QStringLiteral("missing"), m_sysex);
}

// Reads only its arguments and changes nothing, so a refused config leaves a running session
// untouched.
void AppleVpnStandIn::validateConfig(const QVariantMap& args, bool compat) {
    const QVariant text = args.value(QStringLiteral("configJson"));
    // The type id is tested because toString() would also convert other types, such as a byte
    // array.
    if (text.metaType().id() != QMetaType::QString) throw invalid(QStringLiteral("configJson must be a JSON object"));
    const std::optional<WireJson> config = tryParseWire(text.toString().toUtf8());
    if (!config || !config->is_object()) throw invalid(QStringLiteral("configJson must be a JSON object"));
    const auto inbounds = config->find("inbounds");
    if (inbounds == config->end() || !inbounds->is_array() || inbounds->size() != 1 || !(*inbounds)[0].is_object())
        throw invalid(QStringLiteral("configJson needs exactly one inbound"));
    const WireJson& inbound = (*inbounds)[0];
    if (compat) {
        // openMixedPort() binds the port from the arguments, not the one in the config, so the two
        // have to match: port 7890 with a listen_port of 7891 is refused.
        const qint64 port = args.value(QStringLiteral("port")).toLongLong();
        const auto listenPort = inbound.find("listen_port");
        if (memberText(inbound, "type") != u"mixed" || memberText(inbound, "listen") != u"127.0.0.1" ||
            listenPort == inbound.end() || !listenPort->is_number_integer() || listenPort->get<qint64>() != port)
            throw invalid(QStringLiteral("the inbound must be the mixed one on 127.0.0.1 at the port"));
    } else if (memberText(inbound, "type") != u"tun") {
        throw invalid(QStringLiteral("the inbound must be the TUN one"));
    }
    const auto outbounds = config->find("outbounds");
    if (outbounds == config->end() || !outbounds->is_array() || outbounds->empty() || !(*outbounds)[0].is_object())
        throw invalid(QStringLiteral("the first outbound must be the sealed proxy outbound"));
    const WireJson& proxy = (*outbounds)[0];
    const auto nodeId = proxy.find("node_id");
    // The members v, e and c only have to be present, their values are not looked at; outbounds
    // after the first are not checked here.
    if (memberText(proxy, "type") != u"sealed" || memberText(proxy, "tag") != u"proxy" || nodeId == proxy.end() ||
        !nodeId->is_number_integer() || !proxy.contains("v") || !proxy.contains("e") || !proxy.contains("c"))
        throw invalid(QStringLiteral("the first outbound must be the sealed proxy outbound"));
}

// Only tun.start asks this; a system-proxy session starts whatever the extension's state. Each
// state that blocks a start has its own error code, and those not named here, such as
// needsActivation or pendingApproval, end in the approval error.
void AppleVpnStandIn::requireSysexReady() const {
    if (m_sysex == u"installed" || m_sysex == u"notBundled") return;
    if (m_sysex == u"needsReboot") throw PlatformException("tun_sysex_reboot", "restart to finish the extension");
    if (m_sysex.startsWith(QLatin1String("failed"))) {
        // Plain "failed" has no section after a colon, so its kind is empty and it ends in
        // tun_sysex_unknown.
        const QString kind = m_sysex.section(u':', 1, 1);
        if (kind == u"notInApplications") throw PlatformException("tun_sysex_not_in_apps", "not in Applications");
        if (kind == u"forbiddenByPolicy") throw PlatformException("tun_sysex_policy", "forbidden by policy");
        if (kind == u"invalidSignature") throw PlatformException("tun_sysex_signature", "invalid signature");
        throw PlatformException("tun_sysex_unknown", "the system extension failed");
    }
    throw PlatformException("tun_sysex_approval", "the system extension is not approved");
}

void AppleVpnStandIn::beginSession(const QVariantMap& args, bool compat) {
    // A new start replaces whatever ran, without events of its own.
    if (m_tunnel != Tunnel::disconnected) endSession(true);
    const QString directory = m_settings.coreWorkingDir ? m_settings.coreWorkingDir() : QString();
    if (directory.isEmpty() || !QDir().mkpath(directory))
        throw PlatformException("core_dir_unavailable", "the core's working directory cannot be made");
    const QString configText = args.value(QStringLiteral("configJson")).toString();
    try {
        // Mode 0600 leaves the file readable and writable by its owner alone.
        writeFileAtomically(directory + "/config.json", configText.toUtf8(), 0600);
        const QVariantMap files = args.value(QStringLiteral("ruleSetFiles")).toMap();
        if (!files.isEmpty()) {
            // The tunnel keeps the rule sets it is handed in a folder of its own.
            const QString providerDir =
                (m_settings.statePath.isEmpty() ? directory : QFileInfo(m_settings.statePath).absolutePath()) +
                "/provider";
            if (!QDir().mkpath(providerDir)) throw PlatformException("tun_provider_launch", "no provider folder");
            for (auto it = files.begin(); it != files.end(); ++it) {
                const QString& name = it.key();
                // The name is joined to the folder path, so "a.srs" passes, while "../a.srs" or
                // ".." would lead out of the folder. Files that come earlier in the map are
                // already written when a later name is refused.
                if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
                    throw invalid(QStringLiteral("a rule-set file name is not a plain name"));
                writeFileAtomically(providerDir + "/" + name, it.value().toByteArray(), 0600);
            }
        }
    } catch (const FileSystemError& error) {
        throw PlatformException("tun_provider_launch", QString::fromUtf8(error.what()));
    }

    // The folder and file steps are behind, so a start that fails in them leaves the tunnel
    // disconnected and the armed course and crash line unused. The number has to rise before the
    // schedule() calls below, which capture it.
    ++m_session;
    m_compatSession = compat;
    // The error and the log belong to one session and start empty; m_lastStop is kept, so
    // tun.lastStopReason can still tell how an earlier session ended.
    m_lastError.clear();
    m_ring.clear();
    // Has to follow the clearing of the ring, or the marker would be lost. The exchange empties
    // m_crashLine, so only one start shows it.
    if (!m_crashLine.isEmpty()) {
        coreLine(QStringLiteral("ERROR"), QString::fromLatin1(kCrashMarker));
        coreLine(QStringLiteral("ERROR"), std::exchange(m_crashLine, QString()));
    }
    // Both start paths have passed this text through validateConfig(), which is why the config and
    // its outbounds are used without a test. The route is optional, and a missing one counts as 0
    // rule sets.
    const std::optional<WireJson> config = tryParseWire(configText.toUtf8());
    const auto outbounds = config->find("outbounds");
    const auto ruleSets = config->contains("route") && (*config)["route"].is_object()
                              ? (*config)["route"].value("rule_set", WireJson::array())
                              : WireJson::array();
    coreLine(QStringLiteral("INFO"),
             QStringLiteral("core started: mode=%1 ipv6=%2 outbounds=%3 rule_sets=%4")
                 .arg(compat ? QStringLiteral("systemProxy") : QStringLiteral("tun"),
                      args.value(QStringLiteral("ipv6")).toBool() ? QStringLiteral("on") : QStringLiteral("off"))
                 .arg(qsizetype(outbounds->size()))
                 .arg(qsizetype(ruleSets.is_array() ? ruleSets.size() : 0)));
    // Set before any event goes out, so a status call right after the start already answers
    // "connecting".
    setTunnel(Tunnel::connecting);

    // Both values are used up here, and the start after this one connects normally unless a course
    // is armed again.
    const NextConnect course = std::exchange(m_next, NextConnect::normal);
    const QString ring = std::exchange(m_nextRing, QString());
    const auto connectNormally = [this] {
        schedule(std::chrono::milliseconds(0), [this] { pushStatus(QStringLiteral("connecting")); });
        schedule(m_settings.connectDelay, [this] {
            // The state changes before the event is pushed, so a listener that asks for the status
            // in response gets the same answer.
            setTunnel(Tunnel::connected);
            coreLine(QStringLiteral("INFO"), QStringLiteral("inbound ready"));
            pushStatus(QStringLiteral("connected"));
        });
    };
    switch (course) {
        case NextConnect::normal:
            connectNormally();
            break;
        // The tunnel stays at connecting without an event until it is stopped, dropped or
        // replaced.
        case NextConnect::neverConnect:
            break;
        case NextConnect::reassert:
            // This course ends in reasserting and never goes on to connected. The armed text is
            // split into lines, and "a\n\nb" gives two log lines because empty parts are skipped.
            schedule(std::chrono::milliseconds(0), [this, ring] {
                setTunnel(Tunnel::reasserting);
                for (const QString& line : ring.split(u'\n', Qt::SkipEmptyParts))
                    coreLine(QStringLiteral("WARN"), line);
                pushStatus(QStringLiteral("reasserting"));
            });
            break;
        case NextConnect::replayThenConnect:
            // Only the event says "disconnected"; m_tunnel stays at connecting, and the normal
            // course follows.
            schedule(std::chrono::milliseconds(0), [this] { pushStatus(QStringLiteral("disconnected")); });
            connectNormally();
            break;
        case NextConnect::replayThenSettle:
            // Here the tunnel really ends. The error is stored before the event, so
            // tun.lastDisconnectError can already explain it.
            schedule(std::chrono::milliseconds(0), [this] {
                setTunnel(Tunnel::disconnected);
                m_lastError = QStringLiteral("provider stopped during start");
                coreLine(QStringLiteral("ERROR"), m_lastError);
                pushStatus(QStringLiteral("disconnected"));
            });
            break;
        case NextConnect::invalid:
            schedule(std::chrono::milliseconds(0), [this] {
                // The profile goes first, so tun.status answers "invalid" by the time the event
                // arrives.
                removeProfile();
                setTunnel(Tunnel::disconnected);
                pushStatus(QStringLiteral("invalid"));
            });
            break;
    }
}

// Raising m_session cancels the connect steps still waiting. A quiet end jumps to disconnected
// without events and records no stop reason; otherwise "disconnecting" is pushed now and
// "disconnected" after stopDelay. A second stop during that delay pushes "disconnecting" again and
// starts the delay anew.
void AppleVpnStandIn::endSession(bool quietly) {
    if (m_tunnel == Tunnel::disconnected) return;
    const quint64 session = ++m_session;
    coreLine(QStringLiteral("INFO"), QStringLiteral("core stopping"));
    // Only the port is closed here; giving the system proxy back is left to the callers.
    if (m_compatSession) closeMixedPort();
    if (quietly) {
        setTunnel(Tunnel::disconnected);
        return;
    }
    setTunnel(Tunnel::disconnecting);
    pushStatus(QStringLiteral("disconnecting"));
    QPointer<AppleVpnStandIn> self(this);
    TimerService::instance().singleShot(m_settings.stopDelay, [self, session] {
        // A new start during the delay has raised the number, so this late step cannot mark the
        // new session as disconnected.
        if (!self || self->m_session != session) return;
        self->setTunnel(Tunnel::disconnected);
        self->m_lastStop = std::pair<qint64, QString>(1, QStringLiteral("provider"));
        self->pushStatus(QStringLiteral("disconnected"));
    });
}

// Ends the session abruptly, with no disconnecting step or delay. The reason and the error are
// stored before the event, so a listener can read them in response. Without a running session the
// call changes nothing.
void AppleVpnStandIn::drop(qint64 rawReason, const QString& source, const QString& error) {
    if (m_tunnel == Tunnel::disconnected) return;
    ++m_session;
    m_lastStop = std::pair<qint64, QString>(rawReason, source);
    m_lastError = error;
    if (!error.isEmpty()) coreLine(QStringLiteral("ERROR"), error);
    if (m_compatSession) {
        closeMixedPort();
        // No compat.stop leads here, so the drop itself gives the system proxy back.
        if (m_systemProxy) fireAndForget(SystemProxyBridge::releaseSessionProxy(m_systemProxy));
    }
    setTunnel(Tunnel::disconnected);
    pushStatus(QStringLiteral("disconnected"));
}

// Runs the step only if the same session is still current: one scheduled in session 4 does nothing
// once endSession() has made it 5. The QPointer test also covers steps that capture a bare this.
void AppleVpnStandIn::schedule(std::chrono::milliseconds delay, std::function<void()> step) {
    QPointer<AppleVpnStandIn> self(this);
    const quint64 session = m_session;
    TimerService::instance().singleShot(delay, [self, session, step = std::move(step)] {
        if (self && self->m_session == session) step();
    });
}

// Adds a line to the ring, dropping the oldest beyond 200, and to core.log. A missing folder or a
// file that does not open is passed over, so logging never fails a session.
void AppleVpnStandIn::coreLine(const QString& level, const QString& text) {
    const QString line = Clock::instance().nowUtc().toString(Qt::ISODateWithMs) + " " + level + " " + text;
    m_ring.append(line);
    while (m_ring.size() > kRingLines) m_ring.removeFirst();
    const QString directory = m_settings.coreWorkingDir ? m_settings.coreWorkingDir() : QString();
    if (directory.isEmpty()) return;
    QFile log(directory + "/core.log");
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) log.write((line + "\n").toUtf8());
}

void AppleVpnStandIn::pushStatus(const QString& text) {
    m_status.push(text);
}

QVariant AppleVpnStandIn::activateSysex() {
    // In other states the call changes nothing and returns the state as it is. From here it
    // returns "activating" at once, and "pendingApproval" follows as an event.
    if (m_sysex == u"needsActivation" || m_sysex.startsWith(QLatin1String("failed"))) {
        setSysex(QStringLiteral("activating"));
        QPointer<AppleVpnStandIn> self(this);
        TimerService::instance().singleShot(m_settings.activationDelay, [self] {
            // An approval or a scripted state may have come during the delay and must not be
            // overwritten. schedule() would not do here, since a session change would cancel the
            // activation.
            if (self && self->m_sysex == u"activating") self->setSysex(QStringLiteral("pendingApproval"));
        });
    }
    return m_sysex;
}

void AppleVpnStandIn::approveSysex() {
    // Accepted during activating too, which skips the pendingApproval step.
    if (m_sysex == u"pendingApproval" || m_sysex == u"activating") setSysex(QStringLiteral("installed"));
}

bool AppleVpnStandIn::setSysexWireState(const QString& wire) {
    if (!isKnownSysexWire(wire)) return false;
    setSysex(wire);
    return true;
}

void AppleVpnStandIn::setSysex(const QString& wire) {
    // Setting the same state again neither writes the file nor pushes an event, so listeners hear
    // only changes.
    if (wire == m_sysex) return;
    m_sysex = wire;
    save();
    m_sysexEvents.push(wire);
}

// Pushes no event and leaves a running session alone; the invalid course pushes its own status
// after calling this.
void AppleVpnStandIn::removeProfile() {
    if (!m_profileInstalled) return;
    m_profileInstalled = false;
    save();
}

void AppleVpnStandIn::load() {
    QFile file(m_settings.statePath);
    // Without a readable state file the fields keep their initial values.
    if (!file.open(QIODevice::ReadOnly)) return;
    const std::optional<WireJson> state = tryParseWire(file.readAll());
    if (!state || !state->is_object()) return;
    m_profileInstalled = state->value("profile_installed", false);
    const QString sysex = memberText(*state, "sysex");
    // An activation that was under way when the process ended starts over.
    if (isKnownSysexWire(sysex)) m_sysex = sysex == u"activating" ? QStringLiteral("needsActivation") : sysex;
}

void AppleVpnStandIn::save() const {
    // Without a path the state lives in memory only.
    if (m_settings.statePath.isEmpty()) return;
    WireJson state = WireJson::object();
    state["profile_installed"] = m_profileInstalled;
    state["sysex"] = m_sysex.toStdString();
    try {
        QDir().mkpath(QFileInfo(m_settings.statePath).absolutePath());
        writeFileAtomically(m_settings.statePath, toWireBytes(state), 0600);
    } catch (const FileSystemError&) {
        // The simulation goes on in memory.
    }
}

bool AppleVpnStandIn::isMixedPortBound() const {
    return m_mixed && m_mixed->isListening();
}

void AppleVpnStandIn::openMixedPort(qint64 port) {
    // Frees the old server first, so the same port can be bound again and m_mixed does not lose
    // track of it.
    closeMixedPort();
    MixedProxyServer::DestinationRule allowed = m_settings.allowDestination;
    if (!allowed) allowed = &StandInCore::isLoopbackDestination;
    auto* server = new MixedProxyServer(std::move(allowed), this);
    // The cast cannot cut the number short, because compatStart() accepts only 1 to 65535.
    if (!server->listen(quint16(port))) {
        // The core's own words, which the client reads the port from.
        const QString reason = server->bindError();
        // The reason is copied before its server is deleted, and m_mixed stays null, so
        // isMixedPortBound() answers false after a failed bind.
        delete server;
        throw PlatformException("compat_port_unavailable", reason);
    }
    m_mixed = server;
}

void AppleVpnStandIn::closeMixedPort() {
    if (!m_mixed) return;
    m_mixed->close();
    m_mixed->deleteLater();
    // Cleared at once, because deleteLater() destroys the server only after control is back in the
    // event loop.
    m_mixed = nullptr;
}

// Checks the arguments, ends the old session, binds the port, sets the system proxy and then
// begins the session. The port comes before the proxy so that the system is not pointed at a port
// nobody serves, and a later failure undoes the earlier steps before it is thrown on.
QCoro::Task<QVariant> AppleVpnStandIn::compatStart(QPointer<AppleVpnStandIn> standIn, QVariantMap args) {
    if (!standIn) throw PlatformException("unavailable", "the tunnel side is gone");
    if (std::optional<PlatformException> scripted = standIn->takeFailure(QStringLiteral("compat.start")))
        throw *scripted;
    const QVariant portValue = args.value(QStringLiteral("port"));
    const int type = portValue.metaType().id();
    // toLongLong() would also convert the text "7890" or the number 7890.5, so only integer types
    // are let through.
    const bool integer = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
                         type == QMetaType::ULongLong;
    const qint64 port = portValue.toLongLong();
    if (!integer || port < 1 || port > 65535) throw invalid(QStringLiteral("port must be an integer from 1 to 65535"));
    validateConfig(args, true);
    // Tested before the old session is ended, so a missing helper leaves that session running.
    if (!standIn->m_systemProxy) throw PlatformException("helper_unavailable", "no helper client");
    // Cannot be left to beginSession(): its endSession() would run with the new server already in
    // m_mixed and, after a system-proxy session, close it.
    if (standIn->m_tunnel != Tunnel::disconnected) standIn->endSession(true);
    standIn->openMixedPort(port);
    // C++ does not allow co_await inside a catch block, so the exception is kept and the waiting
    // cleanup is done after it.
    std::exception_ptr failure;
    try {
        QCoro::Task<> applying = SystemProxyBridge::applySessionProxy(standIn->m_systemProxy, port);
        co_await applying;
    } catch (...) {
        failure = std::current_exception();
    }
    // The object may be destroyed during the wait; the server is its child and goes with it.
    if (!standIn) co_return QVariant();
    if (failure) {
        // The helper stops at the first failing command and leaves what it
        // set before; its clear turns that off again.
        standIn->closeMixedPort();
        if (standIn->m_systemProxy) {
            QCoro::Task<> releasing = SystemProxyBridge::releaseSessionProxy(standIn->m_systemProxy);
            co_await releasing;
        }
        std::rethrow_exception(failure);
    }
    try {
        // Can still throw, for example when the working directory cannot be made or a rule-set
        // name is refused.
        standIn->beginSession(args, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // By now both the port and the system proxy are set, so both are undone before the error goes
    // out.
    if (failure) {
        standIn->closeMixedPort();
        QCoro::Task<> releasing = SystemProxyBridge::releaseSessionProxy(standIn->m_systemProxy);
        co_await releasing;
        std::rethrow_exception(failure);
    }
    co_return QVariant();
}

QCoro::Task<QVariant> AppleVpnStandIn::compatStop(QPointer<AppleVpnStandIn> standIn) {
    if (!standIn) co_return QVariant();
    if (std::optional<PlatformException> scripted = standIn->takeFailure(QStringLiteral("compat.stop")))
        throw *scripted;
    // Not tied to m_compatSession, so the proxy is released even when no system-proxy session is
    // recorded. It comes before the port closes, and if it throws, the session goes on.
    if (standIn->m_systemProxy) {
        QCoro::Task<> releasing = SystemProxyBridge::releaseSessionProxy(standIn->m_systemProxy);
        co_await releasing;
    }
    if (!standIn) co_return QVariant();
    // Tested after the wait, because a tun.start may have replaced the session meanwhile, and a
    // TUN session has to stay.
    if (standIn->m_compatSession) standIn->endSession(false);
    co_return QVariant();
}

#include "moc_apple_vpn_stand_in.cpp"
