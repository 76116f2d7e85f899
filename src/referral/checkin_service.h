#pragma once

#include "account/per_user_service.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "referral/checkin.h"
#include "referral/checkin_service_interface.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class CheckinRepository;
class UserController;

// The daily check-in of the signed-in user: the status with a refresh that
// joins only one still running and begun less than 30 s ago (before the
// first success a failed load is tried once more after 3 s), and the
// check-in itself, one at a time. A check-in marks today as done locally
// and refreshes the user's data, whose traffic and expiry it changed. A
// reset (the session clear) raises the generation, so a load that spans it
// applies nothing.
class CheckinService : public QObject, public RegistryLifecycle, public CheckinServiceInterface, public PerUserService {
    Q_OBJECT
    Q_PROPERTY(CheckinStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A status load succeeded since the start or the last reset.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool checkingIn READ checkingIn NOTIFY checkingInChanged)

public:
    static constexpr std::chrono::seconds kJoinWindow{30};
    static constexpr std::chrono::seconds kFirstLoadRetry{3};

    // `user` is refreshed after a check-in; none refreshes nothing.
    CheckinService(CheckinRepository& repository, UserController* user, QObject* parent = nullptr);

    const CheckinStatus& status() const { return m_status; }
    bool loading() const override { return m_loading; }
    bool loaded() const override { return m_loaded; }
    bool checkingIn() const { return m_checkingIn; }
    int generation() const { return m_generation; }

    // Joins a running refresh younger than 30 s, else starts a fetch; never fails.
    QCoro::Task<> refresh() override;
    // One status load; a failure is logged and, while nothing is loaded,
    // tried once more after 3 s without a further log line.
    QCoro::Task<> fetch();
    // The check-in: none while one runs or when it failed (the error's text
    // is shown as an error toast and the status kept).
    QCoro::Task<std::optional<CheckinResult>> checkIn();
    void reset() override;

signals:
    void statusChanged(const CheckinStatus& status);
    void loadingChanged(bool loading);
    void loadedChanged(bool loaded);
    void checkingInChanged(bool checkingIn);

private:
    static QCoro::Task<> runFetch(QPointer<CheckinService> self);
    static QCoro::Task<std::optional<CheckinResult>> runCheckIn(QPointer<CheckinService> self);
    void setStatus(CheckinStatus status);
    void setLoading(bool loading);
    void setLoaded(bool loaded);
    void setCheckingIn(bool checkingIn);

    CheckinRepository& m_repository;
    QPointer<UserController> m_user;
    CheckinStatus m_status;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_checkingIn = false;
    int m_generation = 0;
    SingleFlight<> m_refresh{kJoinWindow, SingleFlightJoin::runningWithinWindow};
};
