#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

#include <memory>
#include <string>

// A certificate with its private key, as PEM and as Qt objects.
struct IssuedCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray certificatePem;
};

// Throw-away TLS material made at run time: a test CA, server certificates
// it signs for loopback addresses, and self-signed certificates that no
// client trusts. Keys are P-256, certificates valid from an hour ago for a day.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const QSslCertificate& caCertificate() const { return m_ca.certificate; }
    const QByteArray& caPem() const { return m_ca.certificatePem; }

    // A server certificate signed by the test CA, naming `addresses` as IP
    // subject alternative names and "localhost" as a DNS name.
    IssuedCertificate issueServerCertificate(const QList<QHostAddress>& addresses) const;
    // A server certificate signed by the test CA, naming only `hostNames` as
    // DNS subject alternative names.
    IssuedCertificate issueHostCertificate(const QStringList& hostNames) const;
    // A server certificate for the same names, signed by nobody a client trusts.
    static IssuedCertificate selfSigned(const QList<QHostAddress>& addresses);

private:
    IssuedCertificate issue(const std::string& subjectAltNames) const;

    struct Authority;
    std::unique_ptr<Authority> m_authority;
    IssuedCertificate m_ca;
};
