// Rows deleted on the phone after its last checkpoint, whose deletion only the write-ahead log
// holds: the database file keeps them whole, and the log's newest pages gave their room to rows
// written after them. The backup keeps the file and its log as the phone held them. Every such
// row whose bytes survive in the file or in a frame of the log is listed as deleted, once; a
// live row never is, and no row is listed that the phone did not write and delete.

#include "app/BackupDatabaseTable.h"
#include "app/DataTypes.h"
#include "carving/SqLiteTableSignatures.h"
#include "database/ScanDatabaseFiles.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallLog.h"
#include "records/DeviceInfo.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "services/CallHistoryService.h"
#include "services/MessageServices.h"
#include "services/NotesServices.h"
#include "support/AppleBlobs.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"
#include "support/WriteAheadLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

// The rows 1 to 24 are in the database file; 9 to 16 are deleted in the log, side by side, and
// 25 to 32 written after them in the log.
constexpr int kFirstDeleted = 9, kLastDeleted = 16, kInFile = 24, kAll = 32;

std::string Padded(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

struct LoggedCase {
    const char* label;
    const char* version;
    const char* domain;
    const char* relativePath;
    const char* schema;
    // The key text of row n, unique in the file.
    std::function<std::string(int n)> key;
    // Bytes that row n's record holds back to back where its values survive whole.
    std::function<std::string(int n)> wholeBytes;
    std::function<void(FixtureDatabase&)> setup;
    std::function<void(FixtureDatabase&, int n)> write;
    // Deletes the rows kFirstDeleted to kLastDeleted.
    std::function<void(FixtureDatabase&)> erase;
    // Runs the type's live step and deleted-record run; the keys of the rows listed as deleted.
    std::function<std::multiset<std::string>(const ScanContext&, BrimleyAppDelegate&)> deleted;
};

std::size_t LoadLive(const char* type, const ScanContext& context) {
    for (const auto& d : DataTypes())
        if (std::string(d.name) == type && d.loadExisting) return d.loadExisting(context);
    throw std::logic_error(std::string("no live step for ") + type);
}

constexpr double kNoteTime = 700000000;  // Apple seconds
constexpr std::int64_t kMessageTime = 560000000;  // Apple seconds (2018)

std::string NoteTitle(int n) { return "Einkaufsliste " + Padded(n) + " fürs Wochenende"; }
std::string MessageText(int n) { return "Nachricht " + Padded(n) + " – wir treffen uns um acht"; }
std::string CallNumber(int n) { return "+49170123456" + Padded(n); }
std::string CallId(int n) { return "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C" + Padded(n); }
constexpr const char* kTelephony = "com.apple.Telephony";

const LoggedCase kCases[] = {
    {"notes of iOS 17", "17.3", "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", "notestore-ios17.sql",
     NoteTitle, NoteTitle,
     [](FixtureDatabase& db) {
         db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", 1}, {"Z_ENT", 14}, {"ZFOLDERTYPE", 0}, {"ZTITLE2", "Notes"}});
     },
     [](FixtureDatabase& db, int n) {
         const std::int64_t pk = 100 + n;
         db.insert("ZICNOTEDATA", {{"Z_PK", pk},
                                   {"Z_ENT", 10},
                                   {"Z_OPT", 1},
                                   {"ZNOTE", pk},
                                   {"ZDATA", AppleBlobs::NoteStoreData(NoteTitle(n) + "\nMilch, Brot, Käse")}});
         db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", pk},
                                             {"Z_ENT", 11},
                                             {"Z_OPT", 2},
                                             {"ZNOTEDATA", pk},
                                             {"ZFOLDER", 1},
                                             {"ZMARKEDFORDELETION", 0},
                                             {"ZCREATIONDATE3", kNoteTime + 3600.0 * n},
                                             {"ZMODIFICATIONDATE1", kNoteTime + 3600.0 * n + 60},
                                             {"ZIDENTIFIER", "5C0D1E2F-3A4B-4C5D-8E6F-0000000001" + Padded(n)},
                                             {"ZTITLE1", NoteTitle(n)},
                                             {"ZSNIPPET", "Milch, Brot, Käse"}});
     },
     [](FixtureDatabase& db) {
         // Deleted for good (emptied from "Recently Deleted"): each note and its data.
         for (int n = kFirstDeleted; n <= kLastDeleted; ++n) {
             db.deleteRow("ZICCLOUDSYNCINGOBJECT", 100 + n);
             db.deleteRow("ZICNOTEDATA", 100 + n);
         }
     },
     [](const ScanContext& c, BrimleyAppDelegate& record) {
         LoadLive("notes", c);
         NotesServices().RecoverFromIOSBackup(c);
         std::multiset<std::string> keys;
         for (const auto& note : record.DeletedNotes.snapshot()) keys.insert(note->Title().value_or("<none>"));
         return keys;
     }},
    {"a cleared message thread of iOS 12", "12.4", "HomeDomain", "Library/SMS/sms.db", "sms-ios12.sql", MessageText, MessageText,
     [](FixtureDatabase& db) {
         db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
         db.insert("handle", {{"id", "anna@example.com"}, {"country", "de"}, {"service", "iMessage"}});
     },
     [](FixtureDatabase& db, int n) {
         // The thread with Anna: rows 9 to 16.
         const bool anna = n >= kFirstDeleted && n <= kLastDeleted;
         const bool fromMe = n % 3 == 1;
         const std::int64_t date = (kMessageTime + 977 * n) * 1000000000;
         db.insert("message", {{"guid", "6F1C2D3E-4A5B-4C6D-8E7F-0000000005" + Padded(n)},
                               {"text", MessageText(n)},
                               {"attributedBody", ColumnValue(AppleBlobs::AttributedBody(MessageText(n)))},
                               {"handle_id", anna ? 2 : 1},
                               {"service", anna ? "iMessage" : "SMS"},
                               {"account", "e:me@example.com"},
                               {"date", date},
                               {"date_read", fromMe ? std::int64_t{0} : date + 60},
                               {"is_from_me", std::int64_t{fromMe}},
                               {"is_delivered", std::int64_t{1}},
                               {"is_finished", std::int64_t{1}},
                               {"is_sent", std::int64_t{fromMe}}});
     },
     [](FixtureDatabase& db) { db.deleteWhere("message", "handle_id = 2"); },
     [](const ScanContext& c, BrimleyAppDelegate& record) {
         LoadLive("messages", c);
         DeviceInfo device;
         device.setProductVersion("12.4");
         device.applyVersionNumbers("12.4");
         MessageServices::initwithDevice(device)->RecoverFromIOSBackup(c);
         std::multiset<std::string> keys;
         for (const auto& sms : record.DeletedSMS.snapshot()) keys.insert(sms->Message().value_or("<none>"));
         return keys;
     }},
    {"calls of iOS 10", "10.3.3", "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
     "callhistory-storedata-ios10.sql", CallNumber,
     // The last three text columns: the provider, the call's identifier and its number.
     [](int n) { return kTelephony + CallId(n) + CallNumber(n); },
     [](FixtureDatabase&) {},
     [](FixtureDatabase& db, int n) {
         db.insert("ZCALLRECORD", {{"Z_PK", n},
                                   {"Z_ENT", 2},
                                   {"Z_OPT", 1},
                                   {"ZANSWERED", n % 3 == 0 ? 0 : 1},
                                   {"ZCALL_CATEGORY", 1},
                                   {"ZCALLTYPE", 1},
                                   {"ZDISCONNECTED_CAUSE", 0},
                                   {"ZFACE_TIME_DATA", ColumnValue()},
                                   {"ZHANDLE_TYPE", 2},
                                   {"ZNUMBER_AVAILABILITY", 0},
                                   {"ZORIGINATED", n % 2},
                                   {"ZREAD", 1},
                                   {"ZDATE", 510000000.0 + 5400.0 * n},
                                   {"ZDURATION", n % 3 == 0 ? 0.0 : 40.0 + n},
                                   {"ZISO_COUNTRY_CODE", "de"},
                                   {"ZLOCATION", "Deutschland"},
                                   {"ZSERVICE_PROVIDER", kTelephony},
                                   {"ZUNIQUE_ID", CallId(n)},
                                   {"ZADDRESS", CallNumber(n)}});
     },
     [](FixtureDatabase& db) {
         // Cleared from the recents list one by one.
         for (int n = kFirstDeleted; n <= kLastDeleted; ++n) db.deleteRow("ZCALLRECORD", n);
     },
     [](const ScanContext& c, BrimleyAppDelegate& record) {
         LoadLive("call history", c);
         CallHistoryService().RecoverFromIOSBackup(c);
         std::multiset<std::string> keys;
         for (const auto& call : record.DeletedCallLog.snapshot())
             keys.insert(call->Address().value_or("<none>"));
         return keys;
     }},
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DeletedInLog, RowsDeletedAfterTheLastCheckpointAreListedOnceFromTheirOlderPages) {
    for (const LoggedCase& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::create_directories(dir / "backup");
        BackupBuilder backup(dir / "backup", testsupport::BackupLayout::Sharded);
        std::string storedBytes;
        {
            auto db = FixtureDatabase::FromSchema(dir / "phone.sqlite", c.schema);
            db.exec("PRAGMA secure_delete = OFF");
            c.setup(db);
            for (int n = 1; n <= kInFile; ++n) c.write(db, n);
            testsupport::KeepChangesInLog(db);
            c.erase(db);
            for (int n = kInFile + 1; n <= kAll; ++n) c.write(db, n);
            // Copied while the phone still holds the log, as a backup does.
            const fs::path stored = testsupport::StoreWithLog(db, backup, c.domain, c.relativePath);
            storedBytes = ReadAll(stored) + ReadAll(dir / "phone.sqlite-wal");
            db.close();
        }

        // Which deleted rows survive somewhere, by their bytes alone; every other row is live.
        std::set<std::string> surviving;
        std::set<std::string> live;
        for (int n = 1; n <= kAll; ++n) {
            if (n < kFirstDeleted || n > kLastDeleted)
                live.insert(c.key(n));
            else if (storedBytes.find(c.wholeBytes(n)) != std::string::npos)
                surviving.insert(c.key(n));
        }
        ASSERT_FALSE(surviving.empty());

        BrimleyAppDelegate record;
        auto device = std::make_shared<DeviceInfo>();
        device->setProductVersion(c.version);
        device->applyVersionNumbers(c.version);
        record.deviceInfo.set(device);
        record.BACKUP_DIRECTORY.set((dir / "backup").string());
        record.backupFiles.set(std::make_shared<ScanDatabaseFiles>((dir / "work").string()));
        auto signatures = std::make_shared<SqLiteTableSignatures>();
        ASSERT_TRUE(signatures->LoadSignaturesFile(SqLiteTableSignatures::ResourcePath()));
        record.recoverySignatures.set(signatures);
        setupDataBase(record);
        const std::multiset<std::string> listed = c.deleted(testsupport::ContextFor(record), record);

        for (const std::string& key : surviving) EXPECT_EQ(listed.count(key), 1u) << key;
        for (const std::string& key : listed) {
            EXPECT_EQ(live.count(key), 0u) << "a live row listed as deleted: " << key;
            EXPECT_EQ(surviving.count(key), 1u) << "listed, but no deleted row of that key: " << key;
        }
    }
}
