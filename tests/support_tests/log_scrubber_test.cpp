/*
 * Feeds byte strings to LogScrubber::scrub and compares the whole result, so text around a masked
 * value must survive byte for byte. The first test masks registered secret values, the second
 * masks by header and member name with no secret registered.
 */
#include "support/log_scrubber.h"

#include <gtest/gtest.h>

TEST(LogScrubberTest, SecretsGoWhereverTheyStandAsTheyAreAndInBase64) {
    LogScrubber scrubber;
    scrubber.addSecret(QStringLiteral("sess_0123456789abcdef"));
    scrubber.addSecret(QStringLiteral("dev-secret-Zq9"));
    // An empty secret must match nothing: the row without a secret and the empty row below come
    // back unchanged.
    scrubber.addSecret(QString());
    const QByteArray token64 = QByteArray("sess_0123456789abcdef").toBase64();
    // 14 bytes encode to 20 characters ending in one "=", and the padding must go with the rest,
    // since the expected output keeps none of it.
    const QByteArray secret64 = QByteArray("dev-secret-Zq9").toBase64();
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"token=sess_0123456789abcdef;", "token=***;"},
        {"xsess_0123456789abcdefx", "x***x"},
        {"signed with dev-secret-Zq9 ok", "signed with *** ok"},
        {"b64 " + token64 + " end", "b64 *** end"},
        {"b64 " + secret64 + "\n", "b64 ***\n"},
        {"nothing secret here\n", "nothing secret here\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(scrubber.scrub(c.in), c.out) << c.in.toStdString();
}

TEST(LogScrubberTest, AuthorizationAndSecretMembersAreMaskedNullIsLeft) {
    const LogScrubber scrubber;
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // An unquoted header value ends at a line break, "&" or ";". Numbers and true become a quoted
    // "***", so the JSON still parses.
    const Case cases[] = {
        {"Authorization: Bearer abc.def\nnext", "Authorization: ***\nnext"},
        {"authorization=abc&x=1", "authorization=***&x=1"},
        {"AUTHORIZATION : tok ; rest", "AUTHORIZATION : *** ; rest"},
        {R"({"Authorization":"Bearer x","a":1})", R"({"Authorization":"***","a":1})"},
        {"no Authorization header sent", "no Authorization header sent"},
        {"reauthorization: x", "reauthorization: x"},
        {R"({"token":"abc","auth_data":"sess_1","n":2})", R"({"token":"***","auth_data":"***","n":2})"},
        {R"({"password" : "p\"w", "secret":"s"})", R"({"password" : "***", "secret":"***"})"},
        {R"({"management_token":12345,"x":[1]})", R"({"management_token":"***","x":[1]})"},
        {R"({"token":null,"tokens":"kept"})", R"({"token":null,"tokens":"kept"})"},
        {R"({"user":{"secret":true}})", R"({"user":{"secret":"***"}})"},
        {R"(answer {\"token\":\"abc\",\"ok\":1})", R"(answer {\"token\":\"***\",\"ok\":1})"},
        {R"("token" is a word)", R"("token" is a word)"},
        {"\xff\xfe binary \"password\":\"x\" \x80", "\xff\xfe binary \"password\":\"***\" \x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(scrubber.scrub(c.in), c.out) << c.in.toStdString();
}
