/*
 * Builds a signed JSON document and encrypts it into base64 text. make() signs one serialisation,
 * assembles the document to send separately and passes it to seal(), so a flaw can make the two
 * disagree or swap a key. Signature and document must be serialised alike, which is why both go
 * through bytesOf().
 */
#include "fake_rescue_document.h"

#include "fake_crypto.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {
QByteArray bytesOf(const FakeJson& json) {
    const std::string text = json.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Reverses the top level alone; nested objects keep their order. The effect depends on FakeJson
// keeping members in insertion order.
FakeJson reversedMembers(const FakeJson& object) {
    FakeJson reversed = FakeJson::object();
    if (!object.is_object()) return object;
    std::vector<std::pair<std::string, FakeJson>> members;
    for (const auto& item : object.items()) members.emplace_back(item.key(), item.value());
    for (auto it = members.rbegin(); it != members.rend(); ++it) reversed[it->first] = it->second;
    return reversed;
}
}  // namespace

FakeRescueDocument::FakeRescueDocument(QByteArray aesKey, QByteArray signingPrivateKey)
    : m_aesKey(std::move(aesKey)), m_signingKey(std::move(signingPrivateKey)) {}

QByteArray FakeRescueDocument::make(const FakeJson& endpoints, const std::optional<FakeJson>& doh, Flaw flaw) const {
    FakeJson signedPart = FakeJson::object();
    signedPart["endpoints"] = flaw == Flaw::membersReordered ? reversedMembers(endpoints) : endpoints;
    // The signed text carries "doh": null when there is none, although the document below omits
    // the member.
    if (flaw != Flaw::signedWithoutNullDoh) signedPart["doh"] = doh ? *doh : FakeJson(nullptr);
    // A random key still yields a well-formed signature, so the fault shows only on verification.
    const QByteArray signingKey = flaw == Flaw::badSignature ? FakeCrypto::randomBytes(32) : m_signingKey;
    const QByteArray signature = FakeCrypto::ed25519Sign(signingKey, bytesOf(signedPart));

    FakeJson document = FakeJson::object();
    document["endpoints"] = endpoints;
    if (doh) document["doh"] = *doh;
    document["sig"] = signature.toBase64().toStdString();
    const QByteArray plaintext = bytesOf(document);

    QByteArray text;
    if (flaw == Flaw::wrongKey)
        text = FakeRescueDocument(FakeCrypto::randomBytes(32), m_signingKey).seal(plaintext);
    else
        text = seal(plaintext);
    if (flaw == Flaw::whiteSpaceAround) text = "\n  " + text + " \r\n\t";
    return text;
}

QByteArray FakeRescueDocument::seal(const QByteArray& plaintext) const {
    // GCM must not see a nonce twice under one key, so each call draws 12 new bytes.
    const QByteArray nonce = FakeCrypto::randomBytes(12);
    const auto [ciphertext, tag] = FakeCrypto::aesGcmSeal(m_aesKey, nonce, plaintext, {});
    return (nonce + ciphertext + tag).toBase64();
}

QByteArray FakeRescueDocument::blobOfSize(int size) {
    return FakeCrypto::randomBytes(size).toBase64();
}
