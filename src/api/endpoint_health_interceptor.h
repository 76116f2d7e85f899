#pragma once

#include "api/http_interceptor.h"

// What the endpoint health monitor takes from the API client: every answer
// resets its failure count; every error is offered to it, and it decides
// whether the error counts (marking the request "ehm_counted").
class EndpointHealthCounter {
public:
    virtual ~EndpointHealthCounter() = default;
    virtual void reset() = 0;
    virtual void countFailure(TransportError& error) = 0;

    // The process-wide counter; nullptr until the monitor installs itself.
    static EndpointHealthCounter* instance();
    static void setInstance(EndpointHealthCounter* counter);
};

// The last link of the API client's chain: feeds the endpoint health monitor.
class EndpointHealthInterceptor final : public HttpInterceptor {
public:
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override;
    QCoro::Task<ErrorStep> onError(TransportError error) override;
};
