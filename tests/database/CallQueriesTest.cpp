/*
 * Tests the call-history queries of DAOs against fixture files built inside a LiveRowsBackup: the
 * ZCALLRECORD store named from release 8 on, and the older call table. Each test makes a
 * CallBackup, creates and fills the call-history file from a schema and closes it, then queries
 * through an object bound to that file with boundTo, or through one from unbound that opens files
 * itself. The assertions check order, local time text, call type, contact names matched against
 * the formatted address-book numbers, and the counters and shared lists the queries leave in
 * backup.state.
 */
#include "LiveRowsBackup.h"

#include "records/CallLog.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FixtureDatabase;

constexpr LiveRowsBackup::Role kCallTable{"WirelessDomain", "Library/CallHistory/call_history.db"};
constexpr LiveRowsBackup::Role kCallStore{"HomeDomain",
                                          "Library/CallHistoryDB/CallHistory.storedata"};

// 2016-05-01 12:00:00 UTC (14:00 in Berlin, summer time) and 2016-01-15 10:00:00 UTC (11:00).
constexpr std::int64_t kMayUnix = 1462104000;
constexpr std::int64_t kJanUnix = 1452852000;
// Unix seconds at Apple's reference time; subtracting it turns the Unix instants into the ZDATE
// values the store keeps, e.g. kMayUnix - kAppleEpoch = 483796800, the same value the calendar
// tests use.
constexpr std::int64_t kAppleEpoch = 978307200;

// Two people in the address book; their numbers are stored formatted.
void FillAddressBook(LiveRowsBackup& backup) {
    FixtureDatabase db = backup.create(LiveRowsBackup::kAddressBook, "addressbook.sql");
    const struct {
        const char* first;
        const char* number;
    } people[] = {{"Anna", "+49 (30) 123-456"}, {"Ben", "+49 170 987-6543"}};
    int guid = 0;
    for (const auto& p : people) {
        // guid counts up across people, so person and number rows get distinct guids (p1/m1,
        // p2/m2).
        const auto person = db.insert(
            "ABPerson",
            {{"First", ColumnValue(p.first)}, {"guid", ColumnValue("p" + std::to_string(++guid))}});
        // One number row per person, linked by record_id; the value stays formatted, so the
        // queries must match e.g. 4930123456 or +491709876543 against it to find a name.
        db.insert("ABMultiValue", {{"record_id", ColumnValue(person)},
                                   {"property", ColumnValue(3)},
                                   {"value", ColumnValue(p.number)},
                                   {"guid", ColumnValue("m" + std::to_string(guid))}});
    }
    db.close();
}

// A backup with the address book filled and the call-history name of its iOS version.
struct CallBackup : LiveRowsBackup {
    explicit CallBackup(int iOSMajor) : LiveRowsBackup(iOSMajor) {
        // The file name is chosen by release, so a backup of release 8 or later names the store
        // even when no store file is ever created.
        state.CALLHISTORY_DATABASE.set(NameOf(iOSMajor >= 8 ? kCallStore : kCallTable));
        FillAddressBook(*this);
    }
};

}  // namespace

