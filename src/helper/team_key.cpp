/*
 * Reads an Ed25519 public key from PEM text and checks signatures against it; an unreadable file,
 * bad PEM or another key type gives no key.
 */
#include "team_key.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

std::optional<TeamKey> TeamKey::fromPem(const QByteArray& pem) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) return std::nullopt;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return std::nullopt;
    // Takes ownership before the type check, so a key of another type is freed on return.
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) return std::nullopt;
    return TeamKey(std::move(owned));
}

std::optional<TeamKey> TeamKey::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A public key in PEM is a few hundred bytes; anything far larger is not one.
    return fromPem(file.read(16 * 1024));
}

bool TeamKey::verify(const QByteArray& message, const QByteArray& signature) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return false;
    // Ed25519 does its own hashing, so the digest type stays null and the whole message goes in
    // one call; any result but 1 counts as invalid.
    bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, m_key.get()) == 1 &&
                 EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                  size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                                  size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}
