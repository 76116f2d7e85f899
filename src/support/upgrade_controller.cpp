/*
 * Takes an update from the check to the opened installer. check() reads the service's answer,
 * showDialog() presents it, and downloadAndOpen() fetches and verifies the image, records its path
 * and digest, then passes it to openDownloaded(), which ends the app. The panel sees this through
 * the downloading, done, failed, progress and message state, changed through setters that signal
 * real changes. Since the controller may be destroyed during an await, coroutines hold a QPointer
 * to it and test that before touching members again.
 */
#include "support/upgrade_controller.h"

#include "account/account_json.h"
#include "api/http_client.h"
#include "api/vpn_connection_interface.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/timer_service.h"
#include "platform/app_exit.h"
#include "platform/device_info.h"
#include "platform/downloads_folder.h"
#include "platform/file_opener.h"
#include "support/upgrade_download.h"
#include "support/upgrade_platform_name.h"
#include "support/upgrade_repository.h"
#include "support/upgrade_ui_hooks.h"
#include "support/upgrade_wire.h"

#include <QPointer>

namespace {
// Translation keys, not texts: the message state carries the key and the error view gets it as
// such.
const QString kUnverifiedKey = QStringLiteral("upgrade.error.unverified");
const QString kNoDirectoryKey = QStringLiteral("upgrade.error.noDirectory");
const QString kOpenFailedKey = QStringLiteral("upgrade.error.openFailed");
const QString kMismatchKey = QStringLiteral("upgrade.error.sha256Mismatch");
const QString kGenericKey = QStringLiteral("upgrade.error.generic");

QList<ChannelRelease> readTvReleases(const WireJson& data) {
    QList<ChannelRelease> releases;
    for (const WireJson& element : upgradeListMember(data, "tv")) {
        ChannelRelease release = ChannelRelease::fromJson(upgradeObjectElement(element, "tv"));
        // An entry without a channel name is dropped, the rest keep their order.
        if (!release.channel.isEmpty()) releases.append(std::move(release));
    }
    return releases;
}

UpgradeInfo readUpgradeInfo(const WireJson& data, const QString& ownVersion) {
    const WireJson& latest = upgradeObjectMember(data, "latest");
    UpgradeInfo info;
    info.artifacts = readUpgradeArtifacts(latest, true);
    // An absent flag means the update is not forced.
    info.forceUpdate = upgradeFlagMember(data, "force_update").value_or(false);
    // Falls back to the version sent with the request when the answer does not repeat it.
    info.currentVersion = textMember(data, "current_version").value_or(ownVersion);
    info.latestVersion = textOrEmpty(latest, "version");
    // Accepted and not used: the service decides what is an update.
    textMember(latest, "min_version");
    info.officialWeb = textMember(latest, "official_web");
    info.changelog = parseChangelog(jsonMember(latest, "changelog"));
    return info;
}

// A tunnel still coming up counts too, since it also has to be closed before the app quits.
bool isUpOrComing(VpnStatus status) {
    return status == VpnStatus::connected || status == VpnStatus::connecting;
}
}  // namespace

// The repository is held by reference and must outlive the controller.
UpgradeController::UpgradeController(UpgradeRepository& repository, Settings settings, QObject* parent)
    : QObject(parent), m_repository(repository), m_settings(std::move(settings)) {}

UpgradeController::~UpgradeController() {
    // Signals a running download to stop; its coroutine then finds the QPointer null and leaves
    // without touching members.
    if (m_cancel) m_cancel->cancel();
}

void UpgradeController::onClose() {
    if (m_cancel) m_cancel->cancel();
}

// Answers nothing both when there is no update and when the check fails; a failure is logged, not
// thrown to the caller.
QCoro::Task<std::optional<UpgradeInfo>> UpgradeController::check() {
    QPointer<UpgradeController> self(this);
    std::exception_ptr failure;
    std::optional<UpgradeInfo> info;
    try {
        const QString version = DeviceFactsReader::instance().package().version;
        QCoro::Task<std::optional<WireJson>> asking = m_repository.check(upgradePlatformName(), version);
        const std::optional<WireJson> data = co_await asking;
        if (!self || !data) co_return std::nullopt;
        // The TV releases are kept whether or not there is an update.
        m_tvReleases = readTvReleases(*data);
        // Compared with true because the flag is optional: absent counts as no update. As the TV
        // releases are already stored, an unreadable "latest" object costs the update but not
        // them.
        if (upgradeFlagMember(*data, "has_update") == true) info = readUpgradeInfo(*data, version);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLog::warn(QStringLiteral("upgrade check failed"), LogError(failure));
        co_return std::nullopt;
    }
    co_return info;
}

