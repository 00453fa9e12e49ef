/*
 * Builds the note databases of each iOS generation as SQLite fixtures in a LiveRowsBackup, fills
 * them with rows chosen to trigger each reading rule, and checks what the DAOs list and what they
 * store in the shared scan state. OldNotesTest runs the iOS 4-8 ZNOTE/ZNOTEBODY reader on two
 * schema layouts, and NoteStoreTest covers the iOS 9 store. NoteStoreGenerationTest runs one
 * fixture builder, FillGeneration, over the iOS 10, 11, 13 and 17 stores, each described by a
 * StoreGeneration row. Each test writes and closes its fixture before binding, then compares
 * counts, summaries, dates and serial numbers, and for the newer stores also the log and
 * MissingDatabaseParts.
 */
#include "LiveRowsBackup.h"

#include "common/Log.h"
#include "database/DatabaseParts.h"
#include "database/SqliteConnection.h"
#include "records/Note.h"

#include "support/AppleBlobs.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FixtureDatabase;
using testsupport::Row;

// ---- The iOS 4-8 notes database (two layouts) ----

struct OldNote {
    int pk;
    int bodyPk;
    int deleted;
    // A ColumnValue, so a note can carry a NULL creation date, which is listed as an empty string.
    ColumnValue created;
    const char* title;
    // An absent summary is written as NULL ZSUMMARY, and then the whole body is turned into text,
    // as note 4 shows.
    OptString summary;
    OptString content;
};

// Only notes 1, 2 and 4 are live; note 3's flag sends it to the deleted list only. Note 2's
// lower-case summary does not begin its body, so nothing is cut from it.
const OldNote kOldNotes[] = {
    // The body begins with the summary: that copy goes, the markup is stripped.
    {1, 11, 0, ColumnValue(400000000.0), "Shopping", "Shopping",
     "Shopping<div>milk&nbsp;eggs</div><div><b>bread</b></div>"},
    // The summary's words inside the body are note text and stay.
    {2, 12, 0, ColumnValue::Null(), "Cat", "cat", "a cat in concatenate"},
    {3, 13, 1, ColumnValue(480000000.0), "Gone", "Gone", "Gone<div>was deleted</div>"},
    {4, 14, 0, ColumnValue(0.0), "No summary", std::nullopt,
     "<html><head><title>T</title></head><body>Body</body></html>"},
};

// Parameterised by schema file, so the same rows and expectations must hold for both iOS 4-8
// layouts.
class OldNotesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Built fresh for each test from the layout named by the parameter.
        FixtureDatabase db = backup.create(LiveRowsBackup::kNotes, GetParam());
        for (const OldNote& n : kOldNotes) {
            db.insert("ZNOTE", {{"Z_PK", ColumnValue(n.pk)},
                                {"ZDELETEDFLAG", ColumnValue(n.deleted)},
                                {"ZBODY", ColumnValue(n.bodyPk)},
                                {"ZCREATIONDATE", n.created},
                                {"ZGUID", ColumnValue("guid-" + std::to_string(n.pk))},
                                {"ZSUMMARY", n.summary ? ColumnValue(*n.summary) : ColumnValue()},
                                {"ZTITLE", ColumnValue(n.title)}});
            // Body keys differ from note keys: a body belongs to its owner.
            db.insert("ZNOTEBODY", {{"Z_PK", ColumnValue(n.bodyPk)},
                                    {"ZOWNER", ColumnValue(n.pk)},
                                    {"ZCONTENT", ColumnValue(*n.content)}});
        }
        // A note without a body row is not listed.
        db.insert("ZNOTE", {{"Z_PK", ColumnValue(5)},
                            {"ZDELETEDFLAG", ColumnValue(0)},
                            {"ZTITLE", ColumnValue("Holiday packing list")}});
        // Notes 5 and 6 have no body, so they count only for the row-id map and the
        // duplicate-title search; note 6's percent sign tests how that search treats wildcards.
        db.insert("ZNOTE", {{"Z_PK", ColumnValue(6)},
                            {"ZDELETEDFLAG", ColumnValue(0)},
                            {"ZTITLE", ColumnValue("50% off coupons")}});
        db.close();
    }

    // For version 7.0.2 flagged notes are listed; the deleted-notes test swaps it for 7.0.3 to
    // show the opposite.
    LiveRowsBackup backup{7, "7.0.2"};
};

