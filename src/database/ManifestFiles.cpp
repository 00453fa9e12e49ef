/*
 * Runs two fixed statements over a backup manifest's Files table and returns each result set to
 * the caller.
 */
#include "database/ManifestFiles.h"

namespace {

// The % wildcard also matches nested paths under Library/Keyboard/, in any domain.
constexpr const char* kKeyboardFiles =
    "SELECT fileID, domain, relativePath FROM Files WHERE relativePath LIKE 'Library/Keyboard/%'";
constexpr const char* kFilePaths = "SELECT Files.fileID AS fileID, Files.relativePath AS relativePath FROM Files";

}  // namespace

SqliteResultSet ManifestKeyboardFiles(const SqliteConnection& manifest) {
    return manifest.executeQuery(kKeyboardFiles);
}

SqliteResultSet ManifestFilePaths(const SqliteConnection& manifest) {
    return manifest.executeQuery(kFilePaths);
}
