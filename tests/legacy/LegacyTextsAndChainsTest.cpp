// The older carving path on files whose texts are not plain UTF-8 on one page: databases that
// keep their texts in UTF-16 (as their header says, either byte order), whose deleted messages,
// notes, events, calls, persons and WhatsApp messages are listed with their texts as written;
// and iOS 6 and 10 messages whose row spills into overflow pages (a long text and its attributed
// body on 4 KiB pages: the head in a free block, the rest on pages of the freelist), and long iOS 5
// messages whose pages the freelist took, listed whole.
//
// Which deleted rows can be listed at all is told by a byte scan of the file, apart from the
// routines: a row is owed when its text, in the file's encoding, still lies in the file, and,
// for a row that spilled, its text's end lies on a page of the freelist. Every owed row is
// listed once with its own text, no live row is, and nothing else is. The same holds for a
// file cut short (inside a live row's leaf cell, inside its last page, mid-file) for the
// deleted rows that lie whole before the cut. And a long message's freed cell, whose payload
// length takes three bytes, found under its free block's head.
//
// With TORVANE_CARVE_CASES set to a folder, each case leaves there its database (NAME.db) and a
// list of its owed rows' keys with the number listed here (NAME.keys), for other carvers to be
// measured on the same files (bench/peers_compare.py).

#include "LegacyDatabaseRun.h"
#include "legacy/LegacyBytes.h"
#include "legacy/LegacyMessageCarving.h"
#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/DataType.h"
#include "records/DeviceInfo.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"
#include "support/AppleBlobs.h"
#include "support/FixtureDatabase.h"
#include "support/CarveCases.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::FixtureDatabase;
using testsupport::Row;
using testsupport::TempDir;

// Rows deleted side by side, and one on its own.
bool IsDeleted(int n) {
    return (n >= 3 && n <= 8) || (n >= 10 && n <= 12);
}
constexpr int kRows = 14;

enum class Kind { ChatMessages, GroupMessages, Notes, Events, Calls, WhatsApp, Persons, FullTextPersons };

struct TextCase {
    std::string name;  // also the file name of the left database
    Kind kind;
    const char* schema;
    int iosMajor;
    const char* encoding;  // none: UTF-8
    bool spills;           // long texts, whose rows run on to overflow pages (or fill one)
    // What the era's table is made of the schema by (none: the schema's own table).
    const char* reshape = nullptr;
};

// A row written: its text (unique), and the bytes of the column before it in its record (a
// text) and of the one after it (as stored), which tell the row's own record from a copy of its
// text elsewhere (a message's attributed body holds its text again, a call's original address
// its number).
struct Written {
    struct Deleted {
        std::string text;
        std::string before;
        Bytes after;
    };
    std::string table;
    std::vector<std::string> live;
    std::vector<Deleted> deleted;
    // A table whose row of the same row id goes with each deleted row (a person's, with its
    // full-text row); none: no other.
    std::string alongWith = {};

    void add(int n, std::string text, std::string before = {}, Bytes after = {}) {
        if (IsDeleted(n))
            deleted.push_back({std::move(text), std::move(before), std::move(after)});
        else
            live.push_back(std::move(text));
    }
};

// Row n's text: numbered at its end, so that no text is the front of another; long ones about
// 3,000 bytes, whose attributed body holds them again.
std::string TextOf(int n, bool spills) {
    std::string text = "Nachricht " + std::to_string(n) + " – Grüße aus Köln";
    if (spills)
        for (int k = 0; text.size() < 3000; ++k) text += ", Zeile " + std::to_string(k);
    return text + " (Ende " + std::to_string(n) + ")";
}

// A text as a file that keeps its texts in UTF-16 holds it (the texts here are of the basic
// plane).
Bytes Encoded(const std::string& text, const char* encoding) {
    if (!encoding) return Bytes(text.begin(), text.end());
    const std::string units = testsupport::Utf16(text, std::string(encoding) == "UTF-16le");
    return Bytes(units.begin(), units.end());
}

Written WriteChatMessages(FixtureDatabase& db, bool spills) {
    const std::int64_t handle =
        db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "iMessage"}});
    Written w{"message", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string text = TextOf(n, spills);
        const std::string guid = "8D1C5B2A-3E4F-4A6B-9C7D-" + std::to_string(400000000000 + n);
        const std::int64_t date = 474539400 + 60 * n;
        const bool fromMe = n % 2 == 1;
        db.insert("message", {{"guid", guid},
                              {"text", text},
                              {"handle_id", handle},
                              {"service", "iMessage"},
                              {"account", "e:me@example.com"},
                              {"attributedBody", AppleBlobs::AttributedBody(text)},
                              {"date", date},
                              {"date_read", fromMe ? std::int64_t{0} : date + 60},
                              {"date_delivered", fromMe ? date + 5 : std::int64_t{0}},
                              {"is_delivered", 1},
                              {"is_finished", 1},
                              {"is_from_me", std::int64_t{fromMe}},
                              {"is_sent", std::int64_t{fromMe}}});
        w.add(n, text, guid);
    }
    return w;
}

