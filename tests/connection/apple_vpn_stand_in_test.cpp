/*
 * Drives AppleVpnStandIn through its method and event channels, with its state file and the core's
 * folder in a temporary directory and its delays on fake time. A test invokes a method by name,
 * compares the answer, then moves the clock and compares the status events recorded so far. What a
 * call schedules for "at once" is seen without further steps, while later states such as
 * "connected" need an explicit advance. Failure courses are scripted on the object itself or
 * through AppleVpnControl, which works on the same object. The system proxy tests also go through
 * a bridge to a fake helper on a socket.
 */
#include "shell/apple_vpn_stand_in.h"
#include "fake_helper.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"
#include "shell/apple_vpn_control.h"
#include "shell/system_proxy_bridge.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/task_runner.h"
#include "support/event_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>

using namespace std::chrono_literals;

namespace {

constexpr char kApple[] = "vesk/apple_vpn";
constexpr char kStatus[] = "vesk/apple_vpn/status";
constexpr char kSysex[] = "vesk/apple_vpn/sysex";
// Distinctive texts, so that finding one in a log can only mean that a sealed field was written
// there.
constexpr char kSealedE[] = "SEALED-E-7f3a";
constexpr char kSealedC[] = "SEALED-C-91bd";

// Its two outbounds and one rule set are the numbers the core log is later expected to give. The
// sealed outbound stands first because a start refuses a configuration that has another one before
// it.
QString tunConfig() {
    return QString(R"({"log":{"disabled":true},"inbounds":[{"type":"tun","tag":"tun-in"}],
        "outbounds":[{"type":"sealed","tag":"proxy","node_id":9,"v":2,"e":"%1","c":"%2"},{"type":"direct"}],
        "route":{"rule_set":[{"tag":"a"}],"final":"proxy"}})")
        .arg(kSealedE, kSealedC);
}

QString mixedConfig(int port) {
    // The number fills %1 first; the call with two strings then fills %2 and %3 together.
    return QString(R"({"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":%1}],
        "outbounds":[{"type":"sealed","tag":"proxy","node_id":9,"v":2,"e":"%2","c":"%3"}]})")
        .arg(port)
        .arg(kSealedE, kSealedC);
}

// A free port on 127.0.0.1 at this moment.
int freePort() {
    // Port 0 lets the system choose. The probe closes on return, so the number is free for the
    // caller but not reserved: another process could take it before it is used.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The stand-in on the fake host's channels, with its state and the core's
// working directory in a temporary folder, on fake time.
class StandInTest : public ::testing::Test {
protected:
    // The recorders are connected before listen(), so that an event sent as soon as listening
    // begins would be recorded too.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        makeStandIn();
        QObject::connect(&host.eventChannel(kStatus), &EventChannel::received,
                         [this](const QVariant& value) { events << value.toString(); });
        QObject::connect(&host.eventChannel(kSysex), &EventChannel::received,
                         [this](const QVariant& value) { sysexEvents << value.toString(); });
        host.eventChannel(kStatus).listen();
        host.eventChannel(kSysex).listen();
    }

    // Builds the object anew on the same folder and channels. A second call within a test plays a
    // restart of the process: what is still known afterwards must have come from the state file.
    void makeStandIn() {
        // The old object has to go first. With the assignment alone the new one would be built
        // while the old one was still attached to the same channels.
        standIn.reset();
        AppleVpnStandIn::Settings settings;
        settings.statePath = dir.path() + "/native/apple_vpn.json";
        settings.coreWorkingDir = [this] { return dir.path() + "/core"; };
        standIn =
            std::make_unique<AppleVpnStandIn>(settings, host.eventChannel(kStatus), host.eventChannel(kSysex), &proxy);
        standIn->registerOn(host.methodChannel(kApple));
    }

    // The call's answer, or the platform error's code as "error:<code>".
    QVariant call(const QString& method, const QVariantMap& args = {}) {
        TaskProbe<QVariant> probe(host.methodChannel(kApple).invoke(method, args));
        waitUntil([&probe] { return probe.isDone(); }, 5s, *time);
        // What the call scheduled for "at once" has happened by now.
        time->advance(0ms);
        if (probe.hasFailed()) {
            try {
                // Only a PlatformException is turned into text; another exception leaves this
                // method and fails the test.
                std::rethrow_exception(probe.error());
            } catch (const PlatformException& error) {
                return "error:" + error.code();
            }
        }
        return probe.result();
    }
    QVariantMap tunArgs(const QString& config = tunConfig()) { return {{"ipv6", false}, {"configJson", config}}; }
    // The port is handed over twice, inside the configuration and as an argument of its own. A
    // start refuses the pair when the two differ.
    QVariantMap compatArgs(int port) { return {{"ipv6", false}, {"configJson", mixedConfig(port)}, {"port", port}}; }
    // Meets both conditions of a tunnel start, the activated extension and the installed profile,
    // then forgets the extension events this caused. A failed ASSERT leaves only this method, not
    // the test that called it.
    void readyTun() {
        ASSERT_TRUE(standIn->setSysexWireState("installed"));
        ASSERT_EQ(call("tun.install"), QVariant());
        sysexEvents.clear();
    }
    // A missing file reads as empty, so a comparison with expected content fails instead of
    // stopping the test.
    QByteArray file(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared first, so that every member below is built and destroyed while fake time is in
    // force.
    ScopedFakeTime time;
    QTemporaryDir dir;
    FakeHelper helper;
    FakeNativeHost host;
    EventChannel helperStatus{"unused"};
    // Takes the socket path of the helper, which therefore has to be declared above it.
    SystemProxyBridge proxy{helper.socketPath(), helperStatus};
    // Works with references to the host's channels and a pointer to the proxy bridge, so it is
    // declared after them and destroyed before them.
    std::unique_ptr<AppleVpnStandIn> standIn;
    QStringList events;
    QStringList sysexEvents;
};

}  // namespace

