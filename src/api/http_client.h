#pragma once

#include "api/http_headers.h"
#include "api/http_interceptor.h"
#include "api/http_request.h"
#include "api/http_response.h"

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Ends the request it is given to: the request fails as a cancel. A token
// cancelled before the request starts ends it at once.
class HttpCancelToken {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Set by the request while it runs.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

private:
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
};

// Where a streamed answer's body goes instead of memory.
struct HttpBodySink {
    // Each piece of a 2xx answer's body, in order. A throw ends the request
    // and reaches the caller as it was thrown.
    std::function<void(QByteArrayView piece)> write;
    // The body's bytes received so far and the announced total (-1 when unknown).
    std::function<void(qint64 received, qint64 total)> progress;
};

// The client's HTTP client: one long-lived QNetworkAccessManager, a base URL,
// default headers, an ordered chain of interceptors and separate connect,
// send and receive time-outs measured on the timer service. It never follows
// redirects (a sealed body must not be re-sent elsewhere), never uses a
// proxy, keeps HTTP/2 off, stores no cookies and always verifies TLS. Any
// status outside 200–299 fails the call as badResponse.
class HttpClient {
public:
    struct Options {
        QString baseUrl;
        HttpHeaders headers;
        // Until the connection shows that it is up: TLS established, upload
        // progress, or the request written (plain HTTP with a small body
        // shows nothing earlier, so there connect and send share this limit).
        std::chrono::milliseconds connectTimeout{20'000};
        // From the connection being up until the request is written.
        std::chrono::milliseconds sendTimeout{20'000};
        // From the request being written until the answer ends, restarted by
        // every piece of the answer that arrives.
        std::chrono::milliseconds receiveTimeout{20'000};
        // Decode answers into `HttpResponse::body`; otherwise it stays null.
        bool decodeJson = true;
        // Certificate authorities trusted besides the system's (the override's test CA).
        QList<QSslCertificate> extraCaCertificates;
        // Streamed downloads only: follow redirects (at most five) whose
        // target is https; any other redirect fails as badResponse.
        bool followHttpsRedirects = false;
    };

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QString baseUrl() const { return m_options.baseUrl; }
    void setBaseUrl(const QString& baseUrl) { m_options.baseUrl = baseUrl; }
    const Options& options() const { return m_options; }

    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

    // Sees every exchange on the network, after the request hooks and before
    // the answer or error hooks: the answer, or the failure of the transport.
    using TransportObserver =
        std::function<void(const HttpRequest& request, const HttpResponse* response, const TransportError* failure)>;
    void setTransportObserver(TransportObserver observer);
    const std::vector<std::shared_ptr<HttpInterceptor>>& interceptors() const { return m_interceptors; }

    // Runs the request through every hook and the network. A request without
    // a base URL gets the client's; default headers fill what it lacks.
    // Fails with TransportError.
    QCoro::Task<HttpResponse> fetch(HttpRequest request);

    // A GET whose 2xx body goes to `sink` as it arrives (the answer's bytes
    // stay empty); no interceptor runs. The same limits, the receive limit
    // restarted by every piece. Fails with TransportError, or with what the
    // sink threw.
    QCoro::Task<HttpResponse> download(HttpRequest request, HttpBodySink sink,
                                       std::shared_ptr<HttpCancelToken> cancel = nullptr);

    struct Transport;

private:
    Options m_options;
    // Shared with the requests in flight, so a request can finish after the client is gone.
    std::shared_ptr<Transport> m_transport;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
};

// The options of a client of the service's JSON API: JSON in and out, the
// settings' base URL, time limits and extra certificate authorities.
template <typename Settings>
HttpClient::Options jsonApiClientOptions(const Settings& settings) {
    HttpClient::Options options;
    options.baseUrl = settings.baseUrl;
    options.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    options.connectTimeout = settings.connectTimeout;
    options.sendTimeout = settings.sendTimeout;
    options.receiveTimeout = settings.receiveTimeout;
    options.decodeJson = true;
    options.extraCaCertificates = settings.extraCaCertificates;
    return options;
}
