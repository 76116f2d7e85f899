/*
 * Checks that replacing a file is all or nothing and that damaged files are moved aside and not
 * lost. Failures are produced in three ways: by a real limit of the kernel in a child process, by
 * a scope that makes writes fail with a chosen code, and by a read-only folder. After each of them
 * the old content must still be in place, and after a failed write no temporary file may remain.
 * The error codes are read from the exception by a small helper.
 */
#include "core/atomic_file.h"
#include "core/errors.h"
#include "support/failing_writes.h"
#include "support/fake_time.h"
#include "support/read_only_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

// A file that cannot be opened reads as empty, so the checks compare with content that is not
// empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes in place without the code under test, so preparing a file does not depend on what is
// being checked.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The OS error code of the FileSystemError that `write` throws; 0 when it
// throws none, -1 for anything else.
template <typename Write>
int osErrorOf(Write write) {
    try {
        write();
    } catch (const FileSystemError& error) {
        return error.osError().value_or(-1);
    } catch (...) {
        return -1;
    }
    return 0;
}

}  // namespace

TEST(AtomicFileTest, AWriteTheKernelRefusesFailsWithItsCodeAndKeepsTheOldFile) {
    // A real refusal: a child process whose files may not grow past 16
    // bytes, with SIGXFSZ ignored so the write fails with EFBIG instead.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(writeAll(path, "{\"kept\":true}"));
    // The file size limit holds for a whole process, so it is set in a child and the test runner
    // keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        // 4096 bytes are far beyond the limit of 16, so the write of the new content has to fail.
        const int error = osErrorOf([&] { writeFileAtomically(path, QByteArray(4096, 'x'), 0600); });
        // Leaves without running destructors. A normal return would have the child's copy of the
        // temporary folder object delete the folder the parent still has to check.
        _exit(error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so this comes before the code is
    // checked.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error than EFBIG, 3: no limit";
    EXPECT_EQ(readAll(path), "{\"kept\":true}");
    EXPECT_FALSE(QFile::exists(atomicTemporaryPath(path))) << "the half-written temporary file is gone";
}

TEST(AtomicFileTest, WritesMadeToFailFailWithTheCodeGivenAndKeepTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(writeAll(path, "old"));
    {
        ScopedFailingWrites full(ENOSPC);
        EXPECT_EQ(osErrorOf([&] { writeFileAtomically(path, "new", 0600); }), ENOSPC);
        EXPECT_EQ(readAll(path), "old");
        EXPECT_FALSE(QFile::exists(atomicTemporaryPath(path)));
    }
    // The same call succeeds once the scope has ended, so the failure before it came from the
    // injected code alone.
    EXPECT_EQ(osErrorOf([&] { writeFileAtomically(path, "new", 0600); }), 0);
    EXPECT_EQ(readAll(path), "new");
}

TEST(AtomicFileTest, WhatIsDamagedIsMovedAsideWithItsTimeAndAFileIsNarrowedFirst) {
    ScopedFakeTime time;
    QTemporaryDir dir;
    const QString file = dir.filePath("preferences.json");
    ASSERT_TRUE(writeAll(file, "{broken"));
    // Sets the mode explicitly, so the narrowing to 0600 shows whatever the umask is.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    const QString aside = moveAsideAsDamaged(file, 0600);
    // The suffix is the time of the fake clock in milliseconds, which makes the new name
    // predictable.
    EXPECT_EQ(aside, file + ".damaged-" + QString::number(time->epochMs()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(readAll(aside), "{broken");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(aside).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder in a file's place goes aside the same way, contents and all.
    const QString folder = dir.filePath("local_storage.json");
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    time->advance(std::chrono::milliseconds(1));
    // No mode is given for the folder; it is only moved.
    const QString folderAside = moveAsideAsDamaged(folder);
    EXPECT_TRUE(QFileInfo(folderAside + "/inside").isDir());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(AtomicFileTest, OnAReadOnlyFolderNothingMovesAndTheCodeSaysWhy) {
    QTemporaryDir dir;
    const QString file = dir.filePath("rsec.key");
    ASSERT_TRUE(writeAll(file, "short"));
    ReadOnlyDirectory readOnly(dir.path());
    // Where the folder cannot be made read-only there is nothing to check, so the test is skipped
    // with the reason.
    if (!readOnly.isActive()) GTEST_SKIP() << readOnly.how().toStdString();
    const int error = osErrorOf([&] { moveAsideAsDamaged(file); });
    // The code depends on how the folder was made read-only, so each of the three is accepted.
    EXPECT_TRUE(error == EACCES || error == EPERM || error == EROFS) << error;
    readOnly.release();
    EXPECT_EQ(readAll(file), "short");
}
