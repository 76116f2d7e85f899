/*
 * Checks the translation tables built into the resources for all supported locales. Some tests
 * compare tables with each other: the same keys, the same placeholders, the same size. Others
 * render texts with chosen numbers and compare them with the lists here, using helpers that
 * extract placeholders and plural selectors from the raw text. Because those lists are matched
 * against the tables, a new text with a count, or a change to a reference text, needs an edit here
 * as well.
 */
#include "core/app_translations.h"
#include "core/core_enums.h"
#include "core/translation_format.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <iterator>
#include <string>

using namespace Qt::StringLiterals;

// Checks the built-in tables as they ship in the resources.

namespace {

// One row of expected wording. Both texts are compared as UTF-8 strings, so punctuation such as
// the ellipsis character or a full-width comma has to match exactly.
struct ReferenceText {
    const char* key;
    const char* enUS;
    const char* zhCN;
};

// Texts that must read exactly so in the two reference locales.
constexpr ReferenceText kReferenceTexts[] = {
    // clang-format off
    {"app.name", "VeskVPN", "VeskVPN"},
    {"brand.wordmark", "VeskVPN", "远航星"},
    {"brand.shareName", "Vesk", "远航星"},
    {"boot.initializing", "Loading…", "加载中…"},
    {"boot.resolvingEndpoint", "Loading…", "加载中…"},
    {"boot.rescuing", "Loading…", "加载中…"},
    {"boot.connecting", "Loading…", "加载中…"},
    {"boot.waitingNetwork", "Waiting for network…", "等待网络连接…"},
    {"boot.preparingDevice", "Loading…", "加载中…"},
    {"boot.loadingConfig", "Updating configuration…", "更新配置…"},
    {"boot.checkingSession", "Loading…", "加载中…"},
    {"boot.updatingIpDb", "Updating configuration…", "更新配置…"},
    {"boot.preparingNodes", "Loading…", "加载中…"},
    {"boot.ready", "Ready", "准备就绪"},
    {"boot.failed", "Startup failed — check your connection and retry", "启动失败，请检查网络后重试"},
    {"boot.failedStorage", "Startup failed — local storage problem", "启动失败，本地存储异常"},
    {"boot.copyError", "Copy error details", "复制错误详情"},
    {"boot.copied", "Copied", "已复制"},
    {"boot.clockSkew.title", "System clock is off", "系统时间不正确"},
    {"boot.clockSkew.body", "Your device clock differs too much from actual time, which can prevent secure connections.\n\nOpen Settings → Date & Time, toggle \"Set automatically\" off and on again, then tap Retry.", "您的设备时间与标准时间相差过大，可能会导致连接失败。\n\n请前往“系统设置 → 时间”，将时间自动同步关闭后再重新开启，然后点击重试。"},
    {"boot.retry", "Retry", "重试"},
    {"boot.bootstrapFailed.body", "The app could not initialize. You can retry, or reset local data and start fresh.", "应用初始化失败。你可以重试，或重置本地数据后重新开始。"},
    {"boot.resetData", "Reset local data", "重置本地数据"},
    {"boot.resetData.confirmTitle", "Reset local data?", "重置本地数据？"},
    {"boot.resetData.confirmBody", "This clears locally stored data on this device, including your login session — you will need to sign in again. Your account and subscription are not affected.", "将清除本设备上保存的本地数据（包括登录状态），需要重新登录。你的账号和订阅不受影响。"},
    {"boot.resetDone", "Local data has been reset. If startup still fails, fully quit the app and open it again.", "本地数据已重置。若仍无法启动，请完全退出后重新打开应用。"},
    {"error.generic", "Request failed, please try again", "请求失败，请稍后再试"},
    {"error.network", "Network request failed", "网络请求失败"},
    {"error.timeout", "Request timed out, please retry", "网络超时，请重试"},
    {"error.connection", "Cannot reach the server", "无法连接服务器"},
    {"error.cancelled", "Request was cancelled", "请求已取消"},
    {"error.load_failed", "Failed to load, please retry", "加载失败，请重试"},
    {"error.update_required", "App version is outdated, please update.", "App 版本过旧，请更新至最新版本"},
    {"error.disk_full_title", "Storage Full", "存储空间不足"},
    {"error.disk_full_message", "Your device is out of storage. The app cannot save settings or login state — please free up space to continue.", "设备存储空间已满，App 无法保存设置与登录状态，请清理空间后继续使用。"},
    {"error.internal", "An error occurred, please try again.", "出现错误，请重试"},
    {"error.token_unavailable", "Cannot read your saved credentials right now, please retry", "暂时无法读取登录凭据，请稍后重试"},
    {"error.session_expired", "Your session has expired, please sign in again", "登录状态已失效，请重新登录"},
    {"error.account_suspended", "This account has been suspended", "账号已被停用"},
    {"error.device_kicked", "This device was signed out, please sign in again", "此设备已被移除，请重新登录"},
    {"error.device_banned", "This device has been blocked", "此设备已被禁用"},
    {"error.rate_limited", "Too many requests, please try again later", "操作过于频繁，请稍后再试"},
    {"error.transport", "Connection verification failed, please retry", "连接校验失败，请重试"},
    // clang-format on
};

// The placeholder names the texts use. A text's placeholders are read the
// way substitution reads them: at each "@" the longest of these names that
// follows; an "@" before any other name counts as that whole name, so a
// misspelt placeholder in one locale shows up as a difference.
const QStringList kPlaceholderNames{
    "n",           "pct",         "days",    "count",   "time",    "name",   "code",     "amount",  "v",     "max",
    "date",        "total",       "limit",   "mb",      "speed",   "min",    "from",     "to",      "start", "minutes",
    "country",     "added",       "field",   "port",    "node",    "end",    "a",        "seconds", "plan",  "p",
    "curDiscount", "newDiscount", "curRate", "newRate", "gb",      "reg",    "paid",     "app",     "url",   "fee",
    "d",           "h",           "no",      "id",      "skipped", "domain", "selected", "ip",
};

// Every key whose text carries a count, with its English reading for one
// and for any other number ("#" stands for the number). Every parameter of
// the key that counts something gets the number; the others take
// kFixedValues. Without `other` the text reads the same for every number.
struct CountText {
    // In `one` and `other` each "#" is replaced by the number under test. A text without "#", such
    // as "device" and "devices", shows only the word that the number selects.
    const char* key;
    const char* one;
    // Null by default, so a row may leave it out; `one` is then expected for 0, 2 and 21 as well.
    const char* other = nullptr;
};

// A row with two "#" expects the same number in both places, because withCount() gives every
// counting parameter one value: "# of # selected" becomes "2 of 2 selected" for 2.
constexpr CountText kCountTexts[] = {
    // clang-format off
    {"activity.checkin.unit.mb", "# MB"},
    {"activity.checkin.unit.gb", "# GB"},
    {"activity.checkin.unit.minutes", "# min"},
    {"activity.checkin.unit.hours", "# hr"},
    {"activity.checkin.unit.days", "# day", "# days"},
    {"activity.center.card.endsIn", "Ends in # day", "Ends in # days"},
    {"activity.center.card.invite.progress", "# invited"},
    {"activity.center.card.invite.next", "Invite # more to reach the next reward"},
    {"activity.center.card.purchase.count", "Received once", "Received # times"},
    {"activity.center.detail.invite.count", "Friends invited: #"},
    {"activity.center.detail.invite.tier", "Invite # friend", "Invite # friends"},
    {"activity.center.detail.purchase.count", "You've received this once", "You've received this # times"},
    {"activity.center.reward.planDays", "+# day of plan time", "+# days of plan time"},
    {"coupons.section.expired", "Unavailable (#)"},
    {"coupons.amount.days", "# day", "# days"},
    {"coupons.amount.traffic", "# GB"},
    {"coupons.countdown.dayHour", "# d # h"},
    {"devices.limit.body", "This account can be signed in on up to # device. Remove one of the devices below to continue.",
     "This account can be signed in on up to # devices. Remove one of the devices below to continue."},
    {"home.sub.expiring.cancelled.days", "Subscription cancelled · ends in # day", "Subscription cancelled · ends in # days"},
    {"home.sub.expiring.days", "Your plan expires in # day", "Your plan expires in # days"},
    {"home.sub.resetIn", "in # d"},
    {"home.sub.depleted.resetPack.expiryWarn", "Days left on your plan: #. Reset data can only be used until your plan expires."},
    {"invite.code.inlineStats", "# sign-up · # paid", "# sign-ups · # paid"},
    {"nodes.speedtest.confirm", "The speed test downloads about # MB through this node, which counts toward your plan's data. Continue?"},
    {"nodes.findBest.selected", "# of # selected"},
    {"nodes.findBest.mode.speed.desc", "Measures the download speed of # node one by one, using about # MB of data",
     "Measures the download speed of # nodes one by one, using about # MB of data"},
    {"nodes.findBest.trafficWarning", "This test uses about # MB of data, which counts toward your plan."},
    {"nodes.findBest.baseline.rateLimit", "Too many tests. Try again in # s"},
    {"nodes.status.count", "# node", "# nodes"},
    {"nodes.cooldown", "Please wait # s before testing again"},
    {"nodes.export.warning_ttl", "This link expires in # minute. Don't share it — anyone who has it can use your plan's data.",
     "This link expires in # minutes. Don't share it — anyone who has it can use your plan's data."},
    {"nodes.optimize.timeAgo.minutes", "# min ago"},
    {"nodes.optimize.timeAgo.hours", "# h ago"},
    {"nodes.optimize.timeAgo.days", "# d ago"},
    {"notify.expiry.body", "Your plan expires in # day. Renew now to stay connected.",
     "Your plan expires in # days. Renew now to stay connected."},
    {"plans.stat.months", "# mo"},
    {"plans.stat.concurrent_unit", "device", "devices"},
    {"plans.renew.devices", "# device", "# devices"},
    {"plans.redeem.reward.days", "day", "days"},
    {"profile.expires.short", "Expires Mar 7 (# day left)", "Expires Mar 7 (# days left)"},
    {"profile.coupons.hint", "# available"},
    {"serverStatus.summary.degraded", "# region affected", "# regions affected"},
    {"serverStatus.country.nodes", "Nodes: #"},
    {"serverStatus.country.windowStart", "Last # day", "Last # days"},
    {"serverStatus.stat.uptime", "#-day uptime"},
    {"time.minutesAgo", "# min ago"},
    {"time.hoursAgo", "# hr ago"},
    {"time.daysAgo", "# d ago"},
    {"trafficLog.rate.breakdown", "By rate (#)"},
    {"tv_push.node_count", "# node", "# nodes"},
    {"validator.password.tooShort", "Password must be at least # character", "Password must be at least # characters"},
    {"validator.password.tooLong", "Password must be at most # character", "Password must be at most # characters"},
    {"vpn_settings.direct.count", "# added"},
    {"vpn_settings.direct.count.limit", "# of # added"},
    {"vpn_settings.direct.import.done", "Import complete: # added"},
    {"vpn_settings.direct.import.partial", "# added, # skipped (invalid or duplicate)"},
    {"vpn_settings.direct.err.tooLong", "Domains can't be longer than # character", "Domains can't be longer than # characters"},
    {"vpn_settings.direct.err.limit", "You can add up to # domain", "You can add up to # domains"},
    {"vpn_settings.perApp.summary.selected", "# selected"},
    {"vpn_settings.perApp.summary.excluded", "# excluded"},
    {"vpn_settings.perApp.countOf", "# of # selected"},
    {"vpn_settings.perApp.confirmSelectAll.title", "Select # app?", "Select # apps?"},
    // clang-format on
};

// Placeholder names that hold a count of something in most texts.
const QSet<QString> kCountParameters{"n",       "count",    "days", "d",    "h",     "minutes",
                                     "seconds", "limit",    "max",  "min",  "total", "added",
                                     "skipped", "selected", "reg",  "paid", "mb"};

// Keys with a parameter of that name that holds no count.
const QSet<QString> kNotCounts{
    "activity.center.reward.balancePercent",
    "activity.center.reward.trafficPercent",  // percentages
    "activity.newUserCoupon.discountPercent",
    "coupons.amount.percent",
    "home.sub.remainingOf",  // a data amount with its unit
    "profile.topup.tooSmall",
    "profile.topup.bonus.hint",
    "withdraw.limit",  // money
    "withdraw.amount.belowMin",
};

// The values of the parameters that are not the count.
const TranslationParams kFixedValues{{"date", "Mar 7"}};

// The parameters a count form chooses by: "{name, plural, ...".
QSet<QString> countSelectorsOf(const QString& text) {
    // Captures the name in front of "plural" and allows spaces around it, so "{days, plural, ..."
    // yields "days". It recognises only the opening of a form; whether the rest is well formed is
    // tested by formatting it.
    static const QRegularExpression selector(QStringLiteral(R"(\{\s*(\w+)\s*,\s*plural\s*,)"));
    QSet<QString> names;
    // One text may hold several count forms, so all matches are collected; a name that occurs
    // twice is kept once.
    for (auto match = selector.globalMatch(text); match.hasNext();) names.insert(match.next().captured(1));
    return names;
}

// ASCII only, on purpose of the reader below: a Chinese or Japanese character right after a
// placeholder ends its name instead of becoming part of it.
bool isNameChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Returns the names without their "@", each once, so neither the order nor the number of uses in a
// text can be seen from the result.
QSet<QString> placeholdersOf(const QString& text) {
    QSet<QString> names;
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
        const QStringView rest = QStringView(text).mid(at + 1);
        // Several names may fit at the same place. For "@days" both "d" and "days" match and
        // "days" wins; for "@nodes" the names "n", "no" and "node" match and "node" wins, leaving
        // the "s" as plain text.
        QString longest;
        for (const QString& name : kPlaceholderNames)
            if (rest.startsWith(name) && name.size() > longest.size()) longest = name;
        // No known name follows, so the whole run of name characters is taken: "@zone" yields
        // "zone". An "@" followed by a space gives an empty run and adds nothing.
        if (longest.isEmpty()) {
            qsizetype end = 0;
            while (end < rest.size() && isNameChar(rest[end])) ++end;
            longest = rest.left(end).toString();
        }
        if (!longest.isEmpty()) names.insert(longest);
    }
    return names;
}

