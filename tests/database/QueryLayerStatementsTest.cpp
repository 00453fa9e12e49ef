// The statements the services and the window take from the query layer, run on files built from
// the schemas of real phones (every era's that has the table a statement reads): each prepares
// and reads no column its table lacks, and the call look-up binds a time as its store keeps it.
#include "database/AccountStoreQueries.h"
#include "database/AddressBookLookups.h"
#include "database/CalendarEventLookups.h"
#include "database/CallStoreLayouts.h"
#include "database/MessageQueries.h"
#include "database/NoteLookups.h"
#include "database/PhotoLibraryLayout.h"
#include "database/SafariQueries.h"
#include "database/SkypeContacts.h"
#include "database/SqliteConnection.h"
#include "database/SqliteOwnTables.h"
#include "database/WhatsAppChatQueries.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace {

using testsupport::FixtureDatabase;

// The schema files of the eras a statement is run on.
struct Schemas {
    // An implicit constructor from one name, so a case whose statement exists in one era can give
    // its schema as a bare string, as most entries in kCases do.
    Schemas(const char* one) : files{one} {}
    // Takes several schema names at once, so one case can be run on every era of a store that has
    // the table its statement reads.
    Schemas(std::initializer_list<const char*> many) : files(many) {}
    // The fixture names handed to FixtureDatabase::FromSchema; each name becomes its own file,
    // opened once and shared by every case that lists it.
    std::vector<const char*> files;
};

// The messages database of iOS 6 and later (chats and handles), of iOS 5 and earlier (groups);
// the address book with a guid column and with the full-text search index (iOS 5 on), and all.
const Schemas kChatEras = {"sms-ios6.sql",  "sms-ios9.sql",  "sms-ios10.sql", "sms-ios11.sql",
                           "sms-ios12.sql", "sms-ios14.sql", "sms-ios16.sql", "sms-ios18.sql"};
// The older messages layout, with groups and no chats or handles; only the group statements are
// run on it.
const Schemas kGroupEras = {"sms-ios4.sql", "sms-ios5.sql", "sms-ios5-device.sql"};
// Every address-book era listed here; the cases run on it may read only columns that all six
// share.
const Schemas kAddressBooks = {"addressbook-ios3.sql", "addressbook-ios4.sql", "addressbook-ios7.sql",
                               "addressbook.sql", "addressbook-ios15.sql", "addressbook-ios17.sql"};
// The four eras with the full-text index; the "person by guid" case lists the same four inline.
const Schemas kSearchIndexAddressBooks = {"addressbook-ios7.sql", "addressbook.sql", "addressbook-ios15.sql",
                                          "addressbook-ios17.sql"};

// One statement under a label used in the failure trace. run takes the read-only connection and
// returns the result set, whether from a helper that executes itself or from a LiveStatement
// passed through Ask.
struct StatementCase {
    const char* name;
    Schemas schemas;
    std::function<SqliteResultSet(const SqliteConnection&)> run;
};

// Passes a LiveStatement's sql and args together to executeQuery, so a case built from a Live*
// helper runs with its arguments supplied the same way every time.
SqliteResultSet Ask(const SqliteConnection& db, const LiveStatement& statement) {
    return db.executeQuery(statement.sql, statement.args);
}

