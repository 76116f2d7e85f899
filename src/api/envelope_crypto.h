#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>

// A primitive that could not do its work: a key of the wrong size, a tag that
// does not verify, an all-zero shared secret, a failing OpenSSL call.
class CryptoError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    QString typeName() const override { return QStringLiteral("CryptoError"); }
};

// An X25519 key pair: the raw 32-byte private and public keys.
struct X25519KeyPair {
    QByteArray privateKey;
    QByteArray publicKey;
};

// The output of AES-256-GCM sealing.
struct AesGcmSealed {
    QByteArray ciphertext;
    QByteArray nonce;
    QByteArray tag;
};

// The envelope's crypto suite over OpenSSL 3 EVP: X25519, HKDF-SHA256,
// AES-256-GCM, HMAC-SHA256, SHA-256, Ed25519 verification and the secure
// random source, plus the strict decoders the wire forms need. Stateless.
class EnvelopeCrypto {
public:
    static constexpr qsizetype kKeyBytes = 32;
    static constexpr qsizetype kNonceBytes = 12;
    static constexpr qsizetype kTagBytes = 16;
    static constexpr qsizetype kSignatureBytes = 64;

    // A fresh key pair from the secure random source.
    X25519KeyPair newKeyPair() const;
    // The key pair of a given 32-byte private key (clamped as X25519 defines).
    X25519KeyPair keyPairFromPrivateKey(const QByteArray& privateKey) const;
    // The 32-byte X25519 shared secret. An all-zero result (a low-order peer
    // key) is refused: it would make the session key public.
    QByteArray sharedSecret(const X25519KeyPair& pair, const QByteArray& peerPublicKey) const;
    // HKDF-SHA256 (RFC 5869), 32 bytes of output.
    QByteArray deriveKey(const QByteArray& secret, const QByteArray& salt, const QByteArray& info) const;

    // AES-256-GCM under a 12-byte nonce fresh from the secure random source.
    AesGcmSealed aesGcmEncrypt(const QByteArray& key, const QByteArray& plaintext,
                               const QByteArray& additionalData) const;
    // The same under a given nonce (known-answer tests only: a nonce must never repeat under one key).
    AesGcmSealed aesGcmEncryptWithNonce(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                                        const QByteArray& additionalData) const;
    // Throws CryptoError when the tag does not verify.
    QByteArray aesGcmDecrypt(const QByteArray& key, const QByteArray& ciphertext, const QByteArray& nonce,
                             const QByteArray& tag, const QByteArray& additionalData) const;

    QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) const;
    QByteArray sha256(const QByteArray& bytes) const;
    // False for a signature that does not verify or keys and signatures of the wrong size.
    bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) const;

    QByteArray randomBytes(qsizetype count) const;

    // Standard base64 with its "=" padding, nothing else: no blanks, no
    // URL-safe letters, no missing padding, no stray bits. None otherwise.
    static std::optional<QByteArray> decodeBase64Strict(std::string_view text);
    static std::optional<QByteArray> decodeBase64Strict(const QByteArray& text);
    static std::optional<QByteArray> decodeBase64Strict(const QString& text);
    // UTF-8 without overlong forms, surrogates or bytes outside the code
    // space; none otherwise.
    static std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);
    // Lower-case hex, two digits per byte.
    static QString lowerHex(const QByteArray& bytes);
};
