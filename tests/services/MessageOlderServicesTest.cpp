// The message services of the group layout before iOS 6.

#include "services/OlderMessageServices.h"

#include "MessageContactFixtures.h"
#include "records/BrimleyAppDelegate.h"
#include "records/ConversationContact.h"
#include "records/DeviceInfo.h"
#include "records/Message.h"
#include "records/SMS.h"

#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

namespace {

using testsupport::ContextFor;

using testsupport::AutoVacuum;
using testsupport::BackupBuilder;
using testsupport::TempDir;

// Texts of the deleted and the live messages, kept apart so the tests can check what was listed
// against them; each text holds its index, so no two are alike.
struct OldBackup {
    std::set<std::string> deletedTexts, liveTexts;
};

// An iOS 5 messages database: forty SMS in four groups, every fifth deleted.
OldBackup BuildOldBackup(BackupBuilder& backup) {
    OldBackup result;
    // 4096-byte pages and no auto-vacuum, so freed cells stay in their pages for the carving to
    // find.
    auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios5.sql",
                                 {4096, AutoVacuum::None});
    // Groups get ids 1 to 4 in insert order; group 4's member is an email address, while its
    // messages still carry a phone-number address.
    for (int g = 1; g <= 4; ++g) {
        db.insert("msg_group", {{"type", std::int64_t{0}}});
        db.insert("group_member",
                  {{"group_id", std::int64_t{g}},
                   {"address", g == 4 ? "anna@example.com" : "+4915100000" + std::to_string(g)},
                   {"country", "de"}});
    }
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (int i = 0; i < 40; ++i) {
        const std::string text = "Nachricht " + std::to_string(i) + " – bis später";
        // Message i goes to group 1 + i % 4 (i = 5 goes to group 2), so each group gets ten
        // messages.
        const std::int64_t group = 1 + i % 4;
        // Even i get flags 3 and odd i get flags 2; the iOS 5 test ties IsFromMe to flags 3.
        rows.emplace_back(db.insert("message", {{"address", "+4915100000" + std::to_string(group)},
                                                {"date", std::int64_t{1300000000 + i * 3600}},
                                                {"text", text},
                                                {"flags", std::int64_t{i % 2 ? 2 : 3}},
                                                {"group_id", group},
                                                {"read", std::int64_t{1}},
                                                {"is_madrid", std::int64_t{0}}}),
                          text);
    }
    // Deletion waits until all forty rows are written, so no later insert reuses a freed cell.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The indexes 2, 7, 12, …, 37 give eight deleted messages, two per group (17 and 37 in
        // group 2).
        if (i % 5 == 2) {
            db.deleteRow("message", rows[i].first);
            result.deletedTexts.insert(rows[i].second);
        } else {
            result.liveTexts.insert(rows[i].second);
        }
    }
    db.close();
    return result;
}

}  // namespace

TEST(OlderMessageServices, IOS5ServiceListsTheDeletedMessagesOnly) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    const OldBackup old = BuildOldBackup(backup);
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    // The DeviceInfo is empty, so it says no iOS version; the concrete service is chosen here, not
    // derived from a version.
    messageServicesIOS5_6 service;
    service.RecoverFromIOSBackup(testsupport::ContextFor(record, DeviceInfo()));

    std::set<std::string> listed;
    for (const auto& sms : record.DeletedSMS.snapshot()) {
        ASSERT_TRUE(sms->Message().has_value());
        // A false second from insert means the same text was listed twice.
        EXPECT_TRUE(listed.insert(*sms->Message()).second) << "listed twice: " << *sms->Message();
        EXPECT_TRUE(old.deletedTexts.count(*sms->Message()))
            << "not a deleted message: " << *sms->Message();
        EXPECT_TRUE(sms->Address().has_value());
    }
    EXPECT_EQ(listed, old.deletedTexts);
    EXPECT_EQ(record.DeletedSMSCount.load(), static_cast<int>(listed.size()));
    // Each carved message gets a partner of its own from its address.
    ASSERT_EQ(service.RecoveredMessages().size(), old.deletedTexts.size());
    for (const auto& message : service.RecoveredMessages()) {
        // Each carved message carries a contact whose only phone number is its own address.
        ASSERT_NE(message->ConversationContact(), nullptr);
        ASSERT_EQ(message->ConversationContact()->PhoneNumbers().size(), 1u);
        EXPECT_EQ(message->ConversationContact()->PhoneNumbers()[0]->PhoneNumber(),
                  message->Address());
        EXPECT_TRUE(message->IsFromMe() == (message->Flags() == 3));
    }
    // The service's own counter agrees with the eight deleted rows.
    EXPECT_EQ(service.recovered.load(), static_cast<int>(old.deletedTexts.size()));
}

TEST(OlderMessageServices, IOS4ServiceCarvesNothingButReadsItsGroups) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    BuildOldBackup(backup);
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    messageServicesIOS4 service;
    service.RecoverFromIOSBackup(testsupport::ContextFor(record, DeviceInfo()));
    // The iOS 4 service's recovery leaves every deleted-message list and count empty, while the
    // same file carved by the iOS 5 service lists eight.
    EXPECT_TRUE(record.DeletedSMS.empty());
    EXPECT_TRUE(record.AllDeletedSMS.empty());
    EXPECT_EQ(record.DeletedSMSCount.load(), 0);

    // Its group operations read the layout.
    DeviceInfo device;
    // The database name is set before any group call; the default name is used.
    service.setSqliteDbName(MessageServices::kSqliteDbName);
    auto contacts = service.GroupContactsInDB();
    // The first call comes before LoadConversationMessages. The second, after it, reads four
    // groups, so this order of calls is what the test depends on.
    EXPECT_TRUE(contacts.empty());  // not open: nothing read
    auto group = std::make_shared<ConversationContact>();
    group->setGroupId(2);
    service.LoadConversationMessages(group, testsupport::ContextFor(record, device));
    // Group 2 holds messages 1, 5, …, 37; 17 and 37 were deleted, which leaves eight.
    EXPECT_EQ(group->Messages().size(), 8u);  // ten in group 2, two of them deleted
    EXPECT_EQ(service.retrieved.load(), 8);
    contacts = service.GroupContactsInDB();
    ASSERT_EQ(contacts.size(), 4u);
    // The fourth contact is group 4, whose member address lands in Emails rather than in phone
    // numbers.
    EXPECT_EQ(contacts[3]->Emails(), std::vector<std::string>{"anna@example.com"});
}