// Every file is empty, so the argument values here (an address, a time, row id 1, a GUID) only
// have to be of the kind each statement binds; none of them is expected to match. Bare function
// names run as they are, and lambdas supply the arguments. The iOS 4 photo case names
// PhotoDbSchema::Photo itself, while the later two let GetPhotoDBFileType work it out from the
// file.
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
    {"chats", kChatEras, ChatsByIdentifier},
    {"handles of a chat", kChatEras, [](auto& db) { return HandlesOfChat(db, 1); }},
    {"handle addresses", kChatEras, HandleAddresses},
    {"handle address", kChatEras, [](auto& db) { return HandleAddress(db, 1); }},
    {"handles like", kChatEras, [](auto& db) { return HandlesLike(db, "+4915112345678", "de", "SMS"); }},
    {"chat-message pairs", kChatEras, [](auto& db) { return ChatLinkPairs(db, kChatMessageLinks); }},
    {"chat-handle pairs", kChatEras, [](auto& db) { return ChatLinkPairs(db, kChatHandleLinks); }},
    {"chat-message link", kChatEras, [](auto& db) { return Ask(db, LiveChatLink(kChatMessageLinks, 1, 2)); }},
    {"chat-handle link", kChatEras, [](auto& db) { return Ask(db, LiveChatLink(kChatHandleLinks, 1, 2)); }},
    {"message by GUID", kChatEras, [](auto& db) { return MessageWithGuid(db, "6B29FC40-CA47-1067-B31D-00DD010662DA"); }},
    {"message keys", kChatEras, MessageKeysPastIndexes},
    {"indexed message GUIDs", kChatEras, IndexedMessageGuids},
    {"message groups", kGroupEras, MessageGroupIds},
    {"group members", kGroupEras, [](auto& db) { return GroupMembers(db, 1); }},
    {"group messages", kGroupEras, [](auto& db) { return GroupMessages(db, 1); }},
    {"group message by text and date", kGroupEras, [](auto& db) { return GroupMessagesWithText(db, "Hi", 1462104000.0); }},
    {"group message by text", kGroupEras, [](auto& db) { return GroupMessagesWithText(db, "Hi", 0.0); }},
    {"group message rows", kGroupEras, GroupMessageRows},
    {"person by names", kAddressBooks, [](auto& db) { return Ask(db, LivePersonWithNames(std::string("Anna"), std::nullopt)); }},
    {"person by names and creation", kAddressBooks,
     [](auto& db) { return Ask(db, LivePersonLike(std::string("Anna"), std::nullopt, ColumnValue(483796800.0))); }},
    {"person by guid", {"addressbook-ios7.sql", "addressbook.sql", "addressbook-ios15.sql", "addressbook-ios17.sql"},
     [](auto& db) { return Ask(db, LivePersonWithGuid("6B29FC40-CA47-1067-B31D-00DD010662DA:ABPerson")); }},
    {"search index entry", kSearchIndexAddressBooks,
     [](auto& db) { return Ask(db, LiveSearchEntryWithNames(std::string("Anna"), std::nullopt, std::nullopt)); }},
    {"person detail", kAddressBooks, [](auto& db) { return Ask(db, LiveMultiValueLike(1, 3, 0, std::string("+4930"))); }},
    {"WhatsApp message like", {"whatsapp-chatstorage-2012.sql", "whatsapp-chatstorage.sql"},
     [](auto& db) {
         // The same message look-up runs on both the 2012 chat store and the current one, so it
         // may name only columns that both keep.
         return Ask(db, LiveWhatsAppMessageLike(std::string("491701234567@s.whatsapp.net"), std::nullopt,
                                                std::string("Hi"), 483796800.0, std::nullopt));
     }},
};

}  // namespace

// Each case runs on every schema it lists, so one statement is checked once per era.
TEST(QueryLayerStatementsTest, EachStatementRunsOnTheSchemaItIsWrittenFor) {
    testsupport::TempDir dir;
    // One empty file per schema, made when first asked for: the statements only read.
    std::map<std::string, std::shared_ptr<SqliteConnection>> files;
    // Builds each schema's file at most once. files[schema] inserts a null pointer on the first
    // lookup, so !file is true only then, and later cases on that schema reuse the open
    // connection.
    const auto fileOf = [&](const char* schema) {
        auto& file = files[schema];
        if (!file) {
            const auto path = dir / (std::string(schema) + ".sqlite");
            // The writer is closed before the read-only open, so its handle is gone and the schema
            // is fully written when the statements read the file.
            FixtureDatabase::FromSchema(path, schema).close();
            file = SqliteConnection::OpenReadOnly(path.string());
        }
        return file;
    };
    for (const StatementCase& c : kCases) {
        for (const char* schema : c.schemas.files) {
            // Names the case and the era in any failure, because the same statement fails or
            // passes separately for each schema.
            SCOPED_TRACE(std::string(c.name) + " on " + schema);
            const auto db = fileOf(schema);
            SqliteResultSet rows = c.run(*db);
            // An ASSERT returns from the whole test function, not just this pass of the loop, so
            // the first result set that tests false ends the run before next() is called on it.
            ASSERT_TRUE(rows);
            // The file holds no rows, so any row here would mean the statement read something
            // other than the table it names.
            EXPECT_FALSE(rows.next());
            EXPECT_FALSE(rows.failed());
            // This is the check that the statement names no column the era's table lacks. A
            // statement can prepare and return no rows and still fail this check.
            EXPECT_FALSE(rows.readsMissingColumns());
        }
    }
}

