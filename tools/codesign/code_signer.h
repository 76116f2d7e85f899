#pragma once

#include "code_manifest.h"

#include <QString>

// Makes team keys and signs executables with them: the manifest beside the
// executable names it, its team, its size and the SHA-256 of its bytes,
// under an Ed25519 signature the helper checks against the team's public key.
class CodeSigner {
public:
    // A new Ed25519 key pair as PEM files; the private one is mode 0600.
    static bool generateKeys(const QString& privateKeyPath, const QString& publicKeyPath, QString* error);
    // Writes "<executable>.manifest".
    static bool sign(const QString& executablePath, const QString& privateKeyPath, const QString& identifier,
                     const QString& team, QString* error);
    // Signs the manifest's fields as they are and writes it beside the
    // executable; sign() fills them from the file.
    static bool writeSignedManifest(const QString& executablePath, CodeManifest manifest, const QString& privateKeyPath,
                                    QString* error);
};
