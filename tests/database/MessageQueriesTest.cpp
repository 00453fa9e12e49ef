/*
 * Tests the message queries (DAOs) against fixture message databases built from the schemas of
 * several iOS generations. Each test has a LiveRowsBackup create the role's file from a schema,
 * fills it and closes it, then reads it through a query object: boundTo ties it to that role's
 * file, while unbound finds the file through state.SMS_DATABASE. Results land both in the returned
 * lists and in the backup's shared state (counters and content lists), so tests check both. Carved
 * messages go through generateSMSObject and use the same query object to look up handles.
 */
#include "LiveRowsBackup.h"

#include "database/GenerateSMSObject.h"
#include "database/LiveMessageKeys.h"
#include "records/Chat.h"
#include "records/Message.h"
#include "records/MessageTableRecords.h"
#include "records/SMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using testsupport::FixtureDatabase;
using testsupport::Row;

// ---- Old schemas (iOS 4 and 5): address and flags in the row, Unix seconds ----

struct OldRow {
    // Each value is written as-is into the row's flags column; the type each one must produce is
    // given by expectedType, and 129 is the value whose row must not be listed.
    int flags;
    const char* text;
    // std::nullopt on a listed row (flags 7) means the listed SMS must have no type at all.
    OptString expectedType;  // meaningful for listed rows only
};

// The rows are inserted in this order, and the listed SMS must come back in the same order with
// the 129 row skipped.
const OldRow kOldRows[] = {
    {2, "Hi\nthere\n", "Received from"},
    {129, "deleted", std::nullopt},  // never listed
    {3, "ok", "Sent to"},
    {33, "failed", "Message Send Failure"},
    {35, "failed too", "Message Send Failure"},
    {22, "group reply", "Received from"},
    {131, "odd", "Unknown"},
    {7, "other", std::nullopt},
};

// Each parameter pairs the iOS major version the backup reports with the schema file the database
// is built from.
class OldMessageSchemaTest : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(OldMessageSchemaTest, ListsEveryRowButDeletedOnesWithTypeFromFlags) {
    const auto [iOSMajor, schema] = GetParam();
    LiveRowsBackup backup(iOSMajor);
    {
        // Every row gets the same address and the date 1300000000, so only the flags and text
        // differ between cases.
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, schema);
        for (const OldRow& r : kOldRows)
            db.insert("message", {{"address", ColumnValue("+4915112345678")},
                                  {"date", ColumnValue(std::int64_t{1300000000})},
                                  {"text", ColumnValue(r.text)},
                                  {"flags", ColumnValue(r.flags)}});
        // The fixture is closed before the query object opens the same file, so the reader sees
        // every inserted row.
        db.close();
    }
    auto daos = backup.boundTo(LiveRowsBackup::kMessages);
    auto list = daos->GetSMS();
    ASSERT_TRUE(list.has_value());

    // Builds the expected list by dropping the 129 row, which keeps the others' relative order.
    std::vector<const OldRow*> listed;
    for (const OldRow& r : kOldRows)
        if (r.flags != 129) listed.push_back(&r);
    ASSERT_EQ(list->size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const SMS& sms = *(*list)[i];
        SCOPED_TRACE(listed[i]->flags);
        EXPECT_EQ(sms.SlNo(), static_cast<int>(i + 1));  // the deleted row takes no number
        EXPECT_EQ(sms.Type(), listed[i]->expectedType);
        EXPECT_EQ(sms.Address(), "+4915112345678");
        // Worked: 1300000000 counted from 1970 is 2011-03-13 07:06:40 UTC, one hour later in
        // Berlin winter time.
        EXPECT_EQ(sms.LocalTime(), "2011-03-13 08:06:40");  // Unix seconds, shown in Berlin
        // Rows of the old layout carry no ROWID or guid into the SMS, so RowID is 0 and GUID is
        // absent.
        EXPECT_EQ(sms.RowID(), 0);
        EXPECT_EQ(sms.GUID(), std::nullopt);
        EXPECT_FALSE(sms.isRecovered());
        EXPECT_EQ(sms.service(), "SMS");  // none of them a "madrid" row
    }
    EXPECT_EQ((*list)[0]->Message(), "Hithere");  // line feeds removed, not replaced
    // GetSMS also sets the shared SMSCount and fills AllSMSContent, each matching the seven listed
    // rows.
    EXPECT_EQ(backup.state.SMSCount.load(), static_cast<int>(listed.size()));
    EXPECT_EQ(backup.state.AllSMSContent.size(), listed.size());
}