// Row n of the group layout (iOS 5), with its text.
Row GroupMessageRow(std::int64_t n, const std::string& text) {
    Row row = {{"address", "+4915112" + std::to_string(300000 + n)},
               {"date", std::int64_t{1300000000} + 977 * n},
               {"text", text},
               {"flags", std::int64_t{n % 2 ? 2 : 3}},
               {"group_id", 1},
               {"country", "de"},
               {"read", 1}};
    for (const char* zero : {"replace", "association_id", "height", "UIFlags", "version", "is_madrid"})
        row.emplace_back(zero, 0);
    return row;
}

Written WriteGroupMessages(FixtureDatabase& db, bool spills) {
    Written w{"message", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string text = TextOf(n, spills);
        db.insert("message", GroupMessageRow(n, text));
        w.add(n, text);
    }
    return w;
}

Written WriteNotes(FixtureDatabase& db) {
    Written w{"ZNOTE", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string title = TextOf(n, false);
        db.insert("ZNOTE", {{"Z_PK", n},
                            {"Z_ENT", 3},
                            {"Z_OPT", 5},
                            {"ZCONTAINSCJK", 0},
                            {"ZCONTENTTYPE", 0},
                            {"ZDELETEDFLAG", 0},
                            {"ZEXTERNALFLAGS", 0},
                            {"ZINTEGERID", 1000 + n},
                            {"ZBODY", n},
                            {"ZSTORE", 1},
                            {"ZCREATIONDATE", 400000000.5 + 3600.0 * n},
                            {"ZMODIFICATIONDATE", 400000100.5 + 3600.0 * n},
                            {"ZGUID", "6A3F1B2C-7D8E-4F90-A1B2-" + std::to_string(500000000000 + n)},
                            {"ZSUMMARY", "Einkaufsliste für Samstag"},
                            {"ZTITLE", title}});
        w.add(n, title);
    }
    return w;
}

// Events of a calendar, found by their summaries. The iOS 4 table keeps the place as a text,
// the later one as the id of a location row.
Written WriteEvents(FixtureDatabase& db, bool placeAsText) {
    Written w{placeAsText ? "Event" : "CalendarItem", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string summary = TextOf(n, false);
        const std::int64_t start = 410745600 + 86400 * n;
        Row row = {{"summary", summary},      {"description", "Tagesordnung " + std::to_string(n)},
                   {"start_date", start},     {"start_tz", "Europe/Berlin"},
                   {"end_date", start + 3600}, {"all_day", 0},
                   {"calendar_id", 1}};
        if (placeAsText)
            row.emplace_back("location", "Raum " + std::to_string(n));
        else
            row.emplace_back("location_id", std::int64_t{0});
        db.insert(w.table, row);
        w.add(n, summary);
    }
    return w;
}

// Calls, found by their numbers; in its record a number is followed by the call's date (four
// bytes, most significant first). Tables from iOS 5 on keep the number again as the original
// address.
Written WriteCalls(FixtureDatabase& db, bool laterColumns) {
    Written w{"call", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string number = "+49151123" + std::to_string(40000 + n);
        const std::int64_t date = 1339531490 + 3607 * n;
        Row row = {{"address", number}, {"date", date},     {"duration", 20 + n},
                   {"flags", n % 2 ? 4 : 5}, {"id", -1},    {"name", ""},
                   {"country_code", "310"}};
        if (laterColumns) {
            const Row later = {{"network_code", "410"}, {"read", 1}, {"assisted", 0},
                               {"face_time_data", ColumnValue()}, {"originalAddress", number}};
            row.insert(row.end(), later.begin(), later.end());
        }
        db.insert(w.table, row);
        Bytes dateBytes;
        for (int shift = 24; shift >= 0; shift -= 8) dateBytes.push_back(static_cast<std::uint8_t>(date >> shift));
        w.add(n, number, "", dateBytes);
    }
    return w;
}

// WhatsApp messages, found by their texts, which follow their stanza ids in their records.
Written WriteWhatsApp(FixtureDatabase& db) {
    Written w{"ZWAMESSAGE", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string text = TextOf(n, false);
        const std::string stanza = "3EB0" + std::to_string(7700000 + n);
        const bool fromMe = n % 2 == 1;
        const std::string partner = "4915112345678@s.whatsapp.net";
        db.insert(w.table, {{"Z_PK", n},
                            {"Z_ENT", 9},
                            {"Z_OPT", 1},
                            {"ZCHILDMESSAGESDELIVEREDCOUNT", 0},
                            {"ZCHILDMESSAGESPLAYEDCOUNT", 0},
                            {"ZISFROMME", std::int64_t{fromMe}},
                            {"ZMESSAGEERRORSTATUS", 0},
                            {"ZMESSAGEDATE", std::int64_t{400000000} + 60 * n},
                            {"ZFROMJID", fromMe ? ColumnValue() : ColumnValue(partner)},
                            {"ZPUSHNAME", fromMe ? ColumnValue() : ColumnValue("Jörg")},
                            {"ZSTANZAID", stanza},
                            {"ZTEXT", text},
                            {"ZTOJID", fromMe ? ColumnValue(partner) : ColumnValue()}});
        w.add(n, text, stanza);
    }
    return w;
}

