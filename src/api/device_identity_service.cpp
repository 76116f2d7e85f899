/*
 * Gives the device a registered identity, keeps its secret current, signs requests with it and
 * sends heartbeats. The methods share m_identity: loadStored or registerDevice fills it,
 * rotateSecret replaces it and forget clears it. signRequest goes through ensureRegistered, so the
 * first signed request can trigger a registration; running loadStored to its end beforehand lets a
 * saved identity be used instead. Registration and heartbeat both describe the device through
 * collectMeta and then metaMap. Coroutines that use the service again after a wait hold a QPointer
 * to it and check that before touching members.
 */
#include "api/device_identity_service.h"

#include "api/device_api.h"
#include "api/device_request_signing.h"
#include "api/hard_limit.h"
#include "api/network_stack_interface.h"
#include "core/app_config.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_settings_controller.h"
#include "core/clock.h"
#include "core/device_locale.h"
#include "core/distribution_channel.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/region_service_interface.h"
#include "core/region_signals.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "platform/device_info.h"
#include "platform/error_reporter.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

// A negative limit stands for "no limit": the text's own length is passed on, so there is nothing
// to cut off.
std::optional<QString> nonEmpty(const QString& text, qsizetype limit = -1) {
    if (limit < 0) return truncateText(text, text.size());
    return truncateText(text, limit);
}

// A missing storage and an empty value both become none, so registerDevice can pass the result on
// without telling the cases apart.
std::optional<QString> storedText(LocalStorage* storage, const QString& key) {
    if (!storage) return std::nullopt;
    const QString value = storage->getString(key);
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// The pattern is stricter than toInt, which would also take "+7". The ok flag is still needed:
// "99999999999" matches the pattern but does not fit an int, so it gives none.
std::optional<int> parseVersion(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int version = text.toInt(&ok);
    if (!ok) return std::nullopt;
    return version;
}

// Wraps a known identity in a finished task, because ensureRegistered is a plain function that
// must return a task on every path.
QCoro::Task<DeviceIdentity> readyIdentity(DeviceIdentity identity) {
    co_return identity;
}

// An unknown stack gives none, and metaMap then leaves "net_stack" out instead of sending a
// placeholder.
std::optional<QString> stackName(NetworkStack stack) {
    switch (stack) {
        case NetworkStack::v4Only:
            return QStringLiteral("v4");
        case NetworkStack::v6Only:
            return QStringLiteral("v6");
        case NetworkStack::dual:
            return QStringLiteral("dual");
        case NetworkStack::unknown:
            break;
    }
    return std::nullopt;
}

// Joins the parts that are present: "zh", "Hans" and "CN" give "zh-Hans-CN", and without a script
// the result is "zh-CN".
QString osLocaleTag() {
    const DeviceLocale locale = DeviceLocale::current();
    QString tag = locale.languageCode;
    if (!locale.scriptCode.isEmpty()) tag += u'-' + locale.scriptCode;
    if (!locale.countryCode.isEmpty()) tag += u'-' + locale.countryCode;
    return tag;
}

// Thrown when the service was destroyed during a wait, since callers expecting an identity can't
// be given an empty result.
StateError gone() {
    return StateError("device identity service is gone");
}

}  // namespace

DeviceIdentityService::DeviceIdentityService(SecureStore& secureStore, DeviceApi& deviceApi,
                                             const EnvelopeCrypto& crypto, QObject* parent)
    : QObject(parent), m_secureStore(secureStore), m_deviceApi(deviceApi), m_crypto(crypto) {}

DeviceIdentityService::~DeviceIdentityService() = default;

// The three parts are read one after another and m_identity is set only once all are there and the
// version parses. In every other case it keeps its earlier value, so a partly written store never
// yields a half-filled identity.
QCoro::Task<> DeviceIdentityService::loadStored() {
    QPointer<DeviceIdentityService> self(this);
    // Taken before the first wait, so that the later reads don't go through a service that may be
    // gone by then. The store itself has to outlive the coroutine.
    SecureStore& store = m_secureStore;
    QCoro::Task<std::optional<QString>> readingId = store.read(QString::fromLatin1(SecureStore::kDeviceId));
    const std::optional<QString> id = co_await readingId;
    QCoro::Task<std::optional<QString>> readingSecret = store.read(QString::fromLatin1(SecureStore::kDeviceSecret));
    const std::optional<QString> secret = co_await readingSecret;
    QCoro::Task<std::optional<QString>> readingVersion =
        store.read(QString::fromLatin1(SecureStore::kDeviceSecretVersion));
    const std::optional<QString> versionText = co_await readingVersion;
    if (!self || !id || !secret || !versionText) co_return;
    const std::optional<int> version = parseVersion(*versionText);
    if (!version) co_return;
    self->m_identity = DeviceIdentity{*id, *secret, *version};
    AppLog::debug("device identity loaded id=" + *id + " ver=" + QString::number(*version));
}