INSTANTIATE_TEST_SUITE_P(Schemas, OldMessageSchemaTest,
                         ::testing::Values(std::pair{4, "sms-ios4.sql"},
                                           std::pair{5, "sms-ios5.sql"}));

// In the iOS 5 layout one table holds both kinds of rows, and the date's epoch depends on
// is_madrid.
TEST(MessageQueriesTest, Ios5IMessageRowsCountAppleSeconds) {
    LiveRowsBackup backup(5);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios5.sql");
        db.insert("message", {{"address", ColumnValue("+4915112345678")},
                              {"date", ColumnValue(std::int64_t{1310000000})},
                              {"flags", ColumnValue(3)}});
        db.insert("message", {{"madrid_handle", ColumnValue("anna@example.com")},
                              {"date", ColumnValue(std::int64_t{400000000})},
                              {"is_madrid", ColumnValue(1)}});
        db.close();
    }
    auto list = backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
    ASSERT_TRUE(list && list->size() == 2);
    // Worked: 1310000000 from 1970 is 2011-07-07 00:53:20 UTC, 02:53:20 in Berlin summer time.
    EXPECT_EQ((*list)[0]->LocalTime(), "2011-07-07 02:53:20");
    // Worked: 400000000 from 2001-01-01 is 2013-09-04 15:06:40 UTC, 17:06:40 in Berlin; read from
    // 1970 it would fall in 1982.
    EXPECT_EQ((*list)[1]->LocalTime(), "2013-09-04 17:06:40");
    // The "madrid" rows are the iMessages.
    EXPECT_EQ((*list)[0]->service(), "SMS");
    EXPECT_EQ((*list)[1]->service(), "iMessage");
    EXPECT_FALSE(IsIMessage(*(*list)[0]));
    EXPECT_TRUE(IsIMessage(*(*list)[1]));
}

// ---- iOS 6 and later: partner through the handle table, Apple seconds ----

struct NewRow {
    const char* guid;
    // 0 refers to no handle row, since FillNewSchema only writes handles 1 and 2.
    std::int64_t handleId;
    // A value of 4 yields "Message Send Failure" whatever is_from_me says.
    int error;
    int isFromMe;
    ColumnValue date;
    const char* expectedType;
    OptString expectedAddress;
    const char* expectedTime;
};

// Message ROWIDs are given by insertion order, so G-1 to G-5 get 1 to 5, which the tests check as
// RowID and SlNo.
const NewRow kNewRows[] = {
    {"G-1", 1, 0, 0, ColumnValue(std::int64_t{480000000}), "Received from", "+4915112345678",
     "2016-03-18 14:20:00"},
    {"G-2", 1, 0, 1, ColumnValue(std::int64_t{400000000}), "Sent to", "+4915112345678",
     "2013-09-04 17:06:40"},
    // An error of 4 wins over is_from_me.
    {"G-3", 2, 4, 1, ColumnValue(std::int64_t{0}), "Message Send Failure", "anna@example.com",
     "2001-01-01 01:00:00"},
    // No handle row: the left join keeps the message, without an address.
    {"G-4", 0, 0, 0, ColumnValue::Null(), "Received from", std::nullopt, ""},
    // iOS 11 and later count nanoseconds.
    {"G-5", 2, 0, 0, ColumnValue(std::int64_t{495000000000000000}), "Received from",
     "anna@example.com", "2016-09-08 06:00:00"},
};

