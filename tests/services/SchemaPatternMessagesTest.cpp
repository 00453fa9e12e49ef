// The message tables of iOS 10 to 18, which no signature knows, carved with patterns built from
// the file's own schema: each deleted message of a run deleted side by side is listed once, with
// its own text (from its attributed body where the text column is empty), date (nanoseconds from
// iOS 11 on), partner, direction and service, in upgraded and freshly made column orders alike.

#include "services/MessageRecoverers.h"
#include "services/MessageServices.h"

#include "MessageContactFixtures.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DatabaseProblem.h"
#include "records/DeviceInfo.h"
#include "records/SMS.h"

#include "support/AppleBlobs.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::TempDir;

struct EraCase {
    const char* label;
    const char* schema;
    bool nanoseconds;  // the date columns count nanoseconds
};

const EraCase kEras[] = {
    {"iOS 10", "sms-ios10.sql", false},
    {"iOS 11, upgraded store", "sms-ios11.sql", true},
    {"iOS 12, store made fresh", "sms-ios12.sql", true},
    {"iOS 14", "sms-ios14.sql", true},
    {"iOS 16, upgraded store", "sms-ios16.sql", true},
    {"iOS 18, store made fresh", "sms-ios18.sql", true},
};

struct Written {
    std::string guid, text, address, service;
    std::int64_t appleSeconds = 0;
    bool fromMe = false;
    bool deleted = false;
};

std::string Guid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "6F1C2D3E-4A5B-4C6D-8E7F-%012d", 500 + i);
    return text;
}

// 30 messages with two partners; every third keeps its words in the attributed body alone.
// Deleted: five side by side (a thread cleared in part) and one more further on.
std::vector<Written> WriteMessages(testsupport::FixtureDatabase& db, bool nanoseconds) {
    const std::pair<const char*, const char*> partners[] = {{"+4915112345678", "SMS"},
                                                            {"anna@example.com", "iMessage"}};
    std::int64_t handles[2];
    for (int p = 0; p < 2; ++p)
        handles[p] = db.insert("handle", {{"id", partners[p].first},
                                          {"country", "de"},
                                          {"service", partners[p].second}});
    std::vector<Written> written;
    for (int i = 0; i < 30; ++i) {
        Written w;
        const int p = i % 2;
        w.guid = Guid(i);
        w.text = "Nachricht " + std::to_string(i) + " – bis später, " + std::string(i % 5, 'x');
        w.address = partners[p].first;
        w.service = partners[p].second;
        w.appleSeconds = 600000000 + std::int64_t{i} * 977;
        w.fromMe = i % 3 == 1;
        const std::int64_t date = nanoseconds ? w.appleSeconds * 1000000000 : w.appleSeconds;
        const bool attributedOnly = i % 3 == 2;
        testsupport::Row row = {
            {"guid", w.guid},
            {"text", attributedOnly ? ColumnValue::Null() : ColumnValue(w.text)},
            {"attributedBody", ColumnValue(AppleBlobs::AttributedBody(w.text))},
            {"handle_id", handles[p]},
            {"service", w.service},
            {"account", "e:me@example.com"},
            {"date", date},
            {"date_read", w.fromMe ? std::int64_t{0} : date + 60},
            {"is_from_me", std::int64_t{w.fromMe}},
            {"is_delivered", std::int64_t{1}},
            {"is_finished", std::int64_t{1}},
            {"is_sent", std::int64_t{w.fromMe}}};
        db.insert("message", row);
        w.deleted = (i >= 10 && i < 15) || i == 22;
        written.push_back(std::move(w));
    }
    db.deleteWhere("message", "ROWID BETWEEN 11 AND 15 OR ROWID = 23");
    return written;
}

}  // namespace

TEST(SchemaPatternMessages, EveryDeletedMessageOfALaterReleaseIsListedOnceWithItsOwnValues) {
    for (const EraCase& era : kEras) {
        SCOPED_TRACE(era.label);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", era.schema);
        const std::vector<Written> written = WriteMessages(db, era.nanoseconds);
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveMessages(record, backup.pathFor("HomeDomain", "Library/SMS/sms.db"));
        DeviceInfo device;
        MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
            testsupport::ContextFor(record, device));

        std::map<std::string, std::vector<std::shared_ptr<SMS>>> listed;
        for (const auto& sms : record.DeletedSMS.snapshot())
            if (sms->GUID()) listed[*sms->GUID()].push_back(sms);
        for (const Written& w : written) {
            SCOPED_TRACE(w.guid);
            const auto found = listed.find(w.guid);
            if (!w.deleted) {
                EXPECT_EQ(found, listed.end()) << "a live message listed as deleted";
                continue;
            }
            ASSERT_NE(found, listed.end());
            ASSERT_EQ(found->second.size(), 1u);
            const SMS& sms = *found->second.front();
            EXPECT_EQ(sms.Message().value_or(""), w.text);
            EXPECT_EQ(sms.LocalTime().value_or(""),
                      MessagesSQLiteRecovery::CarvedDateText(static_cast<double>(w.appleSeconds)));
            EXPECT_EQ(sms.Address().value_or(""), w.address);
            EXPECT_EQ(sms.service().value_or(""), w.service);
            EXPECT_EQ(sms.Type().value_or(""), w.fromMe ? "Sent to" : "Received from");
        }
        EXPECT_EQ(record.DeletedSMS.snapshot().size(), 6u);
        // Searched: no database is named as not searched.
        EXPECT_TRUE(record.DatabaseProblems.snapshot().empty());
    }
}

