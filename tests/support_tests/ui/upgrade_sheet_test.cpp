/*
 * Checks the upgrade sheet from what it offers for a given UpgradeInfo to how it closes, reports a
 * download and fits its window. Most tests build an info from sampleInfo(), change the part they
 * care about and open the sheet through the controller, whose pending task tells whether the wait
 * for the user is over. Download states are first set directly on the controller; the screenshot
 * fixture then runs real transfers from a local HTTPS server, with the file opener and the exit
 * replaced by fakes. A sheet has to be closed and settled before the next one is opened in the
 * same test.
 */
#include "api/api_client.h"
#include "core/app_translations.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "fake_artifact_server.h"
#include "platform/downloads_folder.h"
#include "support/event_wait.h"
#include "support/fake_app_exit.h"
#include "support/fake_file_opener.h"
#include "support/in_view.h"
#include "support/log_capture.h"
#include "support/reachable_controls.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/ui/changelog_box.h"
#include "support/ui/download_error_view.h"
#include "support/ui/download_progress_view.h"
#include "support/ui/external_link_button.h"
#include "support/ui/sheet_drag_handle.h"
#include "support/ui/store_button.h"
#include "support/ui/upgrade_dialog.h"
#include "support/ui/upgrade_panel.h"
#include "support/ui/upgrade_sheet_header.h"
#include "support/ui/upgrade_versions_row.h"
#include "support/ui/version_pill.h"
#include "support/upgrade_api.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_repository.h"
#include "support/upgrade_ui_hooks.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"
#include "test_certificates.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Without a third argument the digest is absent, which differs from one that is present but empty;
// the verification test uses both.
UpgradeArtifact artifactOf(const QString& type, const QString& url, std::optional<QString> sha256 = std::nullopt) {
    UpgradeArtifact made;
    made.type = type;
    made.url = url;
    made.sha256 = std::move(sha256);
    return made;
}

// The direct artifact comes first, and downloadableInfo() relies on that when it rewrites
// artifacts[0]. Its digest is 64 characters, the length of a SHA-256 in hex, so the download is
// offered. The flag on a changelog line makes it bold.
UpgradeInfo sampleInfo(bool force = false) {
    UpgradeInfo info;
    info.forceUpdate = force;
    info.currentVersion = QStringLiteral("1.4.2");
    info.latestVersion = QStringLiteral("1.5.0");
    info.officialWeb = QStringLiteral("https://www.veskvpn.example/download");
    info.changelog = {{QStringLiteral("Faster connections on networks that block the usual ports"), true},
                      {QStringLiteral("The node list remembers the group you opened last"), false},
                      {QStringLiteral("Fixes a crash when the tray menu opened during sign-out"), false}};
    info.artifacts = {artifactOf("direct", "https://downloads.veskvpn.example/VeskVPN-1.5.0.dmg", QString(64, 'a')),
                      artifactOf("pan", "https://pan.veskvpn.example/1")};
    return info;
}

