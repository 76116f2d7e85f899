#pragma once

#include "core/core_enums.h"
#include "core/service_registry.h"
#include "support/channel_release.h"
#include "support/upgrade_check_interface.h"
#include "support/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class HttpCancelToken;
class UpgradeRepository;

// The update check of a start, the TV releases of the last answer and the
// state of the direct download that the upgrade sheet shows. The download
// belongs to the controller, not to the sheet: closing the sheet lets it
// run on, and when it succeeds the client opens the image and quits.
class UpgradeController : public QObject, public RegistryLifecycle, public UpgradeCheckInterface {
    Q_OBJECT
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    // The downloaded image in the Downloads folder.
    static constexpr char kImageName[] = "/VeskVPN_latest";
    static constexpr char kImageExtension[] = ".dmg";
    // A connection still up when the installer opens gets this long to close.
    static constexpr std::chrono::seconds kDisconnectLimit{3};
    static constexpr std::chrono::seconds kQuitDelay{1};

    struct Settings {
        // Trusted by the download besides the system's (the override's test CA).
        QList<QSslCertificate> extraCaCertificates;
    };

    explicit UpgradeController(UpgradeRepository& repository, Settings settings = {}, QObject* parent = nullptr);
    ~UpgradeController() override;

    // The close hook: a running download is cancelled.
    void onClose() override;

    bool downloading() const { return m_downloading; }
    bool done() const { return m_done; }
    bool failed() const { return m_failed; }
    double progress() const { return m_progress; }
    // The translation key of the last failure; empty without one.
    QString message() const { return m_message; }
    const std::optional<QString>& downloadedPath() const { return m_downloadedPath; }
    const std::shared_ptr<HttpCancelToken>& cancelToken() const { return m_cancel; }
    // The TV releases of the last successful answer.
    const QList<ChannelRelease>& tvReleases() const { return m_tvReleases; }

    // Asks the service; none without an update or when the check fails
    // (logged "upgrade check failed").
    QCoro::Task<std::optional<UpgradeInfo>> check();
    // The check of a start: shows the sheet when there is an update and,
    // once it has closed, answers the service's "force_update".
    QCoro::Task<bool> checkAtStartup() override;
    // Shows the upgrade sheet over the current screen; completes when it has closed.
    QCoro::Task<> showDialog(UpgradeInfo info);
    // Whether this distribution can obtain the update, so a forced sheet
    // may refuse to close.
    bool isForcedApplicable(const UpgradeInfo& info) const;
    static bool isForcedApplicable(const UpgradeInfo& info, UpdateStrategy strategy);

    // Back to idle; the downloaded path stays.
    void resetDownload();
    // Ends a download with the error `messageKey`.
    void fail(const QString& messageKey);
    void onProgress(qint64 received, qint64 total);

    // Downloads a "direct" artifact into the Downloads folder, checks its
    // SHA-256 and opens it. Only an https artifact with a full digest is
    // downloaded ("upgrade.error.unverified" otherwise). Ignored while a
    // download runs.
    QCoro::Task<> downloadAndOpen(UpgradeArtifact artifact);
    // Opens the image with its default application, closes a connection
    // that is up (at most 3 s), waits 1 s and quits with code 0.
    QCoro::Task<> openDownloaded(QString path);
    // Opens again the image this run downloaded, after checking that it
    // still has the digest it was checked with.
    QCoro::Task<> reopenDownloaded();

signals:
    void downloadingChanged();
    void doneChanged();
    void failedChanged();
    void progressChanged();
    void messageChanged();

private:
    void setDownloading(bool downloading);
    void setDone(bool done);
    void setFailed(bool failed);
    void setProgress(double progress);
    void setMessage(const QString& message);

    UpgradeRepository& m_repository;
    Settings m_settings;
    QList<ChannelRelease> m_tvReleases;
    bool m_downloading = false;
    bool m_done = false;
    bool m_failed = false;
    double m_progress = 0;
    QString m_message;
    std::shared_ptr<HttpCancelToken> m_cancel;
    std::optional<QString> m_downloadedPath;
    // The digest the downloaded file was checked with.
    QByteArray m_downloadedDigest;
};
