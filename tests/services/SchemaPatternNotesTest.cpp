// The note stores of iOS 10 to 17, whose object table no signature knows, carved with patterns
// built from the file's own schema: each note of a run deleted side by side is listed once with
// its title and the text of its deleted note data; no live note, folder or other object row is.

#include "services/NotesServices.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "records/Note.h"

#include "support/AppleBlobs.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

namespace {

using testsupport::BackupBuilder;
using testsupport::ContextFor;

struct StoreCase {
    const char* label;
    const char* schema;
    int noteEntity;
    int folderEntity;
    const char* creationColumn;
};

const StoreCase kStores[] = {
    {"iOS 10 note store", "notestore-ios10.sql", 8, 11, "ZCREATIONDATE1"},
    {"iOS 11 note store", "notestore-ios11.sql", 9, 12, "ZCREATIONDATE1"},
    {"iOS 13 note store", "notestore-ios13.sql", 9, 12, "ZCREATIONDATE1"},
    {"iOS 17 note store", "notestore-ios17.sql", 11, 14, "ZCREATIONDATE3"},
};

class SchemaPatternNotes : public othertest::RecoveryTest {
protected:
    // An empty note store of the case's layout in the backup; the lists of an earlier case are
    // emptied.
    testsupport::FixtureDatabase newStore(BackupBuilder& backup, const StoreCase& store) {
        record.DeletedNotes.clear();
        record.AllDeletedNotes.clear();
        auto db = backup.addDatabase("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", store.schema);
        db.exec("PRAGMA secure_delete=OFF");
        return db;
    }
};

std::string Identifier(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "3C9A1B2D-5E6F-4A7B-8C9D-%012d", 900 + i);
    return text;
}

std::string Title(int i) {
    return "Einkaufsliste " + std::to_string(i);
}

std::string Text(int i) {
    return Title(i) + "\nMilch, Brot, " + std::to_string(i) + " Äpfel";
}

}  // namespace

TEST_F(SchemaPatternNotes, EveryDeletedNoteOfALaterStoreIsListedOnceWithItsTitleAndText) {
    for (const StoreCase& store : kStores) {
        SCOPED_TRACE(store.label);
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        auto db = newStore(backup, store);
        db.insert("Z_PRIMARYKEY", {{"Z_ENT", store.noteEntity}, {"Z_NAME", "ICNote"}, {"Z_SUPER", 0}, {"Z_MAX", 12}});
        db.insert("Z_PRIMARYKEY", {{"Z_ENT", store.folderEntity}, {"Z_NAME", "ICFolder"}, {"Z_SUPER", 0}, {"Z_MAX", 1}});
        db.insert(
            "ZICCLOUDSYNCINGOBJECT", {{"Z_ENT", store.folderEntity}, {"Z_OPT", 1}, {"ZTITLE2", "Notes"},
                                      {"ZIDENTIFIER", Identifier(0)}});
        for (int i = 1; i <= 10; ++i) {
            const std::int64_t note = db.insert(
                "ZICCLOUDSYNCINGOBJECT",
                {{"Z_ENT", store.noteEntity},
                 {"Z_OPT", 3},
                 {"ZMARKEDFORDELETION", 0},
                 {"ZTITLE1", Title(i)},
                 {"ZSNIPPET", "Milch, Brot, " + std::to_string(i) + " Äpfel"},
                 {store.creationColumn, 700000000.25 + 3600.0 * i},
                 {"ZMODIFICATIONDATE1", 700000900.5 + 3600.0 * i},
                 {"ZIDENTIFIER", Identifier(i)}});
            const std::int64_t data =
                db.insert("ZICNOTEDATA", {{"Z_ENT", 5}, {"Z_OPT", 1}, {"ZNOTE", note},
                                          {"ZDATA", ColumnValue(AppleBlobs::NoteStoreData(Text(i)))}});
            db.exec("UPDATE ZICCLOUDSYNCINGOBJECT SET ZNOTEDATA = " + std::to_string(data) +
                    " WHERE Z_PK = " + std::to_string(note));
        }
        // Three notes cleared at once, with their data.
        db.exec("DELETE FROM ZICNOTEDATA WHERE ZNOTE BETWEEN 4 AND 6");
        db.exec("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK BETWEEN 4 AND 6");
        db.close();
        useBackup(backup, 17);
        NotesServices().RecoverFromIOSBackup(ContextFor(record, device));

        std::map<std::string, int> seen;
        for (const auto& note : record.DeletedNotes.snapshot()) {
            const std::string title = note->Title().value_or("");
            ++seen[title];
            int i = 0;
            for (int k = 1; k <= 10; ++k)
                if (Title(k) == title) i = k;
            ASSERT_TRUE(i >= 3 && i <= 5) << "not a deleted note: " << title;
            ASSERT_NE(note->noteBody(), nullptr) << title;
            EXPECT_EQ(note->noteBody()->Content().value_or(""), Text(i));
            EXPECT_EQ(note->OriginalCreationDate(), 700000000.25 + 3600.0 * i);
        }
        for (int i = 3; i <= 5; ++i) EXPECT_EQ(seen[Title(i)], 1) << Title(i);
        EXPECT_EQ(seen.size(), 3u);
    }
}

