/*
 * Checks the text made from a server answer for use in messages: secret members and addresses are
 * masked, long text is cut, and unwrapData() puts the masked form into its error.
 */
#include "core/log_redaction.h"
#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

TEST(AnswerTextForMessageTest, MasksSecretMembersAtAnyDepthAndAddresses) {
    const WireJson answer =
        parseWire(R"({"data":[{"auth_data":"Bearer-aaa","token":"tok-bbb","user_id":7}],)"
                  R"("error":{"management_token":"mgmt-ccc","password":"pw-ddd","token":null},"host":"10.20.30.40"})");
    const QString text = answerTextForMessage(answer);
    for (const char* secret : {"Bearer-aaa", "tok-bbb", "mgmt-ccc", "pw-ddd", "10.20.30.40"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
    EXPECT_EQ(text, R"({"data":[{"auth_data":"***","token":"***","user_id":7}],)"
                    R"("error":{"management_token":"***","password":"***","token":null},"host":"10.*.*.40"})");
}

TEST(AnswerTextForMessageTest, CutsLongAnswers) {
    const WireJson answer = {{"data", std::string(5000, 'x')}};
    const QString text = answerTextForMessage(answer);
    // The extra character is the ellipsis added after the cut.
    EXPECT_EQ(text.size(), kAnswerTextLimit + 1);
    EXPECT_TRUE(text.endsWith(QChar(0x2026)));
    // A bare string appears without its JSON quotes.
    EXPECT_EQ(answerTextForMessage(WireJson("plain")), "plain");
}

TEST(AnswerTextForMessageTest, UnwrapDataCarriesTheSafeText) {
    try {
        unwrapData(parseWire(R"({"data":[{"auth_data":"secret-session"}],"msg":"edge1.veskvpn.com"})"));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& error) {
        // The host name keeps only its first label, edge1.
        EXPECT_STREQ(error.what(), R"(Invalid response: {"data":[{"auth_data":"***"}],"msg":"edge1.***"})");
    }
}

}  // namespace
