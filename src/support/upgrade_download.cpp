/*
 * Brings an upgrade image to disk so that the target name appears only once the SHA-256 has
 * matched. downloadVerifiedFile clears old files, streams the response into a PartFile, which
 * writes and hashes each piece together, and renames the part after the comparison. The form of
 * url and digest is left to isVerifiableDirectArtifact, which has to run first. An exception from
 * the download can be passed to upgradeDownloadErrorKey for the message to show, and sha256OfFile
 * computes the digest of a file already on disk.
 */
#include "support/upgrade_download.h"

#include "api/http_client.h"
#include "api/transport_error.h"
#include "core/errors.h"
#include "core/timer_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace {
// 1 MiB per read: a 100 MiB image takes 100 pieces, with a turn of the event loop after each.
constexpr qint64 kHashPiece = 1024 * 1024;

void removeIfPresent(const QString& path) {
    QFile file(path);
    // exists() follows links and answers false for one whose destination is gone, so isSymLink()
    // is asked too; remove() then deletes the link itself.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return;
    if (!file.remove()) throw FileSystemError(QStringLiteral("cannot remove the file: ") + file.errorString(), path);
}

// Streams the download into the part file; closes it on every way out.
struct PartFile {
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};

    explicit PartFile(const QString& path) : file(path) {}

    void open() {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw FileSystemError(QStringLiteral("cannot create the file: ") + file.errorString(), file.fileName());
    }
    void write(QByteArrayView piece) {
        // A short write counts as a failure; otherwise the hash would cover bytes that the file
        // lacks.
        if (file.write(piece.data(), piece.size()) != piece.size())
            throw FileSystemError(QStringLiteral("cannot write the file: ") + file.errorString(), file.fileName());
        hash.addData(piece);
    }
    void close() {
        // QFile buffers writes and its close() returns nothing, so a full disk may only show in
        // the result of this flush.
        if (!file.flush())
            throw FileSystemError(QStringLiteral("cannot write the file: ") + file.errorString(), file.fileName());
        file.close();
    }
};
}  // namespace

bool isVerifiableDirectArtifact(const UpgradeArtifact& artifact) {
    static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!artifact.sha256 || !digest.match(*artifact.sha256).hasMatch()) return false;
    const QUrl url(artifact.url, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// The pointer refers into `info.artifacts`: it is valid only while that list lives unchanged, so
// don't pass a temporary.
const UpgradeArtifact* firstVerifiableDirectArtifact(const UpgradeInfo& info) {
    for (const UpgradeArtifact& artifact : info.artifacts)
        if (artifact.type == u"direct" && isVerifiableDirectArtifact(artifact)) return &artifact;
    return nullptr;
}

// Rethrows the stored exception to sort it by type; `failure` must not be null.
QString upgradeDownloadErrorKey(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError& error) {
        switch (error.kind()) {
            case TransportErrorKind::connectionTimeout:
            case TransportErrorKind::connectionError:
                return QStringLiteral("upgrade.error.connection");
            case TransportErrorKind::receiveTimeout:
                return QStringLiteral("upgrade.error.timeout");
            default:
                break;
        }
        // Reached by the kinds not named above. An empty status never equals 404, so it falls to
        // the network row: 403 or none gives network, 503 gives server.
        const std::optional<int> status = error.statusCode();
        if (status == 404) return QStringLiteral("upgrade.error.fileNotFound");
        if (!status || *status < 500) return QStringLiteral("upgrade.error.network");
        return QStringLiteral("upgrade.error.server");
    } catch (const FileSystemError&) {
        return QStringLiteral("upgrade.error.permission");
    } catch (const DigestMismatchError&) {
        return QStringLiteral("upgrade.error.sha256Mismatch");
    } catch (...) {
        return QStringLiteral("upgrade.error.generic");
    }
}

// `path` is taken by value because the coroutine still needs it after it has been suspended.
QCoro::Task<QByteArray> sha256OfFile(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("cannot read the file: ") + file.errorString(), path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kHashPiece);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            throw FileSystemError(QStringLiteral("cannot read the file: ") + file.errorString(), path);
        hash.addData(piece);
        // A large image must not hold the screen still while it is read.
        QCoro::Task<> turn = TimerService::instance().sleepFor(std::chrono::milliseconds(0));
        co_await turn;
    }
    co_return hash.result().toHex();
}

QCoro::Task<QByteArray> downloadVerifiedFile(UpgradeDownloadRequest request,
                                             std::function<void(qint64 received, qint64 total)> progress,
                                             std::shared_ptr<HttpCancelToken> cancel) {
    const QString partPath = request.target + QStringLiteral(".part");
    // The error is held here until the PartFile below is closed and destroyed, because some
    // platforms refuse to delete an open file.
    std::exception_ptr failure;
    QByteArray digest;
    {
        PartFile part(partPath);
        try {
            const QString folder = QFileInfo(request.target).absolutePath();
            if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
                throw FileSystemError(QStringLiteral("cannot use the folder"), folder);
            // QFile::rename does not overwrite, so the target has to be free before the last step.
            // From here on an earlier image is gone, even if the download then fails.
            removeIfPresent(request.target);
            removeIfPresent(partPath);
            part.open();

            HttpClient::Options options;
            options.connectTimeout = UpgradeDownloadRequest::kConnectTimeout;
            options.sendTimeout = UpgradeDownloadRequest::kConnectTimeout;
            options.receiveTimeout = UpgradeDownloadRequest::kReceiveTimeout;
            options.decodeJson = false;
            options.extraCaCertificates = request.extraCaCertificates;
            options.followHttpsRedirects = true;
            HttpClient client(std::move(options));
            HttpRequest get;
            get.path = request.url;
            HttpBodySink sink;
            // The sink refers to `part`, so `part` has to outlive the awaited download.
            sink.write = [&part](QByteArrayView piece) { part.write(piece); };
            sink.progress = std::move(progress);
            QCoro::Task<HttpResponse> downloading = client.download(std::move(get), std::move(sink), std::move(cancel));
            co_await downloading;
            // Must come before the comparison: the hash is fed from memory and would match even if
            // the last buffered bytes never reached the disk.
            part.close();
            digest = part.hash.result().toHex();
            // toHex() gives lower case, so a digest sent as "AB…" is lowered to "ab…" before
            // comparing.
            if (digest != request.sha256.toLower().toLatin1())
                throw DigestMismatchError("the downloaded file's SHA-256 is " + digest.toStdString());
            if (!part.file.rename(request.target))
                throw FileSystemError(QStringLiteral("cannot rename the file: ") + part.file.errorString(), partPath);
        } catch (...) {
            failure = std::current_exception();
        }
        // Still open only after a failure; QFile's own close is used since PartFile::close may
        // throw.
        if (part.file.isOpen()) part.file.close();
    }
    if (failure) {
        // Unchecked bytes never stay behind.
        QFile::remove(partPath);
        std::rethrow_exception(failure);
    }
    co_return digest;
}
