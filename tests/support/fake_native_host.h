#pragma once

#include "platform/method_channel.h"
#include "platform/native_host.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>

// A native host that a test scripts per channel and method: an answer, an
// error, a delay (on the timer service, so fake time drives it), no answer
// ever, or a handler of its own. Unscripted methods are not implemented, as
// on a shell that lacks them. Every call is logged. It is the process's
// host while it lives and puts the previous one back when it goes.
class FakeNativeHost : public NativeHost {
public:
    struct Call {
        QString channel;
        QString method;
        QVariantMap args;
    };

    FakeNativeHost();
    ~FakeNativeHost() override;

    void answer(const QString& channel, const QString& method, const QVariant& value,
                std::chrono::milliseconds delay = {});
    void fail(const QString& channel, const QString& method, const QString& code, const QString& message,
              std::chrono::milliseconds delay = {});
    void hang(const QString& channel, const QString& method);
    void handle(const QString& channel, const QString& method, MethodChannel::Handler handler);
    // Back to the default: the method is not implemented.
    void notImplemented(const QString& channel, const QString& method);

    const QList<Call>& calls() const { return m_calls; }
    QList<Call> callsTo(const QString& channel, const QString& method) const;
    void clearCalls() { m_calls.clear(); }

    // Event injection; dropped unless the client listens, as on the real channels.
    void emitEvent(const QString& channel, const QVariant& value);
    void emitError(const QString& channel, const QString& code, const QString& message);
    void emitEnd(const QString& channel);
    bool isListening(const QString& channel);

protected:
    void methodChannelCreated(MethodChannel& channel) override;

private:
    NativeHost* m_previous;
    QList<Call> m_calls;
};
