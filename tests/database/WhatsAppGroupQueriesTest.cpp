// Group chats of the WhatsApp store: each message is its member's, in the group's chat.

#include "LiveRowsBackup.h"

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

constexpr LiveRowsBackup::Role kChatStorage{"AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                                            "ChatStorage.sqlite"};

// 2024-05-01 12:00:00 UTC in Apple seconds: 14:00 in Berlin.
constexpr double kMay2024 = 736257600.0;
const char* const kCreator = "491701234567@s.whatsapp.net";
const char* const kBen = "491609876543@s.whatsapp.net";
const char* const kCarl = "491705555555@s.whatsapp.net";
const char* const kGroup = "491701234567-1700000000@g.us";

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
    backup.state.WHATSAPP_DATABASE.set(LiveRowsBackup::NameOf(kChatStorage));
    {
        FixtureDatabase db = backup.create(kChatStorage, "whatsapp-chatstorage.sql");
        db.exec("PRAGMA secure_delete=OFF");
        const auto group = db.insert("ZWACHATSESSION", {{"ZCONTACTJID", ColumnValue(kGroup)},
                                                        {"ZPARTNERNAME", ColumnValue("Family")},
                                                        {"ZSESSIONTYPE", ColumnValue(1)}});
        const auto creator = db.insert("ZWACHATSESSION", {{"ZCONTACTJID", ColumnValue(kCreator)},
                                                          {"ZPARTNERNAME", ColumnValue("Anna Berg")}});
        const auto ben = db.insert("ZWAGROUPMEMBER", {{"ZCHATSESSION", ColumnValue(group)},
                                                      {"ZMEMBERJID", ColumnValue(kBen)}});
        const auto carl = db.insert("ZWAGROUPMEMBER", {{"ZCHATSESSION", ColumnValue(group)},
                                                       {"ZMEMBERJID", ColumnValue(kCarl)}});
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
        std::int64_t last = 0;
        double date = kMay2024;
        for (const Message& m : messages)
            last = db.insert("ZWAMESSAGE", {{"ZFROMJID", m.from},
                                            {"ZTOJID", m.to},
                                            {"ZGROUPMEMBER", m.member},
                                            {"ZISFROMME", ColumnValue(m.fromMe)},
                                            {"ZCHATSESSION", m.session},
                                            {"ZTEXT", ColumnValue(m.text)},
                                            {"ZMESSAGEDATE", ColumnValue(date += 60)}});
        db.deleteRow("ZWAMESSAGE", last);
        db.close();
    }
    const Expected expected[] = {
        {"from Ben", kGroup, false, "+491609876543", "Benny", "+491609876543,Benny (Family)"},
        {"from Carl", kGroup, false, "+491705555555", "+491705555555", "+491705555555,+491705555555 (Family)"},
        {"from me", kGroup, true, std::nullopt, std::nullopt, ",Family"},
        {"just us", kCreator, false, "+491701234567", std::nullopt, "+491701234567,Anna Berg"},
    };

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
        EXPECT_EQ(message.ContactName(), i < 3 ? "Family" : "Anna Berg");
        EXPECT_EQ(message.InGroup(), i < 3);
        backup.state.WhatsAppContent.append(log[i]);
        csv += std::to_string(i + 1) + ",2024/05/01 02:0" + std::to_string(i + 1) + " PM," +
               expected[i].text + "," + expected[i].csv + "\n";
    }

    testsupport::TempDir out;
    const auto file = out.path() / "WhatsApp.csv";
    Exporter(backup.state).ExportWhatsApp(file.string(), false);
    std::ifstream in(file, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), csv);

    // A carved message of the group is the group's too, with the push name it carries.
    WhatsAppMessage carved;
    carved.setZFromJid(std::string(kGroup));
    carved.setZPushName(std::string("Benny"));
    carved.setZText(std::string("gone"));
    const auto record = generateWhatsAppObject(carved, testsupport::ContextFor(backup.state));
    EXPECT_EQ(record->ContactName(), "Family");
    EXPECT_EQ(record->SenderName(), "Benny");
    EXPECT_EQ(record->PhoneNo(), std::nullopt);
    EXPECT_FALSE(record->isSent());
}

}  // namespace
