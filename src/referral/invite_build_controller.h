#pragma once

#include "core/service_registry.h"
#include "core/timer_service.h"
#include "referral/invite_build.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <optional>

class InviteRepository;

// The installer builds of one invite code for the invite page: which code
// is shown, its last build state, the platforms ticked for the next request
// and the request itself, with a status poll every 60 s while some build of
// the code is queued or running. The page registers one only for accounts
// with invite builds enabled and removes it when it closes, which ends the
// poll. Every observable value reports through `changed`. No operation
// fails to its caller: failures are error toasts and keep what was shown.
class InviteBuildController : public QObject, public RegistryLifecycle {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kPollInterval{60};

    explicit InviteBuildController(InviteRepository& invites, QObject* parent = nullptr);
    ~InviteBuildController() override;

    // Reads the package version on the next turn of the event loop.
    void onInit() override;
    // Ends the poll.
    void onClose() override;

    std::optional<qint64> selectedCodeId() const { return m_selectedCodeId; }
    const std::optional<InviteBuildInfo>& info() const { return m_info; }
    bool loading() const { return m_loading; }
    bool triggering() const { return m_triggering; }
    // In the order they were ticked.
    const QStringList& selectedPlatforms() const { return m_selectedPlatforms; }
    // The client's version without the build number; none until the
    // package information answered.
    const std::optional<QString>& appVersion() const { return m_appVersion; }
    bool polling() const { return m_poll.isActive(); }

    // The page's first code once its codes arrive: selects it, clears the
    // ticks and loads its status.
    void selectFirstCode(qint64 codeId);
    // The picker's choice; the selected code again does nothing.
    void selectCode(qint64 codeId);
    void togglePlatform(const QString& platform, bool on);
    // Loads the selected code's status. An answer for a code that is no
    // longer selected is dropped; an answer naming another used code makes
    // the controller follow it, once in its life.
    QCoro::Task<> refreshStatus();
    // Starts the 60 s poll while a build is queued or running, else ends it.
    void pollWhileBuilding();
    // Asks for builds of the ticked platforms; nothing without a code or
    // ticks. Success clears the ticks, shows "invite.build.queuedToast" and
    // reloads the status; a failure keeps the ticks.
    QCoro::Task<> trigger();

signals:
    void changed();

private:
    static QCoro::Task<> runRefresh(QPointer<InviteBuildController> self);
    static QCoro::Task<> runTrigger(QPointer<InviteBuildController> self);
    void readAppVersion();
    void setLoading(bool loading);

    InviteRepository& m_invites;
    std::optional<qint64> m_selectedCodeId;
    std::optional<InviteBuildInfo> m_info;
    bool m_loading = true;
    bool m_triggering = false;
    QStringList m_selectedPlatforms;
    std::optional<QString> m_appVersion;
    bool m_followedUsedCode = false;
    ScopedTimer m_poll;
};
