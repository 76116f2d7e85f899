/*
 * Runs the rule-set service against a fake service and a fake native shell and checks both the
 * files on disk and the log. A set goes from the shipped assets into the staging folder, is
 * replaced there by a download when its digest differs, and is copied on to the core's working
 * directory. Downloads are listed by the API manifest or, when that fails, by the bundle's list;
 * both paths store an attempt per tag, and a failed one blocks the tag for thirty minutes. Time is
 * fake, so stamps are compared exactly and tests move the clock themselves.
 */
#include "api/rule_set_service.h"
#include "config_stack.h"
#include "core/app_assets.h"
#include "core/app_paths.h"
#include "support/failing_writes.h"

#include <QDirIterator>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A rule-set file one byte longer than a multiple of three, so its base64
// ends in "==" and its last letter carries four bits that must be zero.
QByteArray fileEndingInTwoPads() {
    QStringList entries{"10.0.0.0/8"};
    QByteArray file = FakeConfig::ruleSetFile("geoip-cn", "ip_cidr", entries);
    // 100 bytes, for example, are 33 groups of three and one byte left over, which base64 writes
    // as two letters and "==". Entries are added until the size leaves that remainder of 1.
    for (int i = 0; file.size() % 3 != 1; ++i) {
        entries << "10." + QString::number(i) + ".0.0/16";
        file = FakeConfig::ruleSetFile("geoip-cn", "ip_cidr", entries);
    }
    return file;
}

// Serves that file with its listed digest, its "content" changed by `change`.
void serveBase64Of(FakeConfig& side, const std::function<void(QByteArray&)>& change) {
    // setRuleSet() lists the digest of the intact file, and only the served text is changed
    // afterwards, so a refusal is about the text and not about the listing.
    const QByteArray file = fileEndingInTwoPads();
    side.setRuleSet("geoip-cn", file);
    QByteArray text = file.toBase64();
    change(text);
    side.setServedContent("geoip-cn", QString::fromLatin1(text));
}

class RuleSetServiceTest : public ::testing::Test {
protected:
    // The native side decides where the core works; m_coreDir is its answer, and the staging
    // folder is expected below it.
    RuleSetServiceTest() { m_config.stack.host.answer(NativeHost::kVpnChannel, "core.workingDir", m_coreDir); }

    static RuleSetService::Settings trustingTheFake(const FakeService& service) {
        RuleSetService::Settings settings;
        settings.extraCaCertificates = {service.certificates().caCertificate()};
        return settings;
    }

    FakeConfig& serviceSide() { return m_config.stack.service.config(); }
    QString staged(const QString& tag) const { return m_staging + u'/' + tag + ".srs"; }
    QByteArray shipped(const QString& name) const { return *AppAssets::read("assets/rule_sets/" + name); }
    void seed() { m_config.stack.drive(m_rules.seedFromAssets()); }
    void syncManifest(QList<RuleSetEntry> bundle = {}) { m_config.stack.drive(m_rules.syncFromManifest(bundle)); }
    // Gives the tags in the order they were asked for since the last clearRequests(). A request
    // without a tag adds an empty entry.
    QStringList downloadedTags() const {
        QStringList tags;
        for (const FakeRequest& request : m_config.stack.requestsTo(kDownloadPath))
            tags.append(QString::fromStdString(request.opened.value("tag", "")));
        return tags;
    }
    // Matches any line that contains part, so a test can leave out the end of a message it cannot
    // predict.
    QStringList logLines(const QString& part) { return m_config.stack.log.lines().filter(part); }
    qint64 nowMs() { return m_config.stack.time->epochMs(); }
    // Every rule-set file (and temporary file) under the support directory, relative to it.
    QStringList filesUnderSupport() const {
        // Hidden files are included so that no stray file is missed, and the list is sorted
        // because the iterator promises no order. Two lists can then be compared to show that no
        // file was added.
        QStringList files;
        QDirIterator it(m_config.stack.support.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next().mid(m_config.stack.support.path().size() + 1);
            if (file.endsWith(".srs") || file.endsWith(".tmp")) files.append(file);
        }
        files.sort();
        return files;
    }
    // The bundle's rule-set list as the fake service sends it.
    QList<RuleSetEntry> bundleEntries() {
        // The digests are worked out from what the service holds now, so a list made earlier goes
        // stale when a set is changed.
        QList<RuleSetEntry> entries;
        for (const QString& tag : serviceSide().ruleSetTags())
            entries.append({tag, m_config.stack.https->url() + "/rule-sets/" + tag + ".srs",
                            FakeConfig::sha256Hex(serviceSide().ruleSetBytes(tag))});
        return entries;
    }

