/*
 * Drives the sign-in, registration and password calls of the session service against a fake
 * service, and checks what is sent, what is applied and how failures surface. Each call runs
 * through the account stack: session service, repository, API client, then the fake, which answers
 * from its accounts or with an answer set for a path. The tests then read the recorded request,
 * the session's tokens, the secure store and the telemetry ids, or inspect the caught exception.
 * Steps within a test build on each other, since accounts, codes and the signed-in session persist
 * until the fixture is destroyed.
 */
#include "account/account_json.h"
#include "account/auth_exceptions.h"
#include "account_stack.h"
#include "api/api_errors.h"
#include "api/api_exception.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The paths as QString, the form in which the fake service is asked for sent requests and given
// answers.
const QString kLogin = QString::fromLatin1(AuthApi::kLoginPath);
const QString kRegister = QString::fromLatin1(AuthApi::kRegisterPath);
const QString kAnonymous = QString::fromLatin1(AuthApi::kAnonymousPath);
const QString kSendCode = QString::fromLatin1(AuthApi::kSendEmailCodePath);
const QString kForget = QString::fromLatin1(AuthApi::kForgetPath);

// Rethrows a failure; a call that did not fail is a failure of its own.
void rethrowFailure(const std::exception_ptr& failure) {
    // std::rethrow_exception requires a non-null pointer, so a call that succeeded must be caught
    // here first.
    if (!failure) throw std::logic_error("the call did not fail");
    std::rethrow_exception(failure);
}

// GoogleTest builds a new fixture for each test, so each starts with its own stack, accounts and
// signed-out session. The stack registers its services in a process-wide registry and removes them
// on destruction, so two must not be alive at once.
class AuthApiTest : public ::testing::Test {
protected:
    FakeService& service() { return m_stack.envelope.service; }
    FakeAccounts& accounts() { return service().accounts(); }
    // The opened body of the last request to `path`, as sent (members in order).
    std::string lastBody(const QString& path) const {
        // With no request sent, the placeholder makes the comparison fail readably; last() on an
        // empty list would be invalid.
        const QList<FakeRequest> sent = m_stack.envelope.service.requestsTo(path);
        return sent.isEmpty() ? std::string("<none>") : sent.last().opened.dump();
    }
    template <typename T>
    std::exception_ptr failureOf(QCoro::Task<T> task) {
        // The probe keeps the exception instead of letting it escape, so a test can check both its
        // type and its error code. A null result means no failure was recorded.
        TaskProbe<T> probe = m_stack.envelope.run(std::move(task));
        return probe.hasFailed() ? probe.error() : nullptr;
    }

    AccountStack m_stack;
};

