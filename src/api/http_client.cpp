/*
 * Sends HTTP requests over QNetworkAccessManager and hands the result back through coroutines. A
 * fetch runs through runChain: the interceptors' request hooks, then send, then their response
 * hooks, with the error hooks taking over on failure. A download goes straight to send and streams
 * its body to a sink. In send, an Exchange turns the reply's many signals and the timeouts into a
 * single resumption, after which the outcome is sorted into a response or a TransportError. The
 * Transport is shared by the client and its running requests, so these can outlast the client.
 */
#include "api/http_client.h"

#include "core/clock.h"
#include "core/first_frame_gate.h"
#include "core/timer_service.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>

// What a request needs from its client. Coroutines hold it by shared_ptr, so the network manager
// stays alive until the last of them has ended.
struct HttpClient::Transport {
    std::unique_ptr<QNetworkAccessManager> manager;
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds sendTimeout;
    std::chrono::milliseconds receiveTimeout;
    // When false, the response carries raw bytes and its body is not filled in.
    bool decodeJson;
    QList<QSslCertificate> extraCaCertificates;
    // Looked at for streamed downloads only; a fetch gets a 3xx back as a badResponse error.
    bool followHttpsRedirects = false;
    // Set by the first request.
    std::optional<QSslConfiguration> tls;
    // Told the outcome of requests sent by runChain. Downloads, and calls that a request hook
    // settles before sending, do not reach it.
    HttpClient::TransportObserver observer;
};

namespace {

using Transport = HttpClient::Transport;

// The system's certificate store, read once on a worker thread: parsing it
// takes tens of milliseconds, which the first frame must not wait for. Only
// clients with extra authorities need it (the others leave the store to the
// TLS backend, which reads it on demand).
QFuture<QList<QSslCertificate>> systemCaCertificates() {
    // The static starts the read on the first call; later calls get a copy of the same future,
    // finished or not.
    static const QFuture<QList<QSslCertificate>> store = [] {
        // QPromise can be moved but not copied, so the worker's lambda shares it through a
        // pointer.
        auto promise = std::make_shared<QPromise<QList<QSslCertificate>>>();
        QFuture<QList<QSslCertificate>> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise] {
            promise->addResult(QSslConfiguration::systemCaCertificates());
            promise->finish();
        });
        return future;
    }();
    return store;
}

QCoro::Task<> ensureTlsConfiguration(std::shared_ptr<Transport> transport) {
    // The work is done once per transport, and later requests pass without suspending. Changing
    // the extra certificates after that would have no effect.
    if (transport->tls) co_return;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!transport->extraCaCertificates.isEmpty()) {
        QFuture<QList<QSslCertificate>> store = systemCaCertificates();
        const QList<QSslCertificate> system = co_await store;
        // setCaCertificates replaces the whole list. Without the system's part, servers with
        // ordinary public certificates would no longer verify.
        config.setCaCertificates(system + transport->extraCaCertificates);
    }
    // Another request may have finished the same work while this one waited.
    if (!transport->tls) transport->tls = std::move(config);
}
using Chain = std::vector<std::shared_ptr<HttpInterceptor>>;

// Applies to downloads that follow redirects. One more than this makes Qt end the reply with an
// error, which networkFailure reports as unknown.
constexpr int kMaxDownloadRedirects = 5;

// A streamed download's body reader and what stopped it early.
struct Streaming {
    // Both callbacks, write and progress, may be unset; drainBody checks them before calling.
    HttpBodySink sink;
    std::shared_ptr<HttpCancelToken> cancel;
    // An exception from the sink is kept here because it must not pass through Qt's signal
    // delivery. After the exchange has ended, send throws it again unchanged.
    std::exception_ptr sinkFailure;
    std::optional<QUrl> refusedRedirect;
    bool cancelled = false;
    // Bytes taken from the reply so far, which is also the figure passed to progress.
    qint64 received = 0;
};

