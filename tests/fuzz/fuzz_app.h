#pragma once

// The set-up of the targets that run App's readers: one QCoreApplication,
// logging off, the tests' fake clock and timers, scratch folders, and the
// drivers of awaited flows and of API answers.

#include "api/api_client.h"
#include "api/http_interceptor.h"
#include "core/wire_json.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

// Once per process, from LLVMFuzzerInitialize.
void initAppFuzzing(int* argc, char*** argv);

// An empty folder of this process under /dev/shm (else the temporary
// folder), made afresh on each call.
QString freshScratchDir(const QString& name);
void writeScratchFile(const QString& path, const QByteArray& bytes);

// Pumps posted events and fires the fake timers that fall due, in steps,
// until `done` holds; a flow that does not end within its steps aborts.
void driveUntil(const std::function<bool()>& done, const char* flow);

// The same for flows that wait on a worker thread (the log bundle): the
// loop also waits for events, up to ten seconds of real time.
void driveWithWorkers(const std::function<bool()>& done, const char* flow);

// Drives an awaited flow to its end and answers its result or rethrows its
// failure.
template <typename T>
T finishTask(QCoro::Task<T> task, const char* flow);

// The last link of a fuzzed API client: answers every request with the
// given status (200 unless set) and bytes, decoded as the transport decodes
// them; a status outside 2xx fails the call as the transport does, so the
// error hooks of the whole chain run.
class FuzzAnswer final : public HttpInterceptor {
public:
    // The answer of every path without one of its own.
    void setBytes(QByteArray bytes) { m_bytes = std::move(bytes); }
    void setBytesFor(const QString& path, QByteArray bytes) { m_byPath.insert(path, std::move(bytes)); }
    void setStatus(int status) { m_status = status; }
    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;

private:
    QByteArray m_bytes;
    QHash<QString, QByteArray> m_byPath;
    int m_status = 200;
};

// An HTTP body as the transport decodes it: its JSON value, other text as a
// JSON string, nothing as null.
WireJson decodeLikeTheTransport(const QByteArray& bytes);

// The public half of a 32-byte Ed25519 private key, and a verification of
// the service side's own (raw OpenSSL, not the client's code).
QByteArray ed25519PublicKey(const QByteArray& privateKey);
bool ed25519Verifies(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// An API client of the whole chain but the envelope, answered by `answer`
// (a FuzzAnswer, or a target's own last link).
std::unique_ptr<ApiClient> fuzzApiClient(std::shared_ptr<HttpInterceptor> answer);

// ---

namespace fuzz_app_detail {
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
}  // namespace fuzz_app_detail

template <typename T>
T finishTask(QCoro::Task<T> task, const char* flow) {
    auto out = std::make_shared<fuzz_app_detail::Outcome<T>>();
    fuzz_app_detail::collect<T>(std::move(task), out);
    driveUntil([&out] { return out->done; }, flow);
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}
