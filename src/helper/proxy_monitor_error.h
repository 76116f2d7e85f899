#pragma once

#include <QString>

#include <stdexcept>

// A failure of the proxy monitor: a domain, a code and the description the
// client is shown (the only diagnostic the helper gives).
class ProxyMonitorError : public std::runtime_error {
public:
    static constexpr char kDomain[] = "ProxyMonitor";
    // Domain of a tool that could not be started; the code is the errno.
    static constexpr char kPosixDomain[] = "POSIX";

    ProxyMonitorError(QString domain, qint64 code, QString localizedDescription);

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QString& localizedDescription() const { return m_localizedDescription; }

private:
    QString m_domain;
    qint64 m_code;
    QString m_localizedDescription;
};
