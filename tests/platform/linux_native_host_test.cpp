/*
 * Calls a LinuxNativeHost through its method channels and checks the answers against the file
 * system, mostly under a temporary folder. The fixture registers the channels and installs the
 * host as the instance, since callNative is given a channel name and no host. ScopedEnv steers
 * where the core folder and the autostart entry go, so it is set before the call that depends on
 * it. The login item tests add a configuration folder to the same fixture.
 */
#include "shell/linux_native_host.h"
#include "home/launch_minimized.h"
#include "platform/method_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"
#include "shell/autostart_entry.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one test, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* variable, const QString& value)
        : m_variable(variable), m_hadValue(qEnvironmentVariableIsSet(variable)), m_previous(qgetenv(variable)) {
        qputenv(variable, value.toUtf8());
    }
    ~ScopedEnv() {
        // A variable that was not set is removed again, not left behind as an empty one.
        if (m_hadValue)
            qputenv(m_variable, m_previous);
        else
            qunsetenv(m_variable);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as a bare pointer and used again in the destructor, so the name must outlive this
    // object; string literals do.
    const char* m_variable;
    bool m_hadValue;
    QByteArray m_previous;
};

// Points VESK_APP_SUPPORT_DIR at a path for one test.
class SupportDirVariable : public ScopedEnv {
public:
    explicit SupportDirVariable(const QString& path) : ScopedEnv("VESK_APP_SUPPORT_DIR", path) {}
};

// Reads the mode with lstat, so a link reports its own bits and not its target's. The mask drops
// the file type: 040700 becomes 0700. A path that cannot be read gives 0, which matches none of
// the modes expected here.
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
    // The instance points to a member of the fixture, so it is cleared before the fixture destroys
    // the host.
    void TearDown() override { NativeHost::setInstance(nullptr); }

    // A failed call answers the fallback, here an empty string, so a refusal shows up as an empty
    // path and not as an exception.
    QString workingDir() {
        return runTask(callNative<QString>("Read core working dir", NativeHost::kVpnChannel, "core.workingDir",
                                           QVariantMap(), QString()));
    }

    QTemporaryDir m_temp;
    LinuxNativeHost m_host;
};

}  // namespace

TEST_F(LinuxNativeHostTest, TheLocalNetworkIsAlwaysUsable) {
    const QVariant answer =
        runTask(m_host.methodChannel(NativeHost::kLocalNetChannel).invoke("check", QVariantMap{{"timeout", 3.0}}));
    EXPECT_EQ(answer.metaType(), QMetaType::fromType<bool>());
    EXPECT_TRUE(answer.toBool());
}

TEST_F(LinuxNativeHostTest, CoreWorkingDirIsMadeUnderTheSupportDirectory) {
    const QString support = m_temp.path() + "/Application Support/VeskVPN";
    SupportDirVariable scoped(support);

    const QString dir = workingDir();
    EXPECT_EQ(dir, support + "/core");
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(modeOf(dir), 0700u) << "the core's files are this user's alone";
    // Asking again answers the same folder that is already there.
    EXPECT_EQ(workingDir(), dir);
}

TEST_F(LinuxNativeHostTest, CoreWorkingDirLeftWiderIsNarrowedAndALinkIsRefused) {
    const QString support = m_temp.path() + "/support";
    SupportDirVariable scoped(support);
    ASSERT_TRUE(QDir().mkpath(support + "/core"));
    ASSERT_EQ(::chmod(QFile::encodeName(support + "/core").constData(), 0755), 0);
    EXPECT_EQ(workingDir(), support + "/core");
    EXPECT_EQ(modeOf(support + "/core"), 0700u);

    const QString linked = m_temp.path() + "/linked";
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QDir().mkpath(m_temp.path() + "/elsewhere"));
    ASSERT_TRUE(QFile::link(m_temp.path() + "/elsewhere", linked + "/core"));
    // Overrides the first path until the end of the test; it is destroyed first and puts that path
    // back, then scoped restores the original.
    SupportDirVariable toLink(linked);
    EXPECT_EQ(workingDir(), QString()) << "a link is not followed";
}

