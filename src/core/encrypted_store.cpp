/*
 * Keeps named secrets as encrypted text in the preferences, under two keys from a key file. Read,
 * write, delete and wipe each become a body that runQueued chains behind the previous operation,
 * so a body starts only once the one before has settled. Ahead of its body, an operation waits for
 * a shared preparation that opens the preferences, loads or creates the keys and imports legacy
 * values, each step needing the one before. Failures of the preparation or a body reach callers as
 * StorageUnavailableException. Closing wipes the keys, and operations that start later fail.
 */
#include "core/encrypted_store.h"

#include "core/app_log.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/first_frame_gate.h"
#include "core/preferences_store.h"
#include "core/storage_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <sys/stat.h>
#include <algorithm>
#include <stdexcept>

namespace {

// 12 bytes is the default GCM nonce length in OpenSSL, so no call has to set it.
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kTagSize = 16;
constexpr qsizetype kKeySize = 32;
constexpr mode_t kKeyFileMode = 0600;

// Derives from std::runtime_error so that readBody's handler for std::exception treats a cipher
// failure like a malformed entry.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lets a unique_ptr release the context on every way out, thrown errors included.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// The non-const data() detaches a shared QByteArray first, so writing through this pointer leaves
// other copies unchanged.
unsigned char* bytesOf(QByteArray& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}

// Throws when the generator fails, so the uninitialised buffer never leaves as a key or nonce.
QByteArray randomBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(bytesOf(bytes), int(count)) != 1) throw CryptoError("secure random source failed");
    return bytes;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    // Fetched once and kept for the life of the process; each call makes only its own context.
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) throw CryptoError("HMAC unavailable");
    MacContext context(EVP_MAC_CTX_new(hmac));
    // The parameter constructor takes a non-const char*, hence the local array; a length of 0
    // makes it measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 0;
    if (!context || EVP_MAC_init(context.get(), bytesOf(key), size_t(key.size()), params) != 1 ||
        EVP_MAC_update(context.get(), bytesOf(data), size_t(data.size())) != 1 ||
        EVP_MAC_final(context.get(), bytesOf(out), &length, size_t(out.size())) != 1 || length != 32)
        throw CryptoError("HMAC-SHA256 failed");
    return out;
}

// nonce | ciphertext | tag
QByteArray sealAesGcm(const QByteArray& key, const QByteArray& plaintext, const QByteArray& aad) {
    // Every call draws a new nonce, because using one twice under the same key breaks GCM's
    // secrecy and its authentication.
    const QByteArray nonce = randomBytes(kNonceSize);
    QByteArray out = nonce;
    // A 5-byte plaintext gives 12 + 5 + 16 = 33 bytes: the nonce in 0 to 11, the ciphertext in 12
    // to 16 and the tag in 17 to 32.
    out.resize(kNonceSize + plaintext.size() + kTagSize);
    unsigned char* cipher = bytesOf(out) + kNonceSize;
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The order is fixed: the associated data goes in first, with a null output, then the
    // plaintext, and the tag can be fetched only after the final step.
    if (!context || EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), bytesOf(key), bytesOf(nonce), nullptr) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher, &length, bytesOf(plaintext), int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), cipher + plaintext.size()) != 1)
        throw CryptoError("AES-256-GCM encryption failed");
    return out;
}

// Expects at least 28 bytes, nonce and tag together; decrypt checks that before calling, since the
// cipher length computed here would otherwise be negative.
QByteArray openAesGcm(const QByteArray& key, const QByteArray& payload, const QByteArray& aad) {
    const QByteArray nonce = payload.left(kNonceSize);
    // Not const, because the control call that sets the tag takes a non-const pointer.
    QByteArray tag = payload.right(kTagSize);
    const QByteArray cipher = payload.mid(kNonceSize, payload.size() - kNonceSize - kTagSize);
    // The spare byte keeps the buffer non-empty when the ciphertext is empty; truncate removes it
    // at the end.
    QByteArray plain(cipher.size() + 1, Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    if (!context || EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), bytesOf(key), bytesOf(nonce), nullptr) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), bytesOf(plain), &length, bytesOf(cipher), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), bytesOf(tag)) != 1)
        throw CryptoError("AES-256-GCM decryption failed");
    // Only this step compares the tag, so the bytes already in plain must not be used before it
    // succeeds. A wrong key, another name or a changed byte ends here.
    if (EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + length, &finalLength) != 1)
        throw CryptoError("authentication failed");
    plain.truncate(length + finalLength);
    return plain;
}

