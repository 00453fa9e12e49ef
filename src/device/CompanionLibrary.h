#pragma once

#include <string>
#include <vector>

// The loader of the companion library, which puts files into the companion application's
// Documents container on the device. The library is opened once at run time; its two
// functions are looked up by name at every call:
//   int CreateAppFolder(const char* folder, const char* udid, const char* bundleId);
//       makes the folder (negative: failed, nothing may be copied)
//   int CopyAppFile(const char* localFile, const char* deviceFile, const char* udid,
//                   const char* bundleId);
// Every failure leaves a line on stderr.

// 1 when the library loaded at the first attempt (lazy binding); 0 otherwise, after a second
// attempt with immediate binding whose handle is kept even so.
int LoadLIBMOBILE(const char* path);
// 0 without a loaded library, -1 when it lacks CreateAppFolder, else that function's result.
int copyFolder(const char* folder, const char* udid, const char* bundleId);
// 0 without a loaded library, -1 when it lacks CopyAppFile, else that function's result.
int copyFile(const char* localFile, const char* deviceFile, const char* udid, const char* bundleId);

// The places the companion library is looked for, in order: the one the environment variable
// TORVANE_COMPANION_LIBRARY names, the program's own folder, the library folder of the prefix
// the program is installed under (<prefix>/bin/torvane: <prefix>/lib/torvane), the build
// tree the program was built in, and the configured install location.
std::vector<std::string> CompanionLibraryPlaces();
// The same places with `named` (null or empty: none) in the place of the environment's library.
std::vector<std::string> CompanionLibraryPlaces(const char* named);
// The library the environment names, else the first of those places that holds it; the
// install location when none does.
std::string CompanionLibraryPath();
