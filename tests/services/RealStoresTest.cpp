// Stores that phones wrote, not built from a schema: a note store of iOS 13 and a calendar of
// iOS 14 (the file of a public forensic tool's test backup). Rows are deleted in a copy as the
// phone deletes them (secure delete off); each whose record the file still holds, by a byte scan
// apart from the carver, is listed once; no live row is, and nothing is listed that the file's
// bytes do not hold.
//
// The note store is the phone's file with its write-ahead log checkpointed into it, as the
// phone leaves it once the log is full; its pages keep what its owner deleted before, which is
// listed beside the rows deleted here.
//
// With TORVANE_CARVE_CASES set to a folder, each store is left there for other carvers to be
// measured on, as the carving cases are.

#include "services/CalendarsService.h"
#include "services/NotesServices.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "common/Gzip.h"
#include "records/Calendar.h"
#include "records/Note.h"

#include "support/CarveCases.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::ContextFor;

// A real store, unpacked into the backup at its device path.
std::filesystem::path PlaceRealStore(BackupBuilder& backup, const char* file, const char* domain,
                                     const char* path) {
    const auto packed = testsupport::FileBytes(std::filesystem::path(TORVANE_REAL_STORES_DIR) / file);
    const auto bytes = GZIP::gunzippedData(packed);
    if (!bytes || bytes->empty()) throw std::runtime_error(std::string("cannot unpack ") + file);
    return backup.addFile(domain, path, *bytes);
}

// The phone's own connection to a copy of its store: deletes leave their bytes in free space.
class PhoneConnection {
public:
    explicit PhoneConnection(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.string().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        exec("PRAGMA secure_delete=OFF");
    }
    ~PhoneConnection() { sqlite3_close(db_); }
    PhoneConnection(const PhoneConnection&) = delete;
    PhoneConnection& operator=(const PhoneConnection&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(sql + ": " + message);
        }
    }
    // The bytes by which the row's own record is known in the file (from its second serial
    // type on, which a freeblock head leaves): of the two ways SQLite may have stored its
    // reals, the one the file holds now.
    Bytes recordOf(const std::string& table, std::int64_t rowId, const Bytes& file) {
        const auto row = testsupport::ReadStoredRow(db_, table, rowId);
        for (const auto reals : {testsupport::IntegralReals::AsReals, testsupport::IntegralReals::AsIntegers}) {
            Bytes tail = testsupport::RecordTail(row, reals);
            if (testsupport::ContainsBytes(file, tail)) return tail;
        }
        throw std::runtime_error("no record of row " + std::to_string(rowId) + " of " + table);
    }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class RealStores : public othertest::RecoveryTest {};

}  // namespace

// Whether the text stands in the file outside the pages of its indexes: where a row's key is
// kept in a unique index too, what is left of the row itself.
bool HeldOutsideIndexes(const std::filesystem::path& path, const std::string& text) {
    const Bytes file = testsupport::FileBytes(path);
    const std::int64_t pageSize = (std::int64_t{file.at(16)} << 8 | file.at(17)) == 1
                                      ? 65536
                                      : std::int64_t{file.at(16)} << 8 | file.at(17);
    std::set<std::string> indexes;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index'", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            indexes.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    const auto owners = testsupport::PageList(path, "name");
    for (auto at = std::search(file.begin(), file.end(), text.begin(), text.end()); at != file.end();
         at = std::search(at + 1, file.end(), text.begin(), text.end())) {
        const auto owner = owners.find((at - file.begin()) / pageSize + 1);
        if (owner == owners.end() || !indexes.count(owner->second)) return true;
    }
    return false;
}

