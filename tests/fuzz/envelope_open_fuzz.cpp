// The envelope opener: the sealed answer {"sid", "n", "c", "t", "ts"} of an
// app path. Invariants: it returns a JSON object or fails with
// ApiException; what it returns was sealed for the path and query under one
// of its sessions' keys; an answer the service side seals opens to exactly
// its plaintext, and the same answer with its ciphertext, nonce, tag, time,
// session, path or query changed does not open.

#include "api/api_exception.h"
#include "api/envelope_session_service.h"
#include "api/scripted_handshake_api.h"
#include "fake_crypto.h"
#include "fuzz_app.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Envelope {
    ScriptedHandshakeApi handshakes;
    EnvelopeCrypto crypto;
    EnvelopeSessionService sessions{handshakes, crypto};
};

Envelope* g_envelope = nullptr;

// Three handshakes: the current session and the two archived ones.
void setUpSessions() {
    g_envelope = new Envelope;
    finishTask(g_envelope->sessions.ensureSession(), "the first handshake");
    finishTask(g_envelope->sessions.rehandshake(), "the second handshake");
    finishTask(g_envelope->sessions.rehandshake(), "the third handshake");
    if (g_envelope->handshakes.serviceKeys.size() != 3 || g_envelope->sessions.archive().size() != 2)
        fuzzFail("the sessions were not set up");
}

const QStringList kSessionIds = {"sid-1", "sid-2", "sid-3", "sid-0"};

bool opens(const QString& query, const WireJson& sealed, const QString& path, WireJson* opened = nullptr) {
    return readsOrFailsWith<ApiException>("EnvelopeSessionService::open", [&] {
        WireJson result = g_envelope->sessions.open(query, sealed, path);
        FUZZ_CHECK(result.is_object(), "an opened answer that is no object");
        if (opened) *opened = std::move(result);
    });
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray flipped(QByteArray bytes, size_t at) {
    if (bytes.isEmpty()) return QByteArray(1, 'x');
    bytes[qsizetype(at % size_t(bytes.size()))] ^= 0x20;
    return bytes;
}

// A sealed answer read as the wire gives it.
void checkAnswerAsSent(const QByteArray& text, const QString& path, const QString& query) {
    const WireJson sealed = decodeLikeTheTransport(text);
    WireJson opened;
    if (!opens(query, sealed, path, &opened)) return;
    // It opened: it must be authentic under the service side's key of its session.
    const QString sid = sealed["sid"].get<QString>();
    const QByteArray key = g_envelope->handshakes.serviceKeys.value(sid);
    const auto decode = [&](const char* name) {
        return QByteArray::fromBase64(sealed[name].get<QString>().toLatin1());
    };
    const QByteArray aad = envelopeAad(sid, sealed["ts"].get<qint64>(), "RESP", path, query);
    const std::optional<QByteArray> plaintext = FakeCrypto::aesGcmOpen(key, decode("n"), decode("c"), decode("t"), aad);
    FUZZ_CHECK(plaintext && parseWire(*plaintext) == opened, "an answer opened that the session did not seal");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    setUpSessions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool asSent = input.ConsumeBool();
    const QString path = "/api/v1/app/" + QString::fromStdString(input.ConsumeRandomLengthString(24));
    const QString query = QString::fromStdString(input.ConsumeRandomLengthString(24));
    if (asSent) {
        const std::string text = input.ConsumeRemainingBytesAsString();
        checkAnswerAsSent(QByteArray(text.data(), qsizetype(text.size())), path, query);
        return 0;
    }

    // The service side seals a plaintext from the input for one of the sessions.
    const QString sid = kSessionIds[input.ConsumeIntegralInRange<int>(0, 2)];
    const qint64 ts = input.ConsumeIntegral<qint64>();
    const size_t tamper = input.ConsumeIntegral<size_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    const QByteArray plaintext(text.data(), qsizetype(text.size()));
    const QByteArray key = g_envelope->handshakes.serviceKeys.value(sid);
    const QByteArray nonce = FakeCrypto::sha256(plaintext).left(12);
    const auto [ciphertext, tag] =
        FakeCrypto::aesGcmSeal(key, nonce, plaintext, envelopeAad(sid, ts, "RESP", path, query));
    const auto seal = [&](const QString& asSid, qint64 asTs, const QByteArray& n, const QByteArray& c,
                          const QByteArray& t) {
        WireJson sealed = WireJson::object();
        sealed["sid"] = asSid;
        sealed["n"] = base64(n);
        sealed["c"] = base64(c);
        sealed["t"] = base64(t);
        sealed["ts"] = asTs;
        return sealed;
    };

    WireJson opened;
    const bool didOpen = opens(query, seal(sid, ts, nonce, ciphertext, tag), path, &opened);
    const std::optional<WireJson> expected = tryParseWire(plaintext);
    const bool isObject = expected && expected->is_object() && EnvelopeCrypto::decodeUtf8Strict(plaintext);
    FUZZ_CHECK(didOpen == isObject, "a sealed JSON object did not open, or a sealed non-object did");
    if (didOpen) FUZZ_CHECK(opened == *expected, "the opened answer differs from what was sealed");

    const QString otherSid = kSessionIds[(kSessionIds.indexOf(sid) + 1 + tamper % 3) % 4];
    const qint64 otherTs = qint64(quint64(ts) + ((tamper & 1) ? 1 : quint64(-1)));
    const WireJson tampered[] = {
        seal(sid, ts, nonce, flipped(ciphertext, tamper), tag),
        seal(sid, ts, flipped(nonce, tamper), ciphertext, tag),
        seal(sid, ts, nonce, ciphertext, flipped(tag, tamper)),
        seal(sid, otherTs, nonce, ciphertext, tag),
        seal(otherSid, ts, nonce, ciphertext, tag),
    };
    for (const WireJson& sealed : tampered) FUZZ_CHECK(!opens(query, sealed, path), "a tampered answer opened");
    const WireJson genuine = seal(sid, ts, nonce, ciphertext, tag);
    FUZZ_CHECK(!opens(query, genuine, path + u'x'), "an answer opened for another path");
    FUZZ_CHECK(!opens(query + u'&', genuine, path), "an answer opened for another query");
    return 0;
}
