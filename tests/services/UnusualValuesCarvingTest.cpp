// Deleted rows of the later releases' call, event, person and message tables (carved with
// patterns built from the file's own schema) whose values are of a kind that no live row holds
// in that column: a named call among unnamed ones, a person with an organisation, an event with
// a description, a message with its words in one column where the live ones have them in the
// other, the one edited or replied message among plain ones; and tables of one or two live
// rows; and address books, message and call stores upgraded in place, whose older rows have
// fewer columns than the table. Each such row is listed once, with its own values, no live row
// is, and nothing else is.
//
// Which deleted rows can be listed at all is told by a byte scan of the file, apart from the
// carver: a row whose key (a text no other row holds) is no longer in the file's bytes was
// overwritten, and is not asked for. Where the key stands in an index too (a message's GUID),
// the row's own record is looked for: the key with the bytes of the values behind it.
//
// With TORVANE_CARVE_CASES set to a folder, each case leaves there its database (NAME.db) and a
// list of its deleted rows' keys with the number listed here (NAME.keys), for other carvers to
// be measured on the same files.

#include "services/CalendarsService.h"
#include "services/CallHistoryService.h"
#include "services/ContactServices.h"
#include "services/MessageServices.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "MessageContactFixtures.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/SMS.h"

#include "support/AppleBlobs.h"
#include "support/CarveCases.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"
#include "support/UpgradedStores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::BytesHold;
using testsupport::FixtureDatabase;
using testsupport::Row;
using testsupport::TempDir;

// OlderMessages: the group layout of iOS 4 and 5 (keyed by the words); OlderCalls: the call
// table of call_history.db, iOS 4 to 7 (keyed by the number).
enum class Kind { Calls, Events, People, Messages, OlderMessages, OlderCalls };

// What a fixture wrote: the key of each row (a text that no other row holds) and whether the
// row was deleted; and, where the key stands elsewhere in the file too (a GUID in its table's
// unique index), the bytes by which the row's own record is known.
struct Written {
    std::vector<std::string> live, deleted;
    std::map<std::string, Bytes> recordBytes;
};

struct CarveCase {
    std::string name;  // also the file name of the left database
    Kind kind;
    const char* schema;
    int iosMajor;
    std::function<Written(FixtureDatabase&)> write;
};

std::string Key(const char* prefix, int i) {
    char text[48];
    std::snprintf(text, sizeof text, "%s-4C3D-8E9F-%012d", prefix, 900 + i);
    return text;
}

// ---- Calls ----

// count calls, one per number; those for which deleted answers true are deleted afterwards,
// side by side where their numbers are. named: whether a call carries its caller's name.
Written WriteCalls(FixtureDatabase& db, bool textAddress, int count,
                   const std::function<bool(int)>& deleted, const std::function<bool(int)>& named) {
    Written w;
    for (int i = 1; i <= count; ++i) {
        const std::string number = "+4917012" + std::to_string(400000 + i);
        Row row = {{"Z_ENT", 2},
                   {"Z_OPT", 1},
                   {"ZANSWERED", 1},
                   {"ZCALLTYPE", 1},
                   {"ZORIGINATED", std::int64_t{i % 2}},
                   {"ZREAD", 1},
                   {"ZDATE", 710000000.5 + 3600.0 * i},
                   {"ZDURATION", 12.5 * i},
                   {"ZADDRESS", textAddress ? ColumnValue(number)
                                            : ColumnValue(Bytes(number.begin(), number.end()))},
                   {"ZISO_COUNTRY_CODE", "de"},
                   {"ZSERVICE_PROVIDER", "com.apple.Telephony"},
                   {"ZUNIQUE_ID", Key("0C7A1E55-2B3C", i)}};
        if (named(i)) row.emplace_back("ZNAME", "Praxis Dr. Weber");
        db.insert("ZCALLRECORD", row);
        (deleted(i) ? w.deleted : w.live).push_back(number);
    }
    db.exec("DELETE FROM ZCALLRECORD WHERE Z_PK IN (" + [&] {
        std::string ids;
        for (int i = 1; i <= count; ++i)
            if (deleted(i)) ids += (ids.empty() ? "" : ",") + std::to_string(i);
        return ids;
    }() + ")");
    return w;
}

