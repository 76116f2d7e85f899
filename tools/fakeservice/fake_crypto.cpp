/*
 * Wraps OpenSSL's EVP interface for key agreement, key derivation, authenticated encryption,
 * hashing, signing and random bytes, with raw bytes in QByteArray on both sides. hkdfSha256 is
 * built on hmacSha256; the other operations stand alone and keep no state between calls apart from
 * the algorithm objects fetched once. Input that a peer may get wrong, in x25519 and aesGcmOpen,
 * is answered with no value, while failures of key generation, HMAC, signing or the random source
 * throw std::runtime_error.
 */
#include "fake_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <utility>

namespace {
const unsigned char* in(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}
// data() detaches a shared QByteArray first, so writing through this pointer does not change other
// copies. The pointer holds only until the array is next resized.
unsigned char* out(QByteArray& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}

// Fetched once: OpenSSL 3 otherwise looks each algorithm up by name on every
// call, and the service half runs these on every request it answers.
EVP_CIPHER* aesGcm() {
    // Kept until the process ends and never freed, so callers must not free it either. A failed
    // fetch is remembered as null: later calls throw again without another try.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) throw std::runtime_error("fakeservice: no AES-256-GCM");
    return cipher;
}

EVP_MD* sha256Md() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md) throw std::runtime_error("fakeservice: no SHA-256");
    return md;
}

EVP_MAC* hmac() {
    // This names only the HMAC construction; the hash inside it is chosen by the parameters in
    // hmacSha256.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) throw std::runtime_error("fakeservice: no HMAC");
    return mac;
}
}  // namespace

FakeCrypto::KeyPair FakeCrypto::x25519KeyPair() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!key) throw std::runtime_error("fakeservice: X25519 key generation failed");
    KeyPair pair;
    pair.privateKey.resize(32);
    pair.publicKey.resize(32);
    // The sizes go in as the room in the buffer and come back as the bytes written. Raw X25519
    // keys are 32 bytes each.
    size_t privateSize = 32;
    size_t publicSize = 32;
    EVP_PKEY_get_raw_private_key(key, out(pair.privateKey), &privateSize);
    EVP_PKEY_get_raw_public_key(key, out(pair.publicKey), &publicSize);
    EVP_PKEY_free(key);
    return pair;
}

// Both sides reach the same secret from their own private key and the other's public key. Each
// step runs only if the one before it worked, and the free functions accept null, so success and
// failure share one clean-up path.
std::optional<QByteArray> FakeCrypto::x25519(const QByteArray& privateKey, const QByteArray& peerPublicKey) {
    if (privateKey.size() != 32 || peerPublicKey.size() != 32) return std::nullopt;
    EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, in(privateKey), 32);
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, in(peerPublicKey), 32);
    EVP_PKEY_CTX* context = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    QByteArray secret(32, '\0');
    size_t size = 32;
    const bool ok = context && peer && EVP_PKEY_derive_init(context) == 1 &&
                    EVP_PKEY_derive_set_peer(context, peer) == 1 && EVP_PKEY_derive(context, out(secret), &size) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    // An all-zero result comes from a low-order peer key whatever the private key is, so it counts
    // as no shared secret.
    if (!ok || secret == QByteArray(32, '\0')) return std::nullopt;
    return secret;
}

QByteArray FakeCrypto::hkdfSha256(const QByteArray& secret, const QByteArray& salt, const QByteArray& info,
                                  int length) {
    // The extract step of HKDF. The standard replaces a missing salt with zeros of the hash
    // length, here 32.
    const QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArray(32, '\0') : salt, secret);
    QByteArray okm;
    QByteArray block;
    // The expand step: each block is the HMAC of the previous block, the info and a counter
    // starting at 1; the first has no previous block. For a length of 42, two rounds give 64
    // bytes, of which 42 are kept. The standard allows at most 255 blocks, 8160 bytes, and callers
    // have to stay within that.
    for (char counter = 1; okm.size() < length; ++counter) {
        block = hmacSha256(prk, block + info + QByteArray(1, counter));
        okm += block;
    }
    return okm.left(length);
}