TEST_P(OldNotesTest, LiveNotesShowTheirBodyAsPlainText) {
    // GetNotes adds to the count already in the state: 3 before plus 3 listed gives 6. Notes 3, 5
    // and 6 are not listed.
    backup.state.NoteCount = 3;  // what the note store gave before
    auto notes = backup.boundTo(LiveRowsBackup::kNotes)->GetNotes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(backup.state.NoteCount.load(), 6);
    // The preset count adds no entries: AllNotesContent holds just the three notes read here.
    EXPECT_EQ(backup.state.AllNotesContent.size(), 3u);

    EXPECT_EQ(notes[0]->GUID(), "guid-1");
    EXPECT_EQ(notes[0]->Title(), "Shopping");
    EXPECT_EQ(notes[0]->CreatedDate(), "2013-09-04 17:06:40");
    EXPECT_EQ(notes[0]->Summary(), " milk eggs   bread ");
    // Serial numbers follow the listed order, starting from 1.
    EXPECT_EQ(notes[0]->SlNo(), 1);

    EXPECT_EQ(notes[1]->Summary(), "a cat in concatenate");
    EXPECT_EQ(notes[1]->CreatedDate(), "");
    EXPECT_EQ(notes[1]->SlNo(), 2);

    // Note 4 has no summary, so its whole body is stripped of tags, with the title text T
    // included.
    EXPECT_EQ(notes[2]->Summary(), "   T Body");
    // Zero is a date and not an absence: 0.0 is listed as 2001-01-01 01:00:00, while note 2's NULL
    // gave an empty string.
    EXPECT_EQ(notes[2]->CreatedDate(), "2001-01-01 01:00:00");
}

TEST_P(OldNotesTest, FlaggedNotesAreListedOnlyForTheOneVersionThatKeepsThem) {
    auto daos = backup.boundTo(LiveRowsBackup::kNotes);
    auto deleted = daos->GetDeletedNotes();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0]->Title(), "Gone");
    // A deleted note's summary loses its leading summary copy but keeps its markup, unlike in the
    // live list.
    EXPECT_EQ(deleted[0]->Summary(), "<div>was deleted</div>");
    EXPECT_EQ(deleted[0]->CreatedDate(), "2016-03-18 14:20:00");
    EXPECT_EQ(backup.state.DeletedNoteCount.load(), 1);

    // The device info is copied, changed and set back into the shared state, and the DAOs are
    // bound again before being asked.
    auto device = std::make_shared<DeviceInfo>(*backup.state.deviceInfo.get());
    device->setProductVersion("7.0.3");
    backup.state.deviceInfo.set(device);
    daos = backup.boundTo(LiveRowsBackup::kNotes);
    EXPECT_TRUE(daos->GetDeletedNotes().empty());
    EXPECT_EQ(backup.state.DeletedNoteCount.load(), 0);
}