namespace {

struct GroupFileCase {
    const char* label;
    const char* schema;
    // Picks both the schema's iMessage column and the service that ListedAfter runs.
    bool iOS5;
};

const GroupFileCase kGroupFiles[] = {
    {"iOS 4", "sms-ios4.sql", false},
    {"iOS 5", "sms-ios5.sql", true},
};

testsupport::Row GroupMessage(const GroupFileCase& c, int i, const std::string& text,
                              std::int64_t flags) {
    // Same address, group and hourly date pattern as BuildOldBackup, so i maps to group 1 + i % 4.
    testsupport::Row row = {{"address", "+4915100000" + std::to_string(1 + i % 4)},
                            {"date", std::int64_t{1300000000 + i * 3600}},
                            {"text", text},
                            {"flags", flags},
                            {"group_id", std::int64_t{1 + i % 4}},
                            {"read", std::int64_t{1}}};
    // The is_madrid column is filled only for the iOS 5 file.
    if (c.iOS5) row.emplace_back("is_madrid", std::int64_t{0});
    return row;
}

struct Listed {
    std::vector<std::string> texts;  // of the messages listed as deleted
    int count = 0;                   // the deleted-message count
};

// The group layout's service run on a backup whose messages database `write` fills.
Listed ListedAfter(const GroupFileCase& c,
                   const std::function<void(testsupport::FixtureDatabase&)>& write) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    auto db =
        backup.addDatabase("HomeDomain", "Library/SMS/sms.db", c.schema, {4096, AutoVacuum::None});
    write(db);
    // The file must be closed before the service opens it from the backup folder.
    db.close();
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    const ScanContext context = testsupport::ContextFor(record, DeviceInfo());
    if (c.iOS5) {
        messageServicesIOS5_6 service;
        service.RecoverFromIOSBackup(context);
    } else {
        messageServicesIOS4 service;
        // The qualified call runs the base class's deleted-message recovery directly. The iOS 4
        // service's own recovery lists nothing, as the test above shows.
        service.MessageServices::RecoverDeletedMessages(context);
    }
    Listed listed;
    for (const auto& sms : record.DeletedSMS.snapshot())
        listed.texts.push_back(sms->Message().value_or("<none>"));
    listed.count = record.DeletedSMSCount.load();
    return listed;
}

}  // namespace

// A message table grown past one page, nothing deleted: its first page became the interior root
// and keeps older copies of the rows it held, the last of them cut where the root's own cells
// were written. A copy of a live row is no deleted message, cut or whole.
TEST(OlderMessageServices, CopiesOfLiveRowsInTheRootPageAreNoDeletedMessages) {
    for (const GroupFileCase& c : kGroupFiles) {
        SCOPED_TRACE(c.label);
        const Listed listed = ListedAfter(c, [&](testsupport::FixtureDatabase& db) {
            // A hundred rows outgrow one 4096-byte page, so the table's first page becomes its
            // interior root.
            for (int i = 0; i < 100; ++i) {
                char text[16];
                // The texts run "ok lq001z" to "ok lq100z", nine characters, which fit the 16-byte
                // buffer.
                std::snprintf(text, sizeof text, "ok lq%03dz", i + 1);
                db.insert("message", GroupMessage(c, i, text, i % 2 ? 2 : 3));
            }
        });
        EXPECT_EQ(listed.texts, std::vector<std::string>{});
        EXPECT_EQ(listed.count, 0);
    }
}

// A deleted message whose row was written again before (its flags changed and took another
// byte) lies twice in free space: it is listed once.
TEST(OlderMessageServices, AMessageFreeSpaceHoldsTwiceIsListedOnce) {
    for (const GroupFileCase& c : kGroupFiles) {
        SCOPED_TRACE(c.label);
        const Listed listed = ListedAfter(c, [&](testsupport::FixtureDatabase& db) {
            const auto text = [](int i) {
                return "Nachricht " + std::to_string(i) + " – bis später";
            };
            std::vector<std::int64_t> ids;
            for (int i = 0; i < 12; ++i)
                ids.push_back(db.insert("message", GroupMessage(c, i, text(i), 2)));
            // Flags 1027 need a wider integer than 2, so the row is written again and its old cell
            // is freed while the row stays live.
            db.exec("UPDATE message SET flags = 1027 WHERE ROWID = " + std::to_string(ids[4]));
            // Four more rows are written between the update and the delete.
            for (int i = 12; i < 16; ++i) db.insert("message", GroupMessage(c, i, text(i), 2));
            // Deleting the rewritten row frees its second cell, so message 4 now lies twice in
            // free space.
            db.deleteRow("message", ids[4]);
        });
        EXPECT_EQ(listed.texts, std::vector<std::string>{"Nachricht 4 – bis später"});
        EXPECT_EQ(listed.count, 1);
    }
}