    // Each member below is initialised from those above it, so this order must stay: the rule-set
    // service needs the store and the API of m_config.
    ConfigStack m_config;
    QString m_coreDir = m_config.stack.support.path() + "/core";
    QString m_staging = m_coreDir + "/rule_sets";
    RuleSetService m_rules{m_config.store(), m_config.ruleSetApi, trustingTheFake(m_config.stack.service)};
};

TEST_F(RuleSetServiceTest, SeedingCleansLeftoversAndWritesOnlyTheShippedSetsThatAreMissing) {
    EXPECT_EQ(RuleSetService::shippedRuleSetNames(),
              (QStringList{"geoip-cn.srs", "geosite-ads.srs", "geosite-cn.srs"}));
    // The service's copy, not the shipped one, so that an overwritten file would be noticed.
    ASSERT_TRUE(writeBytes(staged("geosite-cn"), serviceSide().ruleSetBytes("geosite-cn")));
    ASSERT_TRUE(writeBytes(m_staging + "/geoip-cn.srs.tmp", "half a file"));
    // Only leftovers named like a rule-set file are cleaned up; another .tmp file is not the
    // service's to delete.
    ASSERT_TRUE(writeBytes(m_staging + "/notes.tmp", "kept"));

    seed();
    EXPECT_EQ(readBytes(staged("geosite-cn")), serviceSide().ruleSetBytes("geosite-cn"))
        << "a set a download already updated stays";
    EXPECT_EQ(readBytes(staged("geoip-cn")), shipped("geoip-cn.srs"));
    EXPECT_EQ(readBytes(staged("geosite-ads")), shipped("geosite-ads.srs"));
    EXPECT_FALSE(QFile::exists(m_staging + "/geoip-cn.srs.tmp"));
    EXPECT_TRUE(QFile::exists(m_staging + "/notes.tmp"));
    EXPECT_EQ(logLines("[I] rule_set seeded: 2 (staging=" + m_staging + ")").size(), 1);
    // Every shipped set starts with the project's header and passes the size check.
    for (const QString& name : RuleSetService::shippedRuleSetNames()) {
        EXPECT_TRUE(shipped(name).startsWith("VESK-SRS 1\ntag: " + name.chopped(4).toUtf8() + '\n'))
            << name.toStdString();
        EXPECT_TRUE(RuleSetService::isValidSrs(shipped(name)));
    }
}

TEST_F(RuleSetServiceTest, TheManifestDownloadsWhatDiffersAndSkipsWhatIsCurrent) {
    seed();
    syncManifest();
    // All three shipped files differ from the service's, so each is fetched, in the manifest's
    // order and not sorted by name.
    EXPECT_EQ(downloadedTags(), (QStringList{"geosite-cn", "geoip-cn", "geosite-ads"}));
    for (const FakeRequest& request : m_config.stack.requestsTo(kDownloadPath)) EXPECT_TRUE(request.sealed);
    for (const QString& tag : serviceSide().ruleSetTags()) {
        EXPECT_EQ(readBytes(staged(tag)), serviceSide().ruleSetBytes(tag)) << tag.toStdString();
        const std::optional<RuleSetAttempt> attempt = m_rules.lastAttempt(tag);
        ASSERT_TRUE(attempt);
        EXPECT_TRUE(attempt->ok);
        EXPECT_EQ(attempt->atEpochMs, nowMs());
    }
    EXPECT_EQ(m_config.storedInteger(RuleSetService::kLastUpdatedKey), nowMs());
    EXPECT_EQ(logLines("[I] rule_set: staged geoip-cn (" +
                       QString::number(serviceSide().ruleSetBytes("geoip-cn").size()) + "B) via API")
                  .size(),
              1);

    // Current files are not downloaded again; they are recorded as ok, and a
    // digest given in capitals matches.
    m_config.stack.time->advance(1min);
    serviceSide().setListedDigest("geoip-cn", FakeConfig::sha256Hex(serviceSide().ruleSetBytes("geoip-cn")).toUpper());
    m_config.stack.service.clearRequests();
    syncManifest();
    EXPECT_TRUE(downloadedTags().isEmpty());
    // The clock moved on by a minute, so equality with nowMs() shows a fresh record and not the
    // first one.
    EXPECT_EQ(m_rules.lastAttempt("geoip-cn")->atEpochMs, nowMs());
    EXPECT_EQ(m_config.storedInteger(RuleSetService::kLastUpdatedKey), nowMs());
}

