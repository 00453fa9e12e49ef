/*
 * Answers questions about the catalogue declared in the header: which row a backup name belongs
 * to, which file of a row the record names or the backup really holds, and which names a data
 * type's scan reads. Picks by release go through CatalogueFileOfRelease. Picks that look at the
 * backup ask BackupFiles whether a file is there and not empty. The note store's parts are picked
 * by its era.
 */
#include "database/DatabaseCatalogue.h"

#include "common/BackupFiles.h"
#include "database/NoteStoreEras.h"
#include "database/SqliteConnection.h"

#include <algorithm>
#include <iterator>

std::span<const DatabasePart> NoteStorePartsOf(const SqliteConnection& database) {
    using catalogue_data::kNoteStoreParts;
    static_assert(std::size(kNoteStoreParts) == 4);
    const auto eras = NoteStoreEras();
    // The era's position in NoteStoreEras picks the parts at the same position, so position 1
    // gives kNoteStoreSince11. A position out of range, or an era list that does not have four
    // entries, falls back to the iOS 9 parts.
    const auto at = static_cast<std::size_t>(&NoteStoreEraOf(database) - eras.data());
    return at < std::size(kNoteStoreParts) && eras.size() == std::size(kNoteStoreParts)
               ? kNoteStoreParts[at]
               : std::span<const DatabasePart>(catalogue_data::kNoteStoreOf9);
}

std::string CatalogueDevicePath(const CatalogueFile& file) {
    if (!file.domain || !file.path) return {};
    return std::string(file.domain) + "-" + file.path;
}

const CatalogueRow* CatalogueRowOfName(const std::string& backupName) {
    for (const CatalogueRow& row : kDatabaseCatalogue)
        for (const CatalogueFile& file : row.files)
            if (backupName == file.hashedName) return &row;
    return nullptr;
}

std::string ChooseCatalogueFile(const CatalogueRow& row, std::int32_t iOSMajor, const std::string& backupFolder) {
    if (!row.role || row.files.empty()) return {};
    switch (row.choice) {
        case FileChoice::First:
            return row.files.front().hashedName;
        // With iOSMajor 10, the call history row picks the file whose firstMajor is 8; where no
        // file starts at or below the release, the first file is used.
        case FileChoice::ByRelease: {
            const CatalogueFile* file = CatalogueFileOfRelease(row, iOSMajor);
            return (file ? *file : row.files.front()).hashedName;
        }
        case FileChoice::ByReleaseHeld: {
            const CatalogueFile* file = CatalogueFileOfRelease(row, iOSMajor);
            if (file && BackupFiles::holdsNonEmpty(backupFolder, file->hashedName)) return file->hashedName;
            return (row.standIn ? *row.standIn : file ? *file : row.files.front()).hashedName;
        }
        case FileChoice::LastHeld:
            // Walks from the last file back, so a held file later in the row wins over an earlier
            // one.
            for (auto file = row.files.rbegin(); file != row.files.rend(); ++file)
                if (BackupFiles::holdsNonEmpty(backupFolder, file->hashedName)) return file->hashedName;
            return row.files.back().hashedName;
    }
    // Reached only for a choice value outside the enumerators.
    return row.files.front().hashedName;
}

const CatalogueFile* CatalogueFileHeld(const CatalogueRow& row, std::int32_t iOSMajor,
                                       const std::string& backupFolder) {
    const CatalogueFile* held = nullptr;
    // The strict > keeps the earlier of two held files with equal firstMajor.
    for (const CatalogueFile& file : row.files)
        if ((!held || file.firstMajor > held->firstMajor) &&
            BackupFiles::holdsNonEmpty(backupFolder, file.hashedName))
            held = &file;
    return held ? held : CatalogueFileOfRelease(row, iOSMajor);
}

std::vector<std::string> CatalogueNamesOf(DataType dataType) {
    std::vector<std::string> names;
    if (dataType == DataType::DataTypeAll) {
        // Type by type, in the order of their codes.
        for (std::int32_t code = 1; code <= ToCode(DataType::DataTypeKeychain); ++code) {
            const DataType type = DataTypeFromCode(code);
            // A type scanned with another resolves to that type's rows, so it is skipped to keep
            // them from being added twice.
            if (ScannedWith(type) != type) continue;
            const std::vector<std::string> ofType = CatalogueNamesOf(type);
            names.insert(names.end(), ofType.begin(), ofType.end());
        }
        return names;
    }
    const DataType type = ScannedWith(dataType);
    const auto add = [&](const CatalogueRow& row) {
        for (const CatalogueFile& file : row.files) names.emplace_back(file.hashedName);
    };
    for (const CatalogueRow& row : kDatabaseCatalogue)
        if (row.dataType == type) add(row);
    for (const CatalogueRow& row : kDatabaseCatalogue)
        if (std::find(row.alsoReadBy.begin(), row.alsoReadBy.end(), type) != row.alsoReadBy.end()) add(row);
    return names;
}
