#pragma once

#include "api/http_headers.h"
#include "api/http_request.h"
#include "core/wire_json.h"

#include <QByteArray>

// One HTTP answer. `body` is the decoded body: its JSON value when the bytes
// are JSON, else the bytes as a JSON string, and null when the body is empty.
struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray bytes;
    WireJson body;
    // The request this answers, as it was sent.
    HttpRequest request;
};
