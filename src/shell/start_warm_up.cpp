#include "start_warm_up.h"

#include <QFontDatabase>
#include <QSslCertificate>
#include <QSslSocket>

#include <fontconfig/fontconfig.h>

#include <system_error>

StartWarmUp::StartWarmUp()
    : StartWarmUp([] { FcInit(); }, {[] { QFontDatabase::families(); },
                                     [] {
                                         QSslSocket::supportsSsl();
                                         // A certificate, even an empty one, sets up the back-end's ciphers and
                                         // certificate support, which the endpoint override's certificates need.
                                         QSslCertificate();
                                     }}) {}

StartWarmUp::StartWarmUp(Step atStart, Step onceReady)
    : StartWarmUp(std::move(atStart), std::vector<Step>{std::move(onceReady)}) {}

StartWarmUp::StartWarmUp(Step atStart, std::vector<Step> onceReady)
    : m_atStart(std::move(atStart)), m_onceReady(std::move(onceReady)) {
    if (m_onceReady.empty()) m_onceReady.emplace_back();
    try {
        m_threads.emplace_back([this] { run(m_atStart, m_onceReady.front()); });
        for (std::size_t i = 1; i < m_onceReady.size(); ++i)
            m_threads.emplace_back([this, i] { run({}, m_onceReady[i]); });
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
    for (std::thread& thread : m_threads)
        if (thread.joinable()) thread.join();
}

void StartWarmUp::run(const Step& before, const Step& onceReady) {
    if (before) before();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::starting; });
    const bool ready = m_state == State::ready;
    lock.unlock();
    if (ready && onceReady) onceReady();
}
