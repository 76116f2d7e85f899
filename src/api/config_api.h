#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

// The configuration paths of the service API: the configuration bundle, its
// full form, the site configuration, and the address-to-country lookup of the
// region detection. Each answers the answer's "data" object.
class ConfigApi {
public:
    static constexpr char kBundlePath[] = "/api/v1/app/config/bundle";
    static constexpr char kBundleFullPath[] = "/api/v1/app/config/bundleFull";
    static constexpr char kSitePath[] = "/api/v1/app/config/site";
    static constexpr char kGeoResolvePath[] = "/api/v1/app/geo/resolve";

    explicit ConfigApi(ApiClient& api);

    // Throw StateError "Invalid config bundle response: " (bundleFull, site
    // configuration alike) + the answer body when "data" is no object.
    QCoro::Task<WireJson> bundle();
    QCoro::Task<WireJson> bundleFull();
    QCoro::Task<WireJson> site();
    // The country the service places `ip` in: the answer's "data"
    // ({"country": code}); StateError when "data" is no object.
    QCoro::Task<WireJson> resolveGeo(QString ip);

private:
    QCoro::Task<WireJson> fetchData(QString path, QString failureText);

    ApiClient& m_api;
};
