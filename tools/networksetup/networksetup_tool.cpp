/*
 * Plays a set of network configuration verbs against a state file instead of the system's
 * settings. Each run takes the file's lock twice: first to log the call and look up an injected
 * fault, then, unless the fault replaces the verb, to carry it out. Delays and gates are waited
 * out between the two, with the lock free, so other runs can go on. The verb therefore works on
 * the state as it stands after the wait. Verbs edit that state in memory, and the surrounding
 * update writes it back.
 */
#include "networksetup_tool.h"

#include "networksetup_state.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// Refusals by the verbs exit with this status, while a failed state update exits with 1, so the
// two can be told apart.
constexpr int kErrorStatus = 4;
constexpr char kInvalidParameters[] = "** Error: The parameters were not valid.\n";

NetworksetupTool::Outcome failure(const std::string& text) {
    return {kErrorStatus, text};
}

// Until the file exists, or the limit passes so that a forgotten gate holds
// no run for ever.
void waitForGate(const std::string& path) {
    // The steady clock keeps the limit right even if the wall clock is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(NetworksetupFault::kGateLimitMs);
    struct stat info {};
    while (stat(path.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The verbs that take a service name as their first argument.
bool takesService(const std::string& verb) {
    // An unknown verb also counts as taking a service, so a fault can be looked up for it by
    // service too.
    return !verb.empty() && verb != "-listallnetworkservices";
}

std::string describe(const ProxySetting& proxy) {
    return "Enabled: " + std::string(proxy.enabled ? "Yes" : "No") + "\nServer: " + proxy.server +
           "\nPort: " + std::to_string(proxy.port) + "\nAuthenticated Proxy Enabled: 0\n";
}

// Accepts 0 to 65535 with nothing left over: "8080" gives 8080, while "80x", "+80" and "70000"
// give nothing. The test for a leading minus also turns away "-0", which would otherwise parse as
// 0.
std::optional<std::int64_t> readPort(const std::string& text) {
    std::int64_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '-' || port > 65535)
        return std::nullopt;
    return port;
}

// "192.168.1.23" -> "192.168.1.1".
std::string routerFor(const std::string& ip) {
    const std::size_t lastDot = ip.rfind('.');
    return lastDot == std::string::npos ? ip : ip.substr(0, lastDot) + ".1";
}

}  // namespace

NetworksetupTool::NetworksetupTool(std::string statePath) : m_statePath(std::move(statePath)) {}

NetworksetupTool::Outcome NetworksetupTool::run(const std::vector<std::string>& arguments) const {
    const std::string verb = arguments.size() > 1 ? arguments[1] : std::string();
    const std::optional<std::string> service =
        takesService(verb) && arguments.size() > 2 ? std::optional<std::string>(arguments[2]) : std::nullopt;
    // Filled inside the first update and used after it, once the lock is released.
    std::optional<NetworksetupFault> fault;
    std::string error;
    // The call is logged before any delay, so a slow call shows at once.
    if (!NetworksetupState::update(
            m_statePath,
            [&](NetworksetupState& state) {
                state.log.push_back(arguments);
                fault = state.faultFor(verb, service);
            },
            &error))
        return {1, "networksetup stand-in: " + error + "\n"};
    if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault && fault->gate) waitForGate(*fault->gate);
    // A fault with only an output exits with 0, and one with only a status prints nothing. One
    // with just a delay or gate falls through to the verb.
    if (fault && fault->replacesVerb()) return {fault->exitStatus.value_or(0), fault->output.value_or(std::string())};

    Outcome outcome;
    if (!NetworksetupState::update(
            m_statePath, [&](NetworksetupState& state) { outcome = perform(state, arguments); }, &error))
        return {1, "networksetup stand-in: " + error + "\n"};
    return outcome;
}