// A QSet has no fixed order. Sorting and joining gives equal sets equal strings, and a failed
// comparison prints something readable such as "count,total".
std::string sorted(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(u',').toStdString();
}

// The parameters of a text that count something: its count-like
// placeholders and the parameters its count forms choose by.
QSet<QString> countParametersOf(const QString& key, const QString& text) {
    // The exemption comes first, so a key listed there has no counting parameters at all, not even
    // those its count forms choose by.
    if (kNotCounts.contains(key)) return {};
    QSet<QString> names = placeholdersOf(text);
    // intersect() changes the set in place, so a text with "@date" and "@days" keeps only "days".
    // The selectors are added after that step and therefore count whatever their name is.
    names.intersect(kCountParameters);
    return names.unite(countSelectorsOf(text));
}

// GoogleTest builds a new fixture for each test, so each one starts with its own AppTranslations.
// The loaded tables and the current locale do not carry over, which the test of lazy reading
// depends on.
class TranslationTablesTest : public ::testing::Test {
protected:
    TranslationTablesTest() : m_translations(AppTranslations::loadFromResources()) {}

    const TranslationTable& tableOf(QStringView tag) const {
        // Stands in for a table that is not there. Being static it outlives the call, so the
        // returned reference stays valid, and a missing table shows up as missing keys instead of
        // a null pointer.
        static const TranslationTable kNone;
        const TranslationTable* table = m_translations.table(tag);
        return table ? *table : kNone;
    }

