#include "networksetup_state.h"
#include "networksetup_tool.h"

#include <cstdio>
#include <string>
#include <vector>

// Stand-in for /usr/sbin/networksetup: the same arguments and output for the
// verbs this system uses, its state in a JSON file ($VESK_NETWORKSETUP_STATE,
// else beside the path it was run by: the helper clears its environment).
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const std::string self = argc > 0 ? argv[0] : std::string();
    const std::size_t slash = self.rfind('/');
    const std::string toolDir = slash == std::string::npos ? "." : self.substr(0, slash);
    const NetworksetupTool tool(NetworksetupState::defaultPath(toolDir));
    const NetworksetupTool::Outcome outcome = tool.run(arguments);
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    std::fflush(stdout);
    return outcome.exitStatus;
}
