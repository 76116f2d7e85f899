#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

class PlatformException;

// A named channel of method calls into the native shell. The side that
// answers installs one handler per method; the client side invokes them.
// The same class serves the Linux shell and the fake host of the tests.
class MethodChannel {
public:
    // Handlers must not be capturing coroutine lambdas: QCoro destroys such a
    // lambda's captures at its first suspension. Call a named coroutine
    // function that takes what it needs by value, or return ready()/fail().
    using Handler = std::function<QCoro::Task<QVariant>(QVariantMap args)>;
    // Sees every call, answered or not, before it reaches a handler.
    using CallObserver = std::function<void(const QString& method, const QVariantMap& args)>;

    explicit MethodChannel(QString name);
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    QString name() const { return m_name; }

    // Answers the handler's value or rethrows its error (a PlatformException
    // for an error the native side reports); NotImplementedException when the
    // method has no handler.
    QCoro::Task<QVariant> invoke(QString method, QVariantMap args = {});

    // Replaces any handler of the method; a call already running keeps the old one.
    void setHandler(QString method, Handler handler);
    void removeHandler(QString method);
    void setCallObserver(CallObserver observer);

    // A call whose argument is one plain value (a bool) rather than named
    // ones carries it under the empty name, which no named argument has.
    static QVariantMap bareArgument(const QVariant& value);
    // That value; an invalid one when the call carries none.
    static QVariant bareArgumentOf(const QVariantMap& args);

    // Finished tasks for handlers with a fixed answer.
    static QCoro::Task<QVariant> ready(QVariant value);
    static QCoro::Task<QVariant> fail(PlatformException error);

private:
    QString m_name;
    QHash<QString, Handler> m_handlers;
    CallObserver m_observer;
};
