#include "home/launch_minimized.h"

#include "core/app_log.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "platform/window_controller.h"

QCoro::Task<bool> launchedMinimized(QStringList arguments) {
    if (arguments.contains(QStringLiteral("--minimized"))) co_return true;
    // No answer counts as false; only a failure is logged.
    const auto noAnswerIsFalse = [](const QVariant& answer) -> std::optional<bool> {
        if (!answer.isValid() || answer.isNull()) return false;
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
        if (!window) throw std::runtime_error("no window");
        window->hide();
    } catch (...) {
        AppLog::warn(QStringLiteral("hideForLaunchMinimized failed"), LogError(std::current_exception()));
    }
    co_return;
}

QCoro::Task<> startDesktopShell(bool minimized) {
    // The desktop shell controller (tray, dock, login item, close handling)
    // is started here first once it exists; until then only the hiding runs.
    if (minimized) co_await hideForLaunchMinimized();
}
