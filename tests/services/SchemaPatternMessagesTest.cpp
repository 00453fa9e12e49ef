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
