/*
 * The default hooks hand their argument back as the matching alternative of the step variant, so a
 * link overrides only what it needs.
 */
#include "api/http_interceptor.h"

QCoro::Task<RequestStep> HttpInterceptor::onRequest(HttpRequest request) {
    co_return request;
}

QCoro::Task<ResponseStep> HttpInterceptor::onResponse(HttpResponse response) {
    co_return response;
}

QCoro::Task<ErrorStep> HttpInterceptor::onError(TransportError error) {
    co_return error;
}