// Whole bodies are compared as text, so an added, missing or reordered member fails. The order of
// calls matters: the reset uses the code just sent, and the later logins use the password it set.
TEST_F(AuthApiTest, RequestBodiesCarryExactlyTheirMembersInOrder) {
    SessionService& session = *m_stack.session;
    accounts().addAccount("ida@veskvpn.example", "old password 1");
    accounts().setEmailVerifyRequired(true);

    EXPECT_TRUE(m_stack.drive(session.sendEmailCode("ida@veskvpn.example", true)));
    EXPECT_EQ(lastBody(kSendCode), R"({"email":"ida@veskvpn.example","isforget":true})");
    // The code is read back from the fake accounts, so the send above has to run first.
    const QString code = *accounts().emailCode("ida@veskvpn.example");
    EXPECT_TRUE(m_stack.drive(session.resetPassword("ida@veskvpn.example", code, "new password 2")));
    EXPECT_EQ(lastBody(kForget), R"({"email":"ida@veskvpn.example","password":"new password 2","email_code":")" +
                                     code.toStdString() + R"("})");

    EXPECT_TRUE(m_stack.drive(session.sendEmailCode("jo@veskvpn.example", false)));
    EXPECT_EQ(lastBody(kSendCode), R"({"email":"jo@veskvpn.example","isforget":false})");
    const QString joCode = *accounts().emailCode("jo@veskvpn.example");
    m_stack.drive(session.register_("jo@veskvpn.example", joCode, QStringLiteral("INV42"), "jo password 3"));
    EXPECT_EQ(lastBody(kRegister), R"({"email":"jo@veskvpn.example","password":"jo password 3","email_code":")" +
                                       joCode.toStdString() + R"(","invite_code":"INV42"})");
    // With verification off, an empty code and no invite code are passed; both members must then
    // be left out, not sent as empty text or null.
    accounts().setEmailVerifyRequired(false);
    m_stack.drive(session.register_("kai@veskvpn.example", QString(), std::nullopt, "kai password 4"));
    EXPECT_EQ(lastBody(kRegister), R"({"email":"kai@veskvpn.example","password":"kai password 4"})");

    m_stack.drive(session.quickRegister(std::nullopt));
    EXPECT_EQ(lastBody(kAnonymous), "{}");
    // An empty invite code gives the same body as none at all.
    m_stack.drive(session.quickRegister(QString()));
    EXPECT_EQ(lastBody(kAnonymous), "{}");
    m_stack.drive(session.quickRegister(QStringLiteral("INV7")));
    EXPECT_EQ(lastBody(kAnonymous), R"({"invite_code":"INV7"})");

    m_stack.drive(session.login("ida@veskvpn.example", "new password 2"));
    EXPECT_EQ(lastBody(kLogin), R"({"email":"ida@veskvpn.example","password":"new password 2"})");
    // The migration flag is sent when true, while the empty TOTP code is dropped. The login
    // further down passes false and a real code, and there confirm_migrate is left out.
    m_stack.drive(session.login("ida@veskvpn.example", "new password 2", true, QString()));
    EXPECT_EQ(lastBody(kLogin),
              R"({"email":"ida@veskvpn.example","password":"new password 2","confirm_migrate":true})");
    accounts().account("ida@veskvpn.example")->totpCode = QStringLiteral("123456");
    m_stack.drive(session.login("ida@veskvpn.example", "new password 2", false, QStringLiteral("123456")));
    EXPECT_EQ(lastBody(kLogin), R"({"email":"ida@veskvpn.example","password":"new password 2","totp_code":"123456"})");
}

// Truthy-looking data such as 1 or "true" counts as false, and so do null and an empty object;
// none of them makes the call throw.
TEST_F(AuthApiTest, TheFlagAnswersAreTrueOnlyForJsonTrue) {
    const std::pair<FakeJson, bool> answers[] = {{true, true},    {false, false},   {1, false},
                                                 {"true", false}, {nullptr, false}, {FakeJson::object(), false}};
    for (const auto& [data, expected] : answers) {
        SCOPED_TRACE(data.dump());
        FakeAnswer answer;
        answer.data = data;
        service().setAnswer(kSendCode, answer, 1);
        EXPECT_EQ(m_stack.drive(m_stack.session->sendEmailCode("a@veskvpn.example", false)), expected);
        service().setAnswer(kForget, answer, 1);
        EXPECT_EQ(m_stack.drive(m_stack.session->resetPassword("a@veskvpn.example", "1", "p")), expected);
    }
}

