/*
 * Wraps OpenSSL's EVP calls so that a failed primitive becomes a CryptoError, while ed25519Verify
 * and the decoders report refusal through their return value. Fixed sizes are checked before raw
 * pointers reach OpenSSL, and its handles sit in unique_ptr types that free them on each way out,
 * throws included. A session key comes from sharedSecret followed by deriveKey, and that key then
 * feeds the AES-GCM pair. The objects keep no state; the process-wide parts are the two fetched
 * algorithms and the base64 table.
 */
#include "api/envelope_crypto.h"

#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

// Reads through constData(), so a shared QByteArray is not detached.
const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// data() detaches first, so writing or wiping through this pointer leaves other holders of the
// same bytes unchanged. The pointer is good only until the array is resized or destroyed.
unsigned char* bytesOf(QByteArray& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}

// Several OpenSSL calls take a key or nonce as a bare pointer and read as many bytes as the cipher
// wants, so the length has to be settled before the call.
void requireSize(const QByteArray& bytes, qsizetype size, const char* what) {
    if (bytes.size() != size)
        throw CryptoError(std::string(what) + " must be " + std::to_string(size) + " bytes, not " +
                          std::to_string(bytes.size()));
}

// OpenSSL reports success as exactly 1; both 0 and negative results are failures, hence no plain
// truth test.
void check(int result, const char* operation) {
    if (result != 1) throw CryptoError(std::string(operation) + " failed");
}

// Throws on refusal, unlike rawPublicKey, which hands back a null pointer so that each caller can
// choose between throwing and returning false.
PKey rawPrivateKey(int type, const QByteArray& key) {
    PKey pkey(EVP_PKEY_new_raw_private_key(type, nullptr, bytesOf(key), size_t(key.size())), EVP_PKEY_free);
    if (!pkey) throw CryptoError("raw private key not accepted");
    return pkey;
}

PKey rawPublicKey(int type, const QByteArray& key) {
    return PKey(EVP_PKEY_new_raw_public_key(type, nullptr, bytesOf(key), size_t(key.size())), EVP_PKEY_free);
}

// `size` goes in as the capacity of the buffer and comes back as the number of bytes written,
// which the truncation then applies.
QByteArray publicKeyOf(EVP_PKEY* pkey) {
    QByteArray out(EnvelopeCrypto::kKeyBytes, '\0');
    size_t size = size_t(out.size());
    check(EVP_PKEY_get_raw_public_key(pkey, bytesOf(out), &size), "reading the public key");
    out.truncate(qsizetype(size));
    return out;
}

QByteArray privateKeyOf(EVP_PKEY* pkey) {
    QByteArray out(EnvelopeCrypto::kKeyBytes, '\0');
    size_t size = size_t(out.size());
    check(EVP_PKEY_get_raw_private_key(pkey, bytesOf(out), &size), "reading the private key");
    out.truncate(qsizetype(size));
    return out;
}

// OpenSSL 3 looks an algorithm up by name on every implicit use (a lock and
// a search of the provider's tables, several times per request). The few the
// envelope uses on every request are fetched once and kept for the process.
const EVP_CIPHER* aes256Gcm() {
    // Initialised once, even with several threads arriving together. A failed fetch is kept as
    // well: the null stays and each later call throws.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) throw CryptoError("AES-256-GCM unavailable");
    return cipher;
}

const EVP_MD* sha256Digest() {
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!digest) throw CryptoError("SHA-256 unavailable");
    return digest;
}

// The value of each byte as a letter of the standard base64 alphabet; -1
// for every byte that is not one.
constexpr std::array<qint8, 256> kBase64Values = [] {
    // Evaluated at compile time, so the table costs nothing at start-up. "=" keeps -1 like other
    // bytes outside the alphabet, which is how the decoder refuses padding in a wrong place.
    std::array<qint8, 256> values{};
    values.fill(-1);
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The position in the alphabet is the value: "A" gives 0, "a" 26, "0" 52 and "/" 63.
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = qint8(i);
    return values;
}();

// char may be signed; without the cast a byte from 0x80 up would index before the start of the
// table.
int base64Value(char letter) {
    return kBase64Values[static_cast<unsigned char>(letter)];
}

}  // namespace

X25519KeyPair EnvelopeCrypto::newKeyPair() const {
    PKey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free);
    if (!pkey) throw CryptoError("X25519 key generation failed");
    return X25519KeyPair{privateKeyOf(pkey.get()), publicKeyOf(pkey.get())};
}

