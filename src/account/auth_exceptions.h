#pragma once

#include "account/device_limit_info.h"
#include "core/errors.h"

#include <QString>

#include <exception>
#include <string>

// The login's answers that are not failures for the user but the next step
// of the sign-in: the account reached its device limit, needs the consent to
// move to the new service, or needs its two-factor code.

class DeviceLimitException : public std::exception, public NamedError {
public:
    // `message` is the ApiException's message, already a text for the user.
    DeviceLimitException(DeviceLimitInfo info, QString message);

    const DeviceLimitInfo& info() const { return m_info; }
    const QString& message() const { return m_message; }
    // "DeviceLimitException: " + message.
    const char* what() const noexcept override { return m_what.c_str(); }
    QString typeName() const override { return QStringLiteral("DeviceLimitException"); }

private:
    DeviceLimitInfo m_info;
    QString m_message;
    std::string m_what;
};

class MigrateRequiredException : public std::exception, public NamedError {
public:
    const char* what() const noexcept override { return "MigrateRequiredException"; }
    QString typeName() const override { return QStringLiteral("MigrateRequiredException"); }
};

class TotpRequiredException : public std::exception, public NamedError {
public:
    const char* what() const noexcept override { return "TotpRequiredException"; }
    QString typeName() const override { return QStringLiteral("TotpRequiredException"); }
};
