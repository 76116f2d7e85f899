// The DNS-over-HTTPS answer reader: the JSON body a resolver answers.
// Invariants: it returns or fails with StateError; it keeps only public IPv4
// addresses, for 60 to 300 s; an answer written from what it read reads back
// the same.

#include "api/doh_answer.h"
#include "api/ip_address.h"
#include "fuzz_app.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DohAnswer answer;
    if (!readsOrFailsCleanly("DohAnswer::parse", [&] { answer = DohAnswer::parse(fuzzBytes(data, size)); })) return 0;
    FUZZ_CHECK(
        answer.lifetimeSeconds >= DohAnswer::kMinTtlSeconds && answer.lifetimeSeconds <= DohAnswer::kDefaultTtlSeconds,
        "lifetime outside 60-300 s");
    for (const QString& ip : answer.ips) FUZZ_CHECK(isPublicIpv4(ip), "a kept address is not public IPv4");

    WireJson records = WireJson::array();
    for (const QString& ip : answer.ips) {
        WireJson record = WireJson::object();
        record["name"] = "fuzz.example.";
        record["type"] = 1;
        record["TTL"] = answer.lifetimeSeconds;
        record["data"] = ip;
        records.push_back(std::move(record));
    }
    WireJson written = WireJson::object();
    written["Status"] = 0;
    written["Answer"] = std::move(records);
    const DohAnswer again = DohAnswer::parse(toWireBytes(written));
    FUZZ_CHECK(again.ips == answer.ips, "written addresses do not read back");
    if (!answer.ips.isEmpty()) FUZZ_CHECK(again.lifetimeSeconds == answer.lifetimeSeconds, "lifetime changed");
    return 0;
}