// One request on the wire: follows the reply's progress signals, keeps the
// deadline of the current phase and resumes the awaiting coroutine once,
// when the reply has finished, a limit has passed or the reply is gone.
// One timer serves all phases: a phase change or a piece of the answer only
// moves the deadline, and the timer, when it fires early, waits for the rest.
struct Exchange {
    // Becomes null when the reply is deleted from elsewhere, which send reports as a cancelled
    // request.
    QPointer<QNetworkReply> reply;
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds sendTimeout{0};
    std::chrono::milliseconds receiveTimeout{0};
    bool connected = false;
    bool sent = false;
    bool done = false;
    // Set while abort() runs, so that the finished signal it emits does not resume the waiter from
    // inside that call.
    bool aborting = false;
    std::optional<TransportErrorKind> timedOut;
    std::chrono::milliseconds timedOutAfter{0};
    QList<QSslError> sslErrors;
    // Names the running phase and is also the error kind reported if its limit passes.
    TransportErrorKind phase = TransportErrorKind::connectionTimeout;
    std::chrono::milliseconds phaseLimit{0};
    // Measured on the monotonic clock, so changes to the system time do not stretch or cut a
    // limit.
    std::chrono::milliseconds deadline{0};
    // When the timer fires; a phase with an earlier deadline arms it again.
    std::chrono::milliseconds armedUntil{0};
    ScopedTimer phaseTimer;
    std::coroutine_handle<> waiter;
    std::shared_ptr<Streaming> streaming;

    // Say connecting may take 10 s, sending 5 s and receiving 30 s. The timer is armed for 10 s.
    // Connected at 1 s, the deadline becomes 6 s, which is earlier, so the timer is armed again.
    // Sent at 2 s, the deadline moves to 32 s and the timer is left alone. It fires at 6 s, and
    // checkDeadline arms it for the 26 s left.
    void startPhase(const std::weak_ptr<Exchange>& self, TransportErrorKind kind, std::chrono::milliseconds limit) {
        phase = kind;
        phaseLimit = limit;
        deadline = Clock::instance().monotonic() + limit;
        if (!phaseTimer.isActive() || deadline < armedUntil) arm(self, limit);
    }

    void arm(const std::weak_ptr<Exchange>& self, std::chrono::milliseconds delay) {
        armedUntil = Clock::instance().monotonic() + delay;
        // The callback holds a weak pointer. The timer belongs to the Exchange, so a strong one
        // would make the Exchange keep itself alive.
        phaseTimer.startSingleShot(delay, [self] {
            if (auto exchange = self.lock()) exchange->checkDeadline(self);
        });
    }

    void checkDeadline(const std::weak_ptr<Exchange>& self) {
        const std::chrono::milliseconds left = deadline - Clock::instance().monotonic();
        if (left > std::chrono::milliseconds(0))
            arm(self, left);
        else
            expire(phase, phaseLimit);
    }

    // On https this follows the encrypted signal, so the connect limit covers the TLS handshake
    // too. On plain HTTP the first sign of a connection is upload progress or the request having
    // been sent.
    void markConnected(const std::weak_ptr<Exchange>& self) {
        if (connected) return;
        connected = true;
        if (!sent) startPhase(self, TransportErrorKind::sendTimeout, sendTimeout);
    }

    void markSent(const std::weak_ptr<Exchange>& self) {
        // A reply may report the request as sent without an earlier sign of the connection, so the
        // skipped phase is caught up here.
        markConnected(self);
        if (sent) return;
        sent = true;
        startPhase(self, TransportErrorKind::receiveTimeout, receiveTimeout);
    }

    // Each piece of the answer starts the receive limit anew. It bounds the silence between
    // pieces, not the whole transfer: with a limit of 10 s, a piece every 8 s can go on for hours.
    void markReceiving(const std::weak_ptr<Exchange>& self) {
        markSent(self);
        startPhase(self, TransportErrorKind::receiveTimeout, receiveTimeout);
    }

    void expire(TransportErrorKind kind, std::chrono::milliseconds limit) {
        if (done) return;
        // Recorded before the abort, which leaves a plain "cancelled" error in the reply. send
        // looks at timedOut first and so can name the real cause.
        timedOut = kind;
        timedOutAfter = limit;
        // abort() reports finished at once; resume from here, not from inside it.
        aborting = true;
        if (reply) reply->abort();
        aborting = false;
        finish();
    }

    // Ends the exchange from inside one of the reply's signals.
    void stop() {
        // drainBody can also get here from send, after the exchange has ended; there is nothing
        // left to abort then.
        if (done) return;
        aborting = true;
        if (reply) reply->abort();
        aborting = false;
        finish();
    }

