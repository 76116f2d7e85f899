// The fake service speaks the language a request's Accept-Language names, as
// the service does: its messages in the five languages of the client, its
// demo texts in Chinese and English.
#include "fake_service.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {
// The tags the client sends for its five languages, and what a request
// without one (or with one the service does not speak) gets.
struct Language {
    // Key for filing and reporting a text; it is not sent to the service.
    const char* name;
    const char* acceptLanguage;
};
// The refusal test expects exactly five distinct texts, so a language added here changes that
// count too.
constexpr Language kLanguages[] = {
    {"zh_CN", "zh-CN,zh;q=0.9"}, {"zh_TW", "zh-TW,zh;q=0.9"}, {"en_US", "en-US,en;q=0.9"},
    {"ja_JP", "ja-JP,ja;q=0.9"}, {"ko_KR", "ko-KR,ko;q=0.9"},
};

// One Han character is enough. Japanese kanji match as well, so this cannot tell Japanese from
// Chinese; hasKana does that. The pattern is compiled once, on the first call.
bool hasHan(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}
// Kana occur in Japanese only, but a Japanese text written wholly in kanji would not match.
bool hasKana(const QString& text) {
    static const QRegularExpression kana(QStringLiteral("[\\p{Hiragana}\\p{Katakana}]"));
    return kana.match(text).hasMatch();
}
bool hasHangul(const QString& text) {
    static const QRegularExpression hangul(QStringLiteral("\\p{Hangul}"));
    return hangul.match(text).hasMatch();
}

// Calls the service in process, with no socket, envelope or device signature. Each test gets a new
// service, so a check-in or a bound inviter from one test does not reach another, while requests
// within a test build on each other.
class FakeServiceLanguageTest : public ::testing::Test {
protected:
    // Builds a POST by hand, passes it to answerFor and parses the body of the answer.
    FakeJson ask(const char* path, const FakeJson& body, const char* acceptLanguage) {
        FakeRequest request;
        request.method = QStringLiteral("POST");
        // Only a text the request carries; the fixture opens no connection to it.
        request.endpoint = QStringLiteral("https://127.0.0.2:41234");
        request.path = QString::fromLatin1(path);
        // No test here signs in. The same token goes with each request, and the reward test finds
        // the demo account's grants with it.
        request.headers.append({QByteArray("Authorization"), QByteArray("sess_forged")});
        // An empty string leaves the header out altogether, which is not the same as sending an
        // empty one. The first character is read, so the pointer must not be null.
        if (*acceptLanguage) request.headers.append({QByteArray("Accept-Language"), QByteArray(acceptLanguage)});
        const std::string text = body.dump();
        request.body = QByteArray(text.data(), qsizetype(text.size()));
        const QByteArray answer = service.answerFor(request).body();
        // Exceptions are turned off for parsing: a body that is not JSON becomes a discarded
        // value, which is no object, so messageOf returns an empty text and the test fails with a
        // readable message.
        return FakeJson::parse(answer.begin(), answer.end(), nullptr, false);
    }
    QString messageOf(const char* path, const FakeJson& body, const char* acceptLanguage) {
        const FakeJson answer = ask(path, body, acceptLanguage);
        return answer.is_object() && answer.contains("message")
                   ? QString::fromStdString(answer["message"].get<std::string>())
                   : QString();
    }

    FakeService service;
};
}  // namespace

