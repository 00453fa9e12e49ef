#include "common/SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ctime>
#include <mutex>
#include <string_view>

namespace SafeFiles {

namespace {

// The most names tried for one folder before giving up.
constexpr int kMaxFolderNames = 1000;
// How long a temporary must have lain unwritten before it is taken for stale, in seconds: far
// longer than a writer takes from making it to holding it.
constexpr std::time_t kStaleAfter = 60;

// Whether a name is one an export gives its temporaries: ".<name>.tmp-" and six letters or
// digits.
bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view kTag = ".tmp-";
    constexpr std::size_t kRandom = 6;
    if (name.size() < 1 + 1 + kTag.size() + kRandom || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - kRandom);
    for (const char c : tail)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return name.substr(name.size() - kRandom - kTag.size(), kTag.size()) == kTag;
}

}  // namespace

mode_t CurrentUmask() {
    // Linux shows the mask in /proc (since 4.7); elsewhere it is read the old way, once.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) != 0) continue;
        unsigned mask = 0;
        if (std::sscanf(line.c_str() + 6, "%o", &mask) == 1)
            return static_cast<mode_t>(mask & 0777);
    }
    static const mode_t fallback = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }();
    return fallback;
}

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot refuse to replace: a hard link fails on a taken name alike.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

OptString CreateFreshFolder(const std::string& parent,
                            const std::function<std::string(int)>& nameFor, Status* status,
                            int* errorNumber) {
    if (status) *status = Status::OK();
    if (errorNumber) *errorNumber = 0;
    const auto fail = [&](const std::string& why, int number = 0) -> OptString {
        if (status) *status = Status::IOError(why);
        if (errorNumber) *errorNumber = number;
        return std::nullopt;
    };
    for (int n = 1; n <= kMaxFolderNames; ++n) {
        const std::string path = parent + "/" + nameFor(n);
        // mkdir never follows a link in the last place of the path: a planted link, like
        // anything else under the name, makes it fail with EEXIST.
        if (::mkdir(path.c_str(), 0700) != 0) {
            const int made = errno;
            if (made == EEXIST) continue;
            return fail(path + ": " + std::strerror(made), made);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        const bool ours = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                          info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
        if (fd >= 0) ::close(fd);
        // Swapped for something else between the two calls: leave it alone and give up.
        if (!ours) return fail(path + ": replaced by something else while it was being made");
        return path;
    }
    return fail(parent + ": every name for a new folder is taken");
}

void OpenUpFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, 0777 & ~CurrentUmask());
    ::close(fd);
}

void HoldTemporary(int fd) {
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
}

int RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        // Never a link, a pipe or anything else: only a regular file is opened, and not waited on.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        const bool stale = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime + kStaleAfter <= now &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Removed while this lock is held: a writer that still had it would have kept it.
        if (stale && ::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace SafeFiles