    // The one place that resumes the coroutine. Several signals can lead here for the same reply,
    // for example finished and later destroyed, and the done flag lets only the first through.
    void finish() {
        if (done || aborting) return;
        done = true;
        phaseTimer.cancel();
        // The handle is cleared before resuming, because resume() runs the rest of send at once.
        // It is still empty if the reply ended before anyone awaited it; await_ready covers that
        // case.
        if (waiter) std::exchange(waiter, nullptr).resume();
    }
};

// Named and never throwing from await_resume (see core/async.h).
struct ExchangeAwaiter {
    // Keeps the Exchange alive while the coroutine is suspended, since the signal handlers hold
    // only weak pointers.
    std::shared_ptr<Exchange> exchange;
    bool await_ready() const noexcept { return exchange->done; }
    void await_suspend(std::coroutine_handle<> handle) { exchange->waiter = handle; }
    void await_resume() const noexcept {}
};

bool isSuccessStatus(const QNetworkReply& reply) {
    // Without an HTTP status the attribute converts to 0, which does not count as success.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

// Hands the pieces of a 2xx body to the sink as they arrive.
void drainBody(Exchange& exchange) {
    QNetworkReply* reply = exchange.reply.data();
    Streaming& streaming = *exchange.streaming;
    // The body of an answer outside 2xx stays in the reply, so that send can read it whole for the
    // error. After a sink failure nothing more is handed over.
    if (!reply || streaming.sinkFailure || !isSuccessStatus(*reply)) return;
    const qint64 before = streaming.received;
    while (reply->bytesAvailable() > 0) {
        // Read in pieces of at most 256 KiB, so a large backlog is not copied into memory a second
        // time as a whole.
        const QByteArray piece = reply->read(256 * 1024);
        if (piece.isEmpty()) break;
        try {
            if (streaming.sink.write) streaming.sink.write(piece);
        } catch (...) {
            streaming.sinkFailure = std::current_exception();
            exchange.stop();
            return;
        }
        streaming.received += piece.size();
    }
    // Counted here rather than from downloadProgress, which Qt holds back
    // when pieces come close together (a stalled transfer would show less).
    if (streaming.received != before && streaming.sink.progress) {
        // The total is -1 when the server gave no length, as with a chunked answer.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        streaming.sink.progress(streaming.received, length.isValid() ? length.toLongLong() : -1);
    }
}

void watchStreaming(const std::shared_ptr<Exchange>& exchange) {
    QNetworkReply* reply = exchange->reply.data();
    const std::weak_ptr<Exchange> weak = exchange;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (auto e = weak.lock()) drainBody(*e);
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [weak](const QUrl& target) {
        auto e = weak.lock();
        if (!e || !e->reply) return;
        if (target.scheme() == u"https") {
            // Under UserVerifiedRedirectPolicy Qt follows a redirect only once this signal is
            // emitted on the reply.
            emit e->reply->redirectAllowed();
            return;
        }
        // Kept before stopping, so that send can tell a refused redirect from an ordinary abort.
        e->streaming->refusedRedirect = target;
        e->stop();
    });
    if (const std::shared_ptr<HttpCancelToken>& token = exchange->streaming->cancel) {
        // The token can outlive the exchange, so it gets a weak pointer; send removes the callback
        // once the exchange is over.
        token->setOnCancel([weak] {
            if (auto e = weak.lock()) {
                e->streaming->cancelled = true;
                e->stop();
            }
        });
    }
}

// `tls`: the request goes over https; only then can the reply report
// encryption or certificate errors (each connection costs on every request).
void watch(const std::shared_ptr<Exchange>& exchange, bool tls) {
    QNetworkReply* reply = exchange->reply.data();
    const std::weak_ptr<Exchange> weak = exchange;
    if (tls) {
        QObject::connect(reply, &QNetworkReply::encrypted, reply, [weak] {
            if (auto e = weak.lock()) e->markConnected(weak);
        });
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [weak](const QList<QSslError>& errors) {
            // The errors are only noted, not ignored, so Qt still fails the handshake. The list
            // later lets networkFailure tell a bad certificate from other TLS trouble.
            if (auto e = weak.lock()) e->sslErrors = errors;
        });
    }
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak](qint64 sent, qint64) {
        // Bytes on their way imply a connection, and plain HTTP has no encrypted signal to say so.
        if (auto e = weak.lock(); e && sent > 0) e->markConnected(weak);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
        if (auto e = weak.lock()) e->markSent(weak);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        if (auto e = weak.lock()) e->markReceiving(weak);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [weak](qint64 received, qint64) {
        // Reports of zero bytes must not extend the receive limit.
        if (auto e = weak.lock(); e && received > 0) e->markReceiving(weak);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (auto e = weak.lock()) e->finish();
    });
    // Covers a reply deleted without finishing; otherwise the coroutine would wait for ever.
    QObject::connect(reply, &QObject::destroyed, [weak] {
        if (auto e = weak.lock()) e->finish();
    });
    if (exchange->streaming) watchStreaming(exchange);
    exchange->startPhase(weak, TransportErrorKind::connectionTimeout, exchange->connectTimeout);
}