// The stored titles are "Holiday packing list" and "50% off coupons". The cases show which part is
// searched: at 7 characters the first two are dropped, at 25 the first three and the last four,
// and at 6 or fewer the whole string is used. So "liday!" fails while "XXliday" matches.
TEST_P(OldNotesTest, DuplicateTitleSearchesTheMiddleOfTheTitle) {
    auto daos = backup.unbound();
    const std::pair<OptString, bool> cases[] = {
        {"Holiday", true},  // 7 characters: the first two go ("liday")
        {"XXliday", true},
        {"packin", true},  // 6 characters: searched whole
        {"liday!", false},
        {"abcHoliday packing liwxyz", true},  // 25: characters 4 to 21
        {"abcHoliday packing lXwxyz", false},
        {"0% of", true},
        {"_", false},  // wildcards are plain characters
        {std::nullopt, false},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(daos->isDuplicateNote(title), expected) << title.value_or("(absent)");

    // The row-id map covers all six ZNOTE rows, deleted and bodyless ones too, keyed and valued by
    // Z_PK as text.
    const RowIdMap ids = daos->GetAllNotesRowID();
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(ids.at("5"), "5");
}

// Each OldNotesTest runs once per schema layout.
INSTANTIATE_TEST_SUITE_P(Layouts, OldNotesTest,
                         ::testing::Values("notes-ios4.sql", "notes-ios7.sql"));

// ---- The iOS 9 note store ----

struct StoreNote {
    int pk;
    OptString title;
    OptString snippet;
    // Any non-NULL value marks the note as deleted; NULL keeps it listed.
    ColumnValue foldersModified;
    OptString expectedSummary;
    bool deleted;
};

// Traced summaries: title and snippet are joined with nothing between ("Plan" + "x" = "Planx");
// note 1's trailing multibyte character becomes the space in "Shopping milk"; an empty title gives
// an empty summary even though a snippet exists; markup in a title is stripped (" Bold"); with no
// title the snippet stands alone.
const StoreNote kStoreNotes[] = {
    {1, "Shopping\xE2\x80\xA6", "milk", ColumnValue::Null(), "Shopping milk", false},
    {2, "Plan", "x", ColumnValue::Null(), "Planx", false},
    {3, "", "y", ColumnValue::Null(), "", false},
    {4, "Old", "z", ColumnValue(0.5), "Oldz", true},
    {5, "Moved", "w", ColumnValue(0.0), "Movedw", true},  // any value counts
    {6, "<b>Bold</b>", std::nullopt, ColumnValue::Null(), " Bold", false},
    {7, std::nullopt, "only snippet", ColumnValue::Null(), "only snippet", false},
};

// An iOS 9 backup with one folder row and seven notes, each with its own ZICNOTEDATA row and a
// Z_12NOTES link to folder 100.
TEST(NoteStoreTest, ExistingAndDeletedNotesOfTheNoteStore) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kNoteStore, "notestore-ios9.sql");
        db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", ColumnValue(100)},
                                            {"ZIDENTIFIER", ColumnValue("DefaultFolder")},
                                            {"ZTITLE2", ColumnValue("Notes")}});
        for (const StoreNote& n : kStoreNotes) {
            db.insert("ZICCLOUDSYNCINGOBJECT",
                      {{"Z_PK", ColumnValue(n.pk)},
                       {"ZNOTEDATA", ColumnValue(n.pk + 50)},
                       {"ZCREATIONDATE", ColumnValue(480000000.25)},
                       {"ZMODIFICATIONDATE", ColumnValue(495000000.0)},
                       {"ZFOLDERSMODIFICATIONDATE", n.foldersModified},
                       {"ZTITLE1", n.title ? ColumnValue(*n.title) : ColumnValue()},
                       {"ZSNIPPET", n.snippet ? ColumnValue(*n.snippet) : ColumnValue()}});
            // ZDATA is a short placeholder blob; the expected summaries come from title and
            // snippet alone.
            db.insert("ZICNOTEDATA", {{"Z_PK", ColumnValue(n.pk + 50)},
                                      {"ZNOTE", ColumnValue(n.pk)},
                                      {"ZDATA", ColumnValue(Bytes{0x1f, 0x8b})}});
            db.insert("Z_12NOTES",
                      {{"Z_12FOLDERS", ColumnValue(100)}, {"Z_9NOTES", ColumnValue(n.pk)}});
        }
        db.close();
    }
    // Reads through an FMDBUtils handle and DAOs built by hand from the state's context, instead
    // of through boundTo.
    auto handle = std::make_shared<FMDBUtils>(backup.pathOf(LiveRowsBackup::kNoteStore));
    ASSERT_TRUE(handle->openDatabase());
    DAOs daos(handle, testsupport::ContextFor(backup.state));
    auto notes = daos.GetNotes91();

    std::size_t existing = 0;
    // Five of the seven notes are live; notes 4 and 5 are deleted.
    for (const StoreNote& n : kStoreNotes) existing += n.deleted ? 0 : 1;
    ASSERT_EQ(notes.size(), existing);
    EXPECT_EQ(backup.state.NoteCount.load(), static_cast<int>(existing));
    EXPECT_EQ(backup.state.AllNotesContent.size(), existing);
    // Deleted notes are counted and also stored in both DeletedNotes and AllDeletedNotes.
    EXPECT_EQ(backup.state.DeletedNoteCount.load(), 2);
    EXPECT_EQ(backup.state.DeletedNotes.size(), 2u);
    EXPECT_EQ(backup.state.AllDeletedNotes.size(), 2u);

    auto listed = backup.state.AllNotesContent.snapshot();
    auto deleted = backup.state.DeletedNotes.snapshot();
    // Walks the table in order, taking each note from the list its flag puts it in; both lists
    // keep table order.
    std::size_t nextListed = 0, nextDeleted = 0;
    for (std::size_t i = 0; i < std::size(kStoreNotes); ++i) {
        const StoreNote& n = kStoreNotes[i];
        const Note& note = n.deleted ? *deleted[nextDeleted++] : *listed[nextListed++];
        SCOPED_TRACE(n.pk);
        EXPECT_EQ(note.Summary(), n.expectedSummary);
        EXPECT_EQ(note.Title(), n.title);
        // The serial is the table position, so note 7 gets 7 even though two earlier notes are
        // deleted.
        EXPECT_EQ(note.SlNo(), static_cast<int>(i + 1));  // deleted notes take numbers too
        // The .25 fraction does not show in the listed creation date.
        EXPECT_EQ(note.CreatedDate(), "2016-03-18 14:20:00");
        EXPECT_EQ(note.ModificationDate(), "2016-09-08 06:00:00");
        EXPECT_EQ(note.GUID(), std::nullopt);
    }

    // The older database's notes are added to the count the note store set.
    LiveRowsBackup old(9);
    // The note store's count is carried into a second backup, whose two notes in the iOS 7 layout
    // add to it: 5 + 2 = 7.
    old.state.NoteCount = backup.state.NoteCount.load();
    {
        FixtureDatabase db = old.create(LiveRowsBackup::kNotes, "notes-ios7.sql");
        for (int pk : {1, 2}) {
            db.insert("ZNOTE", {{"Z_PK", ColumnValue(pk)}, {"ZDELETEDFLAG", ColumnValue(0)}});
            db.insert("ZNOTEBODY", {{"ZOWNER", ColumnValue(pk)}, {"ZCONTENT", ColumnValue("b")}});
        }
        db.close();
    }
    EXPECT_EQ(old.boundTo(LiveRowsBackup::kNotes)->GetNotes().size(), 2u);
    EXPECT_EQ(old.state.NoteCount.load(), static_cast<int>(existing) + 2);
}

