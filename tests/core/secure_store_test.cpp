/*
 * Tests a store that keeps secrets encrypted in the preferences file, each under a key derived
 * from its name, with the key material in a file of its own. The fixtures run it in a support
 * directory of their own on fake time, with a fake legacy storage and a captured log. Tests use
 * the public reads and writes, then inspect the files directly and open the stored form with
 * separate OpenSSL calls. Opening a store does no work yet: the first operation loads the keys and
 * runs the import, so a test has to run one before it looks at the effects.
 */
#include "core/secure_store.h"
#include "core/atomic_file.h"
#include "core/encrypted_store.h"
#include "core/errors.h"
#include "core/preferences_store.h"
#include "support/fake_legacy_secret_store.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using OptionSet = LegacySecretStore::OptionSet;

namespace {

// Independent of the store's own code: raw EVP calls on the key file's bytes.
QByteArray independentHmac(const QByteArray& key, const QByteArray& data) {
    // HMAC with SHA-256 gives 32 bytes, so the result fills this buffer exactly.
    unsigned char out[32];
    size_t length = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()),
              reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out, sizeof out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

// Opens a payload of a 12-byte nonce, the ciphertext and a 16-byte tag. The key must have 32 bytes
// and the payload at least 28. No value means that the tag did not match the key, the name or the
// bytes.
std::optional<QByteArray> independentOpen(const QByteArray& key, const QByteArray& payload, const QByteArray& aad) {
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* p = reinterpret_cast<const unsigned char*>(payload.constData());
    // 28 is the nonce plus the tag: a payload of 31 bytes holds 3 bytes of ciphertext.
    const int cipherLength = int(payload.size()) - 28;
    QByteArray plain(cipherLength + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // A copy of its own, because the call that sets the tag takes a pointer to non-const data.
    QByteArray tag = payload.right(16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, k, p);
    // With no output buffer the bytes count as associated data: they are authenticated but not
    // decrypted, and they have to go in before the ciphertext.
    EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                      int(aad.size()));
    EVP_DecryptUpdate(context, out, &length, p + 12, cipherLength);
    // The final call compares this tag, so it has to be set first. Until that call succeeds the
    // decrypted bytes are unverified and must not be returned.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    const bool ok = EVP_DecryptFinal_ex(context, out + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) return std::nullopt;
    plain.truncate(length + finalLength);
    return plain;
}

// Seals any bytes in the layout the store reads, so a test can plant an entry that decrypts
// properly but has contents the store would not have written.
QByteArray independentSeal(const QByteArray& key, const QByteArray& plain, const QByteArray& aad) {
    // A constant nonce makes the same input give the same payload in each run.
    const QByteArray nonce(12, '\x07');
    QByteArray cipher(plain.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(nonce.constData()));
    EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                      int(aad.size()));
    EVP_EncryptUpdate(context, out, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                      int(plain.size()));
    EVP_EncryptFinal_ex(context, out + length, &length);
    // GCM adds no padding and its final call writes no bytes, so the tag belongs directly behind
    // as many bytes as the plaintext has.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out + plain.size());
    EVP_CIPHER_CTX_free(context);
    return nonce + cipher;
}

class SecureStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(m_support.isValid()); }

    // Starts the task, moves the clock and takes the result. With the default of 0 ms only timers
    // already due can fire, so the task must need no real waiting. A failure is rethrown by
    // result(), which is why EXPECT_THROW can wrap this call.
    template <typename T>
    T settle(QCoro::Task<T> task, std::chrono::milliseconds by = 0ms) {
        TaskProbe<T> probe(std::move(task));
        m_time->advance(by);
        return probe.result();
    }

    std::shared_ptr<PreferencesStore> preferences() { return settle(PreferencesStore::open()); }

    // The preferences file as it is on disk.
    WireJson preferencesFile() const {
        // A file that does not parse gives an empty value, so checks for a missing key still work.
        return tryParseWire(m_support.readFile(QLatin1String(PreferencesStore::kFileName))).value_or(WireJson());
    }

    QByteArray keyFile() const { return m_support.readFile(QLatin1String(EncryptedStore::kKeyFileName)); }
    QString keyFilePath() const { return m_support.filePath(QLatin1String(EncryptedStore::kKeyFileName)); }

    // The entry key of a name, computed from the key file without the store.
    QString entryKeyOf(const QString& name) const {
        // The key file has two halves: bytes 0 to 31 encrypt the values, bytes 32 to 63 turn names
        // into entry keys.
        const QByteArray mac = independentHmac(keyFile().mid(32, 32), name.toUtf8());
        return "rs1." +
               QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    // Preference keys that hold secrets (the two counters excluded).
    QStringList entryKeys() const {
        QStringList keys;
        const WireJson file = preferencesFile();
        for (const auto& item : file.items()) {
            const QString key = QString::fromStdString(item.key());
            if (EncryptedStore::isEntryKey(key)) keys.append(key);
        }
        return keys;
    }

    QStringList logged(const QString& prefix) { return m_log.lines().filter(prefix); }

    // Declared before the log capture, which is built from it, and destroyed after all the other
    // members.
    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    ScopedLegacySecretStore m_legacy;
    LogCapture m_log{*m_time};
};

