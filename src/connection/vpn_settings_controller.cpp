/*
 * Keeps each setting both as a member that the getters return and as a value under its own storage
 * key. At start-up the stored values are read, checked and passed to the publish helpers, which
 * assign a member and emit its signal only when the value differs. A setter takes the same helper
 * first and then awaits the write, so slots connected directly run before storage is touched. The
 * two kinds of list are stored as JSON text inside a string value and share one reader and one
 * publisher.
 */
#include "connection/vpn_settings_controller.h"

#include "connection/direct_domains.h"
#include "core/errors.h"
#include "core/local_storage.h"

#include <QSet>

#include <algorithm>

namespace {

// Takes 64 bits so that a stored number is tested before it is narrowed to int: 4294967376 is
// refused here, while narrowing it first would give 80. The same range also serves as the bound
// for the MTU.
bool isPort(qint64 value) {
    return value >= 1 && value <= 65535;
}

QString key(const char* name) {
    return QString::fromLatin1(name);
}

QString ipStackText(VpnIpStack stack) {
    return enumValueName(stack);
}

WireJson textArray(const QStringList& items) {
    // An explicit array, so that an empty list is written as [] and loadStringList reads it back
    // as an empty list, not as none.
    WireJson array = WireJson::array();
    for (const QString& item : items) array.push_back(item.toStdString());
    return array;
}

// A JSON element as text: strings as they are, anything else in its JSON form.
QString elementText(const WireJson& element) {
    // Strings are taken out directly because their JSON form would carry the quotes: ["a.com", 5]
    // gives a.com and 5.
    if (element.is_string()) return QString::fromStdString(element.get_ref<const std::string&>());
    return toWireText(element);
}

}  // namespace

VpnSettingsController::VpnSettingsController(LocalStorage& storage, QObject* parent)
    : QObject(parent), m_storage(storage) {}

void VpnSettingsController::onInit() {
    load();
}

void VpnSettingsController::load() {
    // Any other text publishes nothing, so the region stays what it was, global on the first load.
    const QString region = m_storage.getString(key(kRegionKey));
    if (region == u"cn")
        publishRegion(CoreRegion::cn);
    else if (region == u"global")
        publishRegion(CoreRegion::global);

    const bool locked = m_storage.getBool(key(kRegionLockedKey), false);
    if (locked != m_regionLocked) {
        m_regionLocked = locked;
        emit regionLockedChanged(locked);
    }

    // The legacy flag is asked only when the current key holds no known name; a set flag then
    // means v6, a missing or false one auto_.
    const std::optional<VpnIpStack> stack = enumFromName<VpnIpStack>(m_storage.getString(key(kIpStackKey)));
    if (stack)
        publishIpStack(*stack);
    else
        publishIpStack(m_storage.getBool(key(kLegacyIpv6Key), false) ? VpnIpStack::v6 : VpnIpStack::auto_);

    loadTunSettings();

    std::optional<PerAppMode> mode = enumFromName<PerAppMode>(m_storage.getString(key(kPerAppModeKey)));
    // The legacy flag defaults to true, so with neither key stored the mode is all; only a stored
    // false turns into whitelist.
    if (!mode) mode = m_storage.getBool(key(kLegacyProxyAllAppsKey), true) ? PerAppMode::all : PerAppMode::whitelist;
    if (*mode != m_perAppMode) {
        m_perAppMode = *mode;
        emit perAppModeChanged(*mode);
    }

    // None leaves the list as it is, whereas a stored [] is published as an empty list.
    if (std::optional<QStringList> packages = loadStringList(key(kPerAppPackagesKey)))
        publishList(m_perAppPackages, *packages, &VpnSettingsController::perAppPackagesChanged);
    if (std::optional<QStringList> excluded = loadStringList(key(kPerAppExcludePackagesKey)))
        publishList(m_perAppExcludePackages, *excluded, &VpnSettingsController::perAppExcludePackagesChanged);

    const qint64 port = m_storage.getInt(key(kMixedPortKey), kDefaultMixedPort);
    publishMixedPort(isPort(port) ? int(port) : kDefaultMixedPort);

    if (std::optional<QStringList> domains = loadStringList(key(kDirectDomainsKey)))
        publishList(m_customDirectDomains, cleanDirectDomains(*domains),
                    &VpnSettingsController::customDirectDomainsChanged);
}

void VpnSettingsController::loadTunSettings() {
    // Starts from the defaults, not from m_tunSettings, so an unusable stored value resets its
    // field. Publishing once at the end gives at most one signal for all three keys.
    TunSettings settings;
    const QString stack = m_storage.getString(key(TunSettings::kStackKey));
    if (isValidTunStack(stack)) settings.stack = stack;
    const QString strict = m_storage.getString(key(TunSettings::kStrictRouteKey));
    if (strict == u"true")
        settings.strictRoute = true;
    else if (strict == u"false")
        settings.strictRoute = false;
    // A missing MTU reads as 0, which fails the range check and leaves the field unset; setTunMtu
    // writes 0 for none for the same reason.
    const qint64 mtu = m_storage.getInt(key(TunSettings::kMtuKey), 0);
    if (isPort(mtu)) settings.mtu = int(mtu);
    publishTunSettings(settings);
}