// The sheet over the kit's window, shown through the controller as the
// start-up check shows it; the controller's client is never reached.
class UpgradeSheetTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window->resize(768, 720);
        ApiClient::Settings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
        // Each object keeps to the one made before it: client, API, repository, controller. The
        // order cannot be changed.
        client = std::make_unique<ApiClient>(settings);
        api = std::make_unique<UpgradeApi>(*client);
        repository = std::make_unique<UpgradeRepository>(*api);
        controller = std::make_unique<UpgradeController>(*repository);
        installUpgradeUi();
    }
    void TearDown() override {
        // The probe goes first because it holds a task of the controller; the controller goes
        // last, after the base teardown and the hooks.
        showing.reset();
        KitTest::TearDown();
        UpgradeUi::resetForTesting();
        controller.reset();
    }

    UpgradeDialog* open(const UpgradeInfo& info) {
        // The probe holds the task for as long as the sheet is up, and its isDone() says whether
        // the wait has ended. A second open() replaces the earlier probe.
        showing = std::make_unique<TaskProbe<void>>(controller->showDialog(info));
        settle(400ms);
        return dialog();
    }
    // Null when no modal is up, when the top one is already closing, or when its panel is
    // something other than an upgrade sheet. A sheet on its way out thus counts as gone.
    UpgradeDialog* dialog() const {
        ModalLayer* layer = topModal();
        return layer && !layer->isClosing() ? qobject_cast<UpgradeDialog*>(layer->panel()) : nullptr;
    }
    // Turns the actions into strings, so one comparison covers their kind, order, label and, for
    // links, address. A widget of another type adds no entry.
    QStringList actionNames(UpgradePanel* panel) const {
        QStringList names;
        for (QWidget* action : panel->actions()) {
            if (auto* button = qobject_cast<ActionButton*>(action))
                names << "button " + button->label();
            else if (auto* link = qobject_cast<ExternalLinkButton*>(action))
                names << "link " + link->label() + " " + link->url();
            else if (auto* later = qobject_cast<LinkButton*>(action))
                names << "text " + later->label();
        }
        return names;
    }

    // Declared in the order they depend on each other, so that destruction runs backwards from the
    // probe to the client.
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<UpgradeApi> api;
    std::unique_ptr<UpgradeRepository> repository;
    std::unique_ptr<UpgradeController> controller;
    std::unique_ptr<TaskProbe<void>> showing;
};
}  // namespace

TEST_F(UpgradeSheetTest, AnOptionalUpdateShowsEverythingAndClosesEveryWay) {
    UpgradeDialog* sheet = open(sampleInfo());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isForced());
    EXPECT_NE(sheet->dragHandle(), nullptr);
    EXPECT_NE(sheet->header()->closeButton(), nullptr);
    EXPECT_EQ(sheet->header()->forceTag(), nullptr);
    EXPECT_EQ(sheet->versionsRow()->current()->versionText(), "v1.4.2");
    EXPECT_EQ(sheet->versionsRow()->latest()->versionText(), "v1.5.0");
    ASSERT_NE(sheet->changelogBox(), nullptr);
    ASSERT_EQ(sheet->changelogBox()->lineViews().size(), 3);
    EXPECT_EQ(sheet->changelogBox()->lineViews()[0]->textStyle().weight, 700) << "a highlighted line is bold";
    EXPECT_EQ(sheet->changelogBox()->lineViews()[1]->textStyle().weight, 400);
    EXPECT_NE(sheet->panel()->laterButton(), nullptr);
    // The sheet may take at most 85 % of the window's height: 612 of 720 pixels here.
    EXPECT_LE(sheet->height(), static_cast<int>(0.85 * window->height()));

    // Each way closes it and ends the wait: Escape, the barrier, a drag, close and "later".
    const std::function<void(UpgradeDialog*)> ways[] = {
        [this](UpgradeDialog*) { pressKey(topModal(), Qt::Key_Escape); },
        [this](UpgradeDialog*) { clickAt(window.get(), QPoint(5, 5)); },
        [](UpgradeDialog* d) { drag(d->dragHandle(), QPointF(200, 10), QPointF(200, 80)); },
        [](UpgradeDialog* d) { click(d->header()->closeButton()); },
        [](UpgradeDialog* d) { click(d->panel()->laterButton()); },
    };
    // Every pass after the first opens a new sheet with a new probe, so isDone() speaks for the
    // way just tried and not for an earlier one.
    for (const auto& close : ways) {
        // The first way closes the sheet opened above.
        UpgradeDialog* shown = dialog() ? dialog() : open(sampleInfo());
        ASSERT_NE(shown, nullptr);
        close(shown);
        settle();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_TRUE(showing->isDone());
    }
}

TEST_F(UpgradeSheetTest, AShortDragLeavesTheSheetUp) {
    UpgradeDialog* sheet = open(sampleInfo());
    // Moves the handle down by 30 pixels, against the 70 that close the sheet in the test above.
    drag(sheet->dragHandle(), QPointF(200, 10), QPointF(200, 40));
    settle();
    EXPECT_NE(dialog(), nullptr);
}

