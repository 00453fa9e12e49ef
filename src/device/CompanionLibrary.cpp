/*
 * Loads the companion shared library with dlopen and calls two of its functions through dlsym at
 * each call. One mutex guards the loaded handle for both loading and lookup. It also lists the
 * places the library may be found, from an environment variable, the running program's own path,
 * an optional build-tree path and the configured install path, and picks the first place that
 * holds a regular file.
 */
#include "device/CompanionLibrary.h"

#include "common/Log.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#ifndef TORVANE_COMPANION_LIBRARY
// Both defaults can be replaced at build time by defining these macros before this file is
// compiled.
#define TORVANE_COMPANION_LIBRARY "/usr/local/lib/torvane/libtorvane-companion.so"
#endif
#ifndef TORVANE_COMPANION_LIBDIR
#define TORVANE_COMPANION_LIBDIR "lib"
#endif

namespace {
constexpr const char* kCompanionFileName = "libtorvane-companion.so";
}  // namespace

namespace {

std::mutex libMutex;
void* lib = nullptr;  // a later load replaces it without closing the earlier one

using CreateAppFolderFn = int (*)(const char*, const char*, const char*);
using CopyAppFileFn = int (*)(const char*, const char*, const char*, const char*);

void PrintLoaderError() {
    const char* error = dlerror();
    Log::Line(Log::Level::Warning) << (error ? error : "");
}

// Reports through `loaded` whether any library is open, so callers can tell "not loaded" (0) from
// "loaded but lacking the function" (-1).
void* Lookup(const char* name, bool& loaded) {
    std::lock_guard lock(libMutex);
    loaded = lib != nullptr;
    if (!lib) return nullptr;
    return dlsym(lib, name);
}

}  // namespace

int LoadLIBMOBILE(const char* path) {
    std::lock_guard lock(libMutex);
    // With lazy binding, functions are resolved only when first called. Each attempt's dlerror
    // text is logged; dlerror hands out a message once and then returns null, hence the empty-text
    // fallback.
    if (void* handle = dlopen(path, RTLD_LAZY)) {
        lib = handle;
        return 1;
    }
    PrintLoaderError();
    lib = dlopen(path, RTLD_NOW);
    PrintLoaderError();
    return 0;
}

int copyFolder(const char* folder, const char* udid, const char* bundleId) {
    bool loaded = false;
    void* function = Lookup("CreateAppFolder", loaded);
    // The lookup and the call are separate: the mutex is released before the library function
    // runs, so a long copy does not block other lookups.
    if (!loaded) {
        Log::Line(Log::Level::Warning)
            << "companion library: not loaded; no folder made on the device";
        return 0;
    }
    if (!function) {
        Log::Line(Log::Level::Warning) << "companion library: it has no function CreateAppFolder";
        return -1;
    }
    return reinterpret_cast<CreateAppFolderFn>(function)(folder, udid, bundleId);
}

int copyFile(const char* localFile, const char* deviceFile, const char* udid, const char* bundleId) {
    bool loaded = false;
    void* function = Lookup("CopyAppFile", loaded);
    if (!loaded) {
        Log::Line(Log::Level::Warning)
            << "companion library: not loaded; nothing copied to the device";
        return 0;
    }
    if (!function) {
        Log::Line(Log::Level::Warning) << "companion library: it has no function CopyAppFile";
        return -1;
    }
    return reinterpret_cast<CopyAppFileFn>(function)(localFile, deviceFile, udid, bundleId);
}

std::vector<std::string> CompanionLibraryPlaces() { return CompanionLibraryPlaces(std::getenv("TORVANE_COMPANION_LIBRARY")); }

std::vector<std::string> CompanionLibraryPlaces(const char* named) {
    std::vector<std::string> places;
    if (named && *named) places.emplace_back(named);
    std::error_code error;
    // The /proc/self/exe link names the running binary on Linux. When it cannot be read, both
    // program-relative places are left out.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path()) {
        const std::filesystem::path folder = program.parent_path();
        places.push_back((folder / kCompanionFileName).string());
        // Example: /opt/x/bin/torvane gives /opt/x/bin/libtorvane-companion.so, then
        // /opt/x/lib/torvane/libtorvane-companion.so with the default library folder "lib".
        places.push_back((folder.parent_path() / TORVANE_COMPANION_LIBDIR / "torvane" / kCompanionFileName).string());
    }
#ifdef TORVANE_COMPANION_BUILD_TREE
    places.emplace_back(TORVANE_COMPANION_BUILD_TREE);
#endif
    places.emplace_back(TORVANE_COMPANION_LIBRARY);
    return places;
}

std::string CompanionLibraryPath() {
    // A library the environment names is the one chosen, there or not.
    if (const char* path = std::getenv("TORVANE_COMPANION_LIBRARY"); path && *path) return path;
    const std::vector<std::string> places = CompanionLibraryPlaces();
    for (const std::string& place : places) {
        std::error_code error;
        // The error_code overload keeps an unreadable or missing path from throwing; such a place
        // just counts as absent.
        if (std::filesystem::is_regular_file(place, error)) return place;
    }
    // The install location is always appended last, so `places` is never empty and back() is
    // defined.
    return places.back();
}