// Three notes purged from Recently Deleted (their rows and note data deleted at once, as the
// app empties that folder) and a plain note deleted beside them. A note's identifier is its key.
TEST_F(RealStores, NotesPurgedFromAnIOS13StoreAreListed) {
    BackupBuilder backup(dir.path());
    const auto path = PlaceRealStore(backup, "notestore-ios13.sqlite.gz",
                                     "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
    const std::string purged = "140, 141, 143, 144";
    std::map<double, std::string> deleted;  // identifier by creation date
    std::set<double> live;
    {
        PhoneConnection phone(path);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(phone.handle(),
                           ("SELECT ZCREATIONDATE1, ZIDENTIFIER, Z_PK IN (" + purged +
                            ") FROM ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = "
                            "(SELECT Z_ENT FROM Z_PRIMARYKEY WHERE Z_NAME = 'ICNote')")
                               .c_str(),
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const double created = sqlite3_column_double(statement, 0);
            if (sqlite3_column_int(statement, 2))
                deleted[created] = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            else
                live.insert(created);
        }
        sqlite3_finalize(statement);
        ASSERT_EQ(deleted.size(), 4u);
        phone.exec("BEGIN");
        phone.exec("DELETE FROM ZICNOTEDATA WHERE ZNOTE IN (" + purged + ")");
        phone.exec("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (" + purged + ")");
        phone.exec("COMMIT");
    }
    // Where SQLite rebuilt a page as it took a row off, the row's bytes are gone.
    std::set<double> expected;
    for (const auto& [created, identifier] : deleted)
        if (HeldOutsideIndexes(path, identifier)) expected.insert(created);
    EXPECT_GE(expected.size(), 3u);

    useBackup(backup, 13);
    NotesServices().RecoverFromIOSBackup(ContextFor(record, device));
    std::map<double, int> listed;
    for (const auto& note : record.DeletedNotes.snapshot()) {
        ++listed[note->OriginalCreationDate()];
        EXPECT_EQ(live.count(note->OriginalCreationDate()), 0u) << "live: " << note->Title().value_or("");
    }
    std::vector<std::string> keys;
    for (const double created : expected) {
        EXPECT_EQ(listed[created], 1) << std::fixed << created;
        keys.push_back(deleted[created]);
    }
    testsupport::LeaveCarveCase("notes-ios13-real", path, static_cast<std::size_t>(std::count_if(
        expected.begin(), expected.end(), [&](double created) { return listed[created] == 1; })), keys);
    // The store's own older deletes are listed too where their bytes survive; nothing else is.
    for (const auto& [created, times] : listed)
        if (!expected.count(created)) ADD_FAILURE() << "not deleted here: " << std::fixed << created;
}

// Three events written beside the store's live one and deleted side by side.
TEST_F(RealStores, EventsDeletedBesideTheLiveOneOfAnIOS14CalendarAreListed) {
    BackupBuilder backup(dir.path());
    const auto path =
        PlaceRealStore(backup, "calendar-ios14.sqlitedb.gz", "HomeDomain", "Library/Calendar/Calendar.sqlitedb");
    const std::vector<std::string> summaries = {"Zahnarzt Dr. Brandt", "Elternabend Klasse 4b",
                                                "Abholung Werkstatt"};
    std::map<std::string, Bytes> records;
    {
        PhoneConnection phone(path);
        for (std::size_t i = 0; i < summaries.size(); ++i)
            phone.exec("INSERT INTO CalendarItem (summary, description, start_date, end_date, all_day, "
                       "calendar_id, organizer_id, last_modified, sequence_num, unique_identifier, "
                       "hidden, creation_date) VALUES ('" + summaries[i] + "', NULL, " +
                       std::to_string(703588500 + 86400 * i) + ".0, " + std::to_string(703592100 + 86400 * i) +
                       ".0, 0, 1, 1, 702930700.0, 0, 'A3D1C2B4-1F2E-4D3C-9B8A-00000000000" +
                       std::to_string(i + 1) + "', 0, 702930650.0)");
        const Bytes before = testsupport::FileBytes(path);
        for (std::size_t i = 0; i < summaries.size(); ++i)
            records[summaries[i]] = phone.recordOf("CalendarItem", static_cast<std::int64_t>(i) + 2, before);
        phone.exec("DELETE FROM CalendarItem WHERE ROWID IN (2, 3, 4)");
    }
    const Bytes after = testsupport::FileBytes(path);
    std::set<std::string> expected;
    for (const auto& [summary, bytes] : records)
        if (testsupport::ContainsBytes(after, bytes)) expected.insert(summary);
    EXPECT_EQ(expected.size(), summaries.size());

    useBackup(backup, 14);
    CalendarsService().RecoverFromIOSBackup(ContextFor(record, device));
    std::multiset<std::string> listed;
    for (const auto& event : record.DeletedCalendar.snapshot()) listed.insert(event->Summary().value_or(""));
    EXPECT_EQ(listed, std::multiset<std::string>(expected.begin(), expected.end()));
    std::size_t found = 0;
    for (const std::string& summary : expected) found += listed.count(summary) ? 1 : 0;
    testsupport::LeaveCarveCase("events-ios14-real", path, found, {expected.begin(), expected.end()});
}