// 1462104000 Unix seconds and 483796800 seconds from 2001 are the same instant, 978307200 seconds
// apart, so the two stores below hold the same call in their own units.
TEST(QueryLayerStatementsTest, ACallIsFoundByTheTimeItsStoreKeeps) {
    testsupport::TempDir dir;
    // The older table keeps whole Unix seconds; a carved time with a fraction finds its call.
    FixtureDatabase older = FixtureDatabase::FromSchema(dir / "call_history.db", "call_history-ios7.sql");
    // A whole-second date, stored as an integer, in the older table's own units.
    older.insert("call", {{"address", ColumnValue("+49301234")}, {"date", ColumnValue(1462104000)}, {"duration", ColumnValue(60)}});
    older.close();
    // The newer store keeps seconds from 2001 with their fraction: only the same time matches.
    FixtureDatabase newer = FixtureDatabase::FromSchema(dir / "CallHistory.storedata", "callhistory-storedata-ios17.sql");
    // The newer store keeps a quarter second past the minute, so it can only be found by
    // 483796800.25 exactly.
    newer.insert("ZCALLRECORD", {{"ZADDRESS", ColumnValue("+49301234")}, {"ZDATE", ColumnValue(483796800.25)}, {"ZDURATION", ColumnValue(60.0)}});
    newer.close();
    // Each row pairs a file with the layout that reads it, a time to look up and whether the call
    // must be found. The time is 0.75 s past the stored second in the first row and a full second
    // past it in the second row, which finds nothing.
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
        // The address and the duration of 60 match the inserted rows in both files, so only the
        // time decides found or not found.
        EXPECT_EQ(Ask(*db, LiveCallLike(c.store, std::string("+49301234"), c.time, 60)).next(), c.found);
    }
}

// One file of the right kind and one of another kind tell "no contacts" apart from "not this
// store".
TEST(QueryLayerStatementsTest, SkypeContactsAreNoneForAFileOfAnotherKind) {
    testsupport::TempDir dir;
    FixtureDatabase::FromSchema(dir / "main.db", "skype-main.sql").close();
    FixtureDatabase::FromSchema(dir / "calls.db", "call_history-ios7.sql").close();
    const auto skype = SqliteConnection::OpenReadOnly((dir / "main.db").string());
    const auto other = SqliteConnection::OpenReadOnly((dir / "calls.db").string());
    // The ASSERT guards the dereference on the next line. An engaged result that holds no contacts
    // is what an empty store gives, and the call-history file gives none at all.
    ASSERT_TRUE(SkypeContactsIn(*skype));
    EXPECT_TRUE(SkypeContactsIn(*skype)->empty());
    EXPECT_FALSE(SkypeContactsIn(*other));
}

TEST(QueryLayerStatementsTest, ATableTellsItsColumnsAndTheLastRowIdItHandedOut) {
    testsupport::TempDir dir;
    FixtureDatabase sms = FixtureDatabase::FromSchema(dir / "sms.db", "sms-ios9.sql");
    // AUTOINCREMENT hands out ids above the largest it ever gave, a deleted row's included.
    sms.insert("message", {{"ROWID", ColumnValue(41)}, {"guid", ColumnValue("A")}});
    sms.insert("message", {{"guid", ColumnValue("B")}});
    sms.deleteRow("message", 42);
    sms.close();
    // A second fixture whose schema, per the comment below, has no sequence table, so it gives the
    // "file without the sequence table" case.
    FixtureDatabase::FromSchema(dir / "chats.sqlite", "whatsapp-chatstorage.sql").close();
    const auto db = SqliteConnection::OpenReadOnly((dir / "sms.db").string());
    const auto columns = TableColumnNames(*db, "handle");
    // The columns come back in the order the schema declares them, ROWID first.
    EXPECT_EQ(columns, (std::vector<std::string>{"ROWID", "id", "country", "service", "uncanonicalized_id"}));
    // An unknown table gives an empty list rather than an error.
    EXPECT_TRUE(TableColumnNames(*db, "no_such_table").empty());
    EXPECT_EQ(AutoincrementSequence(*db, "message"), 42);
    // A table that never took a row has no sequence row; a file without the sequence table none.
    EXPECT_EQ(AutoincrementSequence(*db, "chat"), -1);
    const auto chats = SqliteConnection::OpenReadOnly((dir / "chats.sqlite").string());
    EXPECT_EQ(AutoincrementSequence(*chats, "ZWAMESSAGE"), -1);
}

// The iOS 4 layout keeps a date with each message; the look-up uses the date only when it is not
// zero.
TEST(QueryLayerStatementsTest, AGroupMessageIsFoundByItsDateOnlyWhereItHasOne) {
    testsupport::TempDir dir;
    FixtureDatabase sms = FixtureDatabase::FromSchema(dir / "sms.db", "sms-ios4.sql");
    sms.insert("message", {{"text", ColumnValue("Hi")}, {"date", ColumnValue(1300000000)}});
    sms.close();
    const auto db = SqliteConnection::OpenReadOnly((dir / "sms.db").string());
    // The date matches to the second: 1300000000.0 finds the row and 1300000001.0 does not.
    EXPECT_TRUE(GroupMessagesWithText(*db, "Hi", 1300000000.0).next());
    EXPECT_FALSE(GroupMessagesWithText(*db, "Hi", 1300000001.0).next());
    // A date of 0.0 leaves the date out of the match, so the text alone decides; that is why "Bye"
    // finds nothing.
    EXPECT_TRUE(GroupMessagesWithText(*db, "Hi", 0.0).next());
    EXPECT_FALSE(GroupMessagesWithText(*db, "Bye", 0.0).next());
}
