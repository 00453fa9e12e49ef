/*
 * Self-tests of the FixtureDatabase helpers. They check that layout options reach the file, that
 * deleted text survives in it, and that values of every SQLite storage class come back unchanged.
 * They also check that failures throw with SQLite's message and the statement, and that every .sql
 * file under SchemaDir() loads. File-level checks run only after the fixture is closed, through a
 * separate read-only connection or the raw bytes, so they see what is on disk.
 */
#include "support/FixtureDatabase.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

using namespace testsupport;

namespace {

// A missing or unreadable file gives an empty string, because the stream yields no characters.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads one integer through a connection of its own, as the code under test will.
std::int64_t PragmaOf(const std::filesystem::path& file, const char* pragma) {
    // Returns -1 when preparing or stepping fails. A failed open is only a non-fatal expectation,
    // so the query is still attempted. sqlite3_finalize and sqlite3_close accept null, so cleanup
    // runs on every path.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    const std::string sql = std::string("PRAGMA ") + pragma;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

}  // namespace

TEST(FixtureDatabase, KeepsLayoutOptionsAndDeletedTextInTheFile) {
    TempDir dir;
    const auto file = dir / "sms.db";
    const std::string deletedText = "deleted text the carver must find";
    {
        auto db = FixtureDatabase::FromSchema(file, "sms-ios9.sql", {1024, AutoVacuum::Full});
        const auto handle = db.insert("handle", {{"id", "+4915112345678"}, {"service", "SMS"}});
        db.insert("message", {{"guid", "kept"}, {"text", "kept text"}, {"handle_id", handle}});
        const auto gone = db.insert("message", {{"guid", "gone"}, {"text", deletedText}});
        // The first delete reports true. The second finds no row and reports false, just as
        // deleteWhere reports 0 when nothing matches.
        EXPECT_TRUE(db.deleteRow("message", gone));
        EXPECT_FALSE(db.deleteRow("message", gone));
        EXPECT_EQ(db.deleteWhere("message", "guid = 'nothing'"), 0);
        EXPECT_EQ(db.queryValue("SELECT text FROM message"), ColumnValue("kept text"));
        EXPECT_EQ(db.queryValue("SELECT guid FROM deleted_messages"), ColumnValue("gone"));
        db.close();
        // A second close throws rather than being ignored.
        EXPECT_THROW(db.close(), std::runtime_error);
    }
    EXPECT_EQ(PragmaOf(file, "page_size"), 1024);
    EXPECT_EQ(PragmaOf(file, "auto_vacuum"), static_cast<int>(AutoVacuum::Full));
    // No -journal file is left beside the database once it is closed.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
    // Searching the raw bytes shows that the deleted row's text still lies in the file.
    EXPECT_NE(FileBytes(file).find(deletedText), std::string::npos);

    // A second build at the same place starts from an empty file.
    auto again = FixtureDatabase::FromSchema(file, "sms-ios9.sql");
    // This passes only because FromSchema discards the earlier file, which held a kept message.
    EXPECT_EQ(again.queryValue("SELECT count(*) FROM message"), ColumnValue(0));
}

TEST(FixtureDatabase, EveryKindOfValueRoundTrips) {
    TempDir dir;
    FixtureDatabase db(dir / "values.db");
    // With no declared type the column has no affinity, so each value keeps its storage class.
    db.exec("CREATE TABLE t(v);  -- no declared type, so nothing is converted");
    // -9007199254740993 lies beyond 2^53, where a double can no longer hold every integer, so a
    // pass through floating point would change it. The empty string, the empty blob and NULL must
    // stay distinct.
    const ColumnValue cases[] = {ColumnValue::Null(), ColumnValue(std::int64_t{-9007199254740993}),
                                 ColumnValue(2.5),     ColumnValue(std::string("")),
                                 ColumnValue("Grüße"), ColumnValue(Bytes{}),
                                 ColumnValue(Bytes{0, 0xff, 'x'})};
    for (const auto& value : cases) {
        const auto rowId = db.insert("t", {{"v", value}});
        // The message names the row, so a failure shows which case broke.
        EXPECT_EQ(db.queryValue("SELECT v FROM t WHERE rowid = " + std::to_string(rowId)), value)
            << "row " << rowId;
    }
}

TEST(FixtureDatabase, FailuresNameTheMessageAndTheStatement) {
    TempDir dir;
    FixtureDatabase db(dir / "errors.db");
    try {
        db.insert("missing_table", {{"a", 1}});
        // Reached only if insert does not throw.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no such table: missing_table"), std::string::npos);
        // The statement text must show the table name quoted.
        EXPECT_NE(std::string(error.what()).find("INSERT INTO \"missing_table\""), std::string::npos);
    }
    EXPECT_THROW(db.queryValue("SELECT 1; SELECT 2"), std::runtime_error);
    // 1000 is not a power of two, which SQLite requires of a page size, so the constructor must
    // throw.
    EXPECT_THROW(FixtureDatabase(dir / "odd.db", {1000}), std::runtime_error);
    EXPECT_THROW(LoadSchema("no-such-schema.sql"), std::runtime_error);
}

TEST(FixtureDatabase, EverySchemaFileLoads) {
    struct Case {
        const char* schemaFile;
        const char* table;  // one table the file must create
    };
    const Case cases[] = {
        {"addressbook.sql", "ABPerson"},
        {"addressbook-ios4.sql", "ABPersonSearchKey"},
        {"addressbook-ios7.sql", "ABPersonFullTextSearch_content"},
        {"calendar-ios4.sql", "Event"},
        {"calendar-ios9.sql", "CalendarItem"},
        {"calendar.sql", "CalendarItem"},
        {"call_history-ios4.sql", "call"},
        {"call_history-ios421.sql", "call"},
        {"call_history-ios7.sql", "call"},
        {"callhistory-storedata-ios8.sql", "ZCALLRECORD"},
        {"notes-ios4.sql", "ZNOTEBODY"},
        {"notes-ios7.sql", "ZNOTE"},
        {"notestore-ios9.sql", "ZICNOTEDATA"},
        {"photos-ios4.sql", "Photo"},
        {"photos-ios6.sql", "ZGENERICASSET"},
        {"photos.sql", "ZGENERICASSET"},
        {"safari-history.sql", "history_items"},
        {"skype-main.sql", "Messages"},
        {"sms-ios4.sql", "msg_group"},
        {"sms-ios5.sql", "madrid_chat"},
        {"sms-ios5-device.sql", "madrid_attachment"},
        {"sms-ios6.sql", "chat_handle_join"},
        {"sms-ios9.sql", "deleted_messages"},
        {"whatsapp-chatstorage.sql", "ZWAMESSAGE"},
        {"whatsapp-chatstorage-2012.sql", "ZWACHATSESSION"},
        {"addressbook-ios3.sql", "ABPerson"},
        {"accounts3.sql", "ZACCOUNT"},
        {"accounts3-ios13.sql", "ZACCOUNT"},
        {"userdictionary.sql", "ZUSERDICTIONARYENTRY"},
        {"textreplacements.sql", "ZTEXTREPLACEMENTENTRY"},
        {"mapssync.sql", "ZHISTORYITEM"},
        // iOS 10 to 18.
        {"addressbook-ios15.sql", "ABPersonFullTextSearch_content"},
        {"addressbook-ios17.sql", "ABMultiValue"},
        {"calendar-ios10.sql", "CalendarItem"},
        {"calendar-ios11.sql", "CalendarItem"},
        {"calendar-ios16.sql", "CalendarItem"},
        {"callhistory-storedata-ios10.sql", "ZCALLRECORD"},
        {"callhistory-storedata-ios17.sql", "ZCALLRECORD"},
        {"notestore-ios10.sql", "Z_11NOTES"},
        {"notestore-ios11.sql", "ZICNOTEDATA"},
        {"notestore-ios13.sql", "ZICNOTEDATA"},
        {"notestore-ios17.sql", "ZICCLOUDSYNCINGOBJECT"},
        {"photos-ios10.sql", "ZGENERICASSET"},
        {"photos-ios11.sql", "ZGENERICASSET"},
        {"photos-ios14.sql", "ZASSET"},
        {"safari-history-ios10.sql", "history_visits"},
        {"safari-history-ios14.sql", "history_items"},
        {"safari-browserstate-ios14.sql", "tabs"},
        {"safari-tabs-ios15.sql", "bookmarks"},
        {"safari-cloudtabs.sql", "cloud_tabs"},
        {"sms-ios10.sql", "message"},
        {"sms-ios11.sql", "message"},
        {"sms-ios12.sql", "message"},
        {"sms-ios14.sql", "message"},
        {"sms-ios16.sql", "chat_recoverable_message_join"},
        {"sms-ios18.sql", "chat_recoverable_message_join"},
    };
    TempDir dir;
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schemaFile);
        covered.insert(c.schemaFile);
        // Every case reuses the same path, relying on FromSchema starting from an empty file each
        // time.
        auto db = FixtureDatabase::FromSchema(dir / "fixture.db", c.schemaFile);
        EXPECT_EQ(db.queryValue("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" +
                                std::string(c.table) + "'"),
                  ColumnValue(1));
    }
    // A schema file added later must be added above too.
    for (const auto& entry : std::filesystem::directory_iterator(SchemaDir())) {
        if (entry.path().extension() == ".sql") {
            EXPECT_TRUE(covered.count(entry.path().filename().string()))
                << entry.path().filename() << " is not checked";
        }
    }
}