TEST_F(SecureStoreTest, TheStoredFormOpensWithAnIndependentDecrypt) {
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    EXPECT_FALSE(m_support.exists(QLatin1String(EncryptedStore::kKeyFileName))) << "opening does no input or output";
    settle(store->write(QStringLiteral("auth_token"), QStringLiteral("abc")));
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), QStringLiteral("abc"));

    const QByteArray keys = keyFile();
    // Fatal if it fails, because both halves of the key are cut out of these bytes further down.
    ASSERT_EQ(keys.size(), 64);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFilePath()).constData(), &info), 0);
    // The mask drops the file type and leaves the permission bits; 0600 lets the owner read and
    // write and gives others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QString entryKey = entryKeyOf(QStringLiteral("auth_token"));
    // The prefix takes 4 characters. A MAC of 32 bytes is 256 bits, which at 6 bits per character
    // makes 43 without padding.
    EXPECT_EQ(entryKey.size(), 4 + 43);
    EXPECT_EQ(entryKeys(), QStringList{entryKey});
    const QString stored = preferencesFile()[entryKey.toStdString()].get<QString>();
    ASSERT_TRUE(stored.startsWith("rs1:"));
    const auto payload =
        QByteArray::fromBase64Encoding(stored.mid(4).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(payload);
    // Nonce, the three bytes of "abc" and the tag; the ciphertext is as long as the plaintext.
    EXPECT_EQ(payload.decoded.size(), 12 + 3 + 16);
    EXPECT_EQ(independentOpen(keys.left(32), payload.decoded, "auth_token"), QByteArray("abc"));
    EXPECT_FALSE(independentOpen(keys.left(32), payload.decoded, "app_device_id"))
        << "the name is bound as associated data";

    settle(store->write(QStringLiteral("auth_token"), QStringLiteral("abc")));
    const QString again = preferencesFile()[entryKey.toStdString()].get<QString>();
    EXPECT_NE(again, stored) << "a fresh nonce for every write";
    // 12 nonce bytes make exactly 16 Base64 characters, so this slice behind the prefix is the
    // nonce and nothing else.
    EXPECT_NE(again.mid(4, 16), stored.mid(4, 16));

    settle(store->deleteAuthToken());
    EXPECT_TRUE(entryKeys().isEmpty());
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), std::nullopt);
    // Reading a deleted secret is an ordinary miss, unlike an entry that is present but does not
    // open.
    EXPECT_TRUE(logged("[W]").isEmpty());
}

struct DamageCase {
    const char* label;
    // Replaces the stored value of "app_device_secret" given the value key,
    // the entry key and the stored values of the two secrets.
    std::function<QString(const QByteArray& valueKey, const QString& secretValue, const QString& idValue)> damage;
};

