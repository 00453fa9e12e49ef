// Rows deleted one statement each, oldest first, as the phone trims its lists: each freed cell lies
// just below the block freed before it and absorbs it, so every row of the run lies under a
// head, the block's own or a stale one; once a page's last row goes, the page is reset and its
// rows lie in its unallocated area under their stale heads. Each service lists every deleted
// row, once.

#include "services/CalendarsService.h"
#include "services/ContactServices.h"
#include "services/OlderMessageServices.h"
#include "services/WhatsAppService.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "MessageContactFixtures.h"
#include "records/Calendar.h"
#include "records/Contact.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"
#include "support/AppleBlobs.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::Row;

// 2011-03-13 and 2016-01-15, in Unix seconds and in seconds since 2001.
constexpr std::int64_t kUnixTime = 1300000000;
constexpr double kAppleTime = 474539400.5;

// The text that names row n of a case.
std::string Marker(int n) {
    return "Eintrag " + std::to_string(n) + " – bis später";
}

struct Kind {
    const char* label;
    const char* domain;
    const char* path;
    const char* schema;
    const char* table;
    // Rows the table's deleted rows refer to (groups, handles, chats).
    void (*prepare)(FixtureDatabase& db);
    Row (*row)(int n);
    // Runs the service over the backup and answers the marker texts it listed.
    std::multiset<std::string> (*run)(BrimleyAppDelegate& record, const std::filesystem::path&);
};

void NoRows(FixtureDatabase&) {}

void OlderGroups(FixtureDatabase& db) {
    db.insert("msg_group", {{"type", std::int64_t{0}}});
    db.insert("group_member", {{"group_id", std::int64_t{1}},
                               {"address", "+4915112345678"},
                               {"country", "de"}});
}

void Handle(FixtureDatabase& db) {
    db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
}

void ChatSession(FixtureDatabase& db) {
    db.insert("ZWACHATSESSION", {{"Z_PK", 1},
                                 {"Z_ENT", 6},
                                 {"Z_OPT", 1},
                                 {"ZCONTACTJID", "4915123456789@s.whatsapp.net"},
                                 {"ZPARTNERNAME", "Anna Schmidt"}});
}

std::multiset<std::string> ListedMessages(BrimleyAppDelegate& record,
                                          const std::filesystem::path& folder) {
    msgtest::PrepareRecord(record, folder);
    messageServicesForBackup service;
    service.RecoverFromIOSBackup(testsupport::ContextFor(record));
    std::multiset<std::string> listed;
    for (const auto& sms : record.DeletedSMS.snapshot()) listed.insert(sms->Message().value_or(""));
    return listed;
}

