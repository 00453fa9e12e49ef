#pragma once
// Runs a program as a process of its own for the benchmarks that measure a whole scan: its exit
// status, wall and CPU time and peak resident memory as the kernel counted them (wait4).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace torvane::bench {

struct ChildOptions {
    // Standard output and error of the program go here (created, or truncated).
    std::filesystem::path output;
    // Entries "NAME=value" that replace or extend the environment the program inherits.
    std::vector<std::string> environment;
    // With a value >= 0 the program gets one SIGINT that many seconds after its start.
    double interruptAfter = -1.0;
    // Called every couple of milliseconds while the program runs (for sampling); when empty the
    // benchmark simply waits.
    std::function<void()> whileRunning;
};

struct ChildRun {
    int status = -1;  // exit status, 128 + signal for a program ended by a signal, -1 not started
    double wall = 0.0;
    double cpu = 0.0;
    double peakMegabytes = 0.0;
    // Seconds from the interrupt to the end; negative when none was sent (the run ended first).
    double afterInterrupt = -1.0;
};

// The median of the runs' figures; 0 for none.
double Median(std::vector<double> values);

// arguments[0] is the program, looked up on PATH when it names no folder.
ChildRun RunChild(const std::vector<std::string>& arguments, const ChildOptions& options);

}  // namespace torvane::bench
