/*
 * Sends the two CDN requests through the API client, whose errors pass on to the caller.
 */
#include "nodes/cdn_api.h"

#include "api/api_client.h"
#include "core/log_redaction.h"
#include "nodes/node_errors.h"

QCoro::Task<QList<WireJson>> CdnApi::fetchIpRanges() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kIpRangesPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    const WireJson& providers = jsonMember(data, "providers");
    // An empty list is accepted and answers no providers; a missing or mistyped "data" or
    // "providers" throws.
    if (!data.is_object() || !providers.is_array())
        throw NodeFormatError("Invalid CDN ip-ranges response: " + answerTextForMessage(response.body).toStdString());
    co_return QList<WireJson>(providers.begin(), providers.end());
}

QCoro::Task<> CdnApi::postReport(WireJson body) {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kReportPath), std::move(body));
    co_await posting;
}
