/*
 * Fetches web images and keeps each decoded result in memory under its fully encoded address. A
 * load answers from the finished table if it can, else joins a running fetch of the same key, else
 * starts one. The fetch wraps the download, which transfers and decodes, and afterwards moves the
 * key from the in-flight table to the finished one. A generation number ties a fetch to the tables
 * it began with, so a reset cuts older fetches off from them. Nothing here locks the tables.
 */
#include "core/ui/kit/network_image_cache.h"

#include "core/timer_service.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

namespace {
QString keyOf(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

// Stops a transfer that announces or brings more than the cap.
void capTransfer(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > NetworkImageCache::kMaxBytes) reply->abort();
    });
    // A reply without a Content-Length header passes the check above, so the bytes are counted as
    // they arrive too. Aborting makes the reply emit finished with an error, which wakes the
    // waiting download.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > NetworkImageCache::kMaxBytes) reply->abort();
    });
}
}  // namespace

std::optional<QImage> decodeCappedImage(const QByteArray& bytes, qint64 maxPixels) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, before any pixel is decoded.
    const QSize size = reader.size();
    // Widening to qint64 first keeps the product from overflowing int. With a cap of 2048 * 2048,
    // an image of exactly that size passes and 2049 x 2048 is refused; a format that reports no
    // size up front is refused as well.
    if (!size.isValid() || qint64(size.width()) * size.height() > maxPixels) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

NetworkImageCache& NetworkImageCache::instance() {
    static NetworkImageCache cache;
    return cache;
}

bool NetworkImageCache::isFetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QNetworkAccessManager& NetworkImageCache::manager() {
    if (!m_manager) {
        m_manager = new QNetworkAccessManager();
        // Never the system's proxy: in system-proxy mode that is the client's own port.
        m_manager->setProxy(QNetworkProxy::NoProxy);
        // Redirects from http to https are followed, but not from https down to http.
        m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *m_manager;
}

void NetworkImageCache::setExtraCaCertificates(QList<QSslCertificate> certificates) {
    m_extraCas = std::move(certificates);
}

std::optional<QImage> NetworkImageCache::cached(const QUrl& url) const {
    const auto found = m_done.constFind(keyOf(url));
    if (found == m_done.cend()) return std::nullopt;
    return *found;
}

bool NetworkImageCache::isLoading(const QUrl& url) const {
    return m_inFlight.contains(keyOf(url));
}

QCoro::Task<NetworkImageCache::Answer> NetworkImageCache::load(QUrl url) {
    if (!isFetchable(url)) co_return std::nullopt;
    if (const Answer kept = cached(url)) co_return kept;
    const QString key = keyOf(url);
    auto running = m_inFlight.constFind(key);
    // The generation is copied when the fetch starts, so the fetch can tell at its end whether a
    // reset came in between.
    SharedTask<Answer> shared =
        running != m_inFlight.cend() ? *running : SharedTask<Answer>(fetch(this, url, m_generation));
    // A load that finished at once has kept its answer already.
    if (running == m_inFlight.cend() && !shared.isDone()) m_inFlight.insert(key, shared);
    QCoro::Task<Answer> waiting = shared.wait();
    Answer image = co_await waiting;
    co_return image;
}

QCoro::Task<NetworkImageCache::Answer> NetworkImageCache::fetch(NetworkImageCache* self, QUrl url, quint64 generation) {
    NetworkImageCache& cache = *self;
    QCoro::Task<Answer> downloading = download(self, url);
    Answer image = co_await downloading;
    // After a reset the key may belong to a newer fetch. One begun at generation 0 that ends at
    // generation 1 therefore touches neither table and only hands over its image.
    if (cache.m_generation == generation) {
        const QString key = keyOf(url);
        cache.m_inFlight.remove(key);
        if (image) cache.m_done.insert(key, *image);
    }
    co_return image;
}

QCoro::Task<NetworkImageCache::Answer> NetworkImageCache::download(NetworkImageCache* self, QUrl url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    if (!self->m_extraCas.isEmpty()) {
        // Starting from the default configuration keeps the usual authorities; the extra ones are
        // added for this request alone.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(self->m_extraCas);
        request.setSslConfiguration(tls);
    }
    QPointer<QNetworkReply> reply(self->manager().get(request));
    capTransfer(reply);
    ScopedTimer limit;
    // The limit covers the whole transfer, and its abort ends the wait below through the same
    // finished signal. The guarded pointer is tested here and after the wait because the reply may
    // be gone by then.
    limit.startSingleShot(kLimit, [reply] {
        if (reply) reply->abort();
    });
    co_await qCoro(reply.data(), &QNetworkReply::finished);
    limit.cancel();
    if (!reply) co_return std::nullopt;
    // Deletion waits for the event loop, and nothing below suspends, so the reply stays readable
    // to the end.
    reply->deleteLater();
    // Without an HTTP status the attribute converts to 0, which fails the range check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) co_return std::nullopt;
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > kMaxBytes) co_return std::nullopt;
    co_return decodeCappedImage(bytes, kMaxPixels);
}

void NetworkImageCache::resetForTesting() {
    m_done.clear();
    m_inFlight.clear();
    ++m_generation;
}
