/*
 * Gives code that looks up the session service in the registry a state chosen by the test.
 * ScopedFakeSession registers a FakeSession, offers it through the arrow operator for changes and
 * inspection, and removes it at the end of the scope.
 */
#pragma once

#include "api/session_service_interface.h"
#include "core/service_registry.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A session service that a test sets up by hand; registered in the
// process-wide registry while the scope lives.
class FakeSession final : public SessionServiceInterface {
public:
    struct Clear {
        std::optional<QString> reason;
        std::optional<QString> path;
    };

    bool isSignedIn() const override { return signedIn; }
    QString sessionToken() const override { return token; }
    // Only records the call; signedIn and token keep their values until the test changes them.
    QCoro::Task<> clearSession(std::optional<QString> reason, std::optional<QString> path) override {
        clears.append({std::move(reason), std::move(path)});
        co_return;
    }

    bool signedIn = false;
    QString token;
    QList<Clear> clears;
};

class ScopedFakeSession {
public:
    explicit ScopedFakeSession(bool signedIn, QString token = {}) : m_session(std::make_shared<FakeSession>()) {
        m_session->signedIn = signedIn;
        m_session->token = std::move(token);
        ServiceRegistry::instance().put<SessionServiceInterface>(m_session);
    }
    // Removes by interface type and brings back no earlier registration, so two scopes should not
    // overlap.
    ~ScopedFakeSession() { ServiceRegistry::instance().remove<SessionServiceInterface>(); }
    ScopedFakeSession(const ScopedFakeSession&) = delete;
    ScopedFakeSession& operator=(const ScopedFakeSession&) = delete;

    FakeSession* operator->() { return m_session.get(); }

private:
    std::shared_ptr<FakeSession> m_session;
};
