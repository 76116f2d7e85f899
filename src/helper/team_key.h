#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct evp_pkey_st;

// The Ed25519 public key of the team whose signatures the helper trusts.
class TeamKey {
public:
    // A PEM "PUBLIC KEY" block holding an Ed25519 key; none for anything else.
    static std::optional<TeamKey> fromPem(const QByteArray& pem);
    static std::optional<TeamKey> load(const QString& path);

    bool verify(const QByteArray& message, const QByteArray& signature) const;

private:
    explicit TeamKey(std::shared_ptr<evp_pkey_st> key) : m_key(std::move(key)) {}

    std::shared_ptr<evp_pkey_st> m_key;
};