QNetworkRequest toNetworkRequest(const HttpRequest& request, const Transport& transport) {
    QNetworkRequest network(request.uri());
    for (const auto& [name, value] : request.headers.entries()) network.setRawHeader(name.toUtf8(), value.toUtf8());
    // Redirects come back as ordinary 3xx answers. For downloads that may follow them, send
    // replaces this attribute afterwards.
    network.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    network.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // With loading and saving both manual, Qt neither adds cookies to the request nor stores those
    // of the answer.
    network.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    network.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    network.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Reads the optional without a check, so ensureTlsConfiguration must have completed first, as
    // it has in send.
    network.setSslConfiguration(*transport.tls);
    return network;
}

// An empty body becomes null and a body that is not JSON becomes a string. So {"a":1} gives an
// object, while the text Bad Gateway gives a JSON string with those words, and error handling can
// still show it.
WireJson decodeBody(const QByteArray& bytes) {
    if (bytes.isEmpty()) return nullptr;
    if (std::optional<WireJson> json = tryParseWire(bytes)) return std::move(*json);
    return WireJson(QString::fromUtf8(bytes));
}

// Gives, for example, "Sending the request timed out after 10000 ms".
QString timeoutMessage(TransportErrorKind kind, std::chrono::milliseconds limit) {
    const QString after = " timed out after " + QString::number(limit.count()) + " ms";
    switch (kind) {
        case TransportErrorKind::connectionTimeout:
            return "Connecting to the server" + after;
        case TransportErrorKind::sendTimeout:
            return "Sending the request" + after;
        default:
            return "Receiving the answer" + after;
    }
}

QString sslErrorsText(const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& error : errors) texts.append(error.errorString());
    return texts.join("; ");
}

// The failure of a request that got no usable HTTP answer.
TransportError networkFailure(HttpRequest request, const QNetworkReply& reply, const QList<QSslError>& sslErrors) {
    const QString qtText = reply.errorString();
    // Moves the request into the error, so it may be called only once. Arguments that read the
    // request are still fine, as they are evaluated before the move.
    auto fail = [&](TransportErrorKind kind, const QString& message, const QString& wrapped) {
        return TransportError(std::move(request), kind, message, std::nullopt, wrapError(NetworkFailure(wrapped)));
    };
    switch (reply.error()) {
        case QNetworkReply::ConnectionRefusedError:
            return fail(TransportErrorKind::connectionError, "The connection to the server failed",
                        "connection refused");
        case QNetworkReply::RemoteHostClosedError:
            // Qt reports a reset and an early close alike.
            return fail(TransportErrorKind::connectionError, "The connection to the server failed",
                        "connection reset or closed by peer");
        case QNetworkReply::HostNotFoundError:
            return fail(TransportErrorKind::connectionError, "The connection to the server failed",
                        "failed host lookup: " + request.uri().host());
        // A timeout noticed by Qt or the system itself. Those of the Exchange are reported by send
        // before it gets this far.
        case QNetworkReply::TimeoutError:
            return TransportError(std::move(request), TransportErrorKind::connectionTimeout,
                                  "Connecting to the server timed out");
        case QNetworkReply::OperationCanceledError:
            return TransportError(std::move(request), TransportErrorKind::cancel, "The request was cancelled");
        case QNetworkReply::SslHandshakeFailedError:
            // Qt uses one code for all handshake failures. Only when certificate errors were noted
            // is the certificate to blame; otherwise Qt's own text is passed on.
            if (!sslErrors.isEmpty())
                return fail(TransportErrorKind::badCertificate, "The server's certificate could not be verified",
                            "certificate verify failed: " + sslErrorsText(sslErrors));
            return fail(TransportErrorKind::connectionError, "The connection to the server failed",
                        "TLS handshake failed: " + qtText);
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            // The system's wording for an unreachable network or host varies, so it is reduced to
            // one fixed text; other messages are kept.
            return fail(TransportErrorKind::connectionError, "The connection to the server failed",
                        qtText.contains(u"unreachable", Qt::CaseInsensitive) ? QStringLiteral("network is unreachable")
                                                                             : qtText);
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            return fail(TransportErrorKind::connectionError, "The connection to the server failed", qtText);
        default:
            return fail(TransportErrorKind::unknown, "The request failed", qtText);
    }
}

