// The rescue document reader: what a rescue URL serves, over plain HTTP
// among others. Invariants: it returns a configuration, none, or fails with
// ArgumentError; a configuration comes only from a document sealed with the
// rescue key and signed by the rescue signing key; a document the producer
// makes reads back its members, and one with a fault the producer can make
// (another key, another signer, reordered members, "doh" left out of the
// signature) or with a character changed gives no configuration.

#include "api/rescue_config_service.h"
#include "fake_crypto.h"
#include "fake_rescue_document.h"
#include "fuzz_app.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const QByteArray kRescueKey = QByteArray(32, '\x11');
const QByteArray kSigningKey = QByteArray(32, '\x22');
const QString kUrl = QStringLiteral("http://198.51.100.1/rescue.txt");

RescueConfigService* g_service = nullptr;

using Flaw = FakeRescueDocument::Flaw;

std::optional<RescueConfig> read(const QByteArray& body, bool* failed = nullptr) {
    std::optional<RescueConfig> config;
    const bool ok = readsOrFailsWith<ArgumentError>("RescueConfigService::readDocument",
                                                    [&] { config = g_service->readDocument(body, kUrl); });
    if (failed) *failed = !ok;
    return config;
}

// What the members of a well-formed document give; none for a malformed one.
std::optional<RescueConfig> expectedConfig(const WireJson& endpoints, const std::optional<WireJson>& doh) {
    if (!endpoints.is_object()) return std::nullopt;
    bool wellFormed = true;
    const auto text = [&](const WireJson& object, const char* name) {
        const WireJson& value = jsonMember(object, name);
        if (value.is_null()) return QString();
        if (!value.is_string()) wellFormed = false;
        return value.is_string() ? value.get<QString>() : QString();
    };
    const auto texts = [&](const WireJson& value) {
        QStringList list;
        if (value.is_null()) return list;
        if (!value.is_array()) wellFormed = false;
        for (const WireJson& item : value) {
            if (!item.is_string()) wellFormed = false;
            if (item.is_string()) list.append(item.get<QString>());
        }
        return list;
    };
    RescueConfig config{text(endpoints, "relay_domain"), texts(jsonMember(endpoints, "relay_ips")),
                        text(endpoints, "cf"), text(endpoints, "cft"), texts(doh.value_or(WireJson()))};
    if (!wellFormed) return std::nullopt;
    return config;
}

bool sameConfig(const RescueConfig& a, const RescueConfig& b) {
    return a.relayDomain == b.relayDomain && a.relayIps == b.relayIps && a.cf == b.cf && a.cft == b.cft &&
           a.doh == b.doh;
}

// A configuration read from arbitrary bytes must be authentic.
void checkDocumentAsSent(const QByteArray& body) {
    if (!read(body)) return;
    const QByteArray blob = QByteArray::fromBase64(body.trimmed());
    const std::optional<QByteArray> plaintext =
        FakeCrypto::aesGcmOpen(kRescueKey, blob.left(12), blob.mid(12, blob.size() - 28), blob.right(16), {});
    FUZZ_CHECK(plaintext, "a configuration from a document the rescue key did not seal");
    const WireJson document = parseWire(*plaintext);
    WireJson signedPart = WireJson::object();
    signedPart["endpoints"] = document["endpoints"];
    signedPart["doh"] = document.contains("doh") ? document["doh"] : WireJson(nullptr);
    FUZZ_CHECK(ed25519Verifies(ed25519PublicKey(kSigningKey), toWireBytes(signedPart),
                               QByteArray::fromBase64(document["sig"].get<QString>().toLatin1())),
               "a configuration from a document the rescue signing key did not sign");
}

WireJson jsonFrom(const std::string& text) {
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    std::optional<WireJson> json = tryParseWire(bytes);
    return json ? std::move(*json) : WireJson(QString::fromUtf8(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    RescueConfigService::Settings settings;
    settings.rescueUrls = {kUrl};
    settings.rescueKey = kRescueKey;
    settings.rescuePublicKey = ed25519PublicKey(kSigningKey);
    g_service = new RescueConfigService(settings, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string text = input.ConsumeRemainingBytesAsString();
        checkDocumentAsSent(QByteArray(text.data(), qsizetype(text.size())));
        return 0;
    }

    // The producer's document of members from the input.
    const Flaw flaw = input.PickValueInArray({Flaw::none, Flaw::wrongKey, Flaw::badSignature, Flaw::membersReordered,
                                              Flaw::signedWithoutNullDoh, Flaw::whiteSpaceAround});
    const bool withDoh = input.ConsumeBool();
    const size_t tamper = input.ConsumeIntegral<size_t>();
    const WireJson endpoints = jsonFrom(input.ConsumeRandomLengthString(512));
    const std::optional<WireJson> doh =
        withDoh ? std::optional<WireJson>(jsonFrom(input.ConsumeRemainingBytesAsString())) : std::nullopt;
    const FakeRescueDocument producer(kRescueKey, kSigningKey);
    const QByteArray document = producer.make(endpoints, doh, flaw);

    bool failed = false;
    const std::optional<RescueConfig> config = read(document, &failed);
    const std::optional<RescueConfig> expected = expectedConfig(endpoints, doh);
    // Reordering changes the signed text only with two members or more; a
    // signature without "doh" never matches the one the client checks.
    const bool reorderChangesNothing = !endpoints.is_object() || endpoints.size() < 2;
    const bool signatureHolds = flaw == Flaw::none || flaw == Flaw::whiteSpaceAround ||
                                (flaw == Flaw::membersReordered && reorderChangesNothing);
    if (!signatureHolds) {
        FUZZ_CHECK(!config && !failed, "a document with a producer's fault was used");
        return 0;
    }
    if (!endpoints.is_object()) {
        FUZZ_CHECK(!config && failed, "endpoints that are no object were not refused");
        return 0;
    }
    FUZZ_CHECK(config.has_value() == expected.has_value() && failed == !expected.has_value(),
               "a signed document was read differently from its members");
    if (config) FUZZ_CHECK(sameConfig(*config, *expected), "the configuration differs from the document");

    // One character of the base64 text changed.
    QByteArray changed = document.trimmed();
    const qsizetype at = qsizetype(tamper % size_t(changed.size()));
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    FUZZ_CHECK(!read(changed), "a changed document was used");
    return 0;
}
