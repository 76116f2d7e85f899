#pragma once

// The environment variable a launcher sets to its CLOCK_MONOTONIC time, in
// nanoseconds, just before it executes the program (bench/launch_clock), so
// the program can time its start more finely than the kernel's start time of
// a process allows. Plain C++: the launcher links nothing else.
inline constexpr char kLaunchMonotonicVariable[] = "VESK_LAUNCH_MONOTONIC_NS";
