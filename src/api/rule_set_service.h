#pragma once

#include "api/rule_set_entry.h"
#include "api/rule_set_service_interface.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class HttpClient;
class LocalStorage;
class RuleSetApi;

// One recorded update attempt of a rule set.
struct RuleSetAttempt {
    qint64 atEpochMs = 0;
    bool ok = false;
};

// Keeps the proxy core's rule-set files current. Files are staged in
// "<core working dir>/rule_sets" (else "<support dir>/rule_sets"): seeded
// from the shipped sets, updated from the service's manifest through the
// API (or from the bundle's URL list when the manifest fails), each checked
// and then moved over the staged file with an atomic replace, and copied
// into the core working directory before every connect. A tag whose update
// failed is not tried again for 30 minutes.
class RuleSetService : public QObject, public RuleSetServiceInterface {
    Q_OBJECT
public:
    static constexpr char kAttemptKeyPrefix[] = "rule_set.last_attempt.";
    static constexpr char kLastUpdatedKey[] = "rule_set.last_updated";
    static constexpr char kAssetPrefix[] = "assets/rule_sets/";
    static constexpr std::chrono::minutes kRetryBlock{30};
    static constexpr std::chrono::seconds kWorkingDirTimeout{10};

    // The URL download client.
    struct Settings {
        std::chrono::milliseconds connectTimeout{15'000};
        std::chrono::milliseconds sendTimeout{15'000};
        std::chrono::milliseconds receiveTimeout{60'000};
        QList<QSslCertificate> extraCaCertificates;
    };

    RuleSetService(LocalStorage& storage, RuleSetApi& api, QObject* parent = nullptr);
    RuleSetService(LocalStorage& storage, RuleSetApi& api, Settings settings, QObject* parent = nullptr);
    ~RuleSetService() override;

    // The store that keeps "rule_set.last_updated" (the profile's footer reads it).
    LocalStorage& storage() const { return m_storage; }

    // The core's working directory: asked from "core.workingDir" on
    // "vesk/vpn" once (10 s), else the application-support directory; made
    // when missing and cached. Throws FileSystemError only when neither can be used.
    QCoro::Task<QString> coreWorkingDir() override;
    // "<core working dir>/rule_sets", else "<support dir>/rule_sets"; made and cached.
    QCoro::Task<QString> stagingDir();

    // Removes leftover ".srs.tmp" files and writes every shipped rule set the
    // staging folder lacks; an existing staged file is never replaced.
    QCoro::Task<> seedFromAssets();
    // seedFromAssets that never fails.
    QCoro::Task<> seedFromAssetsSafe();
    // The manifest path, one set after the other; when the manifest fails,
    // the bundle's URL list instead. Never fails.
    QCoro::Task<> syncFromManifest(QList<RuleSetEntry> bundleEntries);
    // Answers whether the tag's file was staged.
    QCoro::Task<bool> downloadViaApi(QString tag, QString sha256);
    // Downloads every entry at the same time; never fails.
    QCoro::Task<> updateFromBundleList(QList<RuleSetEntry> entries);
    QCoro::Task<> updateFromUrl(RuleSetEntry entry);
    // Copies every staged file whose core copy is missing or differs; never fails.
    QCoro::Task<> syncToCoreDir();

    QCoro::Task<> recordAttempt(QString tag, bool ok);
    // None when nothing (or nothing readable) is stored.
    std::optional<RuleSetAttempt> lastAttempt(const QString& tag) const;
    // A failed attempt less than 30 minutes old.
    bool isBlocked(const QString& tag) const;

    // The shipped rule sets: asset keys under "assets/rule_sets/" ending in
    // ".srs", without that prefix; empty (and a warning) when the asset list
    // cannot be read.
    static QStringList shippedRuleSetNames();
    // The same list, asked of the registered service (the TV push sends these files).
    QStringList bundledRuleSetNames() const { return shippedRuleSetNames(); }
    // Longer than 16 bytes.
    static bool isValidSrs(const QByteArray& bytes);
    // Whether a tag may name a file: [A-Za-z0-9][A-Za-z0-9._-]* without "..".
    static bool isSafeTag(const QString& tag);
    // Lower-case hex SHA-256.
    static QString sha256Hex(const QByteArray& bytes);

private:
    QString stagedPath(const QString& staging, const QString& tag) const;

    LocalStorage& m_storage;
    RuleSetApi& m_api;
    std::unique_ptr<HttpClient> m_downloads;
    std::optional<QString> m_coreWorkingDir;
    std::optional<QString> m_stagingDir;
};