TEST_F(RuleSetServiceTest, CurrentSetsStayCurrentWhenTheDiskIsTooFullToRecordTheUpdate) {
    seed();
    syncManifest();
    ASSERT_EQ(downloadedTags().size(), 3);
    m_config.stack.service.clearRequests();
    m_config.stack.time->advance(1min);

    // From here to the end of the test writes fail with ENOSPC; the files had to be staged before.
    ScopedFailingWrites full(ENOSPC);
    // The bundle entry is the bait: if the failed write were taken for a failed manifest, the
    // service would turn to this list and log it.
    syncManifest({{"geoip-cn", "https://rules.example/geoip-cn.srs", {}}});
    EXPECT_TRUE(downloadedTags().isEmpty());
    EXPECT_TRUE(logLines("API manifest failed").isEmpty()) << "the manifest answered and every set is current";
}

TEST_F(RuleSetServiceTest, ARejectedDownloadLeavesTheStagedFileAsItWas) {
    // logged is the start of the expected line. It stops early where the rest depends on the
    // transfer or on a digest.
    struct Case {
        const char* name;
        std::function<void(FakeConfig&)> breakIt;
        QString logged;
    };
    const Case cases[] = {
        {"16 bytes", [](FakeConfig& side) { side.setServedBytes("geoip-cn", QByteArray(16, 'x')); },
         "[W] rule_set: API download failed for geoip-cn | downloaded file is not a valid .srs"},
        {"cut off half way", [](FakeConfig& side) { side.setCutOff("geoip-cn", true); },
         "[W] rule_set: API download failed for geoip-cn |"},
        {"empty content", [](FakeConfig& side) { side.setServedBytes("geoip-cn", {}); },
         "[W] rule_set: API download failed for geoip-cn | Empty rule-set content for geoip-cn"},
        // Content that is no strict base64 is a failed download, even where a
        // lenient decoder would find the listed file in it.
        {"a lone letter", [](FakeConfig& side) { side.setServedContent("geoip-cn", "H"); },
         "[W] rule_set: API download failed for geoip-cn | Invalid rule-set download response for geoip-cn"},
        {"padding left out", [](FakeConfig& side) { serveBase64Of(side, [](QByteArray& text) { text.chop(2); }); },
         "[W] rule_set: API download failed for geoip-cn | Invalid rule-set download response for geoip-cn"},
        {"a line feed inside",
         [](FakeConfig& side) { serveBase64Of(side, [](QByteArray& text) { text.insert(8, '\n'); }); },
         "[W] rule_set: API download failed for geoip-cn | Invalid rule-set download response for geoip-cn"},
        {"stray bits in the last letter",
         [](FakeConfig& side) {
             // Before "==" the last letter has 4 unused low bits, so its index is a multiple of
             // 16. Setting the lowest one turns Q (16) into R (17), for example, which a lenient
             // decoder still reads as the same bytes.
             serveBase64Of(side, [](QByteArray& text) {
                 static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                 char& last = text[text.size() - 3];
                 last = alphabet[alphabet.indexOf(last) | 1];
             });
         },
         "[W] rule_set: API download failed for geoip-cn | Invalid rule-set download response for geoip-cn"},
        {"other bytes than listed",
         [](FakeConfig& side) {
             // A well-formed file, so it gets past the format check and only the digest can refuse
             // it.
             side.setServedBytes("geoip-cn", FakeConfig::ruleSetFile("geoip-cn", "ip_cidr", {"10.0.0.0/8"}));
         },
         "[W] rule_set: sha256 mismatch for geoip-cn (got=" +
             FakeConfig::sha256Hex(FakeConfig::ruleSetFile("geoip-cn", "ip_cidr", {"10.0.0.0/8"})) + " expected="},
    };
    seed();
    const QByteArray before = readBytes(staged("geoip-cn"));
    for (const Case& vector : cases) {
        SCOPED_TRACE(vector.name);
        FakeConfig fresh;
        // Puts the fake back to its defaults, so that the damage of the case before does not carry
        // over.
        serviceSide() = fresh;
        vector.breakIt(serviceSide());
        m_config.stack.drive(m_config.store().remove(RuleSetService::kLastUpdatedKey));
        // Each case leaves a failed attempt behind, which would block the tag for thirty minutes
        // and keep the next case from downloading at all.
        m_config.stack.drive(m_config.store().remove(QString(RuleSetService::kAttemptKeyPrefix) + "geoip-cn"));

        // The log runs on through all cases, and several expect the same text, so the rise by one
        // is checked and not the total.
        const qsizetype logged = logLines(vector.logged).size();
        syncManifest();
        EXPECT_EQ(readBytes(staged("geoip-cn")), before);
        EXPECT_FALSE(QFile::exists(staged("geoip-cn") + ".tmp"));
        EXPECT_EQ(logLines(vector.logged).size(), logged + 1);
        EXPECT_FALSE(m_rules.lastAttempt("geoip-cn")->ok);
        // One failed set is enough to leave the whole update unrecorded, even though the others
        // were staged.
        EXPECT_TRUE(m_config.storedInteger(RuleSetService::kLastUpdatedKey).is_null());
        EXPECT_EQ(readBytes(staged("geosite-ads")), serviceSide().ruleSetBytes("geosite-ads")) << "the others go on";
    }
}

