#include "database/NoteStoreEras.h"

#include "database/SqliteConnection.h"

namespace {

constexpr const char* kObjects = "ZICCLOUDSYNCINGOBJECT";

// Newest first. iOS 16 moved a note's creation time to ZCREATIONDATE3 (ZCREATIONDATE1 stays,
// empty for notes); iOS 11 gave a note one folder (ZFOLDER) in place of the join table and
// renamed ZFOLDERSMODIFICATIONDATE to ZFOLDERMODIFICATIONDATE; iOS 10 numbered the note's dates
// and its join table anew. From iOS 10 on the "Recently Deleted" folder is the folder of type 1
// (its identifier "TrashFolder-" and the account's), and a note waiting to be removed for good
// is marked in ZMARKEDFORDELETION.
constexpr NoteStoreEra kEras[] = {
    {"iOS 16 and later", {"ZCREATIONDATE3", "ZCREATIONDATE2"}, {"ZCREATIONDATE3", "ZCREATIONDATE1"}, "ZMODIFICATIONDATE1",
     nullptr, "ZMARKEDFORDELETION", nullptr, nullptr, nullptr, "ZFOLDER", 1, "TrashFolder"},
    {"iOS 11 to 15", {"ZFOLDER", "ZFOLDERMODIFICATIONDATE"}, {"ZCREATIONDATE1", nullptr}, "ZMODIFICATIONDATE1", nullptr,
     "ZMARKEDFORDELETION", nullptr, nullptr, nullptr, "ZFOLDER", 1, "TrashFolder"},
    {"iOS 10", {"ZCREATIONDATE1", "ZMINIMUMSUPPORTEDNOTESVERSION"}, {"ZCREATIONDATE1", nullptr}, "ZMODIFICATIONDATE1", nullptr,
     "ZMARKEDFORDELETION", "Z_11NOTES", "Z_11FOLDERS", "Z_8NOTES", nullptr, 1, "TrashFolder"},
    {"iOS 9", {nullptr, nullptr}, {"ZCREATIONDATE", nullptr}, "ZMODIFICATIONDATE", "ZFOLDERSMODIFICATIONDATE", nullptr,
     "Z_12NOTES", "Z_12FOLDERS", "Z_9NOTES", nullptr, 0, nullptr},
};

// iOS 7.0.2 kept a deleted note as a row flagged deleted.
constexpr NotesFileRelease kNotesFileReleases[] = {
    {"7.0.2", DeletedNoteRows::Flagged},
};

std::string Qualified(const char* column) {
    return std::string(kObjects) + "." + column;
}

std::string OrNull(const char* column) {
    return column ? Qualified(column) : std::string("NULL");
}

}  // namespace

std::span<const NoteStoreEra> NoteStoreEras() {
    return kEras;
}

std::span<const NotesFileRelease> NotesFileReleases() {
    return kNotesFileReleases;
}

DeletedNoteRows DeletedNoteRowsOf(const std::optional<std::string>& productVersion) {
    if (!productVersion) return DeletedNoteRows::Removed;
    for (const NotesFileRelease& release : kNotesFileReleases)
        if (*productVersion == release.productVersion) return release.deletedNotes;
    return DeletedNoteRows::Removed;
}

const NoteStoreEra& NoteStoreEraOf(const SqliteConnection& database) {
    for (const NoteStoreEra& era : kEras)
        for (const char* marker : era.markers)
            if (marker && database.hasColumn(kObjects, marker)) return era;
    return kEras[std::size(kEras) - 1];
}

std::string NoteStoreStatement(const NoteStoreEra& era, bool withFolders) {
    std::string created;
    int dates = 0;
    for (const char* column : era.creationDates)
        if (column) {
            created += (dates++ ? ", " : "") + Qualified(column);
        }
    if (dates > 1) created = "COALESCE(" + created + ")";
    if (dates == 0) created = "NULL";

    // Every column is named with its table (the folder's row with its own name), so that a
    // column the file lacks reads as NULL and names nothing else.
    std::string folderJoin;
    std::string folderType = "NULL";
    std::string folderIdentifier = "NULL";
    const bool joined = era.folderJoinTable && withFolders;
    if (joined || era.folderColumn) {
        folderType = "FOLDER.ZFOLDERTYPE";
        folderIdentifier = "FOLDER.ZIDENTIFIER";
        if (joined) {
            const std::string table = era.folderJoinTable;
            folderJoin = " LEFT JOIN " + table + " ON " + table + "." + era.folderJoinNote + " = " + kObjects +
                         ".rowid LEFT JOIN " + kObjects + " AS FOLDER ON FOLDER.rowid = " + table + "." +
                         era.folderJoinFolder;
        } else {
            folderJoin = std::string(" LEFT JOIN ") + kObjects + " AS FOLDER ON FOLDER.rowid = " +
                         Qualified(era.folderColumn);
        }
    }
    return "SELECT " + created + " AS CREATED, " + OrNull(era.modificationDate) + " AS MODIFIED, " +
           OrNull(era.movedToTrashDate) + " AS MOVED, " + Qualified("ZIDENTIFIER") + " AS IDENTIFIER, " + Qualified("ZTITLE1") + " AS TITLE, " +
           Qualified("ZSNIPPET") + " AS SNIPPET, ZICNOTEDATA.ZDATA AS DATA, " + Qualified("ZISPASSWORDPROTECTED") +
           " AS LOCKED, " + OrNull(era.markedForDeletion) + " AS MARKED, " + folderType + " AS FOLDER_TYPE, " +
           folderIdentifier + " AS FOLDER_IDENTIFIER FROM " + kObjects +
           " INNER JOIN ZICNOTEDATA ON ZICNOTEDATA.rowid = " + Qualified("ZNOTEDATA") +
           " OR ZICNOTEDATA.ZNOTE = " + kObjects + ".rowid" + folderJoin + " ORDER BY " + kObjects + ".rowid";
}
