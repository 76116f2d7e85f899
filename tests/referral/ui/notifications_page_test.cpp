/*
 * Checks the notifications page against a fake board: its loading, empty and list states, the read
 * marks, the refresh by key and the ways into a notice's dialog. The tests act through clicks and
 * keys, then compare the widgets with the service's state. Counting fetches shows which steps may
 * reach the server and which must not. Opening by id is tested separately, since it can show a
 * dialog with no page open and falls back to pushing the centre's route.
 */
#include "notices_ui_fixture.h"

#include "connection/ui/settings_page_scaffold.h"
#include "connection/ui/settings_rows.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "referral/ui/notice_detail_dialog.h"
#include "referral/ui/notice_list_item.h"
#include "referral/ui/notice_plain_text.h"
#include "referral/ui/notices_ui.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {

// Keeps the items' order, so comparing the result checks the order on screen as well as the set.
QList<qint64> idsOf(const QList<NoticeListItem*>& items) {
    QList<qint64> ids;
    for (const NoticeListItem* item : items) ids << item->notice().id;
    return ids;
}

// Null when the id isn't listed. Pointers are looked up again after a refresh, as the list may
// have been rebuilt.
NoticeListItem* itemOf(const NotificationsPage* page, qint64 id) {
    for (NoticeListItem* item : page->items())
        if (item->notice().id == id) return item;
    return nullptr;
}

using NotificationsPageTest = NoticesUiTest;

TEST_F(NotificationsPageTest, WithoutTheServiceTheRouteHasNoPage) {
    ServiceRegistry::instance().remove<NoticesService>();
    EXPECT_EQ(createNotificationsPage(), nullptr);
    // Registers the same service again, so that the fixture's teardown and later code find the
    // registry as it was set up.
    ServiceRegistry::instance().put<NoticesService>(stack.notices);
}

TEST_F(NotificationsPageTest, OpenedBeforeAnyLoadItShowsThePlaceholderAndRefreshesOnce) {
    // With a 200 ms answer and 50 ms played, the checks run while the first load is under way:
    // placeholder shown, no items and no empty view.
    stack.delayNextFetch(200ms);
    open(false);
    settle(50ms);
    EXPECT_EQ(page->scaffold()->title(), appText(QStringLiteral("home.entries.notifications")));
    EXPECT_NE(page->loadingPlaceholder(), nullptr);
    EXPECT_TRUE(page->items().isEmpty());
    EXPECT_EQ(page->emptyState(), nullptr);
    loaded();
    EXPECT_EQ(stack.fetches(), 1);
    EXPECT_EQ(page->loadingPlaceholder(), nullptr);
    EXPECT_EQ(idsOf(page->items()), (QList<qint64>{1205, 1204, 1203, 1202, 1201}));
    close();

    // Opened again once loaded, it does not refresh by itself.
    open();
    EXPECT_EQ(stack.fetches(), 1);
    EXPECT_EQ(page->items().size(), 5);
}

TEST_F(NotificationsPageTest, TheEmptyViewFillsSixtyPercentOfTheWindowAndCanBePulled) {
    stack.board().setNotices(FakeJson::array());
    open();
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_EQ(page->emptyState()->titleView()->text(), appText(QStringLiteral("notice.empty")));
    // The fixture's window is 720 px high, so the box is 432 px. Rounding before the cast keeps a
    // floating-point result just below 432 from being cut to 431.
    EXPECT_EQ(page->emptyBox()->height(), static_cast<int>(std::round(0.6 * window->height())));
    EXPECT_EQ(stack.fetches(), 1);
    stack.board().setNotices(stack.board().defaultNotices());
    // F5 on the refresh view starts the same refresh as a pull. The load made on opening doesn't
    // count against the pull's one-minute limit, so this one goes through at once.
    pressKey(page->refreshView(), Qt::Key_F5);
    loaded();
    EXPECT_EQ(stack.fetches(), 2);
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_EQ(page->items().size(), 5);
}

