// The sign-in answer readers: what "/api/v1/app/auth/…" answers, with any
// status, read by the real AuthApi and AuthRepository behind an API client
// whose last link answers with the input. Invariants: every request gives
// its result or fails with the client's own errors; only the login turns
// the service's special codes into the next step of the sign-in (consent,
// two-factor code, device limit), and only for an error answer that carries
// that code; a result written back with its members reads back equal; and
// no failure's text holds the value of a secret member of the answer.

#include "account/account_json.h"
#include "account/auth_api.h"
#include "account/auth_exceptions.h"
#include "account/auth_repository.h"
#include "api/api_exception.h"
#include "api/transport_error.h"
#include "fuzz_app.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The base is built first and members follow in declaration order, so client exists before api is
// made from it, and api before repository. Swapping the two members would build the repository on
// an api that does not exist yet.
struct Stack : FuzzApiStack {
    AuthApi api{*client};
    AuthRepository repository{api};
};

// One stack serves all inputs. It is dereferenced without a null check, so it has to be set before
// the first input runs.
Stack* g_stack = nullptr;

// Put under a secret member of every answer that is an object.
const char kSecret[] = "s3cr3t-Fuzz-Sentinel-Pw";

// The first two values count as a login in checkFailure, and the final switch sends both of them
// and registration to its default branch. A new value needs a place in each.
enum class Request { login, loginWithCode, registration, quickRegistration, emailCode, passwordReset };

// Holds either a failure or one result, the member that fits the request. A result is assigned
// only after its task has finished, so a throw leaves all three optionals empty.
struct Outcome {
    std::exception_ptr failure;
    std::optional<AuthResult> auth;
    std::optional<QuickRegisterResult> quick;
    std::optional<bool> flag;
};

