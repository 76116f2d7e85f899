/*
 * Relays values, errors and the end of a stream as signals while one flag says that somebody
 * listens. listen() and cancel() flip the flag and tell the native side through its hooks; end()
 * flips it without a hook.
 */
#include "platform/event_channel.h"

EventChannel::EventChannel(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

void EventChannel::listen() {
    if (m_listening) return;
    // Set before the hook runs, so a value the hook pushes at once already gets through.
    m_listening = true;
    if (m_onListen) m_onListen();
}

void EventChannel::cancel() {
    if (!m_listening) return;
    m_listening = false;
    if (m_onCancel) m_onCancel();
}

void EventChannel::setOnListen(std::function<void()> hook) {
    m_onListen = std::move(hook);
}

void EventChannel::setOnCancel(std::function<void()> hook) {
    m_onCancel = std::move(hook);
}

void EventChannel::push(const QVariant& value) {
    if (m_listening) emit received(value);
}

void EventChannel::pushError(const QString& code, const QString& message) {
    if (m_listening) emit error(code, message);
}

void EventChannel::end() {
    if (!m_listening) return;
    // Cleared before the signal, so a slot on ended() may call listen() again.
    m_listening = false;
    emit ended();
}

#include "moc_event_channel.cpp"
