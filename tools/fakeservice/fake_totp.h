#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Time-based one-time codes as authenticator apps make them (RFC 6238 over
// HMAC-SHA1, 30 s steps, 6 digits), for the fake service's two-factor
// accounts and for tests that sign in to them.
namespace FakeTotp {
inline constexpr qint64 kStepSeconds = 30;
inline constexpr int kDigits = 6;

// A new secret as its base32 text (20 random bytes, 32 letters).
QString newSecret();
// RFC 4648 base32 without padding; blanks and "=" are ignored, case is not
// significant. None for a text with other characters.
std::optional<QByteArray> decodeBase32(const QString& text);
QString encodeBase32(const QByteArray& bytes);
// The code of `key` for the step holding `epochSeconds`, `digits` long.
QString codeForKey(const QByteArray& key, qint64 epochSeconds, int digits = kDigits);
// The code of a base32 secret at that time; empty for an unreadable secret.
QString code(const QString& secret, qint64 epochSeconds);
// True when `candidate` is the code of the current step or of the one before
// (a code typed just as its step ended).
bool verify(const QString& secret, const QString& candidate, qint64 epochSeconds);
// "otpauth://totp/<issuer>:<account>?secret=…&issuer=…", parts percent-encoded.
QString otpauthUrl(const QString& issuer, const QString& account, const QString& secret);
}  // namespace FakeTotp
