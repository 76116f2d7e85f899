/*
 * Reports the outcome of a request to the installed counter, if there is one, and then passes the
 * response or error on.
 */
#include "api/endpoint_health_interceptor.h"

namespace {
EndpointHealthCounter* g_counter = nullptr;
}  // namespace

EndpointHealthCounter* EndpointHealthCounter::instance() {
    return g_counter;
}

void EndpointHealthCounter::setInstance(EndpointHealthCounter* counter) {
    g_counter = counter;
}

QCoro::Task<ResponseStep> EndpointHealthInterceptor::onResponse(HttpResponse response) {
    if (EndpointHealthCounter* counter = EndpointHealthCounter::instance()) counter->reset();
    co_return response;
}

QCoro::Task<ErrorStep> EndpointHealthInterceptor::onError(TransportError error) {
    // The counter runs first and takes the error by reference, so it can mark the error before it
    // is passed on.
    if (EndpointHealthCounter* counter = EndpointHealthCounter::instance()) counter->countFailure(error);
    co_return error;
}
