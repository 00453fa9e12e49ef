// The older carving path on files whose texts are not plain UTF-8 on one page: databases that
// keep their texts in UTF-16 (as their header says, either byte order), whose deleted messages
// and notes are listed with their texts as written; and iOS 10 messages whose row spills into
// overflow pages (a long text and its attributed body on 4 KiB pages: the head in a free block,
// the rest on pages of the freelist), listed whole.
//
// Which deleted rows can be listed at all is told by a byte scan of the file, apart from the
// routines: a row is owed when its text, in the file's encoding, still lies in the file, and,
// for a row that spilled, its text's end lies on a page of the freelist. Every owed row is
// listed once with its own text, no live row is, and nothing else is.
//
// With TORVANE_CARVE_CASES set to a folder, each case leaves there its database (NAME.db) and a
// list of its owed rows' keys with the number listed here (NAME.keys), for other carvers to be
// measured on the same files (bench/peers_compare.py).

#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DataType.h"
#include "records/DeviceInfo.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "support/AppleBlobs.h"
#include "support/FixtureDatabase.h"
#include "support/CarveCases.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::FixtureDatabase;
using testsupport::Row;
using testsupport::TempDir;

enum class Kind { ChatMessages, GroupMessages, Notes };

struct TextCase {
    std::string name;  // also the file name of the left database
    Kind kind;
    const char* schema;
    int iosMajor;
    const char* encoding;  // none: UTF-8
    bool spills;           // long texts, whose rows run on to overflow pages
};

// A row written: its text (unique), and the bytes of the column before it in its record, which
// tell the row's own record from a copy of its text elsewhere (a message's attributed body
// holds its text again).
struct Written {
    struct Deleted {
        std::string text;
        std::string before;
    };
    std::vector<std::string> live;
    std::vector<Deleted> deleted;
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

// Rows deleted side by side, and one on its own.
bool IsDeleted(int n) {
    return (n >= 3 && n <= 8) || (n >= 10 && n <= 12);
}
constexpr int kRows = 14;

Written WriteChatMessages(FixtureDatabase& db, bool spills) {
    const std::int64_t handle =
        db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "iMessage"}});
    Written w;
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
        if (IsDeleted(n))
            w.deleted.push_back({text, guid});
        else
            w.live.push_back(text);
    }
    return w;
}

Written WriteGroupMessages(FixtureDatabase& db) {
    Written w;
    for (int n = 1; n <= kRows; ++n) {
        const std::string text = TextOf(n, false);
        db.insert("message", {{"address", "+4915112" + std::to_string(300000 + n)},
                              {"date", std::int64_t{1300000000} + 977 * n},
                              {"text", text},
                              {"flags", std::int64_t{n % 2 ? 2 : 3}},
                              {"replace", 0},
                              {"group_id", 1},
                              {"association_id", 0},
                              {"height", 0},
                              {"UIFlags", 0},
                              {"version", 0},
                              {"country", "de"},
                              {"read", 1},
                              {"is_madrid", 0}});
        if (IsDeleted(n))
            w.deleted.push_back({text, ""});
        else
            w.live.push_back(text);
    }
    return w;
}

Written WriteNotes(FixtureDatabase& db) {
    Written w;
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
        if (IsDeleted(n))
            w.deleted.push_back({title, ""});
        else
            w.live.push_back(title);
    }
    return w;
}

std::vector<TextCase> Cases() {
    std::vector<TextCase> cases;
    for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
        const std::string suffix = std::string("-") + (encoding[6] == 'l' ? "utf16le" : "utf16be");
        cases.push_back({"legacy-messages-ios10" + suffix, Kind::ChatMessages, "sms-ios10.sql", 10, encoding, false});
        cases.push_back({"legacy-messages-ios6" + suffix, Kind::ChatMessages, "sms-ios6.sql", 7, encoding, false});
        cases.push_back({"legacy-messages-ios5" + suffix, Kind::GroupMessages, "sms-ios5.sql", 5, encoding, false});
        cases.push_back({"legacy-notes-ios7" + suffix, Kind::Notes, "notes-ios7.sql", 7, encoding, false});
        cases.push_back({"legacy-notes-ios4" + suffix, Kind::Notes, "notes-ios4.sql", 5, encoding, false});
    }
    cases.push_back({"legacy-messages-ios10-overflow", Kind::ChatMessages, "sms-ios10.sql", 10, nullptr, true});
    cases.push_back(
        {"legacy-messages-ios10-overflow-utf16le", Kind::ChatMessages, "sms-ios10.sql", 10, "UTF-16le", true});
    return cases;
}

