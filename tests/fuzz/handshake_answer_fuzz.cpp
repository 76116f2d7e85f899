// The handshake answer reader: the plain JSON the service answers to
// "/api/v1/app/handshake/init", possibly over plain HTTP on a relay port.
// Invariants: it returns or fails with ApiException; over plain HTTP it
// returns only an answer whose Ed25519 signature the service's key made;
// an answer the service's key signs is accepted, and the same answer with
// its signature or a signed member changed is refused.

#include "api/api_exception.h"
#include "api/envelope_crypto.h"
#include "api/handshake_api.h"
#include "fake_crypto.h"
#include "fuzz_app.h"

namespace {

const QByteArray kSigningKey = QByteArray(32, '\x5a');
const char kKeyId[] = "sig_s1";

HandshakeApi::SigningKeys signingKeys() {
    static const HandshakeApi::SigningKeys keys = {{QString::fromLatin1(kKeyId), ed25519PublicKey(kSigningKey)}};
    return keys;
}

bool isText(const WireJson& answer, const char* name) {
    return answer.is_object() && answer.contains(name) && answer[name].is_string();
}

QByteArray signedText(const WireJson& answer) {
    return (answer["server_pub_b64"].get<QString>() + u'.' + answer["session_id"].get<QString>()).toUtf8();
}

bool reads(const WireJson& answer, bool plaintext, HandshakeAnswer* result = nullptr) {
    const EnvelopeCrypto crypto;
    return readsOrFailsWith<ApiException>("readHandshakeAnswer", [&] {
        HandshakeAnswer read = readHandshakeAnswer(answer, plaintext, signingKeys(), crypto);
        if (result) *result = read;
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool plaintext = data[0] & 1;
    const WireJson answer = decodeLikeTheTransport(fuzzBytes(data + 1, size - 1));

    HandshakeAnswer read;
    if (reads(answer, plaintext, &read)) {
        FUZZ_CHECK(read.sessionId == answer["session_id"].get<QString>() &&
                       read.serverPublicKey == answer["server_pub_b64"].get<QString>() &&
                       read.kid == answer["kid"].get<QString>() && read.expiresAt == answer["expires_at"].get<qint64>(),
                   "the answer read differs from the answer");
        if (plaintext) {
            FUZZ_CHECK(isText(answer, "sig") && isText(answer, "sig_kid"), "an unsigned answer over plain HTTP");
            const std::optional<QByteArray> signature =
                EnvelopeCrypto::decodeBase64Strict(answer["sig"].get<QString>());
            FUZZ_CHECK(signature &&
                           EnvelopeCrypto().ed25519Verify(signingKeys().first().second, signedText(answer), *signature),
                       "an answer over plain HTTP without the service's signature");
        }
    }

    // The same answer as the service signs it.
    if (!isText(answer, "session_id") || !isText(answer, "server_pub_b64")) return 0;
    WireJson signedAnswer = answer;
    signedAnswer["sig_kid"] = kKeyId;
    signedAnswer["sig"] = QString::fromLatin1(FakeCrypto::ed25519Sign(kSigningKey, signedText(answer)).toBase64());
    const bool complete =
        isText(answer, "kid") && answer.contains("expires_at") && answer["expires_at"].is_number_integer();
    FUZZ_CHECK(reads(signedAnswer, plaintext) == complete, "a complete signed answer refused, or an incomplete taken");
    if (!complete) return 0;

    WireJson otherSession = signedAnswer;
    otherSession["session_id"] = answer["session_id"].get<QString>() + u'x';
    FUZZ_CHECK(!reads(otherSession, plaintext), "a signature taken for another session id");
    WireJson otherSignature = signedAnswer;
    QByteArray signature = FakeCrypto::ed25519Sign(kSigningKey, signedText(answer));
    signature[int(size % 64)] = char(signature[int(size % 64)] ^ 0x01);
    otherSignature["sig"] = QString::fromLatin1(signature.toBase64());
    FUZZ_CHECK(!reads(otherSignature, plaintext), "a changed signature taken");
    return 0;
}