TEST_F(LinuxNativeHostTest, CoreWorkingDirIsAbsoluteForARelativeSupportDirectory) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_temp.path()));
    SupportDirVariable scoped("relative/support/");

    const QString dir = workingDir();
    // Going back before the checks makes isDir meaningful: a relative answer would now be looked
    // up in the wrong place.
    QDir::setCurrent(previous);
    // The current directory is reported with links resolved, hence canonicalPath in case the
    // temporary folder is reached through one. The trailing slash of the variable must not double
    // up before core.
    EXPECT_EQ(dir, QDir(m_temp.path()).canonicalPath() + "/relative/support/core");
    EXPECT_TRUE(QFileInfo(dir).isAbsolute());
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

namespace {

// The host's login item over a configuration folder of the test's own.
class LoginItemTest : public LinuxNativeHostTest {
protected:
    // Goes to the channel directly and not through callNative, so a PlatformException reaches the
    // test instead of a fallback.
    QVariant call(const char* method, QVariantMap args = {}) {
        return runTask(m_host.methodChannel(NativeHost::kVpnChannel).invoke(QString::fromLatin1(method), args));
    }
    QString status() { return call("login.status").toString(); }
    QString setEnabled(bool enabled) {
        return call("login.setEnabled", MethodChannel::bareArgument(enabled)).toString();
    }
    QByteArray entryText() const {
        QFile file(m_config + "/autostart/com.veskvpn.veskvpn.desktop");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_config = m_temp.path() + "/config home";
    // Needs m_config, so it is declared after it; both are ready before SetUp registers the
    // channels.
    ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_config};
};

}  // namespace

TEST_F(LoginItemTest, TurningItOnWritesAnAutostartEntryThatStartsThisProgramAtLogin) {
    // The space in the folder name makes the quotes around the path matter. No program is created
    // there, so the entry is written without one.
    const QString program = m_temp.path() + "/Vesk Apps/veskvpn";
    m_host.setExecutablePath(program);
    EXPECT_EQ(status(), "notRegistered") << "nothing is written by asking";
    EXPECT_FALSE(QFileInfo::exists(m_config));

    EXPECT_EQ(setEnabled(true), "enabled");
    EXPECT_EQ(entryText(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=VeskVPN\n"
              "Exec=\"" +
                  program.toUtf8() +
                  "\" --launched-at-login\n"
                  "Terminal=false\n");
    EXPECT_EQ(modeOf(m_config + "/autostart/com.veskvpn.veskvpn.desktop"), 0644u);
    EXPECT_FALSE(QFileInfo::exists(m_config + "/autostart/com.veskvpn.veskvpn.desktop.tmp"));
    EXPECT_EQ(status(), "enabled");

    // The desktop's own switch hides an entry: it counts as off.
    QFile file(m_config + "/autostart/com.veskvpn.veskvpn.desktop");
    // The entry has one group, so a line added at the end belongs to [Desktop Entry].
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_EQ(status(), "notRegistered");
    EXPECT_EQ(setEnabled(true), "enabled") << "written anew";

    EXPECT_EQ(setEnabled(false), "notRegistered");
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(setEnabled(false), "notRegistered") << "off twice is still off";
}

TEST_F(LoginItemTest, TheProgramsPathIsQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping meet in the last case. Quoting puts a backslash before a quote,
    // dollar, backtick or backslash, then each backslash is doubled as in any desktop entry
    // string: a quote becomes two backslashes and a quote, one backslash becomes four. A percent
    // sign is doubled because a single one starts a field code.
    const Case cases[] = {
        {"/usr/bin/veskvpn", R"(Exec="/usr/bin/veskvpn" --launched-at-login)"},
        {"/opt/my apps/veskvpn", R"(Exec="/opt/my apps/veskvpn" --launched-at-login)"},
        {R"(/opt/a"b$c`d\e%f/veskvpn)", R"(Exec="/opt/a\\"b\\$c\\`d\\\\e%%f/veskvpn" --launched-at-login)"},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> text = AutostartEntry::entryText(QString::fromUtf8(c.path));
        ASSERT_TRUE(text) << c.path;
        EXPECT_TRUE(text->split('\n').contains(QByteArray(c.exec))) << c.path << "\n" << text->toStdString();
    }
    // A path an entry cannot hold is refused, and nothing is written.
    for (const QString& path : {QStringLiteral("veskvpn"), QStringLiteral("/opt/a\nExec=/bin/sh/veskvpn")}) {
        // The first path is not absolute; the second holds a line break that would start an Exec
        // line of its own.
        EXPECT_FALSE(AutostartEntry::entryText(path)) << path.toStdString();
        m_host.setExecutablePath(path);
        EXPECT_EQ(setEnabled(true), "unavailable") << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_config + "/autostart/com.veskvpn.veskvpn.desktop"));
    }
}

