// The secure store's readers: its entries in the preferences file, the key
// file "rsec.key" and the migration counters, all of which a damaged disk
// or another program may have changed. Invariants: every operation returns
// or fails with StorageUnavailableException; a secret reads back only as
// what the store sealed under its name (never another name's value, never
// a value it did not seal); a written secret reads back equal.

#include "core/app_paths.h"
#include "core/encrypted_store.h"
#include "core/preferences_store.h"
#include "core/secure_store.h"
#include "fake_crypto.h"
#include "fuzz_app.h"

#include <QDir>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const QByteArray kKeyFile = QByteArray(32, '\x0b') + QByteArray(32, '\x0c');

QCoro::Task<std::optional<QString>> legacyValue(std::optional<QString> value) {
    co_return value;
}

QCoro::Task<> legacyDeleted(QString) {
    co_return;
}

// The entry key of a name under the name key of a key file, computed with the
// service side's own primitives.
QString entryKey(const QByteArray& keyFile, const QString& name) {
    const QByteArray mac = FakeCrypto::hmacSha256(keyFile.mid(32, 32), name.toUtf8());
    return "rs1." + QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// What an entry opens to under the value key of a key file and the name.
std::optional<QString> opened(const QByteArray& keyFile, const QString& name, const WireJson& stored) {
    if (!stored.is_string() || !stored.get<QString>().startsWith("rs1:")) return std::nullopt;
    const QByteArray payload = QByteArray::fromBase64(stored.get<QString>().mid(4).toLatin1());
    if (payload.size() < 28) return std::nullopt;
    const std::optional<QByteArray> plaintext = FakeCrypto::aesGcmOpen(
        keyFile.left(32), payload.left(12), payload.mid(12, payload.size() - 28), payload.right(16), name.toUtf8());
    if (!plaintext) return std::nullopt;
    return QString::fromUtf8(*plaintext);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool freshInstall = input.ConsumeBool();
    const bool ownKeyFile = input.ConsumeBool();
    const std::string keyFile = ownKeyFile ? input.ConsumeRandomLengthString(80) : std::string();
    const std::string legacy = input.ConsumeRandomLengthString(64);
    const std::string secret = input.ConsumeRandomLengthString(64);
    const std::string preferences = input.ConsumeRemainingBytesAsString();

    // Two folders in turn: the preferences store is loaded once per folder.
    static int round = 0;
    const QString directory = freshScratchDir(QStringLiteral("secure_store_%1").arg(++round % 2));
    writeScratchFile(QDir(directory).filePath(PreferencesStore::kFileName),
                     QByteArray(preferences.data(), qsizetype(preferences.size())));
    writeScratchFile(QDir(directory).filePath(EncryptedStore::kKeyFileName),
                     ownKeyFile ? QByteArray(keyFile.data(), qsizetype(keyFile.size())) : kKeyFile);
    AppPaths::setApplicationSupportDirectory(directory);

    LegacyMigrationSettings migration;
    migration.names = SecureStore::secretNames();
    const std::optional<QString> legacyText =
        legacy.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(legacy));
    migration.legacyRead = [legacyText](QString) { return legacyValue(legacyText); };
    migration.legacyDelete = [](QString name) { return legacyDeleted(std::move(name)); };
    migration.freshInstall = freshInstall;
    SecureStore store(EncryptedStore::create([directory] { return directory; }, std::move(migration)));

    // Each secret is what the store sealed under its name in the file, or
    // what the legacy import brought in; never anything else.
    const QByteArray originalKeys = ownKeyFile ? QByteArray(keyFile.data(), qsizetype(keyFile.size())) : kKeyFile;
    const WireJson original =
        tryParseWire(QByteArray(preferences.data(), qsizetype(preferences.size()))).value_or(WireJson::object());
    QHash<QString, std::optional<QString>> values;
    for (const QString& name : SecureStore::secretNames()) {
        std::optional<QString> value;
        if (!readsOrFailsWith<StorageUnavailableException>("SecureStore::read",
                                                           [&] { value = finishTask(store.read(name), "a read"); }))
            return 0;
        if (value) {
            const bool sealedHere =
                originalKeys.size() == 64 && original.is_object() &&
                opened(originalKeys, name, jsonMember(original, entryKey(originalKeys, name).toStdString())) == value;
            FUZZ_CHECK(sealedHere || value == legacyText,
                       "a secret that was neither sealed under its name nor imported");
        }
        values.insert(name, value);
    }
    for (const QString& name : SecureStore::secretNames())
        FUZZ_CHECK(finishTask(store.read(name), "a second read") == values.value(name),
                   "a secret changed between reads");

    const QString written = QString::fromStdString(secret);
    finishTask(store.write(SecureStore::kAuthToken, written), "a write");
    FUZZ_CHECK(finishTask(store.read(SecureStore::kAuthToken), "a read after the write") == written,
               "a written secret reads back differently");

    // The sealed token copied under another name's entry does not open there, and is dropped.
    const QByteArray keys = fileBytes(QDir(directory).filePath(EncryptedStore::kKeyFileName));
    const std::shared_ptr<PreferencesStore> file = finishTask(PreferencesStore::open(), "opening the preferences");
    const std::optional<QString> sealedToken = file->getString(entryKey(keys, SecureStore::kAuthToken));
    FUZZ_CHECK(keys.size() == 64 && sealedToken, "the written token is not where its name puts it");
    const QString otherEntry = entryKey(keys, SecureStore::kDeviceSecret);
    file->setString(otherEntry, *sealedToken);
    FUZZ_CHECK(
        !finishTask(store.read(SecureStore::kDeviceSecret), "a read of a copied entry") && !file->contains(otherEntry),
        "a value sealed under one name opened under another");
    store.close();
    return 0;
}
