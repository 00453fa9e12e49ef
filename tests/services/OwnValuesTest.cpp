// Files with a history: rows written, some of them rewritten longer (their first copies stay in
// free space), some deleted one by one, then new rows written over part of the freed space. A
// listed deleted record is a deleted row, once, and every value it shows is that row's own: a
// time, a direction, a duration are either the row's or empty, never read from the bytes of a
// head or of another row.

#include "services/CallHistoryService.h"
#include "services/OlderMessageServices.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "MessageContactFixtures.h"
#include "records/CallLog.h"
#include "records/SMS.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::Row;

constexpr std::int64_t kUnixTime = 1300000000;  // 2011-03-13 07:06:40 UTC

// A Unix time as the lists show it: local time, to the second.
std::string Shown(std::int64_t unixTime) {
    const std::time_t at = static_cast<std::time_t>(unixTime);
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// What a list shows of one row, and what a listed record showed.
struct ShownRow {
    std::string key;  // the number of a call, the text of a message
    std::string time;
    std::string type;  // a message's direction
    int duration = 0;  // a call's
};

struct Kind {
    const char* label;
    const char* domain;
    const char* path;
    const char* schema;
    const char* table;
    void (*prepare)(FixtureDatabase& db);
    Row (*row)(int n);
    // The row rewritten longer.
    Row (*longer)(int n);
    // The key of row n rewritten.
    std::string (*longerKey)(int n);
    ShownRow (*shown)(int n);
    std::vector<ShownRow> (*run)(BrimleyAppDelegate& record, const std::filesystem::path& folder,
                               int iOS);
    int iOS;
};

std::string CallAddress(int n) {
    return "+49151" + std::to_string(2233000 + n);
}
std::string MessageText(int n) {
    return "Nachricht " + std::to_string(n) + " – bis später";
}

void OlderGroups(FixtureDatabase& db) {
    db.insert("msg_group", {{"type", std::int64_t{0}}});
    db.insert("group_member", {{"group_id", std::int64_t{1}},
                               {"address", "+4915112345678"},
                               {"country", "de"}});
}

std::vector<ShownRow> ListedCalls(BrimleyAppDelegate& record, const std::filesystem::path& folder,
                                int iOS) {
    record.BACKUP_DIRECTORY.set(folder.string());
    record.recoverySignatures.set(othertest::AppSignatures());
    DeviceInfo device;
    device.setBackupLocation(folder.string());
    device.setIOSMajorVersion(iOS);
    CallHistoryService().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
    std::vector<ShownRow> listed;
    for (const auto& call : record.DeletedCallLog.snapshot())
        listed.push_back({call->Address().value_or(""), call->LocalTime().value_or(""), "",
                          call->CallDuration()});
    return listed;
}

std::vector<ShownRow> ListedMessages(BrimleyAppDelegate& record,
                                   const std::filesystem::path& folder, int) {
    msgtest::PrepareRecord(record, folder);
    messageServicesForBackup service;
    service.RecoverFromIOSBackup(testsupport::ContextFor(record));
    std::vector<ShownRow> listed;
    for (const auto& sms : record.DeletedSMS.snapshot())
        listed.push_back({sms->Message().value_or(""), sms->LocalTime().value_or(""),
                          sms->Type().value_or(""), 0});
    return listed;
}

// The text of message n after it was rewritten: every other one rewritten has a longer text.
std::string RewrittenText(int n) {
    return n % 10 == 0 ? MessageText(n) + " (bearbeitet)" : MessageText(n);
}

// A message; rewritten, as the phone does when it has measured its bubble, with its height, its
// display flags and the service centre.
Row OlderMessage(int n, bool iOS5, bool rewritten) {
    Row row = {{"address", "+4915112345678"},
               {"date", kUnixTime + 3600 * n},
               {"text", rewritten ? RewrittenText(n) : MessageText(n)},
               {"flags", n % 2 == 0 ? 2 : 3},
               {"group_id", 1},
               {"read", 1}};
    if (rewritten) {
        row.emplace_back("height", 118);
        row.emplace_back("UIFlags", 4);
        row.emplace_back("svc_center", "+491770610000");
    }
    if (iOS5) row.emplace_back("is_madrid", 0);
    else row.emplace_back("country", "de");
    return row;
}

Row OlderCall(int n, bool withName) {
    Row row = {{"address", CallAddress(n)},
               {"date", kUnixTime + 3600 * n},
               {"duration", 30 + n},
               {"flags", n % 2 == 0 ? 4 : 5},
               {"id", -1},
               {"country_code", "262"}};
    if (withName) row.emplace_back("name", "Anna Schmidt");
    return row;
}

ShownRow ShownCall(int n) {
    return {CallAddress(n), Shown(kUnixTime + 3600 * n), "", 30 + n};
}
ShownRow ShownMessage(int n) {
    return {MessageText(n), Shown(kUnixTime + 3600 * n), n % 2 == 0 ? "Received from" : "Sent to",
            0};
}

const Kind kKinds[] = {
    {"calls of iOS 4", "WirelessDomain", "Library/CallHistory/call_history.db",
     "call_history-ios421.sql", "call", [](FixtureDatabase&) {},
     [](int n) { return OlderCall(n, false); }, [](int n) { return OlderCall(n, true); },
     CallAddress, ShownCall, ListedCalls, 4},
    {"calls of iOS 5 to 7", "WirelessDomain", "Library/CallHistory/call_history.db",
     "call_history-ios4.sql", "call", [](FixtureDatabase&) {},
     [](int n) { return OlderCall(n, false); }, [](int n) { return OlderCall(n, true); },
     CallAddress, ShownCall, ListedCalls, 6},
    {"messages of iOS 4", "HomeDomain", "Library/SMS/sms.db", "sms-ios4.sql", "message",
     OlderGroups, [](int n) { return OlderMessage(n, false, false); },
     [](int n) { return OlderMessage(n, false, true); }, RewrittenText, ShownMessage,
     ListedMessages, 4},
    {"messages of iOS 5", "HomeDomain", "Library/SMS/sms.db", "sms-ios5.sql", "message",
     OlderGroups, [](int n) { return OlderMessage(n, true, false); },
     [](int n) { return OlderMessage(n, true, true); }, RewrittenText, ShownMessage,
     ListedMessages, 5},
};

class OwnValues : public ::testing::TestWithParam<Kind> {};

TEST_P(OwnValues, ListedRecordsShowOnlyTheirRowsOwnValues) {
    const Kind& kind = GetParam();
    using testsupport::AutoVacuum;
    using testsupport::DatabaseOptions;
    // Pages of 4096 bytes, and smaller ones that a row's history empties and rebuilds more often;
    // files of the schema format of their time, whose integers 0 and 1 take a byte each.
    const struct {
        DatabaseOptions options;
        int schemaFormat;
    } kFiles[] = {{DatabaseOptions{}, 4},
                  {DatabaseOptions{1024, AutoVacuum::None}, 4},
                  {DatabaseOptions{2048, AutoVacuum::Full}, 4},
                  {DatabaseOptions{}, 1},
                  {DatabaseOptions{1024, AutoVacuum::None}, 1}};
    for (const auto& [options, schemaFormat] : kFiles) {
        SCOPED_TRACE("pages of " + std::to_string(options.pageSize) + ", schema format " +
                     std::to_string(schemaFormat));
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        constexpr int kRows = 120;
        std::multimap<std::string, int> rowOf;  // by key, before and after a rewrite
        std::map<int, bool> deleted;
        {
            auto db = backup.addDatabase(kind.domain, kind.path, kind.schema, options);
            db.setSchemaFormat(schemaFormat);
            kind.prepare(db);
            std::vector<std::int64_t> ids;
            for (int n = 1; n <= kRows; ++n) {
                ids.push_back(db.insert(kind.table, kind.row(n)));
                rowOf.emplace(kind.shown(n).key, n);
            }
            // Rewritten longer: each moves, and its first copy stays behind.
            for (int n = 5; n <= kRows; n += 5) {
                Row longer = kind.longer(n);
                db.deleteRow(kind.table, ids[static_cast<std::size_t>(n - 1)]);
                longer.emplace_back("ROWID", ids[static_cast<std::size_t>(n - 1)]);
                db.insert(kind.table, longer);
                if (kind.longerKey(n) != kind.shown(n).key) rowOf.emplace(kind.longerKey(n), n);
            }
            for (int n = 1; n <= kRows; ++n)
                if (n % 3 == 0 || (n > 40 && n <= 70)) {
                    db.deleteRow(kind.table, ids[static_cast<std::size_t>(n - 1)]);
                    deleted[n] = true;
                }
            // New rows over part of the freed space.
            for (int n = kRows + 1; n <= kRows + 20; ++n) db.insert(kind.table, kind.row(n));
            db.close();
        }
        BrimleyAppDelegate record;
        const auto listed = kind.run(record, folder.path(), kind.iOS);
        EXPECT_FALSE(listed.empty());
        std::map<int, int> times;
        for (const ShownRow& item : listed) {
            SCOPED_TRACE(item.key + " at " + item.time + " " + item.type);
            if (item.key.empty()) continue;
            // A key cut short names a row whose key begins with it: the one of its time, where the
            // time survives.
            int n = 0;
            for (const auto& [key, row] : rowOf)
                if (key.compare(0, item.key.size(), item.key) == 0 &&
                    (n == 0 || item.time == kind.shown(row).time))
                    n = row;
            ASSERT_NE(n, 0) << "no row's";
            EXPECT_TRUE(deleted.count(n)) << "a live row listed as deleted";
            EXPECT_EQ(++times[n], 1) << "listed again";
            const ShownRow own = kind.shown(n);
            if (!item.time.empty() && item.time != " ") {
                EXPECT_EQ(item.time, own.time);
            }
            if (!item.type.empty()) {
                EXPECT_EQ(item.type, own.type);
            }
            if (item.duration != 0) {
                EXPECT_EQ(item.duration, own.duration);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OlderStores, OwnValues, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             std::string name;
                             for (const char* p = param.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
