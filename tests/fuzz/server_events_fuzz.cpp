// The server events' readers: the stored cursor, the answer of
// "/api/v1/app/event/poll" and every event's payload, read by the real
// EventApi and EventPoller (each element through ServerEvent::fromJson) and
// dispatched to the reactions that are registered: the sign-out of a kicked
// or banned device through the real SessionService, the forced switch's
// checks, and the debug-log events through the real DiagnosticsController.
// Invariants: a poll never fails its caller and asks from the stored cursor
// with "wait" 0; an answer that is not well typed throughout moves nothing;
// a readable one moves the cursor only forward, to its "next_id", and
// acknowledges exactly that; a kicked or banned device is signed out and
// starts again from cursor 0.

#include "account/auth_api.h"
#include "account/auth_repository.h"
#include "account/auth_result.h"
#include "account/session_service.h"
#include "core/app_paths.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "fuzz_app.h"
#include "referral/event_api.h"
#include "referral/event_poller.h"
#include "support/diagnostics_api.h"
#include "support/diagnostics_controller.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <limits>

namespace {

// The service's side: the poll answered from the input, the other paths
// with an empty success; every request is kept.
class EventDesk final : public HttpInterceptor {
public:
    QByteArray pollAnswer;
    QList<HttpRequest> requests;

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override {
        requests.append(request);
        HttpResponse response;
        response.statusCode = 200;
        response.bytes = request.path == QLatin1String(EventApi::kPollPath) ? pollAnswer : QByteArray("{}");
        response.body = decodeLikeTheTransport(response.bytes);
        response.request = std::move(request);
        co_return RequestStep(std::move(response));
    }
    QList<HttpRequest> requestsTo(const char* path) const {
        QList<HttpRequest> found;
        for (const HttpRequest& request : requests)
            if (request.path == QLatin1String(path)) found.append(request);
        return found;
    }
};

struct Stack {
    std::shared_ptr<EventDesk> desk = std::make_shared<EventDesk>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(desk);
    QString support = freshScratchDir("server_events");
    std::shared_ptr<LocalStorage> storage;
    std::shared_ptr<SecureStore> secure;
    AuthApi authApi{*client};
    AuthRepository auth{authApi};
    EventApi eventApi{*client};
    DiagnosticsApi diagnosticsApi{*client};
    std::shared_ptr<SessionService> session;
    std::shared_ptr<EventPoller> poller;
    std::shared_ptr<DiagnosticsController> diagnostics;

    Stack() {
        AppPaths::setApplicationSupportDirectory(support);
        storage = LocalStorage::load(support + "/store");
        secure = openSecureStore(true);
        session = std::make_shared<SessionService>(auth, *secure);
        poller = std::make_shared<EventPoller>(eventApi, *storage);
        diagnostics = std::make_shared<DiagnosticsController>(diagnosticsApi, *storage);
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<LocalStorage>(storage);
        registry.put<SessionService>(session);
        registry.put<SessionServiceInterface>(session);
        registry.put<EventPoller>(poller);
        registry.put<PerUserService>(poller, QStringLiteral("EventPoller"));
        registry.put<DiagnosticsController>(diagnostics);
    }
};

Stack* g_stack = nullptr;

// A number of the stream: null, or a number whose integer part fits in 64 bits.
bool readsAsInteger(const WireJson& value) {
    if (value.is_null() || (value.is_number_integer() && !value.is_number_unsigned())) return true;
    if (value.is_number_unsigned()) return value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max());
    if (!value.is_number_float()) return false;
    const double real = std::trunc(value.get<double>());
    return real >= -9223372036854775808.0 && real < 9223372036854775808.0;
}

qint64 integerOf(const WireJson& value, qint64 absent) {
    if (value.is_null()) return absent;
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
    if (value.is_number_unsigned()) return qint64(value.get<quint64>());
    return qint64(std::trunc(value.get<double>()));
}

