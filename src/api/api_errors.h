#pragma once

// What the client makes of API failures: the translation key of a service
// error code, the text a screen shows, the code, a few tests on errors, and
// the cutting and masking of diagnostic texts.

#include "core/log_redaction.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

class ApiException;

// The text of a translation key in the current locale (the key itself when
// no table has it).
QString apiText(const QString& key);

// The translation key of a service error code, none for codes without one
// (their answers keep the service's own "message").
std::optional<QString> apiErrorKeyForCode(QStringView code);

// The text a screen shows for any failure of an API call.
QString apiErrorMessage(const std::exception& error);
QString apiErrorMessage(const std::exception_ptr& error);
// The text for an ApiException: update-required codes get their own text,
// field errors win over the message, and internal envelope failures are hidden.
QString apiExceptionMessage(const ApiException& exception);
// The first field error (in the order the service sent them; the first
// element of a list), else the message.
QString firstErrorText(const ApiException& exception);

// The service's error code behind a failure, none when there is none.
std::optional<QString> apiErrorCode(const std::exception& error);
std::optional<QString> apiErrorCode(const std::exception_ptr& error);
// The service answered the request and said no: an error answer that
// carries the service's error code with a status from 400 to 499, other than
// 408 and 429 (those say "not now", not "no"). A server fault, a time-out or
// no answer at all is not a refusal.
bool isRefusalByService(const std::exception& error);
bool isRefusalByService(const std::exception_ptr& error);
bool isSeqMismatch(const std::exception& error);
bool isSeqMismatch(const std::exception_ptr& error);
// A failure caused by the local clock: the service's skew codes, or a
// certificate failure that a recent clock check explains.
bool isClockSkewError(const std::exception& error);
bool isClockSkewError(const std::exception_ptr& error);

// At most 300 characters, then "…".
QString truncateForDisplay(const QString& text);
// At most 160 characters, no ellipsis: the details of an ApiException.
QString truncateErrorDetail(const QString& text);
// redactForLog (masking addresses and host names) lives with the log's
// other redaction in the core.