// With both the profile and the extension missing, the start names the profile; after the install
// it names the extension. The profile is thus checked first.
TEST_F(StandInTest, ATunSessionWritesItsConfigAndCoreLogAndReportsTheStatesInOrder) {
    EXPECT_EQ(call("tun.isInstalled"), QVariant(false));
    EXPECT_EQ(call("tun.status"), QVariant("invalid")) << "no profile yet";
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant("error:tun_profile_invalid"));
    EXPECT_EQ(call("tun.install"), QVariant());
    EXPECT_EQ(call("tun.isInstalled"), QVariant(true));
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant("error:tun_sysex_approval"))
        << "the system extension is not activated";
    readyTun();

    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    EXPECT_EQ(call("tun.status"), QVariant("connecting"));
    EXPECT_EQ(events, QStringList{"connecting"});
    // The two steps pin the delay from both sides: nothing at 299 ms, "connected" at 300 ms.
    time->advance(299ms);
    EXPECT_EQ(events, QStringList{"connecting"});
    time->advance(1ms);
    EXPECT_EQ(events, (QStringList{"connecting", "connected"}));
    EXPECT_EQ(call("tun.status"), QVariant("connected"));

    const QString config = dir.path() + "/core/config.json";
    EXPECT_EQ(file(config), tunConfig().toUtf8());
    // The file holds the sealed fields, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(config).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QByteArray coreLog = file(dir.path() + "/core/core.log");
    EXPECT_TRUE(coreLog.contains("core started: mode=tun ipv6=off outbounds=2 rule_sets=1"));
    const QString ring = call("tun.recentCoreLogs").toString();
    EXPECT_TRUE(ring.contains("inbound ready"));
    // The three places where text about a session comes out: the log file, the recent lines and
    // the probe diagnosis.
    for (const QByteArray& text : {coreLog, ring.toUtf8(), call("tun.probeDiag").toString().toUtf8()}) {
        EXPECT_FALSE(text.contains(kSealedE)) << "the sealed fields are never logged";
        EXPECT_FALSE(text.contains(kSealedC));
    }

    EXPECT_EQ(call("tun.stop"), QVariant());
    // "disconnecting" is reported within the stop call; "disconnected" follows once 100 ms have
    // passed.
    EXPECT_EQ(events.last(), "disconnecting");
    time->advance(100ms);
    EXPECT_EQ(events, (QStringList{"connecting", "connected", "disconnecting", "disconnected"}));
    // A stop asked for through the channel leaves the raw reason 1, where a scripted drop leaves
    // the number it was given.
    EXPECT_EQ(call("tun.lastStopReason"), QVariant(QVariantMap{{"raw", 1}, {"src", "provider"}}));
    EXPECT_EQ(call("tun.stop"), QVariant());
    time->advance(1s);
    EXPECT_EQ(events.size(), 4) << "stopping a stopped tunnel reports nothing";
}

