#pragma once

#include "core/errors.h"

#include <QString>
#include <QVariant>

#include <stdexcept>

// An error answered by the native side for a method call: a machine-readable
// code, a message and optional details, as the native channels carry them.
class PlatformException : public std::runtime_error, public NamedError {
public:
    explicit PlatformException(QString code, QString message = {}, QVariant details = {});
    QString typeName() const override { return QStringLiteral("PlatformException"); }

    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariant& details() const { return m_details; }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
};

// The native side has no handler for the method: an older or different shell,
// not an error the handler reported, so callers can tell the two apart.
class NotImplementedException : public std::runtime_error, public NamedError {
public:
    NotImplementedException(QString channel, QString method);
    QString typeName() const override { return QStringLiteral("NotImplementedException"); }

    const QString& channel() const { return m_channel; }
    const QString& method() const { return m_method; }

private:
    QString m_channel;
    QString m_method;
};
