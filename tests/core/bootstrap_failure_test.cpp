/*
 * Checks the marker file that remembers a failed start: the error's type name on the first line,
 * then 1 if a reset was made or 0 if not. The tests write it through recordBootstrapFailure() or
 * plant raw text, then read it back, mark it as reset, clear it or report a recovery. The marker
 * normally sits in the support directory; TemporaryFallback takes that away, and the tests then
 * check which directory under TMPDIR is accepted in its place.
 */
#include "core/bootstrap_failure.h"
#include "core/app_paths.h"
#include "core/errors.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
class BootstrapFailureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_support.isValid()); }

    // Reads the raw bytes and not through readBootstrapFailure(), so the writer is checked without
    // the parser.
    QString marker() const { return QString::fromUtf8(m_support.readFile(kBootstrapFailureFileName)); }
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on.
    void leaveMarker(const QByteArray& text) { ASSERT_TRUE(m_support.writeFile(kBootstrapFailureFileName, text)); }

    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
};

// The system temporary directory of a test, with the application-support
// directory out of reach.
class TemporaryFallback {
public:
    // m_temp is created before TMPDIR changes, so it lies in the previous temporary directory.
    TemporaryFallback() : m_previous(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", m_temp.path().toUtf8());
        AppPaths::setApplicationSupportUnavailableForTesting(true);
    }
    // Both settings are process-wide and would reach later tests if they were left. The directory
    // itself goes after this body, once TMPDIR no longer names it.
    ~TemporaryFallback() {
        AppPaths::setApplicationSupportUnavailableForTesting(false);
        qputenv("TMPDIR", m_previous);
    }
    // Must match the name the code under test builds: for user id 1000 it ends in "-1000".
    QString privateDir() const { return m_temp.path() + "/veskvpn-" + QString::number(::getuid()); }

private:
    QTemporaryDir m_temp;
    QByteArray m_previous;
};
}  // namespace

TEST_F(BootstrapFailureTest, RecordWritesTheTypeNameAndZero) {
    recordBootstrapFailure(std::make_exception_ptr(FileSystemError(QStringLiteral("cannot read"))));
    EXPECT_EQ(marker(), "FileSystemError\n0");
    // A second failure overwrites the first.
    recordBootstrapFailure(std::make_exception_ptr(StateError("AppConfig not initialized")));
    // The shorter text leaves no tail of the longer one, so the file is replaced as a whole.
    EXPECT_EQ(marker(), "StateError\n0");
}

