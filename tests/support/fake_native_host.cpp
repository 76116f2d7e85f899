/*
 * Scripts a host through its own channel objects: each scripting call installs or removes a
 * handler on the named method channel, and an observer set when a channel is created records the
 * calls made on it. Delayed replies sleep on the timer service, while events go straight into the
 * event channels. Construction remembers the host that was installed before and takes its place.
 */
#include "support/fake_native_host.h"

#include "core/timer_service.h"
#include "platform/event_channel.h"
#include "platform/platform_exception.h"

#include <coroutine>

namespace {

// Takes its arguments by value: the coroutine frame then owns them through the sleep, whatever
// becomes of the handler that started it.
QCoro::Task<QVariant> answerAfter(QVariant value, std::chrono::milliseconds delay) {
    co_await TimerService::instance().sleepFor(delay);
    co_return value;
}

QCoro::Task<QVariant> failAfter(PlatformException error, std::chrono::milliseconds delay) {
    co_await TimerService::instance().sleepFor(delay);
    throw error;
}

// Suspends for good: the caller's time-out is the only way out. The awaiter
// is named because GCC 12 destroys a temporary awaiter twice.
QCoro::Task<QVariant> never() {
    std::suspend_always suspension;
    co_await suspension;
    co_return QVariant();
}

}  // namespace

FakeNativeHost::FakeNativeHost() : m_previous(NativeHost::instance()) {
    NativeHost::setInstance(this);
}

FakeNativeHost::~FakeNativeHost() {
    // Puts the previous host back only if this one is still installed; a host installed later
    // stays in place.
    if (NativeHost::instance() == this) NativeHost::setInstance(m_previous);
}

void FakeNativeHost::answer(const QString& channel, const QString& method, const QVariant& value,
                            std::chrono::milliseconds delay) {
    // Without a delay the reply needs no timer, so a test need not move fake time to get it. A
    // delay of 20 ms goes through answerAfter and arrives once the timer service has passed those
    // 20 ms.
    if (delay <= std::chrono::milliseconds(0)) {
        handle(channel, method, [value](QVariantMap) { return MethodChannel::ready(value); });
    } else {
        handle(channel, method, [value, delay](QVariantMap) { return answerAfter(value, delay); });
    }
}

void FakeNativeHost::fail(const QString& channel, const QString& method, const QString& code, const QString& message,
                          std::chrono::milliseconds delay) {
    // Built once and captured by value, so each call to the method fails with the same code and
    // message.
    const PlatformException error(code, message);
    if (delay <= std::chrono::milliseconds(0)) {
        handle(channel, method, [error](QVariantMap) { return MethodChannel::fail(error); });
    } else {
        handle(channel, method, [error, delay](QVariantMap) { return failAfter(error, delay); });
    }
}

void FakeNativeHost::hang(const QString& channel, const QString& method) {
    handle(channel, method, [](QVariantMap) { return never(); });
}

void FakeNativeHost::handle(const QString& channel, const QString& method, MethodChannel::Handler handler) {
    methodChannel(channel).setHandler(method, std::move(handler));
}

void FakeNativeHost::notImplemented(const QString& channel, const QString& method) {
    methodChannel(channel).removeHandler(method);
}

QList<FakeNativeHost::Call> FakeNativeHost::callsTo(const QString& channel, const QString& method) const {
    QList<Call> matching;
    for (const Call& call : m_calls) {
        if (call.channel == channel && call.method == method) matching.append(call);
    }
    return matching;
}

void FakeNativeHost::emitEvent(const QString& channel, const QVariant& value) {
    eventChannel(channel).push(value);
}

void FakeNativeHost::emitError(const QString& channel, const QString& code, const QString& message) {
    eventChannel(channel).pushError(code, message);
}

void FakeNativeHost::emitEnd(const QString& channel) {
    eventChannel(channel).end();
}

bool FakeNativeHost::isListening(const QString& channel) {
    return eventChannel(channel).isListening();
}

void FakeNativeHost::methodChannelCreated(MethodChannel& channel) {
    const QString name = channel.name();
    // The observer is given just the method and arguments; the captured name lets callsTo tell
    // channels apart.
    channel.setCallObserver([this, name](const QString& method, const QVariantMap& args) {
        m_calls.append(Call{name, method, args});
    });
}
