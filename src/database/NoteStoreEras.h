#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class SqliteConnection;

// Where one generation of the note store (NoteStore.sqlite, iOS 9 and later) keeps a note's
// values. Notes, folders, accounts and attachments share the table ZICCLOUDSYNCINGOBJECT, and
// Core Data numbers the columns that several entities have (ZTITLE1 is a note's title, ZTITLE2
// a folder's), so the numbers move as the model grows: each generation names its own columns.
struct NoteStoreEra {
    // The releases it stands for, for the log.
    const char* name;
    // Columns of ZICCLOUDSYNCINGOBJECT that this generation brought (nullptr: no more; none
    // for the oldest). A file is of the first generation, newest first, of which it has one, so
    // that a file that lost one of them is still known by the other.
    std::array<const char*, 2> markers;
    // A note's creation time: the first of these columns that holds one (nullptr: no more).
    std::array<const char*, 2> creationDates;
    const char* modificationDate;
    // The time a note last changed folders. In the note store of iOS 9 a note that has one lies
    // in "Recently Deleted": it counts as deleted. nullptr where the column tells nothing.
    const char* movedToTrashDate;
    // The note's own deletion mark, set while the note waits to be removed; nullptr: not read.
    const char* markedForDeletion;
    // How a note names its folder: a join table (its name, its folder column and its note
    // column), or a column of the note's own row.
    const char* folderJoinTable;
    const char* folderJoinFolder;
    const char* folderJoinNote;
    const char* folderColumn;
    // The "Recently Deleted" folder: the folder of this type (0: not told by type), or whose
    // identifier begins so (nullptr: not told by identifier).
    std::int64_t trashFolderType;
    const char* trashFolderIdentifier;
};

// Every generation, newest first.
std::span<const NoteStoreEra> NoteStoreEras();

// The generation of the note store open in `database`; the oldest for a file of none.
const NoteStoreEra& NoteStoreEraOf(const SqliteConnection& database);

// The statement that lists the notes of a note store of that generation, its folders read
// through the join table when `withFolders` (pass false for a file that lacks the join table).
// Its columns: CREATED, MODIFIED, MOVED, IDENTIFIER, TITLE, SNIPPET, DATA, LOCKED, MARKED, FOLDER_TYPE,
// FOLDER_IDENTIFIER (each NULL where the generation has no such value).
std::string NoteStoreStatement(const NoteStoreEra& era, bool withFolders);

// ---- The notes file of iOS 8 and earlier (notes.sqlite) ----

// What the notes file keeps of a note the user deleted.
enum class DeletedNoteRows {
    Removed,  // its row goes: the note is found by carving alone
    Flagged,  // its row stays, with ZDELETEDFLAG set to 1, and is listed as a deleted note
};

// A release whose notes file keeps deleted notes otherwise than the rule (their rows removed).
// The file does not tell: that release's file has the layout of iOS 7 and 8 (ZNOTE with
// ZEXTERNALSEQUENCENUMBER), which the files of other releases share, so the release the backup
// names picks the row.
struct NotesFileRelease {
    // The release as the backup names it, whole ("7.0.2").
    const char* productVersion;
    DeletedNoteRows deletedNotes;
};

// The releases whose notes file keeps deleted notes otherwise than the rule.
std::span<const NotesFileRelease> NotesFileReleases();

// What the notes file of the release keeps of a deleted note: its row's, else Removed (also
// for a release not known).
DeletedNoteRows DeletedNoteRowsOf(const std::optional<std::string>& productVersion);
