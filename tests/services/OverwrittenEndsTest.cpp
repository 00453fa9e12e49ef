// Deleted rows whose end a later row took: rows deleted side by side merge into one freeblock,
// and a row written afterwards takes its cell from that block's end, over the tail of the row
// freed there. What survives of such a row is listed, the values whose bytes survive right and
// the others empty; every other deleted row whose bytes survive is listed whole; no live row is,
// and nothing else is. So on the default engine and, for the call and message layouts of iOS 4
// to 7, on the older path (--legacy).
//
// Which deleted rows can be listed at all is told by a byte scan of the file, apart from the
// carver: a row whose key (a text that no other row holds, in one of its first columns) is no
// longer in the file's bytes was overwritten, and is not asked for.

#include "legacy/LegacyCallHistoryCarving.h"
#include "legacy/LegacyRecovery.h"
#include "services/CallHistoryService.h"
#include "services/MessageServices.h"
#include "services/OlderMessageServices.h"
#include "services/WhatsAppService.h"

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "MessageContactFixtures.h"
#include "common/DateUtils.h"
#include "records/CallLog.h"
#include "records/DataType.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"

#include "support/AppleBlobs.h"
#include "support/CarveCases.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::AutoVacuum;
using testsupport::BackupBuilder;
using testsupport::BytesHold;
using testsupport::FixtureDatabase;
using testsupport::Row;
using testsupport::TempDir;

enum class Kind { OlderCalls, GroupMessages, Messages, WhatsApp };

// What a row holds: its key, by which the byte scan finds it; what the listing shows of it where
// that is not the key; and the value the test checks besides.
struct Values {
    std::string key;
    bool text = false;   // whether second is a text, of which a front may survive
    std::string second;  // a call's duration, a message's text
    std::string shown;   // empty: the key
    // Bytes that only this row's record holds where a later row cut its key (empty: none), such
    // as a message's GUID followed by its text's first byte: the GUID alone stays in the table
    // of deleted GUIDs and in its index.
    std::string front;
    const std::string& listedAs() const { return shown.empty() ? key : shown; }
};

struct Written {
    std::vector<Values> live, deleted;
};

struct CutCase {
    std::string name;  // also the file name of the left database
    Kind kind;
    const char* schema;
    int iosMajor;
    std::function<Written(FixtureDatabase&)> write;
};

// ---- Calls of iOS 4 to 7 ----

// named: whether the call carries the caller's name.
Row OlderCall(const std::string& number, int i, bool answered, bool named) {
    Row row = {{"address", number},
               {"date", std::int64_t{1300000000} + 3600 * i},
               {"duration", 40 + 7 * i},
               {"flags", i % 2 == 0 ? 4 : 5},
               {"id", -1},
               {"country_code", "262"},
               {"network_code", "01"},
               {"read", 1},
               {"assisted", 0},
               {"originalAddress", number}};
    if (named) row.emplace_back("name", "Praxis Dr. Weber, Kinderarztpraxis am Markt");
    if (answered) row.emplace_back("answered", 1);
    return row;
}

// The later rows: how many, and whether they are deleted in their turn.
struct Later {
    int count;
    bool freed;
};

// Whether row i of a table of count rows and later ones is deleted.
bool Deleted(int i, int count, int first, int last, Later later) {
    return (i >= first && i <= last) || (i > count && later.freed);
}

// Row i has the row id firstRowId + i - 1.
void DeleteRows(FixtureDatabase& db, const char* table, int i, int count, int first, int last,
                Later later, std::int64_t firstRowId = 1) {
    if (i == count)
        for (int k = first; k <= last; ++k) db.deleteRow(table, firstRowId + k - 1);
    if (i == count + later.count && later.freed)
        for (int k = count + 1; k <= i; ++k) db.deleteRow(table, firstRowId + k - 1);
}

// count calls; those from `first` to `last` deleted side by side, then the later calls written
// into the freed space. laterName: how long a name the later calls carry (none for 0).
Written WriteOlderCalls(FixtureDatabase& db, bool answered, int count, int first, int last,
                        Later later, std::size_t laterName = 0) {
    Written w;
    for (int i = 1; i <= count + later.count; ++i) {
        // The later calls are short (a service number, a short name or none): each takes the
        // tail of a freed one.
        const std::string number = i <= count ? "+4917012" + std::to_string(400000 + i)
                                              : "0800" + std::to_string(100000 + i);
        Row row = OlderCall(number, i, answered, i <= count);
        if (i > count && laterName > 0) row.emplace_back("name", std::string(laterName, 'S'));
        db.insert("call", row);
        (Deleted(i, count, first, last, later) ? w.deleted : w.live)
            .push_back({number, false, std::to_string(40 + 7 * i), "", ""});
        DeleteRows(db, "call", i, count, first, last, later);
    }
    return w;
}

