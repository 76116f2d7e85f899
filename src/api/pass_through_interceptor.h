#pragma once

#include "api/http_interceptor.h"

// Forwards requests, answers and errors unchanged.
class PassThroughInterceptor final : public HttpInterceptor {
public:
    bool passesEverything() const override { return true; }
};