TEST_F(UpgradeSheetTest, AForcedUpdateHasNoWayOutButItsActions) {
    UpgradeInfo info = sampleInfo(true);
    // The flag takes effect because the sample has a direct artifact that can be verified and an
    // official page, so the user does have a way to update.
    UpgradeDialog* sheet = open(info);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isForced());
    EXPECT_EQ(sheet->dragHandle(), nullptr);
    EXPECT_EQ(sheet->header()->closeButton(), nullptr);
    EXPECT_EQ(sheet->panel()->laterButton(), nullptr);
    ASSERT_NE(sheet->header()->forceTag(), nullptr);
    EXPECT_EQ(sheet->header()->forceTag()->text(), appText("upgrade.forceTag"));

    pressKey(topModal(), Qt::Key_Escape);
    clickAt(window.get(), QPoint(5, 5));
    // There is no handle to pull, so the sheet and its header are dragged instead, by about 290
    // pixels, far more than closes an optional sheet.
    drag(sheet, QPointF(200, 8), QPointF(200, 300));
    drag(sheet->header(), QPointF(100, 10), QPointF(100, 300));
    settle();
    // Compared with the pointer from open(): the same sheet must still be there, not one that
    // closed and came back.
    EXPECT_EQ(dialog(), sheet);
    EXPECT_FALSE(showing->isDone());
    // Something else closing it brings it back: it ends only when the client quits.
    topModal()->close();
    settle();
    // Only asks for a sheet, not for the same one, since the layer that held the first was closed.
    // The wait must still be pending.
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(showing->isDone());
}

TEST_F(UpgradeSheetTest, AForcedFlagThatDoesNotApplyShowsTheTagOnAClosableSheet) {
    UpgradeInfo info = sampleInfo(true);
    // A store artifact alone is no way to update for this build, and the official page is removed
    // too. Holding the user would leave nothing to do, so the sheet can be closed although the tag
    // still shows.
    info.artifacts = {artifactOf("appstore", "https://apps.apple.com/app/id1")};
    info.officialWeb.reset();
    UpgradeDialog* sheet = open(info);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isForced());
    EXPECT_NE(sheet->header()->forceTag(), nullptr);
    EXPECT_NE(sheet->header()->closeButton(), nullptr);
    EXPECT_EQ(actionNames(sheet->panel()), QStringList{"text " + appText("upgrade.later")})
        << "no way of this build: only \"later\"";
}

TEST_F(UpgradeSheetTest, TheDirectActionsComeInTheirOrder) {
    UpgradeInfo info = sampleInfo();
    // Mixed on purpose. The expected list has one button although there are two direct artifacts,
    // keeps the two pan links in their given order, leaves out the store and ends with the
    // official page and "later".
    info.artifacts = {artifactOf("pan", "https://pan.example/1"),
                      artifactOf("direct", "https://d.example/a.dmg", QString(64, 'b')),
                      artifactOf("appstore", "https://apps.example/1"), artifactOf("pan", "https://pan.example/2"),
                      artifactOf("direct", "https://d.example/second.dmg", QString(64, 'c'))};
    UpgradeDialog* sheet = open(info);
    EXPECT_EQ(actionNames(sheet->panel()),
              (QStringList{"button " + appText("upgrade.downloadInstall"),
                           "link " + appText("upgrade.panDownload") + " https://pan.example/1",
                           "link " + appText("upgrade.panDownload") + " https://pan.example/2",
                           "link " + appText("upgrade.officialWeb") + " https://www.veskvpn.example/download",
                           "text " + appText("upgrade.later")}));
    closeDialog();
    settle();

    // Only a store artifact: the official page stands in; without it nothing but "later".
    info.artifacts = {artifactOf("appstore", "https://apps.example/1")};
    // The pointer from the first open() belongs to a closed sheet, so it is replaced before the
    // panel is read again.
    sheet = open(info);
    EXPECT_EQ(actionNames(sheet->panel()),
              (QStringList{"link " + appText("upgrade.officialWeb") + " https://www.veskvpn.example/download",
                           "text " + appText("upgrade.later")}));
    // No changelog, no box.
    closeDialog();
    settle();
    info.changelog.clear();
    EXPECT_EQ(open(info)->changelogBox(), nullptr);
}