TEST(CallQueriesTest, CallStoreListsNewestFirstWithDirectionFromOriginAndNamesFromAddressBook) {
    CallBackup backup(9);
    struct Call {
        std::int64_t pk;
        ColumnValue address;
        ColumnValue appleDate;
        double duration;
        int callType;
        int originated;
    };
    // Rows are inserted in Z_PK order, not date order. Call 1 carries a 0.75 s fraction that its
    // expected 11:00:00 text drops; call 3 has no address and call 4 no date.
    const Call calls[] = {
        {1, "4930123456", ColumnValue(double(kJanUnix - kAppleEpoch) + 0.75), 0.0, 1, 1},
        {2, "+491709876543", ColumnValue(double(kMayUnix - kAppleEpoch)), 75.0, 1, 0},
        {3, ColumnValue::Null(), ColumnValue(double(kMayUnix - kAppleEpoch)), 12.0, 8, 1},
        {4, "5550001", ColumnValue::Null(), 0.0, 16, 0},
    };
    {
        FixtureDatabase db = backup.create(kCallStore, "callhistory-storedata-ios8.sql");
        for (const Call& c : calls)
            db.insert("ZCALLRECORD", {{"Z_PK", ColumnValue(c.pk)},
                                      {"ZADDRESS", c.address},
                                      {"ZDATE", c.appleDate},
                                      {"ZDURATION", ColumnValue(c.duration)},
                                      {"ZCALLTYPE", ColumnValue(c.callType)},
                                      {"ZORIGINATED", ColumnValue(c.originated)},
                                      {"ZUNIQUE_ID", ColumnValue("u" + std::to_string(c.pk))}});
        db.close();
    }
    // Preset so the last assertion can show that GetCallLogs empties this list.
    backup.state.CallLogRowIDs.set({7, 8});

    const auto list = backup.boundTo(kCallStore)->GetCallLogs();

    struct Expected {
        OptString address;
        const char* time;
        const char* type;
        // Unknown for a row without address; the empty text for a number the address book lacks.
        const char* name;
        int duration;
    } expected[] = {
        // Equal dates keep Z_PK order; a NULL date sorts last in descending order.
        {"+491709876543", "2016-05-01 14:00:00", "Incoming - Answered", "Ben", 75},
        {std::nullopt, "2016-05-01 14:00:00", "Outgoing - FaceTime", "Unknown", 12},
        {"4930123456", "2016-01-15 11:00:00", "Outgoing - Not answered", "Anna", 0},
        {"5550001", "", "Incoming - FaceTime", "", 0},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const CallLog& log = *list[i];
        EXPECT_EQ(log.SlNo(), static_cast<int>(i + 1));
        EXPECT_EQ(log.Address(), expected[i].address);
        EXPECT_EQ(log.LocalTime(), expected[i].time);
        EXPECT_EQ(log.CallType(), expected[i].type);
        EXPECT_EQ(log.ContactName(), expected[i].name);
        // The stored duration in seconds as an int, e.g. 75.0 gives 75.
        EXPECT_EQ(log.CallDuration(), expected[i].duration);
        EXPECT_EQ(log.isChecked(), 0);
    }
    // The counter equals the rows listed, and the shared list holds the same objects as the
    // returned one.
    EXPECT_EQ(backup.state.CallLogCount.load(), 4);
    EXPECT_EQ(backup.state.AllCallLogContent.snapshot(), list);
    EXPECT_TRUE(backup.state.CallLogRowIDs.get().empty());
}

// The store keeps ZANSWERED 0 for every outgoing call: whether one was answered follows from its
// duration; the mark decides for incoming calls only.
TEST(CallQueriesTest, OutgoingCallsAreAnsweredWhenTheyLasted) {
    CallBackup backup(9);
    const struct {
        int originated;
        ColumnValue answered;
        double duration;
        const char* type;
    } calls[] = {
        {1, ColumnValue(0), 184.0, "Outgoing - Answered"},
        {1, ColumnValue(0), 0.0, "Outgoing - Not answered"},
        {1, ColumnValue(1), 0.0, "Outgoing - Not answered"},
        {0, ColumnValue(0), 0.0, "Incoming - Missed call"},
        {0, ColumnValue(1), 0.0, "Incoming - Answered"},
        {0, ColumnValue::Null(), 42.0, "Incoming - Answered"},
    };
    {
        FixtureDatabase db = backup.create(kCallStore, "callhistory-storedata-ios8.sql");
        std::int64_t pk = 0;
        for (const auto& c : calls) {
            ++pk;
            // ZDATE falls by one second per row, so newest-first order equals insertion order and
            // list[i] lines up with calls[i].
            db.insert("ZCALLRECORD", {{"Z_PK", ColumnValue(pk)},
                                      {"ZADDRESS", ColumnValue("55500" + std::to_string(pk))},
                                      {"ZDATE", ColumnValue(double(kMayUnix - kAppleEpoch - pk))},
                                      {"ZDURATION", ColumnValue(c.duration)},
                                      {"ZCALLTYPE", ColumnValue(1)},
                                      {"ZORIGINATED", ColumnValue(c.originated)},
                                      {"ZANSWERED", c.answered}});
        }
        db.close();
    }
    const auto list = backup.boundTo(kCallStore)->GetCallLogs();
    ASSERT_EQ(list.size(), std::size(calls));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // A NULL ZANSWERED with 42 s duration still lists as an answered incoming call.
        EXPECT_EQ(list[i]->CallType(), calls[i].type);
    }
}