TEST_F(RuleSetServiceTest, AFailedSetIsBlockedForThirtyMinutes) {
    seed();
    // Has the length and the letters of a SHA-256 in hex, so it is refused for not matching and
    // not for its form.
    const QString wrong = QString(64, u'a');
    serviceSide().setListedDigest("geoip-cn", wrong);
    syncManifest();
    const QString got = FakeConfig::sha256Hex(serviceSide().ruleSetBytes("geoip-cn"));
    EXPECT_EQ(logLines("[W] rule_set: sha256 mismatch for geoip-cn (got=" + got + " expected=" + wrong + ")").size(),
              1);
    EXPECT_FALSE(QFile::exists(staged("geoip-cn") + ".tmp"));
    EXPECT_EQ(readBytes(staged("geoip-cn")), shipped("geoip-cn.srs"));

    // Fixed at the service, but ten minutes later the tag is still blocked.
    serviceSide().setListedDigest("geoip-cn", got);
    m_config.stack.time->advance(10min);
    m_config.stack.service.clearRequests();
    // Two sets are current and the third is blocked, so nothing is fetched. A blocked set also
    // keeps the update time from being recorded.
    syncManifest();
    EXPECT_TRUE(downloadedTags().isEmpty());
    EXPECT_TRUE(m_config.storedInteger(RuleSetService::kLastUpdatedKey).is_null());
    EXPECT_TRUE(m_rules.isBlocked("geoip-cn"));

    m_config.stack.time->advance(20min);
    // 10 + 20 minutes: the block is over at exactly thirty minutes, not after them.
    EXPECT_FALSE(m_rules.isBlocked("geoip-cn"));
    syncManifest();
    EXPECT_EQ(downloadedTags(), QStringList{"geoip-cn"});
    EXPECT_EQ(readBytes(staged("geoip-cn")), serviceSide().ruleSetBytes("geoip-cn"));
    EXPECT_EQ(m_config.storedInteger(RuleSetService::kLastUpdatedKey), nowMs());
}

TEST_F(RuleSetServiceTest, AStoredAttemptThatIsNotAnAttemptReadsAsNone) {
    // ts must be a number, ok a boolean, and both must sit in an object; the last text lacks its
    // closing brace.
    const std::pair<const char*, bool> cases[] = {
        {R"({"ts": 1741356309000, "ok": false})", true},
        {R"({"ts": "1741356309000", "ok": false})", false},
        {R"({"ts": 1741356309000, "ok": 0})", false},
        {R"([1741356309000, false])", false},
        {R"({"ts": 1741356309000)", false},
    };
    for (const auto& [stored, readable] : cases) {
        // The key is written out instead of built from the constant, so a changed prefix makes the
        // first case fail.
        m_config.stack.drive(m_config.store().write("rule_set.last_attempt.geoip-cn", QString::fromUtf8(stored)));
        EXPECT_EQ(m_rules.lastAttempt("geoip-cn").has_value(), readable) << stored;
    }
}