// A long note's data runs on to overflow pages; deleted with its neighbour, its whole text
// comes back from the freed chain.
TEST_F(SchemaPatternNotes, ADeletedNoteWhoseDataRunsOnToOverflowPagesIsListedWhole) {
    // Words that compress poorly: the gzip stream stays longer than a page.
    std::mt19937 random(7);
    std::string longText = Title(3) + "\n";
    while (longText.size() < 9000) {
        for (int letters = 3 + static_cast<int>(random() % 6); letters > 0; --letters)
            longText.push_back(static_cast<char>('a' + random() % 26));
        longText.push_back(' ');
    }
    ASSERT_GT(AppleBlobs::NoteStoreData(longText).size(), 4096u);
    for (const StoreCase& store : {kStores[2], kStores[3]}) {
        SCOPED_TRACE(store.label);
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        auto db = newStore(backup, store);
        // A phone's file has free pages already: the chain freed below joins a free list.
        db.exec("CREATE TABLE scratch (x); INSERT INTO scratch VALUES (zeroblob(20000)); "
                "DROP TABLE scratch");
        db.insert("Z_PRIMARYKEY", {{"Z_ENT", store.noteEntity}, {"Z_NAME", "ICNote"}, {"Z_SUPER", 0}, {"Z_MAX", 6}});
        for (int i = 1; i <= 6; ++i) {
            const std::string text = i == 3 ? longText : Text(i);
            const std::int64_t note = db.insert(
                "ZICCLOUDSYNCINGOBJECT",
                {{"Z_ENT", store.noteEntity},
                 {"Z_OPT", 3},
                 {"ZMARKEDFORDELETION", 0},
                 {"ZTITLE1", Title(i)},
                 {store.creationColumn, 700000000.25 + 3600.0 * i},
                 {"ZIDENTIFIER", Identifier(i)}});
            const std::int64_t data =
                db.insert("ZICNOTEDATA", {{"Z_ENT", 5}, {"Z_OPT", 1}, {"ZNOTE", note},
                                          {"ZDATA", ColumnValue(AppleBlobs::NoteStoreData(text))}});
            db.exec("UPDATE ZICCLOUDSYNCINGOBJECT SET ZNOTEDATA = " + std::to_string(data) +
                    " WHERE Z_PK = " + std::to_string(note));
        }
        db.exec("DELETE FROM ZICNOTEDATA WHERE ZNOTE BETWEEN 3 AND 4");
        db.exec("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK BETWEEN 3 AND 4");
        db.close();
        useBackup(backup, 17);
        NotesServices().RecoverFromIOSBackup(ContextFor(record, device));

        std::map<std::string, std::string> listed;
        for (const auto& note : record.DeletedNotes.snapshot())
            listed[note->Title().value_or("")] =
                note->noteBody() ? note->noteBody()->Content().value_or("") : "";
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[Title(4)], Text(4));
        // Compared whole, reported by length: the long text fills pages.
        EXPECT_TRUE(listed[Title(3)] == longText)
            << listed[Title(3)].size() << " bytes listed, " << longText.size() << " written";
    }
}

