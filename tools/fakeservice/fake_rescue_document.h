#pragma once

#include "fake_answer.h"

#include <QByteArray>

#include <optional>

// Makes rescue documents as the service's producer does: the compact JSON
// {"endpoints": …, "doh": …, "sig": …}, where "sig" is the Ed25519 signature
// (base64) of the compact text of {"endpoints": …, "doh": …} ("doh": null
// when the document has none), sealed with AES-256-GCM under a fresh nonce
// and written as the base64 text of nonce ‖ ciphertext ‖ tag. The flaws
// are the faults a client must refuse or survive.
class FakeRescueDocument {
public:
    enum class Flaw {
        none,
        // Sealed under another AES key.
        wrongKey,
        // Signed by another key.
        badSignature,
        // The endpoints' members are signed in the reverse of the order sent.
        membersReordered,
        // Without "doh", signed over {"endpoints"} alone instead of "doh": null.
        signedWithoutNullDoh,
        // Line breaks and blanks around the base64 text.
        whiteSpaceAround,
    };

    FakeRescueDocument(QByteArray aesKey, QByteArray signingPrivateKey);

    // The document text. `doh` none leaves the member out.
    QByteArray make(const FakeJson& endpoints, const std::optional<FakeJson>& doh, Flaw flaw = Flaw::none) const;
    // Seals any plaintext (an unsigned or malformed document).
    QByteArray seal(const QByteArray& plaintext) const;
    // The base64 text of `size` bytes that are no sealed document.
    static QByteArray blobOfSize(int size);

private:
    QByteArray m_aesKey;
    QByteArray m_signingKey;
};