    // The key's text in `tag` with `number` for every parameter that counts
    // (in English or in that table) and the fixed values for the others.
    QString withCount(const char* key, QStringView tag, const QString& number) {
        const QString name = QString::fromLatin1(key);
        // Starts from the fixed values and inserts the numbers afterwards, so a counting parameter
        // would replace a fixed one of the same name. For profile.expires.short with 2 the date
        // stays "Mar 7" and the text reads "Expires Mar 7 (2 days left)".
        TranslationParams params = kFixedValues;
        // Takes the names from both tables, because a translation may choose by a parameter in a
        // count form where English uses a plain placeholder, or the other way round.
        const QSet<QString> counts = countParametersOf(name, tableOf(u"en_US").value(name))
                                         .unite(countParametersOf(name, tableOf(tag).value(name)));
        for (const QString& count : counts) params.insert(count, number);
        // This switches the locale of the shared m_translations and does not switch it back, so a
        // later translate() in the same test uses `tag`.
        m_translations.setCurrentLocale(tag.toString());
        return m_translations.translate(name, params);
    }

    AppTranslations m_translations;
};

TEST_F(TranslationTablesTest, EverySupportedLocaleHasATableInOrder) {
    // The joined string checks the set of locales and their order in one comparison.
    EXPECT_EQ(m_translations.tags().join(u' ').toStdString(), "zh_CN zh_TW en_US ja_JP ko_KR");
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        SCOPED_TRACE(tag.toString().toStdString());
        EXPECT_FALSE(tableOf(tag).isEmpty());
    }
}

