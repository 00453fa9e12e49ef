// A whole scan of a backup of a current phone, as the headless front end runs it: what the
// phone keeps in Recently Deleted is listed as deleted, once; WhatsApp is read from the store
// it writes today; a missed FaceTime call and a call named by the store come out as the phone
// shows them.

#include "CoreScan.h"
#include "app/AnalyticsEvents.h"
#include "app/ApplicationCore.h"
#include "app/HeadlessDispatcher.h"
#include "app/MainWindow.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallLog.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"
#include "support/AppleBlobs.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using testsupport::BackupBuilder;
using testsupport::BackupLayout;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

// 2024-05-01 12:00:00 UTC: in nanoseconds since 2001 (messages) and in Apple seconds (calls).
constexpr std::int64_t kMayNanoseconds = 736257600LL * 1000000000LL;
// The same instant as kMayNanoseconds, kept as a double because the call and WhatsApp rows take
// their dates as real seconds while message dates are integer nanoseconds.
constexpr double kMaySeconds = 736257600.0;

// Writes one iMessage chat with one handle holding three messages: two live ones and one moved to
// Recently Deleted. Each message's date is 1 or 2 nanoseconds past kMayNanoseconds, less than a
// second, so the deleted one still shows a whole hour in the assertion on its local time.
void WriteMessages(BackupBuilder& backup) {
    FixtureDatabase db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios16.sql");
    // With SQLite's secure_delete off, freed space is not overwritten, so the replaced copy of the
    // kept row stays there for the carving step to find.
    db.exec("PRAGMA secure_delete=OFF");
    db.insert("handle", {{"ROWID", ColumnValue(1)}, {"id", ColumnValue("+4915112345678")}, {"service", ColumnValue("iMessage")}});
    db.insert("chat", {{"ROWID", ColumnValue(1)},
                       {"guid", ColumnValue("iMessage;-;+4915112345678")},
                       {"chat_identifier", ColumnValue("+4915112345678")}});
    // Returns the id of the inserted row, which the caller needs to link the message to chat 1 or
    // to the recoverable join.
    const auto add = [&](const char* guid, ColumnValue text, ColumnValue body, std::int64_t offset) {
        return db.insert("message", {{"guid", ColumnValue(guid)},
                                     {"text", std::move(text)},
                                     {"attributedBody", std::move(body)},
                                     {"handle_id", ColumnValue(1)},
                                     {"service", ColumnValue("iMessage")},
                                     {"date", ColumnValue(kMayNanoseconds + offset)}});
    };
    // The text column is left NULL, so the scan has to take the words from the archived body. The
    // test expects exactly these two strings as the live messages.
    for (const auto& [guid, words] : {std::pair{"LIVE-1", "see you at eight"}, std::pair{"LIVE-2", "on my way"}}) {
        const auto id = add(guid, ColumnValue::Null(), AppleBlobs::AttributedBody(words), 1);
        db.insert("chat_message_join", {{"chat_id", ColumnValue(1)}, {"message_id", ColumnValue(id)}});
    }
    // A message the phone moved to Recently Deleted. Its row was written twice (the text
    // first, then the archived body in its place), so free space holds an older copy of it too.
    const auto kept = add("KEPT-1", ColumnValue("the kept words"), ColumnValue::Null(), 2);
    // The new body goes in as an SQL blob literal; the lambda turns each byte into two upper-case
    // hex digits, high nibble first, so a byte 0x4A becomes "4A".
    db.exec("UPDATE message SET text = NULL, attributedBody = X'" +
            [] {
                std::string hex;
                for (const std::uint8_t byte : AppleBlobs::AttributedBody("the kept words, now archived"))
                    hex += "0123456789ABCDEF"[byte >> 4], hex += "0123456789ABCDEF"[byte & 15];
                return hex;
            }() +
            "' WHERE ROWID = " + std::to_string(kept));
    // This join row places the message in Recently Deleted. It is never put in chat_message_join,
    // and the test expects it among the deleted messages and not the live ones.
    db.insert("chat_recoverable_message_join", {{"chat_id", ColumnValue(1)},
                                                {"message_id", ColumnValue(kept)},
                                                {"delete_date", ColumnValue(kMayNanoseconds + 60)}});
    db.close();
}

// Each text starts with the domain and then the message's index, e.g.
// "AppDomain-net.whatsapp.WhatsApp 0", so an assertion can tell from the text alone which store a
// message came from.
void WriteWhatsApp(BackupBuilder& backup, const char* domain, const char* path, int messages) {
    FixtureDatabase db = backup.addDatabase(domain, path, "whatsapp-chatstorage.sql");
    db.exec("PRAGMA secure_delete=OFF");
    for (int i = 0; i < messages; ++i)
        db.insert("ZWAMESSAGE", {{"ZTEXT", ColumnValue(std::string(domain) + " " + std::to_string(i))},
                                 {"ZFROMJID", ColumnValue("4915100000@s.whatsapp.net")},
                                 {"ZMESSAGEDATE", ColumnValue(kMaySeconds + i)}});
    db.close();
}

