#pragma once

// What diagnostic texts pass before they reach a log line or an error
// message: addresses and host names masked, answers of the service cut short
// and stripped of the secrets they may carry.

#include "core/wire_json.h"

#include <QString>

// Masks IPv4 and IPv6 addresses and host names in a diagnostic text.
QString redactForLog(const QString& text);

// An answer of the service as it may appear in an error message or a log
// line: the values of the secret members ("auth_data", "token",
// "management_token", "password", at any depth) replaced by "***", rendered
// compactly, masked by redactForLog and cut to kAnswerTextLimit characters
// (then "…").
inline constexpr qsizetype kAnswerTextLimit = 200;
QString answerTextForMessage(const WireJson& answer);