// ---- Events ----

Written WriteEvents(FixtureDatabase& db, int count, const std::function<bool(int)>& deleted,
                    const std::function<bool(int)>& described) {
    Written w;
    for (int i = 1; i <= count; ++i) {
        const std::string summary = "Termin " + std::to_string(i) + " im Rathaus";
        Row row = {{"summary", summary},
                   {"start_date", 703502100.0 + 86400.0 * i},
                   {"start_tz", "Europe/Berlin"},
                   {"end_date", 703505700.0 + 86400.0 * i},
                   {"end_tz", "Europe/Berlin"},
                   {"all_day", 0},
                   {"calendar_id", 1},
                   {"unique_identifier", Key("5E0F3A21-7B6C", i)}};
        if (described(i)) row.emplace_back("description", "Unterlagen mitbringen: Ausweis, Meldebescheinigung");
        db.insert("CalendarItem", row);
        (deleted(i) ? w.deleted : w.live).push_back(summary);
    }
    for (int i = 1; i <= count; ++i)
        if (deleted(i)) db.deleteRow("CalendarItem", i);
    return w;
}

// ---- People ----

Written WritePeople(FixtureDatabase& db, int count, const std::function<bool(int)>& deleted,
                    const std::function<bool(int)>& employed) {
    const char* firsts[] = {"Anna", "Bernd", "Clara", "David", "Elif", "Felix", "Greta",
                            "Hannes", "Ida", "Jonas", "Karl", "Lena", "Mats", "Nora"};
    const char* lasts[] = {"Schmidt", "Meyer", "Fischer", "Kowalski", "Dubois", "Wagner", "Becker",
                           "Hoffmann", "Klein", "Wolf", "Braun", "Zimmer", "Lange", "Krause"};
    Written w;
    for (int i = 1; i <= count; ++i) {
        const std::string first = firsts[(i - 1) % 14];
        const std::string last = std::string(lasts[(i - 1) % 14]) + "-" + std::to_string(i);
        Row row = {{"First", first},
                   {"Last", last},
                   {"Kind", 0},
                   {"CreationDate", 700000000 + 1000 * i},
                   {"ModificationDate", 700000000 + 1000 * i},
                   {"guid", Key("7D2E4F60-1A2B", i) + ":ABPerson"}};
        if (employed(i)) {
            row.emplace_back("Organization", "Stadtwerke Leipzig GmbH");
            row.emplace_back("JobTitle", "Netzplanerin");
        }
        db.insert("ABPerson", row);
        (deleted(i) ? w.deleted : w.live).push_back(last);
    }
    for (int i = 1; i <= count; ++i)
        if (deleted(i)) db.deleteRow("ABPerson", i);
    return w;
}

