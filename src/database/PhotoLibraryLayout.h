#pragma once

#include "database/SqliteConnection.h"

#include <cstdint>

// The photo library's layouts (Photos.sqlite, PhotoData/Photos.sqlite of iOS 4 and its
// successors) and the statement that lists the assets of each.

// The schema family of a photo-library database, told by the album join table it has.
enum class PhotoDbSchema : std::int32_t {
    Photo = 0,  // iOS 4: table Photo
    Z_8ASSETS = 1,
    Z_11ASSETS = 2,
    Z_6ASSETS = 3,
    Z_16ASSETS = 4,  // from here on the trashed state is read
    Z_17ASSETS = 5,
    // None of them (iOS 9 and later name their join tables otherwise; the libraries of iOS 14
    // and later call their asset table ZASSET): read like Z_17ASSETS, without the join.
    Unknown = 6,
    // Not a schema: asks the thumbnail lookup for the camera-roll domain with the
    // Thumbnails/V2 folder, used for synced photos of an iOS 4 library.
    SyncedThumbnails = 7,
};

// The schema family of the library open in `db`: the first of its join tables (or the iOS 4
// Photo table) that the file has; Unknown for none.
PhotoDbSchema GetPhotoDBFileType(const SqliteConnection& db);

// Whether the asset statement of that schema reads the assets' trashed state.
bool ReadsTrashedState(PhotoDbSchema schema);

// The assets of the library open in `db`, read as a library of that schema from its asset
// table (ZASSET from iOS 14 on, ZGENERICASSET before): ZDIRECTORY, ZFILENAME, ZDATECREATED and
// ZMODIFICATIONDATE (local time texts), and ZTRASHEDSTATE where the schema reads it. The newer
// statements leave out assets without a name or folder.
SqliteResultSet PhotoLibraryAssets(const SqliteConnection& db, PhotoDbSchema schema);