const Kind kKinds[] = {
    {"messages of iOS 6 on", "HomeDomain", "Library/SMS/sms.db", "sms-ios9.sql", "message", Handle,
     [](int n) -> Row {
         return {{"guid", "8D1C5B2A-3E4F-4A6B-9C7D-" + std::to_string(400000000000 + n)},
                 {"text", Marker(n)},
                 {"handle_id", 1},
                 {"service", "SMS"},
                 {"account", "p:+4915112345678"},
                 {"date", std::int64_t{474539400} + 60 * n},
                 {"date_read", std::int64_t{474539460} + 60 * n},
                 {"is_from_me", n % 2}};
     },
     ListedMessages},
    // Every message's words in its attributed body, a third of them there only.
    {"messages of iOS 18", "HomeDomain", "Library/SMS/sms.db", "sms-ios18.sql", "message", Handle,
     [](int n) -> Row {
         Row row{{"guid", "5E2D7A10-4B3C-4D8E-9F1A-" + std::to_string(500000000000 + n)},
                 {"handle_id", 1},
                 {"attributedBody", AppleBlobs::AttributedBody(Marker(n))},
                 {"service", "iMessage"},
                 {"account", "E:me@example.com"},
                 {"date", (std::int64_t{700000000} + 60 * n) * 1000000000},
                 {"is_from_me", n % 2}};
         if (n % 3 != 1) row.push_back({"text", Marker(n)});
         return row;
     },
     ListedMessages},
    {"messages of iOS 5", "HomeDomain", "Library/SMS/sms.db", "sms-ios5.sql", "message",
     OlderGroups,
     [](int n) -> Row {
         return {{"address", "+4915112345678"},
                 {"date", kUnixTime + 3600 * n},
                 {"text", Marker(n)},
                 {"flags", n % 2 == 0 ? 2 : 3},
                 {"group_id", 1},
                 {"read", 1},
                 {"is_madrid", 0}};
     },
     ListedMessages},
    {"messages of iOS 4", "HomeDomain", "Library/SMS/sms.db", "sms-ios4.sql", "message",
     OlderGroups,
     [](int n) -> Row {
         return {{"address", "+4915112345678"},
                 {"date", kUnixTime + 3600 * n},
                 {"text", Marker(n)},
                 {"flags", n % 2 == 0 ? 2 : 3},
                 {"replace", 0},
                 {"group_id", 1},
                 {"association_id", 0},
                 {"height", 0},
                 {"UIFlags", 0},
                 {"version", 0},
                 {"read", 1},
                 {"country", "de"}};
     },
     ListedMessages},
    {"contacts", "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", "addressbook.sql",
     "ABPerson", NoRows,
     [](int n) -> Row {
         return {{"First", Marker(n)},
                 {"Last", "Müller"},
                 {"Organization", "Stadtwerke Köln"},
                 {"Kind", 0},
                 {"CreationDate", std::int64_t{461635200} + 3600 * n},
                 {"ModificationDate", std::int64_t{461635200} + 3600 * n},
                 {"StoreID", 0},
                 {"guid", "2A4C6E80-1B3D-4F5A-8C7E-" + std::to_string(300000000000 + n)}};
     },
     [](BrimleyAppDelegate& record, const std::filesystem::path& folder) {
         msgtest::PrepareRecord(record, folder);
         contactServices service;
         service.RecoverFromIOSBackup(testsupport::ContextFor(record));
         std::multiset<std::string> listed;
         for (const auto& contact : record.DeletedContact.snapshot())
             listed.insert(contact->FirstName().value_or(""));
         return listed;
     }},
    {"calendar events", "HomeDomain", "Library/Calendar/Calendar.sqlitedb", "calendar.sql",
     "CalendarItem", NoRows,
     [](int n) -> Row {
         const double start = kAppleTime + 86400.0 * n;
         const std::string id = "5F3A2C1B-7D4E-4A9B-8C6D-" + std::to_string(200000000000 + n);
         return {{"summary", Marker(n)},          {"start_date", start},
                 {"start_tz", "Europe/Berlin"}, {"end_date", start + 5400.0},
                 {"all_day", 0},                {"calendar_id", 1},
                 {"orig_item_id", 0},           {"orig_date", 0.0},
                 {"status", 0},                 {"availability", 0},
                 {"privacy_level", 0},          {"last_modified", start - 1000.5},
                 {"sequence_num", 0},           {"birthday_id", -1},
                 {"unique_identifier", id},     {"hidden", 0},
                 {"has_recurrences", 0},        {"has_attendees", 0},
                 {"UUID", id},                  {"entity_type", 2}};
     },
     [](BrimleyAppDelegate& record, const std::filesystem::path& folder) {
         msgtest::PrepareRecord(record, folder);
         CalendarsService service;
         service.RecoverFromIOSBackup(testsupport::ContextFor(record));
         std::multiset<std::string> listed;
         for (const auto& event : record.DeletedCalendar.snapshot())
             listed.insert(event->Summary().value_or(""));
         return listed;
     }},
    {"WhatsApp messages", "AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
     "whatsapp-chatstorage.sql", "ZWAMESSAGE", ChatSession,
     [](int n) -> Row {
         const double at = kAppleTime + 60.0 * n;
         return {{"Z_ENT", 9},
                 {"Z_OPT", 2},
                 {"ZISFROMME", 1},
                 {"ZMESSAGESTATUS", 8},
                 {"ZMESSAGETYPE", 0},
                 {"ZSORT", n},
                 {"ZCHATSESSION", 1},
                 {"ZMESSAGEDATE", at},
                 {"ZSENTDATE", at},
                 {"ZSTANZAID", "3EB0" + std::to_string(7100000000 + n)},
                 {"ZTEXT", Marker(n)},
                 {"ZTOJID", "4915123456789@s.whatsapp.net"}};
     },
     [](BrimleyAppDelegate& record, const std::filesystem::path& folder) {
         msgtest::PrepareRecord(record, folder);
         record.WHATSAPP_DATABASE.set(WhatsAppService::WhatsAppSqliteDbName);
         WhatsAppService service;
         service.RecoverFromIOSBackup(testsupport::ContextFor(record));
         std::multiset<std::string> listed;
         for (const auto& message : record.DeletedWhatsApp.snapshot())
             listed.insert(message->zText().value_or(""));
         return listed;
     }},
};