X25519KeyPair EnvelopeCrypto::keyPairFromPrivateKey(const QByteArray& privateKey) const {
    // The private key is returned just as it was given; only the public half is computed.
    requireSize(privateKey, kKeyBytes, "X25519 private key");
    PKey pkey = rawPrivateKey(EVP_PKEY_X25519, privateKey);
    return X25519KeyPair{privateKey, publicKeyOf(pkey.get())};
}

// Both sizes are checked first, then the peer key is imported, set on the context and combined
// with the own private key. The context needs derive_init before set_peer, and set_peer before
// derive.
QByteArray EnvelopeCrypto::sharedSecret(const X25519KeyPair& pair, const QByteArray& peerPublicKey) const {
    requireSize(pair.privateKey, kKeyBytes, "X25519 private key");
    requireSize(peerPublicKey, kKeyBytes, "X25519 peer public key");
    PKey own = rawPrivateKey(EVP_PKEY_X25519, pair.privateKey);
    PKey peer = rawPublicKey(EVP_PKEY_X25519, peerPublicKey);
    if (!peer) throw CryptoError("X25519 peer public key not accepted");
    PKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr), EVP_PKEY_CTX_free);
    if (!context) throw CryptoError("X25519 context failed");
    check(EVP_PKEY_derive_init(context.get()), "X25519 derive init");
    check(EVP_PKEY_derive_set_peer(context.get(), peer.get()), "X25519 peer");
    QByteArray secret(kKeyBytes, '\0');
    size_t size = size_t(secret.size());
    // OpenSSL itself fails the derivation of an all-zero secret; the check
    // below keeps the refusal independent of that.
    if (EVP_PKEY_derive(context.get(), bytesOf(secret), &size) != 1 || size != size_t(kKeyBytes))
        throw CryptoError("X25519 shared secret refused (low-order peer key)");
    // ORs all bytes together without stopping early, so the result is 0 only if each byte is 0.
    unsigned char any = 0;
    for (char byte : secret) any |= static_cast<unsigned char>(byte);
    if (any == 0) throw CryptoError("X25519 shared secret is all zero");
    return secret;
}

QByteArray EnvelopeCrypto::deriveKey(const QByteArray& secret, const QByteArray& salt, const QByteArray& info) const {
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) throw CryptoError("HKDF unavailable");
    KdfContext context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    if (!context) throw CryptoError("HKDF context failed");
    // The parameter constructors take non-const pointers, hence the local copies. The length 0
    // passed for the digest name makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    QByteArray secretCopy = secret;
    QByteArray saltCopy = salt;
    QByteArray infoCopy = info;
    // The array holds pointers into the copies above, so they must stay alive and unresized until
    // EVP_KDF_derive returns. No mode is set, which leaves HKDF at its default of extract followed
    // by expand.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secretCopy.data(), size_t(secretCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), size_t(saltCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), size_t(infoCopy.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(kKeyBytes, '\0');
    check(EVP_KDF_derive(context.get(), bytesOf(out), size_t(out.size()), params), "HKDF");
    // secretCopy got its own buffer when data() detached it, so this wipes the copy and not the
    // caller's secret.
    OPENSSL_cleanse(secretCopy.data(), size_t(secretCopy.size()));
    return out;
}

AesGcmSealed EnvelopeCrypto::aesGcmEncrypt(const QByteArray& key, const QByteArray& plaintext,
                                           const QByteArray& additionalData) const {
    // The nonce drawn here travels back in the result, because decryption needs the same one.
    return aesGcmEncryptWithNonce(key, randomBytes(kNonceBytes), plaintext, additionalData);
}

// The order of the calls is fixed by GCM: key and nonce, additional data, plaintext, final, and
// only then the tag.
AesGcmSealed EnvelopeCrypto::aesGcmEncryptWithNonce(const QByteArray& key, const QByteArray& nonce,
                                                    const QByteArray& plaintext,
                                                    const QByteArray& additionalData) const {
    requireSize(key, kKeyBytes, "AES-256-GCM key");
    requireSize(nonce, kNonceBytes, "AES-GCM nonce");
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) throw CryptoError("AES-GCM context failed");
    check(EVP_EncryptInit_ex2(context.get(), aes256Gcm(), bytesOf(key), bytesOf(nonce), nullptr), "AES-GCM init");
    int length = 0;
    // A null output buffer tells OpenSSL that the input is additional data: authenticated but not
    // encrypted. Empty data adds nothing, so the call is skipped.
    if (!additionalData.isEmpty())
        check(EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(additionalData), int(additionalData.size())),
              "AES-GCM additional data");
    AesGcmSealed sealed;
    sealed.nonce = nonce;
    // GCM does not pad, so 5 bytes of plaintext give 5 bytes of ciphertext, and the tag is kept
    // apart.
    sealed.ciphertext.resize(plaintext.size());
    int written = 0;
    if (!plaintext.isEmpty())
        check(EVP_EncryptUpdate(context.get(), bytesOf(sealed.ciphertext), &written, bytesOf(plaintext),
                                int(plaintext.size())),
              "AES-GCM encrypt");
    int tail = 0;
    // Final adds no bytes in GCM, but it completes the tag; reading the tag before it would fail.
    check(EVP_EncryptFinal_ex(context.get(), bytesOf(sealed.ciphertext) + written, &tail), "AES-GCM final");
    sealed.tag.resize(kTagBytes);
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), sealed.tag.data()), "AES-GCM tag");
    return sealed;
}

