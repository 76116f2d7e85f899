/*
 * Reads, checks and writes the JSON manifest that describes an executable by identifier, team,
 * size and digest, together with a signature. A manifest returned by parse has passed the format
 * checks, but its signature is only decoded, not verified. For verification signedBytes gives the
 * text form of the other four fields.
 */
#include "code_manifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace {

// Compares ASCII ranges, so accented letters and other scripts' digits fail. Empty text passes,
// which is why the callers test for it themselves.
bool allCharsIn(const QString& text, bool allowDotAndDash) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!alnum && !(allowDotAndDash && (u == u'.' || u == u'-'))) return false;
    }
    return true;
}

}  // namespace

bool CodeManifest::isValidIdentifier(const QString& identifier) {
    return !identifier.isEmpty() && identifier.size() <= 255 && allCharsIn(identifier, true);
}

bool CodeManifest::isValidTeam(const QString& team) {
    return !team.isEmpty() && team.size() <= 64 && allCharsIn(team, false);
}

bool CodeManifest::isValidDigest(const QString& sha256) {
    if (sha256.size() != 64) return false;
    for (const QChar c : sha256) {
        const char16_t u = c.unicode();
        // Upper-case hex is refused, which leaves one spelling for each digest.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) return false;
    }
    return true;
}

std::optional<CodeManifest> CodeManifest::parse(const QByteArray& json) {
    if (json.size() > kMaxFileSize) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // Exactly five members, with the four strings and the size each required below, leaves no room
    // for an unknown one.
    if (object.size() != 5) return std::nullopt;
    for (const char* key : {"identifier", "team", "sha256", "signature"}) {
        if (!object.value(QLatin1String(key)).isString()) return std::nullopt;
    }
    // A JSON number holds integers up to 2^53 exactly; anything else is no size.
    const QJsonValue size = object.value(QStringLiteral("size"));
    // A missing or non-numeric size reads as -1 and fails the check below; so does 10.5, which
    // differs from its truncated value.
    const double bytes = size.toDouble(-1);
    if (!size.isDouble() || bytes < 0 || bytes > double(kMaxExecutableSize) || bytes != std::trunc(bytes))
        return std::nullopt;
    CodeManifest manifest;
    manifest.size = qint64(bytes);
    manifest.identifier = object.value(QStringLiteral("identifier")).toString();
    manifest.team = object.value(QStringLiteral("team")).toString();
    manifest.sha256 = object.value(QStringLiteral("sha256")).toString();
    const auto signature = QByteArray::fromBase64Encoding(
        object.value(QStringLiteral("signature")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The result is false when decoding stopped at an invalid character. A character outside
    // Latin-1 has by then become "?", which is not Base64 either, so it fails too.
    if (!signature || signature.decoded.size() != kSignatureSize) return std::nullopt;
    manifest.signature = signature.decoded;
    if (!isValidIdentifier(manifest.identifier) || !isValidTeam(manifest.team) || !isValidDigest(manifest.sha256))
        return std::nullopt;
    return manifest;
}

QByteArray CodeManifest::toJson() const {
    const QJsonObject object{
        {"identifier", identifier},
        {"team", team},
        {"size", size},
        {"sha256", sha256},
        {"signature", QString::fromLatin1(signature.toBase64())},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The signature itself is left out. Each field ends with a line break, which the checks in parse
// keep out of the identifier, team and digest, so two different parsed manifests cannot give the
// same bytes. Changing the order, the first line or a separator makes signatures over the old
// bytes stop matching.
QByteArray CodeManifest::signedBytes() const {
    return "veskvpn-code-manifest-v2\n" + identifier.toUtf8() + '\n' + team.toUtf8() + '\n' + QByteArray::number(size) +
           '\n' + sha256.toUtf8() + '\n';
}

QByteArray CodeManifest::pathFor(const QByteArray& executablePath) {
    return executablePath + kSuffix;
}
