#include "start_warm_up.h"

#include <QSslSocket>

#include <fontconfig/fontconfig.h>

#include <system_error>

StartWarmUp::StartWarmUp() : StartWarmUp([] { FcInit(); }, [] { QSslSocket::supportsSsl(); }) {}

StartWarmUp::StartWarmUp(Step atStart, Step onceReady)
    : m_atStart(std::move(atStart)), m_onceReady(std::move(onceReady)) {
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a thread the toolkit does this work itself where it is first needed.
    }
}

StartWarmUp::~StartWarmUp() {
    finish();
}

void StartWarmUp::applicationReady() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_state == State::starting) m_state = State::ready;
    }
    m_changed.notify_all();
}

void StartWarmUp::finish() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_state == State::starting) m_state = State::finishing;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void StartWarmUp::run() {
    if (m_atStart) m_atStart();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::starting; });
    const bool ready = m_state == State::ready;
    lock.unlock();
    if (ready && m_onceReady) m_onceReady();
}
