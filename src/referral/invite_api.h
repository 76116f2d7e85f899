#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class ApiClient;

// What the service said to a late invite bind.
struct InviteBindResult {
    bool bound = false;
    bool gift = false;
    bool operator==(const InviteBindResult&) const = default;
};

// The invite requests of the service API (codes and statistics, the pages
// of commissions, a new code, the late bind and the address match). Every
// failure is the API client's ApiException, passed on unchanged.
class InviteApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/invite/fetch";
    static constexpr char kDetailsPath[] = "/api/v1/app/invite/details";
    static constexpr char kSavePath[] = "/api/v1/app/invite/save";
    static constexpr char kBindPath[] = "/api/v1/app/invite/bind";
    static constexpr char kMatchPath[] = "/api/v1/app/invite/match";
    static constexpr char kBuildStatusPath[] = "/api/v1/app/invite-build/status";
    static constexpr char kBuildTriggerPath[] = "/api/v1/app/invite-build/trigger";
    static constexpr int kPageSize = 10;

    explicit InviteApi(ApiClient& api);

    // No body: the answer's "data" when it is an object, else an empty one.
    QCoro::Task<WireJson> fetch();
    // {"current": page, "page_size": 10}: the whole answer body ("total"
    // sits beside "data"); an empty object when there is none.
    QCoro::Task<WireJson> details(int page);
    // No body: the service makes one more code; the answer's "data" as sent.
    QCoro::Task<WireJson> save();
    // {"invite_code_id": codeId}: the build state of that code, the
    // answer's "data" when it is an object, else an empty one.
    QCoro::Task<WireJson> fetchInviteBuildStatus(qint64 codeId);
    // {"invite_code_id", "platforms": [ids…], "app_version"}: asks for
    // builds; the answer's "data" when it is an object, else an empty one.
    QCoro::Task<WireJson> triggerInviteBuild(qint64 codeId, QStringList platforms, QString appVersion);

    // Binds the code to the signed-in account ({"invite_code"}): bound and
    // gift count only when exactly JSON true.
    QCoro::Task<InviteBindResult> bind(QString code);
    // The invite code the service matched to this device's public address
    // (no body); none unless "code" is a non-empty text.
    QCoro::Task<std::optional<QString>> matchByIp();

private:
    ApiClient& m_api;
};