class NewMessageSchemaTest : public ::testing::TestWithParam<std::pair<int, const char*>> {};

// Handle 1 is a phone number on SMS, handle 2 an e-mail address on iMessage; every message carries
// the same two-line text so the line-feed handling can be checked on each.
void FillNewSchema(FixtureDatabase& db) {
    db.insert("handle", {{"ROWID", ColumnValue(1)},
                         {"id", ColumnValue("+4915112345678")},
                         {"service", ColumnValue("SMS")}});
    db.insert("handle", {{"ROWID", ColumnValue(2)},
                         {"id", ColumnValue("anna@example.com")},
                         {"service", ColumnValue("iMessage")}});
    // The message's service follows its handle, and the handle-less G-4 counts as SMS.
    for (const NewRow& r : kNewRows)
        db.insert("message", {{"guid", ColumnValue(r.guid)},
                              {"text", ColumnValue("line one\nline two")},
                              {"handle_id", ColumnValue(r.handleId)},
                              {"error", ColumnValue(r.error)},
                              {"is_from_me", ColumnValue(r.isFromMe)},
                              {"service", ColumnValue(r.handleId == 2 ? "iMessage" : "SMS")},
                              {"date", r.date}});
}

TEST_P(NewMessageSchemaTest, TypeComesFromErrorAndDirection) {
    const auto [iOSMajor, schema] = GetParam();
    LiveRowsBackup backup(iOSMajor);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, schema);
        FillNewSchema(db);
        db.close();
    }
    auto list = backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), std::size(kNewRows));
    for (std::size_t i = 0; i < list->size(); ++i) {
        const SMS& sms = *(*list)[i];
        SCOPED_TRACE(kNewRows[i].guid);
        EXPECT_EQ(sms.GUID(), kNewRows[i].guid);
        EXPECT_EQ(sms.Type(), kNewRows[i].expectedType);
        EXPECT_EQ(sms.Address(), kNewRows[i].expectedAddress);
        EXPECT_EQ(sms.LocalTime(), kNewRows[i].expectedTime);
        EXPECT_EQ(sms.RowID(), static_cast<int>(i + 1));
        EXPECT_EQ(sms.SlNo(), static_cast<int>(i + 1));
        EXPECT_EQ(sms.Message(), "line oneline two");
        EXPECT_EQ(sms.service(), kNewRows[i].handleId == 2 ? "iMessage" : "SMS");
    }
    EXPECT_EQ(backup.state.SMSCount.load(), 5);

    // The iMessage list joins the handle table: messages without a handle are not in it.
    auto iMessages = backup.boundTo(LiveRowsBackup::kMessages)->GetiMessage();
    ASSERT_TRUE(iMessages.has_value());
    // Two rows, G-3 and G-5, are on the iMessage handle; G-4, without a handle row, is not among
    // them.
    EXPECT_EQ(iMessages->size(), 2u);
    EXPECT_EQ(backup.state.iMessageCount.load(), 2);
    // The iMessage list leaves AllSMSContent as GetSMS filled it.
    EXPECT_EQ(backup.state.AllSMSContent.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Schemas, NewMessageSchemaTest,
                         ::testing::Values(std::pair{6, "sms-ios6.sql"},
                                           std::pair{9, "sms-ios9.sql"}));

