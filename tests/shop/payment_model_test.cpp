/*
 * Checks how payment methods and checkout answers are read from JSON, and how a method's fee is
 * computed and captioned. Parsing tests feed wire text to fromJson and look at the resulting
 * members, including absent, blank and wrongly typed ones. Fee tests skip parsing and fill the two
 * fee fields through methodWith, so their numbers reach feeFor and feeText exactly as written.
 * Result tests map the type code to a kind and back, then check which kinds yield a target and
 * which of those may be reused.
 */
#include "account/account_json.h"
#include "core/app_translations.h"
#include "english_locale_test.h"
#include "shop/payment_method.h"
#include "shop/payment_result.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
// Sets just the two fee fields and leaves the others at their defaults, so a result can depend on
// nothing but these arguments and the amount.
PaymentMethod methodWith(qint64 fixed, double percent) {
    PaymentMethod method;
    method.handlingFeeFixed = fixed;
    method.handlingFeePercent = percent;
    return method;
}

// The caption is compared in en_US, where its parameter shows.
class FeeCaptionTest : public EnglishLocaleTest {};

// Expects the whole parameter ready made, percent and money together, so the joining of the two
// parts is under test as well.
QString feeCaption(const char* fee) {
    return appText(QStringLiteral("orderCheckout.method.fee"), {{QStringLiteral("fee"), QString::fromUtf8(fee)}});
}
}  // namespace

TEST(PaymentMethodTest, ReadsTheMethodsMembersLeniently) {
    // The id and the fixed fee come as text and the cache flag as a number, and all three must
    // still be converted.
    const PaymentMethod method = PaymentMethod::fromJson(parseWire(
        R"({"id": "7", "name": "Alipay", "payment": "AlipayF2F", "icon": "https://pay.example/a.png",
            "handling_fee_fixed": "100", "handling_fee_percent": 2.5, "client_cache": 1})"));
    EXPECT_EQ(method.id, 7);
    EXPECT_EQ(method.name, QStringLiteral("Alipay"));
    EXPECT_EQ(method.payment, QStringLiteral("AlipayF2F"));
    EXPECT_EQ(method.icon, QStringLiteral("https://pay.example/a.png"));
    EXPECT_EQ(method.handlingFeeFixed, 100);
    EXPECT_DOUBLE_EQ(method.handlingFeePercent, 2.5);
    EXPECT_TRUE(method.clientCache);

    // Absent members differ in their default: the name becomes an empty text, while payment and
    // icon become no value. The icon here is present but holds just spaces, which counts as
    // absent.
    const PaymentMethod bare = PaymentMethod::fromJson(parseWire(R"({"id": 3, "icon": "   "})"));
    EXPECT_EQ(bare.name, QString());
    EXPECT_EQ(bare.payment, std::nullopt);
    EXPECT_EQ(bare.icon, std::nullopt) << "a blank icon is none";
    EXPECT_EQ(bare.handlingFeeFixed, 0);
    EXPECT_EQ(bare.handlingFeePercent, 0);
    EXPECT_FALSE(bare.clientCache);

    // Leniency has a limit: a number where the name's text belongs is an error and is not turned
    // into "5".
    EXPECT_THROW(PaymentMethod::fromJson(parseWire(R"({"id": 1, "name": 5})")), WireTypeError);
}

TEST(PaymentMethodTest, TheClientCacheFlagTakesTrueOneAndTheirTexts) {
    // The number is compared by value, so 1.0 counts as 1, but 2 is not taken as true merely for
    // being non-zero. Null, an array or an unrelated text gives false without throwing.
    const std::pair<const char*, bool> cases[] = {
        {"true", true},  {"false", false},   {"1", true},        {"1.0", true},    {"2", false},    {"0", false},
        {"\"1\"", true}, {"\"true\"", true}, {"\"yes\"", false}, {"\"0\"", false}, {"null", false}, {"[1]", false},
    };
    for (const auto& [value, expected] : cases) {
        // The value is spliced in as raw JSON, which is why the text cases in the table carry
        // their own escaped quotes.
        const WireJson method = parseWire((std::string(R"({"id": 1, "client_cache": )") + value + "}").c_str());
        EXPECT_EQ(PaymentMethod::fromJson(method).clientCache, expected) << value;
    }
}

