/*
 * Builds the client's handshake, session, device and identity services over a fake HTTP service
 * listening on localhost. Handshake and device calls share one endpoint; the sessions use the
 * handshake API, and the identity service uses the device API and the secure store. Benchmarks
 * then ask for clients with or without the envelope, both talking to the same server.
 */
#pragma once

#include "api/api_client.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/envelope_crypto.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "bench_app.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/secure_store.h"
#include "fake_service.h"

#include <QTemporaryDir>

#include <memory>

// The client's envelope services against the fake service on loopback
// (plain HTTP, so TLS does not blur the envelope's own cost).
struct EnvelopeBench {
    EnvelopeBench() {
        ensureBenchApp();
        AppLog::setConsoleEnabled(false);
        AppPaths::setApplicationSupportDirectory(support.path());
        endpoint = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
        HandshakeApi::Settings handshakeSettings;
        handshakeSettings.baseUrl = endpoint->url();
        handshakeSettings.signingKeys = {{"sig_s1", service.handshakeSigningPublicKey()}};
        handshake = std::make_unique<HandshakeApi>(handshakeSettings);
        sessions = std::make_unique<EnvelopeSessionService>(*handshake, crypto);
        DeviceApi::Settings deviceSettings;
        deviceSettings.baseUrl = endpoint->url();
        deviceApi = std::make_unique<DeviceApi>(*sessions, crypto, deviceSettings);
        secureStore = openSecureStore(true);
        identity = std::make_unique<DeviceIdentityService>(*secureStore, *deviceApi, crypto);
    }
    // Runs before the members are destroyed, so the path is reset while the temporary directory
    // still exists.
    ~EnvelopeBench() { AppPaths::setApplicationSupportDirectory({}); }

    // The caller owns the result, but an enveloped client is given raw pointers into this object
    // and must be destroyed first.
    std::unique_ptr<ApiClient> client(bool enveloped) {
        ApiClient::Settings settings;
        settings.baseUrl = endpoint->url();
        if (enveloped) {
            settings.envelopeSessions = sessions.get();
            settings.deviceIdentity = identity.get();
        }
        return std::make_unique<ApiClient>(settings);
    }

    // Members are destroyed in reverse order, so a service goes before those it was built on, and
    // this directory goes last.
    QTemporaryDir support;
    FakeService service;
    FakeEndpoint* endpoint = nullptr;
    EnvelopeCrypto crypto;
    std::unique_ptr<HandshakeApi> handshake;
    std::unique_ptr<EnvelopeSessionService> sessions;
    std::unique_ptr<DeviceApi> deviceApi;
    std::unique_ptr<SecureStore> secureStore;
    std::unique_ptr<DeviceIdentityService> identity;
};