// A store whose message table gained many columns after its rows were written (each ALTER TABLE
// ... ADD COLUMN only rewrites the schema): the deleted rows keep their older, shorter layout,
// whose header the widest pattern also fits with the first bytes of its values. Every deleted
// message is listed all the same, in a layout a signature knows as in a later one, whatever
// the added columns' type.
TEST(SchemaPatternMessages, DeletedMessagesWrittenBeforeManyAddedColumnsAreListed) {
    const struct {
        const char* label;
        const char* schema;
        bool nanoseconds;
        const char* type;  // of the added columns
    } cases[] = {
        {"iOS 9, text columns", "sms-ios9.sql", false, "TEXT"},
        {"iOS 9, blob columns", "sms-ios9.sql", false, "BLOB"},
        {"iOS 9, text columns with a default", "sms-ios9.sql", false, "TEXT DEFAULT 'x'"},
        {"iOS 9, integer columns", "sms-ios9.sql", false, "INTEGER DEFAULT 0"},
        {"iOS 18, text columns", "sms-ios18.sql", true, "TEXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", c.schema);
        const std::vector<Written> written = WriteMessages(db, c.nanoseconds);
        for (int i = 0; i < 40; ++i)
            db.exec("ALTER TABLE message ADD COLUMN added_" + std::to_string(i) + " " + c.type);
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveMessages(record, backup.pathFor("HomeDomain", "Library/SMS/sms.db"));
        DeviceInfo device;
        MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
            testsupport::ContextFor(record, device));

        std::map<std::string, std::string> listed;  // GUID: text
        for (const auto& sms : record.DeletedSMS.snapshot())
            if (sms->GUID()) listed[*sms->GUID()] = sms->Message().value_or("");
        for (const Written& w : written) {
            SCOPED_TRACE(w.guid);
            const auto found = listed.find(w.guid);
            if (!w.deleted) {
                EXPECT_EQ(found, listed.end()) << "a live message listed as deleted";
                continue;
            }
            ASSERT_NE(found, listed.end());
            EXPECT_EQ(found->second, w.text);
        }
        EXPECT_EQ(record.DeletedSMS.snapshot().size(), 6u);
        EXPECT_TRUE(record.DatabaseProblems.snapshot().empty());
    }
}

namespace {

struct Conversation {
    const char* address;
    const char* service;
    bool cleared;  // the chat, its handle and its messages deleted
};

// Five conversations of four messages each; the third and the last are cleared whole, the
// third's handle row standing between live ones (its freed cell loses its head to the
// freeblock), the last's at the start of the page's cells. Two messages of live conversations
// are deleted too.
const Conversation kConversations[] = {{"+4915112345678", "SMS", false},
                                       {"+49301234567", "SMS", false},
                                       {"+4922198765", "SMS", true},
                                       {"anna@example.com", "iMessage", false},
                                       {"erik@example.org", "iMessage", true}};

}  // namespace

