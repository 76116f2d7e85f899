/*
 * Supplies fakes that replace the session, tunnel, region, poller, diagnostics, device and network
 * services in tests. A test sets their public fields to choose the answers and later reads
 * counters and lists to see which calls came in. Registered and FakeDeviceInfo install themselves
 * process-wide when built and undo it when destroyed, so they have to outlive the code that looks
 * them up.
 */
#pragma once

#include "api/session_service_interface.h"
#include "api/vpn_connection_interface.h"
#include "core/region_service_interface.h"
#include "core/service_registry.h"
#include "platform/device_info.h"
#include "referral/event_poller_interface.h"
#include "support/diagnostics_controller_interface.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// Stand-ins for the neighbours the envelope and the heartbeat reach through
// the registry, each recording what it was asked.

class RecordingSession final : public SessionServiceInterface {
public:
    // An argument left out stays nullopt and can be told from an empty string.
    struct Clear {
        std::optional<QString> reason;
        std::optional<QString> path;
    };
    bool isSignedIn() const override { return signedIn; }
    QString sessionToken() const override { return token; }
    QCoro::Task<> clearSession(std::optional<QString> reason, std::optional<QString> path) override {
        // QCoro tasks start at once, so the call is recorded even before the caller awaits it.
        // signedIn and token stay as they are; a test that needs a signed-out state sets it
        // itself.
        clears.append({std::move(reason), std::move(path)});
        co_return;
    }
    bool signedIn = false;
    QString token;
    QList<Clear> clears;
};

class RecordingVpn final : public VpnConnectionInterface {
public:
    VpnStatus status() const override { return current; }
    QCoro::Task<> disconnectTunnel() override {
        // Only counts: current keeps its value, so status() answers the same after a disconnect.
        ++disconnects;
        co_return;
    }
    VpnStatus current = VpnStatus::disconnected;
    int disconnects = 0;
};

class RecordingRegion final : public RegionServiceInterface {
public:
    std::optional<QString> currentCountry() const override { return country; }
    std::optional<QString> source() const override { return verdictSource; }
    QCoro::Task<> applyServerOverride(std::optional<QString> code) override {
        // A call without a code adds a nullopt entry, so the list's size is the number of calls.
        // country does not follow the override.
        overrides.append(std::move(code));
        co_return;
    }
    std::optional<QString> country;
    std::optional<QString> verdictSource;
    QList<std::optional<QString>> overrides;
};

class RecordingPoller final : public EventPollerInterface {
public:
    QCoro::Task<> pollOnce() override {
        ++polls;
        co_return;
    }
    int polls = 0;
};

class RecordingDiagnostics final : public DiagnosticsControllerInterface {
public:
    QCoro::Task<> expireCoreLogCaptureWindow() override {
        ++checks;
        co_return;
    }
    int checks = 0;
};

// Device and package facts a test sets; installed for the process while it lives.
class FakeDeviceInfo final : public DeviceFactsReader {
public:
    FakeDeviceInfo() { DeviceFactsReader::setInstance(this); }
    // Sets no reader at all and does not bring back an earlier one, so two of these must not
    // overlap.
    ~FakeDeviceInfo() override { DeviceFactsReader::setInstance(nullptr); }
    FakeDeviceInfo(const FakeDeviceInfo&) = delete;
    FakeDeviceInfo& operator=(const FakeDeviceInfo&) = delete;

    DeviceFacts device() const override {
        // Only device() fails when deviceFailure is set; package() still answers, so a test can
        // lose one half of the facts and keep the other.
        if (deviceFailure) throw std::runtime_error(deviceFailure->toStdString());
        return facts;
    }
    PackageFacts package() const override { return packageFacts; }

    DeviceFacts facts{"Debian GNU/Linux 12 (bookworm)", "studio-desk", "ThinkPad X1 Carbon"};
    PackageFacts packageFacts{"1.4.2", "142"};
    std::optional<QString> deviceFailure;
};

// Registers an object under T in the process-wide registry while it lives.
template <typename T, typename Object>
class Registered {
public:
    Registered() : Registered(std::make_shared<Object>()) {}
    // Takes a shared object, so one fake can be registered under several interfaces through
    // several guards.
    explicit Registered(std::shared_ptr<Object> object) : m_object(std::move(object)) {
        ServiceRegistry::instance().put<T>(m_object);
    }
    // Removes by the type T and not by object, so two guards for the same T must not overlap.
    ~Registered() { ServiceRegistry::instance().remove<T>(); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

    Object* operator->() { return m_object.get(); }
    Object& operator*() { return *m_object; }

private:
    std::shared_ptr<Object> m_object;
};

#include "api/network_stack_interface.h"

class FixedNetworkStack final : public NetworkStackInterface {
public:
    NetworkStack currentStack() const override { return stack; }
    // Read afresh on each call, so a test may change it between two requests.
    NetworkStack stack = NetworkStack::unknown;
};
