#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The environment a child process starts with: only what a tool needs to run, find its
// libraries and the device multiplexer, and speak the user's language (PATH, HOME, USER,
// LOGNAME, LANG, LANGUAGE, LC_*, TZ, TMPDIR, the XDG base folders, LD_LIBRARY_PATH,
// USBMUXD_SOCKET_ADDRESS and the sanitizer runtimes' options), plus the variables that
// TORVANE_CHILD_ENVIRONMENT names (a comma-separated list, for a tool that needs more). Never the
// program's own settings, and never a secret: the backup password is not passed even when named.
class ChildEnvironment {
public:
    // From the current environment.
    ChildEnvironment();
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // Whether a variable of that name reaches a child (`named`: what TORVANE_CHILD_ENVIRONMENT
    // lists).
    static bool passes(const std::string& name, const std::vector<std::string>& named);

    // For posix_spawn: the entries, then a null pointer; valid while this object lives.
    char* const* entries() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// Runs a program as a child process, without a shell: the arguments reach it exactly as given,
// and its environment is a ChildEnvironment.
//
// It stands apart from the live path: the backup tool is started by BackupTask with a
// ChildEnvironment of its own, and nothing calls runThisCmd; it is kept, with its tests.
class ChildProcess {
public:
    // Output beyond this is read and dropped, so a chatty child can neither block on a full
    // pipe nor make us hold its whole output.
    static constexpr std::size_t kMaxOutputBytes = 16u << 20;

    // Starts the program at the path with the arguments (not counting the program itself), its
    // standard input a pipe that is closed at once and its standard output a pipe; reads the
    // output to the end, waits for the child and returns the output (UTF-8 as the child wrote
    // it). Empty, with a line on stderr, when the program cannot be started.
    static std::string runThisCmd(const std::string& program, const std::vector<std::string>& args);
};
