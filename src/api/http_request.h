#pragma once

#include "api/http_headers.h"
#include "core/wire_json.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// One HTTP request as the interceptors see and change it. `extras` is the
// request's own map of flags and values that the interceptors share
// ("app_path", "ehm_counted", "app_mgmt_token", …); it never goes on the wire.
struct HttpRequest {
    QString method = QStringLiteral("POST");
    // Set by the client from its base URL when the request is made.
    QString baseUrl;
    // Joined to the base URL; a path beginning with "http:" or "https:" is used alone.
    QString path;
    QList<std::pair<QString, QString>> queryParameters;
    HttpHeaders headers;
    // The JSON body; none sends an empty body.
    std::optional<WireJson> data;
    WireJson extras = WireJson::object();

    // The full URI: base URL and path joined, query parameters appended.
    QUrl uri() const;
    // The path component of uri(), followed by "?" and its query when it has one.
    QString requestPath() const;
    // The query component of uri(), percent-encoded as sent.
    QString queryText() const;

    // An extra flag: true only when the extra is the JSON value true.
    bool extraFlag(const char* name) const;
};