// The iOS 4 table has neither FaceTime data nor the columns later releases appended: every row
// is a phone call.
TEST(CallQueriesTest, TheCallTableOfIOS4ListsEveryCall) {
    CallBackup backup(4);
    {
        FixtureDatabase db = backup.create(kCallTable, "call_history-ios421.sql");
        // This schema has the id and country_code columns; the calls are told apart only by flags.
        for (auto [address, flags] : {std::pair{"+4930123456", 5}, std::pair{"5550001", 4}})
            db.insert("call", {{"address", ColumnValue(address)},
                               {"date", ColumnValue(kMayUnix)},
                               {"duration", ColumnValue(30)},
                               {"flags", ColumnValue(flags)},
                               {"id", ColumnValue(-1)},
                               {"country_code", ColumnValue("310")}});
        db.close();
    }
    auto daos = backup.boundTo(kCallTable);
    const auto listed = daos->GetCallLogs();
    ASSERT_EQ(listed.size(), 2u);
    // The first row's plain number matches the formatted number of the first person.
    EXPECT_EQ(listed[0]->ContactName(), "Anna");
    EXPECT_EQ(listed[0]->CallType(), "Outgoing - Answered");
    EXPECT_EQ(listed[1]->CallType(), "Incoming - Answered");
    EXPECT_EQ(backup.state.CallLogCount.load(), 2);
    // Both FaceTime queries give nothing here, and FaceTimeCount stays zero.
    EXPECT_TRUE(daos->GetFaceTimeLogs().empty());
    EXPECT_TRUE(daos->GetFaceTimeCalls().empty());
    EXPECT_EQ(backup.state.FaceTimeCount.load(), 0);
}

