/*
 * Talks to a MixedProxyServer over real loopback sockets, as SOCKS and HTTP clients that send one
 * burst of bytes and then wait for the close. The fixture starts the server on a port just found
 * free, and exchange() plays one client and returns the raw reply. The server and its clients
 * share one thread, so the client has to keep the event loop turning for the server to answer at
 * all. One test runs a table of refused requests, the other follows a port through conflict,
 * release and reuse.
 */
#include "shell/mixed_proxy_server.h"
#include "shell/stand_in_core.h"
#include "support/event_wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// Each int becomes one byte, so 0xFF is stored as the byte FF even where char is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values) result.append(char(value));
    return result;
}

// The SOCKS reply with its code and the unused bound address 0.0.0.0:0.
QByteArray socksReply(int code) {
    // The code is the second of ten bytes: socksReply(2) is 05 02 00 01, then four address bytes
    // and two port bytes, all zero.
    return bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0});
}

// A port on 127.0.0.1 where nothing listens.
quint16 deadPort() {
    // Port 0 lets the system choose. The probe closes when it goes out of scope, so the returned
    // port can be bound, or refuses connections if left alone.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A client of the mixed port: sends its bytes and gathers what comes back
// until the proxy closes the connection (the server runs on this thread).
QByteArray exchange(quint16 port, const QByteArray& sent, bool* closed = nullptr) {
    QTcpSocket socket;
    // Keeps an application or system proxy setting from taking over the connection to the port
    // under test.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray received;
    bool written = false;
    QElapsedTimer waited;
    waited.start();
    // Bounds the wait when the server keeps the connection open; closed is then false and the
    // caller's check fails.
    while (waited.elapsed() < 3000) {
        waitForEvents();
        // The bytes go out once, after the connection is up. The flag also means that an
        // unconnected socket ends the loop only after something was sent.
        if (socket.state() == QAbstractSocket::ConnectedState && !written) {
            socket.write(sent);
            written = true;
        }
        received += socket.readAll();
        if (written && socket.state() == QAbstractSocket::UnconnectedState) break;
    }
    received += socket.readAll();
    if (closed) *closed = socket.state() == QAbstractSocket::UnconnectedState;
    return received;
}

class MixedProxyServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = deadPort();
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a
        // server that is not listening.
        ASSERT_TRUE(server.listen(m_port));
    }
    quint16 port() const { return m_port; }

    MixedProxyServer server{&StandInCore::isLoopbackDestination};
    quint16 m_port = 0;
};

}  // namespace

TEST_F(MixedProxyServerTest, RefusedAndMalformedRequestsGetTheirProtocolsAnswerAndAreClosed) {
    // The fixture's server already holds its own port, so this one is a different port.
    const quint16 nowhere = deadPort();
    const QByteArray greeting = bytes({5, 1, 0});
    const QByteArray accepted = bytes({5, 0});
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArray expected;
    };
    // The SOCKS cases after the first send the greeting and the request in one write, so the
    // server must go on parsing what follows the greeting. A port travels high byte first: 50000
    // is sent as 195, 80. The last case expects a close with no reply.
    const Case cases[] = {
        {"SOCKS with authentication only", bytes({5, 1, 2}), bytes({5, 0xFF})},
        {"SOCKS to an outside address", greeting + bytes({5, 1, 0, 1, 192, 0, 2, 10, 0, 80}), accepted + socksReply(2)},
        {"SOCKS to a host name", greeting + bytes({5, 1, 0, 3, 11}) + "example.com" + bytes({0, 80}),
         accepted + socksReply(2)},
        {"SOCKS BIND", greeting + bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), accepted + socksReply(7)},
        {"SOCKS with an unknown address type", greeting + bytes({5, 1, 0, 9, 0, 0}), accepted + socksReply(8)},
        {"SOCKS to a loopback port nobody serves",
         greeting + bytes({5, 1, 0, 1, 127, 0, 0, 1, nowhere >> 8, nowhere & 0xFF}), accepted + socksReply(5)},
        {"CONNECT to an outside address", "CONNECT 192.0.2.10:443 HTTP/1.1\r\nHost: 192.0.2.10:443\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\n"},
        {"plain HTTP to an outside name", "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\n"},
        {"a request in origin form", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"CONNECT without a port", "CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"plain HTTP to a loopback port nobody serves",
         "GET http://127.0.0.1:" + QByteArray::number(nowhere) + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway\r\n"},
        {"a head that never ends", QByteArray("GET http://127.0.0.1/ HTTP/1.1\r\n") + QByteArray(70 * 1024, 'a'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        const QByteArray reply = exchange(port(), c.sent, &closed);
        EXPECT_TRUE(closed);
        // HTTP replies are matched by their status line only. SOCKS replies must match to the last
        // byte, and the empty expectation also lands in the exact branch, so a single stray byte
        // fails it.
        if (c.expected.startsWith("HTTP/")) {
            EXPECT_TRUE(reply.startsWith(c.expected)) << reply.toStdString();
        } else {
            EXPECT_EQ(reply.toHex(' '), c.expected.toHex(' '));
        }
    }
}

TEST_F(MixedProxyServerTest, ATakenPortFailsInTheCoresWordsAndAClosedServerFreesItsPort) {
    MixedProxyServer second(&StandInCore::isLoopbackDestination);
    EXPECT_FALSE(second.listen(port()));
    EXPECT_EQ(second.bindError(), QStringLiteral("listen tcp 127.0.0.1:%1: bind: address already in use").arg(port()));
    EXPECT_FALSE(second.isListening());

    // The first server must close before the second tries again; the retry on the same object also
    // shows that success clears the old bind error.
    server.close();
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(second.listen(port()));
    EXPECT_TRUE(second.bindError().isEmpty());
}