// ---- Messages of the group layout (iOS 4 and 5) ----

Written WriteGroupMessages(FixtureDatabase& db, bool iOS5, int count, int first, int last,
                           Later later) {
    Written w;
    for (int i = 1; i <= count + later.count; ++i) {
        // The later messages are short (from a service number): each takes the tail of a freed
        // one.
        const std::string address = i <= count ? "+4915112" + std::to_string(300000 + i)
                                               : "22255" + std::to_string(i - count);
        const std::string text =
            i <= count ? "Nachricht " + std::to_string(i) + ", bis morgen am Bahnhof" : "Ok";
        Row row = {{"address", address},
                   {"date", std::int64_t{1300000000} + 977 * i},
                   {"text", text},
                   {"flags", std::int64_t{i % 2 ? 2 : 3}},
                   {"group_id", std::int64_t{1}},
                   {"country", "de"},
                   {"read", std::int64_t{1}}};
        if (iOS5) row.emplace_back("is_madrid", std::int64_t{0});
        db.insert("message", row);
        (Deleted(i, count, first, last, later) ? w.deleted : w.live)
            .push_back({address, true, text, "", ""});
        DeleteRows(db, "message", i, count, first, last, later);
    }
    return w;
}

// ---- Messages of iOS 6 to 18 ----

// count messages from row id firstRowId on (a cell's row id of two or more bytes, so that a
// freeblock head leaves its header's length byte), each with its words in text and
// attributedBody. The later messages are a little longer than the deleted ones: each takes the
// tail of the freed block, the whole of the message freed there and the last values of the one
// below it, its header reaching past that message's end. Or (laterShorter) they are 117 bytes
// shorter: each begins inside the GUID of the message freed at the block's end. The text is the
// byte scan's key and the GUID what a listing is known by (the table of deleted GUIDs keeps
// every GUID). Dates are in nanoseconds from iOS 11 on, in seconds before.
Written WriteMessages(FixtureDatabase& db, int iosMajor, std::int64_t firstRowId, bool laterShorter,
                      int count, int first, int last, Later later) {
    db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
    Written w;
    for (int i = 1; i <= count + later.count; ++i) {
        const std::int64_t rowId = firstRowId + i - 1;
        const std::string guid = "5E2D7A10-4B3C-4D8E-9F1A-" + std::to_string(500000000000 + i);
        std::string text = "Nachricht " + std::to_string(i) + ", bis morgen am Bahnhof";
        if (laterShorter && i <= count) text += " – und bring bitte den Schirm mit, bis dann an Gleis 14.";
        if (!laterShorter && i > count) text += " – und bring bitte den Schirm mit";
        db.insert("message", {{"ROWID", rowId},
                              {"guid", guid},
                              {"text", text},
                              {"handle_id", 1},
                              {"attributedBody", AppleBlobs::AttributedBody(text)},
                              {"service", "iMessage"},
                              {"account", "E:me@example.com"},
                              {"date", (std::int64_t{700000000} + 60 * i) *
                                           (iosMajor >= 11 ? 1000000000 : 1)},
                              {"is_from_me", i % 2}});
        (Deleted(i, count, first, last, later) ? w.deleted : w.live)
            .push_back({text, true, text, guid, guid + text.front()});
        DeleteRows(db, "message", i, count, first, last, later, firstRowId);
    }
    return w;
}

// ---- WhatsApp messages ----

