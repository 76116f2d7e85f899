#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class LocalStorage;
class SecureStore;

// One saved sign-in; both texts non-empty.
struct SavedCredentials {
    QString email;
    QString password;

    // {"email": …, "password": …}, in this order.
    WireJson toMap() const;
    // A pair only for an object whose "email" and "password" are non-empty texts.
    static std::optional<SavedCredentials> fromMap(const WireJson& value);
    bool operator==(const SavedCredentials&) const = default;
};

// The last three sign-ins (most recent first), kept in the secure store
// under "saved_credentials" and offered by the sign-in screen. Once, it moves
// the plain pair an earlier client version left in the preferences store
// into the secure store. A session clear leaves it alone.
class CredentialsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SavedCredentials> credentials READ credentials NOTIFY credentialsChanged)

public:
    static constexpr qsizetype kMaximumEntries = 3;
    static constexpr char kLegacyMigratedKey[] = "creds.legacy_migrated";
    static constexpr char kLegacyEmailKey[] = "USER_EMAIL";
    static constexpr char kLegacyPasswordKey[] = "USER_PASSWORD";

    CredentialsStore(SecureStore& secureStore, LocalStorage& storage, QObject* parent = nullptr);

    const QList<SavedCredentials>& credentials() const { return m_credentials; }
    LocalStorage& storage() { return m_storage; }
    // The first entry; none while the list is empty.
    std::optional<SavedCredentials> mostRecent() const;

    // Fills the list from the stored blob, or runs the legacy move when there
    // is none; drops a blob that is not a JSON list. Never fails.
    QCoro::Task<> load();
    // Writes the list as the blob; a store failure fails the call.
    QCoro::Task<> save();
    // Puts the pair first (an entry with the same e-mail, compared exactly,
    // goes), keeps three, saves. Nothing unless both texts are non-empty.
    QCoro::Task<> remember(QString email, QString password);
    // After a password change: every saved pair of that account (its e-mail
    // compared without surrounding blanks and case, as the service compares
    // it) takes the new password and keeps its place; saves when anything
    // changed. Nothing unless both texts are non-empty.
    QCoro::Task<> replacePassword(QString email, QString password);
    // When a saved password no longer holds: the pairs of that account (its
    // e-mail compared as in replacePassword) go, only those holding
    // `password` when one is given; saves when anything went. Nothing for an
    // empty e-mail.
    QCoro::Task<> forget(QString email, std::optional<QString> password = std::nullopt);
    // The one-time move of the legacy pair. Never fails; a failure is tried
    // again at the next start.
    QCoro::Task<> migrateLegacy();
    // Empties the list in memory only (the local data reset wiped the stores).
    void clearInMemory();

signals:
    void credentialsChanged(const QList<SavedCredentials>& credentials);

private:
    void setCredentials(QList<SavedCredentials> credentials);
    QCoro::Task<> loadBlob();
    QCoro::Task<> moveLegacyPair();

    SecureStore& m_secureStore;
    LocalStorage& m_storage;
    QList<SavedCredentials> m_credentials;
};

// After a sign-in or registration: awaits the write of "last_email", then
// remembers the pair.
QCoro::Task<> rememberCredentials(CredentialsStore& store, QString email, QString password);
// After the signed-in user changed the password: the registered store's
// pairs of that account (the e-mail of the user record, else "last_email")
// take the new one, so the sign-in form does not offer the old one. Never
// fails; a store failure is logged.
QCoro::Task<> rememberChangedPassword(QString password);
// After the signed-in user deleted the account: the registered store's pairs
// of that account (found as above) go. Never fails; a store failure is logged.
QCoro::Task<> forgetDeletedAccount();
// After a password reset of `email`: its saved pairs take the new password.
// Never fails; a store failure is logged.
QCoro::Task<> rememberResetPassword(CredentialsStore& store, QString email, QString password);
// After the service refused a sign-in of `email` with `password`: the saved
// pairs of that account holding that password go. Never fails; a store
// failure is logged.
QCoro::Task<> forgetRefusedPassword(CredentialsStore& store, QString email, QString password);
