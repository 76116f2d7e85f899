/*
 * Sets up a process-wide Qt application and fake clock, drives awaited flows by hand, and answers
 * API requests from memory. initAppFuzzing has to run before either driver, since both advance the
 * clock it stores in g_time. A driver alternates between event processing and clock steps until
 * its condition holds, and calls fuzzFail if it never does. FuzzAnswer builds responses with
 * decodeLikeTheTransport, and fuzzApiClient installs such an interceptor in a client with fixed
 * settings.
 */
#include "fuzz_app.h"

#include "core/app_log.h"
#include "support/fake_time.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// Null until initAppFuzzing sets it. The same object serves as Clock and TimerService, so one
// advance moves both.
FakeTime* g_time = nullptr;

QString scratchRoot() {
    // Built on the first call and then reused; the process id in the name keeps fuzzers running
    // side by side out of each other's files.
    static const QString root = [] {
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString path = base + "/vesk-fuzz-" + QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        return path;
    }();
    return root;
}

}  // namespace

WireJson decodeLikeTheTransport(const QByteArray& bytes) {
    if (bytes.isEmpty()) return nullptr;
    // Bytes that do not parse fall through to the text below: {"a":1} becomes an object, while
    // oops becomes the string "oops".
    if (std::optional<WireJson> json = tryParseWire(bytes)) return std::move(*json);
    return WireJson(QString::fromUtf8(bytes));
}

QByteArray ed25519PublicKey(const QByteArray& privateKey) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(privateKey.constData()),
                                                 size_t(privateKey.size()));
    QByteArray publicKey(32, '\0');
    size_t length = 32;
    const bool ok =
        key && EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    // Freed before the check because fuzzFail does not return; a null key is accepted here.
    EVP_PKEY_free(key);
    if (!ok || length != 32) fuzzFail("cannot derive an Ed25519 public key");
    return publicKey;
}

void initAppFuzzing(int* argc, char*** argv) {
    // A target that shows widgets made its QApplication first.
    if (!QCoreApplication::instance()) new QCoreApplication(*argc, *argv);
    AppLog::setConsoleEnabled(false);
    g_time = new FakeTime();
    Clock::setInstance(g_time);
    TimerService::setInstance(g_time);
}

bool ed25519Verifies(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
    // The sizes are checked first because the OpenSSL calls below are told to read 32 and 64 bytes
    // whatever the arrays hold.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest is named and the message goes in with one call. Only
    // a result of 1 means verified; errors can be negative, hence the comparison.
    const bool ok =
        key && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                         reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

QString freshScratchDir(const QString& name) {
    const QString path = scratchRoot() + u'/' + name;
    // Removes what an earlier input left under this name, so a run does not depend on the one
    // before. Paths from an earlier call with the same name lose their contents.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void writeScratchFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure too, so a target does not go on with a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzzFail("cannot write the scratch file " + path.toStdString());
}

void driveUntil(const std::function<bool()>& done, const char* flow) {
    // Each step fires what is due now, then moves the fake clock on: the
    // readers' own waits are short, and a time limit that passes ends a flow
    // with its TimeoutError.
    for (int step = 0; step < 64 && !done(); ++step) {
        QCoreApplication::processEvents();
        // As the event loop does: what was handed to deleteLater goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Steps 0 to 7 leave the time where it is, so that chained work can finish without nearing
        // a time limit. Steps 8 to 63 add a second each, 56 seconds of fake time at most.
        g_time->advance(step < 8 ? 0ms : 1s);
    }
    // The last advance may have handed more objects to deleteLater, and the loop ends without
    // another pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!done()) fuzzFail(std::string(flow) + " did not finish");
}

void driveWithWorkers(const std::function<bool()>& done, const char* flow) {
    // Measured in real time, since a worker thread does not follow the fake clock; this bounds the
    // loop in place of a step count.
    QDeadlineTimer deadline(10'000);
    for (int step = 0; !done() && !deadline.hasExpired(); ++step) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Fake time stands still for the first 64 steps, giving the worker a chance to finish
        // before fake time limits start to run out.
        g_time->advance(step < 64 ? 0ms : 1s);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!done()) fuzzFail(std::string(flow) + " did not finish");
}

QCoro::Task<RequestStep> FuzzAnswer::onRequest(HttpRequest request) {
    HttpResponse response;
    response.statusCode = m_status;
    // A path with its own entry gets that entry even when its bytes are empty; m_bytes serves only
    // paths without one.
    response.bytes = m_byPath.value(request.path, m_bytes);
    response.body = decodeLikeTheTransport(response.bytes);
    // Copied, not moved, because the failure branch still hands the request itself to the
    // TransportError.
    response.request = request;
    if (m_status >= 200 && m_status < 300) co_return RequestStep(std::move(response));
    const QString message = "The server answered with HTTP status " + QString::number(m_status);
    co_return RequestStep(
        TransportError(std::move(request), TransportErrorKind::badResponse, message, std::move(response)));
}

std::unique_ptr<ApiClient> fuzzApiClient(std::shared_ptr<HttpInterceptor> answer) {
    ApiClient::Settings settings;
    // The .invalid top-level domain is reserved and never resolves, so this address cannot name a
    // real server.
    settings.baseUrl = QStringLiteral("https://fuzz.invalid");
    settings.onUnauthorized = [] {};
    // The lambda captures nothing, so its coroutine does not depend on the closure staying alive.
    settings.readStoredToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); };
    settings.readPackageVersion = [] { return QStringLiteral("1.0.0"); };
    auto client = std::make_unique<ApiClient>(std::move(settings));
    client->client().addInterceptor(std::move(answer));
    return client;
}
