/*
 * Sends one reset request over the native host's VPN channel and rethrows a failure once it is
 * logged.
 */
#include "connection/helper_reset.h"

#include "core/app_log.h"
#include "core/errors.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"

QCoro::Task<> resetPrivilegedHelper() {
    NativeHost* host = NativeHost::instance();
    // This throw sits outside the try, so a missing host is not logged here; the caller gets the
    // error on awaiting.
    if (!host) throw StateError("no native host");
    try {
        QCoro::Task<QVariant> resetting =
            host->methodChannel(NativeHost::kAppleVpnChannel).invoke(QStringLiteral("compat.resetHelper"));
        co_await resetting;
    } catch (const PlatformException& error) {
        AppLog::warn("compat.resetHelper failed: " + error.code() + " " + error.message());
        throw;
    } catch (...) {
        AppLog::warn(QStringLiteral("compat.resetHelper failed"), LogError(std::current_exception()));
        throw;
    }
}