// The key must be 32 bytes, as the cipher reads that many whatever the array holds, and a nonce
// must not be used twice with one key. aesGcmOpen accepts only 12-byte nonces, so data sealed with
// another length cannot be opened with it.
std::pair<QByteArray, QByteArray> FakeCrypto::aesGcmSeal(const QByteArray& key, const QByteArray& nonce,
                                                         const QByteArray& plaintext, const QByteArray& aad) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray ciphertext(plaintext.size() + 16, '\0');
    QByteArray tag(16, '\0');
    int length = 0;
    int total = 0;
    // The cipher is set alone first because the nonce length must be known before the nonce itself
    // is given.
    EVP_EncryptInit_ex(context, aesGcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr);
    EVP_EncryptInit_ex(context, nullptr, nullptr, in(key), in(nonce));
    // A null output marks the input as additional data: covered by the tag but not encrypted. It
    // has to come before the plaintext.
    EVP_EncryptUpdate(context, nullptr, &length, in(aad), int(aad.size()));
    EVP_EncryptUpdate(context, out(ciphertext), &length, in(plaintext), int(plaintext.size()));
    total = length;
    EVP_EncryptFinal_ex(context, out(ciphertext) + total, &length);
    total += length;
    // The tag exists only after the final step.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(context);
    // Drops the 16 spare bytes: a plaintext of 5 bytes had a buffer of 21 and gives 5 bytes of
    // ciphertext.
    ciphertext.truncate(total);
    return {ciphertext, tag};
}

std::optional<QByteArray> FakeCrypto::aesGcmOpen(const QByteArray& key, const QByteArray& nonce,
                                                 const QByteArray& ciphertext, const QByteArray& tag,
                                                 const QByteArray& aad) {
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16) return std::nullopt;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray plaintext(ciphertext.size() + 16, '\0');
    QByteArray tagCopy = tag;
    int length = 0;
    int total = 0;
    // No nonce length is set here, since 12 bytes is GCM's default and the check above admits
    // nothing else.
    EVP_DecryptInit_ex(context, aesGcm(), nullptr, in(key), in(nonce));
    EVP_DecryptUpdate(context, nullptr, &length, in(aad), int(aad.size()));
    EVP_DecryptUpdate(context, out(plaintext), &length, in(ciphertext), int(ciphertext.size()));
    total = length;
    // The expected tag must be in place before the final step, which compares it. The copy is
    // there because the call takes a pointer that is not const.
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data());
    const bool ok = EVP_DecryptFinal_ex(context, out(plaintext) + total, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    // The bytes were decrypted before the tag was checked, so on a mismatch they are dropped and
    // never reach the caller.
    if (!ok) return std::nullopt;
    plaintext.truncate(total + length);
    return plaintext;
}

QByteArray FakeCrypto::hmacSha256(const QByteArray& key, const QByteArray& message) {
    QByteArray mac(32, '\0');
    size_t size = 0;
    // EVP_MAC_init reads a null key as "no key given", so an empty key is passed as a valid
    // pointer with length 0.
    static const unsigned char kEmpty = 0;
    // The parameter list only points at this text, which must therefore outlive the init call;
    // size 0 there means the length is taken from the terminator.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(hmac());
    const bool ok = context &&
                    EVP_MAC_init(context, key.isEmpty() ? &kEmpty : in(key), size_t(key.size()), params) == 1 &&
                    EVP_MAC_update(context, in(message), size_t(message.size())) == 1 &&
                    EVP_MAC_final(context, out(mac), &size, 32) == 1;
    EVP_MAC_CTX_free(context);
    if (!ok) throw std::runtime_error("fakeservice: HMAC-SHA256 failed");
    return mac;
}

QByteArray FakeCrypto::sha256(const QByteArray& bytes) {
    QByteArray digest(32, '\0');
    unsigned int size = 0;
    // The one-shot call manages its own context, so nothing has to be freed. The result is the raw
    // 32 bytes, not hex.
    EVP_Digest(bytes.constData(), size_t(bytes.size()), out(digest), &size, sha256Md(), nullptr);
    return digest;
}

QByteArray FakeCrypto::ed25519Sign(const QByteArray& privateKey, const QByteArray& message) {
    // Expects the raw 32-byte private key; with another length no key is made and the function
    // throws below.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, in(privateKey), size_t(privateKey.size()));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    size_t size = 64;
    // No digest is named because Ed25519 does its own hashing; for the same reason the whole
    // message goes into a single call.
    const bool ok = key && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(context, out(signature), &size, in(message), size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("fakeservice: Ed25519 signing failed");
    return signature;
}

QByteArray FakeCrypto::randomBytes(int count) {
    QByteArray bytes(count, '\0');
    // A count of 0 gives an empty array without asking the random source.
    if (count > 0 && RAND_bytes(out(bytes), count) != 1) throw std::runtime_error("fakeservice: no random bytes");
    return bytes;
}
