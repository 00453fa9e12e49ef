// The generation of a messages database is told by the file's own tables and columns, and by
// the backup's iOS version only where the file tells nothing: checked against the schemas real
// phones wrote, from the group layout of iOS 4 to the store of iOS 18.

#include "database/MessageLayout.h"
#include "database/SqliteConnection.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

using testsupport::FixtureDatabase;
using testsupport::TempDir;

// Seconds between 1970-01-01 and 2001-01-01 UTC.
constexpr double kAppleEpoch = 978307200;

struct EraCase {
    const char* schema;   // "": the backup has no such file
    std::int32_t iOSMajor;  // what the backup's version says (0: nothing)
    const char* era;
    MessageLayout layout;
    MessageDates dates;
    // A message's date as the phone of that generation writes it, and its moment in Unix seconds.
    double phoneDate;
    double unixSeconds;
};

const EraCase kCases[] = {
    {"sms-ios4.sql", 4, "iOS 4 and earlier", MessageLayout::GroupsIOS4, MessageDates::UnixSeconds, 1300000000,
     1300000000},
    {"sms-ios4.sql", 9, "iOS 4 and earlier", MessageLayout::GroupsIOS4, MessageDates::UnixSeconds, 1300000000,
     1300000000},
    // The table migrated from iOS 4 (madrid_account_guid at the end), and as iOS 5 creates it.
    {"sms-ios5.sql", 0, "iOS 5", MessageLayout::GroupsIOS5, MessageDates::UnixSeconds, 1320000000, 1320000000},
    {"sms-ios5-device.sql", 5, "iOS 5", MessageLayout::GroupsIOS5, MessageDates::UnixSeconds, 1320000000,
     1320000000},
    {"sms-ios6.sql", 6, "iOS 6 to 9", MessageLayout::Chats, MessageDates::AppleSeconds, 380000000,
     380000000 + kAppleEpoch},
    {"sms-ios9.sql", 16, "iOS 6 to 9", MessageLayout::Chats, MessageDates::AppleSeconds, 470000000,
     470000000 + kAppleEpoch},
    {"sms-ios10.sql", 10, "iOS 10", MessageLayout::Chats, MessageDates::AppleSeconds, 500000000,
     500000000 + kAppleEpoch},
    {"sms-ios11.sql", 9, "iOS 11 to 15", MessageLayout::Chats, MessageDates::AppleNanoseconds,
     530000000123456789.0, 530000000 + kAppleEpoch},
    {"sms-ios12.sql", 12, "iOS 11 to 15", MessageLayout::Chats, MessageDates::AppleNanoseconds,
     560000000000000000.0, 560000000 + kAppleEpoch},
    {"sms-ios14.sql", 0, "iOS 11 to 15", MessageLayout::Chats, MessageDates::AppleNanoseconds,
     620000000000000000.0, 620000000 + kAppleEpoch},
    {"sms-ios16.sql", 16, "iOS 16 and later", MessageLayout::Chats, MessageDates::AppleNanoseconds,
     690000000000000000.0, 690000000 + kAppleEpoch},
    {"sms-ios18.sql", 5, "iOS 16 and later", MessageLayout::Chats, MessageDates::AppleNanoseconds,
     760000000000000000.0, 760000000 + kAppleEpoch},
    // No file: the backup's version decides; an unknown one reads the first chats generation.
    {"", 3, "iOS 4 and earlier", MessageLayout::GroupsIOS4, MessageDates::UnixSeconds, 1200000000, 1200000000},
    {"", 5, "iOS 5", MessageLayout::GroupsIOS5, MessageDates::UnixSeconds, 1320000000, 1320000000},
    {"", 0, "iOS 6 to 9", MessageLayout::Chats, MessageDates::AppleSeconds, 380000000, 380000000 + kAppleEpoch},
    {"", 10, "iOS 10", MessageLayout::Chats, MessageDates::AppleSeconds, 500000000, 500000000 + kAppleEpoch},
    {"", 13, "iOS 11 to 15", MessageLayout::Chats, MessageDates::AppleNanoseconds, 590000000000000000.0,
     590000000 + kAppleEpoch},
    {"", 18, "iOS 16 and later", MessageLayout::Chats, MessageDates::AppleNanoseconds, 760000000000000000.0,
     760000000 + kAppleEpoch},
};

// Each column a generation names is one its message table has; its statement runs on the file.
void ExpectReadable(const MessageLayoutEra& era, const SqliteConnection& database) {
    for (const char* column : {era.dateColumn, era.textColumn, era.attributedBodyColumn, era.serviceColumn,
                               era.serviceMark, era.handleColumn, era.flagsColumn, era.appleSecondsMark})
        if (column) {
            EXPECT_TRUE(database.hasColumn("message", column)) << column;
        }
    EXPECT_TRUE(database.hasTable(era.shapeTable));
    auto rows = database.executeQuery(MessageStatement(era, database, false));
    EXPECT_TRUE(static_cast<bool>(rows));
    EXPECT_FALSE(rows.next());
    EXPECT_FALSE(rows.failed());
    EXPECT_FALSE(rows.readsMissingColumns());
}

}  // namespace

TEST(MessageLayoutEras, EachGenerationIsToldByTheFileAndElseByTheVersion) {
    TempDir dir;
    std::set<std::string> seenInFiles;
    int n = 0;
    for (const EraCase& c : kCases) {
        SCOPED_TRACE(std::string(*c.schema ? c.schema : "no file") + ", backup says " + std::to_string(c.iOSMajor));
        std::shared_ptr<SqliteConnection> database;
        if (*c.schema) {
            const auto path = dir / ("sms-" + std::to_string(n++) + ".db");
            FixtureDatabase::FromSchema(path, c.schema).close();
            database = SqliteConnection::OpenReadOnly(path.string());
            ASSERT_TRUE(database && database->isOpen());
        }
        const MessageLayoutEra& era = MessageLayoutOf(database.get(), c.iOSMajor);
        EXPECT_STREQ(era.name, c.era);
        EXPECT_EQ(era.layout, c.layout);
        EXPECT_EQ(era.dates, c.dates);
        const double epoch = era.dates == MessageDates::UnixSeconds ? 0 : kAppleEpoch;
        EXPECT_DOUBLE_EQ(MessageDateSeconds(c.phoneDate, era.dates) + epoch, c.unixSeconds);
        if (database) {
            ExpectReadable(era, *database);
            seenInFiles.insert(era.name);
        }
    }
    // Every generation of the table is met in a real file.
    for (const MessageLayoutEra& era : MessageLayoutEras()) {
        EXPECT_EQ(seenInFiles.count(era.name), 1u) << era.name;
    }
}