// The live list keeps the keys of the rows it reads for the carving of the same file, which
// takes them once; the iMessage list (part of the rows) keeps none, nor does a file that has
// changed since it was read.
TEST(MessageQueriesTest, TheLiveListKeepsItsRowsKeysForTheCarvingOfTheSameFile) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        FillNewSchema(db);
        db.close();
    }
    const std::string path = backup.pathOf(LiveRowsBackup::kMessages);
    // The kept keys live outside any query object, so they are emptied first to leave no keys from
    // other tests.
    LiveMessageKeys::Clear();
    ASSERT_TRUE(backup.boundTo(LiveRowsBackup::kMessages)->GetiMessage().has_value());
    // Reading only the iMessage list must keep no keys for this path.
    EXPECT_EQ(LiveMessageKeys::Take(path), nullptr);

    ASSERT_TRUE(backup.boundTo(LiveRowsBackup::kMessages)->GetSMS().has_value());
    // Take hands over the keys and removes them, which the second Take below checks.
    const auto keys = LiveMessageKeys::Take(path);
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->whole);
    EXPECT_EQ(keys->rowIds, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(keys->guids.size(), 5u);
    // Only the rows with a text and a date have a copy key.
    EXPECT_EQ(keys->copies.size(), 3u);
    EXPECT_EQ(LiveMessageKeys::Take(path), nullptr);

    ASSERT_TRUE(backup.boundTo(LiveRowsBackup::kMessages)->GetSMS().has_value());
    // Moving the file's modification time 5 seconds forward makes it count as changed since the
    // read, so its keys are not handed out.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(LiveMessageKeys::Take(path), nullptr);
}

// The copy keys the live list keeps row after row (one key's room reused for the next) hash as
// the carving's own key of the same text, date and handle does.
TEST(MessageQueriesTest, KeptCopyKeysAreThoseOfEachRowAlone) {
    // The rows cover long and short text, text of spaces only, a date of 0, absent text, a
    // negative date and handle, and handle 0.
    const struct {
        OptString text;
        double date;
        std::int64_t handle;
    } rows[] = {{std::string(300, 'x'), 5e8, 7},  {std::string("short"), 5e8, 7},
                {std::string("   "), 5e8, 1},      {std::string("no date"), 0, 1},
                {std::nullopt, 5e8, 1},            {std::string("again"), -1.5, -2},
                {std::string("a"), 4.0, 0}};
    LiveMessageKeys keys;
    // Two places for seven rows, so the key lists must grow while rows are added and reuse the
    // room of earlier keys.
    keys.reserve(2);
    std::vector<std::uint64_t> expected;
    for (const auto& row : rows) {
        keys.add(ColumnValue(std::int64_t{1}), std::nullopt, row.text, ColumnValue(row.date),
                 ColumnValue(row.handle));
        // CopyKey is absent for rows that get no copy key; only present keys are hashed into the
        // expected list.
        if (const auto key = LiveMessageKeys::CopyKey(row.text, row.date, row.handle))
            expected.push_back(LiveMessageKeys::HashOf(*key));
    }
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(keys.copies, expected);
    // Every row keeps its row id, including those without a copy key.
    EXPECT_EQ(keys.rowIds.size(), std::size(rows));
}

TEST(MessageQueriesTest, WrongSchemaIsReadAsFarAsItGoesAndNoFileGivesNoList) {
    LiveRowsBackup backup(9);
    {
        // A message table of the group layout whose tables do not tell its layout (no groups):
        // read by the backup's version as far as it goes, the columns that layout lacks empty.
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios4.sql");
        // Without group_member the file's tables no longer reveal the group layout, so the
        // backup's version 9 picks the layout.
        db.exec("DROP TABLE group_member");
        db.insert("message", {{"text", ColumnValue("x")}, {"flags", ColumnValue(2)}});
        db.close();
    }
    // A preset count of 7 shows that GetSMS sets the count to its own rows instead of adding to
    // it.
    backup.state.SMSCount = 7;
    const auto listed = backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]->Message(), "x");
    EXPECT_EQ((*listed)[0]->Address(), std::nullopt);
    EXPECT_EQ(backup.state.SMSCount.load(), 1);
    // An unbound query object does not read a message list through GetSMS.
    EXPECT_EQ(backup.unbound()->GetSMS(), std::nullopt);

    // A name no file in the backup has, so the unbound queries below find nothing to read.
    backup.state.SMS_DATABASE.set("0000000000000000000000000000000000000000");
    // A chat placed beforehand must be gone after GetAllChats, showing the list is emptied even
    // when no file is found.
    backup.state.AllChatsContent.append(std::make_shared<Chat>());
    auto daos = backup.unbound();
    daos->GetAllChats();
    EXPECT_TRUE(backup.state.AllChatsContent.empty());
    OptString phno = "default";
    // Without a file the given fallback comes back unchanged.
    EXPECT_EQ(daos->GetPhoneNumberForHID(1, phno), "default");
    EXPECT_TRUE(daos->GetAllMessageRowID().empty());
}

