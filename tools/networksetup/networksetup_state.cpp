/*
 * Keeps the tool's services, faults and call log in a JSON file that several processes may use at
 * once. Both update and read take an exclusive lock first; update then loads the state, lets the
 * caller change it in memory and swaps the new file in by rename. A missing file stands for the
 * built-in initial state, while a malformed one is an error and is left as it is. fromJson and
 * toJson must agree on key names, or fields are lost on the next update.
 */
#include "networksetup_state.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;

Json proxyToJson(const ProxySetting& proxy) {
    return Json{{"enabled", proxy.enabled}, {"server", proxy.server}, {"port", proxy.port}};
}

// Missing keys take defaults, so {"enabled": true} gives an empty server and port 0. A key of the
// wrong type throws, which fromJson catches.
ProxySetting proxyFromJson(const Json& object) {
    ProxySetting proxy;
    if (!object.is_object()) return proxy;
    proxy.enabled = object.value("enabled", false);
    proxy.server = object.value("server", std::string());
    proxy.port = object.value("port", std::int64_t(0));
    return proxy;
}

// Holds the exclusive lock on "<state>.lock" while it lives.
class StateLock {
public:
    // The lock sits on a separate file because the rename in writeUnlocked replaces the state
    // file, and a lock on the old one would no longer keep out a process opening the new one.
    // Close-on-exec keeps a child program from inheriting the descriptor and holding the lock on.
    explicit StateLock(const std::string& statePath) {
        m_fd = open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        // Waits until the lock is free. A signal may interrupt the wait, which is retried; other
        // errors leave the object without a lock, as isHeld reports.
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~StateLock() {
        // Closing the descriptor releases the lock. The lock file itself stays for the next run.
        if (m_fd >= 0) close(m_fd);
    }
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The caller must hold the StateLock.
std::optional<NetworksetupState> readUnlocked(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // No file yet means a first run. The initial state is only returned here; it reaches the
        // disk with the next update.
        if (errno == ENOENT) return NetworksetupState::initial();
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    return NetworksetupState::fromJson(contents.str(), error);
}

// Written beside and renamed over the file; no sync to disk, since the
// state only has to outlive one test, and every tool run writes it.
bool writeUnlocked(const std::string& path, const NetworksetupState& state, std::string* error) {
    // Being in the same directory keeps the rename within one file system. The fixed name cannot
    // clash, because the caller holds the exclusive lock.
    const std::string temporary = path + ".new";
    {
        // The surrounding block closes the stream, and so flushes its buffer, before the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << state.toJson();
        if (!file) {
            if (error) *error = "cannot write " + temporary;
            return false;
        }
    }
    // The rename swaps the whole file in one step; if it fails, the old state stays in place.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot replace " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// An empty variable counts as unset. A tool directory of "/tmp/bin" then gives
// "/tmp/bin/networksetup-state.json".
std::string NetworksetupState::defaultPath(const std::string& toolDir) {
    if (const char* fromEnvironment = std::getenv("VESK_NETWORKSETUP_STATE"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return toolDir + "/networksetup-state.json";
}

// One enabled service with an address and one disabled without, so both cases exist before a test
// writes any state.
NetworksetupState NetworksetupState::initial() {
    NetworksetupState state;
    NetworkService wifi;
    wifi.name = "Wi-Fi";
    wifi.ip = "192.168.1.23";
    NetworkService bluetooth;
    bluetooth.name = "Bluetooth PAN";
    bluetooth.enabled = false;
    state.services = {wifi, bluetooth};
    return state;
}

// Absent keys take defaults, but one value of the wrong type rejects the whole file, and the
// partly filled state is dropped.
std::optional<NetworksetupState> NetworksetupState::fromJson(const std::string& json, std::string* error) {
    const Json root = Json::parse(json, nullptr, false);
    if (!root.is_object()) {
        if (error) *error = "state file is not a JSON object";
        return std::nullopt;
    }
    NetworksetupState state;
    // The parse above does not throw, but value() and get() do on a type mismatch, for example a
    // "port" given as "8080".
    try {
        for (const Json& object : root.value("services", Json::array())) {
            NetworkService service;
            service.name = object.value("name", std::string());
            // A service counts as enabled unless the file says otherwise, whereas a proxy without
            // the key is off.
            service.enabled = object.value("enabled", true);
            service.ip = object.value("ip", std::string());
            service.web = proxyFromJson(object.value("web", Json()));
            service.secureWeb = proxyFromJson(object.value("secureWeb", Json()));
            service.socks = proxyFromJson(object.value("socks", Json()));
            service.bypassDomains = object.value("bypass", std::vector<std::string>());
            state.services.push_back(service);
        }
        for (const Json& object : root.value("faults", Json::array())) {
            NetworksetupFault fault;
            fault.verb = object.value("verb", std::string());
            // An absent key leaves the optional unset, which differs from an empty string:
            // faultFor treats an unset service as matching any.
            if (object.contains("service")) fault.service = object["service"].get<std::string>();
            if (object.contains("exit")) fault.exitStatus = object["exit"].get<int>();
            if (object.contains("output")) fault.output = object["output"].get<std::string>();
            fault.delayMs = object.value("delayMs", 0);
            if (object.contains("gate")) fault.gate = object["gate"].get<std::string>();
            state.faults.push_back(fault);
        }
        state.log = root.value("log", std::vector<std::vector<std::string>>());
    } catch (const Json::exception& failure) {
        if (error) *error = std::string("state file is malformed: ") + failure.what();
        return std::nullopt;
    }
    return state;
}

std::string NetworksetupState::toJson() const {
    Json serviceArray = Json::array();
    for (const NetworkService& service : services) {
        serviceArray.push_back(Json{
            {"name", service.name},
            {"enabled", service.enabled},
            {"ip", service.ip},
            {"web", proxyToJson(service.web)},
            {"secureWeb", proxyToJson(service.secureWeb)},
            {"socks", proxyToJson(service.socks)},
            {"bypass", service.bypassDomains},
        });
    }
    Json faultArray = Json::array();
    for (const NetworksetupFault& fault : faults) {
        Json object{{"verb", fault.verb}, {"delayMs", fault.delayMs}};
        // Unset optionals are left out, not written as null, because fromJson would reject a null
        // here as malformed.
        if (fault.service) object["service"] = *fault.service;
        if (fault.exitStatus) object["exit"] = *fault.exitStatus;
        if (fault.output) object["output"] = *fault.output;
        if (fault.gate) object["gate"] = *fault.gate;
        faultArray.push_back(object);
    }
    return Json{{"services", serviceArray}, {"faults", faultArray}, {"log", log}}.dump(2);
}

// The lock spans the read, the change and the write, so two runs cannot overwrite each other's
// changes. The callback must not call read or update on the same path: they would open the lock
// file again and wait for a lock this call already holds.
bool NetworksetupState::update(const std::string& path, const std::function<void(NetworksetupState&)>& change,
                               std::string* error) {
    const StateLock lock(path);
    if (!lock.isHeld()) {
        if (error) *error = "cannot lock " + path + ".lock: " + std::strerror(errno);
        return false;
    }
    std::optional<NetworksetupState> state = readUnlocked(path, error);
    // Stops before the write, so a malformed file is not replaced.
    if (!state) return false;
    change(*state);
    return writeUnlocked(path, *state, error);
}

// Uses the same exclusive lock as update, so it waits for a running change to finish.
std::optional<NetworksetupState> NetworksetupState::read(const std::string& path, std::string* error) {
    const StateLock lock(path);
    if (!lock.isHeld()) {
        if (error) *error = "cannot lock " + path + ".lock";
        return std::nullopt;
    }
    return readUnlocked(path, error);
}

// Points into the services vector, so adding or removing services can invalidate the result. The
// first of several equal names wins; an unknown name gives null.
NetworkService* NetworksetupState::service(const std::string& name) {
    for (NetworkService& candidate : services) {
        if (candidate.name == name) return &candidate;
    }
    return nullptr;
}

const NetworkService* NetworksetupState::service(const std::string& name) const {
    // The cast is sound because the other overload only searches and changes nothing.
    return const_cast<NetworksetupState*>(this)->service(name);
}

// The first match in list order wins, so a specific fault must stand before a general one for the
// same verb.
std::optional<NetworksetupFault> NetworksetupState::faultFor(const std::string& verb,
                                                             const std::optional<std::string>& service) const {
    for (const NetworksetupFault& fault : faults) {
        if (fault.verb != verb) continue;
        // A fault for "Wi-Fi" is passed over for another service and also for a call without one,
        // since an empty optional never equals a set one.
        if (fault.service && fault.service != service) continue;
        return fault;
    }
    return std::nullopt;
}
