// The debug-log request events' readers: the "log_capture_set" and
// "log_upload_request" events of the service's event stream (their id, time
// and payload read by ServerEvent::fromJson) handled by the real
// DiagnosticsController, and the answers of the chunk uploads to
// "/api/v1/app/debug-log/upload" (any status, any body). Invariants: an
// event acts only with a text "req_id" that is not empty, not the last one
// handled, and an event at most 24 h old; a capture window opens for 1–168
// hours from now (0 closes it) and nothing else is stored; an upload sends
// the bundle as chunks 0 … total − 1 under the event's "req_id", each at
// most 262,144 bytes, the digest of the whole bundle on the last chunk only,
// starts over once after a "SEQ_MISMATCH" answer, and is marked done exactly
// when every chunk of a pass was accepted.

#include "api/envelope_crypto.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "fuzz_app.h"
#include "referral/server_event.h"
#include "support/diagnostics_api.h"
#include "support/diagnostics_controller.h"
#include "support/log_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Chunk {
    WireJson body;
    bool accepted = false;
};

// The service's side of the upload: each chunk is answered from the input.
class ChunkDesk final : public HttpInterceptor {
public:
    void start(FuzzedDataProvider* input) {
        m_input = input;
        chunks.clear();
    }
    QList<Chunk> chunks;

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override {
        const int mode = m_input->ConsumeIntegralInRange(0, 7);
        HttpResponse response;
        response.request = request;
        // Most chunks are taken; some are refused, as a sequence error or another.
        response.statusCode = mode <= 4 ? 200 : 400;
        if (mode == 5) {
            response.bytes = R"({"code":400,"error_code":"SEQ_MISMATCH","message":"sequence mismatch"})";
        } else {
            const std::string text = m_input->ConsumeRandomLengthString(256);
            response.bytes = QByteArray(text.data(), qsizetype(text.size()));
        }
        response.body = decodeLikeTheTransport(response.bytes);
        chunks.append(Chunk{request.data.value_or(WireJson()), response.statusCode == 200});
        if (response.statusCode == 200) co_return RequestStep(std::move(response));
        co_return RequestStep(TransportError(std::move(request), TransportErrorKind::badResponse,
                                             QStringLiteral("The server answered with HTTP status 400"),
                                             std::move(response)));
    }

private:
    FuzzedDataProvider* m_input = nullptr;
};

struct Stack {
    std::shared_ptr<ChunkDesk> desk = std::make_shared<ChunkDesk>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(desk);
    DiagnosticsApi api{*client};
};

Stack* g_stack = nullptr;

// The bundle is collected on a worker thread: the upload is waited for in
// real time (the chunks' own requests answer at once).
void runUpload(DiagnosticsController& controller, const ServerEvent& event) {
    auto out = std::make_shared<fuzz_app_detail::Outcome<void>>();
    fuzz_app_detail::collect<void>(controller.uploadOnRequest(event), out);
    driveWithWorkers([&out] { return out->done; }, "an upload");
    if (out->error) fuzzFail("an upload that failed its caller");
}

void checkCapture(LocalStorage& storage, const ServerEvent& event, const QString& before, qint64 untilBefore,
                  bool fresh) {
    const std::optional<qint64> hours = jsonIntOrNull(event.payload, "hours");
    const bool acts = fresh && hours && *hours >= 0 && *hours <= DiagnosticsController::kMaxCaptureHours;
    const QString stored = storage.getString(QString::fromLatin1(DiagnosticsController::kCaptureRequestKey));
    const qint64 until = storage.getInt(QString::fromLatin1(LogFiles::kCaptureUntilKey), -1);
    if (!acts) {
        FUZZ_CHECK(stored == before && until == untilBefore, "a capture event acted without its conditions");
        return;
    }
    FUZZ_CHECK(stored == jsonString(event.payload, "req_id"), "a capture stored under another id");
    const qint64 expected = *hours == 0 ? 0 : Clock::instance().epochSeconds() + *hours * 3600;
    FUZZ_CHECK(until == expected, "a capture window of another length");
}