TEST_F(SecureStoreTest, AnEntryThatDoesNotOpenReadsAsNoneAndIsDropped) {
    // 27 bytes is one short of nonce plus tag, so not even an empty secret would fit. The value
    // moved from the other name is intact in itself and is turned down only because it was sealed
    // for that name.
    const std::vector<DamageCase> cases = {
        {"payload of 27 bytes",
         [](auto&, auto&, auto&) { return "rs1:" + QString::fromLatin1(QByteArray(27, 'x').toBase64()); }},
        {"no rs1: prefix", [](auto&, const QString& secret, auto&) { return secret.mid(4); }},
        {"not base64", [](auto&, auto&, auto&) { return QStringLiteral("rs1:%%%%"); }},
        {"moved from another name", [](auto&, auto&, const QString& id) { return id; }},
        {"tag altered",
         [](auto&, const QString& secret, auto&) {
             QByteArray payload = QByteArray::fromBase64(secret.mid(4).toLatin1());
             // One flipped bit in the last byte of the tag; the nonce, the ciphertext and the
             // encoding stay valid, so only authentication can notice.
             payload[payload.size() - 1] = char(payload.back() ^ 1);
             return "rs1:" + QString::fromLatin1(payload.toBase64());
         }},
        {"plaintext not UTF-8",
         [](const QByteArray& valueKey, auto&, auto&) {
             // Sealed with the right key and name, so it decrypts; the bytes 0xFF and 0xFE do not
             // occur in UTF-8, so the text check has to reject it.
             return "rs1:" + QString::fromLatin1(independentSeal(valueKey, "\xff\xfe", "app_device_secret").toBase64());
         }},
    };
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both secrets are written anew for each case, because the read in the case before dropped
        // the damaged entry.
        settle(store->write(QStringLiteral("app_device_id"), QStringLiteral("dev-1")));
        settle(store->write(QStringLiteral("app_device_secret"), QStringLiteral("sec-1")));
        std::shared_ptr<PreferencesStore> prefs = preferences();
        const QString secretKey = entryKeyOf(QStringLiteral("app_device_secret"));
        const QString idKey = entryKeyOf(QStringLiteral("app_device_id"));
        prefs->setString(secretKey,
                         c.damage(keyFile().left(32), *prefs->getString(secretKey), *prefs->getString(idKey)));
        const int before = m_log.lines().size();

        EXPECT_EQ(settle(store->read(QStringLiteral("app_device_secret"))), std::nullopt);
        const QStringList lines = m_log.lines().mid(before);
        // Fatal if it fails, since the three lines are taken by index next.
        ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("[W] rsec: decrypt failed for app_device_secret: ")) << lines[0].toStdString();
        EXPECT_EQ(lines[1], "[W] rsec: dropping undecryptable entry for app_device_secret");
        EXPECT_EQ(lines[2], "[E] rsec: the stored app_device_secret no longer opens with the key file and was dropped");
        EXPECT_FALSE(preferencesFile().contains(secretKey.toStdString()));
        // The loss stays with the one entry: its neighbour under the same keys still opens.
        EXPECT_EQ(settle(store->read(QStringLiteral("app_device_id"))), QStringLiteral("dev-1"));
    }
}

TEST_F(SecureStoreTest, AKeyFileOfTheWrongLengthIsReplacedAndTheEntriesPurged) {
    // One byte short, empty, and one byte too long for the 64 that are needed.
    for (const int size : {63, 0, 65}) {
        SCOPED_TRACE(size);
        {
            std::unique_ptr<SecureStore> store = openSecureStore(true);
            settle(store->write(QStringLiteral("auth_token"), QStringLiteral("t")));
            settle(store->write(QStringLiteral("app_device_id"), QStringLiteral("d")));
        }
        std::shared_ptr<PreferencesStore> prefs = preferences();
        // The counter and the unrelated value are no entries. The purge has to pass over both,
        // although the counter's key begins with the same rs1 as the entries do.
        prefs->setInt(QLatin1String(EncryptedStore::kMigrationAttemptsKey), 1);
        prefs->setString(QStringLiteral("unrelated"), QStringLiteral("kept"));
        ASSERT_EQ(entryKeys().size(), 2);
        const QByteArray broken(size, 'k');
        // Spoiled after the first store is gone and before the reopened one does its first read,
        // which is when the keys are loaded.
        ASSERT_TRUE(m_support.writeFile(QLatin1String(EncryptedStore::kKeyFileName), broken));
        const int before = m_log.lines().size();

        std::unique_ptr<SecureStore> reopened = openSecureStore(true);
        EXPECT_EQ(settle(reopened->read(QStringLiteral("auth_token"))), std::nullopt);
        // The whole list of new lines is compared: one error covers the lost entries, with no
        // warning for each of them.
        EXPECT_EQ(m_log.lines().mid(before), QStringList{"[E] rsec: key file invalid, regenerating (entries dropped)"});
        EXPECT_TRUE(entryKeys().isEmpty());
        EXPECT_EQ(preferencesFile()["rs1.migrated"], true);
        EXPECT_EQ(preferencesFile()["rs1.migr_attempts"], 1);
        EXPECT_EQ(preferencesFile()["unrelated"], "kept");
        EXPECT_EQ(keyFile().size(), 64);
        settle(reopened->write(QStringLiteral("auth_token"), QStringLiteral("works")));
        EXPECT_EQ(settle(reopened->read(QStringLiteral("auth_token"))), QStringLiteral("works"));
    }
}

TEST_F(SecureStoreTest, AMissingKeyFileMakesNewKeysAndLeavesOldEntriesAlone) {
    {
        std::unique_ptr<SecureStore> store = openSecureStore(true);
        settle(store->write(QStringLiteral("auth_token"), QStringLiteral("t")));
    }
    const QStringList oldEntries = entryKeys();
    ASSERT_TRUE(QFile::remove(keyFilePath()));
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    // The new name key gives auth_token a different entry key, so the old entry is not found
    // rather than found and rejected. That is why no warning appears and nothing is dropped,
    // unlike with a key file of the wrong length.
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), std::nullopt);
    EXPECT_EQ(keyFile().size(), 64);
    EXPECT_EQ(entryKeys(), oldEntries) << "entries under the old name key stay";
    EXPECT_EQ(logged("[E]"),
              QStringList{"[E] rsec: key file missing, the stored secrets can no longer be read | " + keyFilePath()});
    EXPECT_TRUE(logged("[W]").isEmpty());
}