// Invalid bytes throw where a lenient decoder would put replacement characters, so a caller never
// receives an altered secret.
QString strictUtf8(const QByteArray& bytes) {
    // A secret that begins with U+FEFF keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("plaintext is not valid UTF-8");
    return text;
}

// Gives m_tail a finished task to start from, so the first operation can wait on it like any
// other.
QCoro::Task<> completedStep() {
    co_return;
}

// Ends a preparation run whose token is no longer current.
class PreparationSuperseded : public std::runtime_error {
public:
    PreparationSuperseded() : std::runtime_error("rsec: preparation superseded") {}
};

}  // namespace

EncryptedStore::EncryptedStore(DirectoryProvider directory, LegacyMigrationSettings migration)
    : m_directory(std::move(directory)), m_migration(std::move(migration)), m_tail(completedStep()) {}

EncryptedStore::~EncryptedStore() {
    forgetKeys();
}

// The operations call shared_from_this, which works only on an object that a shared_ptr already
// owns.
std::shared_ptr<EncryptedStore> EncryptedStore::create(DirectoryProvider directory, LegacyMigrationSettings migration) {
    return std::shared_ptr<EncryptedStore>(new EncryptedStore(std::move(directory), std::move(migration)));
}

QCoro::Task<std::optional<QString>> EncryptedStore::read(QString name) {
    // Shared with the body, so a body that runs on past its time limit still writes into live
    // memory.
    auto result = std::make_shared<std::optional<QString>>();
    // The body holds its own reference to the store, which keeps the store alive until the
    // operation ends.
    Body body = [self = shared_from_this(), name, result] { return readBody(self, name, result); };
    QCoro::Task<> operation = runQueued(QStringLiteral("read"), std::move(body));
    co_await operation;
    co_return *result;
}

QCoro::Task<> EncryptedStore::write(QString name, QString value) {
    Body body = [self = shared_from_this(), name, value] { return writeBody(self, name, value); };
    return runQueued(QStringLiteral("write"), std::move(body));
}

QCoro::Task<> EncryptedStore::deleteEntry(QString name) {
    Body body = [self = shared_from_this(), name] { return deleteBody(self, name); };
    return runQueued(QStringLiteral("delete"), std::move(body));
}

QCoro::Task<> EncryptedStore::wipe() {
    Body body = [self = shared_from_this()] { return wipeBody(self); };
    return runQueued(QStringLiteral("wipe"), std::move(body));
}

// The new operation takes the old tail as its predecessor before it becomes the tail itself. Calls
// therefore run in the order they were made, and callers may start one without awaiting the last.
QCoro::Task<> EncryptedStore::runQueued(QString operation, Body body) {
    SharedTask<> queued(queuedOperation(shared_from_this(), m_tail, std::move(operation), std::move(body)));
    m_tail = queued;
    return queued.wait();
}

// Dropping the task lets the next operation prepare afresh, and invalidating the token makes a run
// still under way fail at its next checkCurrent.
void EncryptedStore::forgetPreparation() {
    m_preparation.reset();
    m_preparationGeneration.invalidate();
}

// A body not yet begun fails in requireReady or wipeBody's own check, and a new preparation fails
// at its first line, so nothing loads the keys again.
void EncryptedStore::close() {
    m_closed = true;
    forgetPreparation();
    forgetKeys();
}

