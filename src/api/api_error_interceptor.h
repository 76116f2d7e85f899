#pragma once

#include "api/http_interceptor.h"

// The fourth link of the API client's chain: whatever failure reaches it
// leaves it wrapped in an ApiException with a text for the user, the
// service's code, field errors and data, and the transient flag.
class ApiErrorInterceptor final : public HttpInterceptor {
public:
    QCoro::Task<ErrorStep> onError(TransportError error) override;

    // The mapping itself, without the coroutine around it.
    static TransportError map(TransportError error);
};