// Persons of an iOS 4 address book, found by their first names, which their last names follow
// in their records (a sort key that holds the first name again is not followed by them).
Written WritePersons(FixtureDatabase& db, const char* encoding) {
    Written w{"ABPerson", {}, {}};
    for (int n = 1; n <= kRows; ++n) {
        const std::string first = "Person" + std::to_string(100 + n);
        const std::string last = "Family" + std::to_string(n);
        const std::string sort = first + "\x01\x07\x01\xc2\x8f\x06";
        const std::int64_t created = 410745600 + 3607 * n;
        db.insert(w.table, {{"ROWID", n}, {"First", first}, {"Last", last}, {"Kind", 0}, {"FirstSort", sort},
                            {"LastSort", sort}, {"CreationDate", created}, {"ModificationDate", created + 60},
                            {"StoreID", 0}, {"FirstSortSection", "\x05"}, {"LastSortSection", "\x05"},
                            {"FirstSortLanguageIndex", 0}, {"LastSortLanguageIndex", 0}, {"PersonLink", -1},
                            {"IsPreferredName", 1}});
        w.add(n, first, "", Encoded(last, encoding));
    }
    return w;
}

// People of an iOS 6 address book as its full-text rows list them, found by their first names,
// which their last names, display names and numbers follow in their records. The person's own
// row goes with each.
Written WriteFullTextPersons(FixtureDatabase& db, const char* encoding) {
    Written w{"ABPersonFullTextSearch_content", {}, {}, "ABPerson"};
    for (int n = 1; n <= kRows; ++n) {
        const std::string first = "Person" + std::to_string(100 + n);
        const std::string last = "Family" + std::to_string(n);
        const std::string display = first + " " + last;
        const std::string phone = "(030) 555-" + std::to_string(1000 + n);
        db.insert("ABPerson", {{"ROWID", n}, {"First", first}, {"Last", last}, {"guid", "guid-" + first}});
        db.insert(w.table, {{"docid", n}, {"c0First", first}, {"c1Last", last}, {"c14DisplayName", display},
                            {"c15Phone", phone}, {"c16Email", first + ".mail@example.com"}});
        w.add(n, first, "", Encoded(last + display + phone, encoding));
    }
    return w;
}

// The address book's full-text content table as iOS 6 kept it: its columns up to c17Address
// (iOS 7 added five more).
constexpr const char* kIOS6FullText =
    "ALTER TABLE ABPersonFullTextSearch_content DROP COLUMN c18SocialProfile;"
    "ALTER TABLE ABPersonFullTextSearch_content DROP COLUMN c19URL;"
    "ALTER TABLE ABPersonFullTextSearch_content DROP COLUMN c20RelatedNames;"
    "ALTER TABLE ABPersonFullTextSearch_content DROP COLUMN c21IM;"
    "ALTER TABLE ABPersonFullTextSearch_content DROP COLUMN c22Date;";

// The chat store's message table as the routine's era kept it: the recent model's less the
// columns that came later.
constexpr const char* kOlderChatStore =
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZMESSAGESTATUS; ALTER TABLE ZWAMESSAGE DROP COLUMN ZMESSAGETYPE;"
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZSORT; ALTER TABLE ZWAMESSAGE DROP COLUMN ZSPOTLIGHTSTATUS;"
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZSTARRED; ALTER TABLE ZWAMESSAGE DROP COLUMN ZCHATSESSION;"
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZGROUPMEMBER; ALTER TABLE ZWAMESSAGE DROP COLUMN ZLASTSESSION;"
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZMEDIAITEM; ALTER TABLE ZWAMESSAGE DROP COLUMN ZMESSAGEINFO;"
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZPARENTMESSAGE; ALTER TABLE ZWAMESSAGE DROP COLUMN ZSENTDATE;"
    "ALTER TABLE ZWAMESSAGE DROP COLUMN ZMEDIASECTIONID; ALTER TABLE ZWAMESSAGE DROP COLUMN ZPHASH;";

// Each era's table.
struct EraTable {
    const char* stem;
    Kind kind;
    const char* schema;
    int iosMajor;
    const char* reshape;
};
constexpr EraTable kTables[] = {
    {"messages-ios10", Kind::ChatMessages, "sms-ios10.sql", 10, nullptr},
    {"messages-ios6", Kind::ChatMessages, "sms-ios6.sql", 7, nullptr},
    {"messages-ios5", Kind::GroupMessages, "sms-ios5.sql", 5, nullptr},
    {"notes-ios7", Kind::Notes, "notes-ios7.sql", 7, nullptr},
    {"notes-ios4", Kind::Notes, "notes-ios4.sql", 5, nullptr},
    {"calendar-ios7", Kind::Events, "calendar.sql", 7, nullptr},
    {"calendar-ios4", Kind::Events, "calendar-ios4.sql", 4, nullptr},
    {"calls-ios7", Kind::Calls, "call_history-ios7.sql", 7, nullptr},
    {"calls-ios6", Kind::Calls, "call_history-ios4.sql", 6, nullptr},
    {"calls-ios5", Kind::Calls, "call_history-ios4.sql", 5, nullptr},
    {"calls-ios4", Kind::Calls, "call_history-ios421.sql", 4, nullptr},
    {"contacts-ios4", Kind::Persons, "addressbook-ios4.sql", 4, nullptr},
    {"contacts-ios6", Kind::FullTextPersons, "addressbook-ios7.sql", 6, kIOS6FullText},
    {"whatsapp-ios7", Kind::WhatsApp, "whatsapp-chatstorage.sql", 7, kOlderChatStore},
};

