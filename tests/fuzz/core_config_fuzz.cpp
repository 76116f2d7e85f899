// The proxy-core base configuration reader: the answer of
// "/api/v1/app/core-config/fetch", read by the real CoreConfigApi and
// CoreConfigService. Invariants: a fetch either fills the set or fails with
// a StateError and leaves the set as it was; the set holds only the answer's
// object regions and their non-empty documents, an object document
// re-encoded so that it reads back equal; a choice of base configuration
// never fails and picks a document of the set.

#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "fuzz_app.h"

namespace {

struct Stack : FuzzApiStack {
    CoreConfigApi api{*client};
};

Stack* g_stack = nullptr;

bool holds(const CoreConfigSet& set, const QString& document) {
    for (const CoreConfigSet::Region& region : set.regions())
        for (const CoreConfigSet::Variant& variant : region.variants)
            if (variant.document == document) return true;
    return false;
}

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzzBytes(data, size);
    const WireJson answer = decodeLikeTheTransport(body);
    g_stack->answer->setBytes(body);
    CoreConfigService service(g_stack->api);
    const bool fetched = readsOrFailsWith<StateError>("CoreConfigService::loadBundle",
                                                      [&] { finishTask(service.loadBundle(), "the fetch"); });
    FUZZ_CHECK(fetched == service.fetched().has_value(), "a failed fetch left a set, or a fetch left none");
    if (!fetched) return 0;

    const WireJson& configs = jsonMember(jsonMember(answer, "data"), "configs");
    FUZZ_CHECK(configs.is_object() && !service.fetched()->isEmpty(), "a set from an answer without regions");
    for (const CoreConfigSet::Region& region : service.fetched()->regions()) {
        const WireJson& variants = jsonMember(configs, region.key.toStdString());
        FUZZ_CHECK(variants.is_object(), "a region that is no object in the answer");
        for (const CoreConfigSet::Variant& variant : region.variants) {
            const WireJson& document = jsonMember(variants, variant.key.toStdString());
            FUZZ_CHECK(!variant.document.isEmpty(), "an empty document");
            if (document.is_string())
                FUZZ_CHECK(document.get<QString>() == variant.document, "a text document changed");
            else
                FUZZ_CHECK(document.is_object() && parseWire(variant.document.toUtf8()) == document,
                           "an object document does not read back equal");
        }
    }
    for (const CoreRegion region : {CoreRegion::cn, CoreRegion::global})
        for (const CoreStack stack : {CoreStack::dual, CoreStack::v4, CoreStack::v6}) {
            std::optional<QString> choice;
            readsOrFailsWith<NothingThrown>("selectBaseCoreConfig",
                                            [&] { choice = selectBaseCoreConfig(service, region, stack); });
            if (choice) FUZZ_CHECK(holds(*service.fetched(), *choice), "a choice from outside the set");
        }
    return 0;
}