// A start reads the table of its locale and, for a key that table lacks,
// the fallback's; the other tables wait for their first lookup.
TEST_F(TranslationTablesTest, TablesAreReadOnFirstLookupOnly) {
    // Has to come before any lookup, since a lookup is what reads a table.
    for (QStringView tag : AppTranslations::kSupportedLocales) EXPECT_FALSE(m_translations.isLoaded(tag));

    m_translations.setCurrentLocale(QStringLiteral("en_US"));
    const QString text = m_translations.translate(QStringLiteral("common.cancel"));
    // translate() hands back the key itself when it finds no text, so a different result proves
    // that a real text was found.
    EXPECT_NE(text, QStringLiteral("common.cancel"));
    EXPECT_TRUE(m_translations.isLoaded(u"en_US"));
    EXPECT_FALSE(m_translations.isLoaded(u"zh_CN"));

    // An unknown key goes through the whole chain: the en_US table, then the fallback zh_CN, which
    // is read at this moment, and finally the key itself. The three other tables are still not
    // read.
    EXPECT_EQ(m_translations.translate(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    EXPECT_TRUE(m_translations.isLoaded(u"zh_CN"));
    for (QStringView tag : {u"zh_TW", u"ja_JP", u"ko_KR"}) EXPECT_FALSE(m_translations.isLoaded(tag));

    // A later lookup in another locale reads its table then.
    m_translations.setCurrentLocale(QStringLiteral("ja_JP"));
    EXPECT_EQ(m_translations.translate(QStringLiteral("common.cancel")), tableOf(u"ja_JP").value("common.cancel"));
    EXPECT_TRUE(m_translations.isLoaded(u"ja_JP"));
}

TEST_F(TranslationTablesTest, AllTablesHoldTheSameKeys) {
    const TranslationTable& reference = tableOf(AppTranslations::kFallbackLocale);
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        SCOPED_TRACE(tag.toString().toStdString());
        const TranslationTable& table = tableOf(tag);
        QStringList missing;
        QStringList extra;
        // Compares in both directions, since equal sizes alone would not reveal a renamed key. The
        // names are gathered and sorted first, so one failure per locale lists them all.
        for (auto it = reference.cbegin(); it != reference.cend(); ++it)
            if (!table.contains(it.key())) missing.append(it.key());
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (!reference.contains(it.key())) extra.append(it.key());
        missing.sort();
        extra.sort();
        EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(u", ").toStdString();
        EXPECT_TRUE(extra.isEmpty()) << "not in zh_CN: " << extra.join(u", ").toStdString();
    }
}

TEST_F(TranslationTablesTest, EveryKeyUsesTheSamePlaceholdersInEveryLocale) {
    const TranslationTable& reference = tableOf(AppTranslations::kFallbackLocale);
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        // Compared as sets, so a translation may reorder or repeat its placeholders but may not
        // drop, add or misspell one.
        const QSet<QString> expected = placeholdersOf(it.value());
        for (QStringView tag : AppTranslations::kSupportedLocales) {
            const TranslationTable& table = tableOf(tag);
            if (!table.contains(it.key())) continue;  // reported by AllTablesHoldTheSameKeys
            EXPECT_EQ(sorted(placeholdersOf(table.value(it.key()))), sorted(expected))
                << it.key().toStdString() << " in " << tag.toString().toStdString();
        }
    }
}