TEST_F(FakeServiceLanguageTest, TheSignInRefusalIsInTheLanguageTheRequestNames) {
    // The account exists and only the password is wrong, so each case gets the same refusal and
    // differs in language alone.
    const FakeJson wrong{{"email", FakeAccounts::kDemoEmail}, {"password", "not the password"}};
    // The rows trace the choice of language. "zh-Hant-TW" gives the Traditional text although a
    // script stands between language and region. For "fr-FR,fr;q=0.9,ko;q=0.8" French is not
    // spoken, so the next named language, Korean, is used. German alone, or no header, falls back
    // to English.
    const struct {
        const char* acceptLanguage;
        QString text;
    } cases[] = {
        {"zh-CN,zh;q=0.9", QStringLiteral("邮箱或密码错误")},
        {"zh-TW,zh;q=0.9", QStringLiteral("電子郵件或密碼錯誤")},
        {"zh-Hant-TW,zh;q=0.9", QStringLiteral("電子郵件或密碼錯誤")},
        {"en-US,en;q=0.9", QStringLiteral("the e-mail or the password is wrong")},
        {"ja-JP,ja;q=0.9", QStringLiteral("メールアドレスまたはパスワードが正しくありません")},
        {"ko-KR,ko;q=0.9", QStringLiteral("이메일 또는 비밀번호가 올바르지 않습니다")},
        {"fr-FR,fr;q=0.9,ko;q=0.8", QStringLiteral("이메일 또는 비밀번호가 올바르지 않습니다")},
        {"de-DE,de;q=0.9", QStringLiteral("the e-mail or the password is wrong")},
        {"", QStringLiteral("the e-mail or the password is wrong")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf("/api/v1/app/auth/login", wrong, c.acceptLanguage), c.text) << c.acceptLanguage;
}

// Refusals a person meets through the client, each in five distinct texts of
// the five languages' scripts.
TEST_F(FakeServiceLanguageTest, EveryRefusalAPersonCanMeetIsInEachLanguage) {
    // A reference into the service's own accounts, so the change below takes effect in the service
    // at once.
    FakeAccounts::Account& demo = *service.accounts().account(QString::fromLatin1(FakeAccounts::kDemoEmail));
    // With a code set, the right password alone no longer signs in. That is what makes both
    // two-factor rows refusals: one sends "000000", the other no code.
    demo.totpCode = QStringLiteral("123456");
    const std::string password = demo.password.toStdString();
    // These two requests must succeed first: once FRIEND2024 is bound, WELCOME7 is a second
    // inviter, and once this check-in is made, the one in the table is the second. Their answers
    // are not looked at.
    ask("/api/v1/app/invite/bind", {{"invite_code", "FRIEND2024"}}, "");
    ask("/api/v1/app/checkin", FakeJson::object(), "");
    // Each row is sent five times to the same service, so a refusal must leave the state as it
    // was. The ticket row relies on the demo data already holding an open ticket, since nothing
    // here opens one.
    const struct {
        const char* what;
        const char* path;
        FakeJson body;
    } refusals[] = {
        {"wrong two-factor code",
         "/api/v1/app/auth/login",
         {{"email", FakeAccounts::kDemoEmail}, {"password", password}, {"totp_code", "000000"}}},
        {"two-factor code missing",
         "/api/v1/app/auth/login",
         {{"email", FakeAccounts::kDemoEmail}, {"password", password}}},
        {"account that stays", "/api/v1/app/user/deleteAccount", {{"password", password}}},
        {"second inviter", "/api/v1/app/invite/bind", {{"invite_code", "WELCOME7"}}},
        {"unknown invite code", "/api/v1/app/invite/bind", {{"invite_code", "NOPE"}}},
        {"transfer beyond the commission", "/api/v1/app/user/transfer", {{"transfer_amount", 99'999'999}}},
        {"second check-in", "/api/v1/app/checkin", FakeJson::object()},
        {"unknown coupon",
         "/api/v1/app/order/preview",
         {{"plan_id", 3}, {"period", "month_price"}, {"coupon_code", "NOPE"}}},
        {"unknown gift card", "/api/v1/app/user/redeemgiftcard", {{"giftcard", "NOPE"}}},
        {"second open ticket", "/api/v1/app/ticket/save", {{"subject", "Hi"}, {"message", "Hello"}, {"level", 0}}},
        {"malformed page", "/api/v1/app/order/fetch", {{"current", 1}, {"page_size", 20}}},
        {"unknown path", "/api/v1/app/nowhere", FakeJson::object()},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // A set merges equal texts: if two languages shared one, it would hold four and the size
        // check below would fail.
        QSet<QString> texts;
        QHash<QString, QString> byLanguage;
        for (const Language& language : kLanguages) {
            const QString text = messageOf(refusal.path, refusal.body, language.acceptLanguage);
            // Not fatal, so the other languages are still asked and reported.
            EXPECT_FALSE(text.isEmpty()) << language.name;
            texts.insert(text);
            byLanguage.insert(QString::fromLatin1(language.name), text);
        }
        EXPECT_EQ(texts.size(), 5) << "one text per language";
        // Both Chinese texts pass the same script check; that Simplified and Traditional differ is
        // shown only by the count of distinct texts.
        EXPECT_TRUE(hasHan(byLanguage["zh_CN"])) << byLanguage["zh_CN"].toStdString();
        EXPECT_TRUE(hasHan(byLanguage["zh_TW"])) << byLanguage["zh_TW"].toStdString();
        EXPECT_FALSE(hasHan(byLanguage["en_US"])) << byLanguage["en_US"].toStdString();
        EXPECT_TRUE(hasKana(byLanguage["ja_JP"])) << byLanguage["ja_JP"].toStdString();
        EXPECT_TRUE(hasHangul(byLanguage["ko_KR"])) << byLanguage["ko_KR"].toStdString();
    }
}

// The demo texts exist in Chinese and English: coupon names, payment
// methods, plan features, notices, activities and their grants, tickets and
// their messages and the payout methods follow the request.
TEST_F(FakeServiceLanguageTest, DemoTextsAreChineseOrEnglishAsTheRequestAsks) {
    // Collects the demo texts of all the lists in a fixed order, each with a Latin prefix that
    // names its source. The prefix tells where a failing text came from without affecting the
    // search for Han characters, and the fixed order lets whole lists be compared between
    // languages.
    const auto texts = [&](const char* acceptLanguage) {
        QStringList found;
        // Copies the member out of the temporary answer. A reference would dangle once the
        // statement ends, and so would a loop running straight over the call. Coupons with no name
        // are skipped below, as a bare prefix could not pass the Chinese check.
        const FakeJson wallet = ask("/api/v1/app/coupon/mine", FakeJson::object(), acceptLanguage)["data"];
        for (const FakeJson& coupon : wallet["coupons"])
            if (!coupon["name"].get<std::string>().empty())
                found << QStringLiteral("coupon ") + QString::fromStdString(coupon["name"].get<std::string>());
        // Each answer is held while its list is walked.
        const FakeJson methods = ask("/api/v1/app/order/getPaymentMethod", FakeJson::object(), acceptLanguage)["data"];
        for (const FakeJson& method : methods)
            found << QStringLiteral("method ") + QString::fromStdString(method["name"].get<std::string>());
        const FakeJson plans = ask("/api/v1/app/plan/fetch", {{"channel", "direct"}}, acceptLanguage)["data"];
        // A plan's content may be something other than a string, and such plans are passed over.
        for (const FakeJson& plan : plans)
            if (plan["content"].is_string())
                found << QStringLiteral("plan ") + QString::fromStdString(plan["content"].get<std::string>());
        const FakeJson notices =
            ask("/api/v1/app/notice/fetch", {{"current", 1}, {"page_size", 20}}, acceptLanguage)["data"];
        // Title and content form one entry, so Han in either satisfies the Chinese check, while
        // the English check demands that both are free of it.
        for (const FakeJson& notice : notices)
            found << QStringLiteral("notice ") + QString::fromStdString(notice["title"].get<std::string>() + " " +
                                                                        notice["content"].get<std::string>());
        const FakeJson tickets =
            ask("/api/v1/app/ticket/fetch", {{"current", 1}, {"page_size", 10}}, acceptLanguage)["data"];
        for (const FakeJson& ticket : tickets)
            found << QStringLiteral("ticket ") + QString::fromStdString(ticket["subject"].get<std::string>());
        const FakeJson activities = ask("/api/v1/app/activity/fetch", {{"channel", "direct"}}, acceptLanguage)["data"];
        for (const FakeJson& activity : activities)
            found << QStringLiteral("activity ") + QString::fromStdString(activity["name"].get<std::string>());
        const FakeJson grants =
            ask("/api/v1/app/activity/grants", {{"current", 1}, {"page_size", 100}}, acceptLanguage)["data"];
        for (const FakeJson& grant : grants)
            found << QStringLiteral("grant ") + QString::fromStdString(grant["activity_name"].get<std::string>());
        // Given an id, the path that listed the tickets answers with a single ticket and its
        // messages, so each one is opened in turn.
        for (const FakeJson& ticket : tickets) {
            const FakeJson opened = ask("/api/v1/app/ticket/fetch", {{"id", ticket["id"]}}, acceptLanguage)["data"];
            for (const FakeJson& message : opened["message"])
                found << QStringLiteral("ticket message ") +
                             QString::fromStdString(message["message"].get<std::string>());
        }
        const FakeJson site = ask("/api/v1/app/config/site", FakeJson::object(), acceptLanguage)["data"];
        for (const FakeJson& method : site["withdraw_methods"]) {
            // An entry is either an object with a label or the plain text itself; both are read in
            // the same way.
            const FakeJson& label = method.is_object() ? method["label"] : method;
            found << QStringLiteral("withdraw method ") + QString::fromStdString(label.get<std::string>());
        }
        const FakeJson update = ask("/api/v1/app/upgrade/check", {{"platform", "macos"}, {"current_version", "5.2.1"}},
                                    acceptLanguage)["data"];
        for (const FakeJson& line : update["latest"]["changelog"])
            found << QStringLiteral("update ") + QString::fromStdString(line["text"].get<std::string>());
        return found;
    };
    const QStringList chinese = texts("zh-CN,zh;q=0.9");
    const QStringList english = texts("en-US,en;q=0.9");
    // Fatal, because lists of different length mean that a text is missing in one language.
    ASSERT_EQ(chinese.size(), english.size());
    // Keeps the test from passing on nothing: with empty answers the loops below would check no
    // text at all.
    EXPECT_GT(chinese.size(), 20);
    for (const QString& text : chinese) EXPECT_TRUE(hasHan(text)) << text.toStdString();
    for (const QString& text : english) EXPECT_FALSE(hasHan(text)) << text.toStdString();
    // Unlike the messages, the demo texts have no Traditional version, so the two lists must be
    // equal entry by entry.
    EXPECT_EQ(texts("zh-TW,zh;q=0.9"), chinese) << "Chinese for Taiwan too";
    EXPECT_EQ(texts("ja-JP,ja;q=0.9"), english) << "English for the other languages";
}

// A reward names its grant as its activity does, in the grant list and in the
// balance log alike.
TEST_F(FakeServiceLanguageTest, ARewardHasOneNameInTheActivityListTheGrantsAndTheBalanceLog) {
    const QString email = QString::fromLatin1(FakeAccounts::kDemoEmail);
    // The reward is written directly into the service's state, and the returned id identifies its
    // grant in the list.
    const qint64 granted = service.activities().reward(email, 1500);
    const struct {
        const char* acceptLanguage;
        const char* name;
    } cases[] = {{"zh-CN,zh;q=0.9", "春季充值奖励"}, {"en-US,en;q=0.9", "Spring recharge bonus"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acceptLanguage);
        // Stays empty if the list has no activity 301, and the comparison at the end then fails.
        std::string activityName;
        const FakeJson activities = ask("/api/v1/app/activity/fetch", {{"channel", "direct"}}, c.acceptLanguage);
        for (const FakeJson& activity : activities["data"])
            if (activity["id"] == 301) activityName = activity["name"].get<std::string>();
        // A page of one entry is asked for, so the new grant has to come first.
        const FakeJson grant =
            ask("/api/v1/app/activity/grants", {{"current", 1}, {"page_size", 1}}, c.acceptLanguage)["data"][0];
        // Fatal, since the names compared below would otherwise belong to another grant.
        ASSERT_EQ(grant["id"], granted);
        EXPECT_EQ(grant["activity_id"], 301);
        // Filled from the balance log's reward entries. If the page holds several, the last one
        // read counts.
        std::string remark;
        const FakeJson log = ask("/api/v1/app/balanceLog/fetch", {{"current", 1}, {"page_size", 10}}, c.acceptLanguage);
        for (const FakeJson& entry : log["data"])
            if (entry["type"] == "activity_reward" && entry["remark"].is_string())
                remark = entry["remark"].get<std::string>();
        // All three names are compared with the expected text rather than with each other, so
        // agreeing in the wrong language still fails.
        EXPECT_EQ(activityName, c.name);
        EXPECT_EQ(grant["activity_name"].get<std::string>(), c.name);
        EXPECT_EQ(remark, c.name);
    }
}