// The arguments sent are fixed for each request, so the outcome varies only with the answer set on
// the stack beforehand.
Outcome run(Request request) {
    AuthRepository& repository = g_stack->repository;
    Outcome outcome;
    try {
        switch (request) {
            case Request::login:
                outcome.auth = finishTask(repository.login(false, "a@b.c", "pw", std::nullopt), "a login");
                break;
            case Request::loginWithCode:
                outcome.auth = finishTask(repository.login(true, "a@b.c", "pw", QStringLiteral("123456")), "a login");
                break;
            case Request::registration:
                outcome.auth = finishTask(repository.register_("a@b.c", QStringLiteral("1234"), std::nullopt, "pw"),
                                          "a registration");
                break;
            case Request::quickRegistration:
                outcome.quick = finishTask(repository.quickRegister(std::nullopt), "a quick registration");
                break;
            case Request::emailCode:
                outcome.flag = finishTask(repository.sendEmailCode("a@b.c", true), "an e-mail code request");
                break;
            case Request::passwordReset:
                outcome.flag = finishTask(repository.resetPassword("a@b.c", "1234", "pw"), "a password reset");
                break;
        }
    } catch (...) {
        // Keeping the exception as a pointer lets the checks rethrow it as often as they need,
        // once for each type they ask about.
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// Null passes as well as a text: {"token": null} is well typed, {"token": 5} is not.
bool textsWellTyped(const WireJson& data, std::initializer_list<const char*> members) {
    for (const char* member : members) {
        const WireJson& value = jsonMember(data, member);
        if (!value.is_null() && !value.is_string()) return false;
    }
    return true;
}

void checkAuthRoundTrip(const AuthResult& result) {
    WireJson data = WireJson::object();
    data["auth_data"] = result.authData;
    data["token"] = result.token;
    // A missing id is written as an explicit null, so the reader has to turn null back into no
    // value for the comparison to hold.
    data["user_id"] = result.userId ? WireJson(*result.userId) : WireJson(nullptr);
    const AuthResult again = AuthResult::fromJson(data);
    FUZZ_CHECK(again.authData == result.authData && again.token == result.token && again.userId == result.userId,
               "a written sign-in result reads back differently");
}

void checkDeviceLimitRoundTrip(const DeviceLimitInfo& info) {
    // An absent text becomes null and not "", which keeps the two apart when the devices are
    // compared.
    const auto text = [](const std::optional<QString>& value) { return value ? WireJson(*value) : WireJson(nullptr); };
    WireJson data = WireJson::object();
    data["limit"] = info.limit;
    data["management_token"] = info.managementToken;
    WireJson devices = WireJson::array();
    for (const DeviceInfo& device : info.devices) {
        WireJson entry = WireJson::object();
        entry["device_id"] = device.deviceId;
        entry["device_name"] = text(device.deviceName);
        entry["platform"] = text(device.platform);
        entry["app_version"] = text(device.appVersion);
        entry["os_version"] = text(device.osVersion);
        entry["country"] = text(device.country);
        entry["last_seen_at"] = device.lastSeenAt ? WireJson(*device.lastSeenAt) : WireJson(nullptr);
        devices.push_back(std::move(entry));
    }
    data["devices"] = std::move(devices);
    const DeviceLimitInfo again = DeviceLimitInfo::fromJson(data);
    FUZZ_CHECK(
        again.limit == info.limit && again.managementToken == info.managementToken && again.devices == info.devices,
        "a written device limit reads back differently");
}

// Every text the failure shows: its own and, for a transport error, that of
// the ApiException it carries.
std::string failureTexts(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError& error) {
        std::string texts = error.what();
        // A transport error may carry no ApiException, in which case its own text is all there is.
        if (const ApiException* api = error.apiException())
            texts += api->toString().toStdString() + api->message().toStdString();
        return texts;
    } catch (const std::exception& error) {
        return error.what();
    }
}

template <typename Expected>
bool failedWith(const std::exception_ptr& failure) {
    // The pointer must not be null, which holds because checkFailure is called only with a failure
    // set. Catching by reference also accepts types derived from Expected.
    try {
        std::rethrow_exception(failure);
    } catch (const Expected&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The login's special code an error answer carries, when it names one.
QString specialCode(const WireJson& answer) {
    const WireJson& code = jsonMember(answer, "error_code");
    if (!code.is_string()) return {};
    const QString text = code.get<QString>();
    // A device limit counts only with an object under "data", which holds its details. Without one
    // the result is empty, and checkFailure then expects a plain transport error.
    if (text == u"APP_DEVICE_LIMIT_REACHED" && !jsonMember(answer, "data").is_object()) return {};
    if (text == u"APP_MIGRATE_REQUIRED" || text == u"APP_TOTP_REQUIRED" || text == u"APP_DEVICE_LIMIT_REACHED")
        return text;
    return {};
}

void checkFailure(const std::exception_ptr& failure, Request request, bool success, const WireJson& answer) {
    readsOrFailsCleanly("a sign-in request", [&] { std::rethrow_exception(failure); });
    FUZZ_CHECK(failureTexts(failure).find(kSecret) == std::string::npos, "a secret of the answer in a failure's text");

    const bool login = request == Request::login || request == Request::loginWithCode;
    // The code stays empty for other requests and for a success status, so none of the three
    // exceptions may appear then. A registration answered 403 with APP_TOTP_REQUIRED must
    // therefore end in a TransportError.
    const QString code = login && !success ? specialCode(answer) : QString();
    const bool migrate = failedWith<MigrateRequiredException>(failure);
    const bool totp = failedWith<TotpRequiredException>(failure);
    const bool deviceLimit = failedWith<DeviceLimitException>(failure);
    FUZZ_CHECK(migrate == (code == u"APP_MIGRATE_REQUIRED"), "the consent step against the answer's code");
    FUZZ_CHECK(totp == (code == u"APP_TOTP_REQUIRED"), "the two-factor step against the answer's code");
    if (code == u"APP_DEVICE_LIMIT_REACHED") {
        // The details under "data" may themselves have members of the wrong type, so a
        // WireTypeError is accepted here in place of the device limit.
        FUZZ_CHECK(deviceLimit || failedWith<WireTypeError>(failure), "a device limit that failed otherwise");
    } else {
        FUZZ_CHECK(!deviceLimit, "a device limit without its code and data");
    }
    if (deviceLimit) {
        try {
            std::rethrow_exception(failure);
        } catch (const DeviceLimitException& error) {
            checkDeviceLimitRoundTrip(error.info());
        }
    }
    // The checks above have settled a special code, and such a failure need not be a
    // TransportError.
    if (!success && !code.isEmpty()) return;
    if (!success) FUZZ_CHECK(failedWith<TransportError>(failure), "an error answer that failed otherwise");
}

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const Request request =
        input.PickValueInArray({Request::login, Request::loginWithCode, Request::registration,
                                Request::quickRegistration, Request::emailCode, Request::passwordReset});
    // Only 200 and 201 fall below the limit of 300 used for success; the other eight are error
    // answers.
    const int status = input.PickValueInArray({200, 201, 400, 401, 403, 409, 422, 429, 500, 503});
    const std::string text = input.ConsumeRemainingBytesAsString();
    // An input that already holds the sentinel could put it in a member that a failure may show,
    // such as a message, and raise a false alarm.
    if (text.find(kSecret) != std::string::npos) return 0;
    QByteArray body(text.data(), qsizetype(text.size()));
    WireJson answer = decodeLikeTheTransport(body);
    if (answer.is_object()) {
        // This replaces a "password" the input put at the top level. The one a quick registration
        // reads lies under "data" and stays as it was.
        answer["password"] = kSecret;
        // The changed answer is encoded again so that the client reads the same object the checks
        // use. An answer that is no object goes out as its original bytes.
        body = toWireBytes(answer);
    }
    // The stack outlives the input, so status and bytes are both set before each run; otherwise
    // the previous answer would carry over.
    g_stack->answer->setStatus(status);
    g_stack->answer->setBytes(body);

    const bool success = status < 300;
    const Outcome outcome = run(request);
    if (outcome.failure) {
        checkFailure(outcome.failure, request, success, answer);
        // An error answer is finished here, while a failure on a success status goes on to be
        // compared with the payload below.
        if (!success) return 0;
    }
    FUZZ_CHECK(success || outcome.failure, "an error answer gave a result");

    const WireJson& payload = jsonMember(answer, "data");
    switch (request) {
        case Request::emailCode:
        case Request::passwordReset:
            // A flag request may not fail on a success status: {"data": 1} gives false, and only
            // {"data": true} gives true. The failure is tested first because flag is empty after
            // one.
            FUZZ_CHECK(!outcome.failure && *outcome.flag == (payload.is_boolean() && payload.get<bool>()),
                       "a flag answer from something other than true");
            break;
        case Request::quickRegistration:
            // The comparison works both ways: a well-typed payload must be read, and {"data":
            // {"email": 5}} must fail.
            FUZZ_CHECK(!outcome.failure == (payload.is_object() &&
                                            textsWellTyped(payload, {"auth_data", "token", "email", "password"})),
                       "a quick registration read or failed against its answer");
            if (outcome.quick) checkAuthRoundTrip(outcome.quick->auth);
            break;
        // Both logins and the registration come here, since all three give an AuthResult.
        default:
            FUZZ_CHECK(!outcome.failure == (payload.is_object() && textsWellTyped(payload, {"auth_data", "token"})),
                       "a sign-in read or failed against its answer");
            if (outcome.auth) checkAuthRoundTrip(*outcome.auth);
            break;
    }
    return 0;
}
