// launch_clock <program> [arguments...]: runs the program with this moment's
// CLOCK_MONOTONIC time in the environment (VESK_LAUNCH_MONOTONIC_NS, in
// nanoseconds), taken just before the exec. The client and the start-up
// benchmark's yardsticks measure their first frame from it, finer than the
// kernel's start time of a process, which counts in ticks of 10 ms.
#include "platform/launch_clock_variable.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch_clock <program> [arguments...]\n");
        return 2;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string nanoseconds = std::to_string((long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    setenv(kLaunchMonotonicVariable, nanoseconds.c_str(), 1);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
