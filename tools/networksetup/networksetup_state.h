#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One of a service's three proxies.
struct ProxySetting {
    bool enabled = false;
    std::string server;
    std::int64_t port = 0;

    bool operator==(const ProxySetting&) const = default;
};

struct NetworkService {
    std::string name;
    // A disabled service is listed with a leading "*".
    bool enabled = true;
    // The IPv4 address -getinfo reports; empty for none.
    std::string ip;
    ProxySetting web;
    ProxySetting secureWeb;
    ProxySetting socks;
    std::vector<std::string> bypassDomains;
};

// Makes one verb (for one service, or for any when `service` is unset) slow
// or fail: after `delayMs`, and once the file `gate` exists when one is named
// (for at most kGateLimitMs), a fault with an exit status or an output prints
// that output and exits with that status instead of doing the verb. A gate
// lets a test end a slow call when it is ready, not after a guessed delay.
struct NetworksetupFault {
    static constexpr int kGateLimitMs = 60000;

    std::string verb;
    std::optional<std::string> service;
    std::optional<int> exitStatus;
    std::optional<std::string> output;
    int delayMs = 0;
    std::optional<std::string> gate;

    bool replacesVerb() const { return exitStatus.has_value() || output.has_value(); }
};

// Everything the stand-in tool knows, kept in one JSON file that every run
// reads and writes under an exclusive lock on "<file>.lock": the services,
// the injected faults and the log of every invocation (argument lists, tool
// path first). Plain C++ without Qt, so that a run starts fast.
class NetworksetupState {
public:
    // The state file: $VESK_NETWORKSETUP_STATE, else "networksetup-state.json" in `toolDir`.
    static std::string defaultPath(const std::string& toolDir);
    // A missing file reads as this: one Wi-Fi service and a disabled one.
    static NetworksetupState initial();

    static std::optional<NetworksetupState> fromJson(const std::string& json, std::string* error = nullptr);
    std::string toJson() const;

    // Reads the file (or the initial state), lets `change` edit it and
    // writes it back, all under the lock. False with `error` set on failure.
    static bool update(const std::string& path, const std::function<void(NetworksetupState&)>& change,
                       std::string* error = nullptr);
    static std::optional<NetworksetupState> read(const std::string& path, std::string* error = nullptr);

    NetworkService* service(const std::string& name);
    const NetworkService* service(const std::string& name) const;
    // The first fault for this verb and service (none for verbs without one).
    std::optional<NetworksetupFault> faultFor(const std::string& verb, const std::optional<std::string>& service) const;

    std::vector<NetworkService> services;
    std::vector<NetworksetupFault> faults;
    std::vector<std::vector<std::string>> log;
};
