#pragma once

#include "core/core_enums.h"
#include "core/region_service_interface.h"
#include "core/region_signals.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <optional>

class LocalStorage;
class VpnSettingsController;

struct RegionInputs {
    std::optional<QString> ipCountry;
    bool ipTrusted = false;
    std::optional<QString> region;
    std::optional<QString> timezone;
    std::optional<QString> languageTag;
    std::optional<QString> simCountry;
};

struct RegionVerdict {
    std::optional<QString> country;
    QString source;
    bool persist = false;
    bool needsEcho = false;

    bool operator==(const RegionVerdict&) const = default;
};

bool isChinaTimezone(const std::optional<QString>& timezone);
// A language tag that writes Chinese in simplified characters ("zh", "zh-CN", "zh-Hans-HK").
bool isSimplifiedChinese(const std::optional<QString>& tag);
// The first rule that applies wins; see region_service.cpp.
RegionVerdict decideRegion(const std::optional<QString>& override, const std::optional<QString>& persisted,
                           const RegionInputs& inputs, const std::optional<QString>& echo = std::nullopt);
// The first whole IPv4 address in `text` (each part 0–255, not inside a
// longer run of digits and dots) that is a public address; none otherwise.
std::optional<QString> firstPublicIpv4In(const QString& text);

// Decides whether the device is in mainland China and which country it is
// in, publishes the verdict, persists it and sets the VPN settings' region.
class RegionService : public QObject, public RegionServiceInterface, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isCn READ isCn NOTIFY isCnChanged)

public:
    static constexpr char kCountryKey[] = "device.country";
    static constexpr char kOverrideKey[] = "device.country_override";
    static constexpr char kDetectedRegionKey[] = "detected.region";

    struct Settings {
        // Services that answer the caller's address as plain text.
        QStringList ipEchoUrls;
        QList<QSslCertificate> extraCaCertificates;
        // Each echo request's connect and receive limit, and the whole lookup's.
        std::chrono::milliseconds ipRequestTimeout{2000};
        std::chrono::milliseconds ipLookupLimit{2500};

        // The outside-address settings in force.
        static Settings fromOverrides();
    };

    RegionService(LocalStorage& storage, VpnSettingsController& vpnSettings, Settings settings,
                  QObject* parent = nullptr);
    ~RegionService() override;

    void onInit() override;

    bool isCn() const { return m_isCn; }
    std::optional<QString> currentCountry() const override;
    std::optional<QString> source() const override { return m_source; }
    bool echoProbed() const { return m_echoProbed; }

    // Runs one detection; answers the country it settled on. A failing store
    // write reaches the caller; every unreadable source counts as none.
    QCoro::Task<std::optional<QString>> detect(std::optional<QString> ipCountry = std::nullopt, bool useIp = true);
    QCoro::Task<> applyServerOverride(std::optional<QString> code) override;
    QCoro::Task<> applyDetected(DetectedRegion region);

    QCoro::Task<RegionSignals> fetchSignals();
    QCoro::Task<std::optional<QString>> echoProbe();
    QCoro::Task<std::optional<QString>> lookupPublicIp();

signals:
    void isCnChanged(bool isCn);

private:
    void setIsCn(bool isCn);
    QString storedOverride();

    LocalStorage& m_storage;
    VpnSettingsController& m_vpnSettings;
    Settings m_settings;
    bool m_isCn = false;
    std::optional<QString> m_country;
    QString m_source = QStringLiteral("cached");
    bool m_echoProbed = false;
};

// Detects again after a disconnect unless the device already counts as
// mainland China: the site configuration's view of the address first.
// Nothing is awaited by the caller.
void redetectRegion();
