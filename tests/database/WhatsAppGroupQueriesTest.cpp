// Group chats of the WhatsApp store: each message is its member's, in the group's chat.

#include "LiveRowsBackup.h"

#include "app/BackupDatabaseTable.h"

#include "database/GenerateWhatsAppObject.h"
#include "database/PartnerNames.h"
#include "export/Exporter.h"
#include "records/WhatsApp.h"
#include "records/WhatsAppMessage.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::FixtureDatabase;

// The app-group domain and the path inside it. LiveRowsBackup places the fixture there, and NameOf
// gives the name the state and the exporter look the store up by.
constexpr LiveRowsBackup::Role kChatStorage{"AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                                            "ChatStorage.sqlite"};

// 2024-05-01 12:00:00 UTC in Apple seconds: 14:00 in Berlin.
constexpr double kMay2024 = 736257600.0;
// kCreator's number is also the prefix of kGroup, yet the creator has a chat session of their own,
// apart from the group.
const char* const kCreator = "491701234567@s.whatsapp.net";
const char* const kBen = "491609876543@s.whatsapp.net";
const char* const kCarl = "491705555555@s.whatsapp.net";
// The "@g.us" suffix marks the group's id, which is both the ZFROMJID of the members' messages and
// the ZTOJID of the phone's own message.
const char* const kGroup = "491701234567-1700000000@g.us";

// What each logged, named message must show, and csv, the tail of its exported line after the date
// and the text: "phone,sender (group)" for a member, ",group" for the phone's own, and
// "phone,partner" in a one-to-one chat.
struct Expected {
    const char* text;
    OptString from;
    bool sent;
    OptString phone;
    OptString sender;
    const char* csv;
};

TEST(WhatsAppGroupQueriesTest, EachMessageIsItsMembersInTheGroupsChat) {
    LiveRowsBackup backup(17, "17.4");
    // The log and the exporter both find the chat store by this name, so it is set before either
    // runs.
    backup.state.WHATSAPP_DATABASE.set(LiveRowsBackup::NameOf(kChatStorage));
    {
        FixtureDatabase db = backup.create(kChatStorage, "whatsapp-chatstorage.sql");
        // With secure_delete off, SQLite leaves a deleted row's bytes in the file instead of
        // zeroing them; the log must still leave out the deleted "gone" message.
        db.exec("PRAGMA secure_delete=OFF");
        // ZSESSIONTYPE 1 marks the group's session. insert returns the new row's key, which the
        // member rows and the messages use as their foreign key.
        const auto group = db.insert("ZWACHATSESSION", {{"ZCONTACTJID", ColumnValue(kGroup)},
                                                        {"ZPARTNERNAME", ColumnValue("Family")},
                                                        {"ZSESSIONTYPE", ColumnValue(1)}});
        const auto creator = db.insert("ZWACHATSESSION", {{"ZCONTACTJID", ColumnValue(kCreator)},
                                                          {"ZPARTNERNAME", ColumnValue("Anna Berg")}});
        // Member rows tie each member's address to the group session. A message's ZGROUPMEMBER
        // points at one of these rows, not at a session.
        const auto ben = db.insert("ZWAGROUPMEMBER", {{"ZCHATSESSION", ColumnValue(group)},
                                                      {"ZMEMBERJID", ColumnValue(kBen)}});
        const auto carl = db.insert("ZWAGROUPMEMBER", {{"ZCHATSESSION", ColumnValue(group)},
                                                       {"ZMEMBERJID", ColumnValue(kCarl)}});
        // Only kBen has a push name. kCarl has none, so his sender falls back to his number, as
        // the expected rows show.
        db.insert("ZWAPROFILEPUSHNAME", {{"ZJID", ColumnValue(kBen)}, {"ZPUSHNAME", ColumnValue("Benny")}});
        struct Message {
            ColumnValue from, to, member;
            int fromMe;
            ColumnValue session;
            const char* text;
        } messages[] = {
            {kGroup, ColumnValue::Null(), ColumnValue(ben), 0, ColumnValue(group), "from Ben"},
            {kGroup, ColumnValue::Null(), ColumnValue(carl), 0, ColumnValue(group), "from Carl"},
            {ColumnValue::Null(), kGroup, ColumnValue::Null(), 1, ColumnValue(group), "from me"},
            // The group's creator in a chat of their own.
            {kCreator, ColumnValue::Null(), ColumnValue::Null(), 0, ColumnValue(creator), "just us"},
            // Written, then deleted for everyone: gone from the store.
            {kGroup, ColumnValue::Null(), ColumnValue(ben), 0, ColumnValue(group), "gone"},
        };
        // Holds the key of the last insert, the "gone" message, which is deleted once all are
        // written.
        std::int64_t last = 0;
        // date += 60 puts message k one minute per step past kMay2024. The first is kMay2024 + 60,
        // which exports as 02:01 PM, and the fourth as 02:04 PM.
        double date = kMay2024;
        for (const Message& m : messages)
            last = db.insert("ZWAMESSAGE", {{"ZFROMJID", m.from},
                                            {"ZTOJID", m.to},
                                            {"ZGROUPMEMBER", m.member},
                                            {"ZISFROMME", ColumnValue(m.fromMe)},
                                            {"ZCHATSESSION", m.session},
                                            {"ZTEXT", ColumnValue(m.text)},
                                            {"ZMESSAGEDATE", ColumnValue(date += 60)}});
        // Deleting the row after the inserts leaves four live messages, and that count is what the
        // ASSERT on the log expects.
        db.deleteRow("ZWAMESSAGE", last);
        db.close();
    }
    // The phone's own message keeps kGroup as its FromMsgID even though its ZFROMJID is null,
    // since it was sent to the group; it has no phone or sender.
    const Expected expected[] = {
        {"from Ben", kGroup, false, "+491609876543", "Benny", "+491609876543,Benny (Family)"},
        {"from Carl", kGroup, false, "+491705555555", "+491705555555", "+491705555555,+491705555555 (Family)"},
        {"from me", kGroup, true, std::nullopt, std::nullopt, ",Family"},
        {"just us", kCreator, false, "+491701234567", std::nullopt, "+491701234567,Anna Berg"},
    };

    // The log keeps insertion order here, because the dates rise with each insert, so expected[i]
    // lines up with log[i].
    const auto log = backup.boundTo(kChatStorage)->GetWhatsAppLog();
    ASSERT_EQ(log.size(), std::size(expected));
    // The scan names every message after its chat, as the window and the export show it.
    const WhatsAppPartnerNames names(backup.pathOf(kChatStorage));
    std::string csv;
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        WhatsApp& message = *log[i];
        names.name(message);
        EXPECT_EQ(message.zText(), expected[i].text);
        EXPECT_EQ(message.FromMsgID(), expected[i].from);
        EXPECT_EQ(message.isSent(), expected[i].sent);
        EXPECT_EQ(message.PhoneNo(), expected[i].phone);
        EXPECT_EQ(message.SenderName(), expected[i].sender);
        // The first three messages belong to the group session; the fourth belongs to the
        // creator's own session, whose partner name it takes.
        EXPECT_EQ(message.ContactName(), i < 3 ? "Family" : "Anna Berg");
        EXPECT_EQ(message.InGroup(), i < 3);
        // The exporter reads WhatsAppContent, so each named record is appended before the export
        // runs.
        backup.state.WhatsAppContent.append(log[i]);
        // Builds the expected line: a 1-based index, then the minute i + 1 after the fixed "02:0"
        // prefix (enough for minutes 1 to 9, and there are four rows here), then the text and the
        // tail.
        csv += std::to_string(i + 1) + ",2024/05/01 02:0" + std::to_string(i + 1) + " PM," +
               expected[i].text + "," + expected[i].csv + "\n";
    }

    testsupport::TempDir out;
    const auto file = out.path() / "WhatsApp.csv";
    Exporter(backup.state).ExportWhatsApp(file.string(), false);
    // Binary mode compares the bytes as written, so the "\n" line ends in the expected text must
    // match exactly.
    std::ifstream in(file, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), csv);

    // A carved message of the group is the group's too, with the push name it carries.
    WhatsAppMessage carved;
    // The carved message carries only the group's address, a push name and text, with no receiver.
    // The generator names it by the group's session and gives no phone number, because the group's
    // id is no partner's number.
    carved.setZFromJid(std::string(kGroup));
    carved.setZPushName(std::string("Benny"));
    carved.setZText(std::string("gone"));
    const auto record = generateWhatsAppObject(carved, testsupport::ContextFor(backup.state));
    EXPECT_EQ(record->ContactName(), "Family");
    EXPECT_EQ(record->SenderName(), "Benny");
    EXPECT_EQ(record->PhoneNo(), std::nullopt);
    EXPECT_FALSE(record->isSent());
}