TEST_F(RuleSetServiceTest, UnsafeTagsAndUrlsAreSkipped) {
    seed();
    const QStringList before = filesUnderSupport();
    FakeConfig& side = serviceSide();
    const QByteArray escape = FakeConfig::ruleSetFile("x", "domain_suffix", {"example.com"});
    // The content is a valid rule set, so the tag is the only reason to skip these.
    for (const char* tag : {"../x", "..", "a/b", "-x", ".hidden", "x..y"}) side.setRuleSet(tag, escape);
    syncManifest();
    EXPECT_EQ(downloadedTags(), (QStringList{"geosite-cn", "geoip-cn", "geosite-ads"}));
    EXPECT_EQ(logLines(R"([W] rule_set: skipping unsafe tag "../x")").size(), 1);
    EXPECT_EQ(filesUnderSupport(), before) << "nothing is written outside the staging folder, nothing new inside it";
    // A skipped tag is not a failed set: the update still counts as complete.
    EXPECT_EQ(m_config.storedInteger(RuleSetService::kLastUpdatedKey), nowMs());

    // The bundle's list: the same tag rule, and only http(s) URLs are fetched.
    const QString good = m_config.stack.https->url() + "/rule-sets/geosite-ads.srs";
    m_config.stack.service.clearRequests();
    // From the staging folder "../x" would end up as x.srs in the core directory, which is checked
    // below. Four entries, one request: only ok-set is fetched.
    m_config.stack.drive(m_rules.updateFromBundleList({{"../x", good, ""},
                                                       {"ftp-set", "ftp://127.0.0.1/geosite-ads.srs", ""},
                                                       {"file-set", "file:///etc/passwd", ""},
                                                       {"ok-set", good, ""}}));
    EXPECT_EQ(logLines("not an http(s) URL").size(), 2);
    EXPECT_EQ(m_config.stack.service.requests().size(), 1);
    EXPECT_EQ(readBytes(staged("ok-set")), side.ruleSetBytes("geosite-ads"));
    EXPECT_FALSE(QFile::exists(m_coreDir + "/x.srs"));
    EXPECT_FALSE(m_rules.lastAttempt("ftp-set"));
}

TEST_F(RuleSetServiceTest, APlainHttpUrlIsFetchedOnlyWithADigest) {
    seed();
    const QByteArray bytes = serviceSide().ruleSetBytes("geosite-ads");
    const QString digest = FakeConfig::sha256Hex(bytes);
    const QString plain = m_config.stack.http->url() + "/rule-sets/geosite-ads.srs";
    const QString secure = m_config.stack.https->url() + "/rule-sets/geosite-ads.srs";
    m_config.stack.service.clearRequests();
    m_config.stack.drive(m_rules.updateFromBundleList(
        {{"plain-bare", plain, ""}, {"plain-pinned", plain, digest}, {"secure-bare", secure, ""}}));

    EXPECT_EQ(logLines("[W] rule_set: skipping plain-bare, plain http URL without sha256").size(), 1);
    EXPECT_FALSE(QFile::exists(staged("plain-bare")));
    EXPECT_FALSE(m_rules.lastAttempt("plain-bare")) << "nothing was attempted";
    EXPECT_EQ(readBytes(staged("plain-pinned")), bytes);
    EXPECT_EQ(readBytes(staged("secure-bare")), bytes);
    QStringList fetchedFrom;
    for (const FakeRequest& request : m_config.stack.service.requests()) fetchedFrom.append(request.endpoint);
    fetchedFrom.sort();
    // One request per allowed entry; a fetch of plain-bare would add a second http one. Sorting
    // makes the order of the two irrelevant, and http sorts before https.
    EXPECT_EQ(fetchedFrom, (QStringList{m_config.stack.http->url(), m_config.stack.https->url()}));
}