TEST(MessageQueriesTest, ChatsJoinsAndTheLinesOfOneChat) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        FillNewSchema(db);
        db.insert("chat", {{"ROWID", ColumnValue(1)},
                           {"guid", ColumnValue("SMS;-;+4915112345678")},
                           {"chat_identifier", ColumnValue("+4915112345678")},
                           {"service_name", ColumnValue("SMS")}});
        db.insert("chat", {{"ROWID", ColumnValue(2)},
                           {"guid", ColumnValue("iMessage;-;O'Brien")},
                           {"chat_identifier", ColumnValue("O'Brien")},
                           {"service_name", ColumnValue("iMessage")}});
        // Chat 1 gets messages 1 and 2, chat 2 gets message 3 (G-3).
        for (auto [chat, message] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 3}})
            db.insert("chat_message_join",
                      {{"chat_id", ColumnValue(chat)}, {"message_id", ColumnValue(message)}});
        db.close();
    }
    auto daos = backup.unbound();
    daos->GetAllChats();
    auto chats = backup.state.AllChatsContent.snapshot();
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1]->RowId(), 2);
    EXPECT_EQ(chats[1]->chat_identifier(), "O'Brien");
    EXPECT_EQ(chats[1]->servicType(), "iMessage");

    daos->GetChatMessageJoin();
    auto joins = backup.state.AllChatMessageJoinContent.snapshot();
    ASSERT_EQ(joins.size(), 3u);
    EXPECT_EQ(joins[2]->ChatId(), 2);
    EXPECT_EQ(joins[2]->MessageId(), 3);
    // The join rows take ROWIDs 1 to 3 in insertion order.
    EXPECT_EQ(joins[2]->RowId(), 3);
    daos->GetChatMessageJoin();  // replaces the list, never adds to it
    EXPECT_EQ(backup.state.AllChatMessageJoinContent.size(), 3u);

    // An identifier with a quote is a value, not SQL text.
    auto lines = daos->GetChatsOf("O'Brien");
    ASSERT_EQ(lines.size(), 1u);
    // Chat 2's only line is G-3: is_from_me 1, and its date of 0 shown as 01:00 on 2001-01-01 in
    // Berlin; unlike the SMS list, the line feed is kept.
    EXPECT_EQ(lines[0]->is_from_me(), "1");
    EXPECT_EQ(lines[0]->text(), "line one\nline two");
    EXPECT_EQ(lines[0]->date(), "2001-01-01 01:00:00");
    EXPECT_EQ(daos->GetChatsOf("+4915112345678").size(), 2u);
    // The quoted text matches no chat identifier, so no line comes back.
    EXPECT_TRUE(daos->GetChatsOf("' OR '1'='1").empty());
}