Written WriteWhatsApp(FixtureDatabase& db, int count, int first, int last, Later later) {
    constexpr const char* kAnna = "4915123456789@s.whatsapp.net";
    db.insert("ZWACHATSESSION", {{"Z_PK", 1},
                                 {"Z_ENT", 6},
                                 {"Z_OPT", 1},
                                 {"ZCONTACTJID", kAnna},
                                 {"ZPARTNERNAME", "Anna Schmidt"}});
    Written w;
    for (int i = 1; i <= count + later.count; ++i) {
        const bool fromMe = i % 2 == 1;
        // 2016-01-15 08:30:00.5 UTC on, a minute apart.
        const double at = 474539400.5 + 60.0 * i;
        const std::string stanza = "3EB0" + std::to_string(7100000000 + i) + "A1F2";
        // The later messages are short: each takes the tail of a freed one.
        const std::string text = i <= count
                                     ? "Nachricht " + std::to_string(i) +
                                           " – bis später, ich warte am Eingang vom Hauptbahnhof"
                                     : "Ok";
        // Core Data numbers the rows itself and never hands a number out again.
        Row row = {{"Z_PK", i},
                   {"Z_ENT", 9},
                   {"Z_OPT", 2},
                   {"ZISFROMME", fromMe ? 1 : 0},
                   {"ZMESSAGESTATUS", fromMe ? 8 : 6},
                   {"ZMESSAGETYPE", 0},
                   {"ZSORT", i},
                   {"ZCHATSESSION", 1},
                   {"ZMESSAGEDATE", at},
                   {"ZSENTDATE", at},
                   {"ZSTANZAID", stanza},
                   {"ZTEXT", text}};
        row.emplace_back(fromMe ? "ZTOJID" : "ZFROMJID", kAnna);
        if (!fromMe) row.emplace_back("ZPUSHNAME", "Anna");
        db.insert("ZWAMESSAGE", row);
        (Deleted(i, count, first, last, later) ? w.deleted : w.live)
            .push_back({stanza, true, text, DateUtils::doubleIOSDateTimeToString(at), ""});
        DeleteRows(db, "ZWAMESSAGE", i, count, first, last, later);
    }
    return w;
}

std::vector<CutCase> Cases() {
    std::vector<CutCase> cases;
    // Rows deleted among older and newer ones, whose freed cells merge into one freeblock; and
    // the newest rows deleted, whose cells the page's unallocated gap takes in. One or two later
    // rows are written over their ends, and are kept or (among older and newer ones) deleted in
    // their turn.
    struct Run {
        const char* label;
        int first, last;
    };
    for (const Run run : {Run{"among", 5, 8}, Run{"newest", 11, 14}})
        for (const Later later : {Later{1, false}, Later{2, false}, Later{1, true}, Later{2, true}}) {
            const std::string shape = std::string(run.label) + "-" + std::to_string(later.count) +
                                      (later.freed ? "-freed" : "");
            // The later calls carry no name, or one that ends each right behind the date of the
            // call whose end it takes: of that call's cell (100 bytes in the iOS 7 table, whose
            // header has one byte more) the head, the header, the number and the date are left,
            // its duration and the rest lost.
            for (auto [era, schema, ios, answered] :
                 {std::tuple{"ios4", "call_history-ios4.sql", 4, false},
                  std::tuple{"ios7", "call_history-ios7.sql", 7, true}})
                for (const std::size_t laterName : {std::size_t{0}, std::size_t{answered ? 15u : 16u}})
                    cases.push_back({"calls-" + std::string(era) + "-cut-" + shape +
                                         (laterName > 0 ? "-to-the-date" : ""),
                                     Kind::OlderCalls, schema, ios,
                                     [answered, run, later, laterName](FixtureDatabase& db) {
                                         return WriteOlderCalls(db, answered, 14, run.first,
                                                                run.last, later, laterName);
                                     }});
            for (auto [era, schema, ios] :
                 {std::tuple{"ios4", "sms-ios4.sql", 4}, std::tuple{"ios5", "sms-ios5.sql", 5}})
                cases.push_back(
                    {"messages-" + std::string(era) + "-cut-" + shape, Kind::GroupMessages, schema,
                     ios, [ios, run, later](FixtureDatabase& db) {
                         return WriteGroupMessages(db, ios == 5, 14, run.first, run.last, later);
                     }});
            // Nine messages fill one page, or seven of the longer ones.
            for (const bool shorter : {false, true}) {
                const int count = shorter ? 7 : 9;
                const Run one = run.first == 5 ? Run{"among", 3, 5} : Run{"newest", count - 2, count};
                // The layouts of iOS 6 to 9 are carved by the signature's patterns, the later
                // ones by the file's own schema.
                for (auto [era, schema, ios, firstRowIds] :
                     {std::tuple{"ios18", "sms-ios18.sql", 18, std::vector<std::int64_t>{200, 20000}},
                      std::tuple{"ios9", "sms-ios9.sql", 9, std::vector<std::int64_t>{20000}}})
                    for (const std::int64_t firstRowId : firstRowIds)
                        cases.push_back(
                            {"messages-" + std::string(era) + "-" + std::to_string(firstRowId) +
                                 (shorter ? "-shorter" : "") + "-cut-" + shape,
                             Kind::Messages, schema, ios,
                             [ios, firstRowId, shorter, count, one, later](FixtureDatabase& db) {
                                 return WriteMessages(db, ios, firstRowId, shorter, count, one.first,
                                                      one.last, later);
                             }});
            }
            cases.push_back({"whatsapp-cut-" + shape, Kind::WhatsApp, "whatsapp-chatstorage.sql", 9,
                             [run, later](FixtureDatabase& db) {
                                 return WriteWhatsApp(db, 14, run.first, run.last, later);
                             }});
        }
    return cases;
}