std::vector<TextCase> Cases() {
    const auto& tables = kTables;
    std::vector<TextCase> cases;
    for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
        const std::string suffix = std::string("-") + (encoding[6] == 'l' ? "utf16le" : "utf16be");
        for (const auto& t : tables)
            cases.push_back(
                {"legacy-" + std::string(t.stem) + suffix, t.kind, t.schema, t.iosMajor, encoding, false, t.reshape});
    }
    // Texts of about 3,000 bytes in the group layout, a row to a page: the deleted rows' pages go
    // to the freelist whole, beside freed copies of live rows whose ends later cells took.
    cases.push_back({"legacy-messages-ios5-long", Kind::GroupMessages, "sms-ios5.sql", 5, nullptr, true});
    cases.push_back({"legacy-messages-ios6-overflow", Kind::ChatMessages, "sms-ios6.sql", 7, nullptr, true});
    cases.push_back({"legacy-messages-ios10-overflow", Kind::ChatMessages, "sms-ios10.sql", 10, nullptr, true});
    cases.push_back(
        {"legacy-messages-ios10-overflow-utf16le", Kind::ChatMessages, "sms-ios10.sql", 10, "UTF-16le", true});
    cases.push_back(
        {"legacy-messages-ios10-overflow-utf16be", Kind::ChatMessages, "sms-ios10.sql", 10, "UTF-16be", true});
    return cases;
}

// Where each kind's rows are kept and which of the older path's steps lists them.
struct KindFacts {
    DatabaseRole role;
    DataType type;
    const char* file;
};
KindFacts FactsOf(Kind kind) {
    switch (kind) {
        case Kind::Notes: return {DatabaseRole::Notes, DataType::DataTypeNotes, "notes.sqlite"};
        case Kind::Events: return {DatabaseRole::Calendar, DataType::DataTypeCalendar, "Calendar.sqlitedb"};
        case Kind::Calls: return {DatabaseRole::CallHistory, DataType::DataTypeCallHistory, "call_history.db"};
        case Kind::WhatsApp: return {DatabaseRole::WhatsApp, DataType::DataTypeWhatsApp, "ChatStorage.sqlite"};
        case Kind::Persons:
        case Kind::FullTextPersons:
            return {DatabaseRole::AddressBook, DataType::DataTypeContacts, "AddressBook.sqlitedb"};
        case Kind::ChatMessages:
        case Kind::GroupMessages: break;
    }
    return {DatabaseRole::Messages, DataType::DataTypeSMS, "sms.db"};
}

// The listed records' texts, as the kind's list keeps them.
template <class List, class Text>
std::multiset<std::string> Texts(const List& list, Text text) {
    std::multiset<std::string> texts;
    for (const auto& record : list.snapshot()) texts.insert(text(*record).value_or("<none>"));
    return texts;
}

// The texts of the deleted rows the older path lists for the case's file.
// whole: the file is whole, so that it must be searched.
// searched: set to whether the file was searched (no problem was reported with it).
std::multiset<std::string> Recover(const TextCase& c, const TempDir& dir, const std::string& name,
                                   bool whole = true, bool* searched = nullptr) {
    BrimleyAppDelegate record;
    DeviceInfo device;
    device.setIOSMajorVersion(c.iosMajor);
    ScanContext context = testsupport::ContextFor(record, device);
    context.backupFolder = dir.path().string();
    const KindFacts facts = FactsOf(c.kind);
    context.databaseNames[static_cast<std::size_t>(facts.role)] = name;
    LegacyRecovery run(context);
    run.RecoverDeletedDataNonSignatures(facts.type);
    if (whole) {
        EXPECT_TRUE(record.DatabaseProblems.snapshot().empty()) << "the file was not searched";
    }
    if (searched) *searched = record.DatabaseProblems.snapshot().empty();
    switch (c.kind) {
        case Kind::Notes: return Texts(record.DeletedNotes, [](const Note& r) { return r.Title(); });
        case Kind::Events: return Texts(record.DeletedCalendar, [](const Calendar& r) { return r.Summary(); });
        case Kind::Calls: return Texts(record.DeletedCallLog, [](const CallLog& r) { return r.Address(); });
        case Kind::WhatsApp: return Texts(record.DeletedWhatsApp, [](const WhatsApp& r) { return r.zText(); });
        case Kind::Persons: return Texts(record.DeletedContact, [](const Contact& r) { return r.FirstName(); });
        case Kind::FullTextPersons:
            // Listed as "first last": the first name is the key.
            return Texts(record.DeletedContact, [](const Contact& r) -> OptString {
                const OptString listed = r.FirstName();
                return listed ? OptString(listed->substr(0, listed->find(' '))) : std::nullopt;
            });
        case Kind::ChatMessages:
        case Kind::GroupMessages: break;
    }
    return Texts(record.DeletedSMS, [](const SMS& r) { return r.Message(); });
}

