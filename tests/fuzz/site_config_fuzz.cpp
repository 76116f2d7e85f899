// The site configuration reader: the answer of "/api/v1/app/config/site",
// read by the real ConfigApi and SiteConfigService behind an API client
// whose last link answers with the input. Invariants: nothing escapes the
// refresh; the configuration is the one SiteConfig::fromJson reads from
// "data"; the limit is a whole number of hundredths; and the cached copy a
// refresh writes reads back as the same configuration.

#include "api/config_api.h"
#include "api/site_config.h"
#include "api/site_config_service.h"
#include "core/local_storage.h"
#include "fuzz_app.h"

namespace {

struct Stack : FuzzApiStack {
    ConfigApi api{*client};
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(freshScratchDir("site_config"));
};

Stack* g_stack = nullptr;

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzzBytes(data, size);
    const WireJson answer = decodeLikeTheTransport(body);
    const QString cacheKey = QString::fromLatin1(SiteConfigService::kCacheKey);
    finishTask(g_stack->storage->remove(cacheKey), "clearing the cache");

    // The reader on the whole answer too, whatever it holds.
    readsOrFailsWith<NothingThrown>("SiteConfig::fromJson", [&] { SiteConfig::fromJson(answer); });

    g_stack->answer->setBytes(body);
    SiteConfigService service(g_stack->api, *g_stack->storage);
    readsOrFailsWith<NothingThrown>("SiteConfigService::refresh",
                                    [&] { finishTask(service.refresh(), "the refresh"); });
    const WireJson& payload = jsonMember(answer, "data");
    FUZZ_CHECK(service.loaded() == payload.is_object(), "loaded without a \"data\" object, or not with one");
    if (!payload.is_object()) {
        FUZZ_CHECK(service.config() == SiteConfig(), "a failed refresh changed the defaults");
        return 0;
    }
    FUZZ_CHECK(service.config() == SiteConfig::fromJson(payload), "the service's configuration is not its data's");

    SiteConfigService restored(g_stack->api, *g_stack->storage);
    restored.restoreFromCache();
    FUZZ_CHECK(restored.config() == service.config(), "the cached configuration reads back differently");
    return 0;
}
