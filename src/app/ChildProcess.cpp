#include "app/ChildProcess.h"

#include "common/Log.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

extern char** environ;

namespace {

// Both ends close on exec; the child gets its copies through dup2, which clears that flag.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Pipe() {
        close(read);
        close(write);
    }
};

// What every tool may need; more are named by TORVANE_CHILD_ENVIRONMENT.
constexpr std::string_view kPassed[] = {
    "PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ", "TMPDIR", "XDG_RUNTIME_DIR",
    "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "LD_LIBRARY_PATH", "USBMUXD_SOCKET_ADDRESS",
    "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
// Never passed, whatever names it.
constexpr std::string_view kSecrets[] = {"TORVANE_BACKUP_PASSWORD"};

void LogFailure(const std::string& what, const std::string& program, int error) {
    Log::Warning("runThisCmd: " + what + " " + program + ": " + std::strerror(error));
}

}  // namespace

bool ChildEnvironment::passes(const std::string& name, const std::vector<std::string>& named) {
    if (std::find(std::begin(kSecrets), std::end(kSecrets), name) != std::end(kSecrets)) return false;
    if (name.rfind("LC_", 0) == 0) return true;
    return std::find(std::begin(kPassed), std::end(kPassed), name) != std::end(kPassed) ||
           std::find(named.begin(), named.end(), name) != named.end();
}

ChildEnvironment::ChildEnvironment() {
    std::vector<std::string> named;
    if (const char* list = std::getenv("TORVANE_CHILD_ENVIRONMENT")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            if (comma > 0) named.emplace_back(rest.substr(0, comma));
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        if (passes(std::string(text.substr(0, equals)), named)) entries_.emplace_back(text);
    }
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

std::string ChildProcess::runThisCmd(const std::string& program,
                                     const std::vector<std::string>& args) {
    Pipe input, output;
    if (!input.open() || !output.open()) {
        LogFailure("no pipe for", program, errno);
        return {};
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    pid_t child = -1;
    ChildEnvironment environment;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.entries());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        LogFailure("cannot start", program, spawned);
        return {};
    }

    // The child reads an empty input; our copy of its output's write end must go, or the read
    // below would never see the end.
    Pipe::close(input.read);
    Pipe::close(input.write);
    Pipe::close(output.write);

    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(output.read, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            LogFailure("cannot read the output of", program, errno);
            break;
        }
        if (n == 0) break;
        const std::size_t room = kMaxOutputBytes - text.size();
        text.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    }
    Pipe::close(output.read);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return text;
}