TEST(SchemaPatternMessages, AMessageOfAClearedConversationKeepsTheAddressOfItsDeletedHandle) {
    const char* schemas[] = {"sms-ios14.sql", "sms-ios16.sql", "sms-ios18.sql"};
    for (const char* schema : schemas) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", schema);
        db.exec("PRAGMA secure_delete=OFF");
        std::vector<std::int64_t> handles, chats;
        for (const Conversation& c : kConversations) {
            handles.push_back(db.insert(
                "handle", {{"id", c.address}, {"country", "de"}, {"service", c.service}}));
            chats.push_back(db.insert("chat", {{"guid", std::string(c.service) + ";-;" + c.address},
                                               {"style", std::int64_t{45}},
                                               {"chat_identifier", c.address},
                                               {"service_name", c.service}}));
            db.insert("chat_handle_join", {{"chat_id", chats.back()}, {"handle_id", handles.back()}});
        }
        std::map<std::string, std::string> addressOfGuid;  // the deleted messages
        std::map<std::string, Bytes> tails;                // their records' last bytes
        std::vector<std::int64_t> deletedLive;
        for (int i = 0; i < 20; ++i) {
            const std::size_t c = static_cast<std::size_t>(i / 4);
            const std::string guid = Guid(100 + i);
            const std::int64_t date = (610000000 + std::int64_t{i} * 613) * 1000000000;
            const std::string text = "Gespräch " + std::to_string(c) + ", Nachricht " + std::to_string(i);
            const std::int64_t row = db.insert(
                "message", {{"guid", guid},
                            {"text", text},
                            {"attributedBody", ColumnValue(AppleBlobs::AttributedBody(text))},
                            {"handle_id", handles[c]},
                            {"service", kConversations[c].service},
                            {"account", "e:me@example.com"},
                            {"date", date},
                            {"is_from_me", std::int64_t{i % 2}},
                            {"is_finished", std::int64_t{1}}});
            db.insert("chat_message_join", {{"chat_id", chats[c]}, {"message_id", row}});
            if (kConversations[c].cleared || i == 1 || i == 13) {
                addressOfGuid[guid] = kConversations[c].address;
                tails[guid] = testsupport::RecordTail(
                    testsupport::ReadStoredRow(db.handle(), "message", row));
            }
            if (!kConversations[c].cleared && (i == 1 || i == 13)) deletedLive.push_back(row);
        }
        for (const std::int64_t row : deletedLive)
            db.deleteWhere("chat_message_join", "message_id = " + std::to_string(row));
        // Cleared as the phone does: the chat's links go, and the handle with its last message.
        for (std::size_t c = 0; c < chats.size(); ++c) {
            if (!kConversations[c].cleared) continue;
            db.deleteWhere("chat_handle_join", "chat_id = " + std::to_string(chats[c]));
            db.deleteWhere("chat_message_join", "chat_id = " + std::to_string(chats[c]));
            db.deleteRow("chat", chats[c]);
            db.deleteWhere("message", "handle_id = " + std::to_string(handles[c]));
            db.deleteRow("handle", handles[c]);
        }
        ASSERT_EQ(db.queryValue("SELECT count(*) FROM handle").asInteger(), 3);
        ASSERT_EQ(db.queryValue("SELECT count(*) FROM message").asInteger(), 10);
        db.close();
        // The rows whose bytes the file still holds whole (a row the triggers rewrote on its way
        // out may have taken a freed row's place).
        const Bytes file = testsupport::FileBytes(backup.pathFor("HomeDomain", "Library/SMS/sms.db"));
        std::set<std::string> whole, clearedLeft;
        for (const auto& [guid, address] : addressOfGuid) {
            if (!testsupport::ContainsBytes(file, tails[guid])) continue;
            whole.insert(guid);
            if (address != "+4915112345678" && address != "anna@example.com")
                clearedLeft.insert(address);
        }
        ASSERT_EQ(clearedLeft.size(), 2u) << "a cleared conversation left nothing to carve";

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveMessages(record, backup.pathFor("HomeDomain", "Library/SMS/sms.db"));
        DeviceInfo device;
        MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
            testsupport::ContextFor(record, device));

        std::map<std::string, std::vector<std::string>> listed;
        for (const auto& sms : record.DeletedSMS.snapshot())
            listed[sms->GUID().value_or("")].push_back(sms->Address().value_or(""));
        // Each deleted message listed once with its partner's address; each one kept whole listed.
        for (const auto& [guid, addresses] : listed) {
            SCOPED_TRACE(guid);
            const auto own = addressOfGuid.find(guid);
            ASSERT_NE(own, addressOfGuid.end()) << "a live message listed as deleted";
            EXPECT_EQ(addresses, std::vector<std::string>{own->second});
        }
        for (const std::string& guid : whole) EXPECT_EQ(listed.count(guid), 1u) << guid;
    }
}

