/*
 * Makes Ed25519 key pairs and writes signed manifests for executables, with OpenSSL and Qt. sign()
 * checks the names, measures and hashes the executable through one open descriptor, and hands the
 * filled manifest to writeSignedManifest(), which loads the PEM key, signs the manifest's
 * signedBytes() and stores the JSON beside the executable. Each step that fails puts a message in
 * *error and returns false, so error must not be null.
 */
#include "code_signer.h"

#include "code_manifest.h"
#include "trusted_client_check.h"
#include "unique_fd.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Copies the bytes out, because the memory BIO keeps owning the buffer and frees it with itself.
QByteArray bioContents(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

// QSaveFile writes to a temporary file and commit() puts it in place, so a failure leaves an
// existing file at path as it was. The permissions are set before the bytes go in, so a key lands
// in a file that already has its final mode.
bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        *error = "cannot write " + path + ": " + file.errorString();
        return false;
    }
    return true;
}

}  // namespace

bool CodeSigner::generateKeys(const QString& privateKeyPath, const QString& publicKeyPath, QString* error) {
    KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    if (!key) {
        *error = "cannot generate an Ed25519 key";
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> privateBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> publicBio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher is given, so the PEM is unencrypted and writeSignedManifest() can read it without
    // a passphrase.
    if (!privateBio || !publicBio ||
        PEM_write_bio_PrivateKey(privateBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1) {
        *error = "cannot encode the key";
        return false;
    }
    // The private key goes first: if it cannot be written, && skips the public key.
    return writeFile(privateKeyPath, bioContents(privateBio.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                     error) &&
           writeFile(publicKeyPath, bioContents(publicBio.get()),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                     error);
}

bool CodeSigner::sign(const QString& executablePath, const QString& privateKeyPath, const QString& identifier,
                      const QString& team, QString* error) {
    if (!CodeManifest::isValidIdentifier(identifier) || !CodeManifest::isValidTeam(team)) {
        *error = "identifier or team is not well formed";
        return false;
    }
    // Size and digest of one open file, so both describe the same bytes.
    const UniqueFd fd(open(QFile::encodeName(executablePath).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The checks run left to right, so fstat() fills info before its mode and size are read.
    // Directories, devices and files above kMaxExecutableSize end here with the same message as a
    // failed read.
    const bool regular = fd.isValid() && fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                         info.st_size <= CodeManifest::kMaxExecutableSize;
    const std::optional<QString> digest =
        regular ? TrustedClientCheck::sha256OfFile(fd.get(), qint64(info.st_size)) : std::nullopt;
    if (!digest) {
        *error = "cannot read " + executablePath + " as a regular file";
        return false;
    }
    CodeManifest manifest;
    manifest.identifier = identifier;
    manifest.team = team;
    manifest.size = qint64(info.st_size);
    manifest.sha256 = *digest;
    return writeSignedManifest(executablePath, std::move(manifest), privateKeyPath, error);
}

bool CodeSigner::writeSignedManifest(const QString& executablePath, CodeManifest manifest,
                                     const QString& privateKeyPath, QString* error) {
    QFile keyFile(privateKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = "cannot read the key " + privateKeyPath;
        return false;
    }
    const QByteArray pem = keyFile.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    KeyPointer key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    // PEM can hold other key types, so the type is checked before use; a failed BIO arrives here
    // too, as a null key.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        *error = "no Ed25519 private key in " + privateKeyPath;
        return false;
    }
    const QByteArray message = manifest.signedBytes();
    QByteArray signature(CodeManifest::kSignatureSize, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written, which are compared
    // with kSignatureSize below.
    size_t signatureLength = size_t(signature.size());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes the whole message in one call and hashes it itself, so no digest is named and
    // there is no separate update step.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &signatureLength,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1 ||
        signatureLength != size_t(CodeManifest::kSignatureSize)) {
        *error = "cannot sign";
        return false;
    }
    manifest.signature = signature;
    const QString manifestPath = QFile::decodeName(CodeManifest::pathFor(QFile::encodeName(executablePath)));
    return writeFile(manifestPath, manifest.toJson(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                     error);
}
