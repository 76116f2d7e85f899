/*
 * Pins the text forms of the client's enumerations: the logged form with the type name, the bare
 * value name, and the way back from text to value. Static assertions check the name tables and
 * which types have an unknown fallback. Hand-picked tests cover odd spellings, stray numbers and
 * input that must not parse. After them, kAllEnumerations pairs enumerations with their expected
 * names, and a parameterized test runs checkEnum() for each entry.
 */
#include "account/account_enums.h"
#include "api/api_enums.h"
#include "connection/connection_enums.h"
#include "core/core_enums.h"
#include "home/home_enums.h"
#include "nodes/node_enums.h"
#include "referral/referral_enums.h"
#include "shop/shop_enums.h"
#include "tv/tv_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// The names are cut from the value list at compile time.
static_assert(EnumTraits<AuthMode>::kNames[1] == "register");
static_assert(EnumTraits<PeriodKey>::kTypeName == "_PeriodKey");

// True when the call compiles for E. This works only if enumFromNameOrUnknown() turns unfit types
// away in its declaration; an error raised inside its body would stop the build instead of giving
// false.
template <typename E>
concept ParsesToUnknown = requires(QStringView text) {
    enumFromNameOrUnknown<E>(text);
};
// unknown is the last value of BalanceLogType and the first of NetworkStack, so its position does
// not matter.
static_assert(ParsesToUnknown<BalanceLogType>);
static_assert(ParsesToUnknown<NetworkStack>);
// For such a type a caller names a fallback through enumFromNameOr() or handles the empty result
// of enumFromName().
static_assert(!ParsesToUnknown<VpnStatus>, "enumerations without `unknown` have no unknown fallback");
static_assert(!ParsesToUnknown<AuthMode>);