TEST_F(SecureStoreTest, AKeyFileThatCannotBeReadFailsTheOperationAndKeepsTheEntries) {
    {
        std::unique_ptr<SecureStore> store = openSecureStore(true);
        settle(store->write(QStringLiteral("app_device_secret"), QStringLiteral("s3cret")));
    }
    const QByteArray keys = keyFile();
    const QStringList entries = entryKeys();
    // A directory in its place: it exists, but reading it fails.
    ASSERT_TRUE(QFile::remove(keyFilePath()));
    ASSERT_TRUE(QDir().mkpath(keyFilePath()));

    std::unique_ptr<SecureStore> store = openSecureStore(true);
    // Kept in a probe instead of settled, so the exception can be taken apart below.
    TaskProbe<std::optional<QString>> failed(store->read(QStringLiteral("app_device_secret")));
    m_time->advance(0ms);
    ASSERT_TRUE(failed.hasFailed());
    try {
        failed.result();
    } catch (const StorageUnavailableException& error) {
        EXPECT_EQ(error.operation(), "read");
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("StorageUnavailableException(read): cannot read "))
            << error.what();
    }
    // A file that exists but cannot be read may still hold the right keys. Purging the entries or
    // making new keys here would lose secrets that can be read again once the file is back.
    EXPECT_EQ(entryKeys(), entries);
    EXPECT_TRUE(logged("[E]").isEmpty());

    // The next operation prepares again and finds the keys.
    ASSERT_TRUE(QDir(keyFilePath()).removeRecursively());
    ASSERT_TRUE(m_support.writeFile(QLatin1String(EncryptedStore::kKeyFileName), keys));
    EXPECT_EQ(settle(store->read(QStringLiteral("app_device_secret"))), QStringLiteral("s3cret"));
}

TEST_F(SecureStoreTest, AKeyFileOpenToOthersIsRestrictedToTheOwner) {
    {
        std::unique_ptr<SecureStore> store = openSecureStore(true);
        settle(store->write(QStringLiteral("auth_token"), QStringLiteral("t")));
    }
    // This makes the mode 0644. The store has to tighten it and still use the keys, so the token
    // written before must read back.
    ASSERT_TRUE(QFile::setPermissions(keyFilePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), QStringLiteral("t"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(logged("[W] rsec: key file open to other users").size(), 1);
}

// Bodies for the queue tests: each notes its start and end in `trace`.
QCoro::Task<> tracedBody(QStringList* trace, QString name, std::chrono::milliseconds duration, bool fail) {
    trace->append(name + " start");
    // With a duration of zero the body does not suspend and ends within the call that starts it.
    // The name is a copy in the coroutine's own frame; the trace is a pointer and has to outlive
    // the sleep.
    if (duration.count() > 0) co_await TimerService::instance().sleepFor(duration);
    trace->append(name + " end");
    // Thrown after the end is noted, so the trace shows a failing body that ran all the way
    // through.
    if (fail) throw std::runtime_error("disk on fire");
}

TEST_F(SecureStoreTest, OperationsRunOneAtATimeInCallOrderAndAFailureBlocksNothing) {
    std::unique_ptr<SecureStore> secure = openSecureStore(true);
    // Bodies queued through this object share one queue with the reads and writes made through the
    // outer store.
    const std::shared_ptr<EncryptedStore> store = secure->encryptedStore();
    QStringList trace;
    // The returned lambda copies its values and creates the coroutine only when it is called. Its
    // start therefore appears in the trace when its turn comes, not when it is queued.
    auto body = [&trace](QString name, std::chrono::milliseconds duration, bool fail) {
        return [&trace, name, duration, fail] { return tracedBody(&trace, name, duration, fail); };
    };
    TaskProbe<void> slow(store->runQueued("write", body("slow", 1s, true)));
    TaskProbe<void> next(store->runQueued("read", body("next", 0ms, false)));
    TaskProbe<std::optional<QString>> read(secure->read(QStringLiteral("auth_token")));
    // One millisecond before the slow body ends, neither the body that needs no time nor the read
    // has begun.
    m_time->advance(999ms);
    EXPECT_EQ(trace, QStringList{"slow start"});
    EXPECT_FALSE(next.isDone() || read.isDone());
    m_time->advance(1ms);
    EXPECT_EQ(trace, (QStringList{"slow start", "slow end", "next start", "next end"}));
    ASSERT_TRUE(slow.hasFailed());
    try {
        slow.result();
    } catch (const StorageUnavailableException& error) {
        // The failure arrives wrapped: the name given to runQueued() in brackets, then the text of
        // what the body threw.
        EXPECT_EQ(QString::fromUtf8(error.what()), "StorageUnavailableException(write): disk on fire");
    }
    EXPECT_NO_THROW(next.result());
    EXPECT_EQ(read.result(), std::nullopt);

    // A write the preferences file cannot take fails alone.
    settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("old")));
    const QString blocker = atomicTemporaryPath(m_support.filePath(QLatin1String(PreferencesStore::kFileName)));
    // A directory with something in it takes the path of the temporary file, so the preferences
    // cannot be written through it.
    ASSERT_TRUE(QDir().mkpath(blocker + "/x"));
    TaskProbe<void> failedWrite(secure->write(QStringLiteral("auth_token"), QStringLiteral("new")));
    TaskProbe<std::optional<QString>> after(secure->read(QStringLiteral("auth_token")));
    m_time->advance(0ms);
    EXPECT_THROW(failedWrite.result(), StorageUnavailableException);
    // The failed write must not leave the new value behind in memory either: the read queued after
    // it gets the old one.
    EXPECT_EQ(after.result(), QStringLiteral("old"));
}

