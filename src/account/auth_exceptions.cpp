/*
 * Stores a device-limit answer and builds its what() text from m_message, which must be declared
 * before m_what.
 */
#include "account/auth_exceptions.h"

DeviceLimitException::DeviceLimitException(DeviceLimitInfo info, QString message)
    : m_info(std::move(info)),
      m_message(std::move(message)),
      m_what(("DeviceLimitException: " + m_message).toStdString()) {}
