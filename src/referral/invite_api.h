#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ApiClient;

// What the service said to a late invite bind.
struct InviteBindResult {
    bool bound = false;
    bool gift = false;
    bool operator==(const InviteBindResult&) const = default;
};

// The invite requests of the service API.
class InviteApi {
public:
    static constexpr char kBindPath[] = "/api/v1/app/invite/bind";
    static constexpr char kMatchPath[] = "/api/v1/app/invite/match";

    explicit InviteApi(ApiClient& api);

    // Binds the code to the signed-in account ({"invite_code"}): bound and
    // gift count only when exactly JSON true.
    QCoro::Task<InviteBindResult> bind(QString code);
    // The invite code the service matched to this device's public address
    // (no body); none unless "code" is a non-empty text.
    QCoro::Task<std::optional<QString>> matchByIp();

private:
    ApiClient& m_api;
};
