/*
 * Checks the sheet that fetches a subscription address and copies it to the clipboard. A test
 * scripts the service's answer, opens the page and waits for loading to end, then checks the
 * warning, the copy button and the clipboard. The answer has to be scripted before the page is
 * built, because the page is loading as soon as it exists. Other tests cover a failed request,
 * repeated taps and a sheet closed before its answer arrives.
 */
#include "nodes_ui_fixture.h"

#include "account/user_api.h"
#include "account/user_repository.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "nodes/ui/node_export_page.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace std::chrono_literals;

namespace {

constexpr char kSubscribeUrlPath[] = "/api/v1/app/user/subscribeUrl";

class NodeExportTest : public NodesUiTest {
protected:
    void SetUp() override {
        NodesUiTest::SetUp();
        // The repository works through the API object, so the API is built first. It is also
        // declared first, which makes it the last of the two to be destroyed.
        api = std::make_unique<UserApi>(*s().envelope.api);
        repository = std::make_unique<UserRepository>(*api);
    }
    void answer(FakeJson data, std::chrono::milliseconds delay = {}) {
        // Scripts the next answer for the path. A test that opens the page several times calls
        // this before each opening; without it the fake service's own account answers.
        FakeAnswer scripted = FakeAnswer::ok(std::move(data));
        scripted.delay = delay;
        s().envelope.service.setAnswer(kSubscribeUrlPath, scripted, 1);
    }
    // The page in its sheet, once its answer is in.
    // The sheet as the nodes page opens it.
    void open() {
        auto* opened = new NodeExportPage(repository.get());
        completion = openAppSheet(opened, appText("nodes.export"), true, opened->copyButton());
    }
    NodeExportPage* openLoaded() {
        open();
        settle(50ms);
        auto* page = topPanelOf<NodeExportPage>(host);
        // ASSERT macros cannot be used in a function that returns a value. So the check reports
        // the failure, null is returned, and the caller's ASSERT_TRUE stops the test.
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        EXPECT_TRUE(s().waitFor([&] { return !page->isLoading(); }));
        settle(400ms);
        return page;
    }

    std::unique_ptr<UserApi> api;
    std::unique_ptr<UserRepository> repository;
    std::shared_ptr<ModalCompletion> completion;
};

}  // namespace

TEST_F(NodeExportTest, TheWarningNamesTheTimeLimitOnlyForTheIntegerOneAndAPositiveMinuteCount) {
    struct Case {
        FakeJson data;
        QString warning;
    };
    const QString general = appText("nodes.export.warning");
    // The first case sends flag and minutes as text and gets the time limit. The second has the
    // flag on but 0 minutes, and the third sends the boolean true, which does not count as 1, so
    // both get the general warning.
    const Case cases[] = {
        {{{"subscribe_url", "https://s.example/1"}, {"ttl_enable", "1"}, {"ttl_minutes", "30"}},
         appText("nodes.export.warning_ttl", {{"minutes", "30"}})},
        {{{"subscribe_url", "https://s.example/2"}, {"ttl_enable", 1}, {"ttl_minutes", 0}}, general},
        {{{"subscribe_url", "https://s.example/3"}, {"ttl_enable", true}, {"ttl_minutes", 30}}, general},
    };
    for (const Case& c : cases) {
        answer(c.data);
        NodeExportPage* page = openLoaded();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->warningView()->text(), c.warning) << c.data.dump();
        EXPECT_EQ(page->copyButton()->label(), appText("nodes.export.copy"));
        EXPECT_TRUE(page->copyButton()->isTapEnabled());
        // Closing the sheet lets the next round find its own page on top, not this one.
        closeTopSheet();
    }
    const QList<FakeRequest> requests = s().envelope.service.requestsTo(kSubscribeUrlPath);
    ASSERT_EQ(requests.size(), 3) << "one request per opening";
    EXPECT_TRUE(requests[0].sealed);
    EXPECT_TRUE(requests[0].opened.is_null() || requests[0].opened.empty()) << "posted without a body";
}