TEST(CallQueriesTest, CallTableListsPlainCallsWithTypeFromFlags) {
    CallBackup backup(6);
    struct Call {
        ColumnValue address;
        ColumnValue date;
        int flags;
        bool faceTime;
        const char* listedType;  // GetCallLogs
        OptString faceTimeType;  // GetFaceTimeLogs
    };
    // listedType is the expected text of GetCallLogs, faceTimeType that of GetFaceTimeLogs; only
    // rows with faceTime set are in the FaceTime results, the other faceTimeType values are unused
    // there.
    const Call calls[] = {
        {"+4930123456", kMayUnix, 5, false, "Outgoing - Answered", "Outgoing Call"},
        {"+49 170 9876543", kJanUnix, 1507332, false, "Incoming - Answered", "Incoming Call"},
        {"112", kJanUnix, 65541, false, "Outgoing - Answered", "Outgoing Cancelled"},
        {"5550001", ColumnValue::Null(), 9, false, "Outgoing - Answered", std::nullopt},
        {"+491709876543", kMayUnix, 9, true, "", std::nullopt},
        {"+4930123456", kJanUnix, 4, true, "", "Incoming Call"},
    };
    {
        FixtureDatabase db = backup.create(kCallTable, "call_history-ios4.sql");
        for (const Call& c : calls) {
            testsupport::Row row = {{"address", c.address},
                                    {"date", c.date},
                                    {"duration", ColumnValue(30)},
                                    {"flags", ColumnValue(c.flags)}};
            // A face_time_data blob is what takes a row out of the call list and into the FaceTime
            // lists.
            if (c.faceTime) row.emplace_back("face_time_data", ColumnValue(Bytes{1, 2, 3}));
            db.insert("call", row);
        }
        db.close();
    }
    auto daos = backup.boundTo(kCallTable);

    const auto listed = daos->GetCallLogs();
    ASSERT_EQ(listed.size(), 4u);  // FaceTime calls are not in the call list
    // The row without a date gets the empty time text.
    const char* times[] = {"2016-05-01 14:00:00", "2016-01-15 11:00:00", "2016-01-15 11:00:00", ""};
    // The spaced +49 170 9876543 still matches the second person; 112 and 5550001 are in no
    // address book entry.
    const char* names[] = {"Anna", "Ben", "", ""};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed[i]->CallType(), calls[i].listedType);
        EXPECT_EQ(listed[i]->LocalTime(), times[i]);
        EXPECT_EQ(listed[i]->ContactName(), names[i]);
        EXPECT_EQ(listed[i]->CallDuration(), 30);
    }
    EXPECT_EQ(backup.state.CallLogCount.load(), 4);

    const auto faceTime = daos->GetFaceTimeLogs();
    ASSERT_EQ(faceTime.size(), 2u);
    // The FaceTime log writes its time month first on a 12-hour clock, unlike the call list.
    EXPECT_EQ(faceTime[0]->LocalTime(), "05/01/2016 02:00 PM");
    EXPECT_EQ(faceTime[0]->CallType(), std::nullopt);  // flags 9 has no FaceTime text
    EXPECT_EQ(faceTime[0]->ContactName(), "Ben");
    EXPECT_EQ(faceTime[1]->CallType(), "Incoming Call");
    // FaceTime rows are numbered from 1 within their own list.
    EXPECT_EQ(faceTime[1]->SlNo(), 2);
    EXPECT_EQ(backup.state.FaceTimeCount.load(), 2);
    EXPECT_EQ(backup.state.AllCallLogContent.size(), 4u);  // FaceTime calls are not added

    // The same FaceTime calls as the FaceTime screen lists them: typed and dated as the calls.
    const auto apart = daos->GetFaceTimeCalls();
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0]->CallType(), "Outgoing - FaceTime");
    EXPECT_EQ(apart[0]->CallMode(), "FaceTime");
    EXPECT_EQ(apart[0]->LocalTime(), "2016-05-01 14:00:00");
    EXPECT_EQ(apart[0]->ContactName(), "Ben");
    EXPECT_EQ(apart[1]->CallType(), "Incoming - FaceTime");
    EXPECT_EQ(apart[1]->ContactName(), "Anna");
    // Listing FaceTime calls this way changes neither the call count nor the shared call list.
    EXPECT_EQ(backup.state.CallLogCount.load(), 4);
    EXPECT_EQ(backup.state.AllCallLogContent.size(), 4u);

    // The static mapping from a flags value to its FaceTime-log text, checked on its own.
    EXPECT_EQ(DAOs::GetCallType(9), "Outgoing Cancelled");
    EXPECT_EQ(DAOs::GetCallType(8), "Incoming Call");
    EXPECT_EQ(DAOs::GetCallType(0x1B0005), "Outgoing Cancelled");
    EXPECT_EQ(DAOs::GetCallType(5), "Outgoing Call");
}

TEST(CallQueriesTest, GroupedListShowsTheNumberWhereNoNameIsKnown) {
    CallBackup backup(7);
    {
        FixtureDatabase db = backup.create(kCallTable, "call_history-ios4.sql");
        // The first and third rows share an address, so three calls make two groups.
        for (auto [address, date] :
             {std::pair{"+4930123456", kJanUnix}, std::pair{"5550001", kMayUnix},
              std::pair{"+4930123456", kJanUnix - 60}})
            db.insert("call", {{"address", ColumnValue(address)},
                               {"date", ColumnValue(date)},
                               {"flags", ColumnValue(5)}});
        db.close();
    }
    const auto groups = backup.boundTo(kCallTable)->GetCallLogGroup();
    ASSERT_EQ(groups.size(), 2u);
    // Groups come newest call first; the group's time is that of its newest call.
    EXPECT_EQ(groups[0]->Address(), "5550001");
    // With no address-book match the name falls back to the number itself.
    EXPECT_EQ(groups[0]->ContactName(), "5550001");
    EXPECT_EQ(groups[0]->LocalTime(), "2016-05-01 14:00:00");
    EXPECT_EQ(groups[1]->ContactName(), "Anna");
    // Grouping neither numbers the entries nor touches CallLogCount.
    EXPECT_EQ(groups[1]->SlNo(), 0);
    EXPECT_EQ(backup.state.CallLogCount.load(), 0);
}