DatabaseRole RoleOf(Kind kind) {
    return kind == Kind::Notes ? DatabaseRole::Notes : DatabaseRole::Messages;
}

// The texts of the deleted rows the older path lists for the case's file.
std::multiset<std::string> Recover(const TextCase& c, const TempDir& dir, const std::string& name) {
    BrimleyAppDelegate record;
    DeviceInfo device;
    device.setIOSMajorVersion(c.iosMajor);
    ScanContext context = testsupport::ContextFor(record, device);
    context.backupFolder = dir.path().string();
    context.databaseNames[static_cast<std::size_t>(RoleOf(c.kind))] = name;
    LegacyRecovery run(context);
    run.RecoverDeletedDataNonSignatures(c.kind == Kind::Notes ? DataType::DataTypeNotes : DataType::DataTypeSMS);
    EXPECT_TRUE(record.DatabaseProblems.snapshot().empty()) << "the file was not searched";
    std::multiset<std::string> texts;
    if (c.kind == Kind::Notes)
        for (const auto& note : record.DeletedNotes.snapshot()) texts.insert(note->Title().value_or("<none>"));
    else
        for (const auto& sms : record.DeletedSMS.snapshot()) texts.insert(sms->Message().value_or("<none>"));
    return texts;
}

// Whether the file still holds the row's text in its own record: the text's bytes in the file's
// encoding behind those of the column before it; for a row that spilled, its front so, and its
// end, followed by its attributed body's first bytes, on a page of the freelist.
bool Survives(const Bytes& file, const Written::Deleted& row, const TextCase& c) {
    const Bytes whole = Encoded(row.before + row.text, c.encoding);
    if (!c.spills) return testsupport::ContainsBytes(file, whole);
    const Bytes front(whole.begin(), whole.begin() + 300);
    Bytes end(whole.end() - 600, whole.end());
    const Bytes body = AppleBlobs::AttributedBody(row.text);
    end.insert(end.end(), body.begin(), body.begin() + 12);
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

}  // namespace

TEST(LegacyTextsAndChains, EachDeletedRowWhoseTextSurvivesIsListedOnceAsWrittenAndNothingElse) {
    const char* leaveIn = std::getenv("TORVANE_CARVE_CASES");
    for (const TextCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = c.kind == Kind::Notes ? "notes.sqlite" : "sms.db";
        testsupport::DatabaseOptions options;
        options.textEncoding = c.encoding;
        Written written;
        {
            auto db = FixtureDatabase::FromSchema(dir / name, c.schema, options);
            db.exec("PRAGMA secure_delete=OFF");
            switch (c.kind) {
                case Kind::ChatMessages: written = WriteChatMessages(db, c.spills); break;
                case Kind::GroupMessages: written = WriteGroupMessages(db); break;
                case Kind::Notes: written = WriteNotes(db); break;
            }
            // A phone's file has a freelist already: the pages freed below become its leaves.
            db.exec("CREATE TABLE scratch (x); INSERT INTO scratch VALUES (zeroblob(20000)); DROP TABLE scratch");
            const char* table = c.kind == Kind::Notes ? "ZNOTE" : "message";
            for (int n = 1; n <= kRows; ++n)
                if (IsDeleted(n)) db.deleteRow(table, n);
            db.close();
        }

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

        if (leaveIn) {
            const std::filesystem::path out(leaveIn);
            std::filesystem::create_directories(out);
            std::filesystem::copy_file(dir / name, out / (c.name + ".db"),
                                       std::filesystem::copy_options::overwrite_existing);
            std::size_t found = 0;
            for (const std::string& text : expected) found += listed.count(text) ? 1 : 0;
            std::ofstream keys(out / (c.name + ".keys"));
            keys << "found " << found << "\n";
            // A row's key is its text's end, which a carver that does not follow a row's
            // chain of pages never reaches.
            for (const std::string& text : expected) keys << text.substr(text.size() - 40) << "\n";
        }
    }
}