QCoro::Task<bool> UpgradeController::checkAtStartup() {
    QCoro::Task<std::optional<UpgradeInfo>> checking = check();
    const std::optional<UpgradeInfo> info = co_await checking;
    if (!info) co_return false;
    // Answers the service's flag, not whether the sheet was in fact forced. With force_update set
    // but no usable way to update, the sheet can be closed and the answer is still true.
    const bool forced = info->forceUpdate;
    QCoro::Task<> showing = showDialog(*info);
    co_await showing;
    co_return forced;
}

QCoro::Task<> UpgradeController::showDialog(UpgradeInfo info) {
    if (!UpgradeUi::hasScreen()) co_return;
    // Clears what an earlier attempt left, so the new sheet does not open with an old error.
    resetDownload();
    // Worked out before the call below, because info is moved there and argument order is not
    // fixed.
    const bool forced = info.forceUpdate && isForcedApplicable(info);
    QCoro::Task<> showing = UpgradeUi::showSheet(*this, std::move(info), forced);
    co_await showing;
}

bool UpgradeController::isForcedApplicable(const UpgradeInfo& info) const {
    return isForcedApplicable(info, AppConfig::activeChannel().updateStrategy);
}

// Tells whether the panel would have at least one way to update to offer. A forced sheet without
// any would trap the user, so the cases here must match the buttons the panel's constructor adds
// for the same strategy.
bool UpgradeController::isForcedApplicable(const UpgradeInfo& info, UpdateStrategy strategy) {
    const bool web = info.hasOfficialWeb();
    switch (strategy) {
        case UpdateStrategy::appstore:
            return info.firstArtifactOf(QStringLiteral("appstore")) || web;
        case UpdateStrategy::playstore:
            return info.firstArtifactOf(QStringLiteral("playstore")) || web;
        case UpdateStrategy::downloadAndRun:
            break;
    }
    // A direct image counts only when it can be fetched and checked.
    return firstVerifiableDirectArtifact(info) || info.firstArtifactOf(QStringLiteral("pan")) || web;
}

void UpgradeController::resetDownload() {
    setDownloading(false);
    setDone(false);
    setFailed(false);
    setProgress(0);
    setMessage(QString());
    m_cancel.reset();
}

// Leaves done as it is: when a finished download fails to open, the button still offers to open it
// again.
void UpgradeController::fail(const QString& messageKey) {
    setDownloading(false);
    setFailed(true);
    setMessage(messageKey);
}

void UpgradeController::onProgress(qint64 received, qint64 total) {
    // A total of zero or less gives no fraction, so the progress stays where it was; 30 of 120
    // bytes gives 0.25.
    if (total > 0) setProgress(static_cast<double>(received) / static_cast<double>(total));
}

