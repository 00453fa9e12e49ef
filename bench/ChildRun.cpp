/*
 * Runs a program as a child process and reports how it ended, with its wall time, CPU time and
 * peak memory. The program is started with posix_spawnp, its standard output and error going to
 * one file. Its environment is the inherited one, with each entry of options.environment replacing
 * the entry of the same name or adding to it. When a sampling callback or an interrupt time is
 * set, the child is polled every one or two milliseconds; otherwise the code simply blocks until
 * it ends. The rusage that wait4 fills in supplies the CPU time and the peak resident size.
 */
#include "ChildRun.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, which is copied entry by entry into the child's.
extern char** environ;

namespace torvane::bench {

// Takes its argument by value, so the sort leaves the caller's vector untouched. For example, {3,
// 1, 2} gives 2, and {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

namespace {

// Compares only the part before the first '=', so "PATH=/a" matches "PATH=/b". An entry without
// '=' is compared whole, because substr up to npos keeps the entire string.
bool SameName(const std::string& a, const std::string& b) {
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    return name(a) == name(b);
}

// For example, 2 s and 500000 µs give 2.5.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

ChildRun RunChild(const std::vector<std::string>& arguments, const ChildOptions& options) {
    ChildRun run;
    if (arguments.empty()) return run;
    std::vector<char*> argv;
    // Points into the strings of arguments, which outlive the spawn; the const_cast only fits the
    // char* prototype.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string inherited = *entry;
        bool replaced = false;
        // An inherited entry that an option names is dropped, so the option's value is the only
        // one the child sees.
        for (const std::string& own : options.environment) replaced = replaced || SameName(inherited, own);
        if (!replaced) environment.push_back(inherited);
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 must be opened before the dup2 below copies it onto 2, so that both streams
    // land in the one file.
    posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The clock starts before the spawn, so the wall time includes the program's start-up.
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself rather than setting errno; run.status is left
    // at -1.
    if (spawned != 0) {
        std::cerr << "cannot start " << arguments[0] << ": " << std::strerror(spawned) << '\n';
        return run;
    }

    int status = 0;
    rusage usage{};
    bool ended = false;
    std::chrono::steady_clock::time_point interrupted{};
    const bool polling = options.whileRunning || options.interruptAfter >= 0;
    const auto due = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(std::max(options.interruptAfter, 0.0)));
    while (polling && !ended) {
        if (options.whileRunning) options.whileRunning();
        // With WNOHANG, wait4 returns 0 while the child still runs, and returns the child's pid
        // once it has ended, filling in status and usage.
        if (wait4(child, &status, WNOHANG, &usage) == child) {
            ended = true;
            break;
        }
        // A default time_point means no SIGINT has been sent yet, so only one is ever sent.
        if (options.interruptAfter >= 0 && interrupted == std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() >= due) {
            interrupted = std::chrono::steady_clock::now();
            kill(child, SIGINT);
        }
        usleep(options.whileRunning ? 2000 : 1000);
    }
    // Blocks, repeating the wait until it reports the child, when no polling happened.
    while (!ended && wait4(child, &status, 0, &usage) < 0) {
    }
    const auto finished = std::chrono::steady_clock::now();
    run.wall = std::chrono::duration<double>(finished - started).count();
    if (interrupted != std::chrono::steady_clock::time_point{})
        run.afterInterrupt = std::chrono::duration<double>(finished - interrupted).count();
    run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // For example, a child ended by SIGINT (2) reports 130.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // ru_maxrss is taken as kilobytes, so dividing by 1024 gives megabytes.
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

}  // namespace torvane::bench