// One sign-in must reach four places: the returned result, the session's two tokens, the secure
// store and the telemetry user id.
TEST_F(AuthApiTest, ASignInAppliesTheResultAndStoresTheToken) {
    accounts().addAccount("lea@veskvpn.example", "lea password 5");
    const AuthResult result = m_stack.drive(m_stack.session->login("lea@veskvpn.example", "lea password 5"));
    EXPECT_TRUE(result.authData.startsWith("sess_"));
    EXPECT_EQ(m_stack.session->sessionToken(), result.authData);
    EXPECT_EQ(m_stack.session->secondToken(), result.token);
    EXPECT_TRUE(m_stack.session->loggedIn());
    EXPECT_EQ(m_stack.envelope.stored(SecureStore::kAuthToken), result.authData);
    EXPECT_EQ(m_stack.telemetry.userIds, QStringList{QString::number(*result.userId)});

    // Runs while the first session is still signed in, so the new token must replace the old one
    // both in memory and in the store.
    const QuickRegisterResult quick = m_stack.drive(m_stack.session->quickRegister(std::nullopt));
    EXPECT_TRUE(quick.email.endsWith("@veskvpn.example"));
    EXPECT_FALSE(quick.password.isEmpty());
    EXPECT_EQ(m_stack.session->sessionToken(), quick.auth.authData);
    EXPECT_EQ(m_stack.envelope.stored(SecureStore::kAuthToken), quick.auth.authData);

    // A user id the service sends as text that is no number reaches no back-end.
    FakeAnswer noId = FakeAnswer::ok(FakeJson{{"auth_data", "sess_manual"}, {"token", "t"}, {"user_id", "abc"}});
    service().setAnswer(kLogin, noId, 1);
    m_stack.drive(m_stack.session->login("lea@veskvpn.example", "lea password 5"));
    EXPECT_EQ(m_stack.session->sessionToken(), "sess_manual");
    // The login and the quick registration gave one id each; the third sign-in took effect but
    // added none, so the count stays at 2.
    EXPECT_EQ(m_stack.telemetry.userIds.size(), 2);
}

TEST_F(AuthApiTest, TheLoginsSpecialCodesBecomeTheirExceptions) {
    // Held by reference, so the changes below alter the fake's own account and decide how the next
    // login is answered.
    FakeAccounts::Account& mia = accounts().addAccount("mia@veskvpn.example", "mia password 6");
    mia.migrateRequired = true;
    const std::exception_ptr migrate = failureOf(m_stack.session->login(mia.email, mia.password));
    EXPECT_THROW(rethrowFailure(migrate), MigrateRequiredException);
    EXPECT_FALSE(m_stack.session->loggedIn()) << "a failure applies nothing";

    // Each condition is cleared before the next is set, so that a login meets just one reason to
    // be refused.
    mia.migrateRequired = false;
    mia.totpCode = QStringLiteral("654321");
    EXPECT_THROW(rethrowFailure(failureOf(m_stack.session->login(mia.email, mia.password))), TotpRequiredException);
    // A wrong code is not the same as a missing one: it keeps the service's error code and does
    // not become TotpRequiredException.
    EXPECT_EQ(apiErrorCode(failureOf(m_stack.session->login(mia.email, mia.password, false, QStringLiteral("1")))),
              "APP_TOTP_INVALID");

    mia.totpCode.reset();
    // Two devices are listed against a limit of 2, so a further sign-in is refused.
    mia.deviceLimit = 2;
    mia.devices = {FakeJson{{"device_id", "dev-a"}, {"device_name", "office-mac"}, {"platform", "macos"}},
                   FakeJson{{"device_id", "dev-b"}, {"platform", "ios"}, {"last_seen_at", 1741350309}}};
    // A try block is used because the exception's contents are checked too. An exception of
    // another type leaves the block and fails the test.
    try {
        rethrowFailure(failureOf(m_stack.session->login(mia.email, mia.password)));
        ADD_FAILURE() << "no device-limit failure";
    } catch (const DeviceLimitException& limit) {
        EXPECT_EQ(limit.info().limit, 2);
        EXPECT_TRUE(limit.info().managementToken.startsWith("mgmt_"));
        ASSERT_EQ(limit.info().devices.size(), 2);
        EXPECT_EQ(limit.info().devices[0].deviceName, "office-mac");
        EXPECT_EQ(limit.info().devices[1].lastSeenAt, 1741350309);
        EXPECT_EQ(limit.message(), "this account is signed in on too many devices");
        EXPECT_EQ(std::string(limit.what()), "DeviceLimitException: this account is signed in on too many devices");
        // The management token is available through info() but must stay out of the exception's
        // text.
        EXPECT_FALSE(QString::fromUtf8(limit.what()).contains(limit.info().managementToken));
    }
    EXPECT_FALSE(m_stack.session->loggedIn());

    // Without its data map the device-limit code stays the request's own failure.
    service().setAnswer(kLogin, FakeAnswer::error(400, "APP_DEVICE_LIMIT_REACHED", "too many devices"), 1);
    const std::exception_ptr bare = failureOf(m_stack.session->login(mia.email, mia.password));
    // The error code alone does not select DeviceLimitException; the transport failure passes
    // through, and apiErrorCode still finds the code in it.
    EXPECT_THROW(rethrowFailure(bare), TransportError);
    EXPECT_EQ(apiErrorCode(bare), "APP_DEVICE_LIMIT_REACHED");
}