TEST_F(SecureStoreTest, ABodyGetsFiveSeconds) {
    std::unique_ptr<SecureStore> secure = openSecureStore(true);
    const std::shared_ptr<EncryptedStore> store = secure->encryptedStore();
    QStringList trace;
    // Sleeps for 60 s, far past the limit, so only the limit can end the wait.
    TaskProbe<void> stuck(store->runQueued("delete", [&trace] { return tracedBody(&trace, "stuck", 60s, false); }));
    TaskProbe<void> next(store->runQueued("read", [&trace] { return tracedBody(&trace, "next", 0ms, false); }));
    m_time->advance(4999ms);
    EXPECT_FALSE(stuck.isDone());
    m_time->advance(1ms);
    ASSERT_TRUE(stuck.hasFailed());
    try {
        stuck.result();
    } catch (const StorageUnavailableException& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "StorageUnavailableException(delete): TimeoutException after 5000 ms");
        // The exception behind the failure is kept as its cause, so a caller can tell a timeout
        // from other trouble.
        EXPECT_THROW(std::rethrow_exception(error.cause()), TimeoutError);
    }
    EXPECT_TRUE(next.isDone()) << "the queue moves on at the limit";
    // There is no end for the stuck body: the queue went on without waiting for it.
    EXPECT_EQ(trace, (QStringList{"stuck start", "next start", "next end"}));
}

TEST_F(SecureStoreTest, APreparationGetsTwentyFiveSecondsAndIsStartedAgainAfterAFailure) {
    // Five slow but successful legacy reads and deletions: 5 × 2.9 s + 5 × 2.9 s is past the limit.
    for (const QString& name : SecureStore::secretNames()) {
        m_legacy->items[OptionSet::afterFirstUnlockThisDeviceOnly][name] = "legacy-" + name;
        // Just under the 3 s allowed for one name, so each read still succeeds and the import
        // stays clean.
        m_legacy->readDelays[name] = 2900ms;
    }
    // Each name is removed from both option sets, which makes 2.9 s a name. The reads end at 14.5
    // s, and the 10.5 s left are enough for seven removals and part of the eighth.
    m_legacy->removeDelay = 1450ms;
    std::unique_ptr<SecureStore> store = openSecureStore(false);
    TaskProbe<std::optional<QString>> first(store->read(QStringLiteral("auth_token")));
    m_time->advance(24'999ms);
    EXPECT_FALSE(first.isDone());
    m_time->advance(1ms);
    ASSERT_TRUE(first.hasFailed());
    EXPECT_THROW(first.result(), StorageUnavailableException);

    // The import finished before the limit hit, so the new preparation has nothing to import.
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), QStringLiteral("legacy-auth_token"));
    const int removesAtLimit = int(m_legacy->calls.filter("remove ").size());
    m_time->advance(30s);
    EXPECT_LE(m_legacy->calls.filter("remove ").size(), removesAtLimit + 1)
        << "the run past its limit stops at its next step";
    // Five names in two option sets would make ten removals, so fewer shows that the run was cut
    // short.
    EXPECT_LT(m_legacy->calls.filter("remove ").size(), 10);
}

