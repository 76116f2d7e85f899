/*
 * Checks the gzip stream and the log bundle that packs sections into a size budget by giving up
 * the oldest ones first. The bundle's result is compared byte for byte with a plain reference that
 * drops one section at a time, and a later test bounds how many compressions the faster search may
 * use. Sections are listed oldest first, so a cut is simply the index of the first one kept.
 */
#include "support/log_bundle.h"
#include "bundle_test_files.h"
#include "fake_debug_logs.h"
#include "support/gzip_stream.h"

#include <gtest/gtest.h>

namespace {
// Log-like text: lines that repeat with small changes, so sections share words.
QByteArray logText(qsizetype size, int seed) {
    QByteArray text;
    // Whole lines are added until the size is reached, and the cut afterwards may leave the last
    // line short. The same size and seed give the same bytes, so a failure repeats.
    for (int line = 0; text.size() < size; ++line)
        text += "2025-03-07 14:05:" + QByteArray::number(line % 60) + " [I] heartbeat ok node " +
                QByteArray::number((line * 7 + seed) % 97) + " latency " + QByteArray::number(line % 311) + "ms\n";
    text.truncate(size);
    return text;
}

// The names are plain sums, so the 80th section is app-20250380, which is no real date. They only
// need to be distinct.
QList<LogSection> sectionsOf(const QList<QByteArray>& contents) {
    QList<LogSection> sections;
    for (qsizetype i = 0; i < contents.size(); ++i)
        sections.append({QStringLiteral("app-%1.log").arg(20250301 + i), contents[i],
                         QStringLiteral("/logs/app-%1.log").arg(20250301 + i)});
    return sections;
}

// Dropping the oldest section, one full compression at a time, until the
// bundle fits or one section is left.
LogBundle droppingOneByOne(const QList<LogSection>& sections, qint64 budget) {
    // `from` is the first section kept. The loop needs at least two sections left, so the last one
    // stays even when it is over the budget.
    qsizetype from = 0;
    QByteArray gz = GzipStream::compress(LogBundle::text(sections, from));
    while (gz.size() > budget && sections.size() - from >= 2) {
        ++from;
        gz = GzipStream::compress(LogBundle::text(sections, from));
    }
    LogBundle bundle{gz, {}};
    // A section without a path adds its text to the bundle but no file to the list.
    for (qsizetype i = from; i < sections.size(); ++i)
        if (sections[i].path) bundle.paths.append(*sections[i].path);
    return bundle;
}
}  // namespace

