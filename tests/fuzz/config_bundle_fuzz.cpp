// The configuration bundle reader: the answer of "/api/v1/app/config/bundle",
// read by the real ConfigApi and AppConfigBundleService, and the rule-set
// list the bundle carries. Invariants: nothing escapes the refresh; the
// items are "data"."items" when that is an object; every rule-set entry has
// a tag and a URL and a lower-case digest; the cached items read back equal.

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "core/local_storage.h"
#include "fuzz_app.h"

namespace {

struct Stack : FuzzApiStack {
    ConfigApi api{*client};
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(freshScratchDir("config_bundle"));
};

Stack* g_stack = nullptr;

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzzBytes(data, size);
    const WireJson answer = decodeLikeTheTransport(body);
    finishTask(g_stack->storage->remove(QString::fromLatin1(AppConfigBundleService::kCacheKey)), "clearing the cache");

    g_stack->answer->setBytes(body);
    AppConfigBundleService bundle(g_stack->api, *g_stack->storage);
    readsOrFailsWith<NothingThrown>("AppConfigBundleService::refresh",
                                    [&] { finishTask(bundle.refresh(), "the refresh"); });
    const WireJson& payload = jsonMember(answer, "data");
    const WireJson& items = jsonMember(payload, "items");
    FUZZ_CHECK(bundle.loaded() == payload.is_object(), "loaded without a \"data\" object, or not with one");
    FUZZ_CHECK(bundle.items() == (items.is_object() ? items : WireJson::object()), "the items are not the answer's");

    QList<RuleSetEntry> entries;
    readsOrFailsWith<NothingThrown>("AppConfigBundleService::ruleSets", [&] { entries = bundle.ruleSets(); });
    for (const RuleSetEntry& entry : entries)
        FUZZ_CHECK(!entry.tag.isEmpty() && !entry.url.isEmpty() && entry.sha256 == entry.sha256.toLower(),
                   "a rule-set entry without tag or URL, or with an upper-case digest");
    if (!items.is_object()) return 0;
    for (const auto& [key, value] : items.items())
        FUZZ_CHECK(bundle.item(QString::fromStdString(key)) == value, "an item reads differently");

    AppConfigBundleService restored(g_stack->api, *g_stack->storage);
    restored.restoreFromCache();
    FUZZ_CHECK(restored.items() == bundle.items(), "the cached items read back differently");
    FUZZ_CHECK(restored.ruleSets() == entries, "the cached rule sets read back differently");
    return 0;
}
