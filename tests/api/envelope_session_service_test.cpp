/*
 * Drives EnvelopeSessionService through handshakes, expiry, sealing and opening, with a scripted
 * handshake and a clock that moves only when a test advances it. TaskProbe starts a task, the test
 * moves the time on, and then the probe shows whether the task is done, failed or still waiting.
 * The scripted handshake keeps the service's copy of each session key, so FakeCrypto can seal
 * answers and open requests as the other end would. Session ids count the handshakes, sid-1, sid-2
 * and so on, which lets a test tell from an id how many were started.
 */
#include "api/envelope_session_service.h"
#include "api/api_exception.h"
#include "core/async.h"
#include "fake_crypto.h"
#include "scripted_handshake_api.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {

class EnvelopeSessionServiceTest : public ::testing::Test {
protected:
    // Runs the task with fake time moved on by `by` and answers its result.
    template <typename T>
    T settle(QCoro::Task<T> task, std::chrono::milliseconds by = 0ms) {
        // The probe has to exist before the time moves, or the task would not see the advance.
        // With the default of 0 ms advance() is still called, which is enough for a handshake
        // without delay.
        TaskProbe<T> probe(std::move(task));
        m_time->advance(by);
        return probe.result();
    }

    QString openError(const WireJson& sealed, const QString& path = "/api/v1/app/user/info",
                      const QString& query = {}) {
        try {
            m_sessions.open(query, sealed, path);
        } catch (const ApiException& error) {
            // Each refusal checked through this helper has to be permanent, since opening the same
            // bytes again cannot succeed.
            EXPECT_FALSE(error.transient());
            return error.message();
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so an empty
        // message is returned and the caller's own check runs too.
        ADD_FAILURE() << "open succeeded";
        return {};
    }

    // An answer sealed the way the service seals it, with the service side's key.
    WireJson serviceSealed(const QString& sessionId, const QByteArray& plaintext,
                           const QString& path = "/api/v1/app/user/info", const QString& query = {}) {
        // Read once, because the same number goes into the authenticated data and into the "ts"
        // member; two readings could differ and the answer would not open.
        const qint64 ts = m_time->epochSeconds();
        const QByteArray nonce = FakeCrypto::randomBytes(12);
        // Answers carry "RESP" where requests carry "POST", so a sealed request cannot be passed
        // off as an answer.
        const QByteArray aad = envelopeAad(sessionId, ts, "RESP", path, query);
        const auto [ciphertext, tag] =
            FakeCrypto::aesGcmSeal(m_handshake.serviceKeys.value(sessionId), nonce, plaintext, aad);
        WireJson sealed = WireJson::object();
        sealed["sid"] = sessionId;
        sealed["n"] = QString::fromLatin1(nonce.toBase64());
        sealed["c"] = QString::fromLatin1(ciphertext.toBase64());
        sealed["t"] = QString::fromLatin1(tag.toBase64());
        // Stored as a number; a "ts" given as text is refused as malformed.
        sealed["ts"] = ts;
        return sealed;
    }

    // Declaration order counts: m_log needs the clock, and m_sessions is built from m_handshake
    // and m_crypto. Members are destroyed in reverse, so the service goes before what it was
    // given.
    ScopedFakeTime m_time;
    LogCapture m_log{*m_time};
    ScriptedHandshakeApi m_handshake;
    EnvelopeCrypto m_crypto;
    EnvelopeSessionService m_sessions{m_handshake, m_crypto};
};

// The salt is the session id's value; the service derives the same key.
// Reading it as the text "session_id" would give
// d10db62a796bc8dc54ce2b23723b5770409d4d383cf84227405d0a96223dbf35 instead.
TEST(EnvelopeSessionKeyTest, AKnownClientKeyServerKeyAndSessionIdGiveTheKnownKey) {
    const EnvelopeCrypto crypto;
    // RFC 7748, section 6.1: Alice's private key and Bob's public key.
    const X25519KeyPair client = crypto.keyPairFromPrivateKey(
        QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const QByteArray server = QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // Fixed inputs pin the exact key. A check that both ends agree would still pass if both used
    // the same wrong salt.
    EXPECT_EQ(EnvelopeSessionService::sessionKey(crypto, client, server, "sid_3f9a2c71e4b0").toHex(),
              "d25367b85aa5a352516a2322d08af7e414da33b98e8d26082c737ec9476aa166");
}

TEST_F(EnvelopeSessionServiceTest, CallersWithinFifteenSecondsJoinOneHandshakeAndGetTheServiceKey) {
    // Longer than the fifteen-second window for joining, so the handshake is still running when
    // the later callers arrive.
    m_handshake.delay = 20s;
    TaskProbe<EnvelopeSession> first(m_sessions.ensureSession());
    m_time->advance(14s);
    TaskProbe<EnvelopeSession> second(m_sessions.ensureSession());
    // handshake() joins a running one just as ensureSession() does.
    TaskProbe<EnvelopeSession> third(m_sessions.handshake());
    // The clock now reads 19 s, one short of the end. Joining at 14 s did not restart the delay,
    // so all three finish at 20 s.
    m_time->advance(5s);
    EXPECT_FALSE(first.isDone());
    m_time->advance(1s);

    ASSERT_TRUE(first.isDone() && second.isDone() && third.isDone());
    EXPECT_EQ(m_handshake.calls, 1);
    const EnvelopeSession session = first.result();
    EXPECT_EQ(second.result().sessionId, session.sessionId);
    EXPECT_EQ(third.result().sessionId, session.sessionId);
    // HKDF over the X25519 secret, salted with the session id, as the service derives it.
    EXPECT_EQ(session.key, m_handshake.serviceKeys.value(session.sessionId));
    EXPECT_EQ(m_sessions.current()->sessionId, session.sessionId);
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(EnvelopeSessionServiceTest, AHandshakeOlderThanFifteenSecondsIsNotJoinedAndTheLastToFinishWins) {
    m_handshake.delay = 20s;
    // The first handshake runs from 0 to 20 s. The second starts at 16 s, when the first is too
    // old to join, and runs to 36 s, so both are under way for 4 s.
    TaskProbe<EnvelopeSession> early(m_sessions.handshake());
    m_time->advance(16s);
    TaskProbe<EnvelopeSession> late(m_sessions.handshake());
    EXPECT_EQ(m_handshake.calls, 2);

    m_time->advance(5s);  // the first ends at 20 s
    ASSERT_TRUE(early.isDone());
    EXPECT_EQ(m_sessions.current()->sessionId, "sid-1");
    // The first one's end leaves the second one in flight: a caller now joins it.
    TaskProbe<EnvelopeSession> joined(m_sessions.handshake());
    // At 21 s the running handshake is 5 s old and within the window, so no third one starts. Had
    // the first one's end cleared the record of the second, the count would be 3.
    EXPECT_EQ(m_handshake.calls, 2);

    m_time->advance(20s);
    ASSERT_TRUE(late.isDone() && joined.isDone());
    EXPECT_EQ(joined.result().sessionId, "sid-2");
    EXPECT_EQ(m_sessions.current()->sessionId, "sid-2");
    // Replacing the current session moves it to the archive, so answers sealed for sid-1 can still
    // be opened.
    ASSERT_EQ(m_sessions.archive().size(), 1);
    EXPECT_EQ(m_sessions.archive().first().sessionId, "sid-1");
}

TEST_F(EnvelopeSessionServiceTest, AWedgedHandshakeFailsEveryCallerAtFortyFiveSeconds) {
    m_handshake.hang = true;
    TaskProbe<EnvelopeSession> first(m_sessions.ensureSession());
    m_time->advance(10s);
    TaskProbe<EnvelopeSession> joined(m_sessions.ensureSession());
    // The clock reads 44 s. The limit counts from the handshake's start, so the caller who joined
    // at 10 s fails after 35 s of waiting and not after 45.
    m_time->advance(34s);
    EXPECT_FALSE(first.isDone());
    m_time->advance(1s);

    ASSERT_TRUE(first.hasFailed() && joined.hasFailed());
    try {
        // hasFailed() holds, so this throws. An exception of another type is not caught here and
        // fails the test.
        first.result();
    } catch (const TimeoutError& error) {
        EXPECT_STREQ(error.what(), "handshake wedged");
        EXPECT_EQ(error.after(), 45s);
    }
    EXPECT_TRUE(m_log.lines().contains("[E] handshake wedged, hard timeout after 45s"));

    // The wedged one is no longer in flight.
    m_handshake.hang = false;
    // The hung attempt used up the first number, so the new session is sid-2.
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-2");
}

TEST_F(EnvelopeSessionServiceTest, AFailedHandshakeFailsItsCallersAndTheNextCallStartsAgain) {
    m_handshake.failWith = "handshake signature invalid";
    TaskProbe<EnvelopeSession> first(m_sessions.ensureSession());
    TaskProbe<EnvelopeSession> joined(m_sessions.ensureSession());
    m_time->advance(0ms);
    EXPECT_TRUE(first.hasFailed());
    EXPECT_TRUE(joined.hasFailed());
    // Two callers failed but one request was made, so the joined caller shares the error and does
    // not retry by itself.
    EXPECT_EQ(m_handshake.calls, 1);
    EXPECT_FALSE(m_sessions.current());

    m_handshake.failWith.reset();
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-2");
}

TEST_F(EnvelopeSessionServiceTest, ASessionServesUntilThirtySecondsBeforeItsExpiry) {
    m_handshake.lifetime = 100s;
    const EnvelopeSession session = settle(m_sessions.ensureSession());
    // 31 s are left of the 100, so the session still serves. One second later exactly 30 s are
    // left, and that already counts as too few.
    m_time->advance(69s);
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, session.sessionId);
    EXPECT_EQ(m_handshake.calls, 1);
    m_time->advance(1s);  // 30 s left
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-2");

    // A session that expires in 20 s is never used for sealing.
    m_handshake.lifetime = 20s;
    settle(m_sessions.rehandshake());
    // sid-3 from the forced handshake has 20 s and is passed over. sid-4 is just as short but is
    // handed out, since the margin applies to a stored session and not to the one just made.
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-4");
    EXPECT_EQ(m_handshake.calls, 4);
}

TEST_F(EnvelopeSessionServiceTest, AnExpiryAtTheLowerBoundIsLongPastAndNeverServes) {
    // The margin before the expiry must not wrap the earliest time there is
    // around to the latest.
    m_handshake.expiresAt = std::numeric_limits<qint64>::min();
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-1");
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-2");
    EXPECT_EQ(m_handshake.calls, 2);

    // The other end of the range has to count as still valid, so the second call gets sid-3 again
    // and the count stays at 3.
    m_handshake.expiresAt = std::numeric_limits<qint64>::max();
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-3");
    EXPECT_EQ(settle(m_sessions.ensureSession()).sessionId, "sid-3");
    EXPECT_EQ(m_handshake.calls, 3);
}

TEST_F(EnvelopeSessionServiceTest, TwoOlderSessionsStayOpenableAndAThirdPushesTheOldestOut) {
    // Without a current or an archived session the message differs from the one for an unknown id
    // further down.
    EXPECT_EQ(openError(serviceSealed("sid-1", "{}")), "no active session for decrypt");

    settle(m_sessions.ensureSession());
    // Sealed now and kept, so the same bytes can be opened again after each later handshake.
    const WireJson forFirst = serviceSealed("sid-1", R"({"n":1})");
    settle(m_sessions.rehandshake());
    const WireJson forSecond = serviceSealed("sid-2", R"({"n":2})");
    // Sealed for the previous session: still opens.
    EXPECT_EQ(m_sessions.open({}, forFirst, "/api/v1/app/user/info")["n"], 1);

    settle(m_sessions.rehandshake());
    EXPECT_EQ(m_sessions.open({}, forFirst, "/api/v1/app/user/info")["n"], 1);
    settle(m_sessions.rehandshake());
    EXPECT_EQ(m_sessions.current()->sessionId, "sid-4");
    // The fourth handshake leaves sid-4 current and sid-2 and sid-3 archived, oldest first; sid-1
    // has dropped out, so its answer no longer opens.
    ASSERT_EQ(m_sessions.archive().size(), 2);
    EXPECT_EQ(m_sessions.archive()[0].sessionId, "sid-2");
    EXPECT_EQ(openError(forFirst), "session_id mismatch");
    EXPECT_EQ(m_sessions.open({}, forSecond, "/api/v1/app/user/info")["n"], 2);

    // Invalidating archives the current session and does not discard it, so an answer to a request
    // already sent still opens while no session is current.
    m_sessions.invalidate();
    EXPECT_FALSE(m_sessions.current());
    EXPECT_EQ(m_sessions.archive().last().sessionId, "sid-4");
    EXPECT_EQ(m_sessions.open({}, serviceSealed("sid-4", "{}"), "/api/v1/app/user/info"), WireJson::object());
}

TEST_F(EnvelopeSessionServiceTest, ASealedBodyOpensOnTheServiceSideWithTheRequestAad) {
    WireJson body = WireJson::object();
    // "b" goes in before "a" on purpose: the plaintext checked below must keep this order and not
    // be sorted.
    body["b"] = "中";
    body["a"] = 1;
    const WireJson sealed = settle(m_sessions.seal("a=1&b=2", "/api/v1/app/user/info", body));
    ASSERT_EQ(sealed.size(), 5u);
    // The order of the members is checked as well as their names, by walking the object in step
    // with this list.
    const QStringList members{"sid", "n", "c", "t", "ts"};
    int index = 0;
    for (auto it = sealed.begin(); it != sealed.end(); ++it)
        EXPECT_EQ(QString::fromStdString(it.key()), members[index++]);
    EXPECT_EQ(sealed["ts"].get<qint64>(), m_time->epochSeconds());

    const QString sessionId = sealed["sid"].get<QString>();
    // Joined by hand and not with envelopeAad, so a mistake in that helper cannot hide on both
    // sides. The parts follow each other without separators and the query has no question mark:
    // session id, seconds, "POST", path, "a=1&b=2".
    const QByteArray aad =
        (sessionId + QString::number(m_time->epochSeconds()) + "POST/api/v1/app/user/infoa=1&b=2").toUtf8();
    const auto plaintext = FakeCrypto::aesGcmOpen(m_handshake.serviceKeys.value(sessionId),
                                                  QByteArray::fromBase64(sealed["n"].get<QString>().toLatin1()),
                                                  QByteArray::fromBase64(sealed["c"].get<QString>().toLatin1()),
                                                  QByteArray::fromBase64(sealed["t"].get<QString>().toLatin1()), aad);
    ASSERT_TRUE(plaintext);
    // Compact JSON in UTF-8: no blanks, and the Chinese character as its own bytes and not as an
    // escape.
    EXPECT_EQ(*plaintext, QByteArray(R"({"b":"中","a":1})"));

    // And the service's answer opens here.
    EXPECT_EQ(m_sessions.open("a=1&b=2",
                              serviceSealed(sessionId, R"({"data":{"x":true}})", "/api/v1/app/user/info", "a=1&b=2"),
                              "/api/v1/app/user/info")["data"]["x"],
              true);
}

TEST_F(EnvelopeSessionServiceTest, TamperedOrMalformedAnswersAreRefused) {
    const QString sessionId = settle(m_sessions.ensureSession()).sessionId;
    const WireJson good = serviceSealed(sessionId, R"({"ok":1})", "/api/v1/app/user/info", "a=1");
    // The untouched answer has to open first, or the refusals below would prove nothing.
    ASSERT_EQ(m_sessions.open("a=1", good, "/api/v1/app/user/info")["ok"], 1);

    const auto changed = [&good](const char* member, const WireJson& value) {
        WireJson copy = good;
        copy[member] = value;
        return copy;
    };
    const auto flipped = [&good](const char* member) {
        // The flip is made on the decoded bytes, which are then encoded again, so the Base64 stays
        // valid and the refusal comes from the decryption and not from the decoder.
        QByteArray bytes = QByteArray::fromBase64(good[member].get<QString>().toLatin1());
        bytes[0] = char(bytes[0] ^ 0x01);
        return QString::fromLatin1(bytes.toBase64());
    };
    struct Case {
        const char* name;
        WireJson sealed;
        QString path;
        QString query;
        // A text that ends in a blank is a prefix, because the cause follows it; any other has to
        // match in full.
        QString error;
    };
    WireJson withoutTag = good;
    withoutTag.erase("t");
    // "ts", path and query are not encrypted, yet changing one breaks the tag because they are
    // part of the authenticated data. One second more or one other letter is enough.
    const Case cases[] = {
        {"c", changed("c", flipped("c")), "/api/v1/app/user/info", "a=1", "decrypt failed: "},
        {"t", changed("t", flipped("t")), "/api/v1/app/user/info", "a=1", "decrypt failed: "},
        {"n", changed("n", flipped("n")), "/api/v1/app/user/info", "a=1", "decrypt failed: "},
        {"ts", changed("ts", good["ts"].get<qint64>() + 1), "/api/v1/app/user/info", "a=1", "decrypt failed: "},
        {"path", good, "/api/v1/app/user/infp", "a=1", "decrypt failed: "},
        {"query", good, "/api/v1/app/user/info", "a=2", "decrypt failed: "},
        {"base64", changed("c", "not base64!"), "/api/v1/app/user/info", "a=1", "decrypt failed: "},
        {"ts text", changed("ts", "123"), "/api/v1/app/user/info", "a=1", "malformed response envelope"},
        {"no t", withoutTag, "/api/v1/app/user/info", "a=1", "malformed response envelope"},
        {"unknown sid", changed("sid", "sid-9"), "/api/v1/app/user/info", "a=1", "session_id mismatch"},
    };
    for (const Case& vector : cases) {
        const QString error = openError(vector.sealed, vector.path, vector.query);
        if (vector.error.endsWith(u' '))
            EXPECT_TRUE(error.startsWith(vector.error)) << vector.name << ": " << error.toStdString();
        else
            EXPECT_EQ(error, vector.error) << vector.name;
    }
    EXPECT_TRUE(openError(changed("c", flipped("c")), "/api/v1/app/user/info", "a=1").contains("tag"));

    // From here on the seal is good and the content is bad. An array is valid JSON but not an
    // object, so it gets a message of its own, while the encoded surrogate and the broken JSON
    // below are reported with the same prefix as a failed decryption.
    EXPECT_EQ(openError(serviceSealed(sessionId, "[1,2]")), "decrypted response is not a JSON object");
    EXPECT_TRUE(openError(serviceSealed(sessionId, "{\"a\":\"\xed\xa0\x80\"}")).startsWith("decrypt failed: "));
    EXPECT_TRUE(openError(serviceSealed(sessionId, "{not json")).startsWith("decrypt failed: "));
}

}  // namespace