QCoro::Task<> UpgradeController::downloadAndOpen(UpgradeArtifact artifact) {
    // A second call during a running download is ignored, so there is one download at a time.
    if (m_downloading) co_return;
    resetDownload();
    setDownloading(true);
    // Nothing is fetched that the client could not check before opening it.
    if (!isVerifiableDirectArtifact(artifact)) {
        AppLog::warn(QStringLiteral("upgrade download refused: the artifact has no https url or no sha256"));
        fail(kUnverifiedKey);
        co_return;
    }
    const std::optional<QString> folder = DownloadsFolder::path();
    if (!folder) {
        fail(kNoDirectoryKey);
        co_return;
    }
    UpgradeDownloadRequest request;
    request.url = artifact.url;
    // The dereference relies on the check above, which refuses an artifact without a sha256.
    request.sha256 = *artifact.sha256;
    request.target = *folder + QLatin1StringView(kImageName) + QLatin1StringView(kImageExtension);
    request.extraCaCertificates = m_settings.extraCaCertificates;
    // Copied now because request is moved into the download, while the path is needed after it.
    const QString target = request.target;
    // Shared by the member and the download, so that onClose() and the destructor can reach the
    // transfer.
    auto token = std::make_shared<HttpCancelToken>();
    m_cancel = token;

    QPointer<UpgradeController> self(this);
    std::exception_ptr failure;
    QByteArray digest;
    try {
        QCoro::Task<QByteArray> downloading = downloadVerifiedFile(
            std::move(request),
            [self](qint64 received, qint64 total) {
                // Progress may arrive after the controller is gone, hence the guard.
                if (self) self->onProgress(received, total);
            },
            token);
        digest = co_await downloading;
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the failure handling, since fail() would touch members.
    if (!self) co_return;
    if (failure) {
        const QString key = upgradeDownloadErrorKey(failure);
        // Failures with a key of their own are explained to the user; the generic one says little,
        // so its cause goes to the log.
        if (key == kGenericKey) AppLog::error(QStringLiteral("upgrade download failed"), LogError(failure));
        fail(key);
        co_return;
    }
    setDownloading(false);
    setDone(true);
    // Path and digest are set together: reopenDownloaded() needs both to tell that the file is
    // still the checked one.
    m_downloadedPath = target;
    m_downloadedDigest = digest;
    QCoro::Task<> opening = openDownloaded(target);
    co_await opening;
}

QCoro::Task<> UpgradeController::openDownloaded(QString path) {
    QPointer<UpgradeController> self(this);
    QCoro::Task<FileOpenResult> opening = FileOpener::instance().open(path);
    const FileOpenResult opened = co_await opening;
    if (!self) co_return;
    if (!opened.ok()) {
        AppLog::warn("open file failed: " + enumText(opened.type) + " " + opened.message);
        fail(kOpenFailedKey);
        co_return;
    }
    // Reached only once the installer has opened, so a failed open leaves the connection alone.
    // Without a registered connection this step is skipped.
    if (auto* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>(); vpn && isUpOrComing(vpn->status())) {
        try {
            // The time limit keeps a tunnel that hangs while closing from holding up the exit.
            QCoro::Task<> stopping = withTimeout(vpn->disconnectTunnel(), kDisconnectLimit);
            co_await stopping;
        } catch (...) {
            // The installer is open; a connection that will not close does not hold the hand-over.
        }
    }
    QCoro::Task<> pause = TimerService::instance().sleepFor(kQuitDelay);
    co_await pause;
    // Nothing of this object is touched after the pause, so the app quits even if the controller
    // went away meanwhile.
    AppExit::exit(0);
}

QCoro::Task<> UpgradeController::reopenDownloaded() {
    QPointer<UpgradeController> self(this);
    // Only the image this run downloaded and checked: whatever else lies in
    // the Downloads folder under that name is nobody's word.
    if (!m_downloadedPath || m_downloadedDigest.isEmpty()) {
        AppLog::warn(QStringLiteral("open file failed"), LogError("no checked download in this run"));
        co_return;
    }
    // Copies, because the members may change while the file is being hashed.
    const QString path = *m_downloadedPath;
    const QByteArray expected = m_downloadedDigest;
    std::exception_ptr failure;
    QByteArray digest;
    try {
        QCoro::Task<QByteArray> hashing = sha256OfFile(path);
        digest = co_await hashing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A file that cannot be read is only logged: done and the recorded digest stay, so another tap
    // tries again. A changed digest below is handled differently.
    if (failure) {
        AppLog::warn(QStringLiteral("open file failed"), LogError(failure));
        co_return;
    }
    if (digest != expected) {
        AppLog::warn(QStringLiteral("open file failed"), LogError("the downloaded file changed after its check"));
        // The image is not the checked one any more: offer the download again.
        m_downloadedPath.reset();
        m_downloadedDigest.clear();
        // Turns the button back from opening to downloading, while fail() shows the reason.
        setDone(false);
        fail(kMismatchKey);
        co_return;
    }
    QCoro::Task<> opening = openDownloaded(path);
    co_await opening;
}

// Stores the value before signalling, so a slot reads the new state, and stays silent when nothing
// changed. The four setters below follow the same pattern.
void UpgradeController::setDownloading(bool downloading) {
    if (m_downloading == downloading) return;
    m_downloading = downloading;
    emit downloadingChanged();
}

void UpgradeController::setDone(bool done) {
    if (m_done == done) return;
    m_done = done;
    emit doneChanged();
}

void UpgradeController::setFailed(bool failed) {
    if (m_failed == failed) return;
    m_failed = failed;
    emit failedChanged();
}

void UpgradeController::setProgress(double progress) {
    // An exact comparison is enough here: it only suppresses signals for a repeated value.
    if (m_progress == progress) return;
    m_progress = progress;
    emit progressChanged();
}

void UpgradeController::setMessage(const QString& message) {
    if (m_message == message) return;
    m_message = message;
    emit messageChanged();
}

#include "moc_upgrade_controller.cpp"
