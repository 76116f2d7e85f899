/*
 * Decides whether a start is hidden and carries it out. The answer of launchedMinimized is meant
 * for the flag of startDesktopShell, which finishes the shell's init before it hides the window.
 */
#include "home/launch_minimized.h"

#include "core/app_log.h"
#include "core/service_registry.h"
#include "home/desktop_shell_controller.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "platform/window_controller.h"

QCoro::Task<bool> launchedMinimized(QStringList arguments) {
    // The argument settles it without a native call.
    if (arguments.contains(QStringLiteral("--minimized"))) co_return true;
    // No answer counts as false; only a failure is logged.
    const auto noAnswerIsFalse = [](const QVariant& answer) -> std::optional<bool> {
        // A missing answer is tested before the type, so it gives a plain false and not the
        // mismatch below.
        if (!answer.isValid() || answer.isNull()) return false;
        // Only a real bool is accepted; a number 1 or the text "true" gives none.
        if (answer.metaType() == QMetaType::fromType<bool>()) return answer.toBool();
        return std::nullopt;
    };
    const bool atLogin = co_await callNative<bool>(
        QStringLiteral("login.launchedAtLogin"), QString::fromLatin1(NativeHost::kVpnChannel),
        QStringLiteral("login.launchedAtLogin"), QVariantMap(), false, std::nullopt, noAnswerIsFalse);
    co_return atLogin;
}

QCoro::Task<> hideForLaunchMinimized() {
    try {
        WindowController* window = WindowController::instance();
        // Thrown into the catch below, so a missing window is logged like any other failure and
        // startDesktopShell still completes.
        if (!window) throw std::runtime_error("no window");
        hideWindowToTray(*window);
        if (auto* shell = ServiceRegistry::instance().find<DesktopShellController>()) shell->setDockVisible(false);
    } catch (...) {
        AppLog::warn(QStringLiteral("hideForLaunchMinimized failed"), LogError(std::current_exception()));
    }
    co_return;
}

QCoro::Task<> startDesktopShell(bool minimized) {
    if (auto* shell = ServiceRegistry::instance().find<DesktopShellController>()) {
        QCoro::Task<> starting = shell->init(minimized);
        co_await starting;
    }
    if (minimized) {
        QCoro::Task<> hiding = hideForLaunchMinimized();
        co_await hiding;
    }
}