class OldestFirstDeletes : public ::testing::TestWithParam<Kind> {};

// Whether a listed text is the marker of deleted row n, whole or cut where its record's bytes
// end (a row whose last bytes a later cell took is listed with what survives).
bool NamesRow(const std::string& listed, int n) {
    const std::string marker = Marker(n);
    return listed.size() > std::to_string(n).size() + 8 &&
           marker.compare(0, listed.size(), listed) == 0;
}

TEST_P(OldestFirstDeletes, EveryRowDeletedIsListedOnce) {
    using testsupport::AutoVacuum;
    const Kind& kind = GetParam();
    // Rows 1 to count written, first to last deleted; the longer runs span pages that are
    // emptied and reset, or merged with their neighbours and rebuilt.
    const struct {
        int count;
        int first;
        int last;
        testsupport::DatabaseOptions options;
    } kRuns[] = {{8, 3, 6, {}},
                 {8, 1, 8, {}},
                 {60, 1, 45, {}},
                 {60, 1, 60, {}},
                 {60, 10, 50, {1024, AutoVacuum::None}},
                 {60, 1, 60, {1024, AutoVacuum::Full}},
                 {60, 5, 55, {4096, AutoVacuum::Incremental}}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE("rows " + std::to_string(run.first) + " to " + std::to_string(run.last) +
                     " of " + std::to_string(run.count) + ", pages of " +
                     std::to_string(run.options.pageSize) + ", auto-vacuum " +
                     std::to_string(static_cast<int>(run.options.autoVacuum)));
        testsupport::TempDir folder;
        BackupBuilder backup(folder.path());
        othertest::DeletedRows written;
        std::vector<std::int64_t> ids;
        std::filesystem::path file;
        {
            auto db = backup.addDatabase(kind.domain, kind.path, kind.schema, run.options);
            kind.prepare(db);
            for (int n = 1; n <= run.count; ++n) {
                ids.push_back(db.insert(kind.table, kind.row(n)));
                written.remember(db.handle(), kind.table, ids.back());
            }
            for (int n = run.first; n <= run.last; ++n)
                db.deleteRow(kind.table, ids[static_cast<std::size_t>(n - 1)]);
            db.close();
            file = db.path();
        }
        // The deleted rows the file still holds whole: all of them in a short run.
        std::set<std::int64_t> gone(ids.begin() + run.first - 1, ids.begin() + run.last);
        const auto left = written.recoverable(file, gone);
        if (run.count == 8) {
            EXPECT_EQ(left, gone);
        }
        BrimleyAppDelegate record;
        const auto listed = kind.run(record, folder.path());
        // Each row the file holds whole is listed; nothing else is but what is left of other
        // deleted rows, each once.
        std::vector<std::string> missed, foreign;
        std::set<int> named;
        for (int n = run.first; n <= run.last; ++n)
            if (left.count(ids[static_cast<std::size_t>(n - 1)]) && !listed.count(Marker(n)))
                missed.push_back(Marker(n));
        for (const auto& text : listed) {
            // A message whose text a later cell took is listed with its partner and time.
            if (text.empty()) continue;
            int row = 0;
            for (int n = run.first; n <= run.last && row == 0; ++n)
                if (NamesRow(text, n)) row = n;
            if (row == 0 || !named.insert(row).second) foreign.push_back(text);
        }
        EXPECT_TRUE(missed.empty() && foreign.empty())
            << missed.size() << " of " << left.size() << " missed, first "
            << (missed.empty() ? "" : missed.front()) << "; " << foreign.size()
            << " listed that are no deleted row's or a row's again, first "
            << (foreign.empty() ? "" : foreign.front());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDataType, OldestFirstDeletes, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             std::string name;
                             for (const char* p = param.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