// ---- The note stores of iOS 10 to 18 ----

// Where one generation of the note store keeps a note's values, and how the fixture marks its
// "Recently Deleted" folder: by type, by identifier, or both.
struct StoreGeneration {
    const char* schema;
    int iOSMajor;
    const char* creationColumn;
    const char* modificationColumn;
    // Z_ENT values of notes and of folders, which differ between generations.
    int noteEntity;
    int folderEntity;
    const char* joinTable;  // nullptr: the note names its folder (ZFOLDER)
    const char* joinFolder;
    const char* joinNote;
    // Type and identifier of the trash folder; a NULL type leaves the identifier as its only mark.
    ColumnValue trashType;
    const char* trashIdentifier;
};

// iOS 10 links notes to folders through Z_11NOTES and marks the trash only by identifier. iOS 11
// marks it by type only, with a different identifier, and 13 and 17 by both. 17 keeps creation
// dates in ZCREATIONDATE3.
const StoreGeneration kGenerations[] = {
    {"notestore-ios10.sql", 10, "ZCREATIONDATE1", "ZMODIFICATIONDATE1", 8, 11, "Z_11NOTES", "Z_11FOLDERS",
     "Z_8NOTES", ColumnValue::Null(), "TrashFolder-CloudKit"},
    {"notestore-ios11.sql", 11, "ZCREATIONDATE1", "ZMODIFICATIONDATE1", 8, 11, nullptr, nullptr, nullptr,
     ColumnValue(1), "5C1E6A2B-0D3F-4E7A-9B8C-1D2E3F4A5B6C"},
    {"notestore-ios13.sql", 13, "ZCREATIONDATE1", "ZMODIFICATIONDATE1", 9, 12, nullptr, nullptr, nullptr,
     ColumnValue(1), "TrashFolder-CloudKit"},
    {"notestore-ios17.sql", 17, "ZCREATIONDATE3", "ZMODIFICATIONDATE1", 11, 14, nullptr, nullptr, nullptr,
     ColumnValue(1), "TrashFolder-CloudKit"},
};