TEST_F(RuleSetServiceTest, AFailingManifestFallsBackToTheBundleList) {
    seed();
    const QStringList before = filesUnderSupport();
    const QByteArray storedBefore = readBytes(m_config.store().dataFilePath());
    m_config.stack.service.setAnswer(kManifestPath, FakeAnswer::error(500, "INTERNAL", "manifest unavailable"));
    syncManifest();
    EXPECT_EQ(logLines("[W] rule_set: API manifest failed, trying legacy |").size(), 1);
    EXPECT_EQ(filesUnderSupport(), before);
    EXPECT_EQ(readBytes(m_config.store().dataFilePath()), storedBefore) << "nothing recorded";

    serviceSide().setCutOff("geoip-cn", true);
    QList<RuleSetEntry> entries = bundleEntries();
    // Index 2 is geosite-ads. The list now holds one good set, one whose transfer is cut off and
    // one with a wrong digest.
    entries[2].sha256 = QString(64, u'0');
    syncManifest(entries);
    const QList<FakeRequest> gets = m_config.stack.service.requestsTo("/rule-sets/geosite-cn.srs");
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].method, "GET");
    EXPECT_EQ(readBytes(staged("geosite-cn")), serviceSide().ruleSetBytes("geosite-cn"));
    EXPECT_TRUE(m_rules.lastAttempt("geosite-cn")->ok);
    EXPECT_EQ(logLines("[I] rule_set: staged geosite-cn (").size(), 1);
    // Cut off half way: as it was.
    EXPECT_EQ(readBytes(staged("geoip-cn")), shipped("geoip-cn.srs"));
    EXPECT_EQ(logLines("[W] rule_set: update failed for geoip-cn |").size(), 1);
    EXPECT_FALSE(m_rules.lastAttempt("geoip-cn")->ok);
    // A digest that does not match.
    EXPECT_EQ(readBytes(staged("geosite-ads")), shipped("geosite-ads.srs"));
    EXPECT_EQ(logLines("[W] rule_set: sha256 mismatch for geosite-ads (got=").size(), 1);
    EXPECT_FALSE(QFile::exists(staged("geosite-ads") + ".tmp"));
    EXPECT_TRUE(m_config.storedInteger(RuleSetService::kLastUpdatedKey).is_null())
        << "only the manifest path records it";

    // Failed sets are blocked on this path too; a current one is recorded without a download.
    serviceSide().setCutOff("geoip-cn", false);
    m_config.stack.time->advance(1min);
    m_config.stack.service.clearRequests();
    m_config.stack.drive(m_rules.updateFromBundleList(bundleEntries()));
    // One minute is well within the block, so the two failed sets are not retried although their
    // listing and transfer are in order again; the current one is recognised by its digest.
    EXPECT_TRUE(m_config.stack.service.requests().isEmpty());
    EXPECT_EQ(m_rules.lastAttempt("geosite-cn")->atEpochMs, nowMs());
    EXPECT_TRUE(m_rules.isBlocked("geoip-cn"));
    EXPECT_TRUE(m_rules.isBlocked("geosite-ads"));
}

TEST_F(RuleSetServiceTest, SyncToTheCoreDirCopiesOnlyWhatDiffers) {
    seed();
    m_config.stack.drive(m_rules.syncToCoreDir());
    for (const QString& name : RuleSetService::shippedRuleSetNames())
        EXPECT_EQ(readBytes(m_coreDir + u'/' + name), shipped(name));
    EXPECT_EQ(logLines("[I] rule_set synced: geoip-cn.srs,geosite-ads.srs,geosite-cn.srs").size(), 1);

    // Long enough to pass for a rule-set file by size, so only comparing the contents can reveal
    // the change.
    ASSERT_TRUE(writeBytes(m_coreDir + "/geoip-cn.srs", "changed behind our back, long enough"));
    m_config.stack.drive(m_rules.syncToCoreDir());
    EXPECT_EQ(readBytes(m_coreDir + "/geoip-cn.srs"), shipped("geoip-cn.srs"));
    // Compares whole lines, so the earlier line that names all three sets does not count.
    EXPECT_EQ(m_config.stack.log.lines().count("[I] rule_set synced: geoip-cn.srs"), 1);

    m_config.stack.drive(m_rules.syncToCoreDir());
    EXPECT_EQ(logLines("[I] rule_set synced:").size(), 2) << "nothing left to copy";
}

