/*
 * Drives the invite page: the codes and statistics, the paged list of commissions, the creation of
 * codes and the transfer of commission to the balance. A refresh loads the overview and then the
 * first page of commissions; creating a code reloads only the overview, while a transfer is
 * followed by a full refresh and a reload of the user's information. Coroutines that touch the
 * controller after waiting hold a QPointer and test it first. The setters compare before they
 * store, so their signals report real changes only.
 */
#include "referral/invite_controller.h"

#include "account/user_controller.h"
#include "account/user_repository.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "referral/invite_repository.h"

#include <exception>

InviteController::InviteController(InviteRepository& invites, UserRepository& account, QObject* parent)
    : LoadableController(parent),
      m_invites(invites),
      m_account(account),
      m_details([this](int page) { return fetchDetailsPage(page); }) {
    // The pager's signals are passed on as the controller's own, so a view needs to connect to
    // this object only.
    connect(&m_details, &PagerBase::itemsChanged, this, &InviteController::detailsChanged);
    connect(&m_details, &PagerBase::loadingMoreChanged, this, &InviteController::loadingMoreChanged);
    connect(&m_details, &PagerBase::hasMoreChanged, this, &InviteController::hasMoreChanged);
}

void InviteController::onInit() {
    fireAndForget(refresh());
}

QCoro::Task<> InviteController::refresh() {
    // While a load is running the call completes at once without waiting for it, so its completion
    // does not prove that the data is fresh.
    if (status() == PageState::loading) co_return;
    QPointer<InviteController> self(this);
    // Named, not a temporary inside co_await: GCC 12 mishandles those.
    std::function<QCoro::Task<>()> load = [self]() { return loadAll(self); };
    QCoro::Task<> run = runLoad(std::move(load));
    co_await run;
}

QCoro::Task<> InviteController::loadAll(QPointer<InviteController> self) {
    if (!self) co_return;
    QCoro::Task<InviteOverview> fetching = self->m_invites.fetchOverview();
    InviteOverview overview = co_await fetching;
    if (!self) co_return;
    // Applied before the commissions are requested, so codes and statistics appear while the first
    // page is still loading. If the overview fails, the exception leaves here and no page is
    // requested.
    self->applyOverview(std::move(overview));
    QCoro::Task<bool> paging = self->m_details.loadFirstPage();
    // The boolean is ignored, so a false from the pager does not make the whole refresh fail.
    co_await paging;
}

QCoro::Task<PageOf<InviteDetail>> InviteController::fetchDetailsPage(int page) {
    QCoro::Task<InviteDetailsPage> fetching = m_invites.fetchDetailsPage(page);
    InviteDetailsPage answer = co_await fetching;
    // The total counts the commissions of all pages, not only the items handed over here.
    co_return PageOf<InviteDetail>{std::move(answer.items), answer.total};
}

QCoro::Task<> InviteController::loadMore() {
    return m_details.loadNextPage();
}

QCoro::Task<> InviteController::createCode() {
    return runCreateCode(QPointer<InviteController>(this));
}

QCoro::Task<> InviteController::runCreateCode(QPointer<InviteController> self) {
    // Set again only after the overview is back, the flag covers both requests, so a second call
    // in that time does nothing.
    if (self->m_creatingCode) co_return;
    self->setCreatingCode(true);
    try {
        QCoro::Task<bool> creating = self->m_invites.createCode();
        co_await creating;
        if (!self) co_return;
        // The new code is not added to the list locally; codes and counters both come from a fresh
        // overview.
        QCoro::Task<InviteOverview> fetching = self->m_invites.fetchOverview();
        InviteOverview overview = co_await fetching;
        if (!self) co_return;
        self->applyOverview(std::move(overview));
    } catch (...) {
        if (!self) co_return;
        showErrorToast(std::current_exception());
    }
    self->setCreatingCode(false);
}

QCoro::Task<bool> InviteController::transferToBalance(qint64 cents) {
    return runTransfer(QPointer<InviteController>(this), cents);
}

QCoro::Task<bool> InviteController::runTransfer(QPointer<InviteController> self, qint64 cents) {
    // An amount below one cent is refused like a second transfer: no request and no toast, just
    // false.
    if (self->m_transferring || cents < 1) co_return false;
    self->setTransferring(true);
    try {
        QCoro::Task<bool> transferring = self->m_account.transferCommission(cents);
        co_await transferring;
        // The transfer has gone through by now, so the result is true even though the controller
        // is gone; the reloads and the toast are skipped.
        if (!self) co_return true;
        // Lowers the figure at once: 5000 available less 2000 shows 3000 until the refresh brings
        // the service's own numbers. This also covers a refresh that returns early because another
        // load is running.
        self->setStats(self->m_stats.withAvailableReducedBy(cents));
        QCoro::Task<> reloading = self->refresh();
        co_await reloading;
        // Uses the registry and not self, because the page may have closed during the refresh and
        // the user's information should still be reloaded. Without a registered UserController the
        // step is skipped.
        if (UserController* user = ServiceRegistry::instance().find<UserController>()) {
            QCoro::Task<> userReload = refreshUserInfoIfCurrent(*user);
            co_await userReload;
        }
        AppToast::success(appText(QStringLiteral("invite.transfer.done")));
        // Cleared only after both reloads, so no further transfer starts while the figures are
        // still being updated.
        if (self) self->setTransferring(false);
        co_return true;
    } catch (...) {
        showErrorToast(std::current_exception());
    }
    if (self) self->setTransferring(false);
    co_return false;
}

void InviteController::applyOverview(InviteOverview overview) {
    // Each setter emits its own signal, so a slot on codesChanged still sees the old statistics.
    setCodes(std::move(overview.codes));
    setStats(overview.stats);
}

void InviteController::setCodes(QList<InviteCode> codes) {
    // An equal list is not stored, so a refresh that brings nothing new causes no signal and no
    // redraw through it.
    if (m_codes == codes) return;
    m_codes = std::move(codes);
    emit codesChanged();
}

void InviteController::setStats(InviteStats stats) {
    if (m_stats == stats) return;
    m_stats = stats;
    emit statsChanged();
}

void InviteController::setCreatingCode(bool creating) {
    if (m_creatingCode == creating) return;
    m_creatingCode = creating;
    emit creatingCodeChanged(creating);
}

void InviteController::setTransferring(bool transferring) {
    if (m_transferring == transferring) return;
    m_transferring = transferring;
    emit transferringChanged(transferring);
}

#include "moc_invite_controller.cpp"
