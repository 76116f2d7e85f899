#include "shell/linux_native_host.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Points VESK_APP_SUPPORT_DIR at a path for one test, then puts back what was there.
class ScopedSupportDir {
public:
    explicit ScopedSupportDir(const QString& path)
        : m_hadValue(qEnvironmentVariableIsSet(kVariable)), m_previous(qgetenv(kVariable)) {
        qputenv(kVariable, path.toUtf8());
    }
    ~ScopedSupportDir() {
        if (m_hadValue)
            qputenv(kVariable, m_previous);
        else
            qunsetenv(kVariable);
    }

private:
    static constexpr char kVariable[] = "VESK_APP_SUPPORT_DIR";
    bool m_hadValue;
    QByteArray m_previous;
};

unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class LinuxNativeHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        m_host.registerChannels();
        NativeHost::setInstance(&m_host);
    }
    void TearDown() override { NativeHost::setInstance(nullptr); }

    QString workingDir() {
        return runTask(callNative<QString>("Read core working dir", NativeHost::kVpnChannel, "core.workingDir",
                                           QVariantMap(), QString()));
    }

    QTemporaryDir m_temp;
    LinuxNativeHost m_host;
};

}  // namespace

TEST_F(LinuxNativeHostTest, CoreWorkingDirIsMadeUnderTheSupportDirectory) {
    const QString support = m_temp.path() + "/Application Support/VeskVPN";
    ScopedSupportDir scoped(support);

    const QString dir = workingDir();
    EXPECT_EQ(dir, support + "/core");
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(modeOf(dir), 0700u) << "the core's files are this user's alone";
    // Asking again answers the same folder that is already there.
    EXPECT_EQ(workingDir(), dir);
}

TEST_F(LinuxNativeHostTest, CoreWorkingDirLeftWiderIsNarrowedAndALinkIsRefused) {
    const QString support = m_temp.path() + "/support";
    ScopedSupportDir scoped(support);
    ASSERT_TRUE(QDir().mkpath(support + "/core"));
    ASSERT_EQ(::chmod(QFile::encodeName(support + "/core").constData(), 0755), 0);
    EXPECT_EQ(workingDir(), support + "/core");
    EXPECT_EQ(modeOf(support + "/core"), 0700u);

    const QString linked = m_temp.path() + "/linked";
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QDir().mkpath(m_temp.path() + "/elsewhere"));
    ASSERT_TRUE(QFile::link(m_temp.path() + "/elsewhere", linked + "/core"));
    ScopedSupportDir toLink(linked);
    EXPECT_EQ(workingDir(), QString()) << "a link is not followed";
}

TEST_F(LinuxNativeHostTest, CoreWorkingDirIsAbsoluteForARelativeSupportDirectory) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_temp.path()));
    ScopedSupportDir scoped("relative/support/");

    const QString dir = workingDir();
    QDir::setCurrent(previous);
    EXPECT_EQ(dir, QDir(m_temp.path()).canonicalPath() + "/relative/support/core");
    EXPECT_TRUE(QFileInfo(dir).isAbsolute());
    EXPECT_TRUE(QFileInfo(dir).isDir());
}
