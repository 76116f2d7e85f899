#pragma once

#include "account/device_info.h"
#include "api/http_headers.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

// What a request signed with a management token carries instead of the
// session: the token as a bearer Authorization and the request extra that
// keeps a rejection from ending the session.
struct RequestOptions {
    HttpHeaders headers;
    WireJson extras = WireJson::object();
};

// None for an absent or empty token.
std::optional<RequestOptions> managementTokenOptions(const std::optional<QString>& token);

// The device requests of the account: the list of signed-in devices,
// removing another device (also with
// the short-lived management token of a refused sign-in) and the sign-out of
// this device, which the logout sends while the session token is still valid.
class AccountDevicesApi {
public:
    static constexpr char kListPath[] = "/api/v1/app/device/list";
    static constexpr char kKickPath[] = "/api/v1/app/device/kick";
    static constexpr char kLogoutPath[] = "/api/v1/app/device/logout";
    static constexpr char kTvReportPath[] = "/api/v1/app/device/tv-report";

    // What a paired TV reported about itself; the last three are sent only when present.
    struct TvDeviceReport {
        QString tvId;
        QString channel;
        std::optional<QString> tvVersion;
        std::optional<QString> tvModel;
        std::optional<QString> tvOs;
    };

    explicit AccountDevicesApi(ApiClient& client);

    // Posts without a body; "data" as a list of devices, the empty list
    // when it is not a JSON array.
    QCoro::Task<QList<DeviceInfo>> list();
    // Posts {"device_id": …}; true when "data" is the JSON value true.
    QCoro::Task<bool> kick(QString deviceId, std::optional<QString> managementToken = std::nullopt);
    // Posts without a body; true when "data" is the JSON value true.
    QCoro::Task<bool> logout();
    // Posts {"tv_id", "channel", then "tv_version", "tv_model", "tv_os" when
    // present}; true when "data" is the JSON value true.
    QCoro::Task<bool> reportTvDevice(TvDeviceReport report);

private:
    ApiClient& m_client;
};