struct Store {
    const char* domain;
    const char* path;
};

Store StoreOf(Kind kind) {
    switch (kind) {
        case Kind::OlderCalls:
            return {"WirelessDomain", "Library/CallHistory/call_history.db"};
        case Kind::GroupMessages:
        case Kind::Messages:
            return {"HomeDomain", "Library/SMS/sms.db"};
        case Kind::WhatsApp:
            return {"AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite"};
    }
    return {};
}

// The deleted rows listed, by key: the value the test checks besides the key.
std::multimap<std::string, std::string> Recover(const CutCase& c, const BackupBuilder& backup) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, backup.folder());
    DeviceInfo device;
    device.setBackupLocation(backup.folder().string());
    device.setIOSMajorVersion(c.iosMajor);
    std::multimap<std::string, std::string> listed;
    switch (c.kind) {
        case Kind::OlderCalls:
            CallHistoryService().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& call : record.DeletedCallLog.snapshot())
                listed.emplace(call->Address().value_or(""),
                               call->CallDuration() ? std::to_string(call->CallDuration()) : "");
            break;
        case Kind::GroupMessages: {
            const ScanContext context = testsupport::ContextFor(record, device);
            if (c.iosMajor >= 5) {
                messageServicesIOS5_6 service;
                service.RecoverFromIOSBackup(context);
            } else {
                messageServicesIOS4 service;
                service.MessageServices::RecoverDeletedMessages(context);
            }
            for (const auto& sms : record.DeletedSMS.snapshot())
                listed.emplace(sms->Address().value_or(""), sms->Message().value_or(""));
            break;
        }
        case Kind::Messages: {
            messageServicesForBackup service;
            service.RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& sms : record.DeletedSMS.snapshot())
                listed.emplace(sms->GUID().value_or(""), sms->Message().value_or(""));
            break;
        }
        case Kind::WhatsApp:
            record.WHATSAPP_DATABASE.set(WhatsAppService::WhatsAppSqliteDbName);
            WhatsAppService().RecoverFromIOSBackup(testsupport::ContextFor(record, device));
            for (const auto& message : record.DeletedWhatsApp.snapshot())
                listed.emplace(message->MessageDate().value_or(""), message->zText().value_or(""));
            break;
    }
    return listed;
}

// The deleted calls (and FaceTime calls) or messages that a run of the older carving path
// (--legacy) lists from the case's file, the device of release iosMajor.
std::multimap<std::string, std::string> ListedOnTheOlderPath(const CutCase& c, const BackupBuilder& backup,
                                                              int iosMajor,
                                                              const std::function<void(LegacyRecovery&)>& carve) {
    BrimleyAppDelegate record;
    DeviceInfo device;
    device.setIOSMajorVersion(iosMajor);
    ScanContext context = testsupport::ContextFor(record, device);
    context.backupFolder = backup.folder().string();
    const bool calls = c.kind == Kind::OlderCalls;
    const Store store = StoreOf(c.kind);
    context.databaseNames[static_cast<std::size_t>(calls ? DatabaseRole::CallHistory : DatabaseRole::Messages)] =
        backup.pathFor(store.domain, store.path).filename().string();
    LegacyRecovery run(context);
    carve(run);
    EXPECT_TRUE(record.DatabaseProblems.snapshot().empty()) << "the file was not searched";
    std::multimap<std::string, std::string> listed;
    if (calls)
        for (const SharedList<CallLog>* list : {&record.DeletedCallLog, &record.DeletedFaceTime})
            for (const auto& call : list->snapshot())
                listed.emplace(call->Address().value_or(""),
                               call->CallDuration() ? std::to_string(call->CallDuration()) : "");
    else
        for (const auto& sms : record.DeletedSMS.snapshot())
            listed.emplace(sms->Address().value_or(""), sms->Message().value_or(""));
    return listed;
}

// The same through the older carving path, which knows the call and message layouts of iOS 4
// to 7; none for the chat store and today's message table, whose layouts are later ones.
std::optional<std::multimap<std::string, std::string>> RecoverOnTheOlderPath(const CutCase& c,
                                                                            const BackupBuilder& backup) {
    if (c.kind == Kind::WhatsApp || c.kind == Kind::Messages) return std::nullopt;
    // The older path reads a call table by its release: call_history-ios4.sql is the table of
    // iOS 5 and 6 (iOS 4 had eight columns).
    const int ios = std::string(c.schema) == "call_history-ios4.sql" ? 6 : c.iosMajor;
    return ListedOnTheOlderPath(c, backup, ios, [&](LegacyRecovery& run) {
        run.RecoverDeletedDataNonSignatures(c.kind == Kind::OlderCalls ? DataType::DataTypeCallHistory
                                                                        : DataType::DataTypeSMS);
    });
}

