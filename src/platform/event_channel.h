#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

// A named stream of values from the native shell. The client connects to the
// signals and calls listen(); the native side learns of it through its hooks
// and pushes values. Like the real channels, what is pushed while nobody
// listens is dropped, not queued.
class EventChannel : public QObject {
    Q_OBJECT

public:
    explicit EventChannel(QString name, QObject* parent = nullptr);

    QString name() const { return m_name; }

    // Client side. Listening twice or cancelling when not listening does nothing.
    void listen();
    void cancel();
    bool isListening() const { return m_listening; }

    // Native side: called when a listener attaches or goes away.
    void setOnListen(std::function<void()> hook);
    void setOnCancel(std::function<void()> hook);

    void push(const QVariant& value);
    void pushError(const QString& code, const QString& message);
    // Ends the stream: the listener gets ended() and is detached (without the
    // cancel hook, since the native side ended it itself).
    void end();

signals:
    // Each pushed value. (Not named "event": that would hide QObject::event.)
    void received(const QVariant& value);
    void error(const QString& code, const QString& message);
    void ended();

private:
    QString m_name;
    bool m_listening = false;
    std::function<void()> m_onListen;
    std::function<void()> m_onCancel;
};
