/*
 * Fills what() from the description before the last member initialiser moves that string away.
 */
#include "proxy_monitor_error.h"

ProxyMonitorError::ProxyMonitorError(QString domain, qint64 code, QString localizedDescription)
    : std::runtime_error(localizedDescription.toStdString()),
      m_domain(std::move(domain)),
      m_code(code),
      m_localizedDescription(std::move(localizedDescription)) {}