TEST(GzipStreamTest, PiecesOfAnySizeGiveTheBytesOfOneCallAndTheTextComesBack) {
    const QByteArray text = logText(300'000, 1) + randomBytes(70'000, 2) + logText(50'000, 3);
    const QByteArray whole = GzipStream::compress(text);
    // The text is 420,000 bytes, so most sizes leave a short last piece: at 100,000 the fifth
    // holds 20,000. The output must not depend on where the pieces are split.
    for (const qsizetype piece : {1, 7, 4096, 65'536, 100'000}) {
        GzipStream stream;
        for (qsizetype at = 0; at < text.size(); at += piece)
            stream.append(QByteArrayView(text).sliced(at, std::min(piece, text.size() - at)));
        stream.finish();
        EXPECT_EQ(stream.bytes(), whole) << piece;
    }
    EXPECT_EQ(FakeDebugLogs::gunzip(whole), text);
    // RFC 1952: magic, deflate, no flags, no time, level-6 extra flags 0, Unix.
    EXPECT_EQ(whole.left(10).toHex(), "1f8b0800000000000003");
}

TEST(GzipStreamTest, WithALimitItStopsOnceTheOutputPassesIt) {
    // Random bytes hardly compress, so the output would be close to 600,000 bytes: far over the
    // first limit and under the second.
    const QByteArray random = randomBytes(600'000, 4);
    GzipStream limited(100'000);
    limited.append(random);
    limited.finish();
    EXPECT_TRUE(limited.overLimit());
    // The output may overshoot its limit somewhat, but it has to stop well before the end although
    // all the input came in one call.
    EXPECT_LT(limited.size(), 300'000) << "it stopped early";

    GzipStream roomy(700'000);
    roomy.append(random);
    roomy.finish();
    EXPECT_FALSE(roomy.overLimit());
    // A limit that is not reached leaves no trace in the output.
    EXPECT_EQ(roomy.bytes(), GzipStream::compress(random));
}

TEST(LogBundleTest, NoSectionsIsTheNoLogsLine) {
    const LogBundle bundle = LogBundle::compress({}, 1024);
    EXPECT_EQ(FakeDebugLogs::gunzip(bundle.gz), QByteArray("===== no logs =====\n"));
    EXPECT_TRUE(bundle.paths.isEmpty());
}

TEST(LogBundleTest, TheTextHasAHeaderLineAndALineFeedPerSection) {
    const QList<LogSection> sections{{"app-20250307.log", "line one\n", "/logs/app-20250307.log"},
                                     {"report_meta", "trigger: x\n", std::nullopt}};
    EXPECT_EQ(LogBundle::text(sections),
              "===== app-20250307.log =====\nline one\n\n===== report_meta =====\ntrigger: x\n\n");
    const LogBundle bundle = LogBundle::compress(sections, 1024);
    EXPECT_EQ(FakeDebugLogs::gunzip(bundle.gz), LogBundle::text(sections));
    // Only the section that came from a file is listed.
    EXPECT_EQ(bundle.paths, QStringList{"/logs/app-20250307.log"});
}

TEST(LogBundleTest, TheCutIsTheOneDroppingSectionAfterSectionReaches) {
    struct Case {
        const char* name;
        QList<QByteArray> contents;
        qint64 budget;
    };
    QList<QByteArray> random;
    for (int i = 0; i < 12; ++i) random << randomBytes(20'000, 10 + i);
    // These sections share most of their words, so sizes measured one by one add up to more than
    // the joint bundle takes. A cut based on such a sum alone would drop too much.
    QList<QByteArray> text;
    for (int i = 0; i < 30; ++i) text << logText(40'000, i);
    QList<QByteArray> mixed;
    for (int i = 0; i < 20; ++i) mixed << (i % 2 ? randomBytes(15'000, 40 + i) : logText(60'000, i));
    // The twelve random sections come to about 240,000 bytes. A budget of 225,000 has room for
    // eleven, 61,000 for three, and 1,000 not even for one, which is kept all the same.
    const Case cases[] = {
        {"everything fits", random, 1'000'000},
        {"the oldest goes", random, 225'000},
        {"most go", random, 61'000},
        {"one is left however large", random, 1'000},
        {"shared text compresses better together than alone", text, 20'000},
        {"half text, half random", mixed, 90'000},
    };
    for (const Case& c : cases) {
        const QList<LogSection> sections = sectionsOf(c.contents);
        const LogBundle expected = droppingOneByOne(sections, c.budget);
        LogBundle::Passes passes;
        const LogBundle found = LogBundle::compress(sections, c.budget, &passes);
        EXPECT_EQ(found.paths, expected.paths) << c.name;
        EXPECT_EQ(found.gz, expected.gz) << c.name;
    }
}

TEST(LogBundleTest, TheBudgetIsInclusiveAtTheExactCompressedSize) {
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i) contents << randomBytes(10'000, 70 + i);
    const QList<LogSection> sections = sectionsOf(contents);
    // Starting at index 2 of six leaves four sections. Their exact size as the budget keeps all
    // four, and one byte less costs the oldest of them.
    const qint64 lastFour = GzipStream::compress(LogBundle::text(sections, 2)).size();
    EXPECT_EQ(LogBundle::compress(sections, lastFour).paths.size(), 4);
    EXPECT_EQ(LogBundle::compress(sections, lastFour - 1).paths.size(), 3);
}

TEST(LogBundleTest, DroppingManySectionsTakesAFewWholePassesNotOnePerSection) {
    QList<QByteArray> contents;
    for (int i = 0; i < 80; ++i) contents << randomBytes(8'000, 100 + i);
    const QList<LogSection> sections = sectionsOf(contents);
    LogBundle::Passes passes;
    // Twelve sections of 8,000 bytes make 96,000 and fit, while thirteen would need 104,000. Going
    // from 80 to 12 one by one means 68 drops and the first attempt, hence the 69 below.
    const LogBundle bundle = LogBundle::compress(sections, 100'000, &passes);
    EXPECT_EQ(bundle.paths.size(), 12);
    EXPECT_LE(passes.bundle, 8) << "dropping one by one takes 69";
    EXPECT_LE(passes.section, 14) << "only the newest sections are measured alone";
    // A bundle that fits takes one pass and no estimate.
    LogBundle::Passes fitting;
    // The budget is above even the 640,000 uncompressed bytes, so the first attempt has to fit.
    LogBundle::compress(sections, 1'000'000, &fitting);
    EXPECT_EQ(fitting.bundle, 1);
    EXPECT_EQ(fitting.section, 0);
}
