/*
 * Builds the client's whole envelope chain on top of a fake service and lets a test run its
 * coroutines as if they were blocking calls. The constructor picks one of two local endpoints,
 * points three HTTP clients at it and links the objects by reference, from the handshake up to
 * ApiClient. A test then hands tasks to run, drive or failure; all of them wait in pumpUntil,
 * where sockets move and due fake timers fire. The path constants at the end name the requests
 * that tests send or look up.
 */
#pragma once

#include "api/api_client.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/envelope_crypto.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "core/secure_store.h"
#include "envelope_fakes.h"
#include "fake_service.h"
#include "support/fake_legacy_secret_store.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"
#include "test_certificates.h"
#include "support/event_wait.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <optional>

// The client's envelope services wired as the registry wires them, against
// the fake service on loopback, under fake time (the service shares the
// client's fake clock). Real sockets move on their own; `drive` pumps them
// and lets the fake timers that are due now fire.
class EnvelopeStack {
public:
    enum class Scheme { https, http };

    // Both endpoints are opened whatever the scheme, so a test can still reach the other one; only
    // `endpoint` follows the argument.
    explicit EnvelopeStack(Scheme scheme = Scheme::https) {
        https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress::LocalHost);
        http = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
        endpoint = scheme == Scheme::https ? https : http;
        service.envelope().setRequired(true);
        FakeTime* clock = &*time;
        // The lambda keeps a bare pointer to the fake clock. That holds because `time` is declared
        // before `service` and so is destroyed after it.
        service.envelope().setClock([clock] { return clock->epochSeconds(); });
        host.answer(NativeHost::kDeviceRegionChannel, "getSignals",
                    QVariantMap{{"region", "de"}, {"timezone", "Europe/Berlin"}, {"language_tag", "de-DE"}});

        secureStore = openSecureStore(true);
        // The fake service's CA goes to all three HTTP clients as an extra root, so that https to
        // the endpoint can be verified.
        const QList<QSslCertificate> trust{service.certificates().caCertificate()};
        HandshakeApi::Settings handshakeSettings;
        handshakeSettings.baseUrl = endpoint->url();
        // The id must be the one the service names in its signed answers; an id missing here is
        // refused as an unknown sig_kid.
        handshakeSettings.signingKeys = {{"sig_s1", service.handshakeSigningPublicKey()}};
        handshakeSettings.extraCaCertificates = trust;
        handshake = std::make_unique<HandshakeApi>(handshakeSettings);
        sessions = std::make_unique<EnvelopeSessionService>(*handshake, crypto);
        DeviceApi::Settings deviceSettings;
        deviceSettings.baseUrl = endpoint->url();
        deviceSettings.extraCaCertificates = trust;
        deviceApi = std::make_unique<DeviceApi>(*sessions, crypto, deviceSettings);
        identity = std::make_unique<DeviceIdentityService>(*secureStore, *deviceApi, crypto);
        ApiClient::Settings apiSettings;
        apiSettings.baseUrl = endpoint->url();
        apiSettings.extraCaCertificates = trust;
        apiSettings.envelopeSessions = sessions.get();
        apiSettings.deviceIdentity = identity.get();
        api = std::make_unique<ApiClient>(apiSettings);
    }

    // Pumps sockets and due timers until the task ends (at most `limit` of real time).
    template <typename T>
    TaskProbe<T> run(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // The probe comes back even when the limit ran out first, so a caller that cannot count on
        // the end checks isDone.
        TaskProbe<T> probe(std::move(task));
        pumpUntil([&probe] { return probe.isDone(); }, limit);
        return probe;
    }

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        // `auto` returns by value, so the result outlives the probe, which is a temporary here.
        return run(std::move(task)).result();
    }

    template <typename Done>
    void pumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // A predicate that never turns true makes this a plain wait for the length of `limit`,
        // useful to show that nothing happens.
        waitUntil(done, limit, *time);
    }

    // The failure of a task that must fail, as the given exception type.
    template <typename E, typename T>
    std::optional<E> failure(QCoro::Task<T> task) {
        TaskProbe<T> probe = run(std::move(task));
        // Empty stands both for a task that did not fail and for one that failed with another
        // type, so one assertion on the optional covers both.
        if (!probe.hasFailed()) return std::nullopt;
        try {
            std::rethrow_exception(probe.error());
        } catch (const E& error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }

    QCoro::Task<HttpResponse> post(const QString& path, std::optional<WireJson> body = std::nullopt,
                                   HttpHeaders headers = {}, WireJson extras = WireJson::object()) {
        return api->post(path, std::move(body), std::move(headers), std::move(extras));
    }

    // Stored secure-store value.
    std::optional<QString> stored(const char* name) { return drive(secureStore->read(QString::fromLatin1(name))); }

    QList<FakeRequest> requestsTo(const char* path) const { return service.requestsTo(QString::fromLatin1(path)); }

    // The order of the members matters: they are destroyed in reverse, so each client goes before
    // the objects it refers to, and the fake time goes last.
    ScopedFakeTime time;
    LogCapture log{*time};
    ScopedSupportDir support;
    ScopedLegacySecretStore legacy;
    FakeNativeHost host;
    FakeDeviceInfo deviceInfo;
    FakeService service;
    FakeEndpoint* https = nullptr;
    FakeEndpoint* http = nullptr;
    FakeEndpoint* endpoint = nullptr;
    std::unique_ptr<SecureStore> secureStore;
    EnvelopeCrypto crypto;
    std::unique_ptr<HandshakeApi> handshake;
    std::unique_ptr<EnvelopeSessionService> sessions;
    std::unique_ptr<DeviceApi> deviceApi;
    std::unique_ptr<DeviceIdentityService> identity;
    std::unique_ptr<ApiClient> api;
};

constexpr char kHandshakePath[] = "/api/v1/app/handshake/init";
constexpr char kRegisterPath[] = "/api/v1/app/device/register";
constexpr char kRefreshPath[] = "/api/v1/app/device/refresh";
constexpr char kHeartbeatPath[] = "/api/v1/app/device/heartbeat";
constexpr char kSitePath[] = "/api/v1/app/config/site";
constexpr char kUserInfoPath[] = "/api/v1/app/user/info";