// The phone titles a new note itself, so many notes share their words: the purged ones (gone
// from Recently Deleted) are told from the live ones, in Recently Deleted or not, by their
// identifiers. And a deleted note whose row's tail a later row took is listed by what
// survives of it: its title, identifier and creation come before the cut.
TEST_F(SchemaPatternNotes, DeletedNotesThatShareALiveNotesWordsOrLostTheirTailAreListed) {
    const std::string shared = "Neue Notiz";
    for (const StoreCase& store : {kStores[2], kStores[3]}) {
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(std::string(store.label) + (cut ? ", tail taken" : ", shared words"));
            testsupport::TempDir folder;
            BackupBuilder backup(folder.path());
            auto db = newStore(backup, store);
            db.insert("Z_PRIMARYKEY",
                      {{"Z_ENT", store.noteEntity}, {"Z_NAME", "ICNote"}, {"Z_SUPER", 0}, {"Z_MAX", 9}});
            // A blob column that comes after the title and the identifier in the row.
            const std::string lateBlob =
                db.queryValue("SELECT name FROM pragma_table_info('ZICCLOUDSYNCINGOBJECT') WHERE type = 'BLOB' "
                              "ORDER BY cid DESC LIMIT 1")
                    .toText()
                    .value_or("");
            ASSERT_FALSE(lateBlob.empty());
            const int notes = cut ? 4 : 6;
            for (int i = 1; i <= notes; ++i) {
                testsupport::Row row = {
                    {"Z_ENT", store.noteEntity},
                    {"Z_OPT", 3},
                    // The first two are in Recently Deleted: live rows with the same words.
                    {"ZMARKEDFORDELETION", !cut && i <= 2 ? 1 : 0},
                    {"ZTITLE1", cut ? Title(i) : shared},
                    {store.creationColumn, 700000000.25 + 3600.0 * i},
                    {"ZIDENTIFIER", Identifier(i)}};
                if (cut)
                    row.emplace_back(lateBlob, ColumnValue(std::vector<std::uint8_t>(i == notes ? 1500 : 16, 0x5A)));
                db.insert("ZICCLOUDSYNCINGOBJECT", row);
            }
            if (cut) {
                // The last row lies at the start of the page's content: freed, it joins the
                // page's gap, and the next row is written at the gap's end, over its tail.
                db.exec("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK = 4");
                db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_ENT", store.folderEntity},
                                                    {"Z_OPT", 1},
                                                    {"ZTITLE2", "Notes"},
                                                    {"ZIDENTIFIER", Identifier(0)}});
            } else {
                db.exec("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK BETWEEN 3 AND 5");
            }
            const std::filesystem::path file = db.path();
            db.close();
            // The deleted rows' identifiers are in the file, whatever the carver makes of them;
            // the cut row's blob is not.
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (int i = cut ? 4 : 3; i <= (cut ? 4 : 5); ++i)
                ASSERT_NE(bytes.find(Identifier(i)), std::string::npos) << i;
            if (cut) {
                ASSERT_EQ(bytes.find(std::string(1500, 'Z')), std::string::npos);
            }
            useBackup(backup, 17);
            NotesServices().RecoverFromIOSBackup(ContextFor(record, device));

            std::map<double, std::string> listed;
            for (const auto& note : record.DeletedNotes.snapshot())
                listed[note->OriginalCreationDate()] = note->Title().value_or("");
            std::map<double, std::string> expected;
            for (int i = cut ? 4 : 3; i <= (cut ? 4 : 5); ++i)
                expected[700000000.25 + 3600.0 * i] = cut ? Title(i) : shared;
            EXPECT_EQ(listed, expected);
        }
    }
}
