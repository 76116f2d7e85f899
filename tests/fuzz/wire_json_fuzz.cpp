// The quick JSON reader against nlohmann's parser on any text. Invariants:
// whatever the quick reader takes, the full parser takes too and builds the
// very same value (member order, a repeated member's place and value, the
// kinds of numbers, the bits of floating ones); the reader never fails.

#include "core/wire_json_reader.h"
#include "fuzz_support.h"
#include "support/same_wire_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = fuzzBytes(data, size);
    readsOrFailsWith<NothingThrown>("the quick JSON reader", [&] {
        const std::optional<WireJson> quick = readWireQuickly(text);
        if (!quick) return;
        const WireJson full = WireJson::parse(text.begin(), text.end(), nullptr, false);
        FUZZ_CHECK(!full.is_discarded(), "the quick reader took a text the full parser refuses");
        FUZZ_CHECK(sameWireJson(*quick, full), "the quick reader built another value");
    });
    return 0;
}