TEST_F(TranslationTablesTest, NoTextIsEmptyUnlessItsKeyIsAllowedTo) {
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        const TranslationTable& table = tableOf(tag);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (AppTranslations::kKeysAllowedEmpty.contains(it.key())) continue;
            EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString() << " in " << tag.toString().toStdString();
        }
    }
}

// Keeps the exemption list in step with the tables: after a key is renamed or removed, its old
// entry would otherwise stay there unnoticed.
TEST_F(TranslationTablesTest, KeysAllowedEmptyAreKeysOfTheTables) {
    for (const QString& key : AppTranslations::kKeysAllowedEmpty)
        EXPECT_TRUE(tableOf(AppTranslations::kFallbackLocale).contains(key)) << key.toStdString();
}

TEST_F(TranslationTablesTest, ReferenceTextsReadExactly) {
    const TranslationTable& enUS = tableOf(u"en_US");
    const TranslationTable& zhCN = tableOf(u"zh_CN");
    for (const ReferenceText& row : kReferenceTexts) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromUtf8(row.key);
        // Presence is checked apart from the wording, so the output tells a missing key from a
        // text that reads differently.
        EXPECT_TRUE(enUS.contains(key));
        EXPECT_TRUE(zhCN.contains(key));
        EXPECT_EQ(enUS.value(key).toStdString(), row.enUS);
        EXPECT_EQ(zhCN.value(key).toStdString(), row.zhCN);
    }
}

