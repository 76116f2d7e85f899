/*
 * Checks where the support directory and its logs folder are placed and which files there count as
 * logs. The directory comes from an override if one is set, then from an environment variable,
 * then from the platform. Tests work in a temporary directory, and the override is cleared after
 * each one because it is shared by the whole process.
 */
#include "support/log_files.h"
#include "core/app_paths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr char kSupportDirVariable[] = "VESK_APP_SUPPORT_DIR";

void touch(const QString& path) {
    // Opening for writing is enough to create an empty file, which closes when the function ends.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { AppPaths::setApplicationSupportDirectory({}); }

    QTemporaryDir m_dir;
};

TEST_F(LogFilesTest, SupportDirectoryPrefersOverrideThenEnvironmentThenPlatform) {
    const QByteArray savedVariable = qgetenv(kSupportDirVariable);
    // qgetenv() gives an empty value both for an unset variable and for an empty one, so a
    // separate flag is needed to restore the right state.
    const bool hadVariable = qEnvironmentVariableIsSet(kSupportDirVariable);

    qunsetenv(kSupportDirVariable);
    EXPECT_EQ(AppPaths::applicationSupportDirectory(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    qputenv(kSupportDirVariable, "/from/environment");
    EXPECT_EQ(AppPaths::applicationSupportDirectory(), "/from/environment");
    AppPaths::setApplicationSupportDirectory("/from/test");
    EXPECT_EQ(AppPaths::applicationSupportDirectory(), "/from/test");
    // An empty path removes the override, and the environment variable counts again.
    AppPaths::setApplicationSupportDirectory({});
    EXPECT_EQ(AppPaths::applicationSupportDirectory(), "/from/environment");

    // The checks above are all EXPECTs, which do not leave the test on failure, so the variable is
    // restored either way.
    if (hadVariable)
        qputenv(kSupportDirVariable, savedVariable);
    else
        qunsetenv(kSupportDirVariable);
}

TEST_F(LogFilesTest, LogsDirectoryIsCreatedUnderTheSupportDirectory) {
    const QString support = m_dir.filePath("support");
    AppPaths::setApplicationSupportDirectory(support);
    // The support directory does not exist yet either, so both levels have to be created.
    const std::optional<QString> logs = LogFiles::logsDirectory();
    ASSERT_TRUE(logs);
    EXPECT_EQ(*logs, support + "/logs");
    EXPECT_TRUE(QFileInfo(*logs).isDir());
    EXPECT_EQ(LogFiles::logsDirectory(), logs) << "an existing folder is answered as is";
}

TEST_F(LogFilesTest, LogsDirectoryIsNoneWhenItCannotBeCreated) {
    const QString regularFile = m_dir.filePath("file");
    touch(regularFile);
    // No folder can be created beneath a regular file, so the answer is empty.
    AppPaths::setApplicationSupportDirectory(regularFile);
    EXPECT_EQ(LogFiles::logsDirectory(), std::nullopt);

    // "logs" itself taken by a regular file.
    touch(m_dir.filePath("logs"));
    AppPaths::setApplicationSupportDirectory(m_dir.path());
    EXPECT_EQ(LogFiles::logsDirectory(), std::nullopt);
}

TEST_F(LogFilesTest, ListFilesTakesOnlyAppAndCoreLogFiles) {
    const QDir dir(m_dir.path());
    // A name needs the lowercase prefix "app-" or "core-" and the ending ".log". Nothing is
    // required between them, so "app-.log" counts.
    for (const char* name : {"app-20250307.log", "core-20250306-1.log", "core-.log", "app-.log", "other.log",
                             "app-20250307.txt", "App-20250307.log", "xcore-1.log", "app-20250307.log.gz"})
        touch(dir.filePath(name));
    ASSERT_TRUE(dir.mkdir("app-folder.log"));
    // Links are judged by their target: one to a folder or to nothing is left out, while one to a
    // regular file is listed under the link's own name.
    ASSERT_TRUE(QFile::link(dir.filePath("app-folder.log"), dir.filePath("core-link-to-folder.log")));
    ASSERT_TRUE(QFile::link(dir.filePath("other.log"), dir.filePath("app-link-to-file.log")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("app-dangling.log")));

    // The order is by name, and "app-.log" comes before "app-20250307.log" because '.' sorts
    // before '2'.
    const QStringList expected{dir.filePath("app-.log"), dir.filePath("app-20250307.log"),
                               dir.filePath("app-link-to-file.log"), dir.filePath("core-.log"),
                               dir.filePath("core-20250306-1.log")};
    EXPECT_EQ(LogFiles::listFiles(m_dir.path()), expected);
    for (const QString& path : LogFiles::listFiles(m_dir.path())) EXPECT_TRUE(QFileInfo(path).isAbsolute());
}

TEST_F(LogFilesTest, ListFilesOfAMissingOrUnnamedDirectoryIsEmpty) {
    touch(m_dir.filePath("app-1.log"));
    EXPECT_TRUE(LogFiles::listFiles(m_dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(LogFiles::listFiles(m_dir.filePath("app-1.log")).isEmpty());
    // Qt treats an empty directory path as the current directory, so this case must not list
    // whatever lies there.
    EXPECT_TRUE(LogFiles::listFiles({}).isEmpty());
}

}  // namespace
