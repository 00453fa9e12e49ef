// A side table that a version of iOS does not keep (the calendar's places, the note store's
// folders) leaves its columns empty; the rows are still listed, and the log says so once.

#include "LiveRowsBackup.h"

#include "common/Log.h"
#include "records/Calendar.h"
#include "records/Note.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::FixtureDatabase;

// Domain and relative path of the calendar database; the tests use it to create, name and bind
// that one file.
constexpr LiveRowsBackup::Role kCalendar{"HomeDomain", "Library/Calendar/Calendar.sqlitedb"};

// Counts matches of what in text, restarting one character past each match, so overlapping matches
// count too: "aa" occurs twice in "aaa". Counting newlines gives the number of logged lines.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(MissingSideTablesTest, ACalendarWithoutPlacesListsItsEvents) {
    LiveRowsBackup backup(14, "14.3");
    // Records the calendar file's name in the shared state before the data is read.
    backup.state.CALENDAR_DATABASE.set(LiveRowsBackup::NameOf(kCalendar));
    FixtureDatabase db = backup.create(kCalendar, "calendar-ios9.sql");
    // Without its Location table, the Dentist item's location_id of 3 has nothing to be resolved
    // against.
    db.exec("DROP TABLE Location");
    db.insert("CalendarItem", {{"summary", "Dentist"},
                               {"start_date", 483796800.0},
                               {"location_id", 3},
                               {"unique_identifier", "5A1F-77"}});
    db.insert("CalendarItem", {{"summary", "Holiday"}, {"start_date", 483883200.0}});
    db.close();

    auto daos = backup.boundTo(kCalendar);
    // The capture starts after the fixture is written, so only lines logged while reading are
    // counted.
    const Log::Capture capture;
    const auto list = daos->GetCalendar();
    // The carved items' place lookup asks the same missing table once per item.
    for (int id = 1; id <= 5; ++id) EXPECT_EQ(daos->getLocationFromLocationID(id), "");
    const std::string log = capture.text();

    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Summary(), "Dentist");
    EXPECT_EQ(list[0]->Location(), std::nullopt);
    EXPECT_EQ(list[0]->UniqueIdentifier(), "5A1F-77");
    EXPECT_EQ(list[1]->Summary(), "Holiday");
    EXPECT_EQ(backup.state.CalendarCount.load(), 2);
    // One line in all, naming Location once, even though GetCalendar and the five lookups each hit
    // the missing table.
    EXPECT_EQ(Occurrences(log, "Location"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "\n"), 1u) << log;
}

TEST(MissingSideTablesTest, ANoteStoreWithoutFolderLinksListsItsNotes) {
    LiveRowsBackup backup(13, "13.7");
    FixtureDatabase db = backup.create(LiveRowsBackup::kNoteStore, "notestore-ios9.sql");
    // The folder link table is dropped; both notes must still be listed and counted.
    db.exec("DROP TABLE Z_12NOTES");
    for (std::int64_t pk : {11, 12}) {
        db.insert("ZICNOTEDATA", {{"Z_PK", pk}, {"Z_ENT", 7}, {"Z_OPT", 1}, {"ZNOTE", pk}});
        db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", pk},
                                            {"Z_ENT", 9},
                                            {"Z_OPT", 1},
                                            {"ZNOTEDATA", pk},
                                            {"ZCREATIONDATE", 483796800.0 + pk},
                                            {"ZTITLE1", "Note " + std::to_string(pk)},
                                            {"ZSNIPPET", " text"}});
    }
    db.close();

    const Log::Capture capture;
    const auto notes = backup.boundTo(LiveRowsBackup::kNoteStore)->GetNotes91();
    const std::string log = capture.text();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->Title(), "Note 11");
    // The summary joins title and snippet with nothing between: "Note 12" plus " text".
    EXPECT_EQ(notes[1]->Summary(), "Note 12 text");
    EXPECT_EQ(backup.state.NoteCount.load(), 2);
    EXPECT_EQ(Occurrences(log, "Z_12NOTES"), 1u) << log;
}

// A lookup that runs per row on a table the database lacks leaves one line, not one per row.
TEST(MissingSideTablesTest, AFailingStatementIsLoggedOncePerConnection) {
    LiveRowsBackup backup(4, "4.3.5");
    FixtureDatabase db = backup.create(kCalendar, "calendar-ios4.sql");
    db.close();
    // Opened directly, with no DAOs in between; the iOS 4 schema has an event table but no
    // Location table.
    auto connection = SqliteConnection::OpenReadOnly(backup.pathOf(kCalendar));
    ASSERT_TRUE(connection->isOpen());
    EXPECT_FALSE(connection->hasTable("Location"));
    EXPECT_TRUE(connection->hasTable("event"));
    const Log::Capture capture;
    // Four runs of the same failing statement, each with its own bound value, are expected to
    // leave a single log line.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(connection->executeQuery("SELECT title FROM Location WHERE ROWID = ?",
                                              {ColumnValue(i)}));
    const std::string log = capture.text();
    EXPECT_EQ(Occurrences(log, "no such table: Location"), 1u) << log;
}