TEST_F(TranslationTablesTest, EveryTableHoldsTheExpectedNumberOfKeys) {
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        SCOPED_TRACE(tag.toString().toStdString());
        // Catches a key added to or removed from all tables at once, which the comparison between
        // tables cannot see. Such a change therefore needs a new kExpectedKeyCount.
        EXPECT_EQ(tableOf(tag).size(), AppTranslations::kExpectedKeyCount);
    }
}

// Keys that code builds from a value at run time must exist for every value.
TEST_F(TranslationTablesTest, KeysBuiltAtRunTimeExist) {
    QStringList keys;
    // The names come from the enum itself, so a new LocaleMode value fails here until each table
    // has its profile.language text.
    for (LocaleMode mode : enumValues<LocaleMode>()) keys.append(u"profile.language."_s + enumValueName(mode));
    for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"})
        keys.append(u"weekday."_s + QString::fromLatin1(day));
    for (QStringView tag : AppTranslations::kSupportedLocales)
        for (const QString& key : keys)
            EXPECT_TRUE(tableOf(tag).contains(key)) << key.toStdString() << " in " << tag.toString().toStdString();
}

}  // namespace

// Only exactly 1 takes the singular. 0 and 2 are the ordinary plural cases, and 21 shows that a
// number merely ending in 1 does not count as one.
TEST_F(TranslationTablesTest, CountTextsReadCorrectlyInEnglishForZeroOneTwoAndTwentyOne) {
    for (const CountText& row : kCountTexts) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(tableOf(u"en_US").contains(QString::fromLatin1(row.key)));
        for (const char* number : {"0", "1", "2", "21"}) {
            const bool one = std::string(number) == "1";
            // For "# day" and "# days" the number 21 picks `other` and gives "21 days", while 1
            // picks `one` and gives "1 day". A row without `other`, such as "# MB", gives "21 MB".
            // The replacement covers every "#" in the text.
            const QString expected =
                QString::fromUtf8(one || !row.other ? row.one : row.other).replace(u'#', QString::fromLatin1(number));
            EXPECT_EQ(withCount(row.key, u"en_US", QString::fromLatin1(number)), expected) << number;
        }
    }
}