// Whether the file still holds the row's text in its own record: the text's bytes in the file's
// encoding behind those of the column before it; for a long row, its front so, and its end (in
// the chat layout followed by its attributed body's first bytes) on a page of the freelist.
bool Survives(const Bytes& file, const Written::Deleted& row, const TextCase& c) {
    Bytes whole = Encoded(row.before + row.text, c.encoding);
    whole.insert(whole.end(), row.after.begin(), row.after.end());
    if (!c.spills) return testsupport::ContainsBytes(file, whole);
    const Bytes front(whole.begin(), whole.begin() + 300);
    Bytes end(whole.end() - 600, whole.end());
    if (c.kind == Kind::ChatMessages) {
        const Bytes body = AppleBlobs::AttributedBody(row.text);
        end.insert(end.end(), body.begin(), body.begin() + 12);
    }
    const auto found = std::search(file.begin(), file.end(), end.begin(), end.end());
    const std::int64_t pageSize = (file[16] << 8) | file[17];
    return testsupport::ContainsBytes(file, front) && found != file.end() &&
           testsupport::FreeLeaves(file).count((found - file.begin()) / pageSize + 1) != 0;
}

// A text as a failure names it: its front and its end.
std::string Short(const std::string& text) {
    return text.size() <= 80 ? text : text.substr(0, 30) + " … " + text.substr(text.size() - 30) + " (" +
                                          std::to_string(text.size()) + " bytes)";
}

// The case's database at path: its rows written, then the deleted ones deleted side by side.
Written WriteCase(const TextCase& c, const std::filesystem::path& path) {
    testsupport::DatabaseOptions options;
    options.textEncoding = c.encoding;
    Written written;
    auto db = FixtureDatabase::FromSchema(path, c.schema, options);
    db.exec("PRAGMA secure_delete=OFF");
    if (c.reshape) db.exec(c.reshape);
    switch (c.kind) {
        case Kind::ChatMessages: written = WriteChatMessages(db, c.spills); break;
        case Kind::GroupMessages: written = WriteGroupMessages(db, c.spills); break;
        case Kind::Notes: written = WriteNotes(db); break;
        case Kind::Events: written = WriteEvents(db, c.iosMajor < 5); break;
        case Kind::Calls: written = WriteCalls(db, c.iosMajor >= 5); break;
        case Kind::WhatsApp: written = WriteWhatsApp(db); break;
        case Kind::Persons: written = WritePersons(db, c.encoding); break;
        case Kind::FullTextPersons: written = WriteFullTextPersons(db, c.encoding); break;
    }
    // A phone's file has a freelist already: the pages freed below become its leaves.
    db.exec("CREATE TABLE scratch (x); INSERT INTO scratch VALUES (zeroblob(20000)); DROP TABLE scratch");
    for (int n = 1; n <= kRows; ++n)
        if (IsDeleted(n)) {
            if (!written.alongWith.empty()) db.deleteRow(written.alongWith, n);
            db.deleteRow(written.table, n);
        }
    db.close();
    return written;
}

// Writes bytes to path.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(LegacyTextsAndChains, EachDeletedRowWhoseTextSurvivesIsListedOnceAsWrittenAndNothingElse) {
    const char* leaveIn = std::getenv("TORVANE_CARVE_CASES");
    for (const TextCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = FactsOf(c.kind).file;
        const Written written = WriteCase(c, dir / name);

        const Bytes file = testsupport::FileBytes(dir / name);
        std::multiset<std::string> expected;
        for (const Written::Deleted& row : written.deleted)
            if (Survives(file, row, c)) expected.insert(row.text);
        EXPECT_GE(expected.size(), 5u) << "the fixture left too few deleted rows whole";

        const std::multiset<std::string> listed = Recover(c, dir, name);
        for (const std::string& text : expected)
            EXPECT_EQ(listed.count(text), 1u) << "owed: " << Short(text);
        for (const std::string& text : listed)
            EXPECT_EQ(expected.count(text), 1u) << "listed, not owed: " << Short(text);
        for (const std::string& text : written.live) EXPECT_EQ(listed.count(text), 0u) << "live: " << Short(text);

        // The file cut inside the last owed text, at an odd byte (half a UTF-16 unit): the scan
        // ends at the cut without reading past it, and what it lists are texts written (whole or
        // cut short), none made of other bytes.
        if (!expected.empty() && c.encoding && !c.spills) {
            const Bytes last = Encoded(*expected.rbegin(), c.encoding);
            const auto at = std::search(file.begin(), file.end(), last.begin(), last.end());
            ASSERT_NE(at, file.end());
            const Bytes cut(file.begin(), at + static_cast<std::ptrdiff_t>(last.size() / 2) + 1);
            WriteFile(dir / "cut.db", cut);
            std::vector<std::string> all = written.live;
            for (const Written::Deleted& row : written.deleted) all.push_back(row.text);
            for (const std::string& text : Recover(c, dir, "cut.db", false)) {
                const auto front = [&](const std::string& w) { return w.rfind(text, 0) == 0; };
                EXPECT_TRUE(std::any_of(all.begin(), all.end(), front)) << "invented, cut: " << Short(text);
            }
        }

        if (leaveIn) {
            const std::filesystem::path out(leaveIn);
            std::filesystem::create_directories(out);
            std::filesystem::copy_file(dir / name, out / (c.name + ".db"),
                                       std::filesystem::copy_options::overwrite_existing);
            std::size_t found = 0;
            for (const std::string& text : expected) found += listed.count(text) ? 1 : 0;
            std::ofstream keys(out / (c.name + ".keys"));
            keys << "found " << found << "\n";
            // A row's key is its text's end (a short text whole), which a carver that does not
            // follow a row's chain of pages never reaches.
            for (const std::string& text : expected)
                keys << text.substr(text.size() - std::min<std::size_t>(text.size(), 40)) << "\n";
        }
    }
}