// An address book upgraded in place: the rows of each stage are written with the columns the
// table has then, and the next stage's columns are added by ALTER TABLE ADD COLUMN, as a phone
// upgrades its store, so the older rows keep their fewer columns. stages: the columns each stage
// adds before its rows (none for the first); perStage rows each. Those for which deleted
// answers true are deleted afterwards, older and newer rows side by side.
Written WriteUpgradedPeople(FixtureDatabase& db, const std::vector<std::vector<const char*>>& stages,
                            int perStage, const std::function<bool(int)>& deleted) {
    const char* firsts[] = {"Kim", "Lutz", "Maren", "Nils", "Oda", "Paul", "Quirin", "Rosa"};
    const char* jobs[] = {"Dispatcher", "Fahrer", "Disponentin", "Lagerist"};
    Written w;
    int i = 0;
    for (const auto& added : stages) {
        for (const char* column : added)
            db.exec("ALTER TABLE ABPerson ADD COLUMN " + std::string(column) + " TEXT");
        const bool hasGuid = [&] {
            return db.queryValue("SELECT count(*) FROM pragma_table_info('ABPerson') WHERE name = 'guid'") ==
                   ColumnValue(std::int64_t{1});
        }();
        for (int n = 0; n < perStage; ++n) {
            ++i;
            const std::string last = "Example-" + std::to_string(i) + "w";
            Row row = {{"First", std::string(firsts[(i - 1) % 8]) + "dw000" + std::to_string(i)},
                       {"Last", last},
                       {"Organization", "Harbour Logistics GmbH"},
                       {"JobTitle", jobs[(i - 1) % 4]},
                       {"Kind", 0},
                       {"CreationDate", 300000000 + 1000 * i},
                       {"ModificationDate", 300000000 + 1000 * i},
                       {"StoreID", 0},
                       {"FirstSortLanguageIndex", 0},
                       {"LastSortLanguageIndex", 0}};
            if (hasGuid) row.emplace_back("guid", Key("3B8C9D0E-5F6A", i) + ":ABPerson");
            db.insert("ABPerson", row);
            (deleted(i) ? w.deleted : w.live).push_back(last);
        }
    }
    for (int n = 1; n <= i; ++n)
        if (deleted(n)) db.deleteRow("ABPerson", n);
    return w;
}

// ---- Messages ----

// What sets one message apart from plain ones.
enum class Shape { Plain, BodyOnly, TextOnly, Edited, Reply, Tapback, Effect, Subject, App };

// nanoseconds: the date columns count nanoseconds (iOS 11 on), else seconds.
Written WriteMessages(FixtureDatabase& db, int count, const std::function<bool(int)>& deleted,
                      const std::function<Shape(int)>& shape, bool nanoseconds = true) {
    const std::int64_t handle =
        db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "iMessage"}});
    Written w;
    for (int i = 1; i <= count; ++i) {
        const std::string guid = Key("6F1C2D3E-4A5B", i);
        const std::string words = "Nachricht " + std::to_string(i) + ", bis morgen am Bahnhof";
        const std::int64_t unit = nanoseconds ? 1000000000 : 1;
        const std::int64_t date = (620000000 + std::int64_t{i} * 977) * unit;
        const Shape s = shape(i);
        Row row = {{"guid", guid},
                   {"handle_id", handle},
                   {"service", "iMessage"},
                   {"account", "e:me@example.com"},
                   {"date", date},
                   {"date_read", date + 60 * unit},
                   {"is_from_me", std::int64_t{i % 3 == 1}},
                   {"is_delivered", 1},
                   {"is_finished", 1},
                   {"is_sent", std::int64_t{i % 3 == 1}}};
        if (s != Shape::BodyOnly) row.emplace_back("text", words);
        if (s != Shape::TextOnly) row.emplace_back("attributedBody", AppleBlobs::AttributedBody(words));
        switch (s) {
            case Shape::Edited:
                row.emplace_back("date_edited", date + 90 * unit);
                break;
            case Shape::Reply:
                row.emplace_back("thread_originator_guid", Key("6F1C2D3E-4A5B", 1));
                row.emplace_back("thread_originator_part", "0:0:22");
                row.emplace_back("reply_to_guid", Key("6F1C2D3E-4A5B", i - 1));
                break;
            case Shape::Tapback:
                row.emplace_back("associated_message_guid", "p:0/" + Key("6F1C2D3E-4A5B", 2));
                row.emplace_back("associated_message_type", 2000);
                break;
            case Shape::Effect:
                row.emplace_back("expressive_send_style_id", "com.apple.MobileSMS.expressivesend.impact");
                break;
            case Shape::Subject:
                row.emplace_back("subject", "Fotos vom Wochenende");
                break;
            case Shape::App:
                row.emplace_back("balloon_bundle_id", "com.apple.messages.URLBalloonProvider");
                row.emplace_back("payload_data", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD0, 0x08});
                break;
            default:
                break;
        }
        db.insert("message", row);
        (deleted(i) ? w.deleted : w.live).push_back(guid);
    }
    for (int i = 1; i <= count; ++i)
        if (deleted(i)) db.deleteRow("message", i);
    return w;
}