TEST_F(UpgradeSheetTest, TheDownloadStateShowsInThePanel) {
    UpgradeDialog* sheet = open(sampleInfo());
    UpgradePanel* panel = sheet->panel();
    ASSERT_NE(panel->downloadButton(), nullptr);
    EXPECT_TRUE(panel->progressView()->isHidden());
    EXPECT_TRUE(panel->errorView()->isHidden());

    // The controller is driven by hand from here: no transfer runs, and the panel has to follow
    // the state alone.
    controller->resetDownload();
    controller->onProgress(2, 5);
    settle(0ms);
    // 2 of 5 bytes is a progress of 0.4.
    EXPECT_DOUBLE_EQ(panel->progressView()->progress(), 0.4);
    // The failure is given as a text key, and the error view shows the translated text for it.
    controller->fail(QStringLiteral("upgrade.error.server"));
    settle(0ms);
    EXPECT_TRUE(panel->progressView()->isHidden());
    EXPECT_FALSE(panel->errorView()->isHidden());
    EXPECT_EQ(panel->errorView()->messageText(), appText("upgrade.error.server"));
    // After a failure the button returns to its first label instead of staying on the one for a
    // running download.
    EXPECT_EQ(panel->downloadButton()->label(), appText("upgrade.downloadInstall"));
    EXPECT_TRUE(panel->downloadButton()->isTapEnabled()) << "the user can try again";

}

TEST_F(UpgradeSheetTest, ADirectArtifactTheClientCannotVerifyOffersNoDownload) {
    // Only an https image with a full SHA-256 can be fetched and checked; a
    // button for any other could only fail. The other ways stay.
    struct Case {
        // Names the case in the failure output, since the checks below are the same for all of
        // them.
        const char* what;
        UpgradeArtifact direct;
    };
    const Case cases[] = {
        {"plain http", artifactOf("direct", "http://d.example/a.dmg", QString(64, 'a'))},
        {"no digest", artifactOf("direct", "https://d.example/a.dmg")},
        {"an empty digest", artifactOf("direct", "https://d.example/a.dmg", QString())},
        {"a short digest", artifactOf("direct", "https://d.example/a.dmg", QString(40, 'a'))},
    };
    // Each artifact is tried twice: in an optional update with other ways beside it, then in a
    // forced one where it is the only thing offered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpgradeInfo info = sampleInfo();
        info.artifacts = {c.direct, artifactOf("pan", "https://pan.example/1")};
        UpgradeDialog* sheet = open(info);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->panel()->downloadButton(), nullptr);
        EXPECT_EQ(actionNames(sheet->panel()),
                  (QStringList{"link " + appText("upgrade.panDownload") + " https://pan.example/1",
                               "link " + appText("upgrade.officialWeb") + " https://www.veskvpn.example/download",
                               "text " + appText("upgrade.later")}));
        closeDialog();
        settle();

        // Forced, with nothing else to take: nothing this build can obtain,
        // so the sheet does not hold the user.
        UpgradeInfo only = sampleInfo(true);
        // With the official page gone as well, the artifact that cannot be verified is all that is
        // left, and the force flag must not apply.
        only.artifacts = {c.direct};
        only.officialWeb.reset();
        sheet = open(only);
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(sheet->isForced());
        EXPECT_EQ(actionNames(sheet->panel()), QStringList{"text " + appText("upgrade.later")});
        closeDialog();
        settle();
    }
}

