/*
 * Takes images through the controller's whole download path: an artifact is vetted, fetched into a
 * ".part" file, checked against its SHA-256, handed to the fake opener, and the client then closes
 * any tunnel and exits with code 0. Each test sets up the fake server, folder, VPN or opener,
 * starts downloadAndOpen, and reads the controller's flags and message key. Two clocks matter:
 * waitFor and settle let real socket and file work proceed, while time-outs and the pause before
 * quitting move only when the test advances the fake time. Failures before the opening step must
 * leave no partial file.
 */
#include "support/upgrade_download.h"
#include "api/http_client.h"
#include "upgrade_stack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {
// The message for artifacts refused before a request is made, as opposed to a digest mismatch
// found after the download.
const QString kUnverified = QStringLiteral("upgrade.error.unverified");

class UpgradeDownloadTest : public ::testing::Test {
protected:
    UpgradeController& controller() { return *m_stack.controller; }
    // Starts the download of `artifact` and pumps until it has failed or
    // opened the image (the quit then waits on fake time).
    TaskProbe<void> download(UpgradeArtifact artifact) {
        TaskProbe<void> probe(controller().downloadAndOpen(std::move(artifact)));
        // An EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
        // value. The wait also ends at once if the opener already holds a path from an earlier
        // download in the same test, so a second successful download needs its own wait.
        EXPECT_TRUE(m_stack.waitFor([&] { return probe.isDone() || !m_stack.opener.opened.isEmpty(); }));
        // The probe may still be unfinished here: after a successful opening, the task is waiting
        // to quit and ends only when fake time moves.
        return probe;
    }
    TaskProbe<void> download() { return download(m_stack.directArtifact()); }
    // The partial file sits beside the final image under the same name plus ".part", so the two
    // can be checked separately.
    bool partLeft() const { return QFileInfo::exists(m_stack.imagePath() + ".part"); }

    UpgradeStack m_stack;
};
}  // namespace

TEST_F(UpgradeDownloadTest, TheCheckedImageIsOpenedAndTheClientQuitsASecondLater) {
    UpgradeArtifact artifact = m_stack.directArtifact();
    // Digests must compare without regard to case; an upper-case one names the same bytes.
    artifact.sha256 = artifact.sha256->toUpper();
    // About twenty pieces over 0.4 s, so a loaded machine still reads the
    // file in more than one go.
    m_stack.artifacts.setPace(8 * 1024 * 1024);
    QList<double> progress;
    QObject::connect(m_stack.controller.get(), &UpgradeController::progressChanged,
                     [&] { progress << controller().progress(); });
    TaskProbe<void> probe = download(artifact);
    ASSERT_EQ(m_stack.opener.opened, QStringList{m_stack.imagePath()});
    EXPECT_EQ(m_stack.readFile(m_stack.imagePath()), m_stack.artifacts.image());
    EXPECT_FALSE(partLeft());
    EXPECT_TRUE(controller().done());
    EXPECT_FALSE(controller().downloading());
    EXPECT_FALSE(controller().failed());
    EXPECT_EQ(controller().downloadedPath(), m_stack.imagePath());
    ASSERT_GE(progress.size(), 2) << "progress shows while the file arrives";
    // Repeated values are allowed, but progress must never step backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // Not connected: no disconnect; the quit follows one second later.
    m_stack.envelope.time->advance(999ms);
    // Checking at 999 ms and again at 1000 ms pins the pause from both sides, so neither a shorter
    // nor a longer one passes.
    EXPECT_TRUE(m_stack.exits.codes.isEmpty());
    m_stack.envelope.time->advance(1ms);
    EXPECT_EQ(m_stack.exits.codes, QList<int>{0});
    EXPECT_TRUE(probe.isDone());
    EXPECT_EQ(m_stack.vpn.disconnects, 0);
}

TEST_F(UpgradeDownloadTest, WhileConnectedTheTunnelGetsThreeSecondsToCloseBeforeTheSecondsPause) {
    m_stack.vpn.current = VpnStatus::connected;
    // The disconnect never finishes by itself here, so only the time limit can let the quit go
    // ahead.
    m_stack.vpn.hangs = true;
    TaskProbe<void> probe = download();
    ASSERT_EQ(m_stack.opener.opened.size(), 1);
    // Lets the task reach the disconnect and begin its wait before the fake clock is moved.
    m_stack.settle(10ms);
    EXPECT_EQ(m_stack.vpn.disconnects, 1);
    // Three seconds for the tunnel plus the one-second pause make 4000 ms, so nothing may have
    // happened at 3999.
    m_stack.envelope.time->advance(3999ms);
    EXPECT_TRUE(m_stack.exits.codes.isEmpty());
    m_stack.envelope.time->advance(1ms);
    EXPECT_EQ(m_stack.exits.codes, QList<int>{0});
}