TEST_F(BootstrapFailureTest, ReadsTheMarkerLeniently) {
    struct Case {
        QByteArray text;
        std::optional<BootstrapFailureRecord> expected;
    };
    // Only a second line that trims to "1" means a reset: " 1 " counts, while "2" and a missing
    // line do not. Without a type name there is no record, even if the flag is 1.
    const Case cases[] = {
        {"FormatException\n1", BootstrapFailureRecord{"FormatException", true}},
        {"FileSystemError\n0", BootstrapFailureRecord{"FileSystemError", false}},
        {"StateError", BootstrapFailureRecord{"StateError", false}},
        {"StateError\n 1 \n", BootstrapFailureRecord{"StateError", true}},
        {"StateError\n2", BootstrapFailureRecord{"StateError", false}},
        {"\n1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        leaveMarker(c.text);
        EXPECT_EQ(readBootstrapFailure(), c.expected) << c.text.toStdString();
    }
    QFile::remove(m_support.filePath(kBootstrapFailureFileName));
    EXPECT_EQ(readBootstrapFailure(), std::nullopt);
}

TEST_F(BootstrapFailureTest, MarkResetKeepsTheTypeOrWritesUnknown) {
    leaveMarker("FileSystemError\n0");
    markBootstrapReset();
    EXPECT_EQ(marker(), "FileSystemError\n1");
    QFile::remove(m_support.filePath(kBootstrapFailureFileName));
    markBootstrapReset();
    // With no marker there is no type to keep, but the reset is still recorded.
    EXPECT_EQ(marker(), "unknown\n1");
}

TEST_F(BootstrapFailureTest, RecoveryLogsAndDeletesTheMarker) {
    LogCapture log(*m_time);
    leaveMarker("FormatException\n1");
    TaskProbe<void> note(noteRecoveredBootstrap());
    // The note has to finish without any time passing.
    m_time->advance(0ms);
    ASSERT_TRUE(note.isDone());
    EXPECT_FALSE(m_support.exists(kBootstrapFailureFileName));
    EXPECT_EQ(log.lines(), QStringList{"[W] recovered from bootstrap failure (FormatException, reset=true)"});

    leaveMarker("StateError");
    TaskProbe<void> second(noteRecoveredBootstrap());
    m_time->advance(0ms);
    EXPECT_TRUE(log.lines().contains("[W] recovered from bootstrap failure (StateError, reset=false)"));
}

TEST_F(BootstrapFailureTest, AMarkerWithAnEmptyFirstLineStaysAndLogsNothing) {
    LogCapture log(*m_time);
    leaveMarker("\n1");
    TaskProbe<void> note(noteRecoveredBootstrap());
    m_time->advance(0ms);
    ASSERT_TRUE(note.isDone());
    EXPECT_TRUE(m_support.exists(kBootstrapFailureFileName));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(BootstrapFailureTest, WithoutASupportDirectoryTheMarkerGoesToAPrivateDirectory) {
    TemporaryFallback fallback;
    recordBootstrapFailure(std::make_exception_ptr(StateError("x")));
    const QString path = fallback.privateDir() + "/" + kBootstrapFailureFileName;
    EXPECT_EQ(bootstrapFailureFile(), path);
    struct stat info {};
    // lstat does not follow links, so a link in this place would fail the directory check below.
    ASSERT_EQ(::lstat(QFile::encodeName(fallback.privateDir()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(readBootstrapFailure(), (BootstrapFailureRecord{"StateError", false}));
    clearBootstrapFailure();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BootstrapFailureTest, TheFallbackIsRefusedWhenSomebodyElseCouldHaveMadeOrEnteredIt) {
    TemporaryFallback fallback;
    QTemporaryDir elsewhere;
    // Planted as a link to a directory of somebody's choosing.
    ASSERT_TRUE(QFile::link(elsewhere.path(), fallback.privateDir()));
    recordBootstrapFailure(std::make_exception_ptr(StateError("x")));
    // With no accepted directory there is no path, and the record made just before is dropped
    // without an exception.
    EXPECT_EQ(bootstrapFailureFile(), std::nullopt);
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/" + kBootstrapFailureFileName));

    // A real directory that others may enter.
    ASSERT_TRUE(QFile::remove(fallback.privateDir()));
    ASSERT_TRUE(QDir().mkdir(fallback.privateDir()));
    // The mode given by mkdir depends on the umask, so it is set explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(fallback.privateDir()).constData(), 0777), 0);
    EXPECT_EQ(bootstrapFailureFile(), std::nullopt);
}

TEST_F(BootstrapFailureTest, TheMarkerIsNeverWrittenThroughALink) {
    TemporaryFallback fallback;
    ASSERT_TRUE(QDir().mkdir(fallback.privateDir()));
    // With mode 0700 the directory itself is accepted, which leaves the link at the marker's own
    // name as the thing tested.
    ASSERT_EQ(::chmod(QFile::encodeName(fallback.privateDir()).constData(), 0700), 0);
    QTemporaryDir elsewhere;
    // The target does not exist, so a write that followed the link would create it and be noticed
    // below.
    const QString target = elsewhere.path() + "/victim";
    ASSERT_TRUE(QFile::link(target, fallback.privateDir() + "/" + kBootstrapFailureFileName));
    recordBootstrapFailure(std::make_exception_ptr(StateError("x")));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(readBootstrapFailure(), std::nullopt);
}