struct GenerationNote {
    int pk;
    const char* title;
    OptString snippet;
    OptString text;  // the body's text; none: an encrypted body
    bool locked;
    bool inTrash;
    // The ZMARKEDFORDELETION value; 1 makes the note deleted wherever it sits.
    int markedForDeletion;
    // What the reader is expected to decide: true for notes 3, 4 and 5.
    bool deleted;
};

// Two live notes, one of them locked, and three deleted by mark, by folder or by both, so every
// test expects a split of 2 listed and 3 deleted.
const GenerationNote kGenerationNotes[] = {
    {1, "Groceries", "milk, eggs", "Groceries\nmilk, eggs", false, false, 0, false},
    {2, "Diary", std::nullopt, std::nullopt, true, false, 0, false},
    {3, "Old plans", "sell the bike", "Old plans\nsell the bike", false, true, 1, true},
    // Waiting to be removed for good, though still in its folder.
    {4, "Removed", "gone", "Removed\ngone", false, false, 1, true},
    // In "Recently Deleted" without the mark.
    {5, "Trip ideas", "Lisbon", "Trip ideas\nLisbon", false, true, 0, true},
};

constexpr std::int64_t kNotesFolder = 100;
constexpr std::int64_t kTrashFolder = 101;

// Writes two folders, five notes with bodies, and one note that is inserted and then deleted.
// Where the generation has a join table, the note-folder link goes there instead of into ZFOLDER.
void FillGeneration(FixtureDatabase& db, const StoreGeneration& g) {
    // With secure_delete off, the purged note's rows leave their bytes in the file, and the tests
    // expect that leftover not to be listed.
    db.exec("PRAGMA secure_delete = OFF");
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kNotesFolder},
                                        {"Z_ENT", g.folderEntity},
                                        {"Z_OPT", 1},
                                        {"ZFOLDERTYPE", 0},
                                        {"ZIDENTIFIER", "DefaultFolder-CloudKit"},
                                        {"ZTITLE2", "Notes"}});
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kTrashFolder},
                                        {"Z_ENT", g.folderEntity},
                                        {"Z_OPT", 1},
                                        {"ZFOLDERTYPE", g.trashType},
                                        {"ZIDENTIFIER", g.trashIdentifier},
                                        {"ZTITLE2", "Recently Deleted"}});
    for (const GenerationNote& n : kGenerationNotes) {
        // This folder key is used either as the note's ZFOLDER or in the join table row, depending
        // on the generation.
        const std::int64_t folder = n.inTrash ? kTrashFolder : kNotesFolder;
        Row note = {{"Z_PK", n.pk},
                    {"Z_ENT", g.noteEntity},
                    {"Z_OPT", 3},
                    {"ZNOTEDATA", n.pk + 50},
                    {"ZISPASSWORDPROTECTED", n.locked ? 1 : 0},
                    {"ZMARKEDFORDELETION", n.markedForDeletion},
                    {"ZIDENTIFIER", "NOTE-" + std::to_string(n.pk)},
                    // An attachment's dates: no note's.
                    {"ZCREATIONDATE", 1.0},
                    {"ZMODIFICATIONDATE", 2.0},
                    {g.creationColumn, 480000000.25},
                    {g.modificationColumn, 495000000.0},
                    {"ZTITLE1", n.title},
                    {"ZSNIPPET", n.snippet ? ColumnValue(*n.snippet) : ColumnValue()}};
        if (!g.joinTable) note.emplace_back("ZFOLDER", folder);
        db.insert("ZICCLOUDSYNCINGOBJECT", note);
        // Used as ZDATA when the note has no text, as for the locked note 2.
        const Bytes encrypted = {0x5a, 0x0f, 0xc3, 0x91, 0x7e, 0x22, 0xb0, 0x01};
        db.insert("ZICNOTEDATA", {{"Z_PK", n.pk + 50},
                                  {"ZNOTE", n.pk},
                                  {"ZDATA", n.text ? AppleBlobs::NoteStoreData(*n.text) : encrypted}});
        if (g.joinTable) db.insert(g.joinTable, {{g.joinFolder, folder}, {g.joinNote, n.pk}});
    }
    // A note emptied from "Recently Deleted": gone for good.
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", 9}, {"Z_ENT", g.noteEntity}, {"ZNOTEDATA", 59}, {"ZTITLE1", "Purged"}});
    db.insert("ZICNOTEDATA", {{"Z_PK", 59}, {"ZNOTE", 9}, {"ZDATA", AppleBlobs::NoteStoreData("Purged")}});
    // The rows are inserted and then deleted, so nothing of note 9 remains in the tables.
    db.deleteRow("ZICNOTEDATA", 59);
    db.deleteRow("ZICCLOUDSYNCINGOBJECT", 9);
}