TEST_F(UpgradeSheetTest, ThePercentageIsRounded) {
    DownloadProgressView view;
    // Rounds to the nearest whole percent: 0.404 gives 40% and 0.405 gives 41%. 0.999 therefore
    // reads 100% shortly before the download is complete.
    const std::pair<double, const char*> cases[] = {
        {0, "0%"}, {0.404, "40%"}, {0.405, "41%"}, {0.999, "100%"}, {1, "100%"}};
    for (const auto& [progress, text] : cases) {
        view.setProgress(progress);
        EXPECT_EQ(view.percentText(), text) << progress;
    }
}

TEST_F(UpgradeSheetTest, LinksOpenOnlyHttpAndHttpsAddresses) {
    LogCapture log(*time);
    UrlRecorder browser;
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://www.veskvpn.example/download", true},
        {"http://mirror.veskvpn.example/1", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://files.example/VeskVPN.dmg", false},
        {"veskvpn://open", false},
        {"//www.example/no-scheme", false},
        {"not a url", false},
    };
    // Counts the refusals so far, because the log keeps the lines of earlier cases. Each refused
    // address must add exactly one warning and each opened one none; the six refused cases below
    // bring it to 6.
    int refused = 0;
    for (const Case& c : cases) {
        // The recorder also collects across the loop, so only the growth during this tap is
        // compared.
        const qsizetype before = browser.opened.size();
        ExternalLinkButton button(QStringLiteral("upgrade.officialWeb"), QString::fromLatin1(c.url));
        button.tap();
        EXPECT_EQ(browser.opened.size() - before, c.opened ? 1 : 0) << c.url;
        if (!c.opened) ++refused;
        EXPECT_EQ(log.lines().filter("[W] upgrade link not opened").size(), refused) << c.url;
    }
    EXPECT_EQ(browser.opened.first(), QUrl("https://www.veskvpn.example/download"));

    // The store button too, and it is off without a store artifact.
    UpgradeInfo info = sampleInfo();
    // A StoreButton takes the artifact whose type it is given, so the first button gets an address
    // that must be refused and the second one that may be opened.
    info.artifacts = {artifactOf("appstore", "javascript:void(0)"), artifactOf("playstore", "https://play.example/x")};
    StoreButton appStore(info, QStringLiteral("appstore"));
    EXPECT_EQ(appStore.label(), appText("upgrade.goAppStore"));
    appStore.tap();
    StoreButton playStore(info, QStringLiteral("playstore"));
    EXPECT_EQ(playStore.label(), appText("upgrade.goPlayStore"));
    playStore.tap();
    EXPECT_EQ(browser.opened.last(), QUrl("https://play.example/x"));
    // One more warning than after the loop, 7 in all: the refused App Store address added it and
    // the Play Store one added nothing.
    EXPECT_EQ(log.lines().filter("[W] upgrade link not opened").size(), refused + 1);
    info.artifacts.clear();
    StoreButton none(info, QStringLiteral("appstore"));
    // The button can still be made without a matching artifact; it just does not take taps.
    EXPECT_FALSE(none.isTapEnabled());
}

TEST_F(UpgradeSheetTest, ExternalLinksAreFortyEightHigh) {
    UpgradeDialog* sheet = open(sampleInfo());
    // The download button and "later" are passed over, as the fixed height and full width are
    // asked only of the links.
    for (QWidget* action : sheet->panel()->actions())
        if (qobject_cast<ExternalLinkButton*>(action)) {
            EXPECT_EQ(action->height(), 48);
            EXPECT_EQ(action->width(), sheet->panel()->width());
        }
}

