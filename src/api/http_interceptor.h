#pragma once

#include "api/http_request.h"
#include "api/http_response.h"
#include "api/transport_error.h"

#include <QCoro/QCoroTask>

#include <variant>

// What a request hook decided: pass the (possibly changed) request on,
// answer the call itself, or fail it; a failure then runs through the error
// hooks of the whole chain.
using RequestStep = std::variant<HttpRequest, HttpResponse, TransportError>;
// What an answer hook decided: pass the answer on, or fail the call (the
// error hooks of the whole chain follow).
using ResponseStep = std::variant<HttpResponse, TransportError>;
// What an error hook decided: pass an error on (the same or another one), or
// answer the call after all (a successful re-send).
using ErrorStep = std::variant<TransportError, HttpResponse>;

// One link of an HTTP client's chain. Requests pass the request hooks in
// chain order, answers the answer hooks in the same order, failures the
// error hooks in the same order. Every hook passes on unchanged by default.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;

    virtual QCoro::Task<RequestStep> onRequest(HttpRequest request);
    virtual QCoro::Task<ResponseStep> onResponse(HttpResponse response);
    virtual QCoro::Task<ErrorStep> onError(TransportError error);

    // True for a link that changes nothing: the chain skips it instead of
    // running three coroutines that hand their argument back.
    virtual bool passesEverything() const { return false; }
};