QCoro::Task<HttpResponse> send(std::shared_ptr<Transport> transport, HttpRequest request,
                               std::shared_ptr<Streaming> streaming = nullptr) {
    QCoro::Task<> tls = ensureTlsConfiguration(transport);
    co_await tls;
    // The token may have been cancelled before the call or during the wait above, when no callback
    // was registered yet that could stop anything.
    if (streaming && streaming->cancel && streaming->cancel->isCancelled())
        throw TransportError(std::move(request), TransportErrorKind::cancel, "The request was cancelled");
    QNetworkRequest network = toNetworkRequest(request, *transport);
    if (streaming && transport->followHttpsRedirects) {
        network.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        network.setMaximumRedirectsAllowed(kMaxDownloadRedirects);
    }
    const QByteArray bytes = request.data ? toWireBytes(*request.data) : QByteArray();

    auto exchange = std::make_shared<Exchange>();
    exchange->streaming = streaming;
    exchange->connectTimeout = transport->connectTimeout;
    exchange->sendTimeout = transport->sendTimeout;
    exchange->receiveTimeout = transport->receiveTimeout;
    // A GET is sent without a body, even if the request has data.
    if (request.method == u"GET") {
        exchange->reply = transport->manager->get(network);
    } else if (bytes.isEmpty()) {
        // Qt reports requestSent for a body-less request only when it has
        // no upload data at all, and the receive limit starts from that signal.
        network.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        exchange->reply = transport->manager->sendCustomRequest(network, request.method.toUtf8());
    } else if (request.method == u"POST") {
        exchange->reply = transport->manager->post(network, bytes);
    } else {
        exchange->reply = transport->manager->sendCustomRequest(network, request.method.toUtf8(), bytes);
    }
    watch(exchange, network.url().scheme() == u"https");

    ExchangeAwaiter awaiter{exchange};
    co_await awaiter;

    // Drops the callback, since there is nothing left for the token to stop.
    if (streaming && streaming->cancel) streaming->cancel->setOnCancel(nullptr);
    QNetworkReply* reply = exchange->reply.data();
    if (!reply) throw TransportError(std::move(request), TransportErrorKind::cancel, "The request was cancelled");
    // The coroutine often resumes from inside one of the reply's own signals, so the reply must
    // not be deleted on the spot. This also covers each of the throws below.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> release(reply,
                                                                           [](QNetworkReply* r) { r->deleteLater(); });
    if (streaming) {
        // The reasons recorded by our own code are checked before the reply's status and error,
        // because stopping a reply makes Qt report a mere cancellation.
        if (streaming->sinkFailure) std::rethrow_exception(streaming->sinkFailure);
        if (streaming->cancelled)
            throw TransportError(std::move(request), TransportErrorKind::cancel, "The request was cancelled");
        if (streaming->refusedRedirect) {
            HttpResponse redirect;
            redirect.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A copy, because the request itself is moved into the error just below.
            redirect.request = request;
            throw TransportError(std::move(request), TransportErrorKind::badResponse,
                                 "The server redirected the download to an address that is not https",
                                 std::move(redirect));
        }
    }
    if (exchange->timedOut)
        throw TransportError(std::move(request), *exchange->timedOut,
                             timeoutMessage(*exchange->timedOut, exchange->timedOutAfter));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError code = reply->error();
    // Codes below 200 are failures of the connection itself; the others come
    // with an HTTP status, which decides.
    const bool connectionFailed = code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied;
    // A 404 gives a valid status and Qt code 203, so it goes on as an HTTP answer. A connection
    // lost in the middle of a 200 body gives code 2 and fails here despite its status; otherwise a
    // cut-off body would pass as complete.
    if (!status.isValid() || connectionFailed) {
        if (code == QNetworkReply::NoError)
            throw TransportError(std::move(request), TransportErrorKind::unknown, "The request failed", std::nullopt,
                                 wrapError(NetworkFailure("no HTTP answer")));
        throw networkFailure(std::move(request), *reply, exchange->sslErrors);
    }

    HttpResponse response;
    response.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.set(QString::fromLatin1(name), QString::fromLatin1(value));
    if (streaming && isSuccessStatus(*reply)) {
        // Fetches what arrived after the last readyRead. The sink can fail here too, and as the
        // exchange is already over, the failure has to be checked again.
        drainBody(*exchange);
        if (streaming->sinkFailure) std::rethrow_exception(streaming->sinkFailure);
    } else {
        // Also taken by a download that was answered outside 2xx, so its error carries the
        // server's body.
        response.bytes = reply->readAll();
    }
    if (transport->decodeJson) response.body = decodeBody(response.bytes);
    if (response.statusCode >= 200 && response.statusCode < 300) {
        response.request = std::move(request);
        co_return response;
    }
    // Copied here and moved below, so both the error and the response inside it know the request.
    response.request = request;
    const QString message = "The server answered with HTTP status " + QString::number(response.statusCode);
    throw TransportError(std::move(request), TransportErrorKind::badResponse, message, std::move(response));
}