TEST_F(LoginItemTest, AFolderThatCannotBeWrittenMakesTheLoginItemUnavailable) {
    struct Case {
        const char* what;
        QString configHome;
        std::function<bool()> prepare;
    };
    // Made as a directory below; the plain file is the autostart inside it, where a folder is
    // needed.
    const QString file = m_temp.path() + "/plain";
    const QString locked = m_temp.path() + "/locked";
    const Case cases[] = {
        {"a folder of the kernel", QStringLiteral("/proc/1"), [] { return true; }},
        {"a file in the folder's place", file,
         [&] { return QDir().mkpath(file) && QFile(file + "/autostart").open(QIODevice::WriteOnly); }},
        {"a folder without write permission", locked,
         [&] {
             // Root can write in a 0555 folder, so the case reports itself as not prepared there.
             return ::geteuid() != 0 && QDir().mkpath(locked) &&
                    ::chmod(QFile::encodeName(locked).constData(), 0555) == 0;
         }},
    };
    for (const Case& c : cases) {
        if (!c.prepare()) {
            EXPECT_EQ(::geteuid(), 0u) << c.what << ": only root writes past the permissions";
            continue;
        }
        // Covers the fixture's value for one round and gives it back before the next case.
        ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(status(), "unavailable") << c.what;
        EXPECT_EQ(setEnabled(true), "unavailable") << c.what;
        EXPECT_FALSE(QFileInfo(c.configHome + "/autostart/com.veskvpn.veskvpn.desktop").exists()) << c.what;
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(LoginItemTest, TheFolderFollowsAnAbsoluteConfigHomeElseTheHomeFolder) {
    ScopedEnv home("HOME", m_temp.path() + "/home");
    EXPECT_EQ(AutostartEntry::folder(), m_config + "/autostart");
    // With a relative value in the variable the folder is built from HOME instead.
    for (const char* ignored : {"", "relative/config"}) {
        ScopedEnv configHome("XDG_CONFIG_HOME", QString::fromLatin1(ignored));
        EXPECT_EQ(AutostartEntry::folder(), m_temp.path() + "/home/.config/autostart") << ignored;
    }
}

TEST_F(LoginItemTest, AStartWithTheAutostartArgumentCountsAsMinimised) {
    // The argument is the one the autostart entry writes after the program's path, so the two have
    // to stay the same.
    m_host.setLaunchArguments({"veskvpn", "--launched-at-login"});
    EXPECT_TRUE(runTask(launchedMinimized({"veskvpn", "--launched-at-login"})));
    m_host.setLaunchArguments({"veskvpn"});
    EXPECT_FALSE(runTask(launchedMinimized({"veskvpn"})));
}

TEST_F(LoginItemTest, TheDockIsOnlyRecordedAndBothSwitchesTakeABareBool) {
    EXPECT_FALSE(m_host.dockVisible());
    EXPECT_EQ(call("dock.setVisible", MethodChannel::bareArgument(false)), QVariant());
    EXPECT_EQ(m_host.dockVisible(), false);
    EXPECT_EQ(call("dock.setVisible", MethodChannel::bareArgument(true)), QVariant());
    EXPECT_EQ(m_host.dockVisible(), true);
    for (const char* method : {"dock.setVisible", "login.setEnabled"}) {
        // No argument, text in place of a bool, and a bool under a named key: each must be refused
        // before the method acts.
        for (const QVariantMap& args :
             {QVariantMap(), MethodChannel::bareArgument("true"), QVariantMap{{"enabled", true}}}) {
            try {
                call(method, args);
                ADD_FAILURE() << method << " took " << args.keys().join(",").toStdString();
            } catch (const PlatformException& error) {
                EXPECT_EQ(error.code(), "INVALID_ARGUMENTS") << method;
            }
        }
    }
    EXPECT_EQ(m_host.dockVisible(), true);
    EXPECT_FALSE(QFileInfo::exists(m_config)) << "a refused switch writes nothing";
}