// A message that arrives after two were deleted takes the end of their freed space, so the older
// deleted row (its words in the text column alone, as in every other row) keeps its GUID and the
// start of its text, the new cell the rest. Then the newest messages go too, and all of that
// space joins the page's unallocated gap, the new cell whole with its head over the older row's
// end. The older row is listed with what is left of it, the others whole.
TEST(SchemaPatternMessages, ADeletedMessageWhoseEndALaterMessageTookIsListedWithWhatIsLeft) {
    const char* schemas[] = {"sms-ios16.sql", "sms-ios18.sql"};
    for (const char* schema : schemas) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", schema);
        db.exec("PRAGMA secure_delete=OFF");
        const std::int64_t handle =
            db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
        std::vector<std::string> texts;
        const auto add = [&](int i, std::string text) {
            const std::int64_t date = (630000000 + std::int64_t{i} * 53) * 1000000000;
            // Row ids of a phone that has kept messages for a while: two bytes in a cell's head.
            db.insert("message", {{"ROWID", std::int64_t{5001} + i},
                                  {"guid", Guid(300 + i)},
                                  {"text", text},
                                  {"attributedBody", i % 2 == 1 ? ColumnValue::Null()
                                                            : ColumnValue(AppleBlobs::AttributedBody(text))},
                                  {"handle_id", handle},
                                  {"service", "SMS"},
                                  {"date", date},
                                  {"is_finished", std::int64_t{1}}});
            texts.push_back(std::move(text));
        };
        for (int i = 0; i < 6; ++i) {
            std::string text = "Nachricht " + std::to_string(i);
            if (i == 3)
                while (text.size() < 400) text += " und noch ein Satz über den Rhein";
            add(i, text);
        }
        db.deleteWhere("message", "ROWID BETWEEN 5004 AND 5005");
        add(6, "Neu");
        db.deleteWhere("message", "ROWID IN (5006, 5007)");
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveMessages(record, backup.pathFor("HomeDomain", "Library/SMS/sms.db"));
        DeviceInfo device;
        MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
            testsupport::ContextFor(record, device));
        std::map<std::string, std::vector<std::string>> listed;
        for (const auto& sms : record.DeletedSMS.snapshot())
            listed[sms->GUID().value_or("")].push_back(sms->Message().value_or(""));
        std::string seen;
        for (const auto& [guid, found] : listed)
            seen += guid + " (" + std::to_string(found.size()) + ") " +
                    (found.empty() ? "" : found.front().substr(0, 50)) + "\n";
        ASSERT_EQ(listed.size(), 4u) << seen;
        for (int i : {4, 5, 6}) EXPECT_EQ(listed[Guid(300 + i)], std::vector<std::string>{texts[i]});
        ASSERT_EQ(listed[Guid(303)].size(), 1u);
        const std::string& left = listed[Guid(303)].front();
        EXPECT_GE(left.size(), 40u);
        EXPECT_EQ(texts[3].substr(0, left.size()), left);
    }
}

// A long message keeps its words in the attributed body alone (as every third message does),
// which runs on to overflow pages; deleted with its neighbours, its whole text comes back from
// the freed chain.
TEST(SchemaPatternMessages, ADeletedMessageWhoseAttributedBodyRunsOnToOverflowPagesIsListedWhole) {
    const char* schemas[] = {"sms-ios16.sql", "sms-ios18.sql"};
    for (const char* schema : schemas) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", schema);
        db.exec("PRAGMA secure_delete=OFF");
        // A phone's file has free pages already: the chain freed below joins a free list.
        db.exec("CREATE TABLE scratch (x); INSERT INTO scratch VALUES (zeroblob(20000)); "
                "DROP TABLE scratch");
        const std::int64_t handle =
            db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
        std::map<std::string, std::string> deleted;  // guid, text
        for (int i = 0; i < 8; ++i) {
            std::string text = "Kurz " + std::to_string(i);
            if (i == 4) {
                text = "Lang: ";
                for (int k = 0; text.size() < 6000; ++k) text += "Zeile " + std::to_string(k) + " äöü. ";
            }
            const std::string guid = Guid(200 + i);
            const std::int64_t date = (620000000 + std::int64_t{i} * 71) * 1000000000;
            db.insert("message", {{"guid", guid},
                                  {"text", i % 3 == 1 ? ColumnValue::Null() : ColumnValue(text)},
                                  {"attributedBody", ColumnValue(AppleBlobs::AttributedBody(text))},
                                  {"handle_id", handle},
                                  {"service", "SMS"},
                                  {"date", date},
                                  {"is_finished", std::int64_t{1}}});
            if (i >= 3 && i <= 5) deleted[guid] = text;
        }
        db.deleteWhere("message", "ROWID BETWEEN 4 AND 6");
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveMessages(record, backup.pathFor("HomeDomain", "Library/SMS/sms.db"));
        DeviceInfo device;
        MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
            testsupport::ContextFor(record, device));
        std::map<std::string, std::vector<std::string>> listed;
        for (const auto& sms : record.DeletedSMS.snapshot())
            listed[sms->GUID().value_or("")].push_back(sms->Message().value_or(""));
        EXPECT_EQ(listed.size(), deleted.size());
        for (const auto& [guid, text] : deleted) {
            SCOPED_TRACE(guid);
            ASSERT_EQ(listed[guid].size(), 1u);
            // Compared whole, reported by length and start: the long text fills pages.
            EXPECT_TRUE(listed[guid].front() == text)
                << listed[guid].front().size() << " bytes listed, " << text.size() << " written: "
                << listed[guid].front().substr(0, 60);
        }
    }
}
