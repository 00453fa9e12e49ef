#pragma once

#include "database/SqliteConnection.h"

// The statements over the file list of a backup of iOS 10 and later (Manifest.db, table Files).

// The files below Library/Keyboard/ of any domain: fileID, domain and relativePath.
SqliteResultSet ManifestKeyboardFiles(const SqliteConnection& manifest);

// Every file's backup name and relative path: fileID and relativePath.
SqliteResultSet ManifestFilePaths(const SqliteConnection& manifest);
