#pragma once

#include "api/http_response.h"
#include "api/transport_error.h"
#include "fake_service.h"
#include "support/task_runner.h"
#include "test_certificates.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>

#include <chrono>
#include <stdexcept>

// Network tests run the real timer service with short limits: fake time
// cannot move real sockets. Each endpoint gets its own loopback address.
constexpr std::chrono::milliseconds kShortLimit{300};
// For requests a test expects to be answered: a loaded machine can take
// longer than the short limit to answer loopback, and that is no time-out.
constexpr std::chrono::seconds kAnswerLimit{4};
constexpr std::chrono::seconds kTaskDeadline{5};

inline QHostAddress loopback(int last) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

inline FakeEndpoint* endpointOf(FakeService& service, FakeEndpoint::Kind kind, int last) {
    FakeEndpoint* endpoint = service.addEndpoint(kind, loopback(last));
    if (!endpoint) throw std::runtime_error("the fake service cannot listen on a loopback address");
    return endpoint;
}

inline HttpResponse succeed(QCoro::Task<HttpResponse> task) {
    return runTask(std::move(task), kTaskDeadline);
}

inline TransportError failure(QCoro::Task<HttpResponse> task) {
    try {
        runTask(std::move(task), kTaskDeadline);
    } catch (const TransportError& error) {
        return error;
    }
    throw std::logic_error("the request did not fail with a TransportError");
}
