// Deleted messages and people of the older layouts (those the signature patterns carve) whose
// texts are long or kept in UTF-16: a row that runs on to overflow pages is listed whole from
// its leaf part and its freed chain, and a file that keeps its texts in UTF-16 (as its header
// says) has them listed as the texts they are. What the test expects back is told by the file's
// own bytes: a deleted row is owed when its text still lies there, and nothing else is listed.

#include "services/ContactServices.h"
#include "services/MessageServices.h"
#include "services/OlderMessageServices.h"

#include "MessageContactFixtures.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/DeviceInfo.h"
#include "records/SMS.h"

#include "support/CarveCases.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::Row;
using testsupport::TempDir;

constexpr const char* kSmsPath = "Library/SMS/sms.db";
constexpr const char* kBookPath = "Library/AddressBook/AddressBook.sqlitedb";

std::string Guid(int n) {
    return "8D1C5B2A-3E4F-4A6B-9C7D-" + std::to_string(400000000000 + n);
}

// The texts the scan lists as deleted, of the column the case writes its texts to.
using Carve = std::vector<std::string> (*)(const std::filesystem::path& folder,
                                           const BackupBuilder& backup);

// older: the release of the group layout the file has (4, or 5 for iOS 5 and 6), 0 for the
// chat layout of iOS 6 on.
std::vector<std::string> CarveMessages(const std::filesystem::path& folder,
                                       const BackupBuilder& backup, int older) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, folder);
    msgtest::ReadLiveMessages(record, backup.pathFor("HomeDomain", kSmsPath));
    DeviceInfo device;
    if (older == 4) {
        messageServicesIOS4 service;
        service.MessageServices::RecoverDeletedMessages(testsupport::ContextFor(record, device));
    } else if (older) {
        messageServicesIOS5_6 service;
        service.RecoverFromIOSBackup(testsupport::ContextFor(record, device));
    } else {
        MessageServices::initwithDevice(device)->RecoverFromIOSBackup(
            testsupport::ContextFor(record, device));
    }
    std::vector<std::string> texts;
    for (const auto& sms : record.DeletedSMS.snapshot()) texts.push_back(sms->Message().value_or(""));
    return texts;
}

std::vector<std::string> CarveContacts(const std::filesystem::path& folder,
                                       const BackupBuilder& backup) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, folder);
    msgtest::ReadLiveContacts(record, backup.pathFor("HomeDomain", kBookPath));
    DeviceInfo device;
    contactServices service;
    service.RecoverFromIOSBackup(testsupport::ContextFor(record, device));
    std::vector<std::string> texts;
    for (const auto& contact : record.DeletedContact.snapshot())
        texts.push_back(contact->Note().value_or(""));
    return texts;
}

// The group layout of iOS 4 and 5: one conversation, and row n of it.
void PrepareGroup(FixtureDatabase& db) {
    db.insert("msg_group", {{"type", std::int64_t{0}}});
    db.insert("group_member", {{"group_id", std::int64_t{1}}, {"address", "+491510000001"}, {"country", "de"}});
}
Row GroupRow(const std::string& text, int n) {
    return {{"address", "+491510000001"},
            {"date", std::int64_t{1300000000} + 3600 * n},
            {"text", text},
            {"flags", std::int64_t{n % 2 ? 2 : 3}},
            {"group_id", std::int64_t{1}},
            {"read", std::int64_t{1}}};
}

// Person n, its note the text, created in the second the era counts from plus n.
Row PersonRow(const std::string& text, int n, std::int64_t created) {
    return {{"First", "Vorname" + std::to_string(n)},
            {"Last", "Nachname" + std::to_string(n)},
            {"Note", text},
            {"Kind", 0},
            {"CreationDate", created + n},
            {"ModificationDate", created + 100 + n},
            {"StoreID", 0}};
}