TEST_F(StandInTest, TheConfigurationItIsHandedMustBeOneInboundAndTheSealedProxyFirst) {
    readyTun();
    // One defect each, in order: no JSON, no object, no inbound, two inbounds, a mixed inbound for
    // a tunnel start, the sealed outbound in second place, no node_id, no c field, no outbounds.
    const QString cases[] = {
        "not json",
        "[1]",
        R"({"inbounds":[],"outbounds":[{"type":"sealed","tag":"proxy","node_id":1,"v":1,"e":"","c":""}]})",
        R"({"inbounds":[{"type":"tun"},{"type":"mixed"}],"outbounds":[{"type":"sealed","tag":"proxy","node_id":1,"v":1,"e":"","c":""}]})",
        R"({"inbounds":[{"type":"mixed"}],"outbounds":[{"type":"sealed","tag":"proxy","node_id":1,"v":1,"e":"","c":""}]})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":"direct"},{"type":"sealed","tag":"proxy","node_id":1,"v":1,"e":"","c":""}]})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":"sealed","tag":"proxy","v":1,"e":"","c":""}]})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":"sealed","tag":"proxy","node_id":1,"v":1,"e":""}]})",
        R"({"inbounds":[{"type":"tun"}]})",
    };
    for (const QString& config : cases)
        EXPECT_EQ(call("tun.start", tunArgs(config)), QVariant("error:invalid_arguments")) << config.toStdString();
    EXPECT_EQ(call("tun.start", {{"configJson", 5}}), QVariant("error:invalid_arguments"));
    // The check comes before any effect: a refused configuration reports no state and leaves no
    // file behind.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/core/config.json"));
}

TEST_F(StandInTest, RuleSetFilesHandedToTheTunnelLandInItsOwnFolderByPlainName) {
    readyTun();
    QVariantMap args = tunArgs();
    args.insert("ruleSetFiles", QVariantMap{{"geosite-cn.srs", QByteArray("SRS")}});
    EXPECT_EQ(call("tun.start", args), QVariant());
    EXPECT_EQ(file(dir.path() + "/native/provider/geosite-cn.srs"), QByteArray("SRS"));
    // Relative to native/provider this name would resolve to native/escape.srs, the path checked
    // below. A name with a path in it is refused as an argument error instead of being written.
    args.insert("ruleSetFiles", QVariantMap{{"../escape.srs", QByteArray("X")}});
    EXPECT_EQ(call("tun.start", args), QVariant("error:invalid_arguments"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/native/escape.srs"));
}

TEST_F(StandInTest, ScriptedCoursesPlayEveryFailureBranch) {
    readyTun();
    // Applies to the next call of the named method and is used up by it, so the second start goes
    // through.
    standIn->failNext("tun.start", "tun_provider_launch", "extension crashed");
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant("error:tun_provider_launch"));
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant()) << "a scripted failure applies once";
    // One second is well past the 300 ms connect. The events are dropped so that the next course
    // is compared alone.
    time->advance(1s);
    events.clear();

    // The start succeeds and the status reads "connecting", yet no event is sent, not even that
    // one. Whoever waits for events alone learns nothing here.
    standIn->setNextConnect(AppleVpnStandIn::NextConnect::neverConnect);
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(5s);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(call("tun.status"), QVariant("connecting"));

    // The second argument is the core's error text; it shows up in the recent log lines while the
    // tunnel stays in "reasserting".
    standIn->setNextConnect(AppleVpnStandIn::NextConnect::reassert, "dial tcp 10.0.0.1: timeout");
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(5s);
    EXPECT_EQ(events, QStringList{"reasserting"});
    EXPECT_EQ(call("tun.status"), QVariant("reasserting"));
    EXPECT_TRUE(call("tun.recentCoreLogs").toString().contains("dial tcp 10.0.0.1: timeout"));
    events.clear();

    // A "disconnected" arrives ahead of the new session's "connecting". A listener that took it
    // for the end of this start would give up on a tunnel that still connects.
    standIn->setNextConnect(AppleVpnStandIn::NextConnect::replayThenConnect);
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(1s);
    EXPECT_EQ(events, (QStringList{"disconnected", "connecting", "connected"}));
    events.clear();

    // The same first event, but this time nothing follows it: the tunnel stays down and the cause
    // has to be asked for.
    standIn->setNextConnect(AppleVpnStandIn::NextConnect::replayThenSettle);
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(1s);
    EXPECT_EQ(events, QStringList{"disconnected"});
    EXPECT_EQ(call("tun.status"), QVariant("disconnected"));
    EXPECT_EQ(call("tun.lastDisconnectError"), QVariant("provider stopped during start"));
    events.clear();

    // Shows at the next start as the first two recent lines, the marker and then the panic text.
    // The size is asserted first because both lines are read by index, and endsWith leaves room
    // for a prefix.
    standIn->setCrashMarker("panic: runtime error: index out of range");
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(1s);
    const QStringList ring = call("tun.recentCoreLogs").toString().split('\n');
    ASSERT_GE(ring.size(), 2);
    EXPECT_TRUE(ring[0].endsWith(AppleVpnStandIn::kCrashMarker));
    EXPECT_TRUE(ring[1].endsWith("panic: runtime error: index out of range"));
    events.clear();
    // Reported within the call, without moving the clock. Number, source and text can then be read
    // back through the two "last" methods.
    standIn->drop(15, "provider", "network went to sleep");
    EXPECT_EQ(events, QStringList{"disconnected"});
    EXPECT_EQ(call("tun.lastStopReason"), QVariant(QVariantMap{{"raw", 15}, {"src", "provider"}}));
    EXPECT_EQ(call("tun.lastDisconnectError"), QVariant("network went to sleep"));
    events.clear();

    // This course also takes the profile away, so a tunnel start needs a new install first.
    standIn->setNextConnect(AppleVpnStandIn::NextConnect::invalid);
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(1s);
    EXPECT_EQ(events, QStringList{"invalid"});
    EXPECT_EQ(call("tun.isInstalled", {{"forceReload", true}}), QVariant(false)) << "the profile is gone";
}

