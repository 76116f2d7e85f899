#include "support/ui/upgrade_panel.h"

#include "core/app_config.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/preferred_height.h"
#include "core/ui/kit/primary_button.h"
#include "support/ui/download_error_view.h"
#include "support/ui/download_progress_view.h"
#include "support/ui/external_link_button.h"
#include "support/ui/store_button.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_download.h"

#include <algorithm>

namespace {
constexpr int kStateGap = 16;
constexpr int kActionGap = 12;
constexpr int kLaterHeight = 44;
}  // namespace

UpgradePanel::UpgradePanel(const UpgradeInfo& info, bool forced, UpgradeController& controller, QWidget* parent)
    : QWidget(parent),
      m_controller(&controller),
      m_progress(new DownloadProgressView(this)),
      m_error(new DownloadErrorView(this)) {
    setObjectName(QStringLiteral("UpgradePanel"));
    m_progress->hide();
    m_error->hide();
    switch (AppConfig::activeChannel().updateStrategy) {
        case UpdateStrategy::appstore:
            if (info.firstArtifactOf(QStringLiteral("appstore")))
                addAction(new StoreButton(info, QStringLiteral("appstore"), this));
            break;
        case UpdateStrategy::playstore:
            if (info.firstArtifactOf(QStringLiteral("playstore")))
                addAction(new StoreButton(info, QStringLiteral("playstore"), this));
            break;
        case UpdateStrategy::downloadAndRun:
            addDirectActions(info);
            break;
    }
    if (m_actions.isEmpty() && info.hasOfficialWeb())
        addAction(new ExternalLinkButton(QStringLiteral("upgrade.officialWeb"), *info.officialWeb, this));
    if (!forced) {
        m_later = new LinkButton(
            QString(), [this] { ModalLayer::closeEnclosing(this); }, this);
        m_later->setObjectName(QStringLiteral("UpgradeLater"));
        m_later->setLabelKey(QStringLiteral("upgrade.later"));
        m_later->setMuted(true);
        addAction(m_later);
    }
    followController();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void UpgradePanel::addAction(QWidget* action) {
    m_actions.append(action);
}

void UpgradePanel::addDirectActions(const UpgradeInfo& info) {
    // Only an image the client can fetch and check gets the button: for any
    // other a tap could only fail.
    if (const UpgradeArtifact* direct = firstVerifiableDirectArtifact(info)) {
        m_direct = *direct;
        m_download = new PrimaryButton(
            QString(),
            [this] {
                if (!m_controller) return;
                if (m_controller->done())
                    fireAndForget(reopenDownloaded());
                else if (m_direct)
                    fireAndForget(downloadAndOpen(*m_direct));
            },
            this);
        m_download->setObjectName(QStringLiteral("UpgradeDownload"));
        m_download->setFullWidth(true);
        addAction(m_download);
    }
    for (const UpgradeArtifact& artifact : info.artifacts)
        if (artifact.type == u"pan")
            addAction(new ExternalLinkButton(QStringLiteral("upgrade.panDownload"), artifact.url, this));
    if (info.hasOfficialWeb())
        addAction(new ExternalLinkButton(QStringLiteral("upgrade.officialWeb"), *info.officialWeb, this));
}

void UpgradePanel::followController() {
    auto apply = [this] {
        if (!m_controller) return;
        const bool downloading = m_controller->downloading();
        m_progress->setVisible(downloading);
        m_progress->setProgress(m_controller->progress());
        m_error->setVisible(!downloading && m_controller->failed());
        m_error->setMessageKey(m_controller->message());
        if (m_download) {
            m_download->setLabelKey(downloading            ? QStringLiteral("upgrade.downloading")
                                    : m_controller->done() ? QStringLiteral("upgrade.openInstall")
                                                           : QStringLiteral("upgrade.downloadInstall"));
            m_download->setLoading(downloading);
        }
        updateGeometry();
        resizeEvent(nullptr);
    };
    apply();
    UpgradeController* controller = m_controller.data();
    for (auto signal :
         {&UpgradeController::downloadingChanged, &UpgradeController::doneChanged, &UpgradeController::failedChanged,
          &UpgradeController::progressChanged, &UpgradeController::messageChanged})
        connect(controller, signal, this, apply);
}

QCoro::Task<> UpgradePanel::downloadAndOpen(UpgradeArtifact artifact) {
    if (!m_controller) co_return;
    QCoro::Task<> running = m_controller->downloadAndOpen(std::move(artifact));
    co_await running;
}

QCoro::Task<> UpgradePanel::openDownloaded(QString path) {
    if (!m_controller) co_return;
    QCoro::Task<> opening = m_controller->openDownloaded(std::move(path));
    co_await opening;
}

QCoro::Task<> UpgradePanel::reopenDownloaded() {
    if (!m_controller) co_return;
    QCoro::Task<> opening = m_controller->reopenDownloaded();
    co_await opening;
}

QList<QWidget*> UpgradePanel::actions() const {
    return m_actions;
}

QList<QWidget*> UpgradePanel::shownRows() const {
    QList<QWidget*> rows;
    if (!m_progress->isHidden()) rows << m_progress;
    if (!m_error->isHidden()) rows << m_error;
    rows << m_actions;
    return rows;
}

int UpgradePanel::heightForWidth(int width) const {
    const QList<QWidget*> rows = shownRows();
    int h = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QWidget* row = rows[i];
        if (i > 0) h += (row == m_actions.value(0) && (rows[0] != row)) ? kStateGap : kActionGap;
        h += row == m_later ? kLaterHeight : preferredHeightAt(row, width);
    }
    return h;
}

QSize UpgradePanel::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

void UpgradePanel::resizeEvent(QResizeEvent*) {
    const QList<QWidget*> rows = shownRows();
    int y = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QWidget* row = rows[i];
        if (i > 0) y += (row == m_actions.value(0) && (rows[0] != row)) ? kStateGap : kActionGap;
        const int h = row == m_later ? kLaterHeight : preferredHeightAt(row, width());
        row->setGeometry(0, y, width(), h);
        y += h;
    }
}

#include "moc_upgrade_panel.cpp"