TEST_F(SecureStoreTest, APreferencesStoreThatCannotBeLoadedIsTriedAgain) {
    // A directory at the path of the preferences file makes loading it fail.
    ASSERT_TRUE(QDir().mkpath(m_support.filePath(QLatin1String(PreferencesStore::kFileName))));
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    EXPECT_THROW(settle(store->write(QStringLiteral("auth_token"), QStringLiteral("t"))), StorageUnavailableException);
    ASSERT_TRUE(QDir(m_support.filePath(QLatin1String(PreferencesStore::kFileName))).removeRecursively());
    // The same store object works as soon as the path is free, so the failed load was not held on
    // to.
    settle(store->write(QStringLiteral("auth_token"), QStringLiteral("t")));
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), QStringLiteral("t"));
}

TEST_F(SecureStoreTest, AClosedStoreWritesNothingAgain) {
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    settle(store->write(QStringLiteral("auth_token"), QStringLiteral("kept")));
    const QStringList before = entryKeys();
    store->close();
    EXPECT_THROW(settle(store->write(QStringLiteral("app_device_id"), QStringLiteral("late"))),
                 StorageUnavailableException);
    EXPECT_THROW(settle(store->read(QStringLiteral("auth_token"))), StorageUnavailableException);
    // Closing refuses reads and writes alike but leaves the stored entries in place.
    EXPECT_EQ(entryKeys(), before);
}

TEST_F(SecureStoreTest, ClosingStopsAPreparationAndTheOperationsQueuedBehindIt) {
    m_legacy->items[OptionSet::afterFirstUnlockThisDeviceOnly][QStringLiteral("auth_token")] = "legacy-token";
    m_legacy->readDelays[QStringLiteral("auth_token")] = 2s;
    std::unique_ptr<SecureStore> store = openSecureStore(false);
    TaskProbe<void> queued(store->write(QStringLiteral("app_device_id"), QStringLiteral("late")));
    // The legacy read takes 2 s, so after one second the preparation is still under way with the
    // write waiting behind it.
    m_time->advance(1s);
    store->close();
    // Gives the legacy read time to come back, and leaves ample time for an import or write that
    // had wrongly gone on to show up.
    m_time->advance(30s);
    ASSERT_TRUE(queued.hasFailed());
    EXPECT_THROW(queued.result(), StorageUnavailableException);
    EXPECT_TRUE(entryKeys().isEmpty()) << "neither the import nor the queued write got through";
}

// Adds the side of the old storage: a test plants secrets there, runs the first operation of a
// store and then checks which calls were made, what was imported and how the attempt was recorded.
class LegacyImportTest : public SecureStoreTest {
protected:
    // The value carries the name, so an imported secret can be told from one written by the new
    // store.
    void giveLegacy(OptionSet options, const QString& name) { m_legacy->items[options][name] = "legacy-" + name; }
    // Runs the first operation of a new store, which prepares it.
    void startRun(bool fresh = false) {
        std::unique_ptr<SecureStore> store = openSecureStore(fresh);
        // 20 s covers reads that run into their 3 s limit and still ends before the 25 s allowed
        // for the preparation. The store is destroyed on return, so each call counts as one run of
        // the app.
        settle(store->read(QStringLiteral("auth_token")), 20s);
    }
    QStringList legacyCalls(const QString& kind) {
        return m_legacy->calls.filter(QRegularExpression("^" + kind + " "));
    }
};

