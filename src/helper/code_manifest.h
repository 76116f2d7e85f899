#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The detached signature of an executable, kept beside it as
// "<executable>.manifest": which program it is (identifier), whose it is
// (team), the SHA-256 of its bytes, and an Ed25519 signature of those three
// under the team's key.
struct CodeManifest {
    static constexpr char kSuffix[] = ".manifest";
    static constexpr qsizetype kMaxFileSize = 16 * 1024;
    static constexpr qsizetype kSignatureSize = 64;

    QString identifier;
    QString team;
    // Lower-case hex, 64 digits.
    QString sha256;
    QByteArray signature;

    // Strict: exactly the four members, each well formed.
    static std::optional<CodeManifest> parse(const QByteArray& json);
    QByteArray toJson() const;
    // What the signature covers; unambiguous since no field holds a line break.
    QByteArray signedBytes() const;

    static QByteArray pathFor(const QByteArray& executablePath);
    // Reverse-DNS names: 1 to 255 ASCII letters, digits, "." and "-".
    static bool isValidIdentifier(const QString& identifier);
    // 1 to 64 ASCII letters and digits.
    static bool isValidTeam(const QString& team);
    static bool isValidDigest(const QString& sha256);
};
