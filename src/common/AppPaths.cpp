/*
 * Resolves the per-user folders the program uses. A path set through a setter comes first, then an
 * absolute XDG environment value, then a default under the home folder; the home folder comes from
 * $HOME, then the user database, then /tmp. The overrides are one process-wide set guarded by a
 * mutex, so setters and getters may run on different threads. ensurePrivateDirectory creates a
 * folder and its missing parents, then checks that the folder is owned by the effective user and
 * has mode 0700. fileAddress turns a path into a percent-encoded file address.
 */
#include "common/AppPaths.h"

#include "common/Log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

// The folder the build was configured with; an installed build would point this at its share
// folder.
#ifndef TORVANE_SOURCE_RESOURCES_DIR
#define TORVANE_SOURCE_RESOURCES_DIR "/usr/share/torvane/resources"
#endif

namespace {

constexpr const char* kAppFolder = "torvane";

// A field left unset (nullopt) lets the environment or the default decide.
struct Overrides {
    std::mutex mutex;
    OptString documents;
    OptString config;
    OptString data;
    OptString cache;
    OptString state;
    OptString resources;
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

// The size > 1 test keeps the root itself: "/a//" becomes "/a", while "/" stays "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

OptString readOverride(OptString Overrides::*field) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    // Returns a copy taken under the lock, so the caller never holds the mutex.
    return o.*field;
}

void writeOverride(OptString Overrides::*field, const OptString& path) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    // An empty string clears the override just as nullopt does.
    if (path && !path->empty())
        o.*field = withoutTrailingSlashes(*path);
    else
        o.*field = std::nullopt;
}

// An environment value usable as a base folder. The XDG rules ignore relative paths.
OptString absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return withoutTrailingSlashes(value);
}

std::string homeDirectory() {
    if (OptString home = absoluteFromEnvironment("HOME")) return *home;
    // No usable $HOME (a service environment): ask the user database.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns nonzero (and a null found) when the entry is missing or its strings do
    // not fit the buffer, and a relative pw_dir is rejected too; every such case falls to /tmp.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return withoutTrailingSlashes(found->pw_dir);
    }
    Log::Line(Log::Level::Warning) << "AppPaths: no home directory known, using /tmp";
    return "/tmp";
}

std::string xdgLocation(OptString Overrides::*field, const char* variable,
                        const char* homeRelative) {
    // An override is used exactly as set, without the app folder appended.
    if (OptString set = readOverride(field)) return *set;
    const std::string base =
        absoluteFromEnvironment(variable).value_or(homeDirectory() + "/" + homeRelative);
    return base + "/" + kAppFolder;
}

bool makeDirectory(const std::string& path) {
    // EEXIST counts as success even when the entry is a file or a link; the open with O_DIRECTORY
    // and O_NOFOLLOW in ensurePrivateDirectory rejects those afterwards.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    Log::Error("AppPaths: cannot create " + path + ": " + std::strerror(errno));
    return false;
}

}  // namespace

std::string AppPaths::documentsDirectory() {
    if (OptString set = readOverride(&Overrides::documents)) return *set;
    // Unlike the other folders, documents get no app subfolder.
    if (OptString fromEnvironment = absoluteFromEnvironment("XDG_DOCUMENTS_DIR"))
        return *fromEnvironment;
    return homeDirectory() + "/Documents";
}

std::string AppPaths::configDirectory() {
    return xdgLocation(&Overrides::config, "XDG_CONFIG_HOME", ".config");
}

std::string AppPaths::dataDirectory() {
    return xdgLocation(&Overrides::data, "XDG_DATA_HOME", ".local/share");
}

std::string AppPaths::cacheDirectory() {
    return xdgLocation(&Overrides::cache, "XDG_CACHE_HOME", ".cache");
}

std::string AppPaths::stateDirectory() {
    return xdgLocation(&Overrides::state, "XDG_STATE_HOME", ".local/state");
}

std::string AppPaths::workingDirectory() {
    std::string path = cacheDirectory() + "/work";
    // The work folder is created and checked on every call.
    ensurePrivateDirectory(path);
    return path;
}

std::string AppPaths::resourcesDirectory() {
    if (OptString set = readOverride(&Overrides::resources)) return *set;
    const char* fromEnvironment = std::getenv("TORVANE_RESOURCES_DIR");
    // An empty value is ignored, but unlike the XDG values a relative path is accepted here.
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0')
        return withoutTrailingSlashes(fromEnvironment);
    return withoutTrailingSlashes(TORVANE_SOURCE_RESOURCES_DIR);
}

std::string AppPaths::readmePath() {
    const std::string installed = resourcesDirectory() + "/README.md";
    std::error_code error;
    // The error_code overload keeps a stat failure from throwing; such a failure counts as "not a
    // file" and falls back to the README path the build names.
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    return TORVANE_SOURCE_README;
}

std::string AppPaths::fileAddress(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            address += c;
        else {
            address += '%';
            address += kHex[byte >> 4];
            address += kHex[byte & 15];
        }
    }
    return address;
}

void AppPaths::setDocumentsDirectory(const OptString& path) {
    writeOverride(&Overrides::documents, path);
}
void AppPaths::setConfigDirectory(const OptString& path) {
    writeOverride(&Overrides::config, path);
}
void AppPaths::setDataDirectory(const OptString& path) {
    writeOverride(&Overrides::data, path);
}
void AppPaths::setCacheDirectory(const OptString& path) {
    writeOverride(&Overrides::cache, path);
}
void AppPaths::setStateDirectory(const OptString& path) {
    writeOverride(&Overrides::state, path);
}
void AppPaths::setResourcesDirectory(const OptString& path) {
    writeOverride(&Overrides::resources, path);
}

bool AppPaths::ensurePrivateDirectory(const std::string& requested) {
    const std::string path = withoutTrailingSlashes(requested);
    // Only an empty request gives an empty path here.
    if (path.empty()) return false;

    // Missing parents are made one by one, each private, as the XDG rules ask.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!makeDirectory(path.substr(0, slash))) return false;
    }
    if (!makeDirectory(path)) return false;

    // Opened without following a link, so the checks and the mode change apply to this very folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Log::Warning("AppPaths: " + path +
                     " is not a usable folder (a link or a file?): " + std::strerror(errno));
        return false;
    }
    bool ok = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Log::Error("AppPaths: cannot inspect " + path + ": " + std::strerror(errno));
        ok = false;
    } else if (info.st_uid != ::geteuid()) {
        Log::Warning("AppPaths: " + path + " belongs to another user");
        ok = false;
    } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        Log::Error("AppPaths: cannot make " + path + " private: " + std::strerror(errno));
        ok = false;
    }
    ::close(fd);
    return ok;
}
