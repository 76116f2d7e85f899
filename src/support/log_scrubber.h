#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Takes the secrets out of a debug-log section before it is compressed and
// sent: the given secrets (the session token, the device secret) wherever
// they occur, as they are and in base64, and the values of "Authorization"
// (a header line, a JSON member, a key=value pair, any letter case) and of
// the JSON members "token", "auth_data", "management_token", "password" and
// "secret" (also inside JSON that a log line quotes with backslashes): a
// value becomes "***", null is left alone, as answerTextForMessage does.
// Works on bytes, so sections that are not valid UTF-8 pass unharmed. Plain
// data: copies go to the bundle's worker.
class LogScrubber {
public:
    static constexpr char kMask[] = "***";

    // Replaced wherever it occurs; an empty text is ignored.
    void addSecret(const QString& secret);
    // The session token and the device secret of the session now, from the
    // registered services (each skipped when absent).
    static LogScrubber forCurrentSession();

    QByteArray scrub(const QByteArray& bytes) const;

private:
    // Longest first, so a secret that contains another goes whole.
    QList<QByteArray> m_literals;
};