// A hook (or the transport) that threw instead of deciding fails the call
// like a rejection.
TransportError hookFailure(const HttpRequest& request, const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const TransportError& error) {
        // An error that is already a TransportError keeps its kind, message and response.
        return error;
    } catch (const std::exception& error) {
        // The wrapped pointer keeps the thrown object alive through its exception_ptr.
        auto owner = std::make_shared<std::exception_ptr>(std::current_exception());
        return TransportError(request, TransportErrorKind::unknown, QString::fromUtf8(error.what()), std::nullopt,
                              std::shared_ptr<const std::exception>(owner, &error));
    } catch (...) {
        return TransportError(request, TransportErrorKind::unknown, "unknown error");
    }
}

// Runs one hook; a hook that throws instead of deciding fails the call.
template <typename Step>
struct HookOutcome {
    // Empty exactly when the hook threw; thrown then holds the exception.
    std::optional<Step> step;
    std::exception_ptr thrown;
};

// All three passes go through the chain in the same order. The chain is a copy, so interceptors
// added later do not affect a call under way.
QCoro::Task<HttpResponse> runChain(Chain chain, std::shared_ptr<Transport> transport, HttpRequest request) {
    std::optional<TransportError> failure;

    for (const auto& interceptor : chain) {
        if (interceptor->passesEverything()) continue;
        HookOutcome<RequestStep> outcome;
        try {
            QCoro::Task<RequestStep> hook = interceptor->onRequest(request);
            outcome.step.emplace(co_await hook);
        } catch (...) {
            outcome.thrown = std::current_exception();
        }
        std::optional<RequestStep>& step = outcome.step;
        if (!step) {
            failure.emplace(hookFailure(request, outcome.thrown));
            break;
        }
        if (auto* next = std::get_if<HttpRequest>(&*step)) {
            request = std::move(*next);
        } else if (auto* answer = std::get_if<HttpResponse>(&*step)) {
            // An answer from a request hook ends the call at once: nothing is sent, and no
            // response hook sees it.
            co_return std::move(*answer);
        } else {
            // The remaining request hooks and the network are skipped. The error pass below still
            // starts at the first interceptor and so includes those whose request hook has not
            // run.
            failure.emplace(std::move(std::get<TransportError>(*step)));
            break;
        }
    }

    if (!failure) {
        std::optional<HttpResponse> response;
        try {
            // Passes a copy, as the request is still needed for the observer and for hookFailure.
            QCoro::Task<HttpResponse> exchange = send(transport, request);
            response.emplace(co_await exchange);
        } catch (TransportError& error) {
            failure.emplace(std::move(error));
        } catch (...) {
            failure.emplace(hookFailure(request, std::current_exception()));
        }
        // Exactly one of the two pointers is set, and both are valid only during the call.
        if (transport->observer)
            transport->observer(request, response ? &*response : nullptr, failure ? &*failure : nullptr);
        for (const auto& interceptor : chain) {
            // The first failure ends the response pass, and the whole chain then gets to see it as
            // an error.
            if (failure) break;
            if (interceptor->passesEverything()) continue;
            HookOutcome<ResponseStep> outcome;
            try {
                // The response is moved into the hook and is empty of meaning until the returned
                // one replaces it.
                QCoro::Task<ResponseStep> hook = interceptor->onResponse(std::move(*response));
                outcome.step.emplace(co_await hook);
            } catch (...) {
                outcome.thrown = std::current_exception();
            }
            std::optional<ResponseStep>& step = outcome.step;
            if (!step)
                failure.emplace(hookFailure(request, outcome.thrown));
            else if (auto* next = std::get_if<HttpResponse>(&*step))
                response = std::move(*next);
            else
                failure.emplace(std::move(std::get<TransportError>(*step)));
        }
        if (!failure) co_return std::move(*response);
    }

    for (const auto& interceptor : chain) {
        if (interceptor->passesEverything()) continue;
        // Copied before the failure is moved into the hook, because hookFailure needs a request if
        // the hook throws.
        const HttpRequest failed = failure->request();
        HookOutcome<ErrorStep> outcome;
        try {
            QCoro::Task<ErrorStep> hook = interceptor->onError(std::move(*failure));
            outcome.step.emplace(co_await hook);
        } catch (...) {
            outcome.thrown = std::current_exception();
        }
        std::optional<ErrorStep>& step = outcome.step;
        if (!step) {
            failure.emplace(hookFailure(failed, outcome.thrown));
        } else if (auto* next = std::get_if<TransportError>(&*step)) {
            // The next interceptor sees this error, not the first one, so hooks can refine it step
            // by step.
            failure.emplace(std::move(*next));
        } else {
            // A hook that recovers ends the call with its response; later error hooks and the
            // response hooks are not run for it.
            co_return std::move(std::get<HttpResponse>(*step));
        }
    }
    throw std::move(*failure);
}

}  // namespace

