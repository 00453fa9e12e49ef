// A whole scan of the demo backup fills the screens that show part of another type's records
// (the iMessages among the messages, the FaceTime calls among the calls) and those read from
// files of their own (the installed applications, the accounts).

#include "CoreScan.h"
#include "app/AnalyticsEvents.h"
#include "app/ApplicationCore.h"
#include "app/HeadlessDispatcher.h"
#include "app/MainWindow.h"
#include "app/ScanReport.h"
#include "demo-backup/DemoBackup.h"
#include "records/Account.h"
#include "records/Application.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallLog.h"
#include "records/SMS.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

using testsupport::BackupBuilder;
using testsupport::TempDir;

// The number a statement on one of the backup's files counts, read with SQLite itself.
std::int64_t Count(const std::filesystem::path& backup, const char* domain, const char* path, const char* sql) {
    const std::string file = (backup / BackupBuilder::BackupName(domain, path)).string();
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

template <class T>
std::set<const T*> Objects(const std::vector<std::shared_ptr<T>>& list) {
    std::set<const T*> objects;
    for (const auto& item : list) objects.insert(item.get());
    return objects;
}

}  // namespace

TEST(PhoneListsScan, TheIMessageFaceTimeApplicationAndAccountScreensAreFilled) {
    TempDir dir;
    demo::DemoBackupOptions options;
    options.photos = 0;
    const auto contents = demo::WriteDemoBackup(dir.path() / "backup", options);
    const auto backup = dir.path() / "backup";

    BrimleyAppDelegate record;
    HeadlessDispatcher dispatcher;
    auto window = std::make_shared<SilentMainWindow>();
    NoAnalytics analytics;
    ApplicationCore core(record, dispatcher, window, analytics, CoreConfiguration::defaults(),
                         (dir.path() / "work").string().c_str());
    ScanEveryType(core, record, dispatcher, backup.string(), 1);

    // The iMessages: the messages of that service, the same records; the messages keep them.
    const auto messages = record.SMSContent.snapshot();
    const auto iMessages = record.iMessageContent.snapshot();
    EXPECT_EQ(static_cast<std::int64_t>(messages.size()),
              Count(backup, "HomeDomain", "Library/SMS/sms.db", "SELECT count(*) FROM message"));
    EXPECT_EQ(static_cast<std::int64_t>(iMessages.size()),
              Count(backup, "HomeDomain", "Library/SMS/sms.db",
                    "SELECT count(*) FROM message WHERE service = 'iMessage'"));
    ASSERT_FALSE(iMessages.empty());
    const auto listed = Objects(messages);
    for (const auto& m : iMessages) {
        EXPECT_TRUE(IsIMessage(*m));
        EXPECT_EQ(listed.count(m.get()), 1u);
    }
    EXPECT_EQ(record.iMessageCount.load(), static_cast<std::int32_t>(iMessages.size()));

    // The deleted ones: the carved messages of that service, and none of another.
    const auto deleted = record.DeletedSMS.snapshot();
    const auto deletedIMessages = record.DeletediMessage.snapshot();
    ASSERT_FALSE(deletedIMessages.empty());
    const auto carved = Objects(deleted);
    for (const auto& m : deletedIMessages) {
        EXPECT_TRUE(IsIMessage(*m));
        EXPECT_EQ(carved.count(m.get()), 1u);
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(deleted.begin(), deleted.end(),
                                                     [](const auto& m) { return IsIMessage(*m); })),
              deletedIMessages.size());
    EXPECT_LT(deletedIMessages.size(), deleted.size());
    EXPECT_EQ(record.DeletediMessageCount.load(), static_cast<std::int32_t>(deletedIMessages.size()));

    // The FaceTime calls, told apart by direction and answer; the deleted ones carved.
    const auto faceTime = record.faceTimeContent.snapshot();
    EXPECT_EQ(static_cast<std::int64_t>(faceTime.size()),
              Count(backup, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                    "SELECT count(*) FROM ZCALLRECORD WHERE ZCALLTYPE IN (8, 16)"));
    std::set<std::string> types;
    for (const auto& call : faceTime) {
        EXPECT_TRUE(IsFaceTimeCall(*call));
        types.insert(call->CallType().value_or(""));
    }
    EXPECT_EQ(types, (std::set<std::string>{"Outgoing - FaceTime", "Incoming - Missed FaceTime call"}));
    const auto deletedFaceTime = record.DeletedFaceTime.snapshot();
    ASSERT_FALSE(deletedFaceTime.empty());
    for (const auto& call : deletedFaceTime) EXPECT_TRUE(IsFaceTimeCall(*call));
    EXPECT_LT(deletedFaceTime.size(), record.DeletedCallLog.size());

    // The applications the backup's property lists name.
    const auto apps = record.ApplicationContent.snapshot();
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0]->ApplicationName(), "City Maps");
    EXPECT_EQ(apps[0]->BundleIdentifer(), "com.example.citymaps");
    EXPECT_EQ(apps[0]->BundleVersion(), "412");
    EXPECT_EQ(apps[0]->Seller(), "Example Maps GmbH");
    EXPECT_EQ(apps[2]->ApplicationName(), "com.example.pocketnotes");
    EXPECT_EQ(record.ApplicationsCount.load(), 3);

    // The accounts still on the phone.
    const auto accounts = record.AccountContent.snapshot();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0]->Username(), "demo.owner@icloud.com");
    EXPECT_EQ(accounts[0]->ClassName(), "iCloud");
    EXPECT_EQ(accounts[1]->AccountDescription(), "Gmail");
    EXPECT_EQ(record.AccountCount.load(), 2);
    // The one removed from the phone, carved from the store's free space, once.
    const auto removed = record.DeletedAccount.snapshot();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->Username(), "@demo_owner");
    EXPECT_EQ(removed[0]->ClassName(), "Twitter");
    EXPECT_EQ(removed[0]->SlNo(), 3);
    EXPECT_EQ(record.DeletedAccountCount.load(), 1);

    // The report has a line for each.
    const std::string report = ScanReport::fromRecord(record, ScanReport::Rows::All).text();
    for (const char* caption : {"iMessage", "FaceTime", "Apps", "Accounts"})
        EXPECT_NE(report.find(std::string("\n") + caption + " "), std::string::npos) << report;
}
