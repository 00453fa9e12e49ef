/*
 * Runs the backup tool as a child process in a new process group and follows it from one reading
 * thread. launch spawns it with stdout and stderr on one pipe and starts readOutput, which splits
 * the output into lines, reports changed percentages, keeps the last lines, then reaps the child
 * and reports its end. running_, pid_ and lines_ are shared under mutex_, and endedChanged_ wakes
 * terminate once the reader has collected the tool; terminate then signals the group and stops and
 * joins the reader.
 */
#include "app/BackupTask.h"

#include "app/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kKeptLines = 40;
// Characters beyond this length are dropped until the line ends, so one endless line cannot grow
// without bound.
constexpr std::size_t kMaxLine = 4096;

}  // namespace

BackupTask::~BackupTask() {
    terminate();
}

int BackupTask::percentIn(const std::string& line) {
    int found = -1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%' || i == 0) continue;
        // Walks back over at most three digits before each '%', so "1234%" reads as 234 and is
        // skipped for being above 100; the last match of at most 100 wins, so "10% then 50%" gives
        // 50.
        std::size_t start = i;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1])) && i - start < 3) --start;
        if (start == i) continue;
        const int value = std::stoi(line.substr(start, i - start));
        if (value <= 100) found = value;
    }
    return found;
}

Status BackupTask::launch(const std::string& program, const std::vector<std::string>& arguments,
                          Callbacks callbacks) {
    std::lock_guard lock(mutex_);
    if (running_) {
        return Status::Busy("a backup is already running");
    }
    // running_ is false here, so the previous reader has collected its tool; the join waits only
    // for its ended callback to return.
    if (reader_.joinable()) reader_.join();  // the previous tool has ended
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the tool; the dup2 actions give it fresh copies on
    // stdout and stderr, which do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Status::IOError(std::string("no pipe: ") + std::strerror(errno));
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (devNull >= 0) posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child the leader of a new group whose id is its pid, which lets
    // terminate signal -pid_ and reach whatever the tool started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    // The tool is found on this process's PATH; it gets only what it needs of the environment.
    ChildEnvironment environment;
    const int spawned =
        ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environment.entries());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    // The parent has dropped its write end, so the reader's read returns 0 once the tool and
    // everything it started have closed theirs.
    if (devNull >= 0) ::close(devNull);
    if (spawned != 0) {
        ::close(fds[0]);
        return Status::IOError("cannot start " + program + ": " + std::strerror(spawned));
    }
    // Both are set under the lock before the reader starts, so isRunning answers true at once and
    // the reader finds the pid it must wait for.
    pid_ = child;
    running_ = true;
    lines_.clear();
    reader_ = std::jthread([this, fd = fds[0], callbacks = std::move(callbacks)](std::stop_token stop) {
        readOutput(fd, callbacks, stop);
    });
    return Status::OK();
}

void BackupTask::readOutput(int fd, Callbacks callbacks, std::stop_token stop) {
    std::string line;
    int lastPercent = -1;
    const auto endLine = [&] {
        if (line.empty()) return;
        const int percent = percentIn(line);
        if (percent >= 0 && percent != lastPercent) {
            lastPercent = percent;
            if (callbacks.progress) callbacks.progress(percent);
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (lines_.size() > kKeptLines) lines_.pop_front();
        line.clear();
    };
    // A stop wakes the reading: a process the tool left behind in another group may still hold
    // the pipe open after the tool itself has ended.
    struct Wake {
        // If eventfd fails, fd stays negative and poll watches only the pipe, so a stop then waits
        // for the pipe to close.
        int fd = ::eventfd(0, EFD_CLOEXEC);
        ~Wake() {
            if (fd >= 0) ::close(fd);
        }
    } wake;
    const std::stop_callback onStop(stop, [&wake] {
        const std::uint64_t one = 1;
        if (wake.fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(wake.fd, &one, sizeof one);
        }
    });
    std::array<char, 4096> buffer{};
    for (;;) {
        std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {wake.fd, POLLIN, 0}}};
        const int ready = ::poll(watched.data(), wake.fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || stop.stop_requested()) break;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            // A carriage return also ends a line, so each redraw of a progress bar counts as a
            // line of its own; empty lines, as between "\r\n", are skipped by endLine.
            if (c == '\n' || c == '\r')
                endLine();
            else if (line.size() < kMaxLine)
                line += c;
        }
    }
    endLine();
    ::close(fd);

    pid_t child = -1;
    {
        std::lock_guard lock(mutex_);
        child = pid_;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives 3, death by SIGTERM (15) gives 143, and 255 covers any other status.
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        pid_ = -1;
        endedChanged_.notify_all();
    }
    // Called after the lock is released, so the callback may call isRunning, lastLines or
    // terminate without a deadlock.
    if (callbacks.ended) callbacks.ended(result);
}

bool BackupTask::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void BackupTask::terminate(std::chrono::milliseconds grace) {
    {
        std::unique_lock lock(mutex_);
        if (running_ && pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            // The wait ends early once readOutput clears running_; if the grace runs out while the
            // tool is not yet collected, the whole group gets SIGKILL.
            if (!endedChanged_.wait_for(lock, grace, [&] { return !running_; }) && pid_ > 0)
                ::kill(-pid_, SIGKILL);
        }
    }
    // A call from the reader thread itself, as from the ended callback, must not join its own
    // thread.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
        // The tool has had its signals: what it still writes is not waited for.
        reader_.request_stop();
        reader_.join();
    }
}

std::vector<std::string> BackupTask::lastLines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}