HttpClient::HttpClient(Options options) : m_options(std::move(options)), m_transport(std::make_shared<Transport>()) {
    m_transport->manager = std::make_unique<QNetworkAccessManager>();
    // Connections go directly to the server, whatever proxy is set for the application.
    m_transport->manager->setProxy(QNetworkProxy::NoProxy);
    m_transport->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_transport->connectTimeout = m_options.connectTimeout;
    m_transport->sendTimeout = m_options.sendTimeout;
    m_transport->receiveTimeout = m_options.receiveTimeout;
    m_transport->decodeJson = m_options.decodeJson;
    m_transport->followHttpsRedirects = m_options.followHttpsRedirects;

    m_transport->extraCaCertificates = m_options.extraCaCertificates;
    // Starts reading the system's store now (at a start, once the first frame
    // is drawn: the worker would compete with it), so the first request seldom
    // waits for it.
    if (!m_options.extraCaCertificates.isEmpty()) FirstFrameGate::instance().whenOpen([] { systemCaCertificates(); });
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    m_interceptors.push_back(std::move(interceptor));
}

// Stored in the shared transport and read when a request ends, so it also applies to fetches
// already under way.
void HttpClient::setTransportObserver(TransportObserver observer) {
    m_transport->observer = std::move(observer);
}

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request) {
    // The base URL is fixed before the call starts. A URL set in the request wins over the
    // client's, and later changes to the client do not redirect this call.
    if (request.baseUrl.isEmpty()) request.baseUrl = m_options.baseUrl;
    request.headers.addMissing(m_options.headers);
    return runChain(m_interceptors, m_transport, std::move(request));
}

// Bypasses interceptors and observer, and sends a GET whatever method the request names. After a
// 2xx answer the body has gone to the sink and the response's bytes are empty. An exception from
// the sink reaches the caller as it is.
QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, HttpBodySink sink,
                                               std::shared_ptr<HttpCancelToken> cancel) {
    if (request.baseUrl.isEmpty()) request.baseUrl = m_options.baseUrl;
    request.method = QStringLiteral("GET");
    request.headers.addMissing(m_options.headers);
    auto streaming = std::make_shared<Streaming>();
    streaming->sink = std::move(sink);
    streaming->cancel = std::move(cancel);
    return send(m_transport, std::move(request), std::move(streaming));
}

void HttpCancelToken::cancel() {
    if (m_cancelled) return;
    // Set before the callback, so that code resumed by it already sees the token as cancelled.
    m_cancelled = true;
    // The callback is taken out before it runs, because it can resume send, which clears the
    // token's callback; the function would otherwise be replaced while still executing.
    if (m_onCancel) std::exchange(m_onCancel, nullptr)();
}
