/*
 * Posts hand-made sealed and signed requests to the fake service and checks which code each defect
 * brings. SetUp lets the regular stack do the handshake and the device registration, and the tests
 * reuse the resulting session and identity. A valid request has two halves, the envelope from
 * sealed and the headers from signedFor; a test spoils one of them, and codeOf posts the pair and
 * boils the answer down to a text.
 */
#include "api/device_request_signing.h"
#include "api/http_client.h"
#include "api/transport_error.h"
#include "envelope_stack.h"

#include <gtest/gtest.h>

namespace {

// The service half refuses every broken request with its own code. Requests
// are made by hand here, through a client without the envelope's repairs.
class FakeEnvelopeChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_session = m_stack.drive(m_stack.sessions->ensureSession());
        m_identity = m_stack.drive(m_stack.identity->ensureRegistered());
        HttpClient::Options options;
        options.baseUrl = m_stack.endpoint->url();
        options.headers = {{"Content-Type", "application/json"}};
        options.extraCaCertificates = {m_stack.service.certificates().caCertificate()};
        m_client = std::make_unique<HttpClient>(options);
    }

    // Each call makes a new envelope with its own nonce, so only sending the same object twice
    // counts as a replay.
    WireJson sealed(const WireJson& body = WireJson::object()) {
        return m_stack.drive(m_stack.sessions->seal(QString(), kSitePath, body));
    }

    // The signature is made over the plain body, not the envelope, so `body` must equal the one
    // given to sealed. An empty `secret` selects the registered one.
    HttpHeaders signedFor(const WireJson& body = WireJson::object(), const QString& secret = {}) {
        return signDeviceRequest(QString(), m_stack.crypto, m_identity.deviceId,
                                 secret.isEmpty() ? m_identity.secret : secret, kSitePath, toWireBytes(body),
                                 m_identity.secretVersion);
    }

    // The code the service answered with; sealed error bodies are opened.
    QString codeOf(std::optional<WireJson> data, HttpHeaders headers = {}, QByteArray raw = {}) {
        HttpRequest request;
        request.path = kSitePath;
        request.headers = std::move(headers);
        request.data = std::move(data);
        TaskProbe<HttpResponse> answer = m_stack.run(m_client->fetch(request));
        // The parentheses keep this apart from real codes, so accepted and refused requests can be
        // compared in the same way.
        if (!answer.hasFailed()) return QStringLiteral("(answered)");
        try {
            std::rethrow_exception(answer.error());
        } catch (const TransportError& error) {
            if (!error.response()) return QStringLiteral("(no answer)");
            WireJson body = error.response()->body;
            // A member "t" marks the body as an envelope, which the session opens first; a plain
            // error body is read as it is.
            if (body.contains("t")) body = m_stack.sessions->open(QString(), body, kSitePath);
            return body.value("error_code", QString());
        }
        // Not reached: the rethrow leaves the try block, and an exception of another type passes
        // through to the test.
        return {};
    }

    EnvelopeStack m_stack;
    EnvelopeSession m_session;
    DeviceIdentity m_identity;
    std::unique_ptr<HttpClient> m_client;
};

// Each request here carries valid signing headers, so the envelope is the only thing that can be
// wrong.
TEST_F(FakeEnvelopeChecksTest, EachEnvelopeCheckAnswersItsCode) {
    EXPECT_EQ(codeOf(WireJson::object(), signedFor()), "APP_ENC_MALFORMED");
    EXPECT_EQ(codeOf(std::nullopt, signedFor()), "APP_ENC_EMPTY_BODY");

    WireJson textTs = sealed();
    // The same kind of digits in quotes: the type of the timestamp is checked, not only its
    // presence.
    textTs["ts"] = "1741356309";
    EXPECT_EQ(codeOf(textTs, signedFor()), "APP_ENC_MALFORMED");

    WireJson unknown = sealed();
    unknown["sid"] = "s-unknown";
    EXPECT_EQ(codeOf(unknown, signedFor()), "APP_ENC_UNKNOWN_SID");

    WireJson tampered = sealed();
    QByteArray ciphertext = QByteArray::fromBase64(tampered["c"].get<QString>().toLatin1());
    // Flipping one bit, such as 0x41 to 0x40, keeps the length and the Base64 form intact, so the
    // refusal comes from decryption and not from the form check.
    ciphertext[0] = char(ciphertext[0] ^ 1);
    tampered["c"] = QString::fromLatin1(ciphertext.toBase64());
    EXPECT_EQ(codeOf(tampered, signedFor()), "APP_ENC_DECRYPT_FAIL");

    // The headers are signed anew for both posts, so only the envelope's nonce repeats.
    const WireJson once = sealed();
    EXPECT_EQ(codeOf(once, signedFor()), "(answered)");
    EXPECT_EQ(codeOf(once, signedFor()), "APP_ENC_NONCE_REPLAY");

    // The service's clock runs 400 s ahead of the client's.
    FakeTime* clock = &*m_stack.time;
    // This comes last because the shifted clock stays in place. The signature's time is now 400 s
    // off as well, more than the 301 s refused in the device test, so getting the envelope's code
    // shows that its check runs first.
    m_stack.service.envelope().setClock([clock] { return clock->epochSeconds() + 400; });
    EXPECT_EQ(codeOf(sealed(), signedFor()), "APP_ENC_TIMESTAMP_SKEW");
}