TEST_F(NotificationsPageTest, ItemsShowTheirTextsAndTheirReadState) {
    // The refresh comes first because markRead() needs a loaded notice: noticeById() is
    // dereferenced right away. The page then opens over a list holding both states.
    stack.drive(stack.notices->refresh());
    stack.drive(stack.notices->markRead(*stack.notices->noticeById(1204)));
    open();
    NoticeListItem* unread = itemOf(page, 1205);
    NoticeListItem* read = itemOf(page, 1204);
    NoticeListItem* escaped = itemOf(page, 1203);
    NoticeListItem* never = itemOf(page, 1201);
    // Stops the test before a missing item is dereferenced below.
    ASSERT_TRUE(unread && read && escaped && never);
    EXPECT_TRUE(unread->isUnread());
    EXPECT_FALSE(read->isUnread());
    EXPECT_FALSE(never->isUnread()) << "a notice without an updated time is never unread";
    // Only the relation of the weights is checked here: an unread title is heavier than a read
    // one.
    EXPECT_GT(unread->titleView()->textStyle().weight, read->titleView()->textStyle().weight);
    EXPECT_EQ(unread->titleView()->text(), unread->notice().title);
    ASSERT_NE(unread->dateView(), nullptr);
    // The expected date is formatted in local time, so the check doesn't depend on the machine's
    // time zone. createdAt counts seconds, not milliseconds.
    EXPECT_EQ(unread->dateView()->text(),
              QDateTime::fromSecsSinceEpoch(unread->notice().createdAt).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(unread->previewView()->text(), noticePlainText(unread->notice().content));
    EXPECT_FALSE(unread->previewView()->text().contains(u'<'));
    // This notice's preview must come out as readable text, without tags or leftover escapes.
    EXPECT_EQ(escaped->previewView()->text(),
              QStringLiteral("Support answers tickets every day from 09:00 to 23:00. Urgent payment questions: open a "
                             "ticket with the order number."));
    // Long texts end within their lines: two for the title, four for the preview.
    const int titleLine = qRound(unread->titleView()->textStyle().lineHeight());
    const int previewLine = qRound(unread->previewView()->textStyle().lineHeight());
    // The extra pixel absorbs the rounding of the line height. With a 20 px line, a title may be
    // 41 px high, which still rules out a third line.
    EXPECT_LE(unread->titleView()->height(), 2 * titleLine + 1);
    EXPECT_LE(unread->previewView()->height(), 4 * previewLine + 1);
    EXPECT_LE(page->listCard()->width(), NotificationsPage::kMaxContentWidth);
    EXPECT_EQ(unread->cursor().shape(), Qt::PointingHandCursor);
    hover(unread);
    EXPECT_TRUE(unread->isHovered());
}

TEST_F(NotificationsPageTest, MarkAllReadIsDisabledWhenAllAreReadAndATapReadsThemAll) {
    open();
    MarkAllReadChip* chip = page->markAllReadChip();
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isChipEnabled());
    EXPECT_EQ(chip->contentColor(), AppPalette::light().brand);
    click(chip);
    // The second click comes before any time has passed; the result must be the same as after one
    // click.
    click(chip);
    settle();
    for (NoticeListItem* item : page->items()) {
        EXPECT_FALSE(item->isUnread()) << item->notice().id;
        EXPECT_EQ(item->titleView()->textStyle().weight, 400) << item->notice().id;
    }
    // The service is asked as well as the widgets: marking everything read must also leave nothing
    // for the popup.
    EXPECT_TRUE(stack.notices->popupNotices().isEmpty());
    EXPECT_FALSE(chip->isChipEnabled());
    EXPECT_FALSE(chip->isTapEnabled());
    EXPECT_EQ(chip->contentColor(), withOpacity(AppPalette::light().textSecondary, 0.5));
    // The same pointer means the chip was updated in place, not rebuilt along with the list.
    EXPECT_EQ(page->markAllReadChip(), chip) << "the list stays on screen";
    // An edited notice is unread again and brings the chip back.
    stack.envelope.time->advance(61s);
    stack.board().edit(1204, QStringLiteral("Edited"));
    pressKey(page->refreshView(), Qt::Key_F5);
    loaded();
    EXPECT_TRUE(page->markAllReadChip()->isChipEnabled());
    EXPECT_TRUE(itemOf(page, 1204)->isUnread());
}

TEST_F(NotificationsPageTest, ADoubleClickOpensOneDialogAndTheItemTurnsReadAfterItCloses) {
    open();
    NoticeListItem* item = itemOf(page, 1205);
    ASSERT_NE(item, nullptr);
    click(item);
    // The second click arrives while the first is still opening its dialog. Without the page's
    // isOpening() state, it could stack a second layer on the first.
    click(item);
    settle();
    EXPECT_EQ(host->modalLayers().size(), 1);
    auto* dialog = topPanel<NoticeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->notice().id, 1205);
    EXPECT_TRUE(page->isOpening());
    EXPECT_TRUE(item->isUnread()) << "still unread while its dialog is up";
    // The service must agree with the item. From the list, a notice is marked read when its dialog
    // closes, whereas openNoticeById() marks it as soon as it opens.
    EXPECT_TRUE(stack.notices->isUnread(item->notice()));
    click(dialog->okButton());
    settle();
    // The opening state has to end with the dialog, or the page would ignore later taps.
    EXPECT_FALSE(page->isOpening());
    EXPECT_FALSE(item->isUnread());
    EXPECT_FALSE(stack.notices->isUnread(item->notice()));
    // Closed, another tap opens it again.
    click(item);
    settle();
    EXPECT_NE(topPanel<NoticeDetailDialog>(), nullptr);
    click(topPanel<NoticeDetailDialog>()->okButton());
    settle();
}