TEST(EnumTextTest, LoggedFormsAreExact) {
    // The trailing underscore belongs to the C++ spelling only: register and auto are keywords and
    // forever is a Qt macro, so the identifiers carry it and the text does not. VpnStatus has five
    // names, at 0 to 4, so 42 is printed as a number; -1 has to be caught as well, since as an
    // index it would point before the first name.
    const std::vector<std::pair<QString, std::string>> cases{
        {enumText(TunnelMode::systemProxy), "TunnelMode.systemProxy"},
        {enumText(PeriodKey::halfYear), "_PeriodKey.halfYear"},
        {enumText(PeriodKey::forever_), "_PeriodKey.forever"},
        {enumText(AuthMode::register_), "AuthMode.register"},
        {enumText(VpnIpStack::auto_), "VpnIpStack.auto"},
        {enumText(VpnStatus::connected), "VpnStatus.connected"},
        {enumText(FindBestMode::speed), "_Mode.speed"},
        {enumText(FindBestPhase::pickCountry), "_Phase.pickCountry"},
        {enumText(AppPlatform::linux), "AppPlatform.linux"},
        {enumValueName(VpnStatus::connected), "connected"},
        {enumValueName(AuthMode::register_), "register"},
        // A stray number cast into the type still logs without reading past the names.
        {enumText(static_cast<VpnStatus>(42)), "VpnStatus.42"},
        {enumText(static_cast<NetworkStack>(-1)), "NetworkStack.-1"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual.toStdString(), expected);
}

// Reordering the values, or inserting one before the end, would change what a number on the wire
// means: 3 has to stay dual.
TEST(EnumTextTest, NetworkStackPositionsAreTheWireValues) {
    const std::vector<std::pair<NetworkStack, int>> cases{
        {NetworkStack::unknown, 0}, {NetworkStack::v4Only, 1}, {NetworkStack::v6Only, 2}, {NetworkStack::dual, 3}};
    // Stops on a length mismatch before the loop indexes both lists. A new value has to be added
    // to the cases above too.
    ASSERT_EQ(enumValues<NetworkStack>().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(enumValues<NetworkStack>()[i], cases[i].first);
        EXPECT_EQ(static_cast<int>(cases[i].first), cases[i].second);
    }
}

TEST(EnumTextTest, ParsingIsExactAndCaseSensitive) {
    // No trimming, case folding or prefix matching: "connect" is too short, "connectedX" too long,
    // and the logged form with its type name is refused. A null and an empty QString both give no
    // value.
    const std::vector<std::pair<QString, std::optional<VpnStatus>>> cases{
        {u"connected"_s, VpnStatus::connected},
        {u"error"_s, VpnStatus::error},
        {u"Connected"_s, std::nullopt},
        {u"CONNECTED"_s, std::nullopt},
        {u" connected"_s, std::nullopt},
        {u"connected "_s, std::nullopt},
        {u"connect"_s, std::nullopt},
        {u"connectedX"_s, std::nullopt},
        {u"VpnStatus.connected"_s, std::nullopt},
        {QString(), std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(enumFromName<VpnStatus>(input), expected);
    }
}

TEST(EnumTextTest, SpelledIdentifiersDoNotParse) {
    EXPECT_EQ(enumFromName<AuthMode>(u"register"), AuthMode::register_);
    // The C++ spelling is not a text name, so input with the underscore is refused.
    EXPECT_EQ(enumFromName<AuthMode>(u"register_"), std::nullopt);
    EXPECT_EQ(enumFromName<VpnIpStack>(u"auto"), VpnIpStack::auto_);
    EXPECT_EQ(enumFromName<VpnIpStack>(u"auto_"), std::nullopt);
    EXPECT_EQ(enumFromName<PeriodKey>(u"forever"), PeriodKey::forever_);
    EXPECT_EQ(enumFromName<PeriodKey>(u"_PeriodKey.forever"), std::nullopt);
}

TEST(EnumTextTest, FallbacksApplyOnlyWhenNothingMatches) {
    // unknown comes back both for the name "unknown" and for text that matches nothing, such as
    // "loyaltyPoints", so the result alone does not tell the two apart.
    const std::vector<std::pair<QString, BalanceLogType>> cases{
        {u"recharge"_s, BalanceLogType::recharge},     {u"legacyMigrate"_s, BalanceLogType::legacyMigrate},
        {u"unknown"_s, BalanceLogType::unknown},       {u"Recharge"_s, BalanceLogType::unknown},
        {u" recharge"_s, BalanceLogType::unknown},     {u"BalanceLogType.recharge"_s, BalanceLogType::unknown},
        {u"loyaltyPoints"_s, BalanceLogType::unknown}, {u""_s, BalanceLogType::unknown},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(enumFromNameOrUnknown<BalanceLogType>(input), expected);
    }
    // A match wins over the given fallback; in the next line the capital C prevents the match, and
    // error is returned.
    EXPECT_EQ(enumFromNameOr(u"connecting", VpnStatus::error), VpnStatus::connecting);
    EXPECT_EQ(enumFromNameOr(u"Connecting", VpnStatus::error), VpnStatus::error);
    EXPECT_EQ(enumFromNameOrUnknown<NetworkStack>(u"dual"), NetworkStack::dual);
    EXPECT_EQ(enumFromNameOrUnknown<NetworkStack>(u"v4only"), NetworkStack::unknown);
}

namespace {

// Every enumeration of the client against its expected text name and value
// names in declaration order.
struct EnumCase {
    // The name as logged, which may differ from the C++ type: FindBestMode has "_Mode".
    std::string typeName;
    // In declaration order, since the index is compared with the numeric value, and spelled as
    // text: "auto", not "auto_".
    std::vector<std::string> names;
    // Points to the checkEnum() for this case's enumeration. The pointer hides the type, so cases
    // of different enumerations fit in one vector and one test suite.
    void (*check)(const EnumCase&);
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of EnumCase.
// Without it gtest would print the parameter as raw bytes.
void PrintTo(const EnumCase& enumCase, std::ostream* out) {
    *out << enumCase.typeName;
}

// Walks the values of E beside the expected names and checks both directions, value to text and
// text to value. It returns void because ASSERT_EQ needs that to leave early.
template <typename E>
void checkEnum(const EnumCase& expected) {
    const auto& values = enumValues<E>();
    // Ends the check before names[i] could run past a shorter list.
    ASSERT_EQ(values.size(), expected.names.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const E value = values[i];
        const QString name = QString::fromStdString(expected.names[i]);
        SCOPED_TRACE(expected.names[i]);
        // Values must count up from 0 without gaps; an enumerator given another number fails here.
        EXPECT_EQ(static_cast<std::size_t>(value), i);
        EXPECT_EQ(enumValueName(value).toStdString(), expected.names[i]);
        EXPECT_EQ(enumText(value).toStdString(), expected.typeName + "." + expected.names[i]);
        EXPECT_EQ(enumFromName<E>(name), value);
        // The logged form does not parse back: "VpnStatus.error" is refused, while "error" is
        // accepted.
        EXPECT_EQ(enumFromName<E>(enumText(value)), std::nullopt);
        QString capitalised = name;
        // Needs a name that is not empty and starts with a small letter: "tun" becomes "Tun" and
        // must fail, but a name that already had a capital would stay the same and parse.
        capitalised[0] = capitalised[0].toUpper();
        EXPECT_EQ(enumFromName<E>(capitalised), std::nullopt);
    }
}

// E cannot be deduced from the arguments, so each entry names it, and that choice picks the
// checkEnum() that is stored.
template <typename E>
EnumCase enumCase(std::string typeName, std::vector<std::string> names) {
    return {std::move(typeName), std::move(names), &checkEnum<E>};
}

// Adding, renaming or moving a value in one of these enumerations fails its test until the entry
// is changed to match. An enumeration without an entry is not covered by the table test.
const std::vector<EnumCase> kAllEnumerations{
    enumCase<AppFlavor>("AppFlavor", {"prod"}),
    enumCase<AppPlatform>("AppPlatform", {"ios", "macos", "android", "linux", "windows"}),
    enumCase<UpdateStrategy>("UpdateStrategy", {"appstore", "playstore", "downloadAndRun"}),
    enumCase<DetectedRegion>("DetectedRegion", {"cn", "global"}),
    enumCase<LocaleMode>("LocaleMode", {"system", "zhCN", "zhTW", "enUS", "jaJP", "koKR"}),
    enumCase<PageState>("PageState", {"idle", "loading", "loaded", "error"}),
    enumCase<AppToastType>("AppToastType", {"success", "error", "warning", "info"}),
    enumCase<TimeSyncResult>("TimeSyncResult", {"ok", "skewed"}),
    enumCase<BalanceLogType>("BalanceLogType",
                             {"recharge", "commissionTransfer", "giftcard", "orderDeduct", "orderRefund", "autoRenewal",
                              "adminAdjust", "legacyMigrate", "unknown"}),
    enumCase<CommissionLogType>("CommissionLogType",
                                {"earn", "withdraw", "withdrawRefund", "transfer", "adminAdjust", "unknown"}),
    enumCase<CoreRegion>("CoreRegion", {"cn", "global"}),
    enumCase<CoreStack>("CoreStack", {"dual", "v4", "v6"}),
    enumCase<NetworkStack>("NetworkStack", {"unknown", "v4Only", "v6Only", "dual"}),
    enumCase<VpnIpStack>("VpnIpStack", {"auto", "v4", "v6"}),
    enumCase<PerAppMode>("PerAppMode", {"all", "whitelist", "blacklist"}),
    enumCase<VpnStatus>("VpnStatus", {"disconnected", "connecting", "connected", "disconnecting", "error"}),
    enumCase<RoutingMode>("RoutingMode", {"smart", "proxy"}),
    enumCase<TunnelMode>("TunnelMode", {"tun", "systemProxy"}),
    enumCase<TunFailureKind>("TunFailureKind",
                             {"sysexBlocked", "sysexApprovalRequired", "sysexRebootRequired", "profileInvalid",
                              "providerLaunchFailed", "permissionDenied", "startFailed", "wfpFilterBlocked"}),
    enumCase<SysexStatus>("SysexStatus", {"notBundled", "needsActivation", "activating", "pendingApproval", "installed",
                                          "needsReboot", "failed"}),
    enumCase<SysexFailureKind>("SysexFailureKind",
                               {"notInApplications", "forbiddenByPolicy", "invalidSignature", "unknown"}),
    enumCase<SysexGateOutcome>("SysexGateOutcome", {"proceed", "compat", "abort"}),
    enumCase<AutoSwitchOutcome>("_AutoSwitchOutcome", {"found", "noCandidates", "exhausted", "userCancelled"}),
    enumCase<LatencyLevel>("LatencyLevel", {"unknown", "good", "medium", "poor"}),
    enumCase<SpeedLevel>("SpeedLevel", {"unknown", "fast", "medium", "slow"}),
    enumCase<CdnTestPhase>("CdnTestPhase", {"idle", "fetchingData", "pingTest", "speedTest", "done"}),
    enumCase<FindBestMode>("_Mode", {"latency", "speed"}),
    enumCase<FindBestPhase>("_Phase", {"pickCountry", "pickNodes", "pickMode", "running", "result"}),
    enumCase<AuthMode>("AuthMode", {"login", "register", "quickRegister", "forget"}),
    enumCase<DeviceAction>("_DeviceAction", {"rename", "kick", "logoutCurrent"}),
    enumCase<TrayIcon>("_TrayIcon", {"idle", "partial", "active"}),
    enumCase<MyCouponState>("MyCouponState", {"available", "pending", "used", "expired", "unknown"}),
    enumCase<MyGiftcardKind>("MyGiftcardKind", {"balance", "planDays", "traffic", "trafficReset", "plan", "unknown"}),
    enumCase<CheckoutKind>("CheckoutKind", {"redirectUrl", "qrImage", "externalRedirect", "balancePaid", "unknown"}),
    enumCase<PlanKind>("PlanKind", {"pack", "partner"}),
    enumCase<GiftcardKind>("GiftcardKind", {"balance", "expireDays", "trafficGB", "trafficReset", "plan", "unknown"}),
    enumCase<OrderAdjustmentKind>("OrderAdjustmentKind", {"balanceDeduct", "coupon", "personalDiscount",
                                                          "partnerDiscount", "surplusCredit", "unknown"}),
    enumCase<StepState>("_StepState", {"pending", "done", "canceled"}),
    enumCase<OrderCategory>("OrderCategory", {"subscription", "deposit", "reset"}),
    enumCase<PeriodKey>("_PeriodKey", {"year", "halfYear", "quarter", "month", "twoYear", "threeYear", "forever"}),
    enumCase<PackCategory>("_PackCategory", {"subscription", "lifetime"}),
    enumCase<ActivityType>("ActivityType", {"rechargeBonus", "purchaseGift", "purchaseCashback", "inviteReward",
                                            "newUserCoupon", "unknown"}),
    enumCase<ActivityRewardKind>("ActivityRewardKind", {"coupon", "planDays", "trafficBytes", "balanceCents",
                                                        "balancePercent", "trafficPercent", "unknown"}),
    enumCase<NewUserCouponState>("NewUserCouponState", {"none", "available", "claimed"}),
    enumCase<ActivityGrantStatus>("ActivityGrantStatus", {"pending", "granted", "revoked", "unknown"}),
    enumCase<InviteBuildStatus>("InviteBuildStatus", {"pending", "building", "completed", "failed", "unknown"}),
    enumCase<RewardTone>("RewardTone", {"primary", "accent"}),
    enumCase<UnreadPopupAction>("UnreadPopupAction", {"dismissed", "viewAll", "acknowledged"}),
    enumCase<PairRejectReason>("PairRejectReason", {"none", "appTooOld", "tvTooOld"}),
};

}  // namespace

class EnumTableTest : public ::testing::TestWithParam<EnumCase> {};

TEST_P(EnumTableTest, TextRoundTripsInDeclarationOrder) {
    GetParam().check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllEnumerations, EnumTableTest, ::testing::ValuesIn(kAllEnumerations),
                         [](const ::testing::TestParamInfo<EnumCase>& info) {
                             // Names each test after its enumeration. Underscores are taken out,
                             // which gtest advises against in names, so "_PeriodKey" becomes
                             // "PeriodKey". The results must stay unique, as gtest does not accept
                             // the same parameter name twice in a suite.
                             std::string name = info.param.typeName;
                             std::erase(name, '_');
                             return name;
                         });