// The other way round: the envelopes are sound and the headers are at fault.
TEST_F(FakeEnvelopeChecksTest, EachDeviceCheckAnswersItsCode) {
    HttpHeaders missing = signedFor();
    missing.remove(u"X-Device-Nonce");
    EXPECT_EQ(codeOf(sealed(), missing), "APP_DEV_MISSING_HEADER");

    HttpHeaders malformed = signedFor();
    // The form allows lower-case hex only, so capitals fail before any signature is compared.
    malformed.set("X-Device-Sig", malformed.value(u"X-Device-Sig")->toUpper());
    EXPECT_EQ(codeOf(sealed(), malformed), "APP_DEV_MALFORMED");

    HttpHeaders stranger = signedFor();
    // The device is looked up before the signature is checked, as an id that never registered has
    // no secret to check with.
    stranger.set("X-Device-Id", "dev-404");
    EXPECT_EQ(codeOf(sealed(), stranger), "APP_DEV_UNKNOWN");

    EXPECT_EQ(codeOf(sealed(), signedFor(WireJson::object(), "wrong-secret")), "APP_DEV_SIG_INVALID");
    // The signature covers the body: another body under the same headers does not match.
    EXPECT_EQ(codeOf(sealed(WireJson{{"x", 1}}), signedFor()), "APP_DEV_SIG_INVALID");

    // Two fresh envelopes under one set of headers: only the device nonce repeats.
    const HttpHeaders once = signedFor();
    EXPECT_EQ(codeOf(sealed(), once), "(answered)");
    EXPECT_EQ(codeOf(sealed(), once), "APP_DEV_NONCE_REPLAY");

    // Signed 301 s ago, sealed now: only the signature's time is stale.
    const HttpHeaders stale = signedFor();
    m_stack.time->advance(std::chrono::seconds(301));
    EXPECT_EQ(codeOf(sealed(), stale), "APP_DEV_TIMESTAMP_SKEW");
}

TEST_F(FakeEnvelopeChecksTest, SigningHeadersOfTheWrongFormAreMalformed) {
    struct Case {
        const char* header;
        QString value;
        const char* code;
    };
    const HttpHeaders good = signedFor();
    const QString signature = *good.value(u"X-Device-Sig");
    const QString timestamp = *good.value(u"X-Device-Timestamp");
    // The rows sit on both sides of each bound. A signature has 64 lower-case hex digits and a
    // nonce 32; a timestamp may have up to 12 digits and a secret version up to 9.
    const Case cases[] = {
        {"X-Device-Sig", signature.left(63), "APP_DEV_MALFORMED"},
        {"X-Device-Sig", signature + "0", "APP_DEV_MALFORMED"},
        {"X-Device-Sig", signature.left(63) + "g", "APP_DEV_MALFORMED"},
        {"X-Device-Nonce", QString(31, u'a'), "APP_DEV_MALFORMED"},
        {"X-Device-Nonce", QString(33, u'a'), "APP_DEV_MALFORMED"},
        {"X-Device-Nonce", QString(32, u'A'), "APP_DEV_MALFORMED"},
        {"X-Device-Timestamp", timestamp.left(9) + "O", "APP_DEV_MALFORMED"},
        {"X-Device-Timestamp", "-" + timestamp, "APP_DEV_MALFORMED"},
        {"X-Device-Timestamp", "000" + timestamp, "APP_DEV_MALFORMED"},
        {"X-Device-SecretVer", QString(10, u'1'), "APP_DEV_MALFORMED"},
        {"X-Device-SecretVer", "1.0", "APP_DEV_MALFORMED"},
        // The longest forms allowed pass the form check; the signature, made
        // over the shorter texts, then fails.
        {"X-Device-Timestamp", "00" + timestamp, "APP_DEV_SIG_INVALID"},
        {"X-Device-SecretVer", "000000001", "APP_DEV_SIG_INVALID"},
    };
    // The padded rows count on ten digits: "000" makes 13, which is refused, and "00" makes 12,
    // which still passes the form check.
    ASSERT_EQ(timestamp.size(), 10);
    for (const Case& row : cases) {
        // Fresh headers give each row its own nonce, so no row can end as a replay.
        HttpHeaders headers = signedFor();
        headers.set(row.header, row.value);
        EXPECT_EQ(codeOf(sealed(), headers), row.code) << row.header << " " << row.value.toStdString();
    }
}

}  // namespace