// A message table of one live message (the first) and count - 1 deleted ones side by side.
// mixed: of every kind a phone writes (the words in the text column and the attributed body, in
// the body alone or in the text alone; with a partner's handle or none, a message to a group or
// one whose handle went; sent by iMessage or by SMS); else all alike, both words and a handle,
// by iMessage. They are deleted one by one, in the order given (none: oldest first). The
// table's triggers that copy a deleted message's GUID into other tables are dropped.
// nanoseconds: the date columns count nanoseconds (iOS 11 on).
Written WriteOneLiveMessages(FixtureDatabase& db, int count, bool nanoseconds, bool mixed,
                             const std::vector<int>& order) {
    for (const char* trigger : {"add_to_deleted_messages", "add_to_sync_deleted_messages"})
        db.exec("DROP TRIGGER IF EXISTS " + std::string(trigger));
    const std::int64_t handles[2] = {
        db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "iMessage"}}),
        db.insert("handle", {{"id", "+4917198765432"}, {"country", "de"}, {"service", "SMS"}})};
    Written w;
    for (int i = 1; i <= count; ++i) {
        const std::string guid = Key("6F1C2D3E-4A5B", i);
        const std::string words = "Nachricht " + std::to_string(i) + ", bis morgen am Bahnhof";
        const std::int64_t seconds = 620000000 + std::int64_t{i} * 977;
        const std::int64_t date = nanoseconds ? seconds * 1000000000 : seconds;
        const bool imessage = !mixed || i % 2 == 0;
        const int wordsIn = mixed ? i % 3 : 0;  // 0: text and body, 1: body alone, 2: text alone
        const bool withHandle = !mixed || (i / 3) % 2 == 0;
        Row row = {{"guid", guid},
                   {"handle_id", withHandle ? handles[imessage ? 0 : 1] : std::int64_t{0}},
                   {"service", imessage ? "iMessage" : "SMS"},
                   {"account", imessage ? "e:me@example.com" : "p:+4915100000001"},
                   {"date", date},
                   {"date_read", date + (nanoseconds ? 60000000000 : 60)},
                   {"is_from_me", std::int64_t{i % 3 == 1}},
                   {"is_delivered", 1},
                   {"is_finished", 1},
                   {"is_sent", std::int64_t{i % 3 == 1}}};
        if (wordsIn != 1) row.emplace_back("text", words);
        if (wordsIn != 2) row.emplace_back("attributedBody", AppleBlobs::AttributedBody(words));
        const std::int64_t rowId = db.insert("message", row);
        (i > 1 ? w.deleted : w.live).push_back(guid);
        // The GUID stands in the index on it as well, whose freed entries outlast the row when
        // the table's pages are rebuilt: the row's own record holds it with the bytes of the
        // values behind it.
        const Bytes tail =
            testsupport::RecordTail(testsupport::ReadStoredRow(db.handle(), "message", rowId));
        const auto at = std::search(tail.begin(), tail.end(), guid.begin(), guid.end());
        w.recordBytes[guid] = Bytes(at, at + std::min<std::ptrdiff_t>(tail.end() - at, 36 + 8));
    }
    if (order.empty())
        for (int i = 2; i <= count; ++i) db.deleteRow("message", i);
    for (const int i : order) db.deleteRow("message", i);
    return w;
}

auto Between(int from, int to) {
    return [=](int i) { return i >= from && i <= to; };
}
auto Above(int n) {
    return [=](int i) { return i > n; };
}
auto Only(int n) {
    return [=](int i) { return i == n; };
}
auto Never() {
    return [](int) { return false; };
}