// Mirrors the encryption, with the expected tag handed over before the final call. Key, nonce,
// ciphertext and additional data must all match what was sealed, or the final call fails.
QByteArray EnvelopeCrypto::aesGcmDecrypt(const QByteArray& key, const QByteArray& ciphertext, const QByteArray& nonce,
                                         const QByteArray& tag, const QByteArray& additionalData) const {
    requireSize(key, kKeyBytes, "AES-256-GCM key");
    requireSize(nonce, kNonceBytes, "AES-GCM nonce");
    requireSize(tag, kTagBytes, "AES-GCM tag");
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) throw CryptoError("AES-GCM context failed");
    check(EVP_DecryptInit_ex2(context.get(), aes256Gcm(), bytesOf(key), bytesOf(nonce), nullptr), "AES-GCM init");
    int length = 0;
    if (!additionalData.isEmpty())
        check(EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(additionalData), int(additionalData.size())),
              "AES-GCM additional data");
    QByteArray plaintext(ciphertext.size(), '\0');
    int written = 0;
    if (!ciphertext.isEmpty())
        check(
            EVP_DecryptUpdate(context.get(), bytesOf(plaintext), &written, bytesOf(ciphertext), int(ciphertext.size())),
            "AES-GCM decrypt");
    // The control call takes a non-const pointer, so it gets a copy and the caller's tag stays
    // untouched.
    QByteArray tagCopy = tag;
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tagCopy.data()), "AES-GCM tag");
    int tail = 0;
    // The tag is compared only here. What DecryptUpdate has written so far is unauthenticated, so
    // on a mismatch it is wiped and never reaches the caller.
    if (EVP_DecryptFinal_ex(context.get(), bytesOf(plaintext) + written, &tail) != 1) {
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        throw CryptoError("AES-GCM tag does not verify");
    }
    return plaintext;
}

// HMAC as RFC 2104 builds it, on two SHA-256 digests: with short messages
// (the request signatures) this is a third of the cost of OpenSSL's MAC
// interface, whose set-up per key dominates.
QByteArray EnvelopeCrypto::hmacSha256(const QByteArray& key, const QByteArray& message) const {
    // 64 bytes is the block size of SHA-256. A longer key is replaced by its digest, a shorter one
    // is padded with zeros: a 70-byte key becomes 32 digest bytes and 32 zeros, while one of
    // exactly 64 bytes is used as it is.
    constexpr qsizetype kBlock = 64;
    QByteArray block = key.size() > kBlock ? sha256(key) : key;
    block.resize(kBlock, '\0');
    QByteArray inner(kBlock + message.size(), Qt::Uninitialized);
    QByteArray outer(kBlock + 32, Qt::Uninitialized);
    // inner becomes (key xor 0x36) followed by the message, outer (key xor 0x5c) followed by the
    // inner digest. A key byte 0x6b gives 0x5d in inner; a padding zero gives 0x36 and 0x5c.
    for (qsizetype i = 0; i < kBlock; ++i) {
        inner[i] = char(block[i] ^ 0x36);
        outer[i] = char(block[i] ^ 0x5c);
    }
    std::copy(message.cbegin(), message.cend(), inner.begin() + kBlock);
    const QByteArray innerDigest = sha256(inner);
    std::copy(innerDigest.cbegin(), innerDigest.cend(), outer.begin() + kBlock);
    QByteArray mac = sha256(outer);
    // The padded key reads as the key itself.
    OPENSSL_cleanse(block.data(), size_t(block.size()));
    // Xor with a known constant can be undone, so these blocks reveal the key too. Only the first
    // 64 bytes derive from it directly; message or digest follows.
    OPENSSL_cleanse(inner.data(), kBlock);
    OPENSSL_cleanse(outer.data(), kBlock);
    return mac;
}

QByteArray EnvelopeCrypto::sha256(const QByteArray& bytes) const {
    QByteArray out(32, '\0');
    unsigned int size = 0;
    check(EVP_Digest(bytes.constData(), size_t(bytes.size()), bytesOf(out), &size, sha256Digest(), nullptr), "SHA-256");
    return out;
}

