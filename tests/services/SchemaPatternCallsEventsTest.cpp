// The call and event tables of iOS 10 and later, which no signature knows, carved with patterns
// built from the file's own schema: every call or event of a run deleted side by side is listed
// once with its own values, and no live one is.

#include "services/CalendarsService.h"
#include "services/CallHistoryService.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "common/DateUtils.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"

#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

using testsupport::BackupBuilder;
using testsupport::ContextFor;
using testsupport::Row;

// Each test below uses the record, device and useBackup this fixture inherits, and runs once per
// store schema under a SCOPED_TRACE so that a failure names the store.
class SchemaPatternCarving : public othertest::RecoveryTest {};

struct StoreCase {
    const char* label;
    const char* schema;
    bool addressAsBlob;  // the store declares the number a BLOB and keeps it as one
};

// The iOS 10 schema stores ZADDRESS as a BLOB and the iOS 17 one stores it as text, so the same
// twelve calls are written in both forms and the carved address must read back as text either way.
const StoreCase kCallStores[] = {
    {"iOS 10 call store", "callhistory-storedata-ios10.sql", true},
    {"iOS 17 call store", "callhistory-storedata-ios17.sql", false},
};

// Gives a distinct number per call, e.g. i = 4 gives "+4917012300004"; the test maps a listed
// address back to its index by comparing against Number(1) to Number(12).
std::string Number(int i) {
    return "+4917012" + std::to_string(300000 + i);
}

// Zero-pads 700 + i to twelve digits, e.g. i = 1 gives "0B8E5C2A-1D3F-4E5A-9B6C-000000000701"; the
// 36 characters and the terminator fit the 40-byte buffer.
std::string UniqueId(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "0B8E5C2A-1D3F-4E5A-9B6C-%012d", 700 + i);
    return text;
}

}  // namespace

