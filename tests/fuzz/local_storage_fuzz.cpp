// The key-value store's reader: its data file and backup, which a crash, a
// full disk or another program may have left in any state. Invariants: a
// start either loads or fails with a FileSystemError; it holds the data
// file's object, else the backup's, else nothing; a typed read gives the
// value of that type or drops it; the lenient reads never fail; and what the
// store writes back reads back equal after the next start.

#include "core/local_storage.h"
#include "fuzz_app.h"

#include <QDir>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

using Type = LocalStorage::ValueType;

std::optional<WireJson> objectIn(const std::optional<QByteArray>& file) {
    if (!file) return std::nullopt;
    std::optional<WireJson> parsed = tryParseWire(*file);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

bool hasType(const WireJson& value, Type type) {
    switch (type) {
        case Type::text:
            return value.is_string();
        case Type::integer:
            return value.is_number_integer();
        case Type::real:
            return value.is_number_float();
        case Type::boolean:
            return value.is_boolean();
        case Type::list:
            return value.is_array();
        case Type::map:
            return value.is_object();
    }
    return false;
}

std::optional<QByteArray> optionalFile(FuzzedDataProvider& input, bool present) {
    if (!present) return std::nullopt;
    const std::string text = input.ConsumeRandomLengthString(4096);
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool withData = input.ConsumeBool();
    const bool withBackup = input.ConsumeBool();
    const std::optional<QByteArray> dataFile = optionalFile(input, withData);
    const std::optional<QByteArray> backupFile = optionalFile(input, withBackup);

    const QString directory = freshScratchDir("local_storage");
    if (dataFile) writeScratchFile(QDir(directory).filePath(LocalStorage::kDataFileName), *dataFile);
    if (backupFile) writeScratchFile(QDir(directory).filePath(LocalStorage::kBackupFileName), *backupFile);

    std::unique_ptr<LocalStorage> storage;
    if (!readsOrFailsWith<FileSystemError>("LocalStorage::load", [&] { storage = LocalStorage::load(directory); }))
        return 0;
    const WireJson expected =
        dataFile ? objectIn(dataFile).value_or(objectIn(backupFile).value_or(WireJson::object())) : WireJson::object();

    // Each key read as a type from the input: the value when it has that type, else dropped.
    WireJson kept = WireJson::object();
    for (const auto& item : expected.items()) {
        const std::string& key = item.key();
        const WireJson& value = item.value();
        const QString name = QString::fromStdString(key);
        FUZZ_CHECK(storage->contains(name), "a stored key is missing");
        readsOrFailsWith<NothingThrown>("the lenient reads", [&] {
            storage->getInt(name, 7);
            if (value.is_string()) FUZZ_CHECK(storage->getString(name) == value.get<QString>(), "getString");
            if (value.is_boolean()) FUZZ_CHECK(storage->getBool(name) == value.get<bool>(), "getBool");
        });
        const Type type =
            input.PickValueInArray({Type::text, Type::integer, Type::real, Type::boolean, Type::list, Type::map});
        WireJson read;
        readsOrFailsWith<NothingThrown>("LocalStorage::read", [&] { read = storage->read(name, type); });
        if (hasType(value, type)) {
            FUZZ_CHECK(read == value, "a typed read changed the value");
            kept[key] = value;
        } else {
            FUZZ_CHECK(read.is_null() && !storage->contains(name), "a value of another type was not dropped");
        }
    }
    WireJson extra = WireJson::object();
    extra["n"] = input.ConsumeIntegral<qint64>();
    extra["x"] = input.ConsumeFloatingPoint<double>();
    extra["s"] = QString::fromStdString(input.ConsumeRandomLengthString(32));
    kept["fuzz.extra"] = extra;
    finishTask(storage->write("fuzz.extra", extra), "a write");
    storage->close();

    // The next start reads what this one wrote.
    const std::unique_ptr<LocalStorage> again = LocalStorage::load(directory);
    for (const auto& [key, value] : kept.items())
        FUZZ_CHECK(again->contains(QString::fromStdString(key)), "a written key is missing after the next start");
    for (const auto& [key, value] : expected.items())
        if (!kept.contains(key)) FUZZ_CHECK(!again->contains(QString::fromStdString(key)), "a dropped key came back");
    for (const auto& [key, value] : kept.items()) {
        for (const Type type : {Type::text, Type::integer, Type::real, Type::boolean, Type::list, Type::map})
            if (hasType(value, type))
                FUZZ_CHECK(again->read(QString::fromStdString(key), type) == value, "a value reads back differently");
    }
    again->close();
    return 0;
}
