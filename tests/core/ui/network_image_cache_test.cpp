/*
 * Checks an image cache against a small HTTP server running in the same thread, so requests
 * progress while events are being pumped. A test scripts an answer per path, loads its address and
 * compares the result with the number of hits the server counted. Held answers keep a load in
 * flight until the test releases them or moves the fake clock to the limit. The cache is one
 * shared instance, so the fixture resets it around each test.
 */
#include "core/ui/kit/network_image_cache.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One flat colour compresses very well, so even a picture with many pixels stays a small file.
QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A plain HTTP server on 127.0.0.1 answering each path as scripted; a held
// path answers only once released. It counts the requests per path.
class ImageServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool held = false;
    };

    ImageServer() {
        // Port 0 lets the system choose a free port, which url() reads back, so test runs do not
        // compete for a fixed one.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // The list is emptied before writing. The answer is looked up again now, so a change made
    // while the request was held takes effect; the held flag is not consulted. Sockets deleted
    // meanwhile are passed over.
    void release() {
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto& [socket, path] : waiting)
            if (socket) write(socket, answers.value(path));
    }

    QHash<QString, Answer> answers;
    QHash<QString, int> hits;

private:
    // A request can arrive in pieces, so they are gathered per socket until the blank line that
    // ends the headers. From "GET /icon.png HTTP/1.1" the second word, "/icon.png", is the path.
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QString path = QString::fromLatin1(buffer.split(' ').value(1));
        // Counted before the held check, so a test can wait on the hit count to learn that a held
        // request has arrived.
        ++hits[path];
        const Answer answer = answers.value(path, Answer{404, "missing"});
        if (answer.held) {
            m_waiting.append({QPointer<QTcpSocket>(socket), path});
            return;
        }
        write(socket, answer);
    }
    static void write(QTcpSocket* socket, const Answer& answer) {
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: image/png\r\n" +
                      "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      answer.body);
        // Closes after the pending bytes are written, so the body is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, QString>> m_waiting;
};

class NetworkImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { NetworkImageCache::instance().resetForTesting(); }
    void TearDown() override {
        NetworkImageCache::instance().resetForTesting();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // Runs one load to its end. A test that must act while a load is in flight uses its own
    // TaskProbe instead.
    std::optional<QImage> load(const QString& url) {
        TaskProbe<std::optional<QImage>> probe(NetworkImageCache::instance().load(QUrl(url)));
        probe.waitUntilDone();
        return probe.result();
    }

    ScopedFakeTime time;
    ImageServer server;
};

TEST_F(NetworkImageCacheTest, AnImageIsFetchedOnceAndKeptAndOnlyWebAddressesAreFetched) {
    server.answers["/icon.png"] = {200, pngOf(64, 48)};
    const std::optional<QImage> image = load(server.url("/icon.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(64, 48));
    EXPECT_TRUE(load(server.url("/icon.png")));
    EXPECT_EQ(server.hits["/icon.png"], 1) << "kept after the first load";
    EXPECT_TRUE(NetworkImageCache::instance().cached(QUrl(server.url("/icon.png"))));

    // Other schemes, and a bare path without scheme or host, give no image, even though a picture
    // of the same name was loaded just before.
    for (const char* other : {"file:///usr/share/pixmaps/debian-logo.png", "ftp://127.0.0.1/icon.png",
                              "data:image/png;base64,iVBORw0KGgo=", "javascript:alert(1)", "/icon.png", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(load(QString::fromLatin1(other)), std::nullopt);
    }
}

TEST_F(NetworkImageCacheTest, LoadsInFlightAreJoinedAndFailuresAreForgotten) {
    server.answers["/slow.png"] = {200, pngOf(32, 32), true};
    NetworkImageCache& cache = NetworkImageCache::instance();
    TaskProbe<std::optional<QImage>> first(cache.load(QUrl(server.url("/slow.png"))));
    TaskProbe<std::optional<QImage>> second(cache.load(QUrl(server.url("/slow.png"))));
    // This timer runs on the real clock, not the fake one, and bounds the wait to 5 seconds. The
    // wait is needed because release() reaches only requests the server has already read.
    QElapsedTimer waited;
    waited.start();
    while (server.hits["/slow.png"] == 0 && waited.elapsed() < 5000) pumpEvents();
    EXPECT_TRUE(cache.isLoading(QUrl(server.url("/slow.png"))));
    server.release();
    first.waitUntilDone();
    second.waitUntilDone();
    EXPECT_TRUE(first.result() && second.result());
    EXPECT_EQ(server.hits["/slow.png"], 1);

    server.answers["/flaky.png"] = {500, "busy"};
    EXPECT_EQ(load(server.url("/flaky.png")), std::nullopt);
    EXPECT_FALSE(cache.cached(QUrl(server.url("/flaky.png"))));
    // The same address now succeeds. Two hits in total show that the second load went back to the
    // server.
    server.answers["/flaky.png"] = {200, pngOf(16, 16)};
    EXPECT_TRUE(load(server.url("/flaky.png"))) << "the failure was not kept";
    EXPECT_EQ(server.hits["/flaky.png"], 2);
}

TEST_F(NetworkImageCacheTest, TooManyBytesTooManyPixelsOrNoImageGiveNone) {
    server.answers["/huge-file.png"] = {200, QByteArray(NetworkImageCache::kMaxBytes + 1, 'x')};
    // A few kilobytes that would decode to 3000 × 3000 pixels.
    server.answers["/huge-picture.png"] = {200, pngOf(3000, 3000)};
    server.answers["/text.png"] = {200, "<html>not an image</html>"};
    server.answers["/edge.png"] = {200, pngOf(2048, 2048)};
    // Shows that the picture is small as a file and large only once decoded: 9,000,000 pixels,
    // against 4,194,304 for the 2048 × 2048 one that is accepted.
    ASSERT_LT(server.answers["/huge-picture.png"].body.size(), 100'000);
    EXPECT_EQ(load(server.url("/huge-file.png")), std::nullopt);
    EXPECT_EQ(load(server.url("/huge-picture.png")), std::nullopt);
    EXPECT_EQ(load(server.url("/text.png")), std::nullopt);
    EXPECT_TRUE(load(server.url("/edge.png"))) << "exactly at the pixel cap";
}

TEST_F(NetworkImageCacheTest, ItNeverGoesThroughAProxyAndGivesUpAtItsLimit) {
    // A proxy that nothing answers: a request through it would fail.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
    server.answers["/direct.png"] = {200, pngOf(8, 8)};
    EXPECT_TRUE(load(server.url("/direct.png")));

    server.answers["/stuck.png"] = {200, pngOf(8, 8), true};
    TaskProbe<std::optional<QImage>> stuck(NetworkImageCache::instance().load(QUrl(server.url("/stuck.png"))));
    QElapsedTimer waited;
    waited.start();
    while (server.hits["/stuck.png"] == 0 && waited.elapsed() < 5000) pumpEvents();
    // Stops 1 ms before the limit, where the load must still be pending; the last millisecond must
    // end it. The request has reached the server by then, so the limit is measured on a load in
    // flight.
    time->advance(NetworkImageCache::kLimit - 1ms);
    pumpEvents();
    EXPECT_FALSE(stuck.isDone());
    time->advance(1ms);
    stuck.waitUntilDone();
    EXPECT_EQ(stuck.result(), std::nullopt);
}

}  // namespace
