#pragma once

// Calls into the native shell never stop a flow: whatever goes wrong is
// logged as "<operation> failed: <error>" and the caller gets its fallback.

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace native_call_detail {

// Invokes the method on NativeHost::instance(), within `timeout` when given.
// Throws on every failure, including a missing host.
QCoro::Task<QVariant> invokeOnHost(QString channel, QString method, QVariantMap args,
                                   std::optional<std::chrono::milliseconds> timeout);
void logFailure(const QString& operation, const QString& error);
QString errorText(const std::exception_ptr& error);
QString conversionFailure(const QVariant& value, QMetaType target);
QString conversionRejected(const QVariant& value);

// The answer as T when it is one or really converts to one ("abc" is no int).
template <typename T>
std::optional<T> convertAnswer(const QVariant& value) {
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else {
        const QMetaType target = QMetaType::fromType<T>();
        if (value.metaType() == target) return value.value<T>();
        if (!value.canConvert(target)) return std::nullopt;
        QVariant converted = value;
        if (!converted.convert(target)) return std::nullopt;
        return converted.value<T>();
    }
}

}  // namespace native_call_detail

// True when a native answer holds a number of any integer or floating type.
bool isNumberAnswer(const QVariant& value);

// Invokes `method` on the native `channel` and answers the value as T. On any
// failure (no host installed, a platform error, a method the shell does not
// implement, the time-out, an answer that does not convert, any other
// exception) it logs one warning and answers `fallback`. `convert` replaces
// the QVariant conversion; answering nullopt counts as a conversion failure.
// With T = QVariant the answer is passed through as it is.
template <typename T>
QCoro::Task<T> callNative(QString operation, QString channel, QString method, QVariantMap args, T fallback,
                          std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                          std::type_identity_t<std::function<std::optional<T>(const QVariant&)>> convert = {}) {
    QString failure;
    try {
        const QVariant answer =
            co_await native_call_detail::invokeOnHost(std::move(channel), std::move(method), std::move(args), timeout);
        if (convert) {
            if (std::optional<T> value = convert(answer)) co_return std::move(*value);
            failure = native_call_detail::conversionRejected(answer);
        } else {
            if (std::optional<T> value = native_call_detail::convertAnswer<T>(answer)) co_return std::move(*value);
            failure = native_call_detail::conversionFailure(answer, QMetaType::fromType<T>());
        }
    } catch (...) {
        failure = native_call_detail::errorText(std::current_exception());
    }
    native_call_detail::logFailure(operation, failure);
    co_return fallback;
}