std::optional<QStringList> VpnSettingsController::loadStringList(const QString& name) {
    const QString text = m_storage.getString(name);
    if (text.isEmpty()) return std::nullopt;
    const std::optional<WireJson> decoded = tryParseWire(text.toUtf8());
    if (!decoded || !decoded->is_array()) return std::nullopt;
    QStringList items;
    for (const WireJson& element : *decoded) items.append(elementText(element));
    return items;
}

QCoro::Task<> VpnSettingsController::setRegion(CoreRegion region) {
    // Checked before publishing, so a locked region changes neither in memory nor in storage.
    if (m_regionLocked) co_return;
    publishRegion(region);
    WireJson value = (region == CoreRegion::cn ? "cn" : "global");
    co_await m_storage.write(key(kRegionKey), std::move(value));
}

QCoro::Task<> VpnSettingsController::setIpStack(VpnIpStack stack) {
    publishIpStack(stack);
    // Stored by name, the form load parses; once a known name is there, the legacy IPv6 flag no
    // longer counts.
    WireJson value = ipStackText(stack);
    co_await m_storage.write(key(kIpStackKey), std::move(value));
}

QCoro::Task<> VpnSettingsController::setMixedPort(int port) {
    // The corrected value is both published and stored, so 70000 shows as 2080 now and after the
    // next load.
    const int value = isPort(port) ? port : kDefaultMixedPort;
    publishMixedPort(value);
    co_await m_storage.write(key(kMixedPortKey), WireJson(value));
}

QCoro::Task<> VpnSettingsController::setTunStack(std::optional<QString> stack) {
    if (stack && !isValidTunStack(*stack)) co_return;
    // Changes one field of a copy: the other TUN fields are kept, and publishTunSettings can still
    // compare the old value with the new one.
    TunSettings settings = m_tunSettings;
    settings.stack = stack;
    publishTunSettings(settings);
    WireJson value = stack.value_or(QString());
    co_await m_storage.write(key(TunSettings::kStackKey), std::move(value));
}

QCoro::Task<> VpnSettingsController::setTunMtu(std::optional<int> mtu) {
    if (mtu && !isPort(*mtu)) co_return;
    TunSettings settings = m_tunSettings;
    settings.mtu = mtu;
    publishTunSettings(settings);
    co_await m_storage.write(key(TunSettings::kMtuKey), WireJson(mtu.value_or(0)));
}

QCoro::Task<> VpnSettingsController::resetTunSettings() {
    publishTunSettings(TunSettings{});
    // Written one after another, in this order, as three changes of one turn.
    QCoro::Task<> stack = m_storage.write(key(TunSettings::kStackKey), WireJson(""));
    QCoro::Task<> strict = m_storage.write(key(TunSettings::kStrictRouteKey), WireJson(""));
    QCoro::Task<> mtu = m_storage.write(key(TunSettings::kMtuKey), WireJson(0));
    // QCoro tasks start when they are called, so all three writes have begun before this first
    // await. Awaiting each one where it is created could let other work run between them.
    co_await stack;
    co_await strict;
    co_await mtu;
}

QCoro::Task<> VpnSettingsController::resetToDefaults() {
    // Each step is published and stored before the next begins, so an exception from one write
    // would leave the later settings untouched.
    QCoro::Task<> stack = setIpStack(VpnIpStack::auto_);
    co_await stack;
    QCoro::Task<> port = setMixedPort(kDefaultMixedPort);
    co_await port;
    QCoro::Task<> tun = resetTunSettings();
    co_await tun;
}

QCoro::Task<std::optional<QString>> VpnSettingsController::addDirectDomain(QString text) {
    const QString domain = normalizeDirectDomain(text);
    if (const std::optional<DirectDomainProblem> problem = validateDirectDomain(domain))
        co_return std::optional<QString>(problem->text());
    // Compared after normalizing, so two spellings with the same normal form count as one entry.
    // This comes before the limit check, so a repeated entry is reported as a duplicate even when
    // the list is full.
    if (m_customDirectDomains.contains(domain))
        co_return std::optional<QString>(appText(QStringLiteral("vpn_settings.direct.err.duplicate")));
    if (m_customDirectDomains.size() >= kMaxDirectDomains)
        co_return std::optional<QString>(appText(QStringLiteral("vpn_settings.direct.err.limit"),
                                                 {{QStringLiteral("max"), QString::number(kMaxDirectDomains)}}));
    // Builds a new list instead of appending to the member: publishList compares the two, and a
    // member changed in place would equal the new value and emit no signal.
    publishDirectDomains(m_customDirectDomains + QStringList{domain});
    QCoro::Task<> saving = saveDirectDomains();
    co_await saving;
    co_return std::optional<QString>();
}