// Not a coroutine: the checks and the bookkeeping run before the caller gets its task, with no
// wait between them in which another caller could slip in.
QCoro::Task<DeviceIdentity> DeviceIdentityService::ensureRegistered() {
    if (m_identity) return readyIdentity(*m_identity);
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    // Joining is limited by the age of the registration. With a start at 100 s, a caller at 110 s
    // shares it, while one at 115 s starts a new one because 15 < 15 is false. The older one is
    // not cancelled here and can still finish within its hard limit.
    if (m_registrationInFlight && now - m_registrationStartedAt < kJoinWindow)
        return m_registrationInFlight->task.wait();

    const quint64 id = ++m_nextRegistrationId;
    SharedTask<DeviceIdentity> task(withHardLimit(registerDevice(), kHardLimit,
                                                  QStringLiteral("device register wedged, hard timeout after 45s"),
                                                  "device register wedged"));
    m_registrationInFlight.emplace(InFlight{task, id});
    m_registrationStartedAt = now;
    QPointer<DeviceIdentityService> self(this);
    // The id keeps an old registration from clearing its successor. If number 1 hangs and number 2
    // takes its place after 20 s, the end of number 1 finds id 2 in the field and leaves it alone.
    // The QPointer covers a task that ends after the service is destroyed.
    task.onDone([self, id] {
        if (self && self->m_registrationInFlight && self->m_registrationInFlight->id == id)
            self->m_registrationInFlight.reset();
    });
    return task.wait();
}

// Registers with the service first and writes to the store afterwards. A failed write is logged
// and reported but not thrown, so the new identity still serves this run. A failed register_ call
// does reach the callers, and m_identity stays unset by it.
QCoro::Task<DeviceIdentity> DeviceIdentityService::registerDevice() {
    QPointer<DeviceIdentityService> self(this);
    DeviceApi& api = m_deviceApi;
    const DeviceMeta meta = collectMeta();
    LocalStorage* storage = ServiceRegistry::instance().find<LocalStorage>();
    const std::optional<QString> channel = storedText(storage, QStringLiteral("deep_link.channel"));
    const std::optional<QString> country = storedText(storage, QStringLiteral("device.country"));

    QCoro::Task<WireJson> mapping = metaMap(meta);
    WireJson map = co_await mapping;
    QCoro::Task<DeviceIdentity> registering =
        api.register_(std::move(map), meta.appVersion, meta.osVersion, meta.deviceName, channel, country);
    const DeviceIdentity identity = co_await registering;
    if (!self) throw gone();

    // Keeps the error beyond the handler, so that logging and reporting happen outside the catch
    // block.
    std::exception_ptr persistFailure;
    try {
        QCoro::Task<> persisting = self->persist(identity);
        co_await persisting;
    } catch (...) {
        persistFailure = std::current_exception();
    }
    if (persistFailure) {
        AppLog::error(QStringLiteral("device persist failed, using in-memory identity"), LogError(persistFailure));
        ErrorReporter::instance().captureError(persistFailure, QStringLiteral("device.persist"), {});
    }
    // Checked a second time because persist waits too, and the service may have been destroyed
    // during the writes.
    if (!self) throw gone();
    self->m_identity = identity;
    AppLog::info("device registered id=" + identity.deviceId + " ver=" + QString::number(identity.secretVersion));
    co_return identity;
}

