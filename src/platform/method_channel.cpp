#include "platform/method_channel.h"

#include "platform/platform_exception.h"

MethodChannel::MethodChannel(QString name) : m_name(std::move(name)) {}

QCoro::Task<QVariant> MethodChannel::invoke(QString method, QVariantMap args) {
    if (m_observer) m_observer(method, args);
    const auto found = m_handlers.constFind(method);
    if (found == m_handlers.constEnd()) throw NotImplementedException(m_name, method);
    // A copy, so replacing or removing the handler mid-call cannot destroy
    // the callable the running call came from.
    const Handler handler = found.value();
    co_return co_await handler(std::move(args));
}

void MethodChannel::setHandler(QString method, Handler handler) {
    if (handler)
        m_handlers.insert(std::move(method), std::move(handler));
    else
        m_handlers.remove(method);
}

void MethodChannel::removeHandler(QString method) {
    m_handlers.remove(method);
}

void MethodChannel::setCallObserver(CallObserver observer) {
    m_observer = std::move(observer);
}

QCoro::Task<QVariant> MethodChannel::ready(QVariant value) {
    co_return value;
}

QCoro::Task<QVariant> MethodChannel::fail(PlatformException error) {
    throw error;
    // Never reached; the co_return makes this a coroutine, so the error
    // travels in the task instead of escaping the call.
    co_return QVariant();
}

QVariantMap MethodChannel::bareArgument(const QVariant& value) {
    return QVariantMap{{QString(), value}};
}

QVariant MethodChannel::bareArgumentOf(const QVariantMap& args) {
    return args.value(QString());
}
