#pragma once

#include "core/async.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The images of web addresses (site icons, payment logos) for the whole
// run. Only http and https addresses are fetched, never through a proxy, at
// most kMaxBytes and kMaxPixels each and within kLimit; a finished image is
// kept and answered at once, a load in flight is joined, and a failed load
// is forgotten so the next request tries again.
class NetworkImageCache {
public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 2048 * 2048;
    static constexpr std::chrono::milliseconds kLimit{15'000};
    static constexpr int kMaxRedirects = 3;

    static NetworkImageCache& instance();

    // The image at `url`; none for another scheme (nothing is fetched) and
    // for a load that fails.
    QCoro::Task<std::optional<QImage>> load(QUrl url);
    // The kept image of `url`, when one is.
    std::optional<QImage> cached(const QUrl& url) const;
    bool isLoading(const QUrl& url) const;
    static bool isFetchable(const QUrl& url);

    // Certificate authorities trusted besides the system's (only the
    // endpoint override has any).
    void setExtraCaCertificates(QList<QSslCertificate> certificates);
    // Drops every kept image and load; a load still running answers its
    // awaiters but keeps nothing.
    void resetForTesting();

private:
    using Answer = std::optional<QImage>;

    NetworkImageCache() = default;
    QNetworkAccessManager& manager();
    // The cache lives for the whole run, so its loads may hold it.
    static QCoro::Task<Answer> fetch(NetworkImageCache* cache, QUrl url, quint64 generation);
    static QCoro::Task<Answer> download(NetworkImageCache* cache, QUrl url);

    QNetworkAccessManager* m_manager = nullptr;
    QList<QSslCertificate> m_extraCas;
    QHash<QString, QImage> m_done;
    QHash<QString, SharedTask<Answer>> m_inFlight;
    quint64 m_generation = 0;
};

// Decodes image bytes within the pixel cap; none for anything else.
std::optional<QImage> decodeCappedImage(const QByteArray& bytes, qint64 maxPixels);
