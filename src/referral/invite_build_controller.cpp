/*
 * Keeps the build section of the invite page in step with the service. Choosing a code, sending a
 * request and the timer all lead to runRefresh, which stores the answer and lets pollWhileBuilding
 * start or stop the timer. The coroutines are static and hold a QPointer that they test after each
 * co_await, because the controller may be destroyed while they wait. Their failures end as error
 * toasts, so callers can start them without handling exceptions.
 */
#include "referral/invite_build_controller.h"

#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "platform/device_info.h"
#include "referral/invite_repository.h"

#include <exception>

InviteBuildController::InviteBuildController(InviteRepository& invites, QObject* parent)
    : QObject(parent), m_invites(invites) {}

InviteBuildController::~InviteBuildController() = default;

void InviteBuildController::onInit() {
    QPointer<InviteBuildController> self(this);
    // Queued, so onInit returns before the version is read; until then appVersion() is none.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->readAppVersion();
        },
        Qt::QueuedConnection);
}

void InviteBuildController::onClose() {
    m_poll.cancel();
}

void InviteBuildController::readAppVersion() {
    try {
        const QString version = DeviceFactsReader::instance().package().version;
        // An empty version is treated as unknown, so m_appVersion never holds an empty text.
        if (version.isEmpty()) return;
        m_appVersion = version;
        emit changed();
    } catch (...) {
        // A platform that cannot say leaves the version unknown: nothing
        // can be ticked then, which is the safe side.
    }
}

// Unlike selectCode, this has no check for the same code, so a repeated call loads again, and the
// previous info stays until the new answer arrives.
void InviteBuildController::selectFirstCode(qint64 codeId) {
    m_selectedCodeId = codeId;
    m_selectedPlatforms.clear();
    emit changed();
    fireAndForget(refreshStatus());
}

void InviteBuildController::selectCode(qint64 codeId) {
    if (m_selectedCodeId == codeId) return;
    m_selectedCodeId = codeId;
    // Dropped at once, so the builds of the previous code are not shown under the new one while
    // its status loads.
    m_info.reset();
    m_selectedPlatforms.clear();
    emit changed();
    fireAndForget(refreshStatus());
}

void InviteBuildController::togglePlatform(const QString& platform, bool on) {
    const bool ticked = m_selectedPlatforms.contains(platform);
    // Ignoring a repeated tick keeps the list free of duplicates, which would otherwise be sent
    // with the request.
    if (on == ticked) return;
    if (on)
        m_selectedPlatforms.append(platform);
    else
        m_selectedPlatforms.removeAll(platform);
    emit changed();
}

QCoro::Task<> InviteBuildController::refreshStatus() {
    return runRefresh(QPointer<InviteBuildController>(this));
}

QCoro::Task<> InviteBuildController::runRefresh(QPointer<InviteBuildController> self) {
    if (!self || !self->m_selectedCodeId) co_return;
    // Copied before waiting, because the selection can change before the answer comes; the
    // comparison below depends on this value.
    const qint64 requested = *self->m_selectedCodeId;
    self->setLoading(true);
    try {
        QCoro::Task<InviteBuildInfo> loading = self->m_invites.loadBuildInfo(requested);
        InviteBuildInfo info = co_await loading;
        if (!self) co_return;
        if (self->m_selectedCodeId != requested) {
            // Another code was chosen meanwhile: this answer is not its.
        } else if (info.usedCodeId && *info.usedCodeId != requested && !self->m_followedUsedCode) {
            // The service names the code the builds belong to: follow it once.
            self->m_followedUsedCode = true;
            // With 5 requested and 8 named as used, 8 becomes the selection and is loaded by the
            // nested call. The flag is already set by then, so an answer that names 5 again is
            // simply stored and the two codes cannot alternate forever.
            self->m_selectedCodeId = info.usedCodeId;
            self->m_selectedPlatforms.clear();
            self->m_info.reset();
            emit self->changed();
            QCoro::Task<> again = runRefresh(self);
            co_await again;
            if (!self) co_return;
        } else {
            // Must be stored before pollWhileBuilding runs, since that method decides from m_info.
            self->m_info = std::move(info);
            emit self->changed();
            self->pollWhileBuilding();
        }
    } catch (...) {
        if (!self) co_return;
        // The stored info and a running poll are left alone, so after a failed poll the next tick
        // tries again.
        showErrorToast(std::current_exception());
    }
    self->setLoading(false);
}

void InviteBuildController::pollWhileBuilding() {
    if (m_info && m_info->anyInProgress()) {
        // Each stored answer comes through here; leaving an active timer alone keeps its 60 s
        // rhythm instead of starting it anew.
        if (m_poll.isActive()) return;
        QPointer<InviteBuildController> self(this);
        m_poll.startPeriodic(kPollInterval, [self] {
            if (self) fireAndForget(self->refreshStatus());
        });
        return;
    }
    // Reached when there is no info or no build is pending or building any more.
    m_poll.cancel();
}

QCoro::Task<> InviteBuildController::trigger() {
    return runTrigger(QPointer<InviteBuildController>(this));
}

QCoro::Task<> InviteBuildController::runTrigger(QPointer<InviteBuildController> self) {
    // The flag is set before the first wait, so a second call during a running request returns
    // here and sends nothing.
    if (!self || !self->m_selectedCodeId || self->m_selectedPlatforms.isEmpty() || self->m_triggering) co_return;
    self->m_triggering = true;
    emit self->changed();
    try {
        // The version is read again: the build carries what runs now.
        QString version;
        // A failed read does not stop the request: the version found at start-up is used, or an
        // empty text if there was none.
        try {
            version = DeviceFactsReader::instance().package().version;
        } catch (...) {
            version = self->m_appVersion.value_or(QString());
        }
        QCoro::Task<QList<InviteBuild>> triggering =
            self->m_invites.triggerBuilds(*self->m_selectedCodeId, version, self->m_selectedPlatforms);
        co_await triggering;
        if (!self) co_return;
        // Reached only when the request succeeded; an exception skips it, so the ticks remain for
        // another try.
        self->m_selectedPlatforms.clear();
        emit self->changed();
        AppToast::success(appText(QStringLiteral("invite.build.queuedToast")));
        // m_triggering stays true during this reload, so the button is not enabled before the
        // reload has ended. A failed reload shows its own toast inside runRefresh and does not
        // reach the catch below.
        QCoro::Task<> reloading = self->refreshStatus();
        co_await reloading;
        if (!self) co_return;
    } catch (...) {
        if (!self) co_return;
        showErrorToast(std::current_exception());
    }
    self->m_triggering = false;
    emit self->changed();
}

void InviteBuildController::setLoading(bool loading) {
    // m_loading starts true, so the first refresh emits nothing here and the first signal from
    // this method comes when loading ends.
    if (m_loading == loading) return;
    m_loading = loading;
    emit changed();
}
