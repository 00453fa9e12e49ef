// The statements the services and the window take from the query layer, run on files built from
// the schemas of real phones: each prepares and reads no column its table lacks, and the call
// look-up binds a time as its store keeps it.
#include "database/AccountStoreQueries.h"
#include "database/CalendarEventLookups.h"
#include "database/CallStoreLayouts.h"
#include "database/NoteLookups.h"
#include "database/PhotoLibraryLayout.h"
#include "database/SafariQueries.h"
#include "database/SkypeContacts.h"
#include "database/SqliteConnection.h"
#include "database/WhatsAppChatQueries.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::FixtureDatabase;

struct StatementCase {
    const char* name;
    const char* schema;
    std::function<SqliteResultSet(const SqliteConnection&)> run;
};

SqliteResultSet Ask(const SqliteConnection& db, const LiveStatement& statement) {
    return db.executeQuery(statement.sql, statement.args);
}

const StatementCase kCases[] = {
    {"history visits", "safari-history-ios14.sql", HistoryVisits},
    {"browser state tabs", "safari-browserstate-ios14.sql", BrowserStateTabs},
    {"private tab groups", "safari-tabs-ios15.sql", PrivateTabGroups},
    {"tab bookmarks", "safari-tabs-ios15.sql", SafariTabBookmarks},
    {"cloud tabs", "safari-cloudtabs.sql", CloudTabs},
    {"call table listing", "call_history-ios7.sql", [](auto& db) { return LiveCallsOf(db, kCallTableStore); }},
    {"call table look-up", "call_history-ios7.sql",
     [](auto& db) { return Ask(db, LiveCallLike(kCallTableStore, std::string("+4930"), 1.0, 2)); }},
    {"call store listing", "callhistory-storedata-ios17.sql", [](auto& db) { return LiveCallsOf(db, kCallRecordStore); }},
    {"call store look-up", "callhistory-storedata-ios8.sql",
     [](auto& db) { return Ask(db, LiveCallLike(kCallRecordStore, std::nullopt, 1.5, 2)); }},
    {"call store identifiers", "callhistory-storedata-ios10.sql",
     [](auto& db) { return db.executeQuery(kCallRecordStore.uniqueIds); }},
    {"accounts", "accounts3-ios13.sql", LiveAccounts},
    {"WhatsApp sessions", "whatsapp-chatstorage.sql", WhatsAppChatSessions},
    {"WhatsApp messages", "whatsapp-chatstorage.sql",
     [](auto& db) { return WhatsAppMessagesWith(db, std::string("491701234567@s.whatsapp.net")); }},
    {"WhatsApp media", "whatsapp-chatstorage.sql", [](auto& db) { return WhatsAppMediaOfMessage(db, 1); }},
    {"photo assets of iOS 14", "photos-ios14.sql",
     [](auto& db) { return PhotoLibraryAssets(db, GetPhotoDBFileType(db)); }},
    {"photo assets of iOS 6", "photos-ios6.sql",
     [](auto& db) { return PhotoLibraryAssets(db, GetPhotoDBFileType(db)); }},
    {"photo assets of iOS 4", "photos-ios4.sql", [](auto& db) { return PhotoLibraryAssets(db, PhotoDbSchema::Photo); }},
    {"note by words", "notes-ios7.sql",
     [](auto& db) { return Ask(db, LiveNoteWithWords(std::nullopt, std::string("summary"))); }},
    {"note body", "notes-ios7.sql", [](auto& db) { return Ask(db, LiveNoteBodyWithContent(std::nullopt)); }},
    {"event", "calendar.sql", [](auto& db) { return Ask(db, LiveEventLike("CalendarItem", "Dentist", 1.0)); }},
    {"event of iOS 4", "calendar-ios4.sql",
     [](auto& db) { return Ask(db, LiveEventLike("Event", "Dentist", std::nullopt)); }},
};

}  // namespace

TEST(QueryLayerStatementsTest, EachStatementRunsOnTheSchemaItIsWrittenFor) {
    testsupport::TempDir dir;
    for (const StatementCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".sqlite");
        FixtureDatabase::FromSchema(path, c.schema).close();
        const auto db = SqliteConnection::OpenReadOnly(path.string());
        SqliteResultSet rows = c.run(*db);
        ASSERT_TRUE(rows);
        EXPECT_FALSE(rows.next());
        EXPECT_FALSE(rows.failed());
        EXPECT_FALSE(rows.readsMissingColumns());
    }
}

TEST(QueryLayerStatementsTest, ACallIsFoundByTheTimeItsStoreKeeps) {
    testsupport::TempDir dir;
    // The older table keeps whole Unix seconds; a carved time with a fraction finds its call.
    FixtureDatabase older = FixtureDatabase::FromSchema(dir / "call_history.db", "call_history-ios7.sql");
    older.insert("call", {{"address", ColumnValue("+49301234")}, {"date", ColumnValue(1462104000)}, {"duration", ColumnValue(60)}});
    older.close();
    // The newer store keeps seconds from 2001 with their fraction: only the same time matches.
    FixtureDatabase newer = FixtureDatabase::FromSchema(dir / "CallHistory.storedata", "callhistory-storedata-ios17.sql");
    newer.insert("ZCALLRECORD", {{"ZADDRESS", ColumnValue("+49301234")}, {"ZDATE", ColumnValue(483796800.25)}, {"ZDURATION", ColumnValue(60.0)}});
    newer.close();
    const struct {
        const char* file;
        const CallStoreLayout& store;
        double time;
        bool found;
    } cases[] = {
        {"call_history.db", kCallTableStore, 1462104000.75, true},
        {"call_history.db", kCallTableStore, 1462104001.0, false},
        {"CallHistory.storedata", kCallRecordStore, 483796800.25, true},
        {"CallHistory.storedata", kCallRecordStore, 483796800.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.time));
        const auto db = SqliteConnection::OpenReadOnly((dir / c.file).string());
        EXPECT_EQ(Ask(*db, LiveCallLike(c.store, std::string("+49301234"), c.time, 60)).next(), c.found);
    }
}

TEST(QueryLayerStatementsTest, SkypeContactsAreNoneForAFileOfAnotherKind) {
    testsupport::TempDir dir;
    FixtureDatabase::FromSchema(dir / "main.db", "skype-main.sql").close();
    FixtureDatabase::FromSchema(dir / "calls.db", "call_history-ios7.sql").close();
    const auto skype = SqliteConnection::OpenReadOnly((dir / "main.db").string());
    const auto other = SqliteConnection::OpenReadOnly((dir / "calls.db").string());
    ASSERT_TRUE(SkypeContactsIn(*skype));
    EXPECT_TRUE(SkypeContactsIn(*skype)->empty());
    EXPECT_FALSE(SkypeContactsIn(*other));
}
