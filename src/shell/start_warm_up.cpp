#include "start_warm_up.h"

#include <QFontDatabase>
#include <QSslCertificate>
#include <QSslSocket>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <openssl/ssl.h>

#include <system_error>

namespace {

// The TLS back-end's library, loaded by name at run time as the toolkit's
// back-end loads it (it is no link dependency, so the dynamic loader does not
// map it before `main`); it stays loaded. The library's set-up and a first
// context load its configuration and default provider with its algorithms,
// which the back-end's own set-up then finds done.
void loadTlsLibrary() {
    void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    const auto init = reinterpret_cast<decltype(&OPENSSL_init_ssl)>(dlsym(library, "OPENSSL_init_ssl"));
    const auto method = reinterpret_cast<decltype(&TLS_client_method)>(dlsym(library, "TLS_client_method"));
    const auto newContext = reinterpret_cast<decltype(&SSL_CTX_new)>(dlsym(library, "SSL_CTX_new"));
    const auto freeContext = reinterpret_cast<decltype(&SSL_CTX_free)>(dlsym(library, "SSL_CTX_free"));
    if (!init || !method || !newContext || !freeContext || init(0, nullptr) != 1) return;
    if (SSL_CTX* context = newContext(method())) freeContext(context);
}

void loadTlsBackEnd() {
    QSslSocket::supportsSsl();
    // A certificate, even an empty one, sets up the back-end's ciphers and
    // certificate support, which the endpoint override's certificates need.
    QSslCertificate();
}

}  // namespace

StartWarmUp::StartWarmUp()
    : StartWarmUp(
          std::vector<Lane>{{[] { FcInit(); }, [] { QFontDatabase::families(); }}, {loadTlsLibrary, loadTlsBackEnd}}) {}

StartWarmUp::StartWarmUp(Step atStart, Step onceReady)
    : StartWarmUp(std::vector<Lane>{{std::move(atStart), std::move(onceReady)}}) {}

StartWarmUp::StartWarmUp(std::vector<Lane> lanes) : m_lanes(std::move(lanes)) {
    try {
        for (const Lane& lane : m_lanes) m_threads.emplace_back([this, &lane] { run(lane); });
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

void StartWarmUp::run(const Lane& lane) {
    if (lane.atStart) lane.atStart();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::starting; });
    const bool ready = m_state == State::ready;
    lock.unlock();
    if (ready && lane.onceReady) lane.onceReady();
}