// A file cut short (as a damaged copy is) at a place inside a live row's text on its leaf page,
// inside the last page, mid-file, or right before the freelist's first trunk page (its leaves,
// pages a table gave up with their rows, lie before the cut, unnamed). A live row whose cell the
// cut page still holds is no deleted row, whatever the pages beyond the cut held: nothing listed
// is a live row's text (or its front) alone, nothing listed is other bytes, and a deleted row
// whose record the cut file still holds whole is listed.
TEST(LegacyTextsAndChains, AFileCutShortListsNoLiveRowAndKeepsTheDeletedOnesItHolds) {
    enum class Cut { InsideLiveText, InsideLastPage, MidFile, BeforeFreelist };
    for (const char* encoding : {static_cast<const char*>(nullptr), "UTF-16le"})
        for (const EraTable& t : kTables) {
            const TextCase c{std::string("cut-") + t.stem, t.kind, t.schema, t.iosMajor, encoding, false,
                             t.reshape};
            SCOPED_TRACE(c.name + (encoding ? " UTF-16le" : " UTF-8"));
            TempDir dir;
            const Written written = WriteCase(c, dir / "whole.db");
            const Bytes file = testsupport::FileBytes(dir / "whole.db");
            const std::int64_t pageSize = (file[16] << 8) | (file[17] << 0);
            std::vector<std::string> all = written.live;
            for (const Written::Deleted& row : written.deleted) all.push_back(row.text);

            for (const Cut place : {Cut::InsideLiveText, Cut::InsideLastPage, Cut::MidFile, Cut::BeforeFreelist}) {
                std::size_t at = file.size() / 2 + 7;
                if (place == Cut::InsideLastPage) at = file.size() - static_cast<std::size_t>(pageSize) / 2 + 1;
                if (place == Cut::BeforeFreelist) {
                    // The first trunk page of the freelist, and every page after it, cut away.
                    const std::size_t trunk = (std::size_t{file[32]} << 24) | (std::size_t{file[33]} << 16) |
                                              (std::size_t{file[34]} << 8) | file[35];
                    ASSERT_GT(trunk, 1u);
                    at = (trunk - 1) * static_cast<std::size_t>(pageSize);
                }
                if (place == Cut::InsideLiveText) {
                    // The first live row's text, in the cell nearest its leaf page's end: the
                    // cells of the rows written after it lie before the cut, the page's end beyond.
                    const Bytes text = Encoded(written.live.front(), encoding);
                    const auto found = std::search(file.begin(), file.end(), text.begin(), text.end());
                    ASSERT_NE(found, file.end());
                    at = static_cast<std::size_t>(found - file.begin()) + text.size() / 2 + 1;
                }
                SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(file.size()));
                const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
                WriteFile(dir / FactsOf(c.kind).file, cut);

                bool searched = false;
                const std::multiset<std::string> listed = Recover(c, dir, FactsOf(c.kind).file, false, &searched);
                for (const std::string& text : listed) {
                    const auto front = [&](const std::string& w) { return w.rfind(text, 0) == 0; };
                    EXPECT_TRUE(std::any_of(all.begin(), all.end(), front)) << "invented: " << Short(text);
                    const bool ofDeleted = std::any_of(written.deleted.begin(), written.deleted.end(),
                                                       [&](const Written::Deleted& row) { return front(row.text); });
                    EXPECT_TRUE(ofDeleted || !std::any_of(written.live.begin(), written.live.end(), front))
                        << "live: " << Short(text);
                }
                std::size_t owed = 0;
                // The full-text routine reads no row of a file's last 4 KiB
                // (LegacyContacts.IOS6FullTextRowsStartOnPageTenOfALargeFileAndNowhereWithoutTheTable).
                const bool lastPageUnread = t.kind == Kind::FullTextPersons;
                const std::size_t readTo = lastPageUnread ? at - static_cast<std::size_t>(pageSize) : at;
                for (const Written::Deleted& row : written.deleted) {
                    // Owed where every copy of the row that the whole file holds lies before the
                    // cut (a copy the cut keeps may be one that later cells overwrote in part).
                    Bytes whole = Encoded(row.before + row.text, encoding);
                    whole.insert(whole.end(), row.after.begin(), row.after.end());
                    const auto last = std::find_end(file.begin(), file.end(), whole.begin(), whole.end());
                    const bool allBefore = last != file.end() &&
                                           static_cast<std::size_t>(last - file.begin()) + whole.size() <= readTo;
                    if (searched && allBefore) {
                        ++owed;
                        EXPECT_EQ(listed.count(row.text), 1u) << "owed: " << Short(row.text);
                    }
                }
                // The table's pages lie before the last one: that cut leaves its deleted rows.
                if (place == Cut::InsideLastPage && !lastPageUnread) {
                    EXPECT_GE(owed, 5u) << "the cut left too few deleted rows";
                }
            }
        }
}