TEST(CallQueriesTest, RowIdLookupsOpenTheCallHistoryFileThemselves) {
    CallBackup backup(7);
    {
        FixtureDatabase db = backup.create(kCallTable, "call_history-ios4.sql");
        db.insert("call",
                  {{"address", ColumnValue("+4930123456")}, {"date", ColumnValue(kMayUnix)}});
        // A row without address or date: left out of the row-id map and given the empty date text.
        db.insert("call", {{"address", ColumnValue::Null()}, {"date", ColumnValue::Null()}});
        db.close();
    }
    auto daos = backup.unbound();
    // The map pairs each listed row id with its address.
    EXPECT_EQ(daos->GetAllCallHistroyRowID(), (RowIdMap{{"1", "+4930123456"}}));
    // Unlike the call list, this date text is on a 12-hour clock.
    EXPECT_EQ(daos->dateForRowID(1), "2016-05-01 02:00 PM");
    EXPECT_EQ(daos->dateForRowID(2), "");  // no date text
    EXPECT_EQ(daos->dateForRowID(99), "");
    EXPECT_FALSE(daos->isDeletedZCALLRECORD(1));  // no ZCALLRECORD table in this file

    // The state now names the store, and the store file is created with one record of Z_PK 5.
    backup.state.CALLHISTORY_DATABASE.set(LiveRowsBackup::NameOf(kCallStore));
    {
        FixtureDatabase db = backup.create(kCallStore, "callhistory-storedata-ios8.sql");
        db.insert("ZCALLRECORD", {{"Z_PK", ColumnValue(5)}, {"ZUNIQUE_ID", ColumnValue("u5")}});
        db.close();
    }
    // A query object reads the files of the scan it was made for.
    EXPECT_FALSE(daos->isDeletedZCALLRECORD(5));
    // A fresh unbound object reads the store the state now names, so record 5 is found and record
    // 6 is not.
    daos = backup.unbound();
    EXPECT_TRUE(daos->isDeletedZCALLRECORD(5));
    EXPECT_FALSE(daos->isDeletedZCALLRECORD(6));
    // Read-only: the query object's own handle and the state record's are left alone.
    EXPECT_EQ(daos->dbUtils(), nullptr);
    EXPECT_EQ(backup.state.daos.get(), nullptr);
}

TEST(CallQueriesTest, MissingFileOrHandleGivesEmptyListsAndZeroCounts) {
    CallBackup backup(8);  // no call-history file in the backup
    // Preset so the test can show that a query on a missing file resets the counter to zero.
    backup.state.CallLogCount = 9;
    auto daos = backup.boundTo(kCallStore);
    EXPECT_TRUE(daos->GetCallLogs().empty());
    EXPECT_EQ(backup.state.CallLogCount.load(), 0);
    EXPECT_TRUE(daos->GetFaceTimeLogs().empty());
    EXPECT_TRUE(daos->GetFaceTimeCalls().empty());
    EXPECT_TRUE(daos->GetAllCallHistroyRowID().empty());
    EXPECT_EQ(daos->dateForRowID(1), "");
    EXPECT_FALSE(daos->isDeletedZCALLRECORD(1));
    // The failed query leaves no empty file behind at the store's path.
    EXPECT_FALSE(std::filesystem::exists(backup.pathOf(kCallStore)));  // never created
    // Without any open handle the call list is empty as well.
    EXPECT_TRUE(backup.unbound()->GetCallLogs().empty());
}