std::vector<CarveCase> Cases() {
    std::vector<CarveCase> cases;
    // A named call among unnamed ones; the number as a text and as a blob.
    for (auto [name, schema, ios, text] :
         {std::tuple{"calls-ios10-named", "callhistory-storedata-ios10.sql", 10, false},
          std::tuple{"calls-ios17-named", "callhistory-storedata-ios17.sql", 17, true}})
        cases.push_back({name, Kind::Calls, schema, ios, [text](FixtureDatabase& db) {
                             return WriteCalls(db, text, 14, Between(5, 8), Between(5, 8));
                         }});
    // A call list of one live call; and of two live calls and the newest deleted, whose cell
    // then lies in the page's gap, not in a freeblock; and all three deleted.
    for (auto [name, schema, ios, text] :
         {std::tuple{"calls-ios10-one-live", "callhistory-storedata-ios10.sql", 10, false},
          std::tuple{"calls-ios17-one-live", "callhistory-storedata-ios17.sql", 17, true}})
        cases.push_back({name, Kind::Calls, schema, ios, [text](FixtureDatabase& db) {
                             return WriteCalls(db, text, 11, Above(1), Only(4));
                         }});
    cases.push_back({"calls-ios17-newest-deleted", Kind::Calls, "callhistory-storedata-ios17.sql", 17,
                     [](FixtureDatabase& db) { return WriteCalls(db, true, 3, Only(3), Never()); }});
    cases.push_back({"calls-ios17-all-deleted", Kind::Calls, "callhistory-storedata-ios17.sql", 17,
                     [](FixtureDatabase& db) {
                         return WriteCalls(db, true, 3, [](int) { return true; }, Never());
                     }});
    // An event with a description among events without; one live event.
    for (auto [name, schema, ios] : {std::tuple{"events-ios10-described", "calendar-ios10.sql", 10},
                                     std::tuple{"events-ios11-described", "calendar-ios11.sql", 11},
                                     std::tuple{"events-ios16-described", "calendar-ios16.sql", 16}})
        cases.push_back({name, Kind::Events, schema, ios, [](FixtureDatabase& db) {
                             return WriteEvents(db, 14, Between(6, 9), Between(6, 9));
                         }});
    for (auto [name, schema, ios] : {std::tuple{"events-ios10-one-live", "calendar-ios10.sql", 10},
                                     std::tuple{"events-ios11-one-live", "calendar-ios11.sql", 11},
                                     std::tuple{"events-ios16-one-live", "calendar-ios16.sql", 16}})
        cases.push_back({name, Kind::Events, schema, ios,
                         [](FixtureDatabase& db) { return WriteEvents(db, 11, Above(1), Only(3)); }});
    // A person with an organisation and a job title among people without; one live person.
    for (auto [name, schema, ios] : {std::tuple{"people-ios15-employed", "addressbook-ios15.sql", 15},
                                     std::tuple{"people-ios17-employed", "addressbook-ios17.sql", 17}})
        cases.push_back({name, Kind::People, schema, ios, [](FixtureDatabase& db) {
                             return WritePeople(db, 14, Between(6, 9), Between(6, 9));
                         }});
    // Address books upgraded in place from iOS 4 to 7, from 7 to 9 and from 4 to 9: rows of two
    // or three widths, the older ones narrower than the table, deleted side by side.
    const std::vector<const char*> toSeven = {"guid", "PhonemeData"};
    const std::vector<const char*> toNine = {"AlternateBirthday", "MapsData"};
    for (auto [name, schema, ios, stages] :
         {std::tuple{"people-ios4-upgraded-to-7", "addressbook-ios4.sql", 7,
                     std::vector<std::vector<const char*>>{{}, toSeven}},
          std::tuple{"people-ios7-upgraded-to-9", "addressbook-ios7.sql", 9,
                     std::vector<std::vector<const char*>>{{}, toNine}},
          std::tuple{"people-ios4-upgraded-to-9", "addressbook-ios4.sql", 9,
                     std::vector<std::vector<const char*>>{{}, toSeven, toNine}}})
        cases.push_back({name, Kind::People, schema, ios, [stages](FixtureDatabase& db) {
                             const int perStage = stages.size() == 2 ? 8 : 6;
                             const int rows = perStage * static_cast<int>(stages.size());
                             return WriteUpgradedPeople(db, stages, perStage, [rows](int i) {
                                 return i > 3 && i <= rows - 3;
                             });
                         }});
    // A messages database upgraded in place from iOS 4 to 5, and call stores from iOS 5 to 7 and
    // from 4 to 7: rows of two or three widths deleted side by side, the older ones narrower.
    const auto upgraded = [](const std::vector<testsupport::UpgradedRow>& rows) {
        Written w;
        for (const auto& row : rows) (row.deleted ? w.deleted : w.live).push_back(row.key);
        return w;
    };
    for (auto [name, older, newer] : {std::tuple{"messages-ios4-upgraded-to-5", 8, 8},
                                      std::tuple{"messages-ios4-upgraded-to-5-mostly-older", 12, 4}})
        cases.push_back({name, Kind::OlderMessages, "sms-ios4.sql", 5, [=](FixtureDatabase& db) {
                             const int rows = older + newer;
                             return upgraded(testsupport::WriteUpgradedMessages(
                                 db, older, newer, [rows](int i) { return i > 3 && i <= rows - 3; }));
                         }});
    for (auto [name, schema, stages] :
         {std::tuple{"calls-ios5-upgraded-to-7", "call_history-ios4.sql",
                     std::vector<testsupport::AddedColumns>{{}, testsupport::CallColumnsOfIOS7()}},
          std::tuple{"calls-ios4-upgraded-to-7", "call_history-ios421.sql",
                     std::vector<testsupport::AddedColumns>{
                         {}, testsupport::CallColumnsOfIOS5(), testsupport::CallColumnsOfIOS7()}}})
        cases.push_back({name, Kind::OlderCalls, schema, 7, [=](FixtureDatabase& db) {
                             const int perStage = stages.size() == 2 ? 8 : 6;
                             const int rows = perStage * static_cast<int>(stages.size());
                             return upgraded(testsupport::WriteUpgradedCalls(
                                 db, stages, perStage, [rows](int i) { return i > 3 && i <= rows - 3; }));
                         }});
    for (auto [name, schema, ios] : {std::tuple{"people-ios15-one-live", "addressbook-ios15.sql", 15},
                                     std::tuple{"people-ios17-one-live", "addressbook-ios17.sql", 17}})
        cases.push_back({name, Kind::People, schema, ios,
                         [](FixtureDatabase& db) { return WritePeople(db, 11, Above(1), Only(4)); }});
    // Messages whose words are only in the attributed body among ones with a text, and the
    // reverse.
    for (auto [name, schema, ios] : {std::tuple{"messages-ios10-body-only", "sms-ios10.sql", 10},
                                     std::tuple{"messages-ios12-body-only", "sms-ios12.sql", 12},
                                     std::tuple{"messages-ios14-body-only", "sms-ios14.sql", 14},
                                     std::tuple{"messages-ios18-body-only", "sms-ios18.sql", 18}})
        cases.push_back({name, Kind::Messages, schema, ios, [ios](FixtureDatabase& db) {
                             return WriteMessages(
                                 db, 20, Between(8, 11),
                                 [](int i) { return Between(8, 11)(i) ? Shape::BodyOnly : Shape::Plain; },
                                 ios >= 11);
                         }});
    cases.push_back({"messages-ios16-text-only", Kind::Messages, "sms-ios16.sql", 16,
                     [](FixtureDatabase& db) {
                         return WriteMessages(db, 20, Between(8, 11), [](int i) {
                             return Between(8, 11)(i) ? Shape::TextOnly : Shape::BodyOnly;
                         });
                     }});
    // The one edited, replied, tapback, screen-effect, subject or app message among 46 plain
    // live ones, deleted: of each kind the era's table has (replies from iOS 14 on, edits from
    // 16 on).
    struct Kinds {
        const char* label;
        Shape shape;
        int fromIOS;
    };
    const Kinds shapes[] = {{"edited", Shape::Edited, 16},   {"reply", Shape::Reply, 14},
                            {"tapback", Shape::Tapback, 10}, {"effect", Shape::Effect, 10},
                            {"subject", Shape::Subject, 10}, {"app", Shape::App, 10}};
    for (auto [era, schema, ios] : {std::tuple{"ios10", "sms-ios10.sql", 10}, std::tuple{"ios11", "sms-ios11.sql", 11},
                                    std::tuple{"ios14", "sms-ios14.sql", 14}, std::tuple{"ios16", "sms-ios16.sql", 16},
                                    std::tuple{"ios18", "sms-ios18.sql", 18}})
        for (auto [label, shape, fromIOS] : shapes)
            if (ios >= fromIOS)
                cases.push_back({"messages-" + std::string(era) + "-" + label, Kind::Messages, schema, ios,
                                 [shape, ios](FixtureDatabase& db) {
                                     return WriteMessages(
                                         db, 47, Only(30), [shape](int i) { return i == 30 ? shape : Shape::Plain; },
                                         ios >= 11);
                                 }});
    // One live message beside deleted ones, in the layouts of iOS 10 (dates in seconds), 14, 16
    // (an upgraded store) and 18 (a store made fresh): ten alike, whose table shrinks from two
    // leaves back to its root (the rows moved there are rewritten over the freed ones); ten of
    // every kind; and nineteen of every kind deleted out of order, where a row freed later was
    // written over an older one's end and freed in its turn.
    struct OneLive {
        const char* label;
        int count;
        bool mixed;
        std::vector<int> order;
    };
    const std::vector<int> scattered = {6,  11, 8,  7, 16, 19, 20, 3,  4, 17,
                                        12, 5,  14, 9, 15, 2,  18, 13, 10};
    for (auto [era, schema, ios, nanoseconds] : {std::tuple{"ios10", "sms-ios10.sql", 10, false},
                                                 std::tuple{"ios14", "sms-ios14.sql", 14, true},
                                                 std::tuple{"ios16", "sms-ios16.sql", 16, true},
                                                 std::tuple{"ios18", "sms-ios18.sql", 18, true}})
        for (const OneLive& shape : {OneLive{"alike", 11, false, {}}, OneLive{"mixed", 11, true, {}},
                                     OneLive{"scattered", 20, true, scattered}})
            cases.push_back({"messages-" + std::string(era) + "-one-live-" + shape.label,
                             Kind::Messages, schema, ios, [nanoseconds, shape](FixtureDatabase& db) {
                                 return WriteOneLiveMessages(db, shape.count, nanoseconds,
                                                             shape.mixed, shape.order);
                             }});
    return cases;
}

