#pragma once

#include <QByteArray>

#include <optional>
#include <utility>

// The service half's own primitives, written against raw OpenSSL EVP and
// independent of the client's code, so a round trip between the two shows
// that both follow the wire rules rather than the same mistake.
class FakeCrypto {
public:
    struct KeyPair {
        QByteArray privateKey;
        QByteArray publicKey;
    };

    static KeyPair x25519KeyPair();
    // None when OpenSSL refuses the peer key or the secret is all zero.
    static std::optional<QByteArray> x25519(const QByteArray& privateKey, const QByteArray& peerPublicKey);
    // RFC 5869 extract and expand over HMAC-SHA256.
    static QByteArray hkdfSha256(const QByteArray& secret, const QByteArray& salt, const QByteArray& info, int length);
    // Ciphertext and the 16-byte tag.
    static std::pair<QByteArray, QByteArray> aesGcmSeal(const QByteArray& key, const QByteArray& nonce,
                                                        const QByteArray& plaintext, const QByteArray& aad);
    // None when the tag does not verify.
    static std::optional<QByteArray> aesGcmOpen(const QByteArray& key, const QByteArray& nonce,
                                                const QByteArray& ciphertext, const QByteArray& tag,
                                                const QByteArray& aad);
    static QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);
    static QByteArray sha256(const QByteArray& bytes);
    static QByteArray ed25519Sign(const QByteArray& privateKey, const QByteArray& message);
    static QByteArray randomBytes(int count);
};
