#pragma once

#include "referral/invite.h"
#include "referral/invite_build.h"

#include <QCoro/QCoroTask>

class InviteApi;

// The invite records from InviteApi's answers. Request failures pass on.
class InviteRepository {
public:
    explicit InviteRepository(InviteApi& api);

    InviteApi& api() { return m_api; }

    // "codes" (no list gives none; elements that are no object are
    // skipped) and "stat" of the answer's "data". A code whose "code" is
    // neither text nor null fails the whole load (WireTypeError).
    QCoro::Task<InviteOverview> fetchOverview();
    // The details of "data" (no list gives none; elements that are no
    // object are skipped) and "total" truncated when it is a number, else
    // the number of this page's items.
    QCoro::Task<InviteDetailsPage> fetchDetailsPage(int page);
    // Asks for one more code; true when "data" is the JSON true. A refusal
    // arrives as the API client's ApiException.
    QCoro::Task<bool> createCode();
    // The build state of one code (InviteBuildInfo::fromJson of the status).
    QCoro::Task<InviteBuildInfo> loadBuildInfo(qint64 codeId);
    // Asks for builds of the platforms (in the given order); the "builds" of
    // the answer, filtered as every build list is.
    QCoro::Task<QList<InviteBuild>> triggerBuilds(qint64 codeId, QString appVersion, QStringList platforms);

private:
    InviteApi& m_api;
};