const struct EraCase {
    const char* label;
    const char* schema;
    const char* relativePath;
    const char* table;
    // Rows the table's rows refer to.
    void (*prepare)(FixtureDatabase& db);
    // Row n, whose text column holds text.
    Row (*row)(const std::string& text, int n);
    Carve carve;
} kEras[] = {
    {"messages of iOS 9", "sms-ios9.sql", kSmsPath, "message",
     [](FixtureDatabase& db) {
         db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
     },
     [](const std::string& text, int n) -> Row {
         return {{"guid", Guid(n)},
                 {"text", text},
                 {"handle_id", 1},
                 {"service", "SMS"},
                 {"account", "p:+4915112345678"},
                 {"date", std::int64_t{474539400} + 60 * n},
                 {"date_read", std::int64_t{474539460} + 60 * n},
                 {"is_from_me", n % 2},
                 {"is_finished", 1}};
     },
     [](const std::filesystem::path& folder, const BackupBuilder& backup) {
         return CarveMessages(folder, backup, 0);
     }},
    {"messages of iOS 6", "sms-ios6.sql", kSmsPath, "message",
     [](FixtureDatabase& db) {
         db.insert("handle", {{"id", "anna@example.com"}, {"country", "de"}, {"service", "iMessage"}});
     },
     [](const std::string& text, int n) -> Row {
         return {{"guid", Guid(n)},
                 {"text", text},
                 {"handle_id", 1},
                 {"service", "iMessage"},
                 {"date", std::int64_t{390000000} + 60 * n},
                 {"is_from_me", n % 2},
                 {"is_finished", 1}};
     },
     [](const std::filesystem::path& folder, const BackupBuilder& backup) {
         return CarveMessages(folder, backup, 0);
     }},
    {"messages of iOS 5", "sms-ios5.sql", kSmsPath, "message", PrepareGroup,
     [](const std::string& text, int n) {
         Row row = GroupRow(text, n);
         row.emplace_back("is_madrid", std::int64_t{0});
         return row;
     },
     [](const std::filesystem::path& folder, const BackupBuilder& backup) {
         return CarveMessages(folder, backup, 5);
     }},
    {"messages of iOS 4", "sms-ios4.sql", kSmsPath, "message", PrepareGroup, GroupRow,
     [](const std::filesystem::path& folder, const BackupBuilder& backup) {
         return CarveMessages(folder, backup, 4);
     }},
    {"contacts of iOS 4", "addressbook-ios4.sql", kBookPath, "ABPerson",
     [](FixtureDatabase&) {},
     [](const std::string& text, int n) { return PersonRow(text, n, 300000000); },
     CarveContacts},
    {"contacts of iOS 7 to 9", "addressbook.sql", kBookPath, "ABPerson",
     [](FixtureDatabase&) {},
     [](const std::string& text, int n) {
         Row row = PersonRow(text, n, 461635200);
         row.emplace_back("guid", Guid(n) + ":ABPerson");
         return row;
     },
     CarveContacts},
};

class LongAndWideTexts : public ::testing::TestWithParam<EraCase> {};

bool Holds(const Bytes& file, const std::string& text) {
    const Bytes bytes(text.begin(), text.end());
    return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
}

