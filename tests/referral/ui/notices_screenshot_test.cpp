/*
 * Drives one window through the notification centre's states and saves a picture of each: loading,
 * list, detail dialogs, empty view, unread popup and urgent notice. The test runs once per screen
 * variant, and the variant's tag goes into the file name, so the runs don't overwrite one another.
 * The steps share the stack's board and read states, so their order decides what a picture shows.
 */
#include "notices_ui_fixture.h"

#include "core/ui/kit/app_dialog.h"
#include "referral/ui/notice_detail_dialog.h"
#include "referral/ui/notices_ui.h"
#include "referral/ui/unread_popup.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {

class NoticesScreenshotTest : public NoticesUiTest, public ScreenVariantTest {
protected:
    QString prefix() const { return QStringLiteral("notices-") + variant().tag() + u'-'; }
    void shoot(const char* name) { saveScreenshot(window.get(), prefix() + QString::fromLatin1(name)); }
};

TEST_P(NoticesScreenshotTest, CentreDialogsUrgentNoticeAndPopup) {
    applyScreenVariant(window.get(), variant());
    installNoticesUi();

    // The fetch is held for 2 s and only 600 ms are played, so the first picture still catches the
    // loading state. open(false) is needed because the waiting form would run past it.
    stack.delayNextFetch(2s);
    open(false);
    settle(600ms);
    shoot("centre-loading");
    loaded();
    // One read, one edited since: a mix of both states.
    stack.drive(stack.notices->markRead(*stack.notices->noticeById(1204)));
    settle();
    shoot("centre-list");

    TaskProbe<void> shortDialog(showNoticeDialog(*stack.notices->noticeById(1204)));
    settle(600ms);
    shoot("detail-short");
    closeDialog();
    settle();
    TaskProbe<void> longDialog(showNoticeDialog(*stack.notices->noticeById(1205)));
    settle(600ms);
    shoot("detail-long");
    closeDialog();
    settle();
    close();

    // A page opened over loaded notices doesn't refresh by itself, so the service is reset before
    // the board is emptied; open() then fetches the empty list.
    stack.notices->reset();
    stack.board().setNotices(FakeJson::array());
    open();
    shoot("centre-empty");
    close();

    stack.board().setNotices(stack.board().defaultNotices());
    stack.drive(stack.notices->refresh());
    const QList<Notice> unread = stack.notices->popupNotices();
    // value(1) yields a default Notice rather than reading out of range if fewer than two are
    // unread.
    TaskProbe<UnreadPopupResult> one(showUnreadPopup({unread.value(1)}));
    settle(600ms);
    shoot("popup-one");
    closeDialog();
    settle();
    TaskProbe<UnreadPopupResult> three(showUnreadPopup(unread.mid(0, 3)));
    settle(600ms);
    shoot("popup-three");
    // The popup is dereferenced next, so the test has to stop here if another panel, or none, is
    // on top.
    ASSERT_NE(topPanel<UnreadPopup>(), nullptr);
    click(topPanel<UnreadPopup>()->nextButton());
    settle();
    shoot("popup-three-second");
    closeDialog();
    settle();

    stack.useUrgentNotice(QStringLiteral("Payment channel maintenance"),
                          QStringLiteral("<p>Card payments are paused <b>tonight from 01:00 to 03:00 (UTC+8)</b> "
                                         "while we move to a new provider. Balance and gift-card payments keep "
                                         "working.</p><p>Details: <a href=\"https://status.veskvpn.example/payments\">"
                                         "status.veskvpn.example</a></p>"));
    TaskProbe<void> urgent(stack.notices->showUrgentNoticeOnce());
    settle(600ms);
    shoot("urgent");
    closeDialog();
    settle();
    NoticesUi::resetForTesting();
}

INSTANTIATE_SCREEN_VARIANTS(NoticesScreenshotTest);

}  // namespace
