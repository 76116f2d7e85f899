/*
 * Offers the ways to get an update and mirrors the controller's download state. The constructor
 * fills m_actions from top to bottom according to the channel's update strategy; heightForWidth
 * and resizeEvent walk that list with the same arithmetic, so the two must change together. The
 * state row stays out of the list, because its place is in the sheet's body. A lambda in
 * followController copies the controller's state into the widgets, once directly and then on the
 * controller's signals, while taps go the other way through small coroutines.
 */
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

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

#include <algorithm>

namespace {
constexpr int kActionGap = 12;
// Replaces the later link's own preferred height, both when measuring and when placing.
constexpr int kLaterHeight = 44;

// The state row: the download's progress or its error, whichever shows;
// hidden while neither does.
class UpgradeStateRow final : public QWidget {
public:
    // Takes over two views made without a parent; from here on Qt deletes them with the row.
    UpgradeStateRow(DownloadProgressView* progress, DownloadErrorView* error) : m_progress(progress), m_error(error) {
        setObjectName(QStringLiteral("UpgradeStateRow"));
        progress->setParent(this);
        error->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Asks isHidden() rather than isVisible(): a view counts as shown once it was told to show,
    // even while the sheet itself is not on screen yet. Progress wins if both are set.
    QWidget* shown() const {
        if (!m_progress->isHidden()) return m_progress;
        if (!m_error->isHidden()) return m_error;
        return nullptr;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QWidget* row = shown();
        // Zero while neither shows, so the row claims no height.
        return row ? preferredHeightAt(row, width) : 0;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (QWidget* row = shown()) row->setGeometry(0, 0, width(), preferredHeightAt(row, width()));
    }

private:
    DownloadProgressView* m_progress;
    DownloadErrorView* m_error;
};
}  // namespace

// m_stateRow is built from m_progress and m_error, so those two must stay declared before it in
// the class.
UpgradePanel::UpgradePanel(const UpgradeInfo& info, bool forced, UpgradeController& controller, QWidget* parent)
    : QWidget(parent),
      m_controller(&controller),
      m_progress(new DownloadProgressView),
      m_error(new DownloadErrorView),
      m_stateRow(new UpgradeStateRow(m_progress, m_error)) {
    setObjectName(QStringLiteral("UpgradePanel"));
    m_stateRow->setParent(this);
    // Explicitly hidden children stay hidden when their parent is shown; followController()
    // decides when they appear.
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
    // The fallback when the strategy yielded no button: an appstore channel without an appstore
    // artifact still gets the website link. It cannot double the link after addDirectActions(),
    // which has already added it whenever there is a website.
    if (m_actions.isEmpty() && info.hasOfficialWeb())
        addAction(new ExternalLinkButton(QStringLiteral("upgrade.officialWeb"), *info.officialWeb, this));
    // Comes after the other actions, which puts the link at the bottom. In a forced sheet m_later
    // stays null and matches no row in the height checks.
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
        // Kept as a copy, because a tap comes after the constructor's info reference may be gone.
        m_direct = *direct;
        m_download = new PrimaryButton(
            QString(),
            [this] {
                // What a tap does is decided when it happens, so the same button first downloads
                // and, once the controller is done, opens the image again. The callback cannot
                // await, hence the detached coroutines.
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
        const bool stateShown = downloading || m_controller->failed();
        // Must be read before setVisible() below changes it. The controller's fail() clears
        // downloading before it sets failed, so the row hides for a moment and appears again, and
        // an error is scrolled into view just as the progress was.
        const bool appeared = stateShown && m_stateRow->isHidden();
        m_stateRow->setVisible(stateShown);
        m_stateRow->updateGeometry();
        if (appeared) bringStateRowIntoView();
        if (m_download) {
            m_download->setLabelKey(downloading            ? QStringLiteral("upgrade.downloading")
                                    : m_controller->done() ? QStringLiteral("upgrade.openInstall")
                                                           : QStringLiteral("upgrade.downloadInstall"));
            m_download->setLoading(downloading);
        }
        updateGeometry();
        // Called by hand because Qt sends no resize event while the size stays the same, though a
        // row's preferred height may have changed. The handler ignores its argument, so null will
        // do.
        resizeEvent(nullptr);
    };
    // Covers a state the controller already has when the panel is built.
    apply();
    UpgradeController* controller = m_controller.data();
    // With the panel as context, the connections end with it while the controller lives on.
    for (auto signal :
         {&UpgradeController::downloadingChanged, &UpgradeController::doneChanged, &UpgradeController::failedChanged,
          &UpgradeController::progressChanged, &UpgradeController::messageChanged})
        connect(controller, signal, this, apply);
}

// The artifact is taken by value so that it lives in the coroutine's frame. Nothing of the panel
// is touched after the await, so the sheet may close meanwhile; the same holds for the two
// coroutines below.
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

QWidget* UpgradePanel::stateRow() const {
    return m_stateRow;
}

void UpgradePanel::bringStateRowIntoView() {
    QScrollArea* area = nullptr;
    // Climbs from the state row, not from the panel, since the row sits in the scrolling body and
    // the actions do not. The nearest scroll area wins.
    for (QWidget* w = m_stateRow->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    if (!area) return;
    QPointer<QWidget> row = m_stateRow;
    QPointer<QScrollArea> guarded = area;
    auto show = [row, guarded] {
        if (row && guarded && !row->isHidden()) guarded->ensureWidgetVisible(row, 0, 0);
    };
    // Once the body has placed it: at once when the body's height holds, or
    // when the body's scrolling range grows with it.
    QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
    // Shared so that the lambda can reach its own connection, which is known only after connect()
    // returns.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [show, once] {
        // One shot: later range changes must not move the user's scroll position.
        QObject::disconnect(*once);
        show();
    });
}

// Two buttons of 48 and the later link give 48 + 12 + 48 + 12 + 44 = 164. No gap follows the last
// row, and an empty list gives 0.
int UpgradePanel::heightForWidth(int width) const {
    int h = 0;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const QWidget* row = m_actions[i];
        if (i > 0) h += kActionGap;
        h += row == m_later ? kLaterHeight : preferredHeightAt(row, width);
    }
    return h;
}

QSize UpgradePanel::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

void UpgradePanel::resizeEvent(QResizeEvent*) {
    int y = 0;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        QWidget* row = m_actions[i];
        if (i > 0) y += kActionGap;
        const int h = row == m_later ? kLaterHeight : preferredHeightAt(row, width());
        row->setGeometry(0, y, width(), h);
        y += h;
    }
}

#include "moc_upgrade_panel.cpp"