struct Store {
    const char* domain;
    const char* path;
};

Store StoreOf(Kind kind) {
    switch (kind) {
        case Kind::Calls: return {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"};
        case Kind::Events: return {"HomeDomain", "Library/Calendar/Calendar.sqlitedb"};
        case Kind::People: return {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"};
        case Kind::Messages:
        case Kind::OlderMessages: return {"HomeDomain", "Library/SMS/sms.db"};
        case Kind::OlderCalls: return {"WirelessDomain", "Library/CallHistory/call_history.db"};
    }
    return {};
}

// The key of a listed row of an upgraded store, marked where one of its values is not that of
// the row whose key it has (each such row carries its number in its key and its other values).
std::string WithValuesOfAnotherRow(const std::string& key, const std::function<bool(int)>& ownValues) {
    int number = 0;
    for (int n = 1; n <= 64 && !number; ++n)
        if (key == testsupport::UpgradedMessageWords(n) || key == testsupport::UpgradedCallNumber(n)) number = n;
    if (!number || ownValues(number)) return key;
    return key + " with values of another row";
}

// The keys of the deleted rows listed.
std::multiset<std::string> Recover(Kind kind, const BackupBuilder& backup, int iosMajor) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, backup.folder());
    DeviceInfo device;
    device.setBackupLocation(backup.folder().string());
    device.setIOSMajorVersion(iosMajor);
    const auto path = backup.pathFor(StoreOf(kind).domain, StoreOf(kind).path);
    std::multiset<std::string> keys;
    switch (kind) {
        case Kind::Calls:
            CallHistoryService().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& call : record.DeletedCallLog.snapshot()) keys.insert(call->Address().value_or(""));
            break;
        case Kind::Events:
            CalendarsService().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& event : record.DeletedCalendar.snapshot()) keys.insert(event->Summary().value_or(""));
            break;
        case Kind::People:
            msgtest::ReadLiveContacts(record, path);
            contactServices().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& person : record.DeletedContact.snapshot()) {
                // A person of an upgraded address book carries its row's number in its first
                // name too, and every such row has the same organisation: a value taken from
                // another row's bytes shows as a key of its own.
                std::string key = person->LastName().value_or("");
                if (key.starts_with("Example-") && key.ends_with("w")) {
                    const std::string number = key.substr(8, key.size() - 9);
                    if (!person->FirstName().value_or("").ends_with("dw000" + number) ||
                        person->Organization() != std::optional<std::string>("Harbour Logistics GmbH"))
                        key += " with values of another row: " + person->FirstName().value_or("-") +
                               " / " + person->Organization().value_or("-");
                }
                keys.insert(key);
            }
            break;
        case Kind::Messages:
            msgtest::ReadLiveMessages(record, path);
            MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
                testsupport::ContextFor(record, device));
            for (const auto& sms : record.DeletedSMS.snapshot()) keys.insert(sms->GUID().value_or(""));
            break;
        case Kind::OlderMessages:
            MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
                testsupport::ContextFor(record, device));
            for (const auto& sms : record.DeletedSMS.snapshot())
                keys.insert(WithValuesOfAnotherRow(sms->Message().value_or(""), [&](int number) {
                    return sms->Address() == std::optional(testsupport::UpgradedMessagePartner(number));
                }));
            break;
        case Kind::OlderCalls:
            CallHistoryService().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& call : record.DeletedCallLog.snapshot())
                keys.insert(WithValuesOfAnotherRow(call->Address().value_or(""), [&](int number) {
                    return call->CallDuration() == testsupport::UpgradedCallDuration(number);
                }));
            break;
    }
    return keys;
}

}  // namespace

TEST(UnusualValuesCarving, EachDeletedRowWhoseBytesSurviveIsListedOnceAndNothingElse) {
    for (const CarveCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Store store = StoreOf(c.kind);
        Written written;
        const testsupport::CarveCaseFile file(store.domain, store.path, c.schema,
                                              [&](FixtureDatabase& db) { written = c.write(db); });

        // The rows that the file still holds, by its bytes alone.
        std::multiset<std::string> expected;
        for (const std::string& key : written.deleted) {
            const auto record = written.recordBytes.find(key);
            if (record == written.recordBytes.end() ? BytesHold(file.bytes, key)
                                                    : testsupport::ContainsBytes(file.bytes, record->second))
                expected.insert(key);
        }
        EXPECT_FALSE(expected.empty());

        const std::multiset<std::string> listed = Recover(c.kind, file.backup, c.iosMajor);
        EXPECT_EQ(listed, expected);
        for (const std::string& key : written.live) EXPECT_EQ(listed.count(key), 0u) << "live: " << key;

        std::size_t found = 0;
        for (const std::string& key : expected) found += listed.count(key) ? 1 : 0;
        testsupport::LeaveCarveCase(c.name, file.path, found, {expected.begin(), expected.end()});
    }
}
