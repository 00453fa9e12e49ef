#include "common/BackupFiles.h"

#include "common/Log.h"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

bool StatRegular(const std::string& path, struct stat& info) {
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The path with every link resolved; none when it cannot be resolved.
OptString Resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

struct Sources {
    std::mutex mutex;
    // By the folder as given and as resolved.
    std::map<std::string, std::shared_ptr<BackupFileSource>> byFolder;
    std::atomic<std::size_t> count{0};
};

Sources& TheSources() {
    static Sources* sources = new Sources();  // never destroyed: used by ending threads
    return *sources;
}

}  // namespace

void BackupFiles::attach(const std::string& backupDirectory, std::shared_ptr<BackupFileSource> source) {
    Sources& s = TheSources();
    std::lock_guard lock(s.mutex);
    const std::string folder = WithoutTrailingSlashes(backupDirectory);
    s.byFolder[folder] = source;
    if (const OptString real = Resolved(folder)) s.byFolder[*real] = source;
    s.count = s.byFolder.size();
}

void BackupFiles::detach(const std::string& backupDirectory, const BackupFileSource* source) {
    Sources& s = TheSources();
    std::lock_guard lock(s.mutex);
    (void)backupDirectory;
    for (auto it = s.byFolder.begin(); it != s.byFolder.end();)
        it = it->second.get() == source ? s.byFolder.erase(it) : std::next(it);
    s.count = s.byFolder.size();
}

std::shared_ptr<BackupFileSource> BackupFiles::sourceOf(const std::string& backupDirectory) {
    Sources& s = TheSources();
    if (s.count.load() == 0 || backupDirectory.empty()) return nullptr;
    const std::string folder = WithoutTrailingSlashes(backupDirectory);
    {
        std::lock_guard lock(s.mutex);
        if (const auto found = s.byFolder.find(folder); found != s.byFolder.end()) return found->second;
    }
    const OptString real = Resolved(folder);
    if (!real) return nullptr;
    std::lock_guard lock(s.mutex);
    const auto found = s.byFolder.find(*real);
    return found != s.byFolder.end() ? found->second : nullptr;
}

bool BackupFiles::staysInside(const std::string& backupDirectory, const std::string& path) {
    std::string folder = backupDirectory;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (folder.empty() || path.size() <= prefix.size() ||
        path.compare(0, prefix.size(), prefix) != 0)
        return false;
    // Each part below the folder, from the first down: plain folders and files need no more.
    bool linked = false;
    for (std::size_t slash = path.find('/', prefix.size());; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        struct stat info {};
        if (::lstat(part.c_str(), &info) != 0) return false;
        if (S_ISLNK(info.st_mode)) {
            linked = true;
            break;
        }
        if (slash == std::string::npos) break;
    }
    if (!linked) return true;
    const OptString target = Resolved(path);
    const OptString root = Resolved(folder);
    const bool inside = target && root && (*root == "/" || target->rfind(*root + "/", 0) == 0);
    if (!inside)
        Log::Warning("backup: " + path +
                     " is a link that leads out of the backup folder; it is not followed");
    return inside;
}

OptString BackupFiles::locate(const std::string& backupDirectory, const std::string& fileName) {
    // A name that could climb out of the folder is no backup name.
    if (backupDirectory.empty() || fileName.empty() || fileName.find('/') != std::string::npos ||
        fileName == "." || fileName == "..")
        return std::nullopt;
    if (const auto source = sourceOf(backupDirectory)) return source->locate(fileName);
    return locateAsStored(backupDirectory, fileName);
}

OptString BackupFiles::locateAsStored(const std::string& backupDirectory, const std::string& fileName) {
    if (backupDirectory.empty() || fileName.empty() || fileName.find('/') != std::string::npos ||
        fileName == "." || fileName == "..")
        return std::nullopt;
    struct stat info {};
    std::string flat = backupDirectory + "/" + fileName;
    if (StatRegular(flat, info) && staysInside(backupDirectory, flat)) return flat;
    if (fileName.size() > 2) {
        std::string sharded = backupDirectory + "/" + fileName.substr(0, 2) + "/" + fileName;
        if (StatRegular(sharded, info) && staysInside(backupDirectory, sharded)) return sharded;
    }
    return std::nullopt;
}

bool BackupFiles::holdsNonEmpty(const std::string& backupDirectory, const std::string& fileName) {
    const OptString path = locate(backupDirectory, fileName);
    if (!path) return false;
    const std::optional<std::uint64_t> size = ReaderFiles::sizeOf(*path);
    return size && *size > 0;
}
