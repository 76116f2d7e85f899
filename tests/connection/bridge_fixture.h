/*
 * Puts a real AppleVpnBridge in front of a scripted native host on fake time and records what it
 * publishes. SetUp scripts the answers and then builds the bridge; a test replaces the answers it
 * wants different, starts an attempt, plays provider states with event() and moves the clock. The
 * outcome is read from the recorded statuses, failures and tamper values, from the calls the host
 * received and from the captured log.
 */
#pragma once

#include "connection/apple_vpn_bridge.h"
#include "connection/connect_request.h"
#include "connection/connection_ui_hooks.h"
#include "platform/native_host.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

using namespace std::chrono_literals;

inline constexpr char kApple[] = "vesk/apple_vpn";
inline constexpr char kStatusChannel[] = "vesk/apple_vpn/status";
inline constexpr char kVpn[] = "vesk/vpn";

// A small base configuration of the service: one outbound, no DNS block.
inline QString smallBaseConfig() {
    return QStringLiteral(R"({"outbounds":[{"type":"direct","tag":"direct"}],"route":{"rules":[]}})");
}

// The stack, the port and the payload are fixed, so tests differ only in the mode and the base
// configuration.
inline ConnectRequest makeRequest(TunnelMode mode, QString baseConfig = smallBaseConfig()) {
    ConnectRequest request;
    request.nodeId = 7;
    request.nodeName = QStringLiteral("Tokyo 1");
    request.sealedPayload = WireJson{{"v", 2}, {"e", "E"}, {"c", "C"}};
    request.baseConfig = std::move(baseConfig);
    request.tunnelMode = mode;
    request.stack = QStringLiteral("dual");
    request.mixedPort = 2080;
    return request;
}

// A bridge against the scriptable fake host, on fake time. By default every
// native call succeeds: the profile exists, the starts and stops answer at
// once and the provider reports "connecting" when asked.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        // The hooks are shared by the whole process. They are reset before the test as well as
        // after it, so that nothing left by another test answers here.
        ConnectionUi::resetForTesting();
        workingDir = support.path() + "/core";
        host.answer(kVpn, "core.workingDir", workingDir);
        // An empty value is the answer of a call that succeeds without a result.
        for (const char* method : {"tun.install", "tun.start", "tun.stop", "compat.start", "compat.stop",
                                   "compat.clearProxy", "compat.restoreProxy"})
            host.answer(kApple, method, QVariant());
        host.answer(kApple, "tun.isInstalled", true);
        host.answer(kApple, "tun.status", "connecting");
        host.answer(kApple, "tun.recentCoreLogs", "");
        host.answer(kApple, "tun.probeDiag", "");
        host.answer(kApple, "tun.lastStopReason", QVariant());
        host.answer(kApple, "tun.lastDisconnectError", "");
        // Comes last, so that the answers are in place for whatever the bridge asks from its first
        // moment.
        makeBridge();
    }

    void TearDown() override {
        // The bridge goes while its host and the fake time still exist, and before the hooks are
        // reset.
        bridge.reset();
        ConnectionUi::resetForTesting();
    }

    void makeBridge() {
        bridge = std::make_unique<AppleVpnBridge>();
        // The recorders belong to this one bridge, so a test that builds another through
        // makeBridge() gets them connected again while the lists keep their earlier entries.
        QObject::connect(bridge.get(), &AppleVpnBridge::statusChanges,
                         [this](VpnStatus status) { statuses << status; });
        QObject::connect(bridge.get(), &AppleVpnBridge::failures,
                         [this](const TunFailure& failure) { failures << failure; });
        QObject::connect(bridge.get(), &AppleVpnBridge::tamperChanges, [this](bool value) { tamper << value; });
    }

    // Starts an attempt and lets every call that answers at once run.
    std::unique_ptr<TaskProbe<void>> start(TunnelMode mode, QString baseConfig = smallBaseConfig()) {
        auto probe = std::make_unique<TaskProbe<void>>(bridge->start(makeRequest(mode, std::move(baseConfig))));
        settle();
        return probe;
    }
    // Runs what is due now without moving the clock, so delayed steps stay pending.
    void settle() { time->advance(0ms); }
    void advance(std::chrono::milliseconds by) { time->advance(by); }
    void event(const QVariant& text) { host.emitEvent(kStatusChannel, text); }
    qsizetype calls(const char* method) const { return host.callsTo(kApple, method).size(); }
    QStringList warnings() { return log.lines().filter("[W] "); }

    // Declared first because the log capture takes it, and so that it outlasts the bridge and its
    // timers.
    ScopedFakeTime time;
    LogCapture log{*time};
    ScopedSupportDir support;
    QString workingDir;
    FakeNativeHost host;
    std::unique_ptr<AppleVpnBridge> bridge;
    QList<VpnStatus> statuses;
    QList<TunFailure> failures;
    QList<bool> tamper;
};

// A ready answer in the form of a coroutine, for places that expect a task.
inline QCoro::Task<bool> answerWith(bool value) {
    co_return value;
}