TEST_F(NotificationsPageTest, AFailedRefreshKeepsTheListAndThePullSpinsWhileItLoads) {
    open();
    // The ids are copied before the failure, so the later comparisons don't depend on item widgets
    // that a refresh may replace.
    const QList<qint64> shown = idsOf(page->items());
    FakeAnswer failing = FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("down"));
    // The delay leaves a window in which the refresh is running: one 16 ms frame in, the answer is
    // still 134 ms away.
    failing.delay = 150ms;
    stack.envelope.service.setAnswer(QString::fromLatin1(kNoticeFetchPath), failing, 1);
    pressKey(page->refreshView(), Qt::Key_F5);
    settle(16ms);
    EXPECT_TRUE(page->refreshView()->isRefreshing());
    EXPECT_TRUE(stack.notices->loading());
    EXPECT_EQ(idsOf(page->items()), shown) << "the list stays while it loads";
    loaded();
    EXPECT_FALSE(page->refreshView()->isRefreshing());
    // The failed request counts as a fetch too: one from opening, one from F5.
    EXPECT_EQ(stack.fetches(), 2);
    EXPECT_EQ(idsOf(page->items()), shown);
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_EQ(page->loadingPlaceholder(), nullptr);
    // The pull's minute holds: a failed refresh of the service still ends normally.
    pressKey(page->refreshView(), Qt::Key_F5);
    loaded();
    // Still two: the second F5 falls within the minute and sends no request, and a failed refresh
    // doesn't lift that limit.
    EXPECT_EQ(stack.fetches(), 2);
}

TEST_F(NotificationsPageTest, OpeningByIdRefreshesOnceForAMissingNoticeThenOpensTheCentre) {
    stack.drive(stack.notices->refresh());
    // Listed: its dialog, and it counts as read at once.
    TaskProbe<void> listed(openNoticeById(1205));
    settle();
    auto* dialog = topPanel<NoticeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->notice().id, 1205);
    EXPECT_FALSE(stack.notices->isUnread(*stack.notices->noticeById(1205)));
    click(dialog->okButton());
    settle();
    EXPECT_TRUE(listed.isDone());
    // The one fetch is the refresh at the top; a listed notice opens without another.
    EXPECT_EQ(stack.fetches(), 1);

    // Published since the last load: found by the one refresh.
    stack.envelope.time->advance(1s);
    // The service hasn't seen this notice yet, so opening it by id has to refresh before any
    // dialog can appear.
    const qint64 added = stack.board().add(QStringLiteral("Just published"), QStringLiteral("<p>new</p>"));
    TaskProbe<void> fresh(openNoticeById(added));
    // Waits for the dialog itself instead of a fixed time, because the fetch has to finish first.
    ASSERT_TRUE(stack.account.waitFor([&] { return topPanel<NoticeDetailDialog>() != nullptr; }));
    EXPECT_EQ(topPanel<NoticeDetailDialog>()->notice().id, added);
    EXPECT_EQ(stack.fetches(), 2);
    closeDialog();
    settle();

    // Missing: one refresh, then the centre.
    TaskProbe<void> missing(openNoticeById(99));
    ASSERT_TRUE(stack.account.waitFor([&] { return missing.isDone(); }));
    EXPECT_EQ(stack.fetches(), 3);
    // With nothing to show, the task ends without a modal and leaves a single push in the
    // navigator's record.
    EXPECT_EQ(host->topModal(), nullptr);
    EXPECT_EQ(stack.account.navigator.calls, QStringList{"push /notifications"});

    // Without the service: straight to the centre.
    ServiceRegistry::instance().remove<NoticesService>();
    stack.account.nextFrames();
    TaskProbe<void> unregistered(openNoticeById(1205));
    // Done right after the call, with no frames played: without the service there is nothing to
    // wait for.
    EXPECT_TRUE(unregistered.isDone());
    EXPECT_EQ(stack.account.navigator.calls.size(), 2);
    // The fetch count stays at three, while the recorded routes went from one to two.
    EXPECT_EQ(stack.fetches(), 3);
    ServiceRegistry::instance().put<NoticesService>(stack.notices);
}

}  // namespace