// Arguments are checked before anything is assigned, so a refused call leaves the services as they
// were.
NetworksetupTool::Outcome NetworksetupTool::perform(NetworksetupState& state,
                                                    const std::vector<std::string>& arguments) {
    const std::string verb = arguments.size() > 1 ? arguments[1] : std::string();
    // The clamp keeps the start within the list: with the tool path alone it is 1, the end, and
    // the rest is empty.
    const std::vector<std::string> rest(arguments.begin() + std::min<std::size_t>(2, arguments.size()),
                                        arguments.end());

    if (verb == "-listallnetworkservices") {
        if (!rest.empty()) return failure(kInvalidParameters);
        std::string output = "An asterisk (*) denotes that a network service is disabled.\n";
        for (const NetworkService& service : state.services)
            output += (service.enabled ? "" : "*") + service.name + "\n";
        return {0, output};
    }
    if (rest.empty()) return failure(kInvalidParameters);
    NetworkService* service = state.service(rest[0]);
    // Checked before the verb is, so an unknown verb on an unknown service reports the service.
    if (!service) return failure(rest[0] + " is not a recognized network service.\n" + kInvalidParameters);

    if (verb == "-getinfo") {
        if (rest.size() != 1) return failure(kInvalidParameters);
        std::string output = service->ip.empty()
                                 ? "DHCP Configuration\nClient ID: \n"
                                 : "Manual Configuration\nIP address: " + service->ip +
                                       "\nSubnet mask: 255.255.255.0\nRouter: " + routerFor(service->ip) + "\n";
        return {0, output + "IPv6: Automatic\nIPv6 IP address: none\nIPv6 Router: none\n"};
    }
    if (verb == "-getproxybypassdomains") {
        if (rest.size() != 1) return failure(kInvalidParameters);
        // No domains gives a sentence with status 0, so a caller reading one domain per line has
        // to recognise it.
        if (service->bypassDomains.empty()) return {0, "There aren't any bypass domains set on " + rest[0] + ".\n"};
        std::string output;
        for (const std::string& domain : service->bypassDomains) output += domain + "\n";
        return {0, output};
    }
    if (verb == "-setproxybypassdomains") {
        if (rest.size() < 2) return failure(kInvalidParameters);
        // Skips the service name. "Empty" clears the list only when it stands alone; beside other
        // domains it is stored like them.
        const std::vector<std::string> domains(rest.begin() + 1, rest.end());
        // "Empty" is the tool's way to clear the list.
        service->bypassDomains = domains == std::vector<std::string>{"Empty"} ? std::vector<std::string>() : domains;
        return {0, {}};
    }

    // -get<kind>proxy, -set<kind>proxy, -set<kind>proxystate
    const std::pair<const char*, ProxySetting*> kinds[] = {
        {"web", &service->web}, {"secureweb", &service->secureWeb}, {"socksfirewall", &service->socks}};
    // Whole verbs are compared, so "-setwebproxystate" is not taken for "-setwebproxy". The
    // pointers lead into the state, so writes through them are what gets saved.
    for (const auto& [kind, proxy] : kinds) {
        const std::string name = kind;
        if (verb == "-get" + name + "proxy") {
            if (rest.size() != 1) return failure(kInvalidParameters);
            return {0, describe(*proxy)};
        }
        if (verb == "-set" + name + "proxy") {
            // service, host, port, then optionally "on"/"off", user and password.
            if (rest.size() != 3 && rest.size() != 6) return failure(kInvalidParameters);
            // Port 0 passes. The three optional arguments count towards the length but are not
            // stored.
            const std::optional<std::int64_t> port = readPort(rest[2]);
            if (rest[1].empty() || !port) return failure(kInvalidParameters);
            // Like the real tool, setting the server also turns the proxy on.
            *proxy = ProxySetting{true, rest[1], *port};
            return {0, {}};
        }
        if (verb == "-set" + name + "proxystate") {
            // Only the flag changes, so switching off and on again keeps the server and port.
            if (rest.size() != 2 || (rest[1] != "on" && rest[1] != "off")) return failure(kInvalidParameters);
            proxy->enabled = rest[1] == "on";
            return {0, {}};
        }
    }
    return failure(verb + " is not a known command.\n" + kInvalidParameters);
}
