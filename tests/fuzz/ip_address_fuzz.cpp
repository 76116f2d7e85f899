// The IP address text readers: addresses from DNS answers, the service, the
// rescue document and stored history. Invariants: they never fail; an IPv6
// text parses to the value its canonical form and its eight-group form parse
// to; the canonical form is canonical (unchanged by a second pass, lower
// case, at most 39 characters); a public IPv4 address is an IPv4 literal.

#include "api/ip_address.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    readsOrFailsWith<NothingThrown>("the IP text readers", [&] {
        const QString canonical = canonicalIp(text);
        FUZZ_CHECK(canonicalIp(canonical) == canonical, "the canonical form is not canonical");
        if (isPublicIpv4(text)) FUZZ_CHECK(isIpv4Literal(text), "a public IPv4 address that is no literal");
        const std::optional<Ipv6Value> value = parseIpv6(text);
        if (!text.contains(u':')) {
            FUZZ_CHECK(canonical == text, "a text without ':' changed");
            return;
        }
        if (!value) {
            FUZZ_CHECK(canonical == text, "an unparsable text changed");
            return;
        }
        const QString groups = formatIpv6Groups(*value);
        FUZZ_CHECK(groups.size() == 39 && groups == groups.toLower(), "the eight-group form");
        FUZZ_CHECK(parseIpv6(groups) == value, "the eight-group form parses to another address");
        FUZZ_CHECK(canonical == compressIpv6(groups), "the canonical form is not the compressed eight groups");
        FUZZ_CHECK(parseIpv6(canonical) == value, "the canonical form parses to another address");
        FUZZ_CHECK(canonical.size() <= 39 && canonical == canonical.toLower(), "the canonical form's shape");
    });
    return 0;
}