void checkUpload(LocalStorage& storage, const ServerEvent& event, bool fresh) {
    const QList<Chunk>& chunks = g_stack->desk->chunks;
    const QString stored = storage.getString(QString::fromLatin1(DiagnosticsController::kUploadRequestKey));
    if (!fresh) {
        FUZZ_CHECK(chunks.isEmpty(), "an upload without its conditions");
        return;
    }
    const QString id = jsonString(event.payload, "req_id");
    // The passes: each starts at chunk 0.
    int passes = 0;
    bool done = false;
    QByteArray bundle;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const WireJson& body = chunks.at(i).body;
        const qint64 seq = jsonInt(body, "seq");
        const qint64 total = jsonInt(body, "total");
        if (seq == 0) {
            ++passes;
            bundle.clear();
        }
        FUZZ_CHECK(jsonString(body, "req_id") == id, "a chunk under another id");
        FUZZ_CHECK(seq >= 0 && seq < total, "a chunk number outside its total");
        const std::optional<QByteArray> content = EnvelopeCrypto::decodeBase64Strict(jsonString(body, "content"));
        FUZZ_CHECK(content && content->size() <= DiagnosticsController::kChunkBytes, "a chunk out of form");
        bundle += *content;
        const bool last = seq == total - 1;
        FUZZ_CHECK(jsonMember(body, "sha256").is_string() == last, "a digest on a chunk that is not the last");
        if (last) {
            FUZZ_CHECK(jsonString(body, "sha256") ==
                           QString::fromLatin1(QCryptographicHash::hash(bundle, QCryptographicHash::Sha256).toHex()),
                       "a digest that is not the bundle's");
            if (chunks.at(i).accepted) done = true;
        }
        FUZZ_CHECK(!jsonMember(body, "reason").is_string(), "a reason on an upload the service asked for");
    }
    FUZZ_CHECK(passes <= 2, "more than one retry of an upload");
    FUZZ_CHECK((stored == id) == done, "an upload marked done against its answers");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString support = freshScratchDir("debug_log_request");
    AppPaths::setApplicationSupportDirectory(support);
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(support + "/store");
    const QString lastHandled = QString::fromStdString(input.ConsumeRandomLengthString(16));
    const QString captureKey = QString::fromLatin1(DiagnosticsController::kCaptureRequestKey);
    const QString uploadKey = QString::fromLatin1(DiagnosticsController::kUploadRequestKey);
    if (!lastHandled.isEmpty()) {
        finishTask(storage->write(captureKey, lastHandled), "a stored id");
        finishTask(storage->write(uploadKey, lastHandled), "a stored id");
    }
    const bool upload = input.ConsumeBool();
    const std::string eventText = input.ConsumeRandomLengthString(512);
    g_stack->desk->start(&input);

    ServerEvent event;
    if (!readsOrFailsWith<StateError>("ServerEvent::fromJson", [&] {
            event = ServerEvent::fromJson(decodeLikeTheTransport(QByteArray::fromStdString(eventText)));
        }))
        return 0;
    const WireJson& id = jsonMember(event.payload, "req_id");
    const qint64 now = Clock::instance().epochSeconds();
    const bool fresh = id.is_string() && !id.get<QString>().isEmpty() && id.get<QString>() != lastHandled &&
                       !(event.ts > 0 && now - event.ts > 24 * 3600);
    const qint64 untilBefore = storage->getInt(QString::fromLatin1(LogFiles::kCaptureUntilKey), -1);

    DiagnosticsController controller(g_stack->api, *storage);
    if (upload) {
        runUpload(controller, event);
        checkUpload(*storage, event, fresh);
    } else {
        readsOrFailsWith<NothingThrown>("DiagnosticsController::applyLogCapture",
                                        [&] { finishTask(controller.applyLogCapture(event), "a capture"); });
        checkCapture(*storage, event, lastHandled, untilBefore, fresh);
    }
    QCoreApplication::processEvents();
    storage->close();
    return 0;
}