// Today's stores: a contact known by a linked id ("…@lid") beside its number's id is named
// through the store's own pairs of ids; the chats' own notices are no messages; every message
// of a group's session is the group's; media show their caption or file; no token stands for
// a sender.
TEST(WhatsAppGroupQueriesTest, TodaysStoresNameLinkedIdsLeaveOutNoticesAndShowMedia) {
    // The linked-id store sits in the same app group as the chat store.
    constexpr LiveRowsBackup::Role kLinkedIds{"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "LID.sqlite"};
    // The program finds the pairs file under BackupDatabaseNames::kWhatsAppLinkedIds, so the
    // fixture's name has to equal it.
    EXPECT_EQ(LiveRowsBackup::NameOf(kLinkedIds), BackupDatabaseNames::kWhatsAppLinkedIds);
    const char* const kAlice = "14155550100@s.whatsapp.net";
    const char* const kOurs = "120363023356659014@g.us";
    LiveRowsBackup backup(15, "15.3.1");
    backup.state.WHATSAPP_DATABASE.set(LiveRowsBackup::NameOf(kChatStorage));
    {
        FixtureDatabase db = backup.create(kChatStorage, "whatsapp-chatstorage.sql");
        db.exec("PRAGMA secure_delete=OFF");
        // Inserts one chat session and returns its key as a ColumnValue, ready for ZCHATSESSION.
        // The second argument goes to ZCONTACTIDENTIFIER, where a chat may keep its other id.
        const auto session = [&](const char* id, ColumnValue other, const char* name, int type) {
            return ColumnValue(db.insert("ZWACHATSESSION", {{"ZCONTACTJID", ColumnValue(id)},
                                                            {"ZCONTACTIDENTIFIER", std::move(other)},
                                                            {"ZPARTNERNAME", ColumnValue(name)},
                                                            {"ZSESSIONTYPE", ColumnValue(type)}}));
        };
        // Alice's chat by her linked id, paired with her number in LID.sqlite; Bob's by his
        // number, keeping his linked id; Carla's by her linked id, keeping her number; Dora's
        // by her linked id, paired in the chat database itself.
        const ColumnValue alice = session("100000000000001@lid", ColumnValue("1"), "Alice Example", 0);
        // Bob's chat is keyed by kBen's number and keeps his linked id, which is the address his
        // message below arrives from.
        const ColumnValue bob = session(kBen, ColumnValue("300000000000003@lid"), "Bob", 0);
        // The reverse of Bob's case: the session is keyed by the linked id, and ZCONTACTIDENTIFIER
        // keeps the number that her message arrives from.
        const ColumnValue carla = session("400000000000004@lid", ColumnValue(kCarl), "Carla", 0);
        // Dora's session keeps no second id, so only the pair table in the chat store itself can
        // tie her linked id to the number her message comes from.
        const ColumnValue dora = session("500000000000005@lid", ColumnValue::Null(), "Dora", 0);
        const ColumnValue group = session(kOurs, ColumnValue::Null(), "Our Test Group", 1);
        // A pair table in the chat database. Its ZLID keeps the "@lid" suffix and its number a
        // leading plus, whereas the LID.sqlite row below keeps bare digits on both sides.
        db.exec("CREATE TABLE ZWAPHONENUMBERLIDPAIR (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                "ZTIMESTAMP TIMESTAMP, ZLID VARCHAR, ZPHONENUMBER VARCHAR)");
        db.insert("ZWAPHONENUMBERLIDPAIR", {{"ZLID", ColumnValue("500000000000005@lid")},
                                           {"ZPHONENUMBER", ColumnValue("+4915100000005")}});
        // kBen's membership row in the group, referred to by the "from Ben" message; the second
        // row, by his linked id, is referred to by no message.
        const auto member = db.insert("ZWAGROUPMEMBER", {{"ZCHATSESSION", group}, {"ZMEMBERJID", ColumnValue(kBen)}});
        db.insert("ZWAGROUPMEMBER", {{"ZCHATSESSION", group}, {"ZMEMBERJID", ColumnValue("300000000000003@lid")}});
        // A media item with a path and no title; its message is expected to show the last path
        // component in square brackets.
        const auto photo = db.insert(
            "ZWAMEDIAITEM",
            {{"ZMEDIALOCALPATH", ColumnValue("Media/14155550100@s.whatsapp.net/d/0/d041d159-fd7d-4abb-9192-0e97c10ddb00.jpg")}});
        // With a title present, the message shows the title instead of the file name.
        const auto captioned = db.insert(
            "ZWAMEDIAITEM", {{"ZTITLE", ColumnValue("Our new kitchen")},
                             {"ZMEDIALOCALPATH", ColumnValue("Media/14155550100@s.whatsapp.net/7/a/7a1b.jpg")}});
        // token goes into ZPUSHNAME. No expected sender ever equals a token: "Hi" has none, and
        // "from Ben" shows the member's number.
        struct Message {
            ColumnValue from, to, session, member, media;
            int type;
            const char* text;
            const char* token;  // what the later stores keep in ZPUSHNAME
        } messages[] = {
            {kAlice, ColumnValue::Null(), alice, ColumnValue::Null(), ColumnValue::Null(), 0, "Hi", "CL/lxKIGGhox"},
            {ColumnValue::Null(), kAlice, alice, ColumnValue::Null(), ColumnValue::Null(), 0, "Hi Alice", nullptr},
            {"300000000000003@lid", ColumnValue::Null(), bob, ColumnValue::Null(), ColumnValue::Null(), 0, "from Bob", nullptr},
            {kCarl, ColumnValue::Null(), carla, ColumnValue::Null(), ColumnValue::Null(), 0, "from Carla", nullptr},
            {"4915100000005@s.whatsapp.net", ColumnValue::Null(), dora, ColumnValue::Null(), ColumnValue::Null(), 0,
             "from Dora", nullptr},
            // The group's events and a chat's notice: no one's messages.
            {kOurs, kAlice, group, ColumnValue::Null(), ColumnValue::Null(), 6, nullptr, "COah/ZEGIAA="},
            {kOurs, kAlice, group, ColumnValue::Null(), ColumnValue::Null(), 10, nullptr, "CO/kxKIGIAA="},
            {kAlice, ColumnValue::Null(), alice, ColumnValue::Null(), ColumnValue::Null(), 10, nullptr, "CLblxKIGIAA="},
            // A member's message with a token, not a name, where a push name once stood.
            {kOurs, ColumnValue::Null(), group, ColumnValue(member), ColumnValue::Null(), 0, "from Ben", "COrlxKIGIABIAQ=="},
            // The phone's own message in the group, with no address at all.
            {ColumnValue::Null(), ColumnValue::Null(), group, ColumnValue::Null(), ColumnValue::Null(), 0, "from me",
             nullptr},
            // A group's message that carries its member's address in place of the group's.
            {"491709999999@s.whatsapp.net", ColumnValue::Null(), group, ColumnValue::Null(), ColumnValue::Null(), 0,
             "welcome", nullptr},
            // Photos: one without words, one with a caption.
            {kAlice, ColumnValue::Null(), alice, ColumnValue::Null(), ColumnValue(photo), 1, nullptr, nullptr},
            {kAlice, ColumnValue::Null(), alice, ColumnValue::Null(), ColumnValue(captioned), 1, nullptr, nullptr},
        };
        // Thirteen messages go in. The three notices, of types 6 and 10, have no text and are left
        // out, which leaves the ten expected rows.
        double date = kMay2024;
        for (const Message& m : messages)
            db.insert("ZWAMESSAGE", {{"ZFROMJID", m.from},
                                     {"ZTOJID", m.to},
                                     {"ZCHATSESSION", m.session},
                                     {"ZGROUPMEMBER", m.member},
                                     {"ZMEDIAITEM", m.media},
                                     {"ZMESSAGETYPE", ColumnValue(m.type)},
                                     {"ZISFROMME", ColumnValue(m.from.isNull() ? 1 : 0)},
                                     {"ZTEXT", m.text ? ColumnValue(m.text) : ColumnValue::Null()},
                                     {"ZPUSHNAME", m.token ? ColumnValue(m.token) : ColumnValue::Null()},
                                     {"ZMESSAGEDATE", ColumnValue(date += 60)}});
        // Every message row is in the chat store by now; the pairs file is written separately just
        // after.
        db.close();
        // A FixtureDatabase made from a path alone, with the pair table created by hand at the
        // path NameOf(kLinkedIds) resolves to.
        FixtureDatabase pairs(backup.pathOf(kLinkedIds));
        pairs.exec("PRAGMA secure_delete=OFF");
        pairs.exec("CREATE TABLE ZWAPHONENUMBERLIDPAIR (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                   "ZTIMESTAMP TIMESTAMP, ZLID VARCHAR, ZPHONENUMBER VARCHAR)");
        // Bare digits on both sides: the linked id without "@lid" and the number without a plus.
        // This row still pairs Alice's session with kAlice's messages.
        pairs.insert("ZWAPHONENUMBERLIDPAIR", {{"ZLID", ColumnValue("100000000000001")},
                                               {"ZPHONENUMBER", ColumnValue("14155550100")}});
        pairs.close();
    }
    const struct {
        const char* text;
        const char* chat;
        OptString sender;
    } expected[] = {
        {"Hi", "Alice Example", std::nullopt},
        {"Hi Alice", "Alice Example", std::nullopt},
        {"from Bob", "Bob", std::nullopt},
        {"from Carla", "Carla", std::nullopt},
        {"from Dora", "Dora", std::nullopt},
        {"from Ben", "Our Test Group", "+491609876543"},
        {"from me", "Our Test Group", std::nullopt},
        {"welcome", "Our Test Group", "+491709999999"},
        {"[d041d159-fd7d-4abb-9192-0e97c10ddb00.jpg]", "Alice Example", std::nullopt},
        {"Our new kitchen", "Alice Example", std::nullopt},
    };
    // The log itself drops the three notices, so both its size and WhatsAppCount come to ten.
    const auto log = backup.boundTo(kChatStorage)->GetWhatsAppLog();
    ASSERT_EQ(log.size(), std::size(expected));
    EXPECT_EQ(backup.state.WhatsAppCount.load(), static_cast<std::int32_t>(std::size(expected)));
    // Given both paths, the namer can pair a linked id with a number from the chat store's own
    // table or from LID.sqlite.
    const WhatsAppPartnerNames names(backup.pathOf(kChatStorage), backup.pathOf(kLinkedIds));
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        WhatsApp& message = *log[i];
        names.name(message);
        EXPECT_EQ(message.zText(), expected[i].text);
        EXPECT_EQ(message.ContactName(), expected[i].chat);
        EXPECT_EQ(message.SenderName(), expected[i].sender);
    }
    // Index 6 is the phone's message in the group with no addresses at all: its session gives it
    // the group's id, and its null ZFROMJID makes it sent.
    EXPECT_EQ(log[6]->FromMsgID(), kOurs);
    EXPECT_TRUE(log[6]->isSent());
    // A linked id's digits are no phone number.
    EXPECT_EQ(log[2]->FromMsgID(), "300000000000003@lid");
    EXPECT_EQ(log[2]->PhoneNo(), std::nullopt);
    EXPECT_EQ(log[0]->PhoneNo(), "+14155550100");
}

}  // namespace
