/*
 * Checks that killing a process in the middle of saving leaves readable storage behind. A separate
 * writer program saves numbered rounds into a temporary directory and is killed after a random
 * short delay. The storage is then loaded here, and the data file and any backup must each hold
 * one complete round.
 */
#include "core/local_storage.h"
#include "support/build_paths.h"
#include "support/scoped_support_dir.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace {

// A round is whole when its blob is the round's letter throughout.
void expectWholeRound(const WireJson& payload, const char* which) {
    SCOPED_TRACE(which);
    ASSERT_TRUE(payload.is_object());
    const qint64 round = payload.value("round", qint64(-1));
    ASSERT_GE(round, 0);
    const QString blob = payload.value("blob", QString());
    ASSERT_EQ(blob.size(), 400'000);
    // Round 27 gives 27 % 26 = 1, so its blob must be all 'b'. A mix of two rounds would show a
    // second letter.
    EXPECT_EQ(blob, QString(blob.size(), QChar(char16_t(u'a' + round % 26))));
}

TEST(LocalStorageCrashTest, AWriterKilledMidWriteLeavesAWholeFile) {
    ScopedSupportDir support;
    ASSERT_TRUE(support.isValid());
    // The directory is shared by all six passes, so later writers start on files left by a killed
    // one.
    for (int kill = 0; kill < 6; ++kill) {
        SCOPED_TRACE(kill);
        QProcess writer;
        writer.start(buildpaths::storageWriter(), {support.path()});
        ASSERT_TRUE(writer.waitForReadyRead(15000)) << "the writer never reported its first round";
        // Somewhere inside a later round: rounds take a few milliseconds each.
        QThread::msleep(QRandomGenerator::global()->bounded(2, 40));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(15000));

        std::unique_ptr<LocalStorage> storage = LocalStorage::load(support.path());
        expectWholeRound(storage->read(QStringLiteral("payload"), LocalStorage::ValueType::map), "data file");
        if (support.exists(QLatin1String(LocalStorage::kBackupFileName))) {
            const QByteArray backup = support.readFile(QLatin1String(LocalStorage::kBackupFileName));
            // A backup that does not parse becomes null here and fails the object check.
            expectWholeRound(tryParseWire(backup).value_or(WireJson())["payload"], "backup");
        }
    }
}

}  // namespace
