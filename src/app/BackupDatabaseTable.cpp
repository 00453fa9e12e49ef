#include "app/BackupDatabaseTable.h"

#include "records/BrimleyAppDelegate.h"

namespace {

// Every one of the record's database names comes from one catalogue row.
constexpr bool EveryRoleHasItsRow() {
    for (std::size_t role = 0; role < kDatabaseRoleCount; ++role) {
        int rows = 0;
        for (const CatalogueRow& row : kDatabaseCatalogue)
            rows += row.role && static_cast<std::size_t>(*row.role) == role;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(EveryRoleHasItsRow());

}  // namespace

void setupDataBase(BrimleyAppDelegate& record) {
    const auto device = record.deviceInfo.get();
    const std::int32_t major = device ? device->iOSMajorVersion() : 0;
    const std::string backup = record.BACKUP_DIRECTORY.get();
    // An empty file holds no database, so it counts as missing where a row chooses by the
    // files the backup holds.
    for (const CatalogueRow& row : kDatabaseCatalogue)
        if (row.role) record.databaseName(*row.role).set(ChooseCatalogueFile(row, major, backup));
}