namespace {

// Where a freed cell of the older message table begins, told from the bytes that its free block's
// head left of it: SQLite writes the head (the next block's offset and this block's size) over
// the cell's first four bytes, which hold the payload's length (one byte below 128, two below
// 16 KiB, three from there on) and the row id (one byte below 128, two below 16,384, three
// below 2^21), and, as far as those two are short, the header's length and the row id's NULL. A
// long message (a text of 20,000 bytes) has a payload length of three bytes, whether its page
// keeps it whole (64 KiB) or spills it into overflow pages (4 KiB).
//
// Where the cell began is read from the file before the deletion, from its page's cell pointer
// array, apart from the routines. A later row's cell so found ends the values of the deleted row
// it was written over (CellStartBefore).

// A SQLite varint at offset: its value and its size.
std::pair<std::int64_t, std::int64_t> VarintAt(const Bytes& bytes, std::size_t offset) {
    std::int64_t value = 0;
    for (std::size_t k = 0; k < 9 && offset + k < bytes.size(); ++k) {
        const std::uint8_t b = bytes[offset + k];
        if (k == 8) return {static_cast<std::int64_t>((static_cast<std::uint64_t>(value) << 8) | b), 9};
        value = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) << 7) | (b & 0x7F));
        if ((b & 0x80) == 0) return {value, static_cast<std::int64_t>(k) + 1};
    }
    return {value, 0};
}

// The cell of the table leaf whose row id is rowId, as its page's cell pointer array lists it.
struct LeafCell {
    std::size_t start = 0;
    std::int64_t payload = 0;
    std::size_t headerStart = 0;
};

std::optional<LeafCell> CellOfRow(const Bytes& file, std::int64_t rowId) {
    const std::size_t pageSize = file[16] == 0 && file[17] == 1 ? 65536 : (file[16] << 8 | file[17]);
    for (std::size_t page = 0; page + pageSize <= file.size(); page += pageSize) {
        const std::size_t header = page == 0 ? 100 : page;
        if (file[header] != 0x0D) continue;
        const std::size_t cells = file[header + 3] << 8 | file[header + 4];
        for (std::size_t c = 0; c < cells; ++c) {
            const std::size_t pointer = header + 8 + 2 * c;
            const std::size_t start = page + (file[pointer] << 8 | file[pointer + 1]);
            const auto [payload, payloadSize] = VarintAt(file, start);
            const auto [id, idSize] = VarintAt(file, start + static_cast<std::size_t>(payloadSize));
            if (id == rowId)
                return LeafCell{start, payload, start + static_cast<std::size_t>(payloadSize + idSize)};
        }
    }
    return std::nullopt;
}

TEST(LegacyTextsAndChains, AFreedCellIsFoundUnderItsFreeBlockHeadWhateverItsLengthsTake) {
    const std::string shortText = "Bis morgen am Bahnhof";
    std::string longText;
    for (int k = 0; longText.size() < 20000; ++k) longText += "Zeile " + std::to_string(k) + ", ";
    const struct {
        const char* name;
        int pageSize;
        std::int64_t rowId;
        const std::string* text;
    } cases[] = {
        {"short row, one-byte row id", 4096, 100, &shortText},
        {"short row, two-byte row id", 4096, 300, &shortText},
        {"spilled row, one-byte row id", 4096, 100, &longText},
        {"spilled row, two-byte row id", 4096, 300, &longText},
        {"spilled row, three-byte row id", 4096, 20000, &longText},
        {"long row on a 64 KiB page, one-byte row id", 65536, 100, &longText},
        {"long row on a 64 KiB page, two-byte row id", 65536, 300, &longText},
        {"long row on a 64 KiB page, three-byte row id", 65536, 20000, &longText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::DatabaseOptions options;
        options.pageSize = c.pageSize;
        const auto path = dir / "sms.db";
        Bytes before;
        {
            auto db = FixtureDatabase::FromSchema(path, "sms-ios5.sql", options);
            db.exec("PRAGMA secure_delete=OFF");
            // Live rows on both sides, so that the freed cell's block is its own and its head
            // stands at its first byte.
            for (std::int64_t rowId = c.rowId - 1; rowId <= c.rowId + 1; ++rowId) {
                Row row = GroupMessageRow(rowId, rowId == c.rowId ? *c.text : shortText);
                row.emplace_back("ROWID", rowId);
                db.insert("message", row);
            }
            // Each insert was committed: the file holds the rows.
            before = testsupport::FileBytes(path);
            ASSERT_TRUE(db.deleteRow("message", c.rowId));
            db.close();
        }
        const Bytes after = testsupport::FileBytes(path);
        const auto cell = CellOfRow(before, c.rowId);
        ASSERT_TRUE(cell);
        ASSERT_EQ(after.size(), before.size());
        // The head took the cell's first four bytes; the rest of the header is as written.
        EXPECT_FALSE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(cell->start),
                                after.begin() + static_cast<std::ptrdiff_t>(cell->start + 4),
                                before.begin() + static_cast<std::ptrdiff_t>(cell->start)));
        const std::int64_t headerLength = before[cell->headerStart];
        const auto firstType = static_cast<std::int64_t>(cell->headerStart) + 2;
        const FileBytes bytes(after.data(), after.size());
        EXPECT_EQ(CellStartBefore(bytes, firstType, headerLength, cell->payload, c.pageSize),
                  static_cast<std::int64_t>(cell->start));
        // Before the deletion the cell is read whole.
        EXPECT_EQ(CellStartBefore(FileBytes(before.data(), before.size()), firstType, headerLength, cell->payload,
                                  c.pageSize),
                  static_cast<std::int64_t>(cell->start));
    }
}

}  // namespace