// The calls of an iOS 7 table as the second iOS 7 call routine lists them, which no release runs
// and which reads only a freed cell whose head a free block's head took up to the row id's NULL:
// none for other cases.
std::optional<std::multimap<std::string, std::string>> RecoverOnTheSecondIOS7Routine(const CutCase& c,
                                                                                    const BackupBuilder& backup) {
    if (c.kind != Kind::OlderCalls || c.iosMajor != 7) return std::nullopt;
    return ListedOnTheOlderPath(c, backup, 7, [](LegacyRecovery& run) {
        LegacyCallHistoryCarving(run).RecoverDeletedCallHistory_iOS7_0_2();
    });
}

// Whether the bytes hold the number as the address of an iOS 7 call whose header a free block's
// head took up to its row id's NULL: the header's length byte (fifteen, one serial type of one
// byte per column) reads as the high byte of the block's size, 0, and the NULL as its low byte,
// then the address's own serial type. So SQLite leaves a freed cell of less than 128 bytes whose
// row id takes one byte, where the block begun there was shorter than 256 bytes.
bool HeadTookHeaderOf(const Bytes& bytes, const std::string& number) {
    constexpr std::size_t kHeaderLength = 15;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), number.begin(), number.end())) != bytes.end();
         ++at) {
        const auto k = static_cast<std::size_t>(at - bytes.begin());
        if (k >= kHeaderLength && bytes[k - kHeaderLength] == 0 && bytes[k - kHeaderLength + 1] != 0 &&
            bytes[k - kHeaderLength + 2] == 13 + 2 * number.size())
            return true;
    }
    return false;
}

// Every row the bytes still hold is listed once, each value its own or empty (of a text cut by
// the later row, the front that survives), never a neighbour's; nothing else is. Gives how many
// of those rows were listed.
std::size_t CheckListed(const std::multimap<std::string, std::string>& listed, const std::set<std::string>& expected,
                        const std::map<std::string, const Values*>& values) {
    std::set<std::string> keys;
    for (const auto& [key, value] : listed) {
        EXPECT_TRUE(keys.insert(key).second) << "listed twice: " << key;
        const auto known = values.find(key);
        if (known == values.end()) {
            ADD_FAILURE() << "no deleted row: " << key;
            continue;
        }
        const std::string& own = known->second->second;
        EXPECT_TRUE(value.empty() || value == own ||
                    (known->second->text && own.compare(0, value.size(), value) == 0))
            << key << ": " << value;
    }
    EXPECT_EQ(keys, expected);
    std::size_t found = 0;
    for (const std::string& key : expected) found += keys.count(key);
    return found;
}

}  // namespace

TEST(OverwrittenEnds, WhatSurvivesOfEachDeletedRowIsListedAndNothingElse) {
    for (const CutCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Store store = StoreOf(c.kind);
        Written written;
        const testsupport::CarveCaseFile file(store.domain, store.path, c.schema,
                                              [&](FixtureDatabase& db) { written = c.write(db); });

        // The rows that the file still holds, by its bytes alone.
        std::set<std::string> expected;
        std::map<std::string, const Values*> values;
        for (const Values& row : written.deleted)
            if (BytesHold(file.bytes, row.key) || (!row.front.empty() && BytesHold(file.bytes, row.front))) {
                expected.insert(row.listedAs());
                values[row.listedAs()] = &row;
            }
        EXPECT_FALSE(expected.empty());

        const std::size_t found = CheckListed(Recover(c, file.backup), expected, values);
        if (const auto older = RecoverOnTheOlderPath(c, file.backup)) {
            SCOPED_TRACE("--legacy");
            CheckListed(*older, expected, values);
        }
        if (const auto second = RecoverOnTheSecondIOS7Routine(c, file.backup)) {
            SCOPED_TRACE("second iOS 7 call routine");
            std::set<std::string> freedUnderHeads;
            for (const std::string& key : expected)
                if (HeadTookHeaderOf(file.bytes, key)) freedUnderHeads.insert(key);
            EXPECT_FALSE(freedUnderHeads.empty());
            CheckListed(*second, freedUnderHeads, values);
        }

        std::vector<std::string> expectedKeys;
        for (const Values& row : written.deleted)
            if (expected.count(row.listedAs())) expectedKeys.push_back(row.key);
        testsupport::LeaveCarveCase(c.name, file.path, found, expectedKeys);
    }
}