TEST_F(UpgradeSheetTest, ALongChangelogScrollsWithTheSheetNotInsideItsBox) {
    UpgradeInfo info = sampleInfo();
    info.changelog.clear();
    // Thirty lines are enough to outgrow the sheet. Every seventh (7, 14, 21 and 28) is
    // highlighted, so bold lines are measured among the plain ones.
    for (int i = 1; i <= 30; ++i) info.changelog.append({QStringLiteral("Change number %1").arg(i), i % 7 == 0});
    UpgradeDialog* sheet = open(info);
    ASSERT_NE(sheet, nullptr);
    ChangelogBox* box = sheet->changelogBox();
    // The one scroll area is the sheet's own; a second would mean that the changelog scrolls
    // separately.
    EXPECT_EQ(sheet->findChildren<QAbstractScrollArea*>().size(), 1) << "the box scrolls inside the scrolling sheet";
    ASSERT_TRUE(sheet->isScrollable());
    // Every line lies whole in the box; the sheet's body brings the last into view.
    const QRect inBox(QPoint(), box->size());
    // The line's corner is mapped to the box's coordinates before comparing, so the check holds
    // however deep the line is nested. A line that the box cuts off would reach outside the
    // rectangle.
    for (PlainTextView* line : box->lineViews())
        EXPECT_TRUE(inBox.contains(QRect(line->mapTo(box, QPoint()), line->size()))) << qPrintable(line->text());
    QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle(50ms);
    EXPECT_TRUE(isWhollyInView(box->lineViews().last(), window.get())) << boxOf(box->lineViews().last(), window.get());
}

// At the smallest window every way to get the update and "upgrade.later" lie
// whole in view without scrolling, with or without the state row.
TEST_F(UpgradeSheetTest, EveryActionStaysInViewInTheSmallestWindow) {
    // Resized before the sheet is opened, so that it is laid out for this size from the start.
    window->resize(576, 448);
    settle();
    UpgradeDialog* sheet = open(sampleInfo());
    ASSERT_NE(sheet, nullptr);
    // 0.85 × 448 is 380.8, cut to 380; the extra pixel allows for a height that was rounded up to
    // 381.
    EXPECT_LE(sheet->height(), static_cast<int>(0.85 * 448) + 1);
    // The download button, the pan link, the official page and "later". The count makes sure that
    // the loop below does not pass with an action missing.
    ASSERT_EQ(sheet->panel()->actions().size(), 4);
    // The idle state has to come first, because the failure set in the second pass stays and its
    // row takes height from the actions.
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "idle");
        if (failed) {
            controller->fail(QStringLiteral("upgrade.error.network"));
            settle(300ms);
            ASSERT_TRUE(sheet->panel()->errorView()->isVisible());
            EXPECT_TRUE(isWhollyInView(sheet->panel()->errorView(), window.get()))
                << boxOf(sheet->panel()->errorView(), window.get());
        }
        for (QWidget* action : sheet->panel()->actions())
            EXPECT_TRUE(isWhollyInView(action, window.get())) << boxOf(action, window.get());
    }
    expectControlsReachable(window.get(), "upgrade sheet at 576 x 448");
}

// Adds to the sheet fixture what a real download needs: a local HTTPS server with its own
// certificate authority, a temporary downloads folder, and fakes in place of the file opener and
// the exit.
class UpgradeSheetScreenshotTest : public UpgradeSheetTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        UpgradeSheetTest::SetUp();
        // A fatal failure in SetUp() keeps the test body from running, so no picture is taken
        // without a folder or a server.
        ASSERT_TRUE(downloads.isValid());
        DownloadsFolder::setOverride(downloads.path());
        ASSERT_TRUE(server.listen());
        server.setPace(32 * 1024 * 1024);
        // Replaces the base's controller with one that accepts the test authority, without which
        // the server's certificate would be refused. It has to happen before open(), since the
        // probe holds a task of the controller that shows the sheet.
        controller = std::make_unique<UpgradeController>(*repository,
                                                         UpgradeController::Settings{{certificates.caCertificate()}});
    }
    void TearDown() override {
        // The transfer is stopped and waited for before the folder override is lifted and the
        // controller destroyed, so that no download is still running when they go. If it does not
        // end within the 10 s of waitFor(), the teardown goes on all the same.
        controller->onClose();
        waitFor([this] { return !controller->downloading(); });
        DownloadsFolder::setOverride({});
        UpgradeSheetTest::TearDown();
    }
    template <typename Done>
    bool waitFor(Done done) {
        return waitUntil(done, 10s, *time);
    }
    UpgradeInfo downloadableInfo(bool force = false) const {
        UpgradeInfo info = sampleInfo(force);
        // The first artifact of sampleInfo() is the direct one. Address and digest are changed
        // together, because the image is checked against this digest before it is opened.
        info.artifacts[0].url = server.httpsUrl(FakeArtifactServer::kImagePath);
        info.artifacts[0].sha256 = QString::fromLatin1(server.imageSha256());
        return info;
    }

    // Must stay above the server: members are initialised in the order they are declared, and the
    // server's certificate is issued from this object.
    TestCertificates certificates;
    FakeArtifactServer server{QHostAddress::LocalHost, certificates.issueServerCertificate({QHostAddress::LocalHost})};
    QTemporaryDir downloads;
    FakeFileOpener opener;
    FakeAppExit exits;
};

