#pragma once

#include "connection/connection_stack.h"
#include "support/fake_tray_backend.h"
#include "support/log_capture.h"
#include "support/recording_window.h"
#include "support/url_recorder.h"

#include "core/app_config.h"
#include "home/desktop_shell_controller.h"
#include "home/desktop_shell_ui_hooks.h"
#include "platform/method_channel.h"

#include <deque>
#include <memory>
#include <optional>

// The desktop shell's world: the connection stack (account, node list,
// connection controller, fake native host, fake time), a recording window,
// a recording tray, a recorded URL launcher and the close dialog answering
// from a queue (dismissed when empty). The controller is made as the
// start-up table makes it; init runs when the test says.
class DesktopShellStack {
public:
    static constexpr char kVpn[] = "vesk/vpn";

    DesktopShellStack() {
        DesktopShellUi::setCloseDialogPresenter([this]() -> QCoro::Task<std::optional<bool>> {
            ++closeDialogs;
            std::optional<bool> answer;
            if (!closeAnswers.empty()) {
                answer = closeAnswers.front();
                closeAnswers.pop_front();
            }
            return [](std::optional<bool> value) -> QCoro::Task<std::optional<bool>> { co_return value; }(answer);
        });
        loginStatus("notRegistered");
        loginAnswer("enabled");
        stack.host.answer(kVpn, "dock.setVisible", QVariant());
        shell = std::make_unique<DesktopShellController>(stack.storage, *stack.account.session, *stack.vpn,
                                                         stack.serverList, *stack.settings);
    }
    ~DesktopShellStack() {
        if (shell) shell->close();
        shell.reset();
        DesktopShellUi::resetForTesting();
        AppConfig::setActiveChannelForTesting({});
    }

    // The native side's login-item answers.
    void loginStatus(const QVariant& status) { stack.host.answer(kVpn, "login.status", status); }
    void loginAnswer(const QVariant& status) { stack.host.answer(kVpn, "login.setEnabled", status); }

    void init(bool minimized = false) { stack.account.drive(shell->init(minimized)); }
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return stack.account.drive(std::move(task));
    }
    // Moves fake time (the tray's debounce) and lets what fell due run.
    void advance(std::chrono::milliseconds by) { stack.advance(by, std::chrono::milliseconds(10)); }

    // The bools sent with "login.setEnabled" and "dock.setVisible", in order.
    QList<bool> bareBools(const char* method) const {
        QList<bool> values;
        for (const FakeNativeHost::Call& call : stack.host.callsTo(kVpn, method))
            values << MethodChannel::bareArgumentOf(call.args).toBool();
        return values;
    }
    QList<bool> loginSets() const { return bareBools("login.setEnabled"); }
    QList<bool> dockCalls() const { return bareBools("dock.setVisible"); }
    int callsTo(const char* method) const { return int(stack.host.callsTo(kVpn, method).size()); }

    std::optional<bool> storedChoice() {
        if (!stack.storage.contains(DesktopShellController::kLaunchAtStartupKey)) return std::nullopt;
        return stack.storage.getBool(DesktopShellController::kLaunchAtStartupKey);
    }
    QStringList warnings(const QString& containing) { return log.lines().filter("[W] " + containing); }

    // Connected through `mode`, with the node list given.
    void connectIn(TunnelMode mode) {
        stack.vpn->setTunnelMode(mode);
        stack.connect();
        stack.event("connected");
    }

    ConnectionStack stack;
    LogCapture log{*stack.envelope.time};
    RecordingWindow window;
    FakeTrayBackend tray;
    UrlRecorder urls;
    std::deque<std::optional<bool>> closeAnswers;
    int closeDialogs = 0;
    std::unique_ptr<DesktopShellController> shell;
};