TEST(MessageQueriesTest, HandleLookupsAndRowIdMaps) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        FillNewSchema(db);
        // A sixth message whose text is empty, present for the GUID map but left out of the text
        // map.
        db.insert("message", {{"guid", ColumnValue("G-empty")}, {"text", ColumnValue("")}});
        db.close();
    }
    auto daos = backup.unbound();
    EXPECT_EQ(daos->GetPhoneNumberForHID(2, "fallback"), "anna@example.com");
    EXPECT_EQ(daos->GetPhoneNumberForHID(99, "fallback"), "fallback");
    // An unknown handle with an absent fallback gives an absent answer.
    EXPECT_EQ(daos->GetPhoneNumberForHID(99, std::nullopt), std::nullopt);
    OptString place = "untouched";
    // The bool tells whether the handle was found; on a miss the given place is left unchanged.
    EXPECT_FALSE(daos->GetPhoneNumberForID(99, place));
    EXPECT_EQ(place, "untouched");
    EXPECT_TRUE(daos->GetPhoneNumberForID(1, place));
    EXPECT_EQ(place, "+4915112345678");

    // Keys are message ROWIDs as text; message 3 is G-3.
    const RowIdMap texts = daos->GetAllMessageRowID();
    EXPECT_EQ(texts.size(), 5u);  // the row with an empty text is left out
    EXPECT_EQ(texts.at("3"), "line one\nline two");
    const RowIdMap guids = daos->GetAllMessageGUID();
    // All six rows are there, each guid mapped to itself, the empty-text one included.
    EXPECT_EQ(guids.size(), 6u);
    EXPECT_EQ(guids.at("G-empty"), "G-empty");
}

// A carving asks the same few handles once per message it lists: the answers asked again are
// those of the first asking, a handle without a row included; a query object of another
// messages database answers from that file.
TEST(MessageQueriesTest, HandleLookupsAskedAgainAnswerAsTheRoleFileDoes) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        FillNewSchema(db);
        db.close();
    }
    // A second messages database in the same backup, whose handles differ: 1 has another number, 2
    // is missing and 99 exists only there.
    const LiveRowsBackup::Role other{"HomeDomain", "Library/SMS/other-sms.db"};
    {
        FixtureDatabase db = backup.create(other, "sms-ios9.sql");
        db.insert("handle", {{"ROWID", ColumnValue(1)},
                             {"id", ColumnValue("+4930123456")},
                             {"service", ColumnValue("SMS")}});
        db.insert("handle", {{"ROWID", ColumnValue(99)},
                             {"id", ColumnValue("zoe@example.com")},
                             {"service", ColumnValue("iMessage")}});
        db.close();
    }
    std::unique_ptr<DAOs> daos = backup.unbound();
    struct Asked {
        std::int32_t handle;
        bool found;
        OptString address;
    };
    // Each handle is asked three times, so answers given again must match the first, misses
    // included.
    const auto ask = [&](const Asked& expected) {
        for (int time = 0; time < 3; ++time) {
            OptString place = "untouched";
            EXPECT_EQ(daos->GetPhoneNumberForID(expected.handle, place), expected.found)
                << expected.handle << " asked " << time;
            EXPECT_EQ(place, expected.found ? expected.address : OptString("untouched"))
                << expected.handle << " asked " << time;
        }
    };
    for (const Asked& asked : {Asked{1, true, "+4915112345678"}, Asked{2, true, "anna@example.com"},
                               Asked{3, false, std::nullopt}, Asked{99, false, std::nullopt}})
        ask(asked);
    // A new unbound query object after the switch must answer from the other file, not from
    // earlier answers.
    backup.state.SMS_DATABASE.set(LiveRowsBackup::NameOf(other));
    daos = backup.unbound();
    for (const Asked& asked : {Asked{1, true, "+4930123456"}, Asked{2, false, std::nullopt},
                               Asked{3, false, std::nullopt}, Asked{99, true, "zoe@example.com"}})
        ask(asked);
}

TEST(MessageQueriesTest, DatabasesInTheSubFoldersOfNewerBackupsAreFound) {
    LiveRowsBackup backup(10, "10.3.1", testsupport::BackupLayout::Sharded);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        FillNewSchema(db);
        db.close();
    }
    // In this backup layout the file sits in a subfolder named after the first two characters of
    // its name, as the asserted path shows.
    ASSERT_NE(backup.pathOf(LiveRowsBackup::kMessages).find("/3d/3d0d7e"), std::string::npos);
    auto daos = backup.unbound();
    EXPECT_FALSE(daos->GetAllMessageGUID().empty());
    EXPECT_EQ(daos->GetPhoneNumberForHID(2, "fallback"), "anna@example.com");
}

