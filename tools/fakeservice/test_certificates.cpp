/*
 * Creates throwaway certificates with OpenSSL and hands them over as Qt types. The constructor
 * makes an authority that signs itself, and issue() uses its key for server certificates, while
 * selfSigned() makes one outside that authority. The steps are the same each time: new key, bare
 * certificate, extensions, signature, conversion. Signing has to come after the names and
 * extensions, because the signature covers them.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QStringList>

#include <stdexcept>
#include <string>

namespace {
// A certificate made at 12:00 is valid from 11:00 until 12:00 the next day. The early start
// tolerates a clock that runs a little behind; a process that runs for more than a day outlives
// its certificates.
constexpr long kValidBeforeSeconds = 3600;
constexpr long kValidForSeconds = 24 * 3600;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Turns an OpenSSL failure into an exception, so a caller never gets a half-built certificate from
// a checked step.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context supplies the certificates that values such as "hash" and "keyid" are computed
    // from. For a self-signed certificate the issuer and the subject are the same object.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit keeps the serial a positive number of at most 16 encoded bytes; a first
    // byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kValidBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidForSeconds);
    X509_set_pubkey(cert.get(), key);
    // The name belongs to the certificate, so adding to it edits the certificate directly and it
    // must not be freed. The issuer name stays unset until sign().
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

std::string altNames(const QList<QHostAddress>& addresses, const QStringList& hostNames = {"localhost"}) {
    QStringList names;
    for (const QString& host : hostNames) names.append("DNS:" + host);
    for (const QHostAddress& address : addresses) names.append("IP:" + address.toString());
    return names.join(u',').toStdString();
}

void sign(X509* cert, X509* issuer, EVP_PKEY* issuerKey) {
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing");
}

QByteArray certificatePem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own buffer, so the bytes are copied here before the BIO
    // is freed.
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

QByteArray keyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

// Going through PEM gives Qt its own copies, so the OpenSSL objects may be freed afterwards.
// QSsl::Ec has to match the kind of key newKey() makes.
IssuedCertificate toIssued(X509* cert, EVP_PKEY* key) {
    IssuedCertificate issued;
    issued.certificatePem = certificatePem(cert);
    issued.certificate = QSslCertificate(issued.certificatePem, QSsl::Pem);
    issued.key = QSslKey(keyPem(key), QSsl::Ec, QSsl::Pem);
    return issued;
}

void addServerExtensions(X509* cert, X509* issuer, const std::string& subjectAltNames) {
    addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, issuer, NID_subject_alt_name, subjectAltNames);
}
}  // namespace

struct TestCertificates::Authority {
    KeyPtr key;
    CertPtr cert;
};

TestCertificates::TestCertificates() : m_authority(std::make_unique<Authority>()) {
    m_authority->key = newKey();
    m_authority->cert = newCertificate(m_authority->key.get(), "fakeservice test CA");
    X509* ca = m_authority->cert.get();
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue() depends on this identifier: its "keyid:always" extension copies it from the
    // authority and fails if it is absent.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    sign(ca, ca, m_authority->key.get());
    m_ca = toIssued(ca, m_authority->key.get());
}

// Defaulted here and not in the class, because unique_ptr needs the complete Authority type to
// delete it.
TestCertificates::~TestCertificates() = default;

IssuedCertificate TestCertificates::issueServerCertificate(const QList<QHostAddress>& addresses) const {
    return issue(altNames(addresses));
}

IssuedCertificate TestCertificates::issueHostCertificate(const QStringList& hostNames) const {
    return issue(altNames({}, hostNames));
}

IssuedCertificate TestCertificates::issue(const std::string& subjectAltNames) const {
    KeyPtr key = newKey();
    CertPtr cert = newCertificate(key.get(), "fakeservice");
    addServerExtensions(cert.get(), m_authority->cert.get(), subjectAltNames);
    addExtension(cert.get(), m_authority->cert.get(), NID_authority_key_identifier, "keyid:always");
    sign(cert.get(), m_authority->cert.get(), m_authority->key.get());
    return toIssued(cert.get(), key.get());
}

IssuedCertificate TestCertificates::selfSigned(const QList<QHostAddress>& addresses) {
    KeyPtr key = newKey();
    CertPtr cert = newCertificate(key.get(), "fakeservice untrusted");
    addServerExtensions(cert.get(), cert.get(), altNames(addresses));
    // Signed with its own key, so no chain leads from it to m_ca, and a client that trusts just
    // that authority rejects it.
    sign(cert.get(), cert.get(), key.get());
    return toIssued(cert.get(), key.get());
}