// The two migration bookkeeping keys share the entry prefix and are left out here. removeEntries
// therefore keeps them, and a wipe does not start the legacy import again.
bool EncryptedStore::isEntryKey(const QString& preferencesKey) {
    return preferencesKey.startsWith(QLatin1String(kEntryPrefix)) && preferencesKey != QLatin1String(kMigratedKey) &&
           preferencesKey != QLatin1String(kMigrationAttemptsKey);
}

bool EncryptedStore::hasEntries(const PreferencesStore& preferences) {
    const QStringList keys = preferences.keys();
    return std::any_of(keys.begin(), keys.end(), &EncryptedStore::isEntryKey);
}

void EncryptedStore::removeEntries(PreferencesStore& preferences) {
    preferences.removeWhere(&EncryptedStore::isEntryKey);
}

QCoro::Task<> EncryptedStore::queuedOperation(std::shared_ptr<EncryptedStore> self, SharedTask<> previous,
                                              QString operation, Body body) {
    // The first operation of a start creates or reads the key file, with its
    // disk syncs: after the first frame.
    QCoro::Task<> gate = FirstFrameGate::instance().opened();
    co_await gate;
    try {
        co_await previous.wait();
    } catch (...) {
        // The previous operation's caller has its failure; here it only had to settle.
    }
    // The exception is kept and examined outside the handler, because co_await is not allowed
    // inside one and the wrapping below needs the original as its cause.
    std::exception_ptr failure;
    try {
        co_await awaitPreparation(self);
        QCoro::Task<> limited = withTimeout(body(), kOperationLimit);
        co_await limited;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    try {
        // An error that already has the outward type passes unchanged, so it is not wrapped twice;
        // any other falls through and is wrapped with the operation's name.
        std::rethrow_exception(failure);
    } catch (const StorageUnavailableException&) {
        throw;
    } catch (...) {
    }
    throw StorageUnavailableException(operation, failure);
}

QCoro::Task<> EncryptedStore::awaitPreparation(std::shared_ptr<EncryptedStore> self) {
    // One preparation serves all operations: a successful one stays stored, and later waits on it
    // return at once. The token is drawn first because prepare receives it as an argument.
    if (!self->m_preparation) {
        self->m_preparationToken = self->m_preparationGeneration.next();
        self->m_preparation.emplace(withTimeout(prepare(self, self->m_preparationToken), kPreparationLimit));
    }
    // Copied before the wait, since close or a failed waiter may reset the member meanwhile. The
    // token kept beside it tells afterwards whether the member still belongs to this run, so a
    // newer preparation is not thrown away.
    const SharedTask<> preparation = *self->m_preparation;
    const GenerationCounter::Token token = self->m_preparationToken;
    std::exception_ptr failure;
    try {
        co_await preparation.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Forgotten, so the next operation starts a new one; a run still going
    // on past its limit stops at its next step.
    if (self->m_preparationGeneration.isCurrent(token)) self->forgetPreparation();
    std::rethrow_exception(failure);
}

QCoro::Task<> EncryptedStore::prepare(std::shared_ptr<EncryptedStore> self, GenerationCounter::Token token) {
    if (self->m_closed) throw StateError("rsec: store closed");
    std::shared_ptr<PreferencesStore> preferences = co_await PreferencesStore::open();
    // Opening the preferences suspends, and the store may have been closed or the run timed out by
    // the time it resumes; a superseded run must not install anything.
    self->checkCurrent(token);
    self->m_preferences = std::move(preferences);
    // Needs m_preferences to look for existing entries, and must come before the migration, which
    // names and encrypts entries with the keys.
    self->loadOrCreateKeyFile();
    co_await migrateLegacy(self, token);
}

QCoro::Task<> EncryptedStore::migrateLegacy(std::shared_ptr<EncryptedStore> self, GenerationCounter::Token token) {
    const std::shared_ptr<PreferencesStore> preferences = self->m_preferences;
    const LegacyMigrationSettings& migration = self->m_migration;
    const QString migratedKey = QLatin1String(kMigratedKey);
    const QString attemptsKey = QLatin1String(kMigrationAttemptsKey);
    if (preferences->getBool(migratedKey).value_or(false)) co_return;
    if (migration.freshInstall) {
        preferences->setBool(migratedKey, true);
        AppLog::info(QStringLiteral("rsec: fresh install, legacy migration skipped"));
        co_return;
    }
    // Counts attempts begun but not finished. Two runs that die leave 1 and then 2; the third
    // computes 2 + 1 = 3 and gives up.
    const qint64 started = preferences->getInt(attemptsKey).value_or(0);
    const qint64 attempt = started + 1;
    if (attempt > 2) {
        // Two started attempts never reached their end: the legacy storage
        // takes the process down, so it is not touched again.
        preferences->setBool(migratedKey, true);
        preferences->remove(attemptsKey);
        AppLog::error(QStringLiteral("rsec: migration abandoned, legacy backend killed %1 boots").arg(started));
        co_return;
    }
    // Stored before the first legacy read, so an attempt that takes the process down is still
    // counted.
    preferences->setInt(attemptsKey, attempt);

    QStringList imported;
    bool clean = true;
    for (const QString& name : migration.names) {
        // An entry already in the store wins over its legacy value, and a second attempt reads
        // only the names still lacking one.
        if (preferences->contains(self->entryKey(name))) continue;
        std::exception_ptr failure;
        try {
            QCoro::Task<std::optional<QString>> legacyRead = withTimeout(migration.legacyRead(name), kLegacyLimit);
            const std::optional<QString> value = co_await legacyRead;
            // The read suspends, so the token is checked again before anything is written with the
            // keys.
            self->checkCurrent(token);
            if (value && !value->isEmpty()) {
                self->writeEntry(name, *value);
                imported.append(name);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) continue;
        // A superseded run stops altogether, while any other failure costs only this name and the
        // loop goes on.
        if (!self->m_preparationGeneration.isCurrent(token)) std::rethrow_exception(failure);
        AppLog::warn(QStringLiteral("rsec: migrate read failed for ") + name + QStringLiteral(": ") +
                     exceptionText(failure));
        clean = false;
    }
    // With one failed read, attempt 1 returns here and leaves the counter at 1. Attempt 2 goes on
    // to set the flag even if a read fails again, so a broken legacy storage is not retried for
    // ever.
    if (!clean && attempt < 2) co_return;  // the next start tries once more

    preferences->setBool(migratedKey, true);
    preferences->remove(attemptsKey);
    AppLog::info(QStringLiteral("rsec: migration done (imported=%1 ok=%2 attempts=%3)")
                     .arg(imported.join(QLatin1Char(',')), clean ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(attempt));
    // Legacy values are deleted only if no read failed in this run and it imported something.
    if (!clean || imported.isEmpty()) co_return;
    for (const QString& name : migration.names) {
        if (!self->m_preparationGeneration.isCurrent(token)) co_return;
        bool deleted = true;
        try {
            QCoro::Task<> legacyDelete = withTimeout(migration.legacyDelete(name), kLegacyLimit);
            co_await legacyDelete;
        } catch (...) {
            deleted = false;
        }
        // The import is done either way; what is left in the legacy storage stays.
        if (!deleted) co_return;
    }
}

QCoro::Task<> EncryptedStore::readBody(std::shared_ptr<EncryptedStore> self, QString name,
                                       std::shared_ptr<std::optional<QString>> result) {
    // Checked again although the preparation succeeded, because close may have run since then.
    self->requireReady();
    const QString key = self->entryKey(name);
    PreferencesStore& preferences = *self->m_preferences;
    // An absent entry leaves the result empty without a warning, so only an entry that exists but
    // does not open counts as data loss.
    if (!preferences.contains(key)) co_return;
    try {
        const std::optional<QString> stored = preferences.getString(key);
        if (!stored) throw std::runtime_error("entry is not text");
        *result = self->decrypt(name, *stored);
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("rsec: decrypt failed for ") + name + QStringLiteral(": ") +
                     QString::fromUtf8(error.what()));
    }
    if (*result) co_return;
    AppLog::warn(QStringLiteral("rsec: dropping undecryptable entry for ") + name);
    // Once removed, the entry reads as absent, so the loss is reported once and not at every read.
    preferences.remove(key);
    StorageNotices::reportDataLoss(QStringLiteral("rsec: the stored ") + name +
                                   QStringLiteral(" no longer opens with the key file and was dropped"));
}

QCoro::Task<> EncryptedStore::writeBody(std::shared_ptr<EncryptedStore> self, QString name, QString value) {
    self->requireReady();
    self->writeEntry(name, value);
    co_return;
}

QCoro::Task<> EncryptedStore::deleteBody(std::shared_ptr<EncryptedStore> self, QString name) {
    self->requireReady();
    self->m_preferences->remove(self->entryKey(name));
    co_return;
}

// Entries go before the key file, so an interruption between the two leaves a key without entries
// and not entries without their key. The keys in memory must be forgotten before the reload, which
// returns at once while both are held.
QCoro::Task<> EncryptedStore::wipeBody(std::shared_ptr<EncryptedStore> self) {
    if (self->m_closed) throw StateError("rsec: store closed");
    if (!self->m_preferences) throw StateError("rsec: preferences not open");
    removeEntries(*self->m_preferences);
    const QString directory = self->m_directory();
    if (!directory.isEmpty()) {
        const QString keyFile = QDir(directory).filePath(QLatin1String(kKeyFileName));
        if (QFileInfo::exists(keyFile)) QFile::remove(keyFile);
    }
    self->forgetKeys();
    self->loadOrCreateKeyFile();
    co_return;
}

void EncryptedStore::checkCurrent(GenerationCounter::Token token) const {
    if (!m_preparationGeneration.isCurrent(token)) throw PreparationSuperseded();
}

void EncryptedStore::requireReady() const {
    if (m_closed) throw StateError("rsec: store closed");
    if (!m_preferences || m_valueKey.isEmpty() || m_nameKey.isEmpty()) throw StateError("rsec: store not prepared");
}

void EncryptedStore::loadOrCreateKeyFile() {
    // A repeated preparation keeps the keys it already has and does not touch the disk.
    if (!m_valueKey.isEmpty() && !m_nameKey.isEmpty()) return;
    const QString directory = m_directory();
    if (directory.isEmpty()) throw StateError("rsec: no application-support directory");
    const QString path = QDir(directory).filePath(QLatin1String(kKeyFileName));
    if (QFileInfo::exists(path)) {
        // A file that cannot be read says nothing about its keys: the entries
        // stay, and the next operation tries again.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
        // One byte more than the valid size is requested, so a longer file shows up as a wrong
        // size without being read in full.
        QByteArray bytes = file.read(kKeyFileSize + 1);
        if (file.error() != QFileDevice::NoError)
            throw FileSystemError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
        if (bytes.size() == kKeyFileSize) {
            struct stat info {};
            // 077 selects the group and other bits: mode 0644 leaves 044 and is restricted, 0600
            // leaves 0 and stays as it is.
            if (::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & 077) != 0) {
                AppLog::warn(QStringLiteral("rsec: key file open to other users, restricting it to the owner"));
                ::chmod(QFile::encodeName(path).constData(), kKeyFileMode);
            }
            takeKeys(bytes);
            // The buffer still holds both keys in the clear, so it is overwritten before it is
            // released.
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
            // A key file replaced by another one (a restored or copied
            // file) hides every entry under names it does not make.
            if (hasEntries(*m_preferences) && !opensAnEntry())
                StorageNotices::reportDataLoss(
                    QStringLiteral("rsec: the key file opens none of the stored secrets (replaced?)"), path);
            return;
        }
        // The damaged file goes aside (owner-only) for a later look; the
        // entries made under it are gone with it.
        try {
            moveAsideAsDamaged(path, kKeyFileMode);
        } catch (const FileSystemError&) {
            QFile::remove(path);
        }
        removeEntries(*m_preferences);
        StorageNotices::reportDataLoss(QStringLiteral("rsec: key file invalid, regenerating (entries dropped)"));
    } else if (hasEntries(*m_preferences)) {
        // Entries without their keys: they can never be read again.
        StorageNotices::reportDataLoss(
            QStringLiteral("rsec: key file missing, the stored secrets can no longer be read"), path);
    }
    QByteArray fresh = randomBytes(kKeyFileSize);
    if (!QDir().mkpath(directory)) throw FileSystemError(QStringLiteral("cannot create directory ") + directory);
    // Owner-only from its creation: the keys never sit in a readable file.
    try {
        // The keys are taken into use only after the file is written. Otherwise entries could be
        // encrypted under keys that are lost at exit.
        writeFileAtomically(path, fresh, kKeyFileMode);
    } catch (...) {
        OPENSSL_cleanse(fresh.data(), size_t(fresh.size()));
        StorageNotices::reportWriteFailure(std::current_exception());
        throw;
    }
    takeKeys(fresh);
    OPENSSL_cleanse(fresh.data(), size_t(fresh.size()));
}

// Decrypts nothing: it derives each known name's entry key from the loaded name key and looks for
// it. Another name key gives other entry keys, so none is found.
bool EncryptedStore::opensAnEntry() const {
    const QStringList& names = m_migration.names;
    return std::any_of(names.begin(), names.end(),
                       [this](const QString& name) { return m_preferences->contains(entryKey(name)); });
}

void EncryptedStore::takeKeys(const QByteArray& keyFile) {
    forgetKeys();
    // The first 32 bytes encrypt the values and the next 32 derive the entry names; changing this
    // layout would make existing entries unreadable.
    m_valueKey = keyFile.left(kKeySize);
    m_nameKey = keyFile.mid(kKeySize, kKeySize);
}

// The bytes are overwritten before clear, which by itself only releases the memory. It may be
// called repeatedly, as empty keys are skipped.
void EncryptedStore::forgetKeys() {
    if (!m_valueKey.isEmpty()) OPENSSL_cleanse(m_valueKey.data(), size_t(m_valueKey.size()));
    if (!m_nameKey.isEmpty()) OPENSSL_cleanse(m_nameKey.data(), size_t(m_nameKey.size()));
    m_valueKey.clear();
    m_nameKey.clear();
}

QString EncryptedStore::entryKey(const QString& name) const {
    // The same name and key always give the same entry key, so an entry can be found without its
    // name standing in the preferences. The 32-byte MAC becomes 43 base64url characters once the
    // padding is omitted.
    const QByteArray mac = hmacSha256(m_nameKey, name.toUtf8());
    return QLatin1String(kEntryPrefix) +
           QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString EncryptedStore::encrypt(const QString& name, const QString& value) const {
    // The name goes in as associated data, so a value copied under another name fails
    // authentication. Each call returns different text for the same value, because the nonce is
    // new.
    const QByteArray payload = sealAesGcm(m_valueKey, value.toUtf8(), name.toUtf8());
    return QLatin1String(kValuePrefix) + QString::fromLatin1(payload.toBase64());
}

QString EncryptedStore::decrypt(const QString& name, const QString& stored) const {
    if (!stored.startsWith(QLatin1String(kValuePrefix))) throw std::runtime_error("value does not begin with rs1:");
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kValuePrefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("value is not valid base64");
    const QByteArray& payload = *decoded;
    // Exactly 28 bytes is valid and stands for an empty value: 12 for the nonce, 16 for the tag
    // and no ciphertext.
    if (payload.size() < kNonceSize + kTagSize)
        throw std::runtime_error(QStringLiteral("payload of %1 bytes is shorter than %2")
                                     .arg(payload.size())
                                     .arg(kNonceSize + kTagSize)
                                     .toStdString());
    return strictUtf8(openAesGcm(m_valueKey, payload, name.toUtf8()));
}

// Used by both writeBody and the legacy import. A second write under the same name replaces the
// first, since entryKey gives the same key again.
void EncryptedStore::writeEntry(const QString& name, const QString& value) {
    m_preferences->setString(entryKey(name), encrypt(name, value));
}