namespace {

// The bytes of a page that a payload of `payload` bytes keeps on a table leaf of 4 KiB pages, as
// SQLite splits it: all of it up to 4,061 bytes, else 489 and the rest of it past whole overflow
// pages (4,092 bytes each) where that fits.
std::int64_t LocalOn4KiB(std::int64_t payload) {
    if (payload <= 4061) return payload;
    const std::int64_t surplus = 489 + (payload - 489) % 4092;
    return surplus <= 4061 ? surplus : 489;
}

// Three messages deleted side by side, then a long one (its payload of three varint bytes, of
// which its page keeps about 1,000) written into their freed block's end, over the first and the
// end of the second, and deleted in its turn. The SQLite of iOS 4 to 7 writes the free block's
// head over every cell it frees before it merges the blocks; Debian's does so only where the cell
// begins a block of its own, so the file's long cell is given that head here as a phone's SQLite
// wrote it. The second message is listed with the front of its text that lies before the long
// cell, the third whole, the first (overwritten) and the live ones not at all.
TEST(LegacyTextsAndChains, ADeletedMessageIsCutWhereALongOneFreedOverItsEndBegins) {
    LegacyDatabaseRun scan(DatabaseRole::Messages, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    const auto textOf = [](std::int64_t n) {
        std::string text = "Nachricht " + std::to_string(n) + ":";
        while (text.size() < 600) text += " bis morgen am Bahnhof,";
        return text;
    };
    const std::string shortText = "Bis morgen";
    Bytes withLong;
    std::string longText;
    {
        auto db = FixtureDatabase::FromSchema(scan.databasePath(), "sms-ios5.sql");
        db.exec("PRAGMA secure_delete=OFF");
        for (std::int64_t rowId = 300; rowId <= 304; ++rowId) {
            Row row = GroupMessageRow(rowId, rowId == 300 || rowId == 304 ? shortText : textOf(rowId));
            row.emplace_back("ROWID", rowId);
            db.insert("message", row);
        }
        for (std::int64_t rowId = 301; rowId <= 303; ++rowId) ASSERT_TRUE(db.deleteRow("message", rowId));
        // The long text's length for a payload of 17,368 bytes (the page keeps 1,000 of them):
        // the short row's payload less its text, and two bytes more for the long text's type.
        const auto shortCell = CellOfRow(testsupport::FileBytes(scan.databasePath()), 300);
        ASSERT_TRUE(shortCell);
        const std::int64_t others = shortCell->payload - static_cast<std::int64_t>(shortText.size()) + 2;
        longText = "Lang:";
        while (static_cast<std::int64_t>(longText.size()) < 17368 - others) longText += " Zeile";
        longText.resize(static_cast<std::size_t>(17368 - others));
        Row row = GroupMessageRow(305, longText);
        row.emplace_back("ROWID", 305);
        db.insert("message", row);
        withLong = testsupport::FileBytes(scan.databasePath());
        ASSERT_TRUE(db.deleteRow("message", 305));
        db.close();
    }
    const auto longCell = CellOfRow(withLong, 305);
    ASSERT_TRUE(longCell);
    ASSERT_EQ(longCell->payload, 17368);
    const auto cellSize = static_cast<std::size_t>(LocalOn4KiB(longCell->payload)) + 4 +
                          (longCell->headerStart - longCell->start);
    Bytes phone = testsupport::FileBytes(scan.databasePath());
    // No free block follows it on the page: the live row written first does.
    const Bytes head = {0, 0, static_cast<std::uint8_t>(cellSize >> 8), static_cast<std::uint8_t>(cellSize & 0xFF)};
    std::copy(head.begin(), head.end(), phone.begin() + static_cast<std::ptrdiff_t>(longCell->start));
    scan.useBytes(phone);

    LegacyMessageCarving(*scan.run).RecoverNewDeletedSMS();
    std::vector<std::string> listed;
    for (const auto& sms : scan.record.DeletedSMS.snapshot()) listed.push_back(sms->Message().value_or(""));

    // What the bytes hold of each deleted message: the second's text up to the long cell.
    const std::string second = textOf(302);
    const auto at = std::search(phone.begin(), phone.end(), second.begin(), second.begin() + 40);
    ASSERT_NE(at, phone.end());
    const auto front = static_cast<std::size_t>(phone.begin() + static_cast<std::ptrdiff_t>(longCell->start) - at);
    ASSERT_GT(front, 40u);
    ASSERT_LT(front, second.size());
    const std::string third = textOf(303), first = textOf(301);
    EXPECT_TRUE(testsupport::ContainsBytes(phone, Bytes(third.begin(), third.end())));
    EXPECT_FALSE(testsupport::ContainsBytes(phone, Bytes(first.begin(), first.begin() + 40)));
    const std::vector<std::string> owed = {second.substr(0, front), third};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, owed);

    // The phone's file, for other carvers to be measured on.
    const auto phoneFile = scan.dir / "phone.db";
    WriteFile(phoneFile, phone);
    const auto found = static_cast<std::size_t>(
        std::count_if(owed.begin(), owed.end(), [&](const std::string& text) {
            return std::find(listed.begin(), listed.end(), text) != listed.end();
        }));
    testsupport::LeaveCarveCase("legacy-messages-ios5-cut-by-a-long-one", phoneFile, found, owed);
}

}  // namespace