TEST_F(RuleSetServiceTest, WithoutANativeAnswerTheSupportDirectoryServes) {
    const QString support = m_config.stack.support.path();
    m_config.stack.host.fail(NativeHost::kVpnChannel, "core.workingDir", "IO_ERROR", "cannot create");
    EXPECT_EQ(m_config.stack.drive(m_rules.coreWorkingDir()), support);
    EXPECT_EQ(logLines("[W] rule_set: core.workingDir failed, falling back |").size(), 1);
    EXPECT_EQ(m_config.stack.drive(m_rules.stagingDir()), support + "/rule_sets");

    // A hanging shell is given 10 s.
    RuleSetService hanging(m_config.store(), m_config.ruleSetApi);
    // A second service is needed because m_rules has already cached its answer.
    m_config.stack.host.hang(NativeHost::kVpnChannel, "core.workingDir");
    TaskProbe<QString> asking(hanging.coreWorkingDir());
    m_config.stack.time->advance(9s);
    EXPECT_FALSE(asking.isDone());
    m_config.stack.time->advance(1s);
    ASSERT_TRUE(asking.isDone());
    EXPECT_EQ(asking.result(), support);
    // One call came from m_rules, whose stagingDir() used the cached directory, and one from
    // hanging.
    EXPECT_EQ(m_config.stack.host.callsTo(NativeHost::kVpnChannel, "core.workingDir").size(), 2);
    // Cached: not asked again.
    EXPECT_EQ(m_config.stack.drive(hanging.coreWorkingDir()), support);
    EXPECT_EQ(m_config.stack.host.callsTo(NativeHost::kVpnChannel, "core.workingDir").size(), 2);
}

TEST_F(RuleSetServiceTest, AStagingFolderThatCannotBeMadeFallsBackToTheSupportDirectory) {
    // A plain file under the folder's name makes creating the folder fail.
    ASSERT_TRUE(writeBytes(m_coreDir + "/rule_sets", "a file where the folder belongs"));
    EXPECT_EQ(m_config.stack.drive(m_rules.stagingDir()), m_config.stack.support.path() + "/rule_sets");
    EXPECT_EQ(logLines("[W] rule_set: staging dir unwritable, using support dir: ").size(), 1);
    seed();
    EXPECT_EQ(readBytes(m_config.stack.support.path() + "/rule_sets/geoip-cn.srs"), shipped("geoip-cn.srs"));
}

// The fake's cut-off is what a broken transfer looks like: the whole length
// announced, half the body, then the end of the connection.
TEST(FakeRuleSetFilesTest, ACutOffTransferSendsHalfTheAnnouncedBody) {
    // Plain http, so that the test can read the raw answer from a simple socket.
    EnvelopeStack stack(EnvelopeStack::Scheme::http);
    stack.service.config().setCutOff("geoip-cn", true);
    const QByteArray file = stack.service.config().ruleSetBytes("geoip-cn");
    QTcpSocket socket;
    socket.connectToHost(stack.http->address(), stack.http->port());
    // Written before the connection is up: the socket keeps the data and sends it once connected.
    socket.write("GET /rule-sets/geoip-cn.srs HTTP/1.1\r\nHost: fake\r\n\r\n");
    QByteArray received;
    stack.pumpUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    received += socket.readAll();
    const qsizetype split = received.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    EXPECT_TRUE(received.left(split).contains("Content-Length: " + QByteArray::number(file.size())));
    // The 4 skips the blank line after the headers. Half is rounded down, so a file of 101 bytes
    // would send 50.
    EXPECT_EQ(received.mid(split + 4), file.left(file.size() / 2));
}

TEST(RuleSetTagTest, OnlyPlainFileNameTagsAreSafe) {
    // A tag starts with an ASCII letter or digit and goes on with those or a dot, hyphen or
    // underscore, but without two dots in a row. "x..y" fails only for the last reason, "_x" only
    // for the first.
    for (const char* tag : {"geosite-cn", "geoip-cn", "A1", "a.b_c-d", "9"})
        EXPECT_TRUE(RuleSetService::isSafeTag(tag)) << tag;
    for (const char* tag : {"", "../x", "..", "x..y", "a/b", "a\\b", ".hidden", "-x", "_x", "a b", "a\nb", "ä"})
        EXPECT_FALSE(RuleSetService::isSafeTag(tag)) << tag;
}

}  // namespace