TEST_F(StandInTest, TheSystemExtensionIsActivatedApprovedAndRemembered) {
    EXPECT_EQ(call("sysex.status"), QVariant("needsActivation"));
    EXPECT_EQ(call("sysex.activate"), QVariant("activating"));
    EXPECT_EQ(sysexEvents, QStringList{"activating"});
    // The wait for the user's approval begins 500 ms after the request and lasts until
    // approveSysex(); time alone does not end it.
    time->advance(500ms);
    EXPECT_EQ(sysexEvents, (QStringList{"activating", "pendingApproval"}));
    EXPECT_EQ(call("sysex.activate"), QVariant("pendingApproval")) << "asking again changes nothing";
    standIn->approveSysex();
    EXPECT_EQ(sysexEvents.last(), "installed");
    EXPECT_EQ(call("tun.install"), QVariant());

    // A restart in effect: the approval and the profile are both read back from the state file.
    makeStandIn();
    EXPECT_EQ(call("sysex.status"), QVariant("installed"));
    EXPECT_EQ(call("tun.isInstalled"), QVariant(true));

    // The part after the colon is the reason, and it decides the error code of the next start.
    EXPECT_TRUE(standIn->setSysexWireState("failed:forbiddenByPolicy"));
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant("error:tun_sysex_policy"));
    EXPECT_TRUE(standIn->setSysexWireState("needsReboot"));
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant("error:tun_sysex_reboot"));
    // Wire states are compared with their case, so the capital letter makes this an unknown one.
    EXPECT_FALSE(standIn->setSysexWireState("Installed"));

    // An activation cut short by the end of the process starts over.
    EXPECT_TRUE(standIn->setSysexWireState("activating"));
    makeStandIn();
    EXPECT_EQ(call("sysex.status"), QVariant("needsActivation"));
}

