/*
 * Runs the configuration calls against the fake service of ConfigStack and checks what is sent,
 * what is returned and how a malformed answer is reported. Each config path first gets its regular
 * answer, then answers whose "data" is an array, missing or null. The error text quotes the
 * answer, so its length and the masking of secrets are checked as well.
 */
#include "api/config_api.h"
#include "config_stack.h"
#include "core/log_redaction.h"

#include <gtest/gtest.h>

namespace {

// About 10 kB of answer without a "data" object, led by a session token.
QByteArray longAnswerWithToken() {
    // The token stands first so that it falls within the part kept after cutting: only masking can
    // then hide it.
    return R"({"token":"tok-9f2c0d1e","data":null,"items":[")" + QByteArray(10'000, 'x') + R"("]})";
}

class ConfigApiTest : public ::testing::Test {
protected:
    // Turns the outcome into text for comparison. A call that unexpectedly succeeds gives "(no
    // failure)", which shows up plainly in the failed expectation.
    QString failure(QCoro::Task<WireJson> call) {
        TaskProbe<WireJson> probe = m_config.stack.run(std::move(call));
        return probe.hasFailed() ? exceptionText(probe.error()) : QStringLiteral("(no failure)");
    }

    ConfigStack m_config;
    ConfigApi& m_api = m_config.configApi;
};

TEST_F(ConfigApiTest, EachPathAnswersItsDataObjectAndNamesItselfWhenTheDataIsNoObject) {
    Registered<SessionServiceInterface, RecordingSession> session;
    session->signedIn = true;
    session->token = "tok-1";
    struct Case {
        const char* path;
        std::function<QCoro::Task<WireJson>(ConfigApi&)> call;
        const char* failure;
    };
    const Case cases[] = {
        {kBundlePath, [](ConfigApi& api) { return api.bundle(); }, "Invalid config bundle response: "},
        {kBundleFullPath, [](ConfigApi& api) { return api.bundleFull(); }, "Invalid config bundleFull response: "},
        {kSitePath, [](ConfigApi& api) { return api.site(); }, "Invalid site config response: "},
    };
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.path);
        // No answer has been set for this path yet, so this is the stack's regular one.
        const WireJson data = m_config.stack.drive(vector.call(m_api));
        EXPECT_TRUE(data.is_object() && !data.empty());
        const FakeRequest sent = m_config.stack.requestsTo(vector.path).last();
        EXPECT_TRUE(sent.sealed);
        EXPECT_EQ(sent.opened, FakeJson::object()) << "no body: the envelope seals an empty object";

        // The list arrives as {"data":[1,2]}: the key is present, but an array is refused just
        // like a missing object.
        m_config.stack.service.setAnswer(vector.path, FakeAnswer::ok({1, 2}), 1);
        EXPECT_EQ(failure(vector.call(m_api)), QString::fromLatin1(vector.failure) + R"({"data":[1,2]})");
        m_config.stack.service.setAnswer(vector.path, FakeAnswer::raw(200, R"({"message":"ok"})", "application/json"),
                                         1);
        EXPECT_EQ(failure(vector.call(m_api)), QString::fromLatin1(vector.failure) + R"({"message":"ok"})");

        // A long answer with a secret: the text is short and masked.
        m_config.stack.service.setAnswer(vector.path, FakeAnswer::raw(200, longAnswerWithToken(), "application/json"),
                                         1);
        const QString text = failure(vector.call(m_api));
        ASSERT_TRUE(text.startsWith(QString::fromLatin1(vector.failure))) << text.toStdString();
        // The prefix is subtracted because the limit applies to the quoted answer alone; the extra
        // 1 is the ellipsis character.
        EXPECT_LE(text.size() - qstrlen(vector.failure), kAnswerTextLimit + 1) << "the answer, cut with an ellipsis";
        EXPECT_FALSE(text.contains("tok-9f2c")) << text.toStdString();
        // Masking replaces the value and keeps the key, so the message still shows which field was
        // there.
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(vector.failure) + R"({"token":"***")")) << text.toStdString();
    }
}

TEST_F(ConfigApiTest, TheAddressLookupSendsTheAddress) {
    const WireJson data = m_config.stack.drive(m_api.resolveGeo("203.0.113.9"));
    EXPECT_EQ(data["country"], "JP");
    // Compares the opened body as text, so an additional field would fail the test too.
    EXPECT_EQ(toWireText(m_config.stack.requestsTo(ConfigApi::kGeoResolvePath).last().opened),
              R"({"ip":"203.0.113.9"})");
}

}  // namespace
