#pragma once

#include "connection/connection_enums.h"
#include "connection/tun_settings.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

class LocalStorage;

// What one import of direct domains did: entries added, and non-blank lines
// refused (invalid, already listed, or over the limit).
struct DirectDomainImport {
    int added = 0;
    int skipped = 0;
    bool operator==(const DirectDomainImport& other) const = default;
};

// The user's VPN settings for the whole run: the core region and its lock,
// the IP stack, the TUN parameters, the per-application mode and lists, the
// local mixed port and the custom direct domains. Loaded once when it is
// registered; each setter publishes its value first and then stores its one
// key, so nothing is ever saved in bulk.
class VpnSettingsController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(CoreRegion region READ region NOTIFY regionChanged)
    Q_PROPERTY(bool regionLocked READ regionLocked NOTIFY regionLockedChanged)
    Q_PROPERTY(VpnIpStack ipStack READ ipStack NOTIFY ipStackChanged)
    Q_PROPERTY(TunSettings tunSettings READ tunSettings NOTIFY tunSettingsChanged)
    Q_PROPERTY(PerAppMode perAppMode READ perAppMode NOTIFY perAppModeChanged)
    Q_PROPERTY(QStringList perAppPackages READ perAppPackages NOTIFY perAppPackagesChanged)
    Q_PROPERTY(QStringList perAppExcludePackages READ perAppExcludePackages NOTIFY perAppExcludePackagesChanged)
    Q_PROPERTY(int mixedPort READ mixedPort NOTIFY mixedPortChanged)
    Q_PROPERTY(QStringList customDirectDomains READ customDirectDomains NOTIFY customDirectDomainsChanged)

public:
    static constexpr int kDefaultMixedPort = 2080;
    static constexpr char kRegionKey[] = "vpn.region";
    static constexpr char kRegionLockedKey[] = "vpn.region_locked";
    static constexpr char kIpStackKey[] = "vpn.ip_stack";
    static constexpr char kLegacyIpv6Key[] = "vpn.ipv6";
    static constexpr char kPerAppModeKey[] = "vpn.per_app.mode";
    static constexpr char kLegacyProxyAllAppsKey[] = "vpn.proxy_all_apps";
    static constexpr char kPerAppPackagesKey[] = "vpn.per_app.packages";
    static constexpr char kPerAppExcludePackagesKey[] = "vpn.per_app.exclude_packages";
    static constexpr char kMixedPortKey[] = "vpn.mixed.port";
    static constexpr char kDirectDomainsKey[] = "vpn.direct_domains";

    explicit VpnSettingsController(LocalStorage& storage, QObject* parent = nullptr);

    // Loads every value (synchronously).
    void onInit() override;

    CoreRegion region() const { return m_region; }
    CoreRegion currentRegion() const { return m_region; }
    bool regionLocked() const { return m_regionLocked; }
    VpnIpStack ipStack() const { return m_ipStack; }
    TunSettings tunSettings() const { return m_tunSettings; }
    PerAppMode perAppMode() const { return m_perAppMode; }
    QStringList perAppPackages() const { return m_perAppPackages; }
    QStringList perAppExcludePackages() const { return m_perAppExcludePackages; }
    int mixedPort() const { return m_mixedPort; }
    QStringList customDirectDomains() const { return m_customDirectDomains; }

    // Reads every stored value; never fails (unusable values give the defaults).
    void load();
    // Reads the three TUN keys into a new TunSettings.
    void loadTunSettings();

    // Nothing while the region is locked.
    QCoro::Task<> setRegion(CoreRegion region);
    QCoro::Task<> setIpStack(VpnIpStack stack);
    // A port outside 1–65535 becomes 2080.
    QCoro::Task<> setMixedPort(int port);
    // A stack isValidTunStack refuses is ignored; none stores "".
    QCoro::Task<> setTunStack(std::optional<QString> stack);
    // An MTU outside 1–65535 is ignored; none stores 0.
    QCoro::Task<> setTunMtu(std::optional<int> mtu);
    QCoro::Task<> resetTunSettings();
    // The IP stack, the mixed port and the TUN settings back to their
    // defaults; the region, the per-application values and the direct
    // domains stay.
    QCoro::Task<> resetToDefaults();

    // The custom direct domains. Each change publishes the list before it
    // is stored.
    // None when the entry was added and stored, else why it was refused
    // (translated): its validation message, a duplicate, or the limit.
    QCoro::Task<std::optional<QString>> addDirectDomain(QString text);
    // One entry per line; blank lines count neither way. Stores once when
    // anything was added.
    QCoro::Task<DirectDomainImport> importDirectDomains(QString text);
    // Removes the first entry equal to `domain`; stores only when one went.
    QCoro::Task<> removeDirectDomain(QString domain);
    // Stores only when the list was not empty already.
    QCoro::Task<> clearDirectDomains();
    // Writes the whole list as a JSON array of texts.
    QCoro::Task<> saveDirectDomains();

    // The per-application list of the current mode (the exclude list for
    // blacklist, the include list otherwise) becomes `ids`, via storePerAppList.
    QCoro::Task<> setActivePerAppList(QStringList ids);
    // The list stored under `key` (one of the two per-application keys;
    // ArgumentError otherwise) becomes the distinct `ids` in ascending order,
    // published first and then written as a JSON array text.
    QCoro::Task<> storePerAppList(QString key, QStringList ids);

signals:
    void regionChanged(CoreRegion region);
    void regionLockedChanged(bool locked);
    void ipStackChanged(VpnIpStack stack);
    void tunSettingsChanged(const TunSettings& settings);
    void perAppModeChanged(PerAppMode mode);
    void perAppPackagesChanged(const QStringList& packages);
    void perAppExcludePackagesChanged(const QStringList& packages);
    void mixedPortChanged(int port);
    void customDirectDomainsChanged(const QStringList& domains);

private:
    // The stored JSON array text as texts; none when it is empty, not JSON or no list.
    std::optional<QStringList> loadStringList(const QString& key);

    void publishRegion(CoreRegion region);
    void publishIpStack(VpnIpStack stack);
    void publishTunSettings(const TunSettings& settings);
    void publishMixedPort(int port);
    void publishDirectDomains(const QStringList& domains);
    void publishList(QStringList& list, const QStringList& value,
                     void (VpnSettingsController::*changed)(const QStringList&));

    LocalStorage& m_storage;
    CoreRegion m_region = CoreRegion::global;
    bool m_regionLocked = false;
    VpnIpStack m_ipStack = VpnIpStack::auto_;
    TunSettings m_tunSettings;
    PerAppMode m_perAppMode = PerAppMode::all;
    QStringList m_perAppPackages;
    QStringList m_perAppExcludePackages;
    int m_mixedPort = kDefaultMixedPort;
    QStringList m_customDirectDomains;
};
