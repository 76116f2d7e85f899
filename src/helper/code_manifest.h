#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The detached signature of an executable, kept beside it as
// "<executable>.manifest": which program it is (identifier), whose it is
// (team), its size and the SHA-256 of its bytes, and an Ed25519 signature of
// those four under the team's key. The size lets a check refuse a file of
// another size before it reads a byte of it.
struct CodeManifest {
    static constexpr char kSuffix[] = ".manifest";
    static constexpr qsizetype kMaxFileSize = 16 * 1024;
    static constexpr qsizetype kSignatureSize = 64;

    QString identifier;
    QString team;
    // In bytes, 0 to 2^53 - 1.
    qint64 size = 0;
    // Lower-case hex, 64 digits.
    QString sha256;
    QByteArray signature;

    static constexpr qint64 kMaxExecutableSize = (qint64(1) << 53) - 1;

    // Strict: exactly the five members, each well formed.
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