TEST_F(UpgradeDownloadTest, AConnectionThatClosesAtOnceGoesStraightToThePause) {
    // A connection still being set up counts as one to close, just like an established one.
    m_stack.vpn.current = VpnStatus::connecting;
    // The returned probe is dropped at once, and the quit must still follow.
    download();
    ASSERT_EQ(m_stack.opener.opened.size(), 1);
    m_stack.settle(10ms);
    EXPECT_EQ(m_stack.vpn.disconnects, 1);
    EXPECT_EQ(m_stack.vpn.current, VpnStatus::disconnected);
    // The disconnect finished straight away, so the full three seconds are not waited out and the
    // exit comes after 1000 ms instead of 4000.
    m_stack.envelope.time->advance(999ms);
    EXPECT_TRUE(m_stack.exits.codes.isEmpty());
    m_stack.envelope.time->advance(1ms);
    EXPECT_EQ(m_stack.exits.codes, QList<int>{0});
}

TEST_F(UpgradeDownloadTest, AFileAlreadyAtTheTargetIsReplaced) {
    QFile stale(m_stack.imagePath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older image");
    stale.close();
    // A leftover partial file must be replaced, not continued: appending to it would put foreign
    // bytes in front of the image and spoil the digest.
    QFile part(m_stack.imagePath() + ".part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("an interrupted download");
    part.close();
    download();
    EXPECT_EQ(m_stack.readFile(m_stack.imagePath()), m_stack.artifacts.image());
    EXPECT_FALSE(partLeft());
}

TEST_F(UpgradeDownloadTest, HttpFailuresMapToTheirMessages) {
    struct Case {
        FakeArtifactServer::Answer answer;
        const char* key;
    };
    const Case cases[] = {
        {FakeArtifactServer::Answer::notFound, "upgrade.error.fileNotFound"},
        {FakeArtifactServer::Answer::serverError, "upgrade.error.server"},
        {FakeArtifactServer::Answer::forbidden, "upgrade.error.network"},
    };
    // The same controller is used for all rows, so each new download also has to clear the failure
    // left by the one before.
    for (const Case& c : cases) {
        m_stack.artifacts.setAnswer(c.answer);
        TaskProbe<void> probe = download();
        ASSERT_TRUE(probe.isDone()) << c.key;
        EXPECT_TRUE(controller().failed()) << c.key;
        EXPECT_FALSE(controller().downloading()) << c.key;
        EXPECT_FALSE(controller().done()) << c.key;
        // Not found and server errors have messages of their own, while a forbidden answer gets
        // the general network one.
        EXPECT_EQ(controller().message(), c.key);
        EXPECT_FALSE(QFileInfo::exists(m_stack.imagePath())) << c.key;
        EXPECT_FALSE(partLeft()) << c.key;
    }
    EXPECT_TRUE(m_stack.opener.opened.isEmpty());
    // Trying again after a failure starts from idle and can succeed.
    m_stack.artifacts.setAnswer(FakeArtifactServer::Answer::serve);
    download();
    EXPECT_FALSE(controller().failed());
    EXPECT_TRUE(controller().message().isEmpty());
    EXPECT_TRUE(controller().done());
}

TEST_F(UpgradeDownloadTest, NoConnectionWithinThirtySecondsIsAConnectionError) {
    // This endpoint accepts the TCP connection and then goes silent, so the limit has to cover
    // more than the TCP connect itself.
    FakeEndpoint* silent = m_stack.envelope.service.addEndpoint(FakeEndpoint::Kind::hang, QHostAddress("127.0.0.3"));
    ASSERT_NE(silent, nullptr);
    UpgradeArtifact artifact = m_stack.directArtifact();
    artifact.url = QStringLiteral("https://127.0.0.3:%1/downloads/VeskVPN-1.5.0.dmg").arg(silent->port());
    TaskProbe<void> probe(controller().downloadAndOpen(artifact));
    // The clock may move only once the attempt is under way, or the thirty seconds would not be
    // measured from its start.
    ASSERT_TRUE(m_stack.waitFor([&] { return silent->acceptedConnections() > 0; }));
    m_stack.settle();
    // At 29.9 s the attempt must still be alive; the further 100 ms bring it to exactly 30 s.
    m_stack.envelope.time->advance(29'900ms);
    m_stack.settle();
    EXPECT_TRUE(controller().downloading());
    m_stack.envelope.time->advance(100ms);
    ASSERT_TRUE(m_stack.waitFor([&] { return probe.isDone(); }));
    EXPECT_EQ(controller().message(), "upgrade.error.connection");
    EXPECT_FALSE(partLeft());
}

TEST_F(UpgradeDownloadTest, TenMinutesWithoutABytesIsATimeOut) {
    m_stack.artifacts.setAnswer(FakeArtifactServer::Answer::stall);
    TaskProbe<void> probe(controller().downloadAndOpen(m_stack.directArtifact()));
    // The server stops about halfway, so this waits until the bytes it does send have arrived and
    // the idle period can begin.
    ASSERT_TRUE(m_stack.waitFor([&] { return controller().progress() >= 0.49; }));
    m_stack.settle();
    // 599.9 s plus 100 ms is ten minutes. Still running just before that also shows that the
    // thirty-second connection limit no longer applies once data has come.
    m_stack.envelope.time->advance(599'900ms);
    m_stack.settle();
    EXPECT_TRUE(controller().downloading());
    EXPECT_NEAR(controller().progress(), 0.5, 0.01);
    m_stack.envelope.time->advance(100ms);
    ASSERT_TRUE(m_stack.waitFor([&] { return probe.isDone(); }));
    EXPECT_EQ(controller().message(), "upgrade.error.timeout");
    EXPECT_FALSE(partLeft()) << "half an image never stays behind";
}

TEST_F(UpgradeDownloadTest, AWrongDigestRemovesTheFile) {
    UpgradeArtifact artifact = m_stack.directArtifact();
    // Well formed but wrong: 64 hexadecimal digits pass the check before the download, so the
    // failure can only come from comparing the finished file.
    artifact.sha256 = QString(64, QLatin1Char('a'));
    TaskProbe<void> probe = download(artifact);
    ASSERT_TRUE(probe.isDone());
    EXPECT_EQ(controller().message(), "upgrade.error.sha256Mismatch");
    EXPECT_FALSE(QFileInfo::exists(m_stack.imagePath()));
    EXPECT_FALSE(partLeft());
    EXPECT_TRUE(m_stack.opener.opened.isEmpty());
    EXPECT_FALSE(controller().done());
}

TEST_F(UpgradeDownloadTest, OnlyAnHttpsArtifactWithAFullDigestIsFetched) {
    struct Case {
        const char* name;
        QString url;
        std::optional<QString> sha256;
    };
    const QString https = m_stack.artifacts.httpsUrl(FakeArtifactServer::kImagePath);
    const QString digest = QString::fromLatin1(m_stack.artifacts.imageSha256());
    // Each row has one flaw. The short digest has 63 digits, and the non-hexadecimal one has the
    // right length, 63 times "a" plus a "g", so length alone is not enough to accept it.
    const Case cases[] = {
        {"no sha256", https, std::nullopt},
        {"an empty sha256", https, QString()},
        {"a short sha256", https, digest.left(63)},
        {"a sha256 that is not hexadecimal", https, QString(63, QLatin1Char('a')) + "g"},
        {"plain http", m_stack.artifacts.httpUrl(FakeArtifactServer::kImagePath), digest},
        {"a file url", "file:///etc/passwd", digest},
        {"no host", "https:///downloads/a.dmg", digest},
        {"not a url", "VeskVPN.dmg", digest},
    };
    for (const Case& c : cases) {
        UpgradeArtifact artifact = m_stack.directArtifact();
        artifact.url = c.url;
        artifact.sha256 = c.sha256;
        TaskProbe<void> probe = download(artifact);
        ASSERT_TRUE(probe.isDone()) << c.name;
        EXPECT_EQ(controller().message(), kUnverified) << c.name;
        EXPECT_TRUE(controller().failed()) << c.name;
        EXPECT_FALSE(controller().downloading()) << c.name;
    }
    // Gives a request sent by mistake time to reach the server, so that the empty list below means
    // something.
    m_stack.settle();
    EXPECT_TRUE(m_stack.artifacts.requests().isEmpty()) << "nothing unverifiable is downloaded";
    // The refusal has to come before any file is created, the partial one included.
    EXPECT_EQ(QDir(m_stack.downloads.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(UpgradeDownloadTest, RedirectsAreFollowedOnlyToHttps) {
    UpgradeArtifact artifact = m_stack.directArtifact();
    artifact.url = m_stack.artifacts.httpsUrl(FakeArtifactServer::kRedirectHttpPath);
    download(artifact);
    EXPECT_EQ(controller().message(), "upgrade.error.network");
    // The one request is for the redirecting address itself.
    EXPECT_EQ(m_stack.artifacts.requests().size(), 1) << "the plain-http target is never asked";
    EXPECT_FALSE(QFileInfo::exists(m_stack.imagePath()));

    artifact.url = m_stack.artifacts.httpsUrl(FakeArtifactServer::kRedirectHttpsPath);
    download(artifact);
    // Requests add up over the test: one from the refused redirect, then the second redirect and
    // the image it leads to.
    EXPECT_EQ(m_stack.artifacts.requests().size(), 3);
    EXPECT_TRUE(controller().done());
    EXPECT_EQ(m_stack.readFile(m_stack.imagePath()), m_stack.artifacts.image());
}

TEST_F(UpgradeDownloadTest, FolderTroubleIsAPermissionErrorOrNoDirectory) {
    // A Downloads folder that is a file cannot take the image (root too).
    const QString blocked = m_stack.downloads.path() + "/blocked";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    DownloadsFolder::setOverride(blocked);
    download();
    EXPECT_EQ(controller().message(), "upgrade.error.permission");
    // A directory where the part file goes cannot be replaced either.
    DownloadsFolder::setOverride(m_stack.downloads.path());
    // The inner directory makes the ".part" directory non-empty, so it cannot simply be removed to
    // make room.
    ASSERT_TRUE(QDir().mkpath(m_stack.imagePath() + ".part/inside"));
    download();
    EXPECT_EQ(controller().message(), "upgrade.error.permission");
    // The place for the file is settled before the network is used, so a folder problem costs no
    // traffic.
    EXPECT_TRUE(m_stack.artifacts.requests().isEmpty());

    DownloadsFolder::setUnavailableForTesting(true);
    download();
    EXPECT_EQ(controller().message(), "upgrade.error.noDirectory");
    EXPECT_TRUE(m_stack.opener.opened.isEmpty());
}

TEST_F(UpgradeDownloadTest, ProgressNeedsAKnownTotal) {
    controller().onProgress(40, 100);
    EXPECT_DOUBLE_EQ(controller().progress(), 0.4);
    // A total of 0 or -1 means the size is unknown. Such reports are ignored, which avoids a
    // division by zero and keeps the last value, 40 / 100 = 0.4.
    controller().onProgress(70, 0);
    controller().onProgress(70, -1);
    EXPECT_DOUBLE_EQ(controller().progress(), 0.4);

    m_stack.artifacts.setAnnouncesLength(false);
    m_stack.artifacts.setPace(2 * 1024 * 1024);
    TaskProbe<void> probe(controller().downloadAndOpen(m_stack.directArtifact()));
    ASSERT_TRUE(m_stack.waitFor([&] { return controller().downloading(); }));
    m_stack.settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(controller().downloading());
    // The value is 0 and not the 0.4 from above because starting a download resets the progress
    // first.
    EXPECT_DOUBLE_EQ(controller().progress(), 0) << "without a total the percentage stays";
    ASSERT_TRUE(m_stack.waitFor([&] { return controller().done(); }));
    EXPECT_EQ(m_stack.readFile(m_stack.imagePath()), m_stack.artifacts.image());
}

TEST_F(UpgradeDownloadTest, ASecondDownloadWhileOneRunsIsIgnored) {
    m_stack.artifacts.setPace(4 * 1024 * 1024);
    TaskProbe<void> first(controller().downloadAndOpen(m_stack.directArtifact()));
    TaskProbe<void> second(controller().downloadAndOpen(m_stack.directArtifact()));
    // The second call returns at once instead of queueing or joining the first, and must not
    // disturb its file.
    EXPECT_TRUE(second.isDone());
    ASSERT_TRUE(m_stack.waitFor([&] { return !m_stack.opener.opened.isEmpty(); }));
    EXPECT_EQ(m_stack.artifacts.requests().size(), 1);
    EXPECT_EQ(m_stack.opener.opened.size(), 1);
}

TEST_F(UpgradeDownloadTest, AnOpenFailureKeepsTheFileAndOffersToOpenItAgain) {
    m_stack.opener.result = {FileOpenResultType::noAppToOpen, QStringLiteral("no application opens this file")};
    TaskProbe<void> probe = download();
    // download() returns as soon as the opener is called, which is before the failure has been
    // handled, so the end of the task needs its own wait.
    ASSERT_TRUE(m_stack.waitFor([&] { return probe.isDone(); }));
    EXPECT_EQ(m_stack.logged("[W] open file failed: ResultType.noAppToOpen no application opens this file").size(), 1);
    EXPECT_EQ(controller().message(), "upgrade.error.openFailed");
    EXPECT_TRUE(controller().failed());
    EXPECT_TRUE(controller().done()) << "the button offers to open the installer";
    EXPECT_TRUE(QFileInfo::exists(m_stack.imagePath()));
    // Five seconds exceed even the longest way to the quit, so a client whose installer did not
    // open stays running.
    m_stack.envelope.time->advance(5s);
    EXPECT_TRUE(m_stack.exits.codes.isEmpty());

    m_stack.opener.result = {};
    // Opens the kept file again without a new download, and a success now leads to the usual quit
    // after a second.
    TaskProbe<void> again(controller().reopenDownloaded());
    ASSERT_TRUE(m_stack.waitFor([&] { return m_stack.opener.opened.size() == 2; }));
    EXPECT_EQ(m_stack.opener.opened[1], m_stack.imagePath());
    m_stack.envelope.time->advance(1s);
    EXPECT_EQ(m_stack.exits.codes, QList<int>{0});
}

TEST_F(UpgradeDownloadTest, ReopeningOpensOnlyTheImageThisRunCheckedAndUnchanged) {
    // An image under the right name that this run did not download is not opened.
    QFile planted(m_stack.imagePath());
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    // The bytes are the genuine image, so neither name nor content is what gets it refused: the
    // controller has no record of having checked it.
    planted.write(m_stack.artifacts.image());
    planted.close();
    m_stack.drive(controller().reopenDownloaded());
    EXPECT_TRUE(m_stack.opener.opened.isEmpty());
    EXPECT_EQ(m_stack.logged("[W] open file failed | no checked download in this run").size(), 1);

    // One changed after its check is not opened either; the download is offered again.
    m_stack.opener.result = {FileOpenResultType::error, QStringLiteral("refused")};
    TaskProbe<void> probe = download();
    ASSERT_TRUE(m_stack.waitFor([&] { return probe.isDone(); }));
    ASSERT_TRUE(controller().done());
    QFile swapped(m_stack.imagePath());
    ASSERT_TRUE(swapped.open(QIODevice::WriteOnly | QIODevice::Truncate));
    swapped.write("something else entirely");
    swapped.close();
    m_stack.opener.result = {};
    m_stack.drive(controller().reopenDownloaded());
    // The single entry is the download's own attempt; the altered file never reached the opener.
    EXPECT_EQ(m_stack.opener.opened.size(), 1);
    // Dropping the done state is what turns the offer from opening the file back to downloading
    // it.
    EXPECT_FALSE(controller().done());
    EXPECT_EQ(controller().message(), "upgrade.error.sha256Mismatch");
    EXPECT_EQ(m_stack.logged("[W] open file failed | the downloaded file changed after its check").size(), 1);
}

TEST_F(UpgradeDownloadTest, AResetClearsTheStateButKeepsTheDownloadedPath) {
    download();
    ASSERT_TRUE(controller().done());
    // Sets the failure, message and progress by hand, so the reset has something to clear in each
    // of them.
    controller().fail(QStringLiteral("upgrade.error.openFailed"));
    controller().onProgress(1, 2);
    controller().resetDownload();
    EXPECT_FALSE(controller().downloading());
    EXPECT_FALSE(controller().done());
    EXPECT_FALSE(controller().failed());
    EXPECT_DOUBLE_EQ(controller().progress(), 0);
    EXPECT_TRUE(controller().message().isEmpty());
    EXPECT_EQ(controller().cancelToken(), nullptr);
    // The path outlives the reset, so code that needs to know whether a download is finished must
    // look at done() and not at the path.
    EXPECT_EQ(controller().downloadedPath(), m_stack.imagePath());
}

TEST_F(UpgradeDownloadTest, ClosingTheControllerCancelsItsDownload) {
    m_stack.artifacts.setAnswer(FakeArtifactServer::Answer::stall);
    TaskProbe<void> probe(controller().downloadAndOpen(m_stack.directArtifact()));
    // Waits until the transfer is well under way, so that closing interrupts a live download with
    // a partial file on disk.
    ASSERT_TRUE(m_stack.waitFor([&] { return controller().progress() > 0.4; }));
    ASSERT_NE(controller().cancelToken(), nullptr);
    controller().onClose();
    // Fake time is not moved here, so the task can end only through the cancellation and not
    // through the idle time-out.
    ASSERT_TRUE(m_stack.waitFor([&] { return probe.isDone(); }));
    EXPECT_TRUE(controller().failed());
    EXPECT_FALSE(partLeft());
    EXPECT_TRUE(m_stack.opener.opened.isEmpty());
}
