#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The service's event stream of this device: the poll and its acknowledgement.
class EventApi {
public:
    static constexpr char kPollPath[] = "/api/v1/app/event/poll";
    static constexpr char kAckPath[] = "/api/v1/app/event/ack";

    explicit EventApi(ApiClient& api);

    // POSTs {"since_id", "wait": 0} and answers the whole answer map (an
    // empty map when the answer is not an object).
    QCoro::Task<WireJson> poll(qint64 sinceId);
    // POSTs {"up_to_id"}; the answer is not read.
    QCoro::Task<> ack(qint64 upToId);

private:
    ApiClient& m_api;
};