// Asks for a new secret, writes it to the store and only then makes it current. Unlike in
// registerDevice, a failed write is thrown and m_identity is left as it was. Without an identity a
// registration is enough, as it brings a secret of its own.
QCoro::Task<DeviceIdentity> DeviceIdentityService::rotateSecret() {
    if (!m_identity) {
        QCoro::Task<DeviceIdentity> registering = ensureRegistered();
        co_return co_await registering;
    }
    QPointer<DeviceIdentityService> self(this);
    // A copy, because another rotation or forget can change m_identity while the request is under
    // way.
    const DeviceIdentity before = *m_identity;
    QCoro::Task<DeviceIdentity> refreshing = m_deviceApi.refreshSecret(before);
    const DeviceIdentity fresh = co_await refreshing;
    if (!self) throw gone();

    // Concurrent rotations may finish out of order; the service only accepts
    // the newest secret, so an older one must never replace it.
    const auto newer = [&fresh](const std::optional<DeviceIdentity>& known) {
        return known && known->deviceId == fresh.deviceId && known->secretVersion > fresh.secretVersion;
    };
    // Both places must be checked. Suppose m_identity has version 4 and another rotation is still
    // writing version 6: when this one comes back with 5, only m_rotationInProgress shows the 6.
    // The caller then gets version 6 and nothing is written.
    if (newer(self->m_identity) || newer(self->m_rotationInProgress)) {
        const DeviceIdentity newest =
            newer(self->m_rotationInProgress) ? *self->m_rotationInProgress : *self->m_identity;
        AppLog::debug("device secret ver=" + QString::number(fresh.secretVersion) +
                      " superseded by ver=" + QString::number(newest.secretVersion));
        co_return newest;
    }

    // Set before the first write, so that rotations returning during the writes can see this
    // version.
    self->m_rotationInProgress = fresh;
    std::exception_ptr persistFailure;
    try {
        QCoro::Task<> persisting = self->persist(fresh);
        co_await persisting;
    } catch (...) {
        persistFailure = std::current_exception();
    }
    if (!self) throw gone();
    // Cleared only if it still holds this secret, since a newer rotation may have taken the field
    // over. This comes before the rethrow; otherwise a failed write would leave a marker that
    // makes later, lower versions look superseded.
    if (self->m_rotationInProgress == fresh) self->m_rotationInProgress.reset();
    if (persistFailure) std::rethrow_exception(persistFailure);
    // Asked again because a newer rotation may have completed during the writes; its identity is
    // then returned and stays current.
    if (newer(self->m_identity)) {
        const DeviceIdentity newest = *self->m_identity;
        co_return newest;
    }
    self->m_identity = fresh;
    AppLog::info("device secret rotated id=" + fresh.deviceId + " ver=" + QString::number(fresh.secretVersion));
    co_return fresh;
}

// Memory is cleared before the first wait, so identity() is empty at once, however long the store
// takes. A failing delete ends the loop and reaches the caller. As loadStored needs all three
// entries, removing one is enough for it to load nothing.
QCoro::Task<> DeviceIdentityService::forget() {
    m_identity.reset();
    SecureStore& store = m_secureStore;
    for (const char* key : {SecureStore::kDeviceId, SecureStore::kDeviceSecret, SecureStore::kDeviceSecretVersion}) {
        QCoro::Task<> deleting = store.delete_(QString::fromLatin1(key));
        co_await deleting;
    }
}

// The identity is taken by value so that it lives in the coroutine across all three writes. The
// version goes last: if the first save into an empty store is cut short, loadStored finds a part
// missing and loads nothing.
QCoro::Task<> DeviceIdentityService::persist(DeviceIdentity identity) {
    SecureStore& store = m_secureStore;
    QCoro::Task<> writingId = store.write(QString::fromLatin1(SecureStore::kDeviceId), identity.deviceId);
    co_await writingId;
    QCoro::Task<> writingSecret = store.write(QString::fromLatin1(SecureStore::kDeviceSecret), identity.secret);
    co_await writingSecret;
    QCoro::Task<> writingVersion =
        store.write(QString::fromLatin1(SecureStore::kDeviceSecretVersion), QString::number(identity.secretVersion));
    co_await writingVersion;
}

// Package and device facts are read in separate try blocks, so a failure in one group doesn't cost
// the other. Each handler resets its whole group, because some fields may have been set before the
// exception.
DeviceMeta DeviceIdentityService::collectMeta() const {
    DeviceMeta meta;
    meta.platform = AppConfig::activeChannel().platformName();
    const DeviceFactsReader& info = DeviceFactsReader::instance();
    try {
        const PackageFacts package = info.package();
        meta.appVersion = nonEmpty(package.version);
        meta.appBuild = nonEmpty(package.buildNumber);
    } catch (const std::exception&) {
        meta.appVersion.reset();
        meta.appBuild.reset();
    }
    try {
        const DeviceFacts device = info.device();
        meta.osVersion = nonEmpty(device.osRelease, kOsVersionLimit);
        const std::optional<QString> computerName = nonEmpty(device.computerName);
        // A computer name of 80 characters is cut to its first 64. The model identifier is used
        // only when there is no computer name.
        meta.deviceName =
            computerName ? computerName->left(kDeviceNameLimit) : nonEmpty(device.modelIdentifier, kDeviceNameLimit);
        meta.deviceModel = nonEmpty(device.modelIdentifier, kDeviceModelLimit);
    } catch (const std::exception& error) {
        AppLog::warn("device meta collection failed: " + QString::fromUtf8(error.what()));
        meta.osVersion.reset();
        meta.deviceName.reset();
        meta.deviceModel.reset();
    }
    return meta;
}

