/*
 * Makes and checks one-time codes from a shared base32 secret. A new secret is random bytes turned
 * into text. Checking goes the other way: verify() asks code() for the expected text, which
 * decodes the secret and hands the key to codeForKey(). Nothing is stored between calls, so the
 * caller supplies the secret and the time.
 */
#include "fake_totp.h"

#include "fake_crypto.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

#include <cstring>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}  // namespace

namespace FakeTotp {

QString newSecret() {
    return encodeBase32(FakeCrypto::randomBytes(20));
}

QString encodeBase32(const QByteArray& bytes) {
    QString text;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        // Old bits are never cleared from the buffer; they shift out at the top and the 0x1f mask
        // hides the rest. The byte 0xff gives "7" from its top five bits, and the last three,
        // padded with two zeros, give "4".
        buffer = (buffer << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 5) {
            text += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 0x1f]);
            bits -= 5;
        }
    }
    if (bits > 0) text += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1f]);
    return text;
}

std::optional<QByteArray> decodeBase32(const QString& text) {
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar character : text) {
        if (character.isSpace() || character == u'=') continue;
        const char upper = static_cast<char>(character.toUpper().unicode());
        // The range check comes first because the cast to char would turn U+0141 into "A". strchr
        // also finds the terminator, hence the test for '\0' below.
        const char* found = character.unicode() < 128 ? std::strchr(kAlphabet, upper) : nullptr;
        if (!found || upper == '\0') return std::nullopt;
        buffer = (buffer << 5) | static_cast<quint32>(found - kAlphabet);
        bits += 5;
        if (bits >= 8) {
            bytes.append(static_cast<char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    return bytes;
}

QString codeForKey(const QByteArray& key, qint64 epochSeconds, int digits) {
    const quint64 counter = static_cast<quint64>(epochSeconds / kStepSeconds);
    QByteArray message(8, '\0');
    // The counter goes in with its highest byte first: second 59 is step 1, so just the last byte
    // is 1.
    for (int index = 0; index < 8; ++index)
        message[7 - index] = static_cast<char>((counter >> (8 * index)) & 0xff);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    // The offset is 0 to 15, so the four bytes read end at index 18 at most, inside the 20-byte
    // SHA-1 result.
    const int offset = static_cast<unsigned char>(mac.back()) & 0x0f;
    const quint32 truncated = (static_cast<quint32>(static_cast<unsigned char>(mac[offset]) & 0x7f) << 24) |
                              (static_cast<quint32>(static_cast<unsigned char>(mac[offset + 1])) << 16) |
                              (static_cast<quint32>(static_cast<unsigned char>(mac[offset + 2])) << 8) |
                              static_cast<quint32>(static_cast<unsigned char>(mac[offset + 3]));
    quint64 modulus = 1;
    for (int index = 0; index < digits; ++index) modulus *= 10;
    return QStringLiteral("%1").arg(truncated % modulus, digits, 10, QLatin1Char('0'));
}

QString code(const QString& secret, qint64 epochSeconds) {
    const std::optional<QByteArray> key = decodeBase32(secret);
    if (!key || key->isEmpty()) return {};
    return codeForKey(*key, epochSeconds);
}

bool verify(const QString& secret, const QString& candidate, qint64 epochSeconds) {
    if (candidate.size() != kDigits) return false;
    for (const qint64 at : {epochSeconds, epochSeconds - kStepSeconds}) {
        const QString expected = code(secret, at);
        if (!expected.isEmpty() && expected == candidate) return true;
    }
    return false;
}

QString otpauthUrl(const QString& issuer, const QString& account, const QString& secret) {
    const QString label = QString::fromLatin1(QUrl::toPercentEncoding(issuer)) + u':' +
                          QString::fromLatin1(QUrl::toPercentEncoding(account));
    // Digits and period are spelled out here, so they must change together with kDigits and
    // kStepSeconds.
    return QStringLiteral("otpauth://totp/") + label + QStringLiteral("?secret=") + secret +
           QStringLiteral("&issuer=") + QString::fromLatin1(QUrl::toPercentEncoding(issuer)) +
           QStringLiteral("&algorithm=SHA1&digits=6&period=30");
}

}  // namespace FakeTotp