TEST_P(UpgradeSheetScreenshotTest, NormalForcedDownloadingFailedAndDone) {
    applyScreenVariant(window.get(), variant());
    settle();
    const QString prefix = QStringLiteral("upgrade-") + variant().tag() + u'-';

    UpgradeDialog* sheet = open(downloadableInfo());
    ASSERT_NE(sheet, nullptr);
    saveScreenshot(window.get(), prefix + "normal");

    // Downloading: the server holds the transfer at 40 %.
    server.setAnswer(FakeArtifactServer::Answer::stall);
    server.setStallFraction(0.4);
    click(sheet->panel()->downloadButton());
    // Slightly below 0.4, because the share of whole bytes received need not be exactly 0.4. From
    // 0.399 on, the rounded text already reads 40%.
    ASSERT_TRUE(waitFor([this] { return controller->progress() >= 0.399; }));
    settle(300ms);
    EXPECT_EQ(sheet->panel()->progressView()->percentText(), "40%");
    EXPECT_EQ(sheet->panel()->downloadButton()->label(), appText("upgrade.downloading"));
    // The button is off while a transfer runs, so the next step has to end this one before it can
    // tap again.
    EXPECT_FALSE(sheet->panel()->downloadButton()->isTapEnabled());
    saveScreenshot(window.get(), prefix + "downloading");

    // An error: the file is gone from the server.
    controller->onClose();
    // Ending the held transfer takes a moment. Without this wait the tap below could meet a button
    // that is still off, and no new request would be made.
    ASSERT_TRUE(waitFor([this] { return !controller->downloading(); }));
    server.setAnswer(FakeArtifactServer::Answer::notFound);
    // The same sheet stays up through all these states, so its pointer remains good and each tap
    // starts the next attempt.
    click(sheet->panel()->downloadButton());
    ASSERT_TRUE(waitFor([this] { return controller->failed(); }));
    settle(300ms);
    EXPECT_EQ(sheet->panel()->errorView()->messageText(), appText("upgrade.error.fileNotFound"));
    saveScreenshot(window.get(), prefix + "error");

    // Done: the checked image went to the installer; the client quits a second later.
    server.setAnswer(FakeArtifactServer::Answer::serve);
    click(sheet->panel()->downloadButton());
    // The opener is called only once the image has passed its check, so an entry here stands for
    // the whole path from request to verified file.
    ASSERT_TRUE(waitFor([this] { return !opener.opened.isEmpty(); }));
    settle(300ms);
    EXPECT_EQ(sheet->panel()->downloadButton()->label(), appText("upgrade.openInstall"));
    saveScreenshot(window.get(), prefix + "done");
    // The picture above is taken 300 ms after the hand-over, before the quit is due; this second
    // carries fake time past it.
    settle(1s);
    // Exactly one exit with code 0: a second request to quit would add an entry and fail the
    // comparison.
    EXPECT_EQ(exits.codes, QList<int>{0});
    closeDialog();
    settle();

    // The direct artifact can be downloaded and verified, so the force flag applies and the
    // picture shows the sheet without its close button and "later".
    open(downloadableInfo(true));
    saveScreenshot(window.get(), prefix + "forced");
}

INSTANTIATE_SCREEN_VARIANTS(UpgradeSheetScreenshotTest);
