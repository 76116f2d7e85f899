/*
 * Drives the platform's notification facility through one shared initialisation, which waits for
 * the first frame. Its outcome is kept in m_ready, which requestPermission() checks after waiting
 * and show() checks without waiting. Errors from the facility are logged here and do not reach the
 * callers.
 */
#include "support/local_notifications.h"

#include "core/app_log.h"
#include "core/first_frame_gate.h"
#include "platform/desktop_notifications.h"

#include <QPointer>

LocalNotifications::LocalNotifications(DesktopNotifications* facility, QObject* parent)
    : QObject(parent), m_facility(facility) {}

void LocalNotifications::onInit() {
    fireAndForget(ensureInitialized());
}

bool LocalNotifications::hasPart() const {
    return m_facility && m_facility->isAvailable();
}

QCoro::Task<> LocalNotifications::ensureInitialized() {
    // The stored task makes later callers wait for the first run instead of starting a second one.
    if (!m_initialization) m_initialization.emplace(init());
    return m_initialization->wait();
}

QCoro::Task<> LocalNotifications::init() {
    if (m_ready) co_return;
    // The service may be destroyed while this coroutine is suspended, so after each co_await
    // members are reached through self, and only once it is known to be alive.
    QPointer<LocalNotifications> self(this);
    // The facility may first have to reach the session bus: after the first frame.
    QCoro::Task<> gate = FirstFrameGate::instance().opened();
    co_await gate;
    if (!self) co_return;
    try {
        // Without a platform part this step is skipped and the service still becomes ready, which
        // is why show() and requestPermission() test hasPart() themselves.
        if (self->hasPart()) {
            QCoro::Task<> initializing = self->m_facility->initialize();
            co_await initializing;
        }
        if (self && !self->m_ready) {
            self->m_ready = true;
            emit self->readyChanged(true);
        }
    } catch (...) {
        AppLog::warn(QStringLiteral("notification init failed"), std::current_exception());
    }
}

QCoro::Task<> LocalNotifications::requestPermission() {
    QPointer<LocalNotifications> self(this);
    try {
        QCoro::Task<> initializing = ensureInitialized();
        co_await initializing;
        if (!self) co_return;
        // init() catches its own errors, so the wait above also ends normally after a failed
        // initialisation; only m_ready tells the difference.
        if (!self->m_ready) {
            AppLog::warn(QStringLiteral("notification permission skipped: plugin not ready"));
            co_return;
        }
        if (!self->hasPart()) {
            AppLog::warn(QStringLiteral("notification permission skipped: no macOS impl"));
            co_return;
        }
        // The desktop asks nobody: the answer is whether the server answers.
        QCoro::Task<bool> asking = self->m_facility->requestPermission();
        const bool granted = co_await asking;
        AppLog::info(QStringLiteral("notification permission result: ") +
                     (granted ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        AppLog::warn(QStringLiteral("notification permission request failed"), std::current_exception());
    }
}

void LocalNotifications::show(int id, const QString& title, const QString& body) {
    // A notification asked for before the initialisation finished is not posted.
    if (!m_ready || !hasPart()) return;
    fireAndForget(post(m_facility, id, title, body));
}

// Static, with the texts taken by value: the coroutine may outlast both the service and the
// caller's strings, so it must not use members or references. The facility has to live until the
// post is done.
QCoro::Task<> LocalNotifications::post(DesktopNotifications* facility, int id, QString title, QString body) {
    try {
        QCoro::Task<> showing = facility->show(id, std::move(title), std::move(body));
        co_await showing;
    } catch (...) {
        AppLog::warn(QStringLiteral("notification show failed"), std::current_exception());
    }
}

#include "moc_local_notifications.cpp"
