// The call store of the later releases: missed FaceTime calls, and the names the store keeps
// with its calls.

#include "LiveRowsBackup.h"

#include "records/CallLog.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FixtureDatabase;

constexpr LiveRowsBackup::Role kCallStore{"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"};

// 2024-05-01 12:00:00 UTC in Apple seconds.
constexpr double kMay2024 = 736257600.0;

struct StoreCall {
    const char* address;
    int callType;
    int originated;
    ColumnValue answered;
    double duration;
    ColumnValue name;
    const char* type;
    const char* mode;
    const char* shownName;
};

const StoreCall kCalls[] = {
    // Incoming FaceTime, not answered: missed, whether video (8) or audio (16).
    {"+4930111", 8, 0, ColumnValue(0), 0.0, ColumnValue::Null(), "Incoming - Missed FaceTime call",
     "FaceTime", ""},
    {"someone@example.com", 16, 0, ColumnValue(0), 0.0, ColumnValue("Sam Example"),
     "Incoming - Missed FaceTime call", "FaceTime", "Sam Example"},
    {"+4930222", 16, 0, ColumnValue(1), 64.0, ColumnValue::Null(), "Incoming - FaceTime", "FaceTime", ""},
    // The store marks outgoing calls as not answered: they are no missed calls.
    {"+4930333", 8, 1, ColumnValue(0), 0.0, ColumnValue::Null(), "Outgoing - FaceTime", "FaceTime", ""},
    // The name the store keeps is shown where the address book has no one of that number, and
    // the book's name wins where it has.
    {"+4930444", 1, 0, ColumnValue(1), 30.0, ColumnValue("Pizza Roma"), "Incoming - Answered", "Call",
     "Pizza Roma"},
    {"+49 (30) 123-456", 1, 1, ColumnValue(0), 12.0, ColumnValue("Caller ID text"),
     "Outgoing - Answered", "Call", "Anna"},
    {"+4930555", 1, 0, ColumnValue(0), 0.0, ColumnValue(""), "Incoming - Missed call", "Call", ""},
};

struct StoreCase {
    const char* schema;
    int iOSMajor;  // what the backup says of its phone
    const char* productVersion;
};

class LaterCallStoreTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(LaterCallStoreTest, MissedFaceTimeCallsAndTheStoresOwnNames) {
    LiveRowsBackup backup(GetParam().iOSMajor, GetParam().productVersion);
    backup.state.CALLHISTORY_DATABASE.set(LiveRowsBackup::NameOf(kCallStore));
    {
        FixtureDatabase book = backup.create(LiveRowsBackup::kAddressBook, "addressbook-ios17.sql");
        const auto person = book.insert("ABPerson", {{"First", ColumnValue("Anna")}, {"guid", ColumnValue("p1")}});
        book.insert("ABMultiValue", {{"record_id", ColumnValue(person)},
                                     {"property", ColumnValue(3)},
                                     {"value", ColumnValue("+49 (30) 123-456")},
                                     {"guid", ColumnValue("m1")}});
        book.close();
    }
    {
        FixtureDatabase db = backup.create(kCallStore, GetParam().schema);
        db.exec("PRAGMA secure_delete=OFF");
        std::int64_t pk = 0;
        for (const StoreCall& c : kCalls) {
            ++pk;
            db.insert("ZCALLRECORD", {{"Z_PK", ColumnValue(pk)},
                                      {"ZADDRESS", ColumnValue(c.address)},
                                      {"ZDATE", ColumnValue(kMay2024 - static_cast<double>(pk))},
                                      {"ZDURATION", ColumnValue(c.duration)},
                                      {"ZCALLTYPE", ColumnValue(c.callType)},
                                      {"ZORIGINATED", ColumnValue(c.originated)},
                                      {"ZANSWERED", c.answered},
                                      {"ZNAME", c.name},
                                      {"ZUNIQUE_ID", ColumnValue("u" + std::to_string(pk))}});
        }
        // A call removed from the list, as the phone deletes it.
        db.insert("ZCALLRECORD", {{"Z_PK", ColumnValue(++pk)},
                                  {"ZADDRESS", ColumnValue("+4930999")},
                                  {"ZDATE", ColumnValue(kMay2024 - 100)},
                                  {"ZCALLTYPE", ColumnValue(8)},
                                  {"ZORIGINATED", ColumnValue(0)},
                                  {"ZANSWERED", ColumnValue(0)},
                                  {"ZNAME", ColumnValue("Gone")},
                                  {"ZUNIQUE_ID", ColumnValue("gone")}});
        db.deleteRow("ZCALLRECORD", pk);
        db.close();
    }
    const auto list = backup.boundTo(kCallStore)->GetCallLogs();
    ASSERT_EQ(list.size(), std::size(kCalls));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(kCalls[i].address);
        EXPECT_EQ(list[i]->Address(), kCalls[i].address);
        EXPECT_EQ(list[i]->CallType(), kCalls[i].type);
        EXPECT_EQ(list[i]->CallMode(), kCalls[i].mode);
        EXPECT_EQ(list[i]->ContactName(), kCalls[i].shownName);
    }
}

// Both layouts of the store: the iOS 10 one, whose new attributes took their alphabetical
// places, and the iOS 17 one migrated with columns appended. The file's own layout decides, also
// where the backup names no release or an older one.
INSTANTIATE_TEST_SUITE_P(Stores, LaterCallStoreTest,
                         ::testing::Values(StoreCase{"callhistory-storedata-ios10.sql", 17, "17.4"},
                                           StoreCase{"callhistory-storedata-ios17.sql", 17, "17.4"},
                                           StoreCase{"callhistory-storedata-ios17.sql", 0, ""},
                                           StoreCase{"callhistory-storedata-ios10.sql", 7, "7.1.2"}));

}  // namespace
