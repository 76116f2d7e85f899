/*
 * Builds the what() text of both errors and keeps its parts readable on their own.
 */
#include "platform/platform_exception.h"

PlatformException::PlatformException(QString code, QString message, QVariant details)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString()),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details)) {}

NotImplementedException::NotImplementedException(QString channel, QString method)
    : std::runtime_error(
          QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel).toStdString()),
      m_channel(std::move(channel)),
      m_method(std::move(method)) {}
