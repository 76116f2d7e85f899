#pragma once

#include "support/upgrade_artifact.h"
#include "support/upgrade_info.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class HttpCancelToken;

// A downloaded file whose SHA-256 is not the one the service gave.
class DigestMismatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the client may download and open a "direct" artifact: its url is
// an absolute https address with a host and its sha256 is 64 hexadecimal
// digits (any case), so the bytes it opens are the ones the service named.
bool isVerifiableDirectArtifact(const UpgradeArtifact& artifact);
// The first "direct" artifact of `info` that is verifiable, or none: the
// only one worth a download button.
const UpgradeArtifact* firstVerifiableDirectArtifact(const UpgradeInfo& info);

// The translation key of a failed download ("upgrade.error.*"), by the
// first matching row: no connection in time or none made → connection;
// receive time-out → timeout; HTTP 404 → fileNotFound; any other HTTP
// failure without an answer or below 500 → network; 500 or more → server;
// a file-system error → permission; anything else → generic.
QString upgradeDownloadErrorKey(const std::exception_ptr& failure);

// The lower-case hexadecimal SHA-256 of a file, read in pieces with a turn
// of the event loop between them. Throws FileSystemError when it cannot be read.
QCoro::Task<QByteArray> sha256OfFile(QString path);

struct UpgradeDownloadRequest {
    static constexpr std::chrono::seconds kConnectTimeout{30};
    static constexpr std::chrono::seconds kReceiveTimeout{600};

    QString url;
    // 64 hexadecimal digits, any case.
    QString sha256;
    // The final file; the bytes arrive in `target + ".part"` first.
    QString target;
    QList<QSslCertificate> extraCaCertificates;
};

// Downloads the request's url with a client of its own (no proxy, TLS
// verified, redirects only to https, its own connect and receive limits),
// streaming the bytes to "<target>.part" through SHA-256. Only when the
// digest matches is the part renamed to the target, so the target never
// holds unchecked bytes; a file already at the target is removed first.
// Answers the digest (lower-case hex). Fails with the transport's error,
// FileSystemError, or DigestMismatchError (the part is removed on every
// failure).
QCoro::Task<QByteArray> downloadVerifiedFile(UpgradeDownloadRequest request,
                                             std::function<void(qint64 received, qint64 total)> progress,
                                             std::shared_ptr<HttpCancelToken> cancel);
