#include "database/PhotoLibraryLayout.h"

#include <array>
#include <string>

namespace {

// The asset table of each era of the library, newest first: iOS 14 renamed ZGENERICASSET to
// ZASSET, with the columns the statements read unchanged.
constexpr std::array<const char*, 2> kAssetTables = {"ZASSET", "ZGENERICASSET"};

// The statement of the iOS 4 library, whose assets are rows of table Photo.
constexpr const char* kQueryPhoto =
    "SELECT distinct(photo.primaryKey), photo.directory as ZDIRECTORY, photo.filename as "
    "ZFILENAME, DATETIME(photo.captureTime + 978307200, 'unixepoch', 'localtime') AS "
    "ZDATECREATED, DATETIME(photo.recordModDate + 978307200, 'unixepoch', 'localtime') AS "
    "ZMODIFICATIONDATE FROM Photo photo";

// How the asset statement of each schema family reads: the album join table it goes through
// (none: every asset of the table) with the column that names the asset, whose number differs
// from the table's own as the libraries name them, and whether the trashed state is read.
struct AssetQuery {
    PhotoDbSchema schema;
    const char* joinTable;
    const char* joinColumn;
    bool trashedState;
};
constexpr std::array<AssetQuery, 6> kAssetQueries = {{
    {PhotoDbSchema::Z_8ASSETS, "Z_8ASSETS", "Z_14ASSETS", false},
    {PhotoDbSchema::Z_11ASSETS, "Z_11ASSETS", "Z_17ASSETS", false},
    {PhotoDbSchema::Z_6ASSETS, "Z_6ASSETS", "Z_11ASSETS", false},
    {PhotoDbSchema::Z_16ASSETS, "Z_16ASSETS", "Z_23ASSETS", true},
    {PhotoDbSchema::Z_17ASSETS, nullptr, nullptr, true},
    {PhotoDbSchema::Unknown, nullptr, nullptr, true},
}};

const AssetQuery& AssetQueryOf(PhotoDbSchema schema) {
    for (const AssetQuery& query : kAssetQueries)
        if (query.schema == schema) return query;
    return kAssetQueries.back();
}

// The tables that tell the schema family, in the order they are tested.
struct SchemaTable {
    const char* table;
    PhotoDbSchema schema;
};
constexpr std::array<SchemaTable, 6> kSchemaTables = {{
    {"Z_8ASSETS", PhotoDbSchema::Z_8ASSETS},
    {"Z_11ASSETS", PhotoDbSchema::Z_11ASSETS},
    {"Z_6ASSETS", PhotoDbSchema::Z_6ASSETS},
    {"Z_16ASSETS", PhotoDbSchema::Z_16ASSETS},
    {"Z_17ASSETS", PhotoDbSchema::Z_17ASSETS},
    {"Photo", PhotoDbSchema::Photo},
}};

// Whether the file has a table of exactly that name.
constexpr const char* kTableNamed = "SELECT name FROM sqlite_master WHERE type='table' AND name=?";

// The library's asset table: ZASSET from iOS 14 on, ZGENERICASSET before.
const char* AssetTableOf(const SqliteConnection& db) {
    for (const char* table : kAssetTables)
        if (db.hasTable(table)) return table;
    return kAssetTables.back();
}

// The statement that reads the assets of a library of that schema from its asset table.
std::string QueryForSchema(PhotoDbSchema schema, const std::string& assetTable) {
    if (schema == PhotoDbSchema::Photo) return kQueryPhoto;
    const AssetQuery& query = AssetQueryOf(schema);
    std::string text =
        "SELECT distinct(asset.Z_PK), asset.ZDIRECTORY, asset.ZFILENAME, ";
    if (query.trashedState) text += "asset.ZTRASHEDSTATE, ";
    text +=
        "DATETIME(asset.ZDATECREATED + 978307200, 'unixepoch', 'localtime') AS ZDATECREATED, "
        "DATETIME(asset.ZMODIFICATIONDATE + 978307200, 'unixepoch', 'localtime') AS "
        "ZMODIFICATIONDATE FROM " +
        assetTable + " asset";
    if (query.joinTable)
        text += std::string(" inner join ") + query.joinTable + " zassets on asset.Z_PK=zassets." +
                query.joinColumn;
    return text + " WHERE asset.ZFILENAME IS NOT NULL AND asset.ZDIRECTORY IS NOT NULL";
}

}  // namespace

PhotoDbSchema GetPhotoDBFileType(const SqliteConnection& db) {
    for (const SchemaTable& candidate : kSchemaTables) {
        SqliteResultSet found = db.executeQuery(kTableNamed, {ColumnValue(candidate.table)});
        if (found.next()) return candidate.schema;
    }
    return PhotoDbSchema::Unknown;
}

bool ReadsTrashedState(PhotoDbSchema schema) {
    return schema != PhotoDbSchema::Photo && schema != PhotoDbSchema::SyncedThumbnails &&
           AssetQueryOf(schema).trashedState;
}

SqliteResultSet PhotoLibraryAssets(const SqliteConnection& db, PhotoDbSchema schema) {
    return db.executeQuery(QueryForSchema(schema, AssetTableOf(db)));
}