TEST_F(NodeExportTest, ADoubleTapCopiesOnceClosesTheSheetAndToastsOnce) {
    NodeExportPage* page = openLoaded();
    ASSERT_TRUE(page);
    // The fake service's account without a time limit.
    EXPECT_EQ(page->warningView()->text(), appText("nodes.export.warning"));
    ASSERT_TRUE(page->info());
    const QString url = page->info()->subscribeUrl;
    EXPECT_TRUE(url.startsWith("https://sub.veskvpn.example/")) << url.toStdString();
    // The clipboard is marked twice: "before" shows that the first tap copies, "after" shows that
    // nothing is written again.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    s().toasts.shown.clear();
    QPointer<NodeExportPage> guarded(page);
    click(page->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    QGuiApplication::clipboard()->setText(QStringLiteral("after"));
    // The page may be gone after the first tap, hence the guard. copy() is also called directly,
    // because that path does not depend on the button being enabled.
    if (guarded) click(page->copyButton());
    if (guarded) page->copy();
    settle(600ms);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "after") << "the second tap copied nothing";
    EXPECT_EQ(s().toasts.shown, QStringList{toastText("success", "nodes.export.copied")});
    EXPECT_FALSE(topPanelOf<NodeExportPage>(host));
}

TEST_F(NodeExportTest, NoUrlOrAFailedRequestLeavesTheButtonUnavailable) {
    // The address decides about the button and the time limit about the warning, each on its own.
    // So an empty address still shows the 5 minutes, sent here as a number.
    answer({{"subscribe_url", ""}, {"ttl_enable", "1"}, {"ttl_minutes", 5}});
    NodeExportPage* page = openLoaded();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->copyButton()->label(), appText("nodes.export.unavailable"));
    EXPECT_FALSE(page->copyButton()->isTapEnabled());
    EXPECT_EQ(page->warningView()->text(), appText("nodes.export.warning_ttl", {{"minutes", "5"}}));
    // Goes past the disabled button: without an address copy() itself must do nothing.
    page->copy();
    EXPECT_FALSE(page->isCopied());
    closeTopSheet();

    s().envelope.service.setAnswer(kSubscribeUrlPath, FakeAnswer::error(500, "APP_INTERNAL", "boom"), 1);
    s().toasts.shown.clear();
    page = openLoaded();
    ASSERT_TRUE(page);
    // After a failure there is no info at all, so the warning falls back to the general one.
    EXPECT_FALSE(page->info());
    EXPECT_EQ(page->copyButton()->label(), appText("nodes.export.unavailable"));
    EXPECT_FALSE(page->copyButton()->isTapEnabled());
    EXPECT_EQ(page->warningView()->text(), appText("nodes.export.warning"));
    EXPECT_TRUE(s().toasts.shown.isEmpty()) << "nothing is shown for the failure";

    // While loading: the general warning and a busy, disabled copy button.
    answer({{"subscribe_url", "https://s.example/x"}}, 400ms);
    NodeExportPage loading(repository.get());
    EXPECT_TRUE(loading.isLoading());
    EXPECT_TRUE(loading.copyButton()->isLoading());
    EXPECT_FALSE(loading.copyButton()->isTapEnabled());
    EXPECT_EQ(loading.warningView()->text(), appText("nodes.export.warning"));
    // The page lives on this function's stack, so the test waits for the answer to arrive before
    // the page is destroyed.
    EXPECT_TRUE(s().waitFor([&] { return !loading.isLoading(); }));
}

TEST_F(NodeExportTest, ASheetClosedBeforeTheAnswerTakesNothing) {
    // The 3 s delay leaves time to close the sheet while the request is still under way.
    answer({{"subscribe_url", "https://s.example/late"}, {"ttl_enable", "1"}, {"ttl_minutes", 30}}, 3s);
    open();
    settle(400ms);
    auto* page = topPanelOf<NodeExportPage>(host);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->isLoading());
    closeTopSheet();
    ASSERT_FALSE(topPanelOf<NodeExportPage>(host));
    s().toasts.shown.clear();
    // Makes sure that the request really went out. Otherwise the missing toast would prove
    // nothing.
    EXPECT_TRUE(s().waitFor([&] { return s().envelope.service.requestsTo(kSubscribeUrlPath).size() == 1; }));
    // Waits past the delay, so that the late answer comes in with the page already closed.
    settle(3s);
    s().settle(500ms);
    EXPECT_TRUE(s().toasts.shown.isEmpty());
}
