/*
 * Hands out the process's legacy store: the one set through setInstance(), else a static one whose
 * reads find nothing and whose deletions do nothing.
 */
#include "core/legacy_secret_store.h"

namespace {
LegacySecretStore*& installed() {
    static LegacySecretStore* store = nullptr;
    return store;
}
}  // namespace

LegacySecretStore& LegacySecretStore::instance() {
    static NoLegacySecretStore platform;
    LegacySecretStore* store = installed();
    return store ? *store : platform;
}

void LegacySecretStore::setInstance(LegacySecretStore* store) {
    // Only the pointer is kept, so the caller still owns the store.
    installed() = store;
}

QCoro::Task<std::optional<QString>> NoLegacySecretStore::read(QString, OptionSet) {
    co_return std::nullopt;
}

QCoro::Task<> NoLegacySecretStore::remove(QString, OptionSet) {
    co_return;
}

QCoro::Task<> NoLegacySecretStore::removeAll(OptionSet) {
    co_return;
}