TEST_F(StandInTest, SystemProxyModeBindsTheMixedPortAndSetsTheProxyThroughTheHelper) {
    const int port = freePort();
    EXPECT_EQ(call("compat.start", compatArgs(port)), QVariant());
    // The proxy is already set when the start answers, before "connected" is reported 300 ms
    // later.
    EXPECT_EQ(helper.calls, QStringList{QString("setProxy 127.0.0.1 %1").arg(port)});
    EXPECT_TRUE(standIn->isMixedPortBound());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(client.waitForConnected(2000)) << "the port is really bound";
    time->advance(300ms);
    EXPECT_EQ(events, (QStringList{"connecting", "connected"}));

    EXPECT_EQ(call("compat.stop"), QVariant());
    EXPECT_EQ(helper.calls.last(), "clearProxy");
    // The port is released by the stop itself, not by the "disconnected" that comes 100 ms later.
    EXPECT_FALSE(standIn->isMixedPortBound());
    time->advance(100ms);
    EXPECT_EQ(events, (QStringList{"connecting", "connected", "disconnecting", "disconnected"}));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, quint16(port))) << "the port is free again";
}

TEST_F(StandInTest, APortInUseAHelperRefusalAndAWrongInboundFailTheSystemProxyStart) {
    QTcpServer taken;
    // The test holds this port, so binding it must fail. The helper is not asked at all: binding
    // comes first, and the system proxy is not pointed at a port that could not be bound.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const int port = taken.serverPort();
    EXPECT_EQ(call("compat.start", compatArgs(port)), QVariant("error:compat_port_unavailable"));
    EXPECT_TRUE(helper.calls.isEmpty());

    const int free = freePort();
    // Now the port binds and the helper refuses afterwards, so the start has to undo its own
    // binding.
    helper.setProxyOk = false;
    EXPECT_EQ(call("compat.start", compatArgs(free)), QVariant("error:compat_set_proxy_failed"));
    EXPECT_FALSE(standIn->isMixedPortBound()) << "a refused start keeps no port";

    QVariantMap wrong = compatArgs(free);
    wrong.insert("port", free + 1);
    EXPECT_EQ(call("compat.start", wrong), QVariant("error:invalid_arguments"));
    wrong.insert("port", "2080");
    EXPECT_EQ(call("compat.start", wrong), QVariant("error:invalid_arguments"));
    // Time passes to show that none of the refused starts left an event scheduled.
    time->advance(1s);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StandInTest, TheControlSocketScriptsTheStandIn) {
    AppleVpnControl control(*standIn);
    // Runs one command without a socket. Fields missing from the answer read as false or empty.
    const auto run = [&control](const char* line) { return QJsonDocument::fromJson(control.run(line)).object(); };
    EXPECT_EQ(run(R"({"command":"sysex","state":"installed"})").value("sysex").toString(), "installed");
    EXPECT_FALSE(run(R"({"command":"sysex","state":"nonsense"})").value("ok").toBool());
    EXPECT_FALSE(run("not json").value("ok").toBool());
    EXPECT_FALSE(run(R"({"command":"explode"})").value("ok").toBool());
    EXPECT_TRUE(
        run(R"({"command":"failNext","method":"tun.install","code":"tun_permission_denied"})").value("ok").toBool());
    // The code from the command comes back unchanged as the platform error, and only once.
    EXPECT_EQ(call("tun.install"), QVariant("error:tun_permission_denied"));
    EXPECT_EQ(call("tun.install"), QVariant());
    EXPECT_TRUE(run(R"({"command":"nextConnect","course":"neverConnect"})").value("ok").toBool());
    EXPECT_EQ(call("tun.start", tunArgs()), QVariant());
    time->advance(1s);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(run(R"({"command":"state"})").value("tunnel").toString(), "connecting");
    // No source is given, and the reason read back below names "provider".
    EXPECT_TRUE(run(R"({"command":"drop","raw":42,"error":"gone"})").value("ok").toBool());
    EXPECT_EQ(events, QStringList{"disconnected"});
    EXPECT_EQ(call("tun.lastStopReason"), QVariant(QVariantMap{{"raw", 42}, {"src", "provider"}}));

    // The same over the socket, one JSON line each way.
    const QString path = dir.path() + "/control.sock";
    ASSERT_TRUE(control.listen(path)) << control.errorString().toStdString();
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    // The newline ends the command; the answer is read only once a whole line has come in.
    socket.write(R"({"command":"removeProfile"})"
                 "\n");
    waitUntil([&socket] { return socket.canReadLine(); }, 3s);
    const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
    EXPECT_TRUE(answer.value("ok").toBool());
    EXPECT_FALSE(answer.value("profile").toBool());
    // Asks the object itself, so that the answer's word alone is not enough.
    EXPECT_FALSE(standIn->profileInstalled());
}
