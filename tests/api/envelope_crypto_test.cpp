/*
 * Checks the cryptographic steps under the envelope against published answers and against
 * FakeCrypto, which stands for the service side. A test turns hex text into bytes, calls one
 * shared constant EnvelopeCrypto and compares whole byte arrays. Where keys or nonces are random
 * and no published answer exists, the two sides must agree or a round trip must give back the
 * input. Failures come in two shapes that callers have to tell apart: key agreement and decryption
 * throw CryptoError, while signature checks answer false and the strict decoders answer an empty
 * optional.
 */
#include "api/envelope_crypto.h"
#include "fake_crypto.h"

#include <gtest/gtest.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector gives
// different bytes and no error. Empty text gives an empty array, which the AES-GCM rows without
// plaintext or extra data rely on.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Being const, it accepts calls to const methods only, so the tests can share it without set-up
// and in any order.
const EnvelopeCrypto kCrypto;

// Each field is 64 hex digits for 32 bytes. The rows at index 2 and 3 are the two ends of one
// exchange, which is why their shared secrets are equal, and the test below reaches them by index,
// so new rows belong at the end.
struct X25519Case {
    const char* scalar;
    const char* peer;
    const char* shared;
};

// RFC 7748, section 5.2 (the two single-step vectors) and section 6.1 (Alice and Bob).
const X25519Case kX25519Cases[] = {
    {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
     "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
     "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
    {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
     "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
     "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
};

TEST(EnvelopeCryptoTest, X25519MatchesRfc7748) {
    for (const X25519Case& vector : kX25519Cases) {
        // The vectors also cover the bit rules of X25519. The first scalar starts with a5, whose
        // low three bits are 101 and have to be cleared, and the second peer ends in 93, whose top
        // bit has to be ignored.
        const X25519KeyPair pair = kCrypto.keyPairFromPrivateKey(hex(vector.scalar));
        EXPECT_EQ(kCrypto.sharedSecret(pair, hex(vector.peer)), hex(vector.shared)) << vector.scalar;
    }
    // Section 6.1: the public keys that belong to Alice's and Bob's private keys.
    EXPECT_EQ(kCrypto.keyPairFromPrivateKey(hex(kX25519Cases[2].scalar)).publicKey, hex(kX25519Cases[3].peer));
    // The rows cross over: row 3 holds Bob's scalar, and his public key is the peer that Alice's
    // row 2 uses.
    EXPECT_EQ(kCrypto.keyPairFromPrivateKey(hex(kX25519Cases[3].scalar)).publicKey, hex(kX25519Cases[2].peer));
}

// Random keys have no published answer, so each side computes the secret from its own private key
// and the other's public key, and the two results must be equal.
TEST(EnvelopeCryptoTest, FreshKeyPairsAgreeWithTheServiceSide) {
    const X25519KeyPair client = kCrypto.newKeyPair();
    const FakeCrypto::KeyPair server = FakeCrypto::x25519KeyPair();
    ASSERT_EQ(client.publicKey.size(), 32);
    // Two random 32-byte keys practically never collide, so equality here would mean that the
    // generator repeats itself.
    EXPECT_NE(client.publicKey, kCrypto.newKeyPair().publicKey);
    EXPECT_EQ(kCrypto.sharedSecret(client, server.publicKey), FakeCrypto::x25519(server.privateKey, client.publicKey));
}

// A clamped scalar is a multiple of eight, so a peer point of low order turns every private key
// into the same zero secret. A session key derived from that would depend on nothing private,
// hence the exception in place of 32 zero bytes.
TEST(EnvelopeCryptoTest, AnAllZeroSharedSecretIsRefused) {
    const X25519KeyPair pair = kCrypto.newKeyPair();
    // Low-order points: zero, one, and a point of order eight (RFC 7748's "contributory" check).
    for (const QByteArray& peer :
         {QByteArray(32, '\0'), hex("0100000000000000000000000000000000000000000000000000000000000000"),
          hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")})
        EXPECT_THROW(kCrypto.sharedSecret(pair, peer), CryptoError) << peer.toHex().toStdString();
    // A peer key one byte short must end in the same exception type, so a caller needs one handler
    // for both refusals.
    EXPECT_THROW(kCrypto.sharedSecret(pair, QByteArray(31, '\x09')), CryptoError);
}

TEST(EnvelopeCryptoTest, Ed25519VerifiesRfc8032TestOne) {
    const QByteArray secret = hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    const QByteArray publicKey = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // The adjacent literals join into 128 digits, 64 bytes, before fromHex sees them; the places
    // where they break mean nothing.
    const QByteArray signature =
        hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
            "5bbe2"
            "4655141438e7a100b");
    EXPECT_TRUE(kCrypto.ed25519Verify(publicKey, QByteArray(), signature));
    // The service side's signer makes the same signature.
    EXPECT_EQ(FakeCrypto::ed25519Sign(secret, QByteArray()), signature);

    QByteArray flipped = signature;
    // Turns byte 10 from e2 into e3. The length stays right, so the refusal has to come from the
    // signature check itself.
    flipped[10] = char(flipped[10] ^ 0x01);
    EXPECT_FALSE(kCrypto.ed25519Verify(publicKey, QByteArray(), flipped));
    EXPECT_FALSE(kCrypto.ed25519Verify(publicKey, QByteArray("x"), signature));
    // Wrong lengths, 63 bytes for 64 here and 31 for 32 below, answer false; they do not throw as
    // sharedSecret does.
    EXPECT_FALSE(kCrypto.ed25519Verify(publicKey, QByteArray(), signature.left(63)));
    EXPECT_FALSE(kCrypto.ed25519Verify(publicKey.left(31), QByteArray(), signature));
}

TEST(EnvelopeCryptoTest, HkdfMatchesRfc5869CaseOne) {
    const QByteArray ikm(22, '\x0b');
    const QByteArray salt = hex("000102030405060708090a0b0c");
    const QByteArray info = hex("f0f1f2f3f4f5f6f7f8f9");
    const QByteArray okm = hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // deriveKey gives 32 bytes while the published output has 42. HKDF does not mix the wanted
    // length into its blocks, so a shorter output is a prefix of a longer one, and the first 32
    // bytes are exactly the first SHA-256 block.
    EXPECT_EQ(kCrypto.deriveKey(ikm, salt, info), okm.left(32));
    EXPECT_EQ(FakeCrypto::hkdfSha256(ikm, salt, info, 42), okm);
}

TEST(EnvelopeCryptoTest, HmacSha256MatchesRfc4231) {
    struct Case {
        QByteArray key;
        QByteArray data;
        const char* mac;
    };
    // The key lengths matter: HMAC pads a key shorter than SHA-256's 64-byte block, such as the 4
    // bytes of "Jefe", with zeros, and hashes a longer one, such as the 131 bytes below, before
    // use.
    const Case cases[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        // An empty key and an empty message are valid HMAC too.
        {QByteArray(), QByteArray(), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& vector : cases) {
        EXPECT_EQ(kCrypto.hmacSha256(vector.key, vector.data), hex(vector.mac)) << vector.mac;
        // When just one of the two checks fails, that side is wrong; when both fail for one row,
        // suspect the row.
        EXPECT_EQ(FakeCrypto::hmacSha256(vector.key, vector.data), hex(vector.mac)) << vector.mac;
    }
}

TEST(EnvelopeCryptoTest, Sha256OfAbc) {
    EXPECT_EQ(kCrypto.sha256("abc"), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Compared as text, so the case of the digits counts, unlike above, where hex() reads either
    // case.
    EXPECT_EQ(EnvelopeCrypto::lowerHex(kCrypto.sha256(QByteArray())),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(EnvelopeCryptoTest, AesGcmMatchesThePublishedAes256Vectors) {
    // Test cases 13, 14 and 16 (AES-256) of McGrew and Viega's GCM paper.
    struct Case {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* aad;
        const char* ciphertext;
        const char* tag;
    };
    // The first row has nothing to encrypt, so it checks the tag alone. The last has 60 bytes of
    // plaintext and 20 of extra data, neither a multiple of the 16-byte block, which covers the
    // partial last block of both.
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
         "6"
         "57ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
         "a"
         "0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const Case& vector : cases) {
        // A published answer needs a fixed nonce. For real data the nonce must not repeat under
        // one key, which is why aesGcmEncrypt draws its own.
        const AesGcmSealed sealed =
            kCrypto.aesGcmEncryptWithNonce(hex(vector.key), hex(vector.nonce), hex(vector.plaintext), hex(vector.aad));
        EXPECT_EQ(sealed.ciphertext, hex(vector.ciphertext)) << vector.tag;
        EXPECT_EQ(sealed.tag, hex(vector.tag)) << vector.tag;
        // Mind the order: the ciphertext comes before the nonce here, while encryption takes the
        // nonce second. All are byte arrays, so a swapped pair would still compile.
        EXPECT_EQ(kCrypto.aesGcmDecrypt(hex(vector.key), hex(vector.ciphertext), hex(vector.nonce), hex(vector.tag),
                                        hex(vector.aad)),
                  hex(vector.plaintext));
    }
}

TEST(EnvelopeCryptoTest, AesGcmRefusesEveryTamperingAndUsesFreshNonces) {
    const QByteArray key = kCrypto.randomBytes(32);
    const QByteArray plaintext = R"({"email":"a@b.c"})";
    const AesGcmSealed sealed = kCrypto.aesGcmEncrypt(key, plaintext, "aad");
    EXPECT_EQ(sealed.nonce.size(), 12);
    EXPECT_EQ(sealed.tag.size(), 16);
    // GCM encrypts as a stream, so nothing is padded and the tag travels apart from the
    // ciphertext.
    EXPECT_EQ(sealed.ciphertext.size(), plaintext.size());
    EXPECT_NE(kCrypto.aesGcmEncrypt(key, plaintext, "aad").nonce, sealed.nonce);
    EXPECT_EQ(kCrypto.aesGcmDecrypt(key, sealed.ciphertext, sealed.nonce, sealed.tag, "aad"), plaintext);

    QByteArray ciphertext = sealed.ciphertext;
    ciphertext[0] = char(ciphertext[0] ^ 0x80);
    QByteArray tag = sealed.tag;
    // The last tag byte is the one changed, so a comparison that stopped short of all 16 bytes
    // would be caught.
    tag[15] = char(tag[15] ^ 0x01);
    EXPECT_THROW(kCrypto.aesGcmDecrypt(key, ciphertext, sealed.nonce, sealed.tag, "aad"), CryptoError);
    EXPECT_THROW(kCrypto.aesGcmDecrypt(key, sealed.ciphertext, sealed.nonce, tag, "aad"), CryptoError);
    EXPECT_THROW(kCrypto.aesGcmDecrypt(key, sealed.ciphertext, sealed.nonce, sealed.tag, "aae"), CryptoError);
    EXPECT_THROW(kCrypto.aesGcmDecrypt(kCrypto.randomBytes(32), sealed.ciphertext, sealed.nonce, sealed.tag, "aad"),
                 CryptoError);
    EXPECT_THROW(kCrypto.aesGcmDecrypt(key, sealed.ciphertext, sealed.nonce.left(11), sealed.tag, "aad"), CryptoError);
}

TEST(EnvelopeCryptoTest, Base64IsStrict) {
    struct Case {
        QString text;
        // Empty text is valid and gives an empty array, so refusal needs a value of its own,
        // nullopt.
        std::optional<QByteArray> bytes;
    };
    // Each byte string has exactly one accepted text. One byte fills two letters, 12 bits, and
    // leaves 4 spare bits that must be zero: w is 110000 and passes, x is 110001 and fails. Two
    // bytes fill three letters and leave 2 spare bits, so "AAA=" passes and "AAB=" fails.
    const Case cases[] = {
        {"", QByteArray()},
        {"AAEC/w==", hex("000102ff")},
        {"AAEC+w==", hex("000102fb")},
        {"AAEC_w==", std::nullopt},   // URL-safe letter
        {"AAEC/w", std::nullopt},     // padding missing
        {"AAEC/w=", std::nullopt},    // padding cut short
        {"AA EC/w==", std::nullopt},  // blank
        {"AAEC/w==\n", std::nullopt},
        {"AAEC/x==", std::nullopt},  // stray bits in the last character
        {"AA==AAAA", std::nullopt},  // padding inside
        {"AAEC/w==\u00e9", std::nullopt},
        {"AA==", hex("00")},
        {"AAA=", hex("0000")},
        {"+/+/", hex("fbffbf")},
        {"AB==", std::nullopt},  // stray bits after one byte
        {"AAB=", std::nullopt},  // stray bits after two bytes
        {"A===", std::nullopt},  // three padding characters
        {"====", std::nullopt},
        {"=AAA", std::nullopt},      // padding first
        {"AAAA=AAA", std::nullopt},  // padding in the last group's middle
        {QString(QChar(0)) + "AAA", std::nullopt},
    };
    for (const Case& vector : cases) {
        EXPECT_EQ(EnvelopeCrypto::decodeBase64Strict(vector.text), vector.bytes) << vector.text.toStdString();
        // The bytes of a JSON string (what the envelope's opener reads) decode alike.
        if (vector.text.toLatin1() == vector.text.toUtf8()) {
            // Latin-1 and UTF-8 agree for ASCII text only, so the row with é, one byte against
            // two, runs through the QString overload alone. The view carries a length, so the row
            // that starts with a null character arrives whole.
            EXPECT_EQ(EnvelopeCrypto::decodeBase64Strict(std::string_view(vector.text.toStdString())), vector.bytes)
                << vector.text.toStdString();
        }
    }
    // Every byte value and every length up to three groups round-trip.
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) all[i] = char(i);
    // Lengths 0 to 9 meet each padding case, none, one and two signs, at least three times. The
    // array's end holds the high values, so length 1 encodes ff as "/w==".
    for (qsizetype length = 0; length <= 9; ++length)
        EXPECT_EQ(EnvelopeCrypto::decodeBase64Strict(all.right(length).toBase64()), all.right(length)) << length;
    EXPECT_EQ(EnvelopeCrypto::decodeBase64Strict(all.toBase64()), all);
}

TEST(EnvelopeCryptoTest, Utf8IsStrict) {
    EXPECT_EQ(EnvelopeCrypto::decodeUtf8Strict("caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"),
              QString::fromUtf8("café 中 😀"));
    // In order: two overlong forms of the slash, the surrogate U+D800, U+110000 just past the last
    // code point, a byte UTF-8 never uses, a sequence cut short and a continuation byte with no
    // start. QString::fromUtf8 would quietly put replacement characters there, so bad input could
    // pass for text.
    for (const QByteArray& bad :
         {QByteArray("\xc0\xaf"), QByteArray("\xe0\x80\xaf"), QByteArray("\xed\xa0\x80"),
          QByteArray("\xf4\x90\x80\x80"), QByteArray("\xff"), QByteArray("abc\xe4\xb8"), QByteArray("\x80")})
        EXPECT_FALSE(EnvelopeCrypto::decodeUtf8Strict(bad).has_value()) << bad.toHex().toStdString();
}

}  // namespace
