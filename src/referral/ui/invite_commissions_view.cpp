/*
 * Shows the loaded commissions in a bounded box with a status line under it, and asks for further
 * pages as the box is scrolled. The controller's signals drive it: new details rebuild all rows,
 * changed paging flags touch just the footer, and status changes go to the trigger. The trigger in
 * turn calls the controller's loadMore(), whose result comes back through those same signals.
 */
#include "referral/ui/invite_commissions_view.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/invite_controller.h"
#include "referral/ui/invite_commission_row.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_list_box.h"

#include <QVBoxLayout>

namespace {
const TextStyle kFooterStyle{12, 400, 1.3, {}};

// Takes the weak pointer by value so that it lives in the coroutine's own frame and not in the
// lambda that started it. A controller already gone ends the task at once.
QCoro::Task<> loadMoreOf(QPointer<InviteController> controller) {
    if (!controller) co_return;
    QCoro::Task<> loading = controller->loadMore();
    co_await loading;
}
}  // namespace

InviteCommissionsView::InviteCommissionsView(InviteController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("InviteCommissionsView"));
    m_box = new InviteListBox(kMaxHeight, {60, 16});
    m_empty =
        new IllustratedEmptyState(InviteIcons::timeline, appText(QStringLiteral("invite.commissions.empty.title")),
                                  appText(QStringLiteral("invite.commissions.empty.subtitle")));
    m_footer = new PlainTextView(QString(), kFooterStyle);
    m_footer->setAlignment(Qt::AlignHCenter);
    m_footer->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_empty);
    layout->addWidget(m_box);
    layout->addWidget(m_footer);

    // The trigger's callbacks hold this weak pointer instead of the view, so they stay valid even
    // when the controller is destroyed first.
    QPointer<InviteController> held(&controller);
    m_trigger = new LoadMoreTrigger(
        m_box->scrollArea(), controller.detailsPager(), [held] { return loadMoreOf(held); }, kEndDistance,
        [held] { return held && held->status() == PageState::loading; });

    connect(&controller, &InviteController::detailsChanged, this, [this] { rebuild(); });
    connect(&controller, &InviteController::loadingMoreChanged, this, [this] { updateFooter(); });
    connect(&controller, &InviteController::hasMoreChanged, this, [this] { updateFooter(); });
    // A started reload and a finished or failed one are reported to the trigger separately; every
    // status other than loading counts as a list change.
    connect(&controller, &LoadableController::statusChanged, this, [this](PageState status) {
        if (status == PageState::loading)
            m_trigger->noteReloadStarted();
        else
            m_trigger->noteListChanged();
    });
    // Must come after the trigger is created, because rebuild() ends by calling it.
    rebuild();
}

void InviteCommissionsView::rebuild() {
    if (!m_controller) return;
    const QList<InviteDetail>& details = m_controller->details();
    QList<QWidget*> rows;
    for (const InviteDetail& detail : details) rows.append(new InviteCommissionRow(detail));
    m_box->setRows(rows);
    m_empty->setVisible(details.isEmpty());
    m_box->setVisible(!details.isEmpty());
    updateFooter();
    // Comes last, once the box has its new rows and height for the trigger to judge.
    m_trigger->noteListChanged();
}

void InviteCommissionsView::updateFooter() {
    if (!m_controller) return;
    m_footer->setVisible(!m_controller->details().isEmpty());
    // A page being loaded wins over the has-more flag, so the footer reads as loading even while
    // further pages remain.
    const char* key = m_controller->loadingMore() ? "invite.commissions.loadingMore"
                      : m_controller->hasMore()   ? "invite.commissions.loadMore"
                                                  : "invite.commissions.noMore";
    m_footer->setText(appText(QString::fromLatin1(key)));
}

#include "moc_invite_commissions_view.cpp"