QCoro::Task<DirectDomainImport> VpnSettingsController::importDirectDomains(QString text) {
    DirectDomainImport result;
    for (const QString& line : text.split(u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QString domain = normalizeDirectDomain(line);
        // validateDirectDomain returns a problem, so an empty result means the entry is valid.
        if (!validateDirectDomain(domain) && !m_customDirectDomains.contains(domain) &&
            m_customDirectDomains.size() < kMaxDirectDomains) {
            // Published line by line so that the checks for the next line see this entry. If a.com
            // is valid and not yet listed, a text with it on two lines gives added 1 and skipped
            // 1. Each added entry emits its own signal, but nothing is awaited inside the loop.
            publishDirectDomains(m_customDirectDomains + QStringList{domain});
            ++result.added;
        } else {
            ++result.skipped;
        }
    }
    if (result.added > 0) {
        QCoro::Task<> saving = saveDirectDomains();
        co_await saving;
    }
    co_return result;
}

QCoro::Task<> VpnSettingsController::removeDirectDomain(QString domain) {
    // Matched exactly, without normalizing, so the caller has to pass the entry as it is listed.
    const qsizetype at = m_customDirectDomains.indexOf(domain);
    if (at < 0) co_return;
    QStringList domains = m_customDirectDomains;
    domains.removeAt(at);
    publishDirectDomains(domains);
    QCoro::Task<> saving = saveDirectDomains();
    co_await saving;
}

QCoro::Task<> VpnSettingsController::clearDirectDomains() {
    if (m_customDirectDomains.isEmpty()) co_return;
    publishDirectDomains({});
    QCoro::Task<> saving = saveDirectDomains();
    co_await saving;
}

QCoro::Task<> VpnSettingsController::saveDirectDomains() {
    // The text is taken from the member before the write is awaited, so changes made during the
    // await need a save of their own. It is wrapped as a string because loadStringList reads it
    // with getString and parses it afterwards.
    const QString text = toWireText(textArray(m_customDirectDomains));
    co_await m_storage.write(key(kDirectDomainsKey), WireJson(text.toStdString()));
}

QCoro::Task<> VpnSettingsController::setActivePerAppList(QStringList ids) {
    // The mode is read before anything is awaited, so a later mode change cannot redirect this
    // write to the other list.
    const char* name = m_perAppMode == PerAppMode::blacklist ? kPerAppExcludePackagesKey : kPerAppPackagesKey;
    QCoro::Task<> storing = storePerAppList(key(name), std::move(ids));
    co_await storing;
}

QCoro::Task<> VpnSettingsController::storePerAppList(QString name, QStringList ids) {
    // The key selects the member and its signal together, so the list published is the one that is
    // stored. For an unknown key the error reaches the caller when it awaits the task, before
    // anything has changed.
    QStringList* list = nullptr;
    void (VpnSettingsController::*changed)(const QStringList&) = nullptr;
    if (name == key(kPerAppPackagesKey)) {
        list = &m_perAppPackages;
        changed = &VpnSettingsController::perAppPackagesChanged;
    } else if (name == key(kPerAppExcludePackagesKey)) {
        list = &m_perAppExcludePackages;
        changed = &VpnSettingsController::perAppExcludePackagesChanged;
    } else {
        throw ArgumentError("not a per-application list key: " + name.toStdString());
    }
    QStringList sorted;
    QSet<QString> seen;
    for (const QString& id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            sorted.append(id);
        }
    // Gives equal sets one form: b, a, b becomes a, b, so the same ids in another order emit no
    // signal, though they are still written. QString compares case-sensitively by code unit, so B
    // sorts before a.
    std::sort(sorted.begin(), sorted.end());
    publishList(*list, sorted, changed);
    const QString text = toWireText(textArray(sorted));
    co_await m_storage.write(name, WireJson(text.toStdString()));
}

void VpnSettingsController::publishDirectDomains(const QStringList& domains) {
    publishList(m_customDirectDomains, domains, &VpnSettingsController::customDirectDomainsChanged);
}

void VpnSettingsController::publishRegion(CoreRegion region) {
    if (region == m_region) return;
    m_region = region;
    emit regionChanged(region);
}

void VpnSettingsController::publishIpStack(VpnIpStack stack) {
    if (stack == m_ipStack) return;
    m_ipStack = stack;
    emit ipStackChanged(stack);
}

void VpnSettingsController::publishTunSettings(const TunSettings& settings) {
    if (settings == m_tunSettings) return;
    m_tunSettings = settings;
    emit tunSettingsChanged(settings);
}

void VpnSettingsController::publishMixedPort(int port) {
    // Loading the default port into a fresh object ends here without a signal, so listeners must
    // read the getter for the starting value.
    if (port == m_mixedPort) return;
    m_mixedPort = port;
    emit mixedPortChanged(port);
}

void VpnSettingsController::publishList(QStringList& list, const QStringList& value,
                                        void (VpnSettingsController::*changed)(const QStringList&)) {
    // List equality includes the order of the entries. The member is assigned before the signal,
    // so a slot that calls the getter sees the new list.
    if (list == value) return;
    list = value;
    emit(this->*changed)(value);
}

#include "moc_vpn_settings_controller.cpp"