TEST_F(LegacyImportTest, TheFirstRunAfterAnUpdateImportsEverySecretOnce) {
    // One secret already has an entry: it is not overwritten.
    {
        std::unique_ptr<SecureStore> store = openSecureStore(true);
        settle(store->write(QStringLiteral("auth_token"), QStringLiteral("current")));
        // The store opened as a fresh install has marked the import as done. Without the mark the
        // next run looks like the first one after an update.
        preferences()->remove(QLatin1String(EncryptedStore::kMigratedKey));
    }
    for (const QString& name : SecureStore::secretNames()) giveLegacy(OptionSet::afterFirstUnlockThisDeviceOnly, name);
    // This secret is moved to the second option set only, so the import has to look there after
    // the first one has nothing.
    m_legacy->items[OptionSet::afterFirstUnlockThisDeviceOnly].remove("app_device_secret");
    giveLegacy(OptionSet::whenUnlocked, "app_device_secret");

    std::unique_ptr<SecureStore> store = openSecureStore(false);
    EXPECT_EQ(settle(store->read(QStringLiteral("auth_token"))), QStringLiteral("current"));
    for (const char* name : {"saved_credentials", "app_device_id", "app_device_secret", "app_device_secret_ver"})
        EXPECT_EQ(settle(store->read(name)), "legacy-" + QString(name));
    // auth_token is not read at all because it has an entry. app_device_secret is read twice, once
    // in each option set, and the other names are found in the first.
    EXPECT_EQ(legacyCalls("read"),
              (QStringList{"read afterFirstUnlock saved_credentials", "read afterFirstUnlock app_device_id",
                           "read afterFirstUnlock app_device_secret", "read whenUnlocked app_device_secret",
                           "read afterFirstUnlock app_device_secret_ver"}));
    EXPECT_EQ(preferencesFile()["rs1.migrated"], true);
    EXPECT_FALSE(preferencesFile().contains("rs1.migr_attempts"));
    EXPECT_EQ(logged("[I] rsec: migration"),
              QStringList{"[I] rsec: migration done (imported=saved_credentials,app_device_id,app_device_secret,"
                          "app_device_secret_ver ok=true attempts=1)"});
    EXPECT_EQ(legacyCalls("remove").size(), 10) << "five names, both option sets";
    // The old auth_token is deleted too, although its value was not imported.
    EXPECT_TRUE(m_legacy->items[OptionSet::afterFirstUnlockThisDeviceOnly].isEmpty());
    EXPECT_TRUE(m_legacy->items[OptionSet::whenUnlocked].isEmpty());

    const int callsBefore = int(m_legacy->calls.size());
    startRun();
    EXPECT_EQ(m_legacy->calls.size(), callsBefore) << "done once, never again";
}

TEST_F(LegacyImportTest, AnUncleanFirstAttemptIsRetriedOnceAndThenCountsAsDone) {
    for (const QString& name : SecureStore::secretNames()) giveLegacy(OptionSet::afterFirstUnlockThisDeviceOnly, name);
    m_legacy->readDelays["app_device_id"] = 1h;  // past the 3 s limit of one name
    m_legacy->readFailures["app_device_secret"] = "keychain locked";

    startRun();
    EXPECT_EQ(logged("[W] rsec: migrate read failed"),
              (QStringList{"[W] rsec: migrate read failed for app_device_id: TimeoutException after 3000 ms",
                           "[W] rsec: migrate read failed for app_device_secret: keychain locked"}));
    // An attempt that was not clean leaves the count and no mark, so the next run tries again.
    EXPECT_EQ(preferencesFile()["rs1.migr_attempts"], 1);
    EXPECT_FALSE(preferencesFile().contains("rs1.migrated"));
    EXPECT_TRUE(logged("[I] rsec: migration done").isEmpty());
    EXPECT_TRUE(legacyCalls("remove").isEmpty());
    // Three of five: one name timed out and one failed, and neither kept the names after it from
    // being read.
    EXPECT_EQ(entryKeys().size(), 3) << "the names that could be read are in";

    m_legacy->calls.clear();
    // Only the delay is lifted. The failure of app_device_secret stays, so the second attempt is
    // not clean either.
    m_legacy->readDelays.clear();
    startRun();
    // A read that fails is not repeated in the second option set; only a read that finds nothing
    // goes on there.
    EXPECT_EQ(legacyCalls("read"),
              (QStringList{"read afterFirstUnlock app_device_id", "read afterFirstUnlock app_device_secret"}))
        << "names with an entry are skipped";
    EXPECT_EQ(logged("[I] rsec: migration done"),
              QStringList{"[I] rsec: migration done (imported=app_device_id ok=false attempts=2)"});
    // Marked as done despite ok=false: after the second attempt, a secret that still cannot be
    // read is given up on.
    EXPECT_EQ(preferencesFile()["rs1.migrated"], true);
    EXPECT_FALSE(preferencesFile().contains("rs1.migr_attempts"));
    EXPECT_TRUE(legacyCalls("remove").isEmpty()) << "an unclean import deletes nothing";
}

TEST_F(LegacyImportTest, TwoAttemptsThatDiedOnTheWayEndTheImportWithoutTouchingTheLegacyStorage) {
    giveLegacy(OptionSet::afterFirstUnlockThisDeviceOnly, "auth_token");
    // A count of 2 without the mark means that two runs began and did not finish; a second attempt
    // that reached its end would have set the mark and removed the count.
    ASSERT_TRUE(m_support.writeFile(QLatin1String(PreferencesStore::kFileName), "{\"rs1.migr_attempts\":2}"));
    startRun();
    EXPECT_TRUE(m_legacy->calls.isEmpty());
    EXPECT_EQ(logged("[E]"), QStringList{"[E] rsec: migration abandoned, legacy backend killed 2 boots"});
    EXPECT_EQ(preferencesFile()["rs1.migrated"], true);
    EXPECT_FALSE(preferencesFile().contains("rs1.migr_attempts"));
}

