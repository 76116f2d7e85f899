// The CDN ranges' reader: the answer of "/api/v1/app/cdn/ip-ranges" read by
// the real CdnApi, each provider by CdnProvider::fromJson, and the address
// sampling over its ranges and a good-address history as the optimiser
// draws it (the process's generator seeded per input, so a run repeats).
// Invariants: the fetch fails with NodeFormatError exactly when "data" is
// no object or "providers" no list, and answers one element per provider;
// a random IPv4 address lies inside a range of at least three addresses
// and is neither its first nor its last; a random IPv6 address lies inside
// a range and is in canonical form; a near address shares its seed's /24
// (IPv4) or lies in the range that holds the seed; no drawn address is
// blocked, a seed or drawn twice, and no draw gives more than asked; every
// candidate carries its provider's key and family.

#include "api/ip_address.h"
#include "fuzz_app.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_provider.h"
#include "nodes/cdn_random.h"
#include "nodes/cdn_sampling.h"
#include "nodes/node_errors.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    CdnApi api{*client};
};

Stack* g_stack = nullptr;

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool insideV4(const QStringList& cidrs, quint32 address, bool strictly) {
    for (const QString& text : cidrs) {
        if (text.contains(u':')) continue;
        const std::optional<CdnIpv4Range> range = parseV4Cidr(text);
        if (!range || address < range->start || address - range->start >= range->size) continue;
        if (!strictly) return true;
        if (range->size > 2 && address != range->start && address - range->start != range->size - 1) return true;
    }
    return false;
}

bool insideV6(const QStringList& cidrs, Ipv6Value address) {
    for (const QString& text : cidrs) {
        if (!text.contains(u':')) continue;
        const std::optional<CdnIpv6Range> range = parseV6Cidr(text);
        if (!range || address < range->start) continue;
        const Ipv6Value span = range->hostBits >= 128 ? ~Ipv6Value(0) : (Ipv6Value(1) << range->hostBits) - 1;
        if (address - range->start <= span) return true;
    }
    return false;
}

void checkDrawn(const QStringList& drawn, int count, const QSet<QString>& excluded, bool v6) {
    FUZZ_CHECK(drawn.size() <= std::max(count, 0), "more addresses than asked for");
    QSet<QString> seen;
    for (const QString& address : drawn) {
        FUZZ_CHECK(!seen.contains(address), "an address drawn twice");
        seen.insert(address);
        FUZZ_CHECK(!excluded.contains(v6 ? canonicalIp(address) : address), "an excluded address drawn");
    }
}

QSet<QString> canonical(const QStringList& texts) {
    QSet<QString> set;
    for (const QString& text : texts) set.insert(canonicalIp(text));
    return set;
}

void checkSampling(const CdnProvider& provider, const QStringList& history, int count) {
    const QSet<QString> blocked(provider.blockedIps.begin(), provider.blockedIps.end());
    const QStringList v4 = sampleV4(provider.cidrs, count, blocked);
    checkDrawn(v4, count, blocked, false);
    for (const QString& address : v4) {
        const std::optional<quint32> value = parseV4(address);
        FUZZ_CHECK(value && formatV4(*value) == address, "a random address that is no dotted quad");
        FUZZ_CHECK(insideV4(provider.cidrs, *value, true), "a random address outside the ranges' inner addresses");
    }
    const QStringList v6 = sampleV6(provider.cidrs, count, blocked);
    checkDrawn(v6, count, canonical(provider.blockedIps), true);
    for (const QString& address : v6) {
        const std::optional<Ipv6Value> value = parseIpv6(address);
        FUZZ_CHECK(value && formatV6(*value) == address, "a random address not in canonical form");
        FUZZ_CHECK(insideV6(provider.cidrs, *value), "a random address outside the ranges");
    }

    QSet<QString> without = blocked;
    for (const QString& seed : history) without.insert(seed);
    const QStringList nearFour = nearV4(provider.cidrs, history, count, blocked);
    checkDrawn(nearFour, count, without, false);
    for (const QString& address : nearFour) {
        const std::optional<quint32> value = parseV4(address);
        FUZZ_CHECK(value && (*value & 0xff) != 0, "a near address that is a /24's first");
        bool nearSeed = false;
        for (const QString& seed : history)
            if (const std::optional<quint32> s = parseV4(seed)) nearSeed = nearSeed || (*s >> 8) == (*value >> 8);
        FUZZ_CHECK(nearSeed, "a near address outside every seed's /24");
        FUZZ_CHECK(insideV4(provider.cidrs, *value, false), "a near address outside the ranges");
    }
    const QStringList nearSix = nearV6(provider.cidrs, history, count, blocked);
    QSet<QString> withoutSix = canonical(provider.blockedIps) | canonical(history);
    checkDrawn(nearSix, count, withoutSix, true);
    for (const QString& address : nearSix) {
        const std::optional<Ipv6Value> value = parseIpv6(address);
        FUZZ_CHECK(value && insideV6(provider.cidrs, *value), "a near address outside the ranges");
    }

    for (const bool isV6 : {false, true}) {
        CdnGoodIps good;
        good.set(cdnHistoryKey(provider.key, isV6), history);
        QList<CdnCandidate> candidates;
        sampleProvider(provider, isV6, count, good, candidates);
        if (count <= 0) FUZZ_CHECK(candidates.isEmpty(), "candidates for a count of 0");
        QSet<QString> seen;
        for (const CdnCandidate& candidate : std::as_const(candidates)) {
            FUZZ_CHECK(candidate.providerKey == provider.key && candidate.isV6 == isV6, "a candidate's provider");
            FUZZ_CHECK(!seen.contains(candidate.ip), "a candidate drawn twice");
            seen.insert(candidate.ip);
            FUZZ_CHECK(!blocked.contains(candidate.ip), "a blocked candidate");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    CdnRandom::instance().seed(input.ConsumeIntegral<quint64>());
    const int count = input.ConsumeIntegralInRange(-1, 40);
    QStringList history;
    for (int seeds = input.ConsumeIntegralInRange(0, 6); seeds > 0; --seeds)
        history << QString::fromStdString(input.ConsumeRandomLengthString(48));
    const QByteArray body = bytesOf(input.ConsumeRemainingBytesAsString());
    g_stack->answer->setBytes(body);

    QList<WireJson> providers;
    const bool read = readsOrFailsWith<NodeFormatError>("CdnApi::fetchIpRanges", [&] {
        providers = finishTask(g_stack->api.fetchIpRanges(), "the ip-ranges fetch");
    });
    const WireJson answer = decodeLikeTheTransport(body);
    const WireJson& list = jsonMember(jsonMember(answer, "data"), "providers");
    FUZZ_CHECK(read == (jsonMember(answer, "data").is_object() && list.is_array()),
               "the ip-ranges read or failed against their answer");
    if (!read) return 0;
    FUZZ_CHECK(providers.size() == qsizetype(list.size()), "one provider per element");
    for (const WireJson& element : std::as_const(providers)) {
        const CdnProvider provider = CdnProvider::fromJson(element);
        if (!element.is_object()) FUZZ_CHECK(provider.key.isEmpty() && provider.cidrs.isEmpty(), "a provider from nothing");
        checkSampling(provider, history, count);
    }
    return 0;
}