// ---- Carved messages ----

TEST(MessageQueriesTest, CarvedMessagesFindTheirPartnerOrAreNumberedUnknown) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        FillNewSchema(db);
        db.close();
    }
    struct Case {
        OptString ownAddress;
        std::int64_t handleId;
        bool fromMe;
        const char* expectedAddress;
    };
    // Cases without their own address and without a known handle take the next "unknownN" name,
    // counted in unKnownCount.
    const Case cases[] = {
        {std::nullopt, 2, false, "anna@example.com"},
        {std::nullopt, 0, true, "unknown1"},
        {std::nullopt, 77, false, "unknown2"},
        {"+441234", 77, false, "+441234"},  // an own address needs no lookup and no number
        {std::nullopt, 4294967297, false, "+4915112345678"},  // handle id cut to 32 bits
        {std::nullopt, 0, false, "unknown3"},
    };
    // Reset so the numbering of unknown partners starts at unknown1.
    backup.state.unKnownCount = 0;
    auto daos = backup.unbound();
    for (const Case& c : cases) {
        Message message;
        message.setAddress(c.ownAddress);
        message.setHandleId(c.handleId);
        message.setIsFromMe(c.fromMe);
        message.setText("carved text");
        message.setDate(" ");
        message.setGuid("carved-guid");
        message.setService("SMS");
        auto sms = generateSMSObject(message, *daos);
        SCOPED_TRACE(c.expectedAddress);
        EXPECT_EQ(sms->Address(), c.expectedAddress);
        EXPECT_EQ(sms->Type(), c.fromMe ? "Sent to" : "Received from");
        // A carved message has RowID -1 and SlNo 0, is unchecked and marked recovered, and keeps
        // its date text as given.
        EXPECT_EQ(sms->RowID(), -1);
        EXPECT_EQ(sms->SlNo(), 0);
        EXPECT_EQ(sms->isChecked(), 0);
        EXPECT_TRUE(sms->isRecovered());
        EXPECT_EQ(sms->LocalTime(), " ");
        EXPECT_EQ(sms->Message(), "carved text");
        EXPECT_EQ(sms->service(), "SMS");
        EXPECT_EQ(sms->GUID(), "carved-guid");
    }
    // Three of the six cases, the ones without an address or a handle row, took a number.
    EXPECT_EQ(backup.state.unKnownCount.load(), 3);
}

}  // namespace

// A long read of the messages tells how far it has got, against the largest row id, as it goes.
TEST(MessageQueriesTest, AReadOfManyMessagesTellsHowFarItHasGot) {
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        // Writes 10000 messages with ROWIDs 1 to 10000, all with handle 0, so no address is found
        // for any of them.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
            "INSERT INTO message (guid, text, handle_id, service, date) "
            "SELECT printf('G-%05d', i), 'Bis gleich ' || i, 0, 'SMS', 400000000 + i FROM n");
        db.close();
    }
    // The file is opened directly and paired with a context whose rowProgress callback records
    // each report.
    auto handle = std::make_shared<FMDBUtils>(backup.pathOf(LiveRowsBackup::kMessages));
    ASSERT_TRUE(handle->openDatabase());
    ScanContext context = testsupport::ContextFor(backup.state);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    context.rowProgress = [&](std::int64_t read, std::int64_t expected) {
        reports.emplace_back(read, expected);
    };
    DAOs daos(handle, context);
    const auto list = daos.GetSMS();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 10000u);
    ASSERT_GE(reports.size(), 2u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Every report measures against 10000, the largest ROWID, and the read count only grows
        // from one report to the next, never passing it.
        EXPECT_EQ(reports[i].second, 10000);
        EXPECT_LE(reports[i].first, 10000);
        if (i > 0) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
        }
    }
}