TEST_F(AuthApiTest, TheSameCodesOnRegistrationStayPlainApiExceptions) {
    FakeAnswer limit = FakeAnswer::error(400, "APP_DEVICE_LIMIT_REACHED", "too many devices");
    // The data map is complete, with limit, token and devices, so it is the path and not missing
    // data that keeps the failure plain.
    limit.data = FakeJson{{"limit", 1}, {"management_token", "mgmt_x"}, {"devices", FakeJson::array()}};
    const FakeAnswer answers[] = {FakeAnswer::error(400, "APP_MIGRATE_REQUIRED", "migrate"),
                                  FakeAnswer::error(400, "APP_TOTP_REQUIRED", "totp"), limit};
    for (const FakeAnswer& answer : answers) {
        SCOPED_TRACE(answer.errorCode->toStdString());
        service().setAnswer(kRegister, answer, 1);
        const std::exception_ptr registering =
            failureOf(m_stack.session->register_("ny@veskvpn.example", QString(), std::nullopt, "ny password 8"));
        EXPECT_THROW(rethrowFailure(registering), TransportError);
        EXPECT_EQ(apiErrorCode(registering), *answer.errorCode);
        // Quick registration has its own path and needs its own answer to cover the same rule.
        service().setAnswer(kAnonymous, answer, 1);
        const std::exception_ptr quick = failureOf(m_stack.session->quickRegister(std::nullopt));
        EXPECT_THROW(rethrowFailure(quick), TransportError);
        EXPECT_EQ(apiErrorCode(quick), *answer.errorCode);
    }
    EXPECT_FALSE(m_stack.session->loggedIn());
}

// The list hides tokens one level down to test for leaks, and the 3000-character text tests the
// length limit.
TEST_F(AuthApiTest, ASignInAnswerWithoutADataMapFailsWithAShortTextWithoutSecrets) {
    FakeAnswer listData;
    listData.data = FakeJson::array({FakeJson{{"auth_data", "sess_hidden"}, {"token", "tok_hidden"}}});
    FakeAnswer textData;
    textData.data = std::string(3000, 'z');
    for (const FakeAnswer& answer : {listData, textData}) {
        service().setAnswer(kLogin, answer, 1);
        const std::exception_ptr failure = failureOf(m_stack.session->login("x@veskvpn.example", "pw"));
        try {
            rethrowFailure(failure);
            ADD_FAILURE() << "no failure";
        } catch (const StateError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.startsWith("Invalid auth response: ")) << error.what();
            EXPECT_FALSE(text.contains("sess_hidden"));
            EXPECT_FALSE(text.contains("tok_hidden"));
            // The prefix takes 23 characters, so at most 237 may follow it, far fewer than the
            // 3000 sent.
            EXPECT_LE(text.size(), 260);
        }
    }
    EXPECT_FALSE(m_stack.session->loggedIn());

    // A member of the wrong type fails the result itself.
    service().setAnswer(kLogin, FakeAnswer::ok(FakeJson{{"auth_data", 17}}), 1);
    // The data is a map this time, so it passes the shape check and fails while its members are
    // read, hence WireTypeError and not StateError.
    EXPECT_THROW(rethrowFailure(failureOf(m_stack.session->login("x@veskvpn.example", "pw"))), WireTypeError);
    EXPECT_FALSE(m_stack.session->loggedIn());
}

}  // namespace