bool eventReads(const WireJson& event) {
    const WireJson& type = jsonMember(event, "type");
    return event.is_object() && readsAsInteger(jsonMember(event, "id")) && readsAsInteger(jsonMember(event, "ts")) &&
           (type.is_null() || type.is_string());
}

// The debug-log reactions collect their bundle on a worker thread.
void settle() {
    driveWithWorkers([] { return !g_stack->diagnostics->busy(); }, "the reactions");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Stack& stack = *g_stack;
    LocalStorage& storage = *stack.storage;
    const QString cursorKey = QString::fromLatin1(EventPoller::kCursorKey);

    // The stored cursor as an older run may have left it.
    const std::string storedCursor = input.ConsumeRandomLengthString(24);
    if (const std::optional<WireJson> value = tryParseWire(QByteArray::fromStdString(storedCursor));
        value && !value->is_null())
        finishTask(storage.write(cursorKey, *value), "a stored cursor");
    else
        finishTask(storage.remove(cursorKey), "no stored cursor");
    stack.poller->loadCursor();
    const qint64 cursor = stack.poller->cursor();
    FUZZ_CHECK(cursor == storage.getInt(cursorKey, 0), "a cursor other than the stored one");

    if (!stack.session->loggedIn()) {
        AuthResult signIn;
        signIn.authData = QStringLiteral("session-token");
        signIn.token = QStringLiteral("second-token");
        finishTask(stack.session->applySignIn(signIn), "a sign-in");
    }
    const std::string answer = input.ConsumeRemainingBytesAsString();
    stack.desk->pollAnswer = QByteArray(answer.data(), qsizetype(answer.size()));
    stack.desk->requests.clear();

    readsOrFailsWith<NothingThrown>("EventPoller::pollOnce", [&] { finishTask(stack.poller->pollOnce(), "a poll"); });
    settle();

    const QList<HttpRequest> polls = stack.desk->requestsTo(EventApi::kPollPath);
    FUZZ_CHECK(polls.size() == 1, "not one poll");
    WireJson expected = WireJson::object();
    expected["since_id"] = cursor;
    expected["wait"] = 0;
    FUZZ_CHECK(polls.first().data == expected, "a poll that does not ask from the cursor");

    const WireJson body = decodeLikeTheTransport(stack.desk->pollAnswer);
    const WireJson& dataMember = jsonMember(body, "data");
    const WireJson& events = jsonMember(dataMember, "events");
    const WireJson& next = jsonMember(dataMember, "next_id");
    bool readable = dataMember.is_object() && (events.is_null() || events.is_array()) && readsAsInteger(next);
    bool signsOut = false;
    if (readable && events.is_array())
        for (const WireJson& event : events) {
            if (!eventReads(event)) {
                readable = false;
                break;
            }
            // Every element is read before any is handled.
            const WireJson& type = jsonMember(event, "type");
            signsOut = signsOut || type == WireJson("device_kicked") || type == WireJson("device_banned");
        }
    const QList<HttpRequest> acks = stack.desk->requestsTo(EventApi::kAckPath);
    if (readable && signsOut) {
        FUZZ_CHECK(!stack.session->loggedIn(), "a kicked device still signed in");
        FUZZ_CHECK(stack.poller->cursor() == 0, "a kicked device that does not start again");
        return 0;
    }
    const qint64 nextId = readable ? integerOf(next, cursor) : cursor;
    const qint64 moved = std::max(cursor, nextId);
    FUZZ_CHECK(stack.poller->cursor() == moved, "a cursor moved against its answer");
    FUZZ_CHECK(storage.getInt(cursorKey, 0) == moved || moved == cursor, "a moved cursor not stored");
    if (moved != cursor) {
        FUZZ_CHECK(acks.size() == 1 && jsonInt(acks.first().data.value_or(WireJson()), "up_to_id") == moved, "the acknowledgement");
    } else {
        FUZZ_CHECK(acks.isEmpty(), "an acknowledgement without a move");
    }
    return 0;
}
