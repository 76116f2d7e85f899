/*
 * Turns InviteApi's raw JSON answers into the typed invite records. Each method starts one
 * request, awaits it and reads the members it needs. The class holds no state besides the
 * reference to the API, so its calls need no particular order. Nothing is caught here: a failed
 * request or a throwing record parser ends the task with that exception.
 */
#include "referral/invite_repository.h"

#include "account/account_json.h"
#include "referral/invite_api.h"

InviteRepository::InviteRepository(InviteApi& api) : m_api(api) {}

QCoro::Task<InviteOverview> InviteRepository::fetchOverview() {
    QCoro::Task<WireJson> fetching = m_api.fetch();
    const WireJson data = co_await fetching;
    InviteOverview overview;
    const WireJson& codes = jsonMember(data, "codes");
    if (codes.is_array())
        for (const WireJson& element : codes)
            if (element.is_object()) overview.codes.append(InviteCode::fromJson(element));
    overview.stats = InviteStats::fromJson(jsonMember(data, "stat"));
    co_return overview;
}

QCoro::Task<InviteDetailsPage> InviteRepository::fetchDetailsPage(int page) {
    QCoro::Task<WireJson> fetching = m_api.details(page);
    const WireJson body = co_await fetching;
    InviteDetailsPage answer;
    const WireJson& data = jsonMember(body, "data");
    if (data.is_array())
        for (const WireJson& element : data)
            if (element.is_object()) answer.items.append(InviteDetail::fromJson(element));
    const WireJson& total = jsonMember(body, "total");
    // The fallback counts the items kept, not the elements received: 20 elements with one
    // non-object and no numeric total give 19. A total sent as the text "57" is not a number and
    // falls back as well.
    answer.total = total.is_number() ? parseIntOrZero(total) : answer.items.size();
    co_return answer;
}

QCoro::Task<bool> InviteRepository::createCode() {
    QCoro::Task<WireJson> saving = m_api.save();
    const WireJson data = co_await saving;
    // The type is tested first because get<bool> throws on any other type; 1 or "true" therefore
    // answers false.
    co_return data.is_boolean() && data.get<bool>();
}

QCoro::Task<InviteBuildInfo> InviteRepository::loadBuildInfo(qint64 codeId) {
    QCoro::Task<WireJson> fetching = m_api.fetchInviteBuildStatus(codeId);
    const WireJson data = co_await fetching;
    co_return InviteBuildInfo::fromJson(data);
}

QCoro::Task<QList<InviteBuild>> InviteRepository::triggerBuilds(qint64 codeId, QString appVersion,
                                                                  QStringList platforms) {
    QCoro::Task<WireJson> triggering = m_api.triggerInviteBuild(codeId, std::move(platforms), std::move(appVersion));
    const WireJson data = co_await triggering;
    co_return inviteBuildsFromJson(jsonMember(data, "builds"));
}