class NoteStoreGenerationTest : public ::testing::TestWithParam<StoreGeneration> {};

TEST_P(NoteStoreGenerationTest, NotesOfEveryGenerationWithTheirDatesLockedAndRecentlyDeleted) {
    const StoreGeneration& g = GetParam();
    // The backup's version is the generation's major number with ".1" added, for example "13.1".
    LiveRowsBackup backup(g.iOSMajor, std::to_string(g.iOSMajor) + ".1");
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kNoteStore, g.schema);
        FillGeneration(db, g);
        db.close();
    }
    const Log::Capture capture;
    auto notes = backup.boundTo(LiveRowsBackup::kNoteStore)->GetNotes91();
    const std::string log = capture.text();
    // Every column the statement reads is one of the file's.
    EXPECT_EQ(log.find("has no column"), std::string::npos) << log;
    EXPECT_EQ(log.find("query failed"), std::string::npos) << log;

    std::size_t existing = 0;
    for (const GenerationNote& n : kGenerationNotes) existing += n.deleted ? 0 : 1;
    // Only notes 1 and 2 are listed; the other three go to the deleted collections.
    ASSERT_EQ(notes.size(), existing);
    EXPECT_EQ(backup.state.NoteCount.load(), static_cast<int>(existing));
    EXPECT_EQ(backup.state.DeletedNoteCount.load(), static_cast<int>(std::size(kGenerationNotes) - existing));
    EXPECT_EQ(backup.state.DeletedNotes.size(), std::size(kGenerationNotes) - existing);
    EXPECT_EQ(backup.state.AllDeletedNotes.size(), std::size(kGenerationNotes) - existing);

    auto listed = backup.state.AllNotesContent.snapshot();
    auto deleted = backup.state.DeletedNotes.snapshot();
    std::size_t nextListed = 0, nextDeleted = 0;
    for (const GenerationNote& n : kGenerationNotes) {
        SCOPED_TRACE(n.title);
        // Both collections are walked in table order, as in the iOS 9 test.
        const Note& note = n.deleted ? *deleted[nextDeleted++] : *listed[nextListed++];
        EXPECT_EQ(note.Title(), n.title);
        EXPECT_EQ(note.GUID(), "NOTE-" + std::to_string(n.pk));
        // The expected dates come from the generation's columns, not from the 1.0 and 2.0 in
        // ZCREATIONDATE and ZMODIFICATIONDATE.
        EXPECT_EQ(note.CreatedDate(), "2016-03-18 14:20:00");
        EXPECT_EQ(note.ModificationDate(), "2016-09-08 06:00:00");
        // The text of the body, in every generation; a locked note is named as locked.
        EXPECT_EQ(note.Summary(), n.locked ? OptString("This note is locked.") : n.text);
    }

    // The database check finds every part the generation's notes are read with.
    auto connection = SqliteConnection::OpenReadOnly(backup.pathOf(LiveRowsBackup::kNoteStore));
    ASSERT_TRUE(connection->isOpen());
    // An intact fixture of each generation reports no missing parts.
    EXPECT_EQ(MissingDatabaseParts(DatabaseKind::Notes, *connection, g.iOSMajor), std::vector<std::string>{});
}