// Writes two calls. Row 1 has type 16, is unanswered with duration 0 and is named "Pizza Roma";
// row 2 has type 1, was answered for 30 seconds and is named "Taxi". ZDATE is kMaySeconds minus
// the key, so row 1 is one second newer than row 2, and the test expects row 1 to come first.
void WriteCalls(BackupBuilder& backup) {
    FixtureDatabase db = backup.addDatabase("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                                            "callhistory-storedata-ios17.sql");
    db.exec("PRAGMA secure_delete=OFF");
    const struct {
        const char* address;
        int type;
        int answered;
        const char* name;
    } calls[] = {{"+4930111", 16, 0, "Pizza Roma"}, {"+4930222", 1, 1, "Taxi"}};
    int pk = 0;
    for (const auto& c : calls) {
        ++pk;
        db.insert("ZCALLRECORD", {{"Z_PK", ColumnValue(pk)},
                                  {"ZADDRESS", ColumnValue(c.address)},
                                  {"ZDATE", ColumnValue(kMaySeconds - pk)},
                                  {"ZDURATION", ColumnValue(c.answered ? 30.0 : 0.0)},
                                  {"ZCALLTYPE", ColumnValue(c.type)},
                                  {"ZORIGINATED", ColumnValue(0)},
                                  {"ZANSWERED", ColumnValue(c.answered)},
                                  {"ZNAME", ColumnValue(c.name)},
                                  {"ZUNIQUE_ID", ColumnValue("u" + std::to_string(pk))}});
    }
    db.close();
}

}  // namespace

TEST(CurrentPhoneScan, RecentlyDeletedWhatsAppStoreAndCallsAsThePhoneShowsThem) {
    TempDir dir;
    BackupBuilder backup(dir.path() / "backup", BackupLayout::Sharded);
    testsupport::DeviceDetails details;
    details.productVersion = "17.4";
    details.buildVersion = "21E219";
    backup.writePlists(details);
    WriteMessages(backup);
    // An app once upgraded leaves its old store under Documents; today's is in the app group.
    WriteWhatsApp(backup, "AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite", 1);
    // The old store under Documents holds one message and the app group's store holds three. The
    // test expects exactly three, all from the group, so the Documents store is neither read
    // instead of it nor merged in.
    WriteWhatsApp(backup, "AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite", 3);
    WriteCalls(backup);

    // The record starts empty; the scan fills its lists, and the assertions read them through
    // snapshot().
    BrimleyAppDelegate record;
    HeadlessDispatcher dispatcher;
    auto window = std::make_shared<SilentMainWindow>();
    NoAnalytics analytics;
    ApplicationCore core(record, dispatcher, window, analytics, CoreConfiguration::defaults(),
                         (dir.path() / "work").string().c_str());
    ScanEveryType(core, record, dispatcher, backup.folder().string(), 1);

    // Sorted because the test does not depend on the order in which live messages are listed.
    std::vector<std::string> existing;
    for (const auto& sms : record.SMSContent.snapshot()) existing.push_back(sms->Message().value_or(""));
    std::sort(existing.begin(), existing.end());
    EXPECT_EQ(existing, (std::vector<std::string>{"on my way", "see you at eight"}));
    EXPECT_EQ(record.SMSCount.load(), 2);
    // Listed once as deleted, whole, however many copies the carving finds.
    const auto deleted = record.DeletedSMS.snapshot();
    // Free space still holds the first copy of KEPT-1 with "the kept words"; counting by GUID
    // checks that this copy does not become a second entry.
    const auto kept = std::count_if(deleted.begin(), deleted.end(),
                                    [](const auto& sms) { return sms->GUID() == OptString("KEPT-1"); });
    EXPECT_EQ(kept, 1);
    const auto found = std::find_if(deleted.begin(), deleted.end(),
                                    [](const auto& sms) { return sms->GUID() == OptString("KEPT-1"); });
    ASSERT_NE(found, deleted.end());
    // The row's current body wins over the older text copy found in free space.
    EXPECT_EQ((*found)->Message(), "the kept words, now archived");
    EXPECT_EQ((*found)->Address(), "+4915112345678");
    EXPECT_EQ((*found)->LocalTime(), "2024-05-01 14:00:00");
    EXPECT_TRUE((*found)->isRecovered());
    // The counter has to match the list, so nothing is counted that is not also listed.
    EXPECT_EQ(record.DeletedSMSCount.load(), static_cast<std::int32_t>(deleted.size()));

    std::vector<std::string> whatsApp;
    for (const auto& message : record.WhatsAppContent.snapshot()) whatsApp.push_back(message->zText().value_or(""));
    EXPECT_EQ(whatsApp.size(), 3u);
    for (const auto& text : whatsApp) EXPECT_EQ(text.rfind("AppDomainGroup-", 0), 0u) << text;

    const auto calls = record.CallLogContent.snapshot();
    // Exactly two calls are expected. The checks below index them, so they rely on the newer row 1
    // coming first.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]->CallType(), "Incoming - Missed FaceTime call");
    EXPECT_EQ(calls[0]->CallMode(), "FaceTime");
    EXPECT_EQ(calls[0]->ContactName(), "Pizza Roma");
    EXPECT_EQ(calls[1]->CallType(), "Incoming - Answered");
    EXPECT_EQ(calls[1]->ContactName(), "Taxi");
}
