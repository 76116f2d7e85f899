/*
 * Gives configuration tests one object holding the envelope stack, a local store and the API
 * clients built on that stack, plus helpers for reading and writing fixture files and the request
 * paths.
 */
#pragma once

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "api/site_config_service.h"
#include "core/local_storage.h"
#include "envelope_stack.h"

#include <QDir>
#include <QFile>

#include <memory>

// The remote-configuration services wired to the envelope stack and a
// key-value store of their own in the test's support directory.
class ConfigStack {
public:
    ConfigStack() : storage(LocalStorage::load(stack.support.path())) {}

    LocalStorage& store() { return *storage; }
    // A stored integer; null when there is none.
    WireJson storedInteger(const char* key) {
        return storage->read(QString::fromLatin1(key), LocalStorage::ValueType::integer);
    }

    // Must stay the first member: the store loads from its support directory and the clients are
    // built from its api. Members are initialised in declaration order and destroyed in reverse,
    // so the stack outlives them all.
    EnvelopeStack stack;
    std::unique_ptr<LocalStorage> storage;
    ConfigApi configApi{*stack.api};
    CoreConfigApi coreConfigApi{*stack.api};
    RuleSetApi ruleSetApi{*stack.api};
};

// A file that cannot be opened gives the same empty result as an empty file.
inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent directories and replaces existing content. A directory that could not be
// made shows up as a failed open, and a short or failed write as a size mismatch; both return
// false.
inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

constexpr char kBundlePath[] = "/api/v1/app/config/bundle";
constexpr char kBundleFullPath[] = "/api/v1/app/config/bundleFull";
constexpr char kCoreConfigPath[] = "/api/v1/app/core-config/fetch";
constexpr char kManifestPath[] = "/api/v1/app/rule-set/manifest";
constexpr char kDownloadPath[] = "/api/v1/app/rule-set/download";