// Checks what the scan listed against the rows written: every deleted row the file still holds
// is listed once and whole, and nothing else is (no live row, nothing invented). Where the
// environment asks for it (testsupport::LeaveCarveCase), the file is left as the case named by
// the era and what sets the case apart, for other carvers to be measured on; a row's key is its
// text's end.
void ExpectListed(const std::vector<std::string>& listed, const std::map<std::string, bool>& deleted,
                  const std::set<std::string>& live, const EraCase& era, const std::string& apart,
                  const std::filesystem::path& file) {
    std::map<std::string, int> seen;
    for (const auto& text : listed) {
        ++seen[text];
        EXPECT_EQ(live.count(text), 0u) << "a live row listed: " << text.substr(0, 40);
        EXPECT_EQ(deleted.count(text), 1u)
            << "not a deleted row: " << text.size() << " bytes, " << text.substr(0, 40);
    }
    int owed = 0;
    for (const auto& [text, survives] : deleted) {
        if (!survives) continue;
        ++owed;
        EXPECT_EQ(seen[text], 1) << text.size() << " bytes, " << text.substr(0, 40);
    }
    EXPECT_GE(owed, 3) << "the fixture left too few deleted rows whole";

    std::string name;
    for (const char* p = era.label; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    std::size_t found = 0;
    std::vector<std::string> keys;
    for (const auto& [text, survives] : deleted)
        if (survives) {
            found += seen[text] == 1 ? 1 : 0;
            keys.push_back(text.substr(text.size() - std::min<std::size_t>(text.size(), 40)));
        }
    testsupport::LeaveCarveCase(name + "-" + apart, file, found, keys);
}

// Rows of about 4,600 bytes on 4 KiB pages keep their first few hundred bytes on the leaf and
// the rest on an overflow page; three of them deleted side by side merge into one freeblock on
// the leaf, and their overflow pages become leaves of the free list (which had a trunk already,
// as a phone's file has).
TEST_P(LongAndWideTexts, RowsThatRunOnToOverflowPagesAreListedWhole) {
    const EraCase& c = GetParam();
    TempDir dir;
    BackupBuilder backup(dir.path());
    auto db = backup.addDatabase("HomeDomain", c.relativePath, c.schema, {4096});
    db.exec("PRAGMA secure_delete=OFF");
    c.prepare(db);
    std::vector<std::string> texts;
    for (int n = 1; n <= 12; ++n) {
        std::string text = "Lang " + std::to_string(n) + ":";
        for (int k = 0; text.size() < 4450; ++k) text += " Zeile " + std::to_string(k) + " äöü";
        text += " Ende " + std::to_string(n);
        texts.push_back(text);
        db.insert(c.table, c.row(text, n));
    }
    db.exec("CREATE TABLE scratch (x); INSERT INTO scratch VALUES (zeroblob(20000)); "
            "DROP TABLE scratch");
    db.deleteWhere(c.table, "ROWID BETWEEN 4 AND 6");
    db.deleteRow(c.table, 9);
    db.close();

    // Owed: a deleted row whose leaf part still lies in the file and whose overflow part lies
    // on a page of the free list.
    const Bytes file = testsupport::FileBytes(backup.pathFor("HomeDomain", c.relativePath));
    const std::set<std::int64_t> free = testsupport::FreeLeaves(file);
    const std::int64_t pageSize = (file[16] << 8) | file[17];
    std::map<std::string, bool> deleted;
    std::set<std::string> live;
    for (int n = 1; n <= 12; ++n) {
        const std::string& text = texts[static_cast<std::size_t>(n - 1)];
        if ((n >= 4 && n <= 6) || n == 9) {
            const std::string tail = text.substr(text.size() - 2000);
            const Bytes tailBytes(tail.begin(), tail.end());
            const auto found = std::search(file.begin(), file.end(), tailBytes.begin(), tailBytes.end());
            deleted[text] = Holds(file, text.substr(0, 300)) && found != file.end() &&
                            free.count((found - file.begin()) / pageSize + 1) != 0;
        } else {
            live.insert(text);
        }
    }
    ExpectListed(c.carve(dir.path(), backup), deleted, live, c, "overflow",
                 backup.pathFor("HomeDomain", c.relativePath));
}

// A file that keeps its texts in UTF-16, either byte order: four rows deleted side by side and
// one on its own are listed with their texts as written, non-ASCII letters included.
TEST_P(LongAndWideTexts, TextsOfAUtf16FileAreListedAsWritten) {
    const EraCase& c = GetParam();
    for (const bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "UTF-16le" : "UTF-16be");
        TempDir dir;
        BackupBuilder backup(dir.path());
        testsupport::DatabaseOptions options;
        options.textEncoding = littleEndian ? "UTF-16le" : "UTF-16be";
        auto db = backup.addDatabase("HomeDomain", c.relativePath, c.schema, options);
        db.exec("PRAGMA secure_delete=OFF");
        c.prepare(db);
        std::vector<std::string> texts;
        for (int n = 1; n <= 12; ++n) {
            texts.push_back("Notiz " + std::to_string(n) + " – Grüße aus Köln");
            db.insert(c.table, c.row(texts.back(), n));
        }
        db.deleteWhere(c.table, "ROWID BETWEEN 3 AND 6");
        db.deleteRow(c.table, 9);
        db.close();

        const Bytes file = testsupport::FileBytes(backup.pathFor("HomeDomain", c.relativePath));
        std::map<std::string, bool> deleted;
        std::set<std::string> live;
        for (int n = 1; n <= 12; ++n) {
            const std::string& text = texts[static_cast<std::size_t>(n - 1)];
            if ((n >= 3 && n <= 6) || n == 9)
                deleted[text] = Holds(file, testsupport::Utf16(text, littleEndian));
            else
                live.insert(text);
        }
        ExpectListed(c.carve(dir.path(), backup), deleted, live, c, littleEndian ? "utf16le" : "utf16be",
                     backup.pathFor("HomeDomain", c.relativePath));
    }
}

INSTANTIATE_TEST_SUITE_P(OlderLayouts, LongAndWideTexts, ::testing::ValuesIn(kEras),
                         [](const ::testing::TestParamInfo<EraCase>& param) {
                             std::string name;
                             for (const char* p = param.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