TEST_F(LegacyImportTest, AFreshInstallSkipsTheImport) {
    giveLegacy(OptionSet::afterFirstUnlockThisDeviceOnly, "auth_token");
    startRun(true);
    // The secret planted above shows that the old storage was left alone and not merely found
    // empty.
    EXPECT_TRUE(m_legacy->calls.isEmpty());
    EXPECT_EQ(logged("[I] rsec"), QStringList{"[I] rsec: fresh install, legacy migration skipped"});
    EXPECT_EQ(preferencesFile()["rs1.migrated"], true);
}

TEST_F(LegacyImportTest, AFailedLegacyDeletionEndsTheDeletionsQuietly) {
    for (const QString& name : SecureStore::secretNames()) giveLegacy(OptionSet::afterFirstUnlockThisDeviceOnly, name);
    // The third name fails on its first removal, so there are four removals before it and none
    // after: five calls instead of ten.
    m_legacy->removeFailures["app_device_id"] = "denied";
    startRun();
    EXPECT_EQ(legacyCalls("remove"),
              (QStringList{"remove afterFirstUnlock auth_token", "remove whenUnlocked auth_token",
                           "remove afterFirstUnlock saved_credentials", "remove whenUnlocked saved_credentials",
                           "remove afterFirstUnlock app_device_id"}));
    // The secrets are already in the new store by then, so the import still counts as done.
    EXPECT_EQ(preferencesFile()["rs1.migrated"], true);
    EXPECT_TRUE(logged("[W]").isEmpty());
}

TEST(PreferencesStoreTest, ValuesKeepTheirTypeAndAFailedWriteChangesNothing) {
    ScopedSupportDir support;
    const QString path = support.filePath(QLatin1String(PreferencesStore::kFileName));
    std::shared_ptr<PreferencesStore> prefs = PreferencesStore::load(path);
    prefs->setString("s", "text");
    prefs->setInt("i", 2);
    prefs->setBool("b", true);
    // Loaded again from the same path, so the values compared below come from the file and not
    // from the first object's memory.
    std::shared_ptr<PreferencesStore> reloaded = PreferencesStore::load(path);
    EXPECT_EQ(reloaded->getString("s"), "text");
    EXPECT_EQ(reloaded->getInt("i"), 2);
    EXPECT_EQ(reloaded->getBool("b"), true);
    EXPECT_EQ(reloaded->getInt("s"), std::nullopt) << "typed reads";
    EXPECT_EQ(reloaded->getBool("i"), std::nullopt);

    // Takes the temporary path with a directory that is not empty, which makes the next writes
    // fail.
    ASSERT_TRUE(QDir().mkpath(atomicTemporaryPath(path) + "/x"));
    EXPECT_THROW(reloaded->setString("s", "changed"), FileSystemError);
    EXPECT_EQ(reloaded->getString("s"), "text");
    EXPECT_THROW(reloaded->removeWhere([](const QString&) { return true; }), FileSystemError);
    // The condition matched every key, yet all three remain. They are listed in the order they
    // were set, not sorted.
    EXPECT_EQ(reloaded->keys(), (QStringList{"s", "i", "b"}));
}

TEST(PreferencesStoreTest, ADamagedFileIsMovedAsideOwnerOnlyBeforeTheStoreStartsEmpty) {
    ScopedFakeTime time;
    LogCapture log(*time);
    ScopedSupportDir support;
    const QString path = support.filePath(QLatin1String(PreferencesStore::kFileName));
    // Breaks off inside the word true, so it does not parse although it begins like a proper file.
    const QByteArray damaged = R"({"rs1.abc":"rs1:AAAA","rs1.migrated":tr)";
    ASSERT_TRUE(support.writeFile(PreferencesStore::kFileName, damaged));
    // Opened to others on purpose, so the 0600 checked below can only come from moving the file
    // aside.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    std::shared_ptr<PreferencesStore> prefs = PreferencesStore::load(path);
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_EQ(log.lines().filter("[E] preferences: damaged file, starting empty").size(), 1);
    // The name ends in the current time in milliseconds. The fake clock is not moved in this test,
    // so the same number can be worked out here.
    const QString aside = path + ".damaged-" + QString::number(time->epochMs());
    ASSERT_TRUE(QFileInfo::exists(aside)) << QDir(support.path()).entryList().join(' ').toStdString();
    EXPECT_EQ(support.readFile(QFileInfo(aside).fileName()), damaged);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(aside).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // The first write no longer replaces the damaged bytes.
    prefs->setString("s", "text");
    EXPECT_EQ(support.readFile(QFileInfo(aside).fileName()), damaged);
}

}  // namespace
