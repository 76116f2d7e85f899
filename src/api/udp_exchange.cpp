/*
 * Sends one datagram and suspends the calling coroutine until a matching answer, a socket error or
 * the time limit ends the wait. The coroutine owns the shared Exchange; the socket's signals and
 * the timer reach it through weak pointers and end it through finish(), which resumes the
 * coroutine. That then tells the outcomes apart by whether error or reply is set; neither means
 * the limit passed.
 */
#include "api/udp_exchange.h"

#include "core/clock.h"
#include "core/timer_service.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <coroutine>
#include <memory>

namespace {

struct Exchange {
    // Deleted later: the exchange may end inside the socket's own signal.
    std::unique_ptr<QUdpSocket, void (*)(QUdpSocket*)> socket{new QUdpSocket, [](QUdpSocket* s) {
                                                                  s->close();
                                                                  s->deleteLater();
                                                              }};
    QHostAddress server;
    quint16 port = 0;
    std::function<bool(const QByteArray&)> accept;
    bool done = false;
    std::optional<DatagramReply> reply;
    std::optional<QString> error;
    ScopedTimer limitTimer;
    std::coroutine_handle<> waiter;

    // The first call wins. The resume runs the rest of the coroutine inside this call, so reply or
    // error must be stored beforehand. With no waiter yet, done alone makes await_ready() skip the
    // suspension.
    void finish() {
        if (done) return;
        done = true;
        limitTimer.cancel();
        if (waiter) std::exchange(waiter, nullptr).resume();
    }

    void readPending() {
        // Drains the queue, because readyRead is not emitted again while a datagram is left
        // unread.
        while (!done && socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            const qint64 receivedAt = Clock::instance().epochMicros();
            // An IPv4-mapped IPv6 sender counts as equal to the plain IPv4 address.
            const bool fromServer = datagram.senderAddress().isEqual(server, QHostAddress::ConvertV4MappedToIPv4) &&
                                    datagram.senderPort() == port;
            if (!fromServer || !accept(datagram.data())) continue;
            reply = DatagramReply{datagram.data(), receivedAt};
            finish();
        }
    }
};

struct ExchangeAwaiter {
    std::shared_ptr<Exchange> exchange;
    bool await_ready() const noexcept { return exchange->done; }
    void await_suspend(std::coroutine_handle<> handle) { exchange->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<std::optional<DatagramReply>> exchangeDatagram(QHostAddress bindAddress, QHostAddress server, quint16 port,
                                                           QByteArray query, std::chrono::milliseconds limit,
                                                           std::function<bool(const QByteArray&)> accept) {
    auto exchange = std::make_shared<Exchange>();
    exchange->server = server;
    exchange->port = port;
    exchange->accept = std::move(accept);
    QUdpSocket* socket = exchange->socket.get();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(bindAddress, 0)) throw UdpSocketError(socket->errorString());

    // A strong pointer in the callbacks would form a cycle: the Exchange owns the socket and the
    // timer that hold them.
    const std::weak_ptr<Exchange> weak = exchange;
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [weak] {
        if (auto current = weak.lock()) current->readPending();
    });
    QObject::connect(socket, &QUdpSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError) {
        if (auto current = weak.lock(); current && !current->done) {
            current->error = current->socket->errorString();
            current->finish();
        }
    });
    if (socket->writeDatagram(query, server, port) != query.size()) throw UdpSocketError(socket->errorString());
    // A signal raised during the send may already have ended the exchange, which then needs no
    // timer.
    if (!exchange->done) {
        exchange->limitTimer.startSingleShot(limit, [weak] {
            if (auto current = weak.lock()) current->finish();
        });
    }

    ExchangeAwaiter awaiter{exchange};
    co_await awaiter;
    if (exchange->error) throw UdpSocketError(*exchange->error);
    const std::optional<DatagramReply> reply = exchange->reply;
    co_return reply;
}