// Uses its parameter and global services but no members, so it needs no QPointer after the wait. A
// value that isn't known leaves its key out of the map; "app_channel" is the one key set without a
// condition. The app and OS versions are not added, as both callers hand them to the API as
// separate arguments.
QCoro::Task<WireJson> DeviceIdentityService::metaMap(DeviceMeta meta) const {
    QCoro::Task<RegionSignals> fetching = fetchRegionSignals();
    const RegionSignals regionSignals = co_await fetching;

    ServiceRegistry& registry = ServiceRegistry::instance();
    WireJson map = WireJson::object();
    if (regionSignals.timezone) map["timezone"] = *regionSignals.timezone;
    if (regionSignals.region) map["os_region"] = *regionSignals.region;
    if (const QString locale = osLocaleTag(); !locale.isEmpty()) map["os_locale"] = locale;
    if (const auto* settings = registry.find<AppSettingsController>())
        map["app_locale"] = AppSettingsController::localeModeText(settings->localeMode());
    if (const auto* region = registry.find<RegionServiceInterface>())
        if (const std::optional<QString> source = region->source()) map["country_source"] = *source;
    if (const auto* stack = registry.find<NetworkStackInterface>())
        if (const std::optional<QString> name = stackName(stack->currentStack())) map["net_stack"] = *name;
    map["app_channel"] = AppConfig::activeChannel().id;
    if (meta.appBuild) map["app_build"] = *meta.appBuild;
    if (meta.deviceModel) map["device_model"] = *meta.deviceModel;
    co_return map;
}

// The caller must send exactly the path, query and body bytes given here, because the signature
// covers them. A failed registration reaches the caller and no headers are made.
QCoro::Task<HttpHeaders> DeviceIdentityService::signRequest(QString canonicalQuery, QString path,
                                                            QByteArray bodyBytes) {
    QPointer<DeviceIdentityService> self(this);
    // Copied before the wait, so that signing works even if the service is destroyed meanwhile.
    // Only the time of the last signed request is skipped in that case.
    const EnvelopeCrypto crypto = m_crypto;
    QCoro::Task<DeviceIdentity> ensuring = ensureRegistered();
    const DeviceIdentity identity = co_await ensuring;
    HttpHeaders headers = signDeviceRequest(canonicalQuery, crypto, identity.deviceId, identity.secret, path, bodyBytes,
                                            identity.secretVersion);
    if (self) self->m_lastSignedRequestAt = Clock::instance().monotonic();
    co_return headers;
}

// Does nothing without an identity; a heartbeat never starts a registration.
QCoro::Task<> DeviceIdentityService::sendHeartbeat(std::optional<QString> country) {
    if (!m_identity) co_return;
    QPointer<DeviceIdentityService> self(this);
    DeviceApi& api = m_deviceApi;
    const DeviceIdentity identity = *m_identity;
    const DeviceMeta meta = collectMeta();
    QCoro::Task<WireJson> mapping = metaMap(meta);
    WireJson map = co_await mapping;
    // Ends quietly where registerDevice throws, because a heartbeat has no result to deliver.
    if (!self) co_return;

    QCoro::Task<std::optional<HeartbeatResult>> beating =
        api.heartbeat(identity, std::move(map), meta.appVersion, meta.osVersion, country);
    const std::optional<HeartbeatResult> result = co_await beating;
    // The hasOverride flag decides, not the country value, which is handed on just as it came.
    if (!result || !result->hasOverride) co_return;
    if (auto* region = ServiceRegistry::instance().find<RegionServiceInterface>()) {
        QCoro::Task<> applying = region->applyServerOverride(result->countryOverride);
        co_await applying;
    }
}

#include "moc_device_identity_service.cpp"
