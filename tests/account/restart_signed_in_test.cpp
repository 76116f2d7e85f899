#include "boot_fixture.h"

#include "account/credentials_store.h"
#include "account/login_controller.h"
#include "account/session_service.h"
#include "api/site_config_service.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "fake_accounts.h"
#include "fake_service.h"
#include "fake_state_file.h"
#include "support/task_runner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The support directory as scripts/run-local.sh leaves it before the first
// start: a key-value file holding only "onboarding_done", readable by the
// user alone.
bool layOutAsTheRunScriptDoes(const QString& directory) {
    QFile store(QDir(directory).filePath(QString::fromLatin1(LocalStorage::kDataFileName)));
    if (!store.open(QIODevice::WriteOnly)) return false;
    store.write(R"({"onboarding_done":true})");
    store.close();
    return ::chmod(store.fileName().toLocal8Bit().constData(), 0600) == 0;
}

}  // namespace

// `make run` twice: each start runs a new fake service (new keys, new ports)
// that takes up the memory the last one left in the run directory, over the
// same support directory, and the client starts as the app's start-up does:
// a start with a key-value file already there is no fresh install.
TEST(RestartTest, ASignedInUserComesBackSignedInAfterARestartOfTheRunScript) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    ASSERT_TRUE(QDir(run.path()).mkpath("app-support"));
    const QString support = QDir(run.path()).filePath("app-support");
    ASSERT_TRUE(layOutAsTheRunScriptDoes(support));
    BootFixture::Options options;
    options.supportDirectory = support;
    options.freshInstall = false;
    options.serviceStateFile = QDir(run.path()).filePath("fakeservice-state.json");
    {
        BootFixture first(options);
        first.enterSplash();
        ASSERT_TRUE(first.runBootToEnd());
        ASSERT_EQ(first.navigator.calls, QStringList{"replaceAll /login"});
        // Signed in through the sign-in screen's controller, as a person does.
        first.service.accounts().addAccount("nora@veskvpn.example", "correct horse 7");
        ServiceRegistry& registry = ServiceRegistry::instance();
        LoginController login(registry.get<LocalStorage>(), registry.get<SessionService>(),
                              registry.get<SiteConfigService>(), registry.get<CredentialsStore>());
        login.onInit();
        login.setEmailText("nora@veskvpn.example");
        login.setPasswordText("correct horse 7");
        first.navigator.calls.clear();
        TaskProbe<void> submitted = first.run(login.submit());
        ASSERT_TRUE(submitted.isDone() && !submitted.hasFailed());
        ASSERT_TRUE(registry.get<SessionService>().loggedIn());
        EXPECT_EQ(first.navigator.calls, QStringList{"replaceAll /shell"});
        login.onClose();
    }
    // The processes end; their files stay, the service's memory for the user alone.
    ASSERT_TRUE(QFileInfo::exists(*options.serviceStateFile));
    EXPECT_EQ(QFile::permissions(*options.serviceStateFile),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    {
        BootFixture second(options);
        second.enterSplash();
        ASSERT_TRUE(second.runBootToEnd());
        EXPECT_EQ(second.navigator.calls, QStringList{"replaceAll /shell"}) << second.lines().join('\n').toStdString();
        EXPECT_TRUE(ServiceRegistry::instance().get<SessionService>().loggedIn());
        // The same person, on the device the service registered before.
        EXPECT_TRUE(second.linesStartingWith("[W] session cleared").isEmpty());
        EXPECT_TRUE(second.requestsTo("/api/v1/app/device/register").isEmpty());
        const QList<FakeRequest> info = second.requestsTo("/api/v1/app/user/info");
        ASSERT_FALSE(info.isEmpty());
        EXPECT_EQ(second.service.accounts().issuedTokens().size(), 1);
        EXPECT_TRUE(second.service.accounts().isSessionActive(QString::fromUtf8(info.last().header("Authorization"))));
    }
}

// A memory that is not one leaves the service as a fresh one.
TEST(RestartTest, AStateFileThatHoldsNoMemoryLeavesTheServiceFresh) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    const QString path = QDir(run.path()).filePath("state.json");
    // Accounts that would be taken up, beside devices that are no memory.
    FakeAccounts earlier;
    earlier.addAccount("nora@veskvpn.example", "correct horse 7");
    const FakeJson accountsOnly = {{"accounts", earlier.memory()}, {"envelope", {{"devices", 3}}}};
    for (const std::string& content :
         {std::string("not json"), std::string(R"({"accounts":{"accounts":[]}})"),
          std::string(R"({"accounts":[],"envelope":{"devices":[],"next_device":1}})"), accountsOnly.dump()}) {
        SCOPED_TRACE(content);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(content));
        file.close();
        FakeService service;
        const FakeJson fresh = FakeStateFile::memoryOf(service);
        FakeStateFile state(service, path);
        EXPECT_FALSE(state.load());
        EXPECT_EQ(FakeStateFile::memoryOf(service), fresh);
        EXPECT_EQ(service.accounts().account("nora@veskvpn.example"), nullptr);
    }
}
