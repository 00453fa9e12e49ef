// The older path's message and call routines on stores that a phone upgraded in place: a table
// that gained columns by ALTER TABLE keeps its older rows at their old width beside the wider
// ones. Rows of both widths deleted side by side are each listed once with their own values;
// no live row is listed, and nothing else. Each case runs the routines of its release as a scan
// does (LegacyRecovery's steps for the type).
//
// Which deleted rows can be listed at all is told by a byte scan of the file, apart from the
// routines: a row whose key (its words, or its number) is no longer in the file's bytes was
// overwritten, and is not asked for.

#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallLog.h"
#include "records/DataType.h"
#include "records/DeviceInfo.h"
#include "records/SMS.h"
#include "support/BackupBuilder.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"
#include "support/UpgradedStores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::AddedColumns;
using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::TempDir;
using testsupport::UpgradedRow;

struct UpgradedCase {
    const char* name;
    DataType type;
    DatabaseRole role;
    const char* domain;
    const char* path;
    const char* schema;
    int iosMajor;  // of the backup: its era's routines run
    std::function<std::vector<UpgradedRow>(FixtureDatabase&)> write;
};

bool SideBySide(int i, int rows) { return i > 3 && i <= rows - 3; }

std::vector<UpgradedCase> Cases() {
    std::vector<UpgradedCase> cases;
    for (auto [name, older, newer] : {std::tuple{"messages iOS 4 upgraded to 5", 8, 8},
                                      std::tuple{"messages iOS 4 upgraded to 5, mostly older", 12, 4},
                                      std::tuple{"messages iOS 4 upgraded to 5, mostly newer", 4, 12}})
        cases.push_back({name, DataType::DataTypeSMS, DatabaseRole::Messages, "HomeDomain", "Library/SMS/sms.db",
                         "sms-ios4.sql", 5, [older, newer](FixtureDatabase& db) {
                             return testsupport::WriteUpgradedMessages(
                                 db, older, newer, [rows = older + newer](int i) { return SideBySide(i, rows); });
                         }});
    struct Calls {
        const char* name;
        const char* schema;
        int iosMajor;
        std::vector<AddedColumns> stages;
    };
    for (const Calls& c :
         {Calls{"calls iOS 5 upgraded to 7", "call_history-ios4.sql", 7, {{}, testsupport::CallColumnsOfIOS7()}},
          Calls{"calls iOS 4 upgraded to 7", "call_history-ios421.sql", 7,
                {{}, testsupport::CallColumnsOfIOS5(), testsupport::CallColumnsOfIOS7()}},
          Calls{"calls iOS 4 upgraded to 5", "call_history-ios421.sql", 5, {{}, testsupport::CallColumnsOfIOS5()}},
          Calls{"calls iOS 4 upgraded to 6", "call_history-ios421.sql", 6, {{}, testsupport::CallColumnsOfIOS5()}}})
        cases.push_back({c.name, DataType::DataTypeCallHistory, DatabaseRole::CallHistory, "WirelessDomain",
                         "Library/CallHistory/call_history.db", c.schema, c.iosMajor,
                         [stages = c.stages](FixtureDatabase& db) {
                             const int perStage = stages.size() == 2 ? 8 : 6;
                             const int rows = perStage * static_cast<int>(stages.size());
                             return testsupport::WriteUpgradedCalls(
                                 db, stages, perStage, [rows](int i) { return SideBySide(i, rows); });
                         }});
    return cases;
}

// The number of the row whose key this is; 0 for none.
int NumberOf(const std::string& key) {
    for (int n = 1; n <= 64; ++n)
        if (key == testsupport::UpgradedMessageWords(n) || key == testsupport::UpgradedCallNumber(n)) return n;
    return 0;
}

}  // namespace

TEST(LegacyUpgradedStores, RowsOfEachWidthAreListedOnceWithTheirOwnValues) {
    for (const UpgradedCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase(c.domain, c.path, c.schema);
        const std::vector<UpgradedRow> rows = c.write(db);
        db.close();

        const Bytes bytes = testsupport::FileBytes(backup.pathFor(c.domain, c.path));
        std::multiset<std::string> expected;
        for (const UpgradedRow& row : rows)
            if (row.deleted && testsupport::ContainsBytes(bytes, Bytes(row.key.begin(), row.key.end())))
                expected.insert(row.key);
        EXPECT_FALSE(expected.empty());

        BrimleyAppDelegate record;
        DeviceInfo device;
        device.setIOSMajorVersion(c.iosMajor);
        ScanContext context = testsupport::ContextFor(record, device);
        context.backupFolder = dir.path().string();
        context.databaseNames[static_cast<std::size_t>(c.role)] = BackupBuilder::BackupName(c.domain, c.path);
        LegacyRecovery(context).RecoverDeletedDataNonSignatures(c.type);

        // A listed row's other values carry its number too: one taken from another row's bytes
        // shows in its key.
        std::multiset<std::string> listed;
        if (c.type == DataType::DataTypeSMS) {
            for (const auto& sms : record.DeletedSMS.snapshot()) {
                const std::string key = sms->Message().value_or("-");
                const int number = NumberOf(key);
                listed.insert(number && sms->Address() != std::optional(testsupport::UpgradedMessagePartner(number))
                                  ? key + " with the partner " + sms->Address().value_or("-")
                                  : key);
            }
        } else {
            for (const auto& call : record.DeletedCallLog.snapshot()) {
                const std::string key = call->Address().value_or("-");
                const int number = NumberOf(key);
                listed.insert(number && call->CallDuration() != testsupport::UpgradedCallDuration(number)
                                  ? key + " lasting " + std::to_string(call->CallDuration())
                                  : key);
            }
        }
        EXPECT_EQ(listed, expected);
        for (const UpgradedRow& row : rows)
            EXPECT_TRUE(row.deleted || listed.count(row.key) == 0) << "live: " << row.key;
    }
}
