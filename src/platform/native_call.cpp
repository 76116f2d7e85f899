/*
 * Does the part of callNative that does not depend on the answer's type. invokeOnHost finds the
 * host and its channel, runs the call and lets every error travel in its task. callNative catches
 * the error there, has errorText or one of the two conversion functions word it, and hands the
 * text to logFailure.
 */
#include "platform/native_call.h"

#include "core/app_log.h"
#include "core/async.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"

#include <stdexcept>

namespace native_call_detail {

QCoro::Task<QVariant> invokeOnHost(QString channel, QString method, QVariantMap args,
                                   std::optional<std::chrono::milliseconds> timeout) {
    NativeHost* host = NativeHost::instance();
    // Thrown inside the coroutine, so it surfaces at the caller's co_await like a handler's own
    // error.
    if (!host) throw std::runtime_error("no native host");
    QCoro::Task<QVariant> call = host->methodChannel(channel).invoke(std::move(method), std::move(args));
    if (timeout) co_return co_await withTimeout(std::move(call), *timeout);
    co_return co_await call;
}

void logFailure(const QString& operation, const QString& error) {
    AppLog::warn(operation + " failed: " + error);
}

QString errorText(const std::exception_ptr& error) {
    return exceptionText(error);
}

namespace {
// Only the type: an answer may carry something that must not reach the log.
QString typeOf(const QVariant& value) {
    // An invalid QVariant has no type name to print.
    return QString::fromLatin1(value.isValid() ? value.typeName() : "null");
}
}  // namespace

// The text "abc" wanted as an int gives "cannot convert QString answer to int"; the value itself
// stays out.
QString conversionFailure(const QVariant& value, QMetaType target) {
    return QStringLiteral("cannot convert %1 answer to %2").arg(typeOf(value), QString::fromLatin1(target.name()));
}

QString conversionRejected(const QVariant& value) {
    return QStringLiteral("conversion rejected the %1 answer").arg(typeOf(value));
}

}  // namespace native_call_detail

bool isNumberAnswer(const QVariant& value) {
    // Goes by the stored type, not by what would convert: a bool or the text "5" is no number
    // here.
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}