bool EnvelopeCrypto::ed25519Verify(const QByteArray& publicKey, const QByteArray& message,
                                   const QByteArray& signature) const {
    // A wrong size is an answer of false here, not a CryptoError, so callers need no handler for
    // malformed input.
    if (publicKey.size() != kKeyBytes || signature.size() != kSignatureBytes) return false;
    PKey key = rawPublicKey(EVP_PKEY_ED25519, publicKey);
    if (!key) return false;
    MdContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; the whole message goes to the
    // one-shot verify call below.
    if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1)
        return false;
    // Comparing with 1 turns a mismatch (0) and an internal error (negative) alike into false.
    return EVP_DigestVerify(context.get(), bytesOf(signature), size_t(signature.size()), bytesOf(message),
                            size_t(message.size())) == 1;
}

QByteArray EnvelopeCrypto::randomBytes(qsizetype count) const {
    QByteArray out(count, '\0');
    // A count of 0 gives an empty array without asking the random source.
    if (count > 0 && RAND_bytes(bytesOf(out), int(count)) != 1) throw CryptoError("secure random source failed");
    return out;
}

// Works in groups of four letters, each carrying 6 bits, which make 24 bits or three bytes. The
// last group is handled apart because only it may carry padding.
std::optional<QByteArray> EnvelopeCrypto::decodeBase64Strict(std::string_view text) {
    const qsizetype size = qsizetype(text.size());
    if (size % 4 != 0) return std::nullopt;
    // Empty text is valid and decodes to empty bytes, not to none. Leaving here also guarantees
    // the four letters that the indexing below relies on.
    if (size == 0) return QByteArray();
    // Counts the trailing "=": "TWFu" has 0, "TWE=" 1 and "TQ==" 2. The output size follows from
    // it: for "TQ==" 4 / 4 * 3 - 2 is 1 byte.
    const qsizetype padding = text[size - 1] != '=' ? 0 : text[size - 2] == '=' ? 2 : 1;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    char* write = out.data();
    // Every group but the last holds four letters.
    for (qsizetype at = 0; at < size - 4; at += 4) {
        const int a = base64Value(text[at]), b = base64Value(text[at + 1]);
        const int c = base64Value(text[at + 2]), d = base64Value(text[at + 3]);
        // -1 has its sign bit set, so a single bad letter makes the OR negative. This must come
        // before the casts to unsigned, which would lose the sign.
        if ((a | b | c | d) < 0) return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *write++ = char(group >> 16);
        *write++ = char(group >> 8);
        *write++ = char(group);
    }
    // The last group: the padding stands only at the very end, and the bits
    // it leaves over must be zero, so only the one canonical text of the
    // bytes is accepted.
    const qsizetype at = size - 4;
    const int a = base64Value(text[at]), b = base64Value(text[at + 1]);
    // Only positions counted as padding are taken as 0. An "=" elsewhere still looks up as -1:
    // "A===" counts two paddings and fails on its second letter.
    const int c = padding == 2 ? 0 : base64Value(text[at + 2]);
    const int d = padding >= 1 ? 0 : base64Value(text[at + 3]);
    if ((a | b | c | d) < 0) return std::nullopt;
    const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
    // Two paddings leave one byte, so the low 16 bits must be zero; one padding leaves two, so the
    // low 8 must be. "TQ==" gives 0x4d0000 and decodes to "M"; "TR==" gives 0x4d1000 and is
    // refused.
    if ((padding == 2 && (group & 0xffff) != 0) || (padding == 1 && (group & 0xff) != 0)) return std::nullopt;
    *write++ = char(group >> 16);
    if (padding < 2) *write++ = char(group >> 8);
    if (padding < 1) *write++ = char(group);
    return out;
}

std::optional<QByteArray> EnvelopeCrypto::decodeBase64Strict(const QByteArray& text) {
    return decodeBase64Strict(std::string_view(text.constData(), size_t(text.size())));
}

std::optional<QByteArray> EnvelopeCrypto::decodeBase64Strict(const QString& text) {
    // Refuses non-ASCII text before toLatin1(), which would replace characters it cannot
    // represent.
    for (QChar c : text)
        if (c.unicode() > 0x7f) return std::nullopt;
    return decodeBase64Strict(text.toLatin1());
}

std::optional<QString> EnvelopeCrypto::decodeUtf8Strict(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call. ConvertInitialBom keeps a leading byte order mark as a character instead of dropping
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() is lazy: the conversion runs on assignment to the QString, so hasError() means
    // something only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString EnvelopeCrypto::lowerHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}
