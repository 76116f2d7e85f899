/*
 * Keeps the saved e-mail and password pairs, most recently remembered first, in memory and as one
 * JSON array under a single key of the secure store. load() fills the list or, when nothing is
 * stored, moves a legacy pair over from the preferences. Changes are made on a copy, published
 * through setCredentials and then written by save(), so listeners hear of a change before it is
 * stored. The free functions at the end tie the account flows to the store. Coroutines may outlast
 * the store object, hence the QPointer checks after waits.
 */
#include "account/credentials_store.h"

#include "account/account_json.h"
#include "account/user_controller.h"
#include "core/app_log.h"
#include "core/local_storage.h"
#include "core/preferences_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include <QPointer>

namespace {
const QString kBlobKey = QString::fromLatin1(SecureStore::kSavedCredentials);

// A legacy entry as an optional text; another type is a failure of the move.
std::optional<QString> legacyText(const PreferencesStore& preferences, const char* key) {
    const QString name = QString::fromLatin1(key);
    // Tells an absent entry, which is normal, from one that exists but cannot be read as text,
    // which throws.
    if (!preferences.contains(name)) return std::nullopt;
    std::optional<QString> text = preferences.getString(name);
    if (!text) throw WireTypeError(std::string("legacy entry ") + key + " is not a text");
    return text;
}

// If the deletion fails the blob stays, and the next load() meets it and tries again.
QCoro::Task<> deleteIgnoringFailure(SecureStore* store) {
    try {
        QCoro::Task<> deleting = store->delete_(kBlobKey);
        co_await deleting;
    } catch (...) {
    }
}

// The service takes an e-mail without its surrounding blanks and in any
// letter case: saved pairs of one account are found the same way.
bool sameAccount(const SavedCredentials& pair, const QString& account) {
    return pair.email.trimmed().compare(account, Qt::CaseInsensitive) == 0;
}

// The signed-in account: the user record's e-mail, else "last_email".
QString signedInEmail(CredentialsStore& store) {
    QString email;
    if (const UserController* user = ServiceRegistry::instance().find<UserController>(); user && user->userInfo())
        email = user->userInfo()->email;
    if (email.trimmed().isEmpty()) email = store.storage().getString(QStringLiteral("last_email"));
    return email;
}

// Runs a change of the saved pairs that must not stop the flow it follows.
QCoro::Task<> updateLoggingFailure(QCoro::Task<> update) {
    // A QCoro task starts running when it is created and keeps its exception until it is awaited,
    // so a failure from before this call is caught here as well.
    try {
        co_await update;
    } catch (...) {
        AppLog::warn(QStringLiteral("saved password update failed (non-fatal)"), LogError(std::current_exception()));
    }
}

// The parser's own text quotes what it read last, which may be part of a
// password: only where it stopped goes into the log.
QString parseErrorText(const nlohmann::json::parse_error& error) {
    return QStringLiteral("JSON parse error at byte ") + QString::number(error.byte);
}
}  // namespace

WireJson SavedCredentials::toMap() const {
    WireJson map = WireJson::object();
    map["email"] = email;
    map["password"] = password;
    return map;
}

// Both members must be non-empty texts; anything else gives none, and load() skips that element
// without rejecting the rest.
std::optional<SavedCredentials> SavedCredentials::fromMap(const WireJson& value) {
    if (!value.is_object()) return std::nullopt;
    const WireJson& email = jsonMember(value, "email");
    const WireJson& password = jsonMember(value, "password");
    if (!email.is_string() || !password.is_string()) return std::nullopt;
    SavedCredentials pair{email.get<QString>(), password.get<QString>()};
    if (pair.email.isEmpty() || pair.password.isEmpty()) return std::nullopt;
    return pair;
}

