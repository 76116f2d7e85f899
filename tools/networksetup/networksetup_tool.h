#pragma once

#include <string>
#include <vector>

class NetworksetupState;

// The verbs of the network configuration tool that the helper and the
// client's tamper check use, with the real tool's arguments and output,
// played against the state file.
class NetworksetupTool {
public:
    struct Outcome {
        int exitStatus = 0;
        std::string output;
    };

    explicit NetworksetupTool(std::string statePath);

    // `arguments` as the process got them, tool path first. Logs the call,
    // applies an injected fault if one matches, otherwise runs the verb.
    Outcome run(const std::vector<std::string>& arguments) const;

    // The verb alone against a state held in memory.
    static Outcome perform(NetworksetupState& state, const std::vector<std::string>& arguments);

private:
    std::string m_statePath;
};