// A store that lost its generation's creation column is still known by its generation, and
// the check names what its notes lose.
TEST_P(NoteStoreGenerationTest, AStoreWithoutItsCreationColumnIsNamed) {
    const StoreGeneration& g = GetParam();
    LiveRowsBackup backup(g.iOSMajor, std::to_string(g.iOSMajor) + ".1");
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kNoteStore, g.schema);
        FillGeneration(db, g);
        // Dropping a column needs a SQLite build that supports ALTER TABLE DROP COLUMN.
        db.exec(std::string("ALTER TABLE ZICCLOUDSYNCINGOBJECT DROP COLUMN ") + g.creationColumn);
        db.close();
    }
    auto connection = SqliteConnection::OpenReadOnly(backup.pathOf(LiveRowsBackup::kNoteStore));
    const auto missing = MissingDatabaseParts(DatabaseKind::Notes, *connection, g.iOSMajor);
    // The store still counts as its generation; the one missing part names the column and the
    // dates that are lost.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], std::string("it has no column ZICCLOUDSYNCINGOBJECT.") + g.creationColumn +
                              ": notes are listed without their creation dates");
}

// A store that lost the link from its notes to their folders still lists every note; only the
// notes marked for deletion are known as deleted then.
TEST_P(NoteStoreGenerationTest, AStoreWithoutItsFolderLinkListsEveryNote) {
    const StoreGeneration& g = GetParam();
    LiveRowsBackup backup(g.iOSMajor, std::to_string(g.iOSMajor) + ".1");
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kNoteStore, g.schema);
        FillGeneration(db, g);
        // With a join table, the table is dropped; otherwise ZFOLDER is renamed, so notes no
        // longer name a folder.
        db.exec(g.joinTable ? std::string("DROP TABLE ") + g.joinTable
                            : std::string("ALTER TABLE ZICCLOUDSYNCINGOBJECT RENAME COLUMN ZFOLDER TO ZPLACE"));
        db.close();
    }
    const Log::Capture capture;
    const auto notes = backup.boundTo(LiveRowsBackup::kNoteStore)->GetNotes91();
    const std::string log = capture.text();
    std::size_t marked = 0;
    // Notes 3 and 4 are marked, giving 2; five minus two leaves three listed, with note 5 from the
    // trash among them.
    for (const GenerationNote& n : kGenerationNotes) marked += n.markedForDeletion;
    EXPECT_EQ(notes.size(), std::size(kGenerationNotes) - marked) << log;
    EXPECT_EQ(backup.state.DeletedNoteCount.load(), static_cast<int>(marked));
    // The log names the part that went missing.
    EXPECT_NE(log.find(g.joinTable ? g.joinTable : "ZFOLDER"), std::string::npos) << log;

    auto connection = SqliteConnection::OpenReadOnly(backup.pathOf(LiveRowsBackup::kNoteStore));
    const auto missing = MissingDatabaseParts(DatabaseKind::Notes, *connection, g.iOSMajor);
    // A join table is a side table; the note's own folder column is a part of its row.
    if (g.joinTable)
        EXPECT_EQ(missing, std::vector<std::string>{});
    else
        EXPECT_EQ(missing, std::vector<std::string>{"it has no column ZICCLOUDSYNCINGOBJECT.ZFOLDER: deleted notes "
                                                    "(the \"Recently Deleted\" folder) are listed as existing"});
}

// The instances are named by major version: 10, 11, 13 and 17.
INSTANTIATE_TEST_SUITE_P(Generations, NoteStoreGenerationTest, ::testing::ValuesIn(kGenerations),
                         [](const auto& generation) { return std::to_string(generation.param.iOSMajor); });

}  // namespace