CredentialsStore::CredentialsStore(SecureStore& secureStore, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_secureStore(secureStore), m_storage(storage) {}

std::optional<SavedCredentials> CredentialsStore::mostRecent() const {
    if (m_credentials.isEmpty()) return std::nullopt;
    return m_credentials.first();
}

QCoro::Task<> CredentialsStore::load() {
    QPointer<CredentialsStore> self(this);
    SecureStore* store = &m_secureStore;
    std::optional<QString> blob;
    try {
        QCoro::Task<std::optional<QString>> reading = store->read(kBlobKey);
        blob = co_await reading;
    } catch (...) {
        // A failed read says nothing about what is stored, so the blob is not deleted, no
        // migration starts and the list in memory stays as it is.
        AppLog::error(QStringLiteral("CredentialsStore.load failed"), LogError(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    // Only a missing or empty blob leads to the migration. A saved empty list is the text "[]", so
    // removing the last pair does not bring it about.
    if (!blob || blob->isEmpty()) {
        QCoro::Task<> migrating = migrateLegacy();
        co_await migrating;
        co_return;
    }

    std::optional<WireJson> decoded;
    try {
        decoded = parseWire(blob->toUtf8());
    } catch (const nlohmann::json::parse_error& error) {
        AppLog::error(QStringLiteral("CredentialsStore.load: corrupt blob, dropping"), parseErrorText(error));
    }
    // Covers text that did not parse and JSON that is not an array. Neither can yield pairs, so
    // the blob is dropped.
    if (!decoded || !decoded->is_array()) {
        QCoro::Task<> dropping = deleteIgnoringFailure(store);
        co_await dropping;
        co_return;
    }
    QList<SavedCredentials> loaded;
    for (const WireJson& element : *decoded) {
        // Counts accepted pairs, not elements, so unusable entries take no place from later good
        // ones.
        if (loaded.size() == kMaximumEntries) break;
        if (std::optional<SavedCredentials> pair = SavedCredentials::fromMap(element)) loaded.append(*pair);
    }
    setCredentials(std::move(loaded));
}

QCoro::Task<> CredentialsStore::save() {
    // The blob is built before the first wait, so this write holds the list as it was when save()
    // was called.
    WireJson blob = WireJson::array();
    for (const SavedCredentials& pair : m_credentials) blob.push_back(pair.toMap());
    QCoro::Task<> writing = m_secureStore.write(kBlobKey, toWireText(blob));
    co_await writing;
}

QCoro::Task<> CredentialsStore::remember(QString email, QString password) {
    if (email.isEmpty() || password.isEmpty()) co_return;
    QList<SavedCredentials> next = m_credentials;
    // Compares the address exactly, unlike sameAccount. With b, a saved, remembering a gives a, b;
    // an address that differs in letter case stays as an entry of its own.
    next.removeIf([&email](const SavedCredentials& pair) { return pair.email == email; });
    next.prepend(SavedCredentials{email, password});
    // The new pair is in front, so the cut removes the one at the end.
    if (next.size() > kMaximumEntries) next.resize(kMaximumEntries);
    // The list changes before the write. If save() then fails, memory keeps the new pair and the
    // exception goes to the caller.
    setCredentials(std::move(next));
    QCoro::Task<> saving = save();
    co_await saving;
}

QCoro::Task<> CredentialsStore::replacePassword(QString email, QString password) {
    const QString account = email.trimmed();
    if (account.isEmpty() || password.isEmpty()) co_return;
    QList<SavedCredentials> next = m_credentials;
    bool changed = false;
    for (SavedCredentials& pair : next) {
        // The loop runs on after a match because one account may be saved under several spellings.
        // A pair that already has this password does not count as a change, which avoids a
        // needless write and signal.
        if (!sameAccount(pair, account) || pair.password == password) continue;
        pair.password = password;
        changed = true;
    }
    if (!changed) co_return;
    setCredentials(std::move(next));
    QCoro::Task<> saving = save();
    co_await saving;
}

QCoro::Task<> CredentialsStore::forget(QString email, std::optional<QString> password) {
    const QString account = email.trimmed();
    if (account.isEmpty()) co_return;
    QList<SavedCredentials> next = m_credentials;
    // With a password given, only pairs still holding exactly that password go, so a newer saved
    // one survives. Without it, every pair of the account goes.
    const qsizetype removed = next.removeIf([&account, &password](const SavedCredentials& pair) {
        return sameAccount(pair, account) && (!password || pair.password == *password);
    });
    if (removed == 0) co_return;
    setCredentials(std::move(next));
    QCoro::Task<> saving = save();
    co_await saving;
}

QCoro::Task<> CredentialsStore::migrateLegacy() {
    // The flag makes the move a one-time step. A failure before it is written leaves it unset, so
    // a later load() that finds no blob tries again.
    if (m_storage.getBool(QString::fromLatin1(kLegacyMigratedKey))) co_return;
    try {
        QCoro::Task<> moving = moveLegacyPair();
        co_await moving;
    } catch (...) {
        AppLog::warn(QStringLiteral("Legacy credential migration failed (non-fatal)"),
                     LogError(std::current_exception()));
    }
}

QCoro::Task<> CredentialsStore::moveLegacyPair() {
    QPointer<CredentialsStore> self(this);
    // Taken before the first wait, because the flag is written at the end without touching this
    // object, which may be gone by then.
    LocalStorage* storage = &m_storage;
    QCoro::Task<std::shared_ptr<PreferencesStore>> opening = PreferencesStore::open();
    const std::shared_ptr<PreferencesStore> preferences = co_await opening;
    const std::optional<QString> email = legacyText(*preferences, kLegacyEmailKey);
    const std::optional<QString> password = legacyText(*preferences, kLegacyPasswordKey);
    // An incomplete pair is not moved, but its entries are still removed and the move is marked as
    // done.
    if (email && !email->isEmpty() && password && !password->isEmpty()) {
        // Leaves before anything is removed, so the legacy pair is still there for the next
        // attempt.
        if (!self) co_return;
        QList<SavedCredentials> next = m_credentials;
        // Appended, not prepended: pairs remembered while the preferences were opening stay ahead,
        // and in a full list the legacy pair is the one cut off.
        next.append(SavedCredentials{*email, *password});
        if (next.size() > kMaximumEntries) next.resize(kMaximumEntries);
        setCredentials(std::move(next));
        QCoro::Task<> saving = save();
        co_await saving;
    }
    // Must follow the save: if that throws, these lines are skipped and the legacy entries remain
    // the source for another try.
    preferences->remove(QString::fromLatin1(kLegacyEmailKey));
    preferences->remove(QString::fromLatin1(kLegacyPasswordKey));
    QCoro::Task<> marking = storage->write(QString::fromLatin1(kLegacyMigratedKey), true);
    co_await marking;
}

// The stored blob is not touched, so a later load() brings the pairs back.
void CredentialsStore::clearInMemory() {
    setCredentials({});
}

void CredentialsStore::setCredentials(QList<SavedCredentials> credentials) {
    // An unchanged list sends no signal, for example when load() reads what is already in memory.
    if (credentials == m_credentials) return;
    m_credentials = std::move(credentials);
    emit credentialsChanged(m_credentials);
}

// Neither write is guarded here, so a failure of the first skips the second and reaches the
// caller.
QCoro::Task<> rememberCredentials(CredentialsStore& store, QString email, QString password) {
    QPointer<CredentialsStore> self(&store);
    QCoro::Task<> writing = store.storage().write(QStringLiteral("last_email"), WireJson(email));
    co_await writing;
    // The store may have been destroyed during the first write; the address is then kept but the
    // pair is not.
    if (!self) co_return;
    QCoro::Task<> remembering = self->remember(std::move(email), std::move(password));
    co_await remembering;
}

QCoro::Task<> rememberChangedPassword(QString password) {
    CredentialsStore* store = ServiceRegistry::instance().find<CredentialsStore>();
    if (!store) co_return;
    // The address is looked up before the first wait, so a sign-out during the write cannot change
    // which account is updated.
    QCoro::Task<> replacing = updateLoggingFailure(store->replacePassword(signedInEmail(*store), std::move(password)));
    co_await replacing;
}

QCoro::Task<> forgetDeletedAccount() {
    CredentialsStore* store = ServiceRegistry::instance().find<CredentialsStore>();
    if (!store) co_return;
    // No password is passed, so all saved pairs of the account are removed whatever password they
    // hold.
    QCoro::Task<> forgetting = updateLoggingFailure(store->forget(signedInEmail(*store)));
    co_await forgetting;
}

// Takes the address from the caller, as a reset needs no signed-in account to look up. An account
// without a saved pair is not added.
QCoro::Task<> rememberResetPassword(CredentialsStore& store, QString email, QString password) {
    QCoro::Task<> replacing = updateLoggingFailure(store.replacePassword(std::move(email), std::move(password)));
    co_await replacing;
}

// Passing the refused password limits the removal to pairs that hold it, so a mistyped one does
// not erase a different saved password.
QCoro::Task<> forgetRefusedPassword(CredentialsStore& store, QString email, QString password) {
    QCoro::Task<> forgetting = updateLoggingFailure(store.forget(std::move(email), std::move(password)));
    co_await forgetting;
}

#include "moc_credentials_store.cpp"