// A key that gains a count must join the table above, so its English
// reading for one is looked at.
TEST_F(TranslationTablesTest, EveryKeyWithACountIsInTheCountTable) {
    // Looks through all locales, not just English: a key whose text counts something in a single
    // table already has to be listed.
    QSet<QString> listed;
    for (const CountText& row : kCountTexts) listed.insert(QString::fromLatin1(row.key));
    QStringList missing;
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        const TranslationTable& table = tableOf(tag);
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (!countParametersOf(it.key(), it.value()).isEmpty() && !listed.contains(it.key()) &&
                !missing.contains(it.key()))
                missing.append(it.key());
    }
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "not in kCountTexts: " << missing.join(u", ").toStdString();
    // An exempted key that is no longer in the tables fails here, so the list cannot keep dead
    // entries.
    for (const QString& key : kNotCounts) EXPECT_TRUE(tableOf(u"en_US").contains(key)) << key.toStdString();
}

// Chinese, Japanese and Korean have no plural: every count reads alike.
TEST_F(TranslationTablesTest, TheOtherLocalesReadEveryCountAlike) {
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        if (tag == u"en_US") continue;
        for (const CountText& row : kCountTexts) {
            SCOPED_TRACE(std::string(row.key) + " in " + tag.toString().toStdString());
            // Alike but for the numbers in them.
            static const QRegularExpression number(QStringLiteral("[0-9]+"));
            // Each run of digits becomes a single "#", so "1" and "21" leave the same mark and any
            // other difference in wording stays visible. replace() changes the string itself,
            // which is why these two are not const.
            QString single = withCount(row.key, tag, QStringLiteral("1"));
            QString many = withCount(row.key, tag, QStringLiteral("21"));
            EXPECT_EQ(single.replace(number, QStringLiteral("#")), many.replace(number, QStringLiteral("#")));
        }
    }
}

// Every count form of every table is well formed: it chooses by a parameter
// the texts use and leaves nothing of itself behind for any number.
TEST_F(TranslationTablesTest, EveryCountFormResolvesInEveryTable) {
    const TranslationTable& reference = tableOf(AppTranslations::kFallbackLocale);
    for (QStringView tag : AppTranslations::kSupportedLocales) {
        const TranslationTable& table = tableOf(tag);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const QSet<QString> selectors = countSelectorsOf(it.value());
            if (selectors.isEmpty()) {
                // A text without a recognised count form may not contain an opening brace. This
                // catches a form whose start is mistyped, for example one without the comma before
                // "plural", which would otherwise pass as ordinary text.
                EXPECT_FALSE(it.value().contains(u'{'))
                    << it.key().toStdString() << " in " << tag.toString().toStdString();
                continue;
            }
            SCOPED_TRACE(it.key().toStdString() + " in " + tag.toString().toStdString());
            // Taken from the fallback's text, so a selector misspelt in one translation does not
            // confirm itself.
            const QSet<QString> used = placeholdersOf(reference.value(it.key()));
            for (const QString& selector : selectors) {
                EXPECT_TRUE(kPlaceholderNames.contains(selector)) << selector.toStdString();
                // A fallback text may have no placeholder at all, as with a bare unit word; there
                // is then nothing to compare the selector with, and only the check against
                // kPlaceholderNames applies.
                if (!used.isEmpty()) {
                    EXPECT_TRUE(used.contains(selector)) << selector.toStdString();
                }
            }
            for (const char* number : {"0", "1", "2", "21"}) {
                TranslationParams params;
                // Only the selectors get values. Other placeholders may stay unfilled in the
                // result, which does not matter because just the braces are examined.
                for (const QString& selector : selectors) params.insert(selector, QString::fromLatin1(number));
                // Formats the raw text directly and passes the locale along, so neither the
                // current locale nor the fallback to another table can hide a broken form.
                const QString shown = formatTranslation(it.value(), params, tag);
                EXPECT_FALSE(shown.contains(u'{') || shown.contains(u'}')) << number << ": " << shown.toStdString();
            }
        }
    }
}
