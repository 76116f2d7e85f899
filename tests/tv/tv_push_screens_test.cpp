/*
 * Drives the TV push page and sheet with clicks and typed text, over a real TvPushController and
 * FakeTv. The widgets follow the controller's state: pairing form, paired panel, lost-pairing
 * view. The tests change that state through TV events or through the controller, then look the
 * widgets up again. settle() and until() move the clock as well as the event queue, so polls and
 * toasts go on while a test waits. Screens live either in a page inside the window or in a modal
 * sheet on its overlay, and the helpers choose between them by whether a page is open.
 */
#include "tv_push_stack.h"

#include "fake_nodes.h"

#include "core/app_translations.h"
#include "core/local_storage.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "support/in_view.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"
#include "tv/country_flag.h"
#include "tv/ui/tv_push_page.h"
#include "tv/ui/tv_push_views.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The TV push screens over the controller and the fake TV, in a themed
// window with its overlay, in English.
class TvPushScreensTest : public ::testing::Test {
protected:
    // The controller is made here with TvPushDialogPrompts, so the verification code appears in a
    // real dialog that the tests confirm or close. The locale is set before any widget exists, so
    // the texts are built in English.
    TvPushScreensTest() : s(false) {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        s.makeController(std::make_unique<TvPushDialogPrompts>());
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        window->setAutoFillBackground(true);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        host = OverlayHost::install(window.get());
        window->show();
        // Qt gives keyboard focus only to widgets in the active window, and the IP field test
        // types into its editor.
        QApplication::setActiveWindow(window.get());
        pumpEvents();
    }
    ~TvPushScreensTest() override {
        // The page is a child of the window and is deleted with it, so the pointer is dropped
        // first. The window goes here in the body, while the controller its widgets refer to is
        // still alive.
        page = nullptr;
        settle(1s);
        window.reset();
        pumpEvents();
        // Plain event processing does not carry out a pending deleteLater() at this loop level, so
        // the deferred deletes are sent explicitly before the fixture's members go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    TvPushController& controller() { return *s.controller; }

    // Handles waiting events, advances the clock, then deletes widgets released with deleteLater()
    // and handles what that caused. Without the explicit deletes, findChild() could still return a
    // widget from a view already replaced.
    void settle(std::chrono::milliseconds by = 400ms) {
        pumpEvents();
        s.stack.advance(by, 50ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pumpEvents();
    }
    // Alternates between sockets and clock: up to 100 rounds, each waiting at most 50 ms for the
    // condition and then moving time by 50 ms. Up to 5 s of timers can therefore run out during
    // one call. The last evaluation counts a condition that came true in the final round.
    template <typename Done>
    bool until(Done done) {
        for (int round = 0; round < 100 && !done(); ++round) {
            s.stack.waitFor(done, 50ms);
            settle(50ms);
        }
        return done();
    }

    TvPushPage* openPage() {
        page = new TvPushPage(controller(), window.get());
        page->setGeometry(window->rect());
        // Puts the page beneath its siblings in the window, so that the overlay with its dialogs
        // and toasts stays on top.
        page->lower();
        page->show();
        settle();
        return page;
    }
    // Looks for a widget by type on the open page and gives null when there is no page. The result
    // is good until the next change of state, which may replace the view.
    template <typename T>
    T* shown() const {
        return page ? page->findChild<T*>() : nullptr;
    }
    ModalLayer* topModal() const { return host->modalLayers().isEmpty() ? nullptr : host->modalLayers().last(); }

    // The fake service's showcase list: every region the TV can take.
    void useShowcaseNodes() {
        FakeNodes fake;
        QList<ServerNode> nodes;
        // Passes each entry through its JSON text and ServerNode::fromJson, so the screens get
        // nodes parsed like those of a service reply.
        for (const FakeNodeEntry& entry : FakeNodes::showcaseCatalogue(QStringLiteral("127.0.0.1"), {9}))
            nodes << ServerNode::fromJson(WireJson::parse(fake.nodeJson(entry).dump()));
        s.stack.useNodes(nodes);
    }
    // The sheet as the home screen's TV entry opens it.
    std::unique_ptr<TaskProbe<std::optional<QVariant>>> openSheet() {
        // The returned probe holds the unfinished showAppSheet() task. Callers keep it until they
        // have closed the sheet.
        auto* body = new TvPushBody(controller());
        return std::make_unique<TaskProbe<std::optional<QVariant>>>(showAppSheet<QVariant>(
            body, appText(QStringLiteral("tv_push.title")), true, TvPushPanelMaker().actionRowOf(body)));
    }
    // HK: three nodes, two sealed; JP: one, not sealed.
    void useNodes() {
        s.stack.useNodes({testNode(21, QStringLiteral("HK"), true, QStringLiteral("Hong Kong 01")),
                          testNode(22, QStringLiteral("HK"), true, QStringLiteral("Hong Kong 02 <b>IPLC</b>")),
                          testNode(23, QStringLiteral("HK"), false), testNode(31, QStringLiteral("JP"), false)});
    }
    // Pairs through the form (on the page, or in the sheet) and its code dialog.
    void pairThroughTheForm() {
        // Without a page the form is looked up in the top panel, so a test for the sheet must not
        // leave a page open.
        TvManualPairForm* form = page ? shown<TvManualPairForm>() : topPanel<TvManualPairForm>();
        // A failed ASSERT leaves just this helper and not the calling test, which then goes on
        // with an unpaired controller.
        ASSERT_NE(form, nullptr);
        form->ipField()->setText(QStringLiteral("127.0.0.1"));
        form->portField()->setText(QString::number(s.port));
        click(form->connectButton());
        ASSERT_TRUE(until([&] { return topPanel<ConfirmDialog>() != nullptr; }));
        confirmTop();
        // Waits for the first status as well, so callers may dereference tvStatus() right after
        // this helper.
        ASSERT_TRUE(until([&] { return controller().paired() && controller().tvStatus().has_value(); }));
        // Events reach only an open stream.
        ASSERT_TRUE(until([&] { return s.tv.openStreams() > 0; }));
        settle();
    }
    template <typename T>
    T* topPanel() const {
        return topPanelOf<T>(host);
    }
    void confirmTop() {
        auto* dialog = topPanel<ConfirmDialog>();
        ASSERT_NE(dialog, nullptr);
        ActionButton* confirm = nullptr;
        // Picks the button by its label. Both sides come from appText(), so this works in
        // whichever locale is set.
        for (ActionButton* button : dialog->findChildren<ActionButton*>())
            if (button->label() == appText("common.confirm")) confirm = button;
        ASSERT_NE(confirm, nullptr);
        click(confirm);
        // Leaves time for the dialog to close, so that a later topPanel() does not find it again.
        settle(600ms);
    }

    TvPushStack s;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;
    // Owned by the window as its Qt parent. Null also means that the screens are tested in the
    // sheet.
    TvPushPage* page = nullptr;

private:
    std::optional<QString> m_savedLocale;
};

// Walks through the three views of the page: form, paired, lost pairing. Reconnect must clear both
// lostPairing() and paired(), otherwise the page would not get back to the form.
TEST_F(TvPushScreensTest, TheSwitchFollowsThePairingAndReconnectGoesBackToTheForm) {
    openPage();
    EXPECT_NE(shown<TvPairingView>(), nullptr);
    pairThroughTheForm();
    EXPECT_NE(shown<TvPairedView>(), nullptr);
    // Sets the lost state directly, without the TV replies that would lead to it.
    controller().markUnpaired();
    settle();
    TvLostPairingView* lost = shown<TvLostPairingView>();
    ASSERT_NE(lost, nullptr);
    click(lost->reconnectButton());
    settle();
    EXPECT_FALSE(controller().lostPairing());
    EXPECT_FALSE(controller().paired());
    EXPECT_NE(shown<TvPairingView>(), nullptr);
}

TEST_F(TvPushScreensTest, TheFormChecksThePortAndStoresWhatItSubmits) {
    LocalStorage& storage = s.stack.storage;
    openPage();
    TvManualPairForm* form = shown<TvManualPairForm>();
    ASSERT_NE(form, nullptr);
    // Only digits and dots reach the IP field.
    auto* ipEditor = qobject_cast<QLineEdit*>(form->ipField()->editor());
    ASSERT_NE(ipEditor, nullptr);
    ipEditor->setFocus();
    // The letters a, b and x are dropped as they are typed, which leaves 127.0.0.1. The keys go to
    // the inner line edit, because setText() would not show what happens to typed input.
    typeText(ipEditor, QStringLiteral("1a2b7.0x.0.1"));
    EXPECT_EQ(form->ipField()->text(), "127.0.0.1");

    for (const char* port : {"0", "70000"}) {
        form->portField()->setText(QString::fromLatin1(port));
        // The form stops a port outside 1 to 65535 itself: nothing is stored, no request goes out
        // and no toast appears. A bad address handed straight to the controller's pairManually()
        // does show a toast.
        s.stack.account.drive(form->submit());
        EXPECT_FALSE(storage.contains(TvManualPairForm::kIpKey)) << port;
    }
    EXPECT_EQ(s.tv.openedBodies().size(), 0);
    EXPECT_TRUE(s.toasts().isEmpty());

    // An empty port pairs on 19876 and stores it.
    FakeTv defaultTv;
    // listen() gives 0 when the port cannot be had, for instance because another program holds it;
    // the test is then skipped and not failed.
    if (defaultTv.listen(QHostAddress::LocalHost, TvPushController::kDefaultPort) == 0)
        GTEST_SKIP() << "port 19876 is taken";
    form->portField()->setText(QString());
    // submit() does not finish while the code dialog is open, so it is kept in a probe and the
    // test goes on beside it.
    TaskProbe<void> submitting(form->submit());
    ASSERT_TRUE(until([&] { return topPanel<ConfirmDialog>() != nullptr; }));
    EXPECT_TRUE(form->submitting());
    // One /status request has been made by the time the code is shown, so the TV is contacted
    // before the user is asked.
    EXPECT_EQ(defaultTv.requestCount("/status"), 1);
    // The address is stored while the dialog is still open, so it is remembered even if the
    // pairing is then given up.
    EXPECT_EQ(storage.getString(TvManualPairForm::kIpKey), "127.0.0.1");
    EXPECT_EQ(storage.getString(TvManualPairForm::kPortKey), "19876");
    EXPECT_NE(topPanel<ConfirmDialog>()->findChild<PlainTextView*>("tvVerificationCode"), nullptr);
    EXPECT_EQ(topPanel<ConfirmDialog>()->findChild<PlainTextView*>("tvVerificationCode")->text(),
              defaultTv.verificationCode());
    // Closing the dialog without a choice counts as a refusal: submit() ends, nothing is paired
    // and no error is shown.
    topModal()->close();
    ASSERT_TRUE(until([&] { return submitting.isDone(); }));
    EXPECT_FALSE(form->submitting());
    EXPECT_FALSE(controller().paired());
    EXPECT_TRUE(s.toasts().isEmpty());

    // A new form starts with what was stored.
    TvManualPairForm again(controller());
    EXPECT_EQ(again.ipField()->text(), "127.0.0.1");
    EXPECT_EQ(again.portField()->text(), "19876");
}

TEST_F(TvPushScreensTest, RegionsCountOnlySealedNodesAndTilesOfCurrentAndPendingDoNotReact) {
    useNodes();
    openPage();
    pairThroughTheForm();
    TvPairedPanel* panel = shown<TvPairedPanel>();
    ASSERT_NE(panel, nullptr);
    const QList<QWidget*> regions = panel->regionGrid()->tiles();
    // One tile from two regions: JP has no sealed node and gets none. HK has three nodes, of which
    // the two sealed ones make up its count.
    ASSERT_EQ(regions.size(), 1);
    auto* hk = qobject_cast<TvCountryTile*>(regions[0]);
    EXPECT_EQ(hk->entry().code, "HK");
    EXPECT_EQ(hk->entry().count, 2);
    EXPECT_EQ(hk->entry().flag, countryFlagEmoji(testNode(21, QStringLiteral("HK"))));
    EXPECT_EQ(panel->heading()->text(), appText("tv_push.select_region"));
    // The tap may rebuild the grid, and the tile with it.
    const QString heading = hk->entry().flag + u' ' + hk->entry().name;
    hk->tap();
    settle();
    EXPECT_EQ(panel->selectedRegion(), QStringLiteral("HK"));
    EXPECT_EQ(panel->heading()->text(), heading);
    ASSERT_EQ(panel->nodeGrid()->tiles().size(), 2);

    // The TV runs node 21; node 22 is pushed and pending.
    s.tv.stateRun = QStringList{QStringLiteral("preparing")};
    auto* second = qobject_cast<TvNodeTile*>(panel->nodeGrid()->tiles()[1]);
    // The name comes back with its markup characters untouched, so it is handled as plain text.
    EXPECT_EQ(second->name(), "Hong Kong 02 <b>IPLC</b>");
    second->tap();
    // Waits for the request at the fake as well as for the pending id, so that the count of 1 is
    // settled before it is compared again below.
    ASSERT_TRUE(until([&] { return controller().pendingNodeId() == 22 && s.tv.requestCount("/connect") == 1; }));
    // The TV stays on node 21 meanwhile: the connect poll keeps going.
    s.tv.nodeId = 21;
    s.tv.stateRun = QStringList{QStringLiteral("connected")};
    settle();
    // The TV reports itself connected, but to node 21. That does not end the push of 22, because
    // the connect poll looks for the pushed node.
    s.tv.sendEvent(FakeTv::Json{{"event", "status"}, {"state", "connected"}, {"node_id", 21}});
    ASSERT_TRUE(
        until([&] { return controller().tvStatus() && jsonMember(*controller().tvStatus(), "node_id") == 21; }));
    settle();
    // The tiles are fetched again, since the changes of state may have rebuilt the grid and left
    // the earlier pointers dangling.
    auto* current = qobject_cast<TvNodeTile*>(panel->nodeGrid()->tiles()[0]);
    auto* pending = qobject_cast<TvNodeTile*>(panel->nodeGrid()->tiles()[1]);
    EXPECT_TRUE(current->current());
    EXPECT_TRUE(pending->pending());
    EXPECT_FALSE(current->hasTapAction());
    EXPECT_FALSE(pending->hasTapAction());
    // Real clicks go beyond hasTapAction(): the /connect count must stay at 1 after both.
    click(current);
    click(pending);
    settle();
    EXPECT_EQ(s.tv.requestCount("/connect"), 1);
    // Back on the regions, HK is highlighted as the TV's country.
    panel->selectRegion(std::nullopt);
    settle();
    // The TV's node 21 lies in HK, which is what marks this tile.
    EXPECT_TRUE(qobject_cast<TvCountryTile*>(panel->regionGrid()->tiles()[0])->highlighted());
}

// The first half unpairs while the TV is only preparing: no dialog, and disconnect_vpn is false.
// The second half unpairs while it is connected: the dialog comes first, and its disconnect button
// sends true.
TEST_F(TvPushScreensTest, DisconnectAsksOnlyWhileTheTvsVpnIsConnected) {
    openPage();
    pairThroughTheForm();
    s.tv.sendEvent(FakeTv::Json{{"event", "status"}, {"state", "preparing"}});
    ASSERT_TRUE(until([&] { return jsonMember(*controller().tvStatus(), "state") == "preparing"; }));
    click(shown<TvPairedPanel>()->disconnectButton());
    ASSERT_TRUE(until([&] { return !controller().paired(); }));
    // Checked after the pairing has ended, so a dialog opened by the click would still show up
    // here.
    EXPECT_EQ(topModal(), nullptr);
    EXPECT_EQ(s.tv.lastBody("/unpair")->body.dump(), R"({"disconnect_vpn":false})");

    settle();
    // Works because the page has gone back to the pairing form after the unpair.
    pairThroughTheForm();
    s.tv.sendEvent(FakeTv::Json{{"event", "status"}, {"state", "connected"}, {"node_id", 5}});
    ASSERT_TRUE(until([&] { return jsonMember(*controller().tvStatus(), "state") == "connected"; }));
    settle();
    EXPECT_TRUE(shown<TvStatusHeader>()->pulsing());
    click(shown<TvPairedPanel>()->disconnectButton());
    ASSERT_TRUE(until([&] { return topPanel<TvUnpairDialog>() != nullptr; }));
    // The click alone must not unpair; the pairing lasts until the dialog is answered.
    EXPECT_TRUE(controller().paired());
    EXPECT_LE(topPanel<TvUnpairDialog>()->width(), TvUnpairDialog::kMaxWidth);
    click(topPanel<TvUnpairDialog>()->disconnectButton());
    ASSERT_TRUE(until([&] { return !controller().paired(); }));
    EXPECT_EQ(s.tv.lastBody("/unpair")->body.dump(), R"({"disconnect_vpn":true})");
}

// At both window sizes the paired sheet shows the whole region grid: the
// grid as tall as its rows, the sheet's body scrolling to its last row, and
// the disconnect button in view under it.
TEST_F(TvPushScreensTest, ThePairedSheetScrollsTheWholeRegionGridWithDisconnectInView) {
    useShowcaseNodes();
    for (const QSize size : {QSize(768, 720), QSize(576, 448)}) {
        SCOPED_TRACE(size.height());
        window->resize(size);
        std::unique_ptr<TaskProbe<std::optional<QVariant>>> sheet = openSheet();
        settle(600ms);
        pairThroughTheForm();
        settle(600ms);
        TvPairedPanel* panel = topPanel<TvPairedPanel>();
        ASSERT_NE(panel, nullptr);
        const QList<QWidget*> regions = panel->regionGrid()->tiles();
        EXPECT_EQ(regions.size(), tvCountryEntries(controller()).size());
        // Guards the test itself: with few regions the grid might fit without scrolling, and the
        // checks below would say little.
        ASSERT_GE(regions.size(), 19);
        ModalFrame* frame = ModalFrame::enclosing(panel);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->isScrollable()) << "the region grid does not scroll";
        // Exactly one scroll area means that the grid does not scroll by itself inside the
        // scrolling sheet.
        EXPECT_EQ(frame->findChildren<QAbstractScrollArea*>().size(), 1);
        // heightForWidth() is the height the rows need at the present width; a layout short of
        // space could give the grid less and squash its tiles.
        EXPECT_GE(panel->regionGrid()->height(), panel->regionGrid()->heightForWidth(panel->regionGrid()->width()))
            << "the grid is squeezed";
        // Checked before and after scrolling to the end: the button must stay in place and not
        // move with the grid.
        EXPECT_TRUE(isWhollyInView(panel->disconnectButton(), window.get()))
            << boxOf(panel->disconnectButton(), window.get());
        QScrollBar* bar = frame->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle(100ms);
        EXPECT_TRUE(isWhollyInView(regions.last(), window.get())) << boxOf(regions.last(), window.get());
        EXPECT_TRUE(isWhollyInView(panel->disconnectButton(), window.get()));

        fireAndForget(controller().unpair(false));
        ASSERT_TRUE(until([&] { return !controller().paired(); }));
        // listen() returns the port in use, which may differ from the last one, so s.port has to
        // follow it for the next pairing. The fake forgets its pairing too, and the second window
        // size starts from the form again.
        s.port = s.tv.listen();
        s.tv.forgetPairing();
        topModal()->close();
        settle(1s);
    }
}

// Joins the screens' fixture with ScreenVariantTest, which supplies variant() and makes the
// fixture usable with TEST_P.
class TvPushScreenshotTest : public TvPushScreensTest, public ScreenVariantTest {};

TEST_P(TvPushScreenshotTest, PageAndSheetInEveryState) {
    useShowcaseNodes();
    applyScreenVariant(window.get(), variant());
    // The same walk is made twice, on the page and in the sheet, over one controller. The page
    // comes first and is deleted at the end of its round, so that it is not in the sheet's
    // pictures.
    for (const bool asSheet : {false, true}) {
        // Each picture first moves the clock by 600 ms so that animations come to rest. Polls and
        // toasts move on by as much, which matters for the order of the steps below.
        auto shoot = [&](const char* name) {
            settle(600ms);
            saveScreenshot(window.get(), shotName(QStringLiteral("tv-push"),
                                                  QString::fromLatin1(asSheet ? "sheet-" : "page-") + name));
        };
        std::unique_ptr<TaskProbe<std::optional<QVariant>>> sheet;
        if (asSheet) {
            sheet = openSheet();
        } else {
            openPage();
        }
        settle(600ms);
        auto* form = asSheet ? topPanel<TvManualPairForm>() : shown<TvManualPairForm>();
        ASSERT_NE(form, nullptr);
        form->ipField()->setText(QStringLiteral("127.0.0.1"));
        form->portField()->setText(QString::number(s.port));
        shoot("pairing");
        click(form->connectButton());
        ASSERT_TRUE(until([&] { return topPanel<ConfirmDialog>() != nullptr; }));
        shoot("code-dialog");
        confirmTop();
        ASSERT_TRUE(until([&] { return controller().paired() && controller().tvStatus().has_value(); }));
        // Events sent before the stream is open would be lost, and the wait for the pings below
        // would then fail.
        ASSERT_TRUE(until([&] { return s.tv.openStreams() > 0; }));
        s.tv.sendEvent(FakeTv::Json{
            {"event", "status"}, {"state", "connected"}, {"node_id", 101}, {"node_name", "香港 01 | 家宽"}});
        s.tv.sendEvent(FakeTv::Json{{"event", "ping_results"}, {"pings", {{"101", 38}, {"102", 212}}}});
        ASSERT_TRUE(until([&] { return !controller().tvPings().isEmpty(); }));
        // The paired toast keeps clear of the sheet's heading and grid.
        shoot("paired-toast");
        settle(5s);  // the paired toast goes
        shoot("paired-regions");
        TvPairedPanel* panel = asSheet ? topPanel<TvPairedPanel>() : shown<TvPairedPanel>();
        ASSERT_NE(panel, nullptr);
        panel->selectRegion(QStringLiteral("HK"));
        shoot("paired-nodes");
        // The first poll tick (after the picture) finds the TV connected to the pushed node.
        s.tv.stateRun = QStringList{QStringLiteral("connected")};
        // Not awaited, because the picture needs the push while it is pending.
        fireAndForget(controller().pushNode(102));
        ASSERT_TRUE(until([&] { return s.tv.requestCount("/connect") > 0 && controller().pendingNodeId(); }));
        shoot("paired-pending");
        // until() moves the clock, and that brings the poll tick which ends the push.
        ASSERT_TRUE(until([&] { return !controller().pendingNodeId(); }));
        click(panel->disconnectButton());
        ASSERT_TRUE(until([&] { return topPanel<TvUnpairDialog>() != nullptr; }));
        shoot("unpair-dialog");
        // Closed and not confirmed, since the next pictures need the pairing to be in place.
        topModal()->close();
        settle(600ms);
        s.tv.stopListening();
        // Two polls, because the TV counts as unreachable only at the second failure in a row.
        fireAndForget(controller().refreshStatus());
        fireAndForget(controller().refreshStatus());
        ASSERT_TRUE(until([&] { return !controller().reachable(); }));
        shoot("unreachable");
        controller().markUnpaired();
        shoot("lost-pairing");
        // Both flags are put back by hand, as the fake has stopped listening and cannot take part
        // in an unpair. The next round then finds the form.
        controller().setLostPairing(false);
        controller().setPaired(false);
        s.port = s.tv.listen();
        s.tv.forgetPairing();
        s.stack.toasts.shown.clear();
        if (asSheet) {
            topModal()->close();
            settle(600ms);
        } else {
            delete page;
            // The deleted page must not stay in the pointer: shown() would search it, and
            // openPage() is not called in the sheet round to replace it.
            page = nullptr;
        }
        settle(1s);
    }
}

// A TEST_P body runs only for the parameters instantiated for its fixture, so the pictures depend
// on this line.
INSTANTIATE_SCREEN_VARIANTS(TvPushScreenshotTest);

}  // namespace
