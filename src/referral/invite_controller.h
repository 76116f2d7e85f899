#pragma once

#include "core/loadable_controller.h"
#include "core/pager.h"
#include "core/service_registry.h"
#include "referral/invite.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

class InviteRepository;
class UserRepository;

// The data of one visit to the invite page: the user's invite codes, the
// five programme statistics and the commissions loaded page by page, with
// the creation of a code and the transfer of commission into the balance.
// The page registers one when it is built (its start hook refreshes) and
// lets it go when it closes, so every visit starts empty. The status and
// error text of LoadableController cover the whole page load; the four
// flags each guard their own operation, independently of the others. No
// operation fails to its caller.
class InviteController : public LoadableController, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QList<InviteCode> codes READ codes NOTIFY codesChanged)
    Q_PROPERTY(InviteStats stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(QList<InviteDetail> details READ details NOTIFY detailsChanged)
    Q_PROPERTY(bool creatingCode READ creatingCode NOTIFY creatingCodeChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(bool transferring READ transferring NOTIFY transferringChanged)

public:
    // The commission repository is the account repository (UserRepository).
    InviteController(InviteRepository& invites, UserRepository& account, QObject* parent = nullptr);

    // The start hook: the first refresh.
    void onInit() override;

    const QList<InviteCode>& codes() const { return m_codes; }
    const InviteStats& stats() const { return m_stats; }
    const QList<InviteDetail>& details() const { return m_details.items(); }
    bool creatingCode() const { return m_creatingCode; }
    bool loadingMore() const { return m_details.loadingMore(); }
    bool hasMore() const { return m_details.hasMore(); }
    bool transferring() const { return m_transferring; }
    // The last page of commissions loaded (1 at first).
    int page() const { return m_details.page(); }
    // The commissions' pager, which the page's load-more triggers follow.
    const PagerBase& detailsPager() const { return m_details; }

    // Reloads codes, statistics and the first page of commissions; does
    // nothing while a load runs. Codes and statistics replaced before a
    // failing commissions request stay, and so do the commissions shown with
    // their page. The new first page makes a next page still under way stale.
    QCoro::Task<> refresh();
    // Appends the next page of commissions unless one is loading, the first
    // page is loading or none is left; a failure is an error toast and
    // changes nothing. An answer for the list as it was before a refresh is
    // dropped.
    QCoro::Task<> loadMore();
    // Asks for a new code, then reloads codes and statistics (not the
    // commissions); ignored while a creation runs; a failure is an error toast.
    QCoro::Task<> createCode();
    // Moves `cents` of the available commission into the balance: the
    // available commission drops at once, then the page and the user info
    // reload and "invite.transfer.done" shows. False at once while a
    // transfer runs or for less than one cent; false after an error toast
    // when the request or a reload fails.
    QCoro::Task<bool> transferToBalance(qint64 cents);

signals:
    void codesChanged();
    void statsChanged();
    void detailsChanged();
    void creatingCodeChanged(bool creatingCode);
    void loadingMoreChanged(bool loadingMore);
    void hasMoreChanged(bool hasMore);
    void transferringChanged(bool transferring);

private:
    static QCoro::Task<> loadAll(QPointer<InviteController> self);
    QCoro::Task<PageOf<InviteDetail>> fetchDetailsPage(int page);
    static QCoro::Task<> runCreateCode(QPointer<InviteController> self);
    static QCoro::Task<bool> runTransfer(QPointer<InviteController> self, qint64 cents);
    void applyOverview(InviteOverview overview);
    void setCodes(QList<InviteCode> codes);
    void setStats(InviteStats stats);
    void setCreatingCode(bool creating);
    void setTransferring(bool transferring);

    InviteRepository& m_invites;
    UserRepository& m_account;
    QList<InviteCode> m_codes;
    InviteStats m_stats;
    Pager<InviteDetail> m_details;
    bool m_creatingCode = false;
    bool m_transferring = false;
};