// Twelve calls are written and the five with Z_PK 4 to 8 are deleted in one statement, so their
// cells lie side by side; each must be listed once with its own duration and date.
TEST_F(SchemaPatternCarving, EveryDeletedCallOfALaterStoreIsListedOnceWithItsOwnValues) {
    for (const StoreCase& store : kCallStores) {
        SCOPED_TRACE(store.label);
        // Both deleted lists are cleared on every pass so that one store's results never count
        // toward the next store's checks.
        record.DeletedCallLog.clear();
        record.AllDeletedCallLog.clear();
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        auto db = backup.addDatabase("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                                     store.schema);
        // The values vary with i: every third call is unanswered, originated alternates, and the
        // duration 7.25 * i is never a whole number from i = 1, so a real must be decoded rather
        // than an integer.
        for (int i = 1; i <= 12; ++i) {
            const std::string number = Number(i);
            db.insert("ZCALLRECORD",
                      {{"Z_ENT", 2},
                       {"Z_OPT", 1},
                       {"ZANSWERED", std::int64_t{i % 3 != 0}},
                       {"ZCALLTYPE", 1},
                       {"ZORIGINATED", std::int64_t{i % 2}},
                       {"ZREAD", 1},
                       {"ZDATE", 700000000.5 + 3600.0 * i},
                       {"ZDURATION", 7.25 * i},
                       {"ZADDRESS", store.addressAsBlob
                                        ? ColumnValue(Bytes(number.begin(), number.end()))
                                        : ColumnValue(number)},
                       {"ZISO_COUNTRY_CODE", "de"},
                       {"ZNAME", "Kontakt " + std::to_string(i)},
                       {"ZSERVICE_PROVIDER", "com.apple.Telephony"},
                       {"ZUNIQUE_ID", UniqueId(i)}});
        }
        // A part of the list cleared, calls side by side.
        db.deleteWhere("ZCALLRECORD", "Z_PK BETWEEN 4 AND 8");
        // The store is closed before the backup is used, so recovery reads the file as it stands
        // after the delete.
        db.close();
        useBackup(backup, 17);
        CallHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

        std::map<std::string, int> seen;
        for (const auto& call : record.DeletedCallLog.snapshot()) {
            const std::string number = call->Address().value_or("");
            ++seen[number];
            // i stays 0 for an address that matches none of the twelve numbers, and the assertion
            // below then fails for it as a call that was never deleted.
            int i = 0;
            for (int k = 1; k <= 12; ++k)
                if (Number(k) == number) i = k;
            ASSERT_TRUE(i >= 4 && i <= 8) << "not a deleted call: " << number;
            // The duration is compared after truncation to int, e.g. i = 5 stores 36.25 and
            // expects 36.
            EXPECT_EQ(call->CallDuration(), static_cast<int>(7.25 * i));
            EXPECT_EQ(call->LocalTime(), DateUtils::DateTimeToString(DateUtils::DoubleToIOSDateTime(
                                             700000000.5 + 3600.0 * i)));
        }
        // Each deleted number must appear exactly once, and a size of five rules out any extra
        // address, including an empty one from a call without an address.
        for (int i = 4; i <= 8; ++i) EXPECT_EQ(seen[Number(i)], 1) << Number(i);
        EXPECT_EQ(seen.size(), 5u);
    }
}

struct CalendarCase {
    const char* label;
    const char* schema;
};

// Three calendar schemas, each carved with patterns built from its own CalendarItem table.
const CalendarCase kCalendars[] = {
    {"iOS 10 calendar", "calendar-ios10.sql"},
    {"iOS 11 calendar", "calendar-ios11.sql"},
    {"iOS 16 calendar", "calendar-ios16.sql"},
};

TEST_F(SchemaPatternCarving, EveryDeletedEventOfALaterCalendarIsListedOnceWithItsOwnValues) {
    for (const CalendarCase& calendar : kCalendars) {
        SCOPED_TRACE(calendar.label);
        record.DeletedCalendar.clear();
        record.AllDeletedCalendar.clear();
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        auto db = backup.addDatabase("HomeDomain", "Library/Calendar/Calendar.sqlitedb",
                                     calendar.schema);
        // Each summary names its row, e.g. i = 6 gives "Termin 6 beim Zahnarzt", which is how a
        // listed event is mapped back to its index.
        const auto summary = [](int i) { return "Termin " + std::to_string(i) + " beim Zahnarzt"; };
        for (int i = 1; i <= 12; ++i)
            db.insert("CalendarItem", {{"summary", summary(i)},
                                       {"start_date", 700000000.0 + 86400.0 * i},
                                       {"end_date", 700003600.0 + 86400.0 * i},
                                       {"all_day", 0},
                                       {"calendar_id", 1},
                                       {"unique_identifier", UniqueId(i)}});
        // Rows 5 to 7 go in one statement; rows on both sides stay live, so only a run in the
        // middle of the page is free.
        db.deleteWhere("CalendarItem", "ROWID BETWEEN 5 AND 7");
        db.close();
        useBackup(backup, 16);
        CalendarsService().RecoverFromIOSBackup(ContextFor(record, device));

        std::map<std::string, int> seen;
        for (const auto& event : record.DeletedCalendar.snapshot()) {
            const std::string title = event->Summary().value_or("");
            ++seen[title];
            int i = 0;
            for (int k = 1; k <= 12; ++k)
                if (summary(k) == title) i = k;
            ASSERT_TRUE(i >= 5 && i <= 7) << "not a deleted event: " << title;
            // Both dates are expected through the same conversion the service is checked against,
            // from 700000000.0 + 86400.0 * i and one hour later.
            EXPECT_EQ(event->StartDate(), DateUtils::DateTimeToString(DateUtils::DoubleToIOSDateTime(
                                              700000000.0 + 86400.0 * i)));
            EXPECT_EQ(event->EndDate(), DateUtils::DateTimeToString(DateUtils::DoubleToIOSDateTime(
                                            700003600.0 + 86400.0 * i)));
        }
        // Events 5, 6 and 7 must each appear once, and a size of three rules out any other title.
        for (int i = 5; i <= 7; ++i) EXPECT_EQ(seen[summary(i)], 1) << summary(i);
        EXPECT_EQ(seen.size(), 3u);
    }
}

// One live event and the three written after it deleted: their cells lay at the start of the
// content area, so the page's gap now holds them, the cell pointers they had, and the page's
// never-written zero bytes. The old pointers read as the header of a record whose long value is
// those zero bytes; no such event is listed.
TEST_F(SchemaPatternCarving, ATableOfOneLiveEventListsItsDeletedOnesAndNothingOfTheEmptyPage) {
    for (const CalendarCase& calendar : kCalendars) {
        SCOPED_TRACE(calendar.label);
        record.DeletedCalendar.clear();
        record.AllDeletedCalendar.clear();
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        auto db = backup.addDatabase("HomeDomain", "Library/Calendar/Calendar.sqlitedb",
                                     calendar.schema);
        // Four rows are written and the last three are deleted below, leaving the first title as
        // the only live event.
        const char* titles[] = {"Super interesting meeting", "Dentist appointment",
                                "Lunch with Ana", "Flight to Lisbon"};
        for (int i = 0; i < 4; ++i)
            db.insert("CalendarItem", {{"summary", titles[i]},
                                       {"description", i == 2 ? ColumnValue() : ColumnValue("Notes")},
                                       {"start_date", 703502100.0 + 86400.0 * i},
                                       {"start_tz", "Europe/Berlin"},
                                       {"end_date", 703505700.0 + 86400.0 * i},
                                       {"end_tz", "Europe/Berlin"},
                                       {"all_day", 0},
                                       {"calendar_id", 1},
                                       {"unique_identifier", UniqueId(i)},
                                       {"UUID", UniqueId(i)}});
        // Deletes rows 2 to 4 and leaves only row 1 live.
        db.deleteWhere("CalendarItem", "ROWID > 1");
        db.close();
        useBackup(backup, 14);
        CalendarsService().RecoverFromIOSBackup(ContextFor(record, device));

        std::multiset<std::string> seen;
        for (const auto& event : record.DeletedCalendar.snapshot())
            seen.insert(event->Summary().value_or("(none)"));
        EXPECT_EQ(seen, (std::multiset<std::string>{titles[1], titles[2], titles[3]}));
    }
}