TEST(PaymentMethodTest, FeesAreExactHundredthsRoundedHalfAwayFromZero) {
    struct Case {
        qint64 amount;
        qint64 fixed;
        double percent;
        qint64 fee;
    };
    // Amounts and fees are hundredths of the currency. The percentage part is rounded and the
    // fixed part added: 1000 at 2.5% is 25, plus 100 gives 125. With an amount of 0 the fixed part
    // is still charged.
    const Case cases[] = {
        {1999, 0, 1.5, 30},     // 29.985
        {375, 0, 9.2, 35},      // 34.5: floating point makes it 34.4999…
        {1000, 100, 2.5, 125},  // fixed plus percent
        {1000, 50, 0, 50},
        {1000, 0, 0, 0},
        {10, 0, 5, 1},        // 0.5 rounds up
        {9, 0, 5, 0},         // 0.45 rounds down
        {-10, 0, 5, -1},      // half away from zero below zero too
        {16800, 0, 0.1, 17},  // 16.8
        {100, 0, 33.333333333333336, 33},
        {0, 30, 7.7, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(methodWith(c.fixed, c.percent).feeFor(c.amount), c.fee)
            << c.amount << " at " << c.percent << "% + " << c.fixed;
    }
    // The first case overflows in the percentage part and the second in the sum, where 500 would
    // be added to the maximum. Both must stop at the maximum. The last percentage is so small that
    // even the largest amount gives 0.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    EXPECT_EQ(methodWith(0, 1e300).feeFor(kMax), kMax) << "saturates instead of wrapping";
    EXPECT_EQ(methodWith(kMax, 50).feeFor(1000), kMax);
    EXPECT_EQ(methodWith(0, 1e-300).feeFor(kMax), 0);
}

TEST_F(FeeCaptionTest, TheFeeCaptionNamesThePercentAndTheFixedFeeAsMoney) {
    struct Case {
        qint64 fixed;
        double percent;
        std::optional<const char*> parameter;
    };
    // Parts that are not positive are left out, and with none left there is no caption at all. The
    // percent drops needless decimals, so 3.0 reads 3%. The fixed part keeps its plus sign even
    // when it stands alone.
    const Case cases[] = {
        {100, 2.5, "2.5% +¥1.00"}, {0, 3.0, "3%"},   {50, 0, "+¥0.50"},
        {0, 0, std::nullopt},      {0, 9.2, "9.2%"}, {123456, 0.75, "0.75% +¥1,234.56"},
        {-50, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> caption = methodWith(c.fixed, c.percent).feeText();
        if (!c.parameter) {
            EXPECT_EQ(caption, std::nullopt) << c.fixed << " " << c.percent;
        } else {
            EXPECT_EQ(caption, feeCaption(*c.parameter));
        }
    }
}

TEST(PaymentResultTest, TheTypeMapsToTheKindAndBack) {
    struct Case {
        const char* type;
        CheckoutKind kind;
    };
    // A code may be a number or numeric text, and a fraction is cut off, so 1.9 is read as 1.
    // Unlike the client cache flag, true does not count as 1 here.
    const Case cases[] = {
        {"0", CheckoutKind::qrImage},          {"\"0\"", CheckoutKind::qrImage},
        {"1", CheckoutKind::redirectUrl},      {"1.9", CheckoutKind::redirectUrl},
        {"2", CheckoutKind::externalRedirect}, {"-1", CheckoutKind::balancePaid},
        {"\"-1\"", CheckoutKind::balancePaid}, {"3", CheckoutKind::unknown},
        {"\"abc\"", CheckoutKind::unknown},    {"null", CheckoutKind::unknown},
        {"true", CheckoutKind::unknown},       {"-99", CheckoutKind::unknown},
    };
    for (const Case& c : cases) {
        const WireJson answer = parseWire((std::string(R"({"type": )") + c.type + R"(, "data": "x"})").c_str());
        EXPECT_EQ(PaymentResult::fromJson(answer).kind, c.kind) << c.type;
    }
    EXPECT_EQ(PaymentResult::fromJson(parseWire(R"({"data": "x"})")).kind, CheckoutKind::unknown) << "no type";

    // Writing a kind's code and reading it again must return the same kind, otherwise a stored
    // result would change its meaning when loaded. This holds for unknown too, because -99 is read
    // back as unknown.
    for (const CheckoutKind kind : {CheckoutKind::balancePaid, CheckoutKind::qrImage, CheckoutKind::redirectUrl,
                                    CheckoutKind::externalRedirect, CheckoutKind::unknown}) {
        WireJson stored = WireJson::object();
        stored["type"] = PaymentResult::typeCode(kind);
        EXPECT_EQ(PaymentResult::fromJson(stored).kind, kind) << enumValueName(kind).toStdString();
    }
    EXPECT_EQ(PaymentResult::typeCode(CheckoutKind::unknown), -99);
}

TEST(PaymentResultTest, OnlyAShownKindWithATextHasATargetAndANonEmptyOneIsReusable) {
    struct Case {
        const char* answer;
        std::optional<QString> target;
        bool reusable;
    };
    // An empty text is still a target, but not a reusable one. An object, a missing member, a paid
    // balance or an unlisted type gives no target, even where data holds a usable text.
    const Case cases[] = {
        {R"({"type": 0, "data": "weixin://pay/1"})", QStringLiteral("weixin://pay/1"), true},
        {R"({"type": 1, "data": "https://pay.example/o/1"})", QStringLiteral("https://pay.example/o/1"), true},
        {R"({"type": 2, "data": "https://wallet.example"})", QStringLiteral("https://wallet.example"), true},
        {R"({"type": 0, "data": ""})", QString(), false},
        {R"({"type": 0, "data": {"url": "https://pay.example"}})", std::nullopt, false},
        {R"({"type": 0})", std::nullopt, false},
        {R"({"type": -1, "data": "paid"})", std::nullopt, false},
        {R"({"type": 5, "data": "https://pay.example"})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const PaymentResult result = PaymentResult::fromJson(parseWire(c.answer));
        EXPECT_EQ(result.target(), c.target) << c.answer;
        EXPECT_EQ(result.isReusable(), c.reusable) << c.answer;
    }
    // The object gives no target, yet it has to remain available in data as it was received.
    EXPECT_EQ(PaymentResult::fromJson(parseWire(R"({"type": 0, "data": {"a": [1]}})")).data, parseWire(R"({"a": [1]})"))
        << "data is kept unchanged";
}
