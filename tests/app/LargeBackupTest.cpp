// The generator of the large messages backup the scan benchmarks measure: each release's backup
// layout and message table, with a share of the messages deleted as the phone deletes them.

#include "carving/SqLiteTableSignatures.h"
#include "database/SqliteConnection.h"
#include "large-backup/LargeBackup.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "records/SMS.h"
#include "services/MessageServices.h"
#include "services/OlderMessageServices.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

// The one number a query of the file gives, or -1.
std::int64_t Count(const fs::path& database, const std::string& sql) {
    auto connection = SqliteConnection::OpenReadOnly(database.string());
    auto rows = connection->executeQuery("SELECT (" + sql + ") AS value");
    return rows.next() ? rows.longLongIntForColumn("value") : -1;
}

struct LayoutCase {
    int iOSVersion;
    const char* fileList;
    const char* database;  // below the backup folder
    // A column only the release's message table has, and the least date it writes.
    const char* ownColumn;
    std::int64_t leastDate;
    // The share of the messages deleted, in percent.
    int leastDeleted, mostDeleted;
    // The messages whose words are only in attributedBody, in percent of the existing ones.
    int leastOnlyAttributed, mostOnlyAttributed;
};

// Each release: its file list, the place of sms.db, its own message table, a share deleted that
// leaves the deleted rows' words in the file's free space (the archived strings counted in the
// raw bytes outnumber the rows that keep one), and the same file for the same options.
TEST(LargeBackupTest, EachReleaseIsWrittenInItsOwnLayout) {
    const LayoutCase cases[] = {
        {9, "Manifest.mbdb", "3d0d7e5fb2ce288813306e4d4636395e047a3d28", "is_emote", 400000000,
         20, 30, 0, 0},
        {18, "Manifest.db", "3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28", "date_recovered",
         700000000LL * 1000000000LL, 15, 25, 28, 38},
        {16, "Manifest.db", "3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28", "date_edited",
         700000000LL * 1000000000LL, 15, 25, 28, 38},
        {14, "Manifest.db", "3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28", "has_unseen_mention",
         700000000LL * 1000000000LL, 15, 25, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("iOS " + std::to_string(c.iOSVersion));
        testsupport::TempDir dir;
        largebackup::LargeBackupOptions options;
        options.messages = 3000;
        options.partners = 20;
        options.iOSVersion = c.iOSVersion;
        const auto contents = largebackup::WriteLargeBackup(dir / "first", options);
        const fs::path database = dir / "first" / c.database;
        EXPECT_TRUE(fs::exists(dir / "first" / c.fileList));
        ASSERT_EQ(contents.messagesDatabase, database);
        EXPECT_EQ(Count(database, std::string("SELECT count(") + c.ownColumn + ") FROM message"),
                  contents.existing);
        EXPECT_GE(Count(database, "SELECT min(date) FROM message"), c.leastDate);
        EXPECT_EQ(contents.existing + contents.deleted, options.messages);
        EXPECT_GE(contents.deleted * 100, c.leastDeleted * options.messages);
        EXPECT_LE(contents.deleted * 100, c.mostDeleted * options.messages);
        // Every join row of a deleted message went with it.
        EXPECT_EQ(Count(database, "SELECT count(*) FROM chat_message_join"), contents.existing);
        const std::int64_t onlyAttributed =
            Count(database,
                  "SELECT count(*) FROM message WHERE text IS NULL AND attributedBody IS NOT NULL");
        EXPECT_GE(onlyAttributed * 100, c.leastOnlyAttributed * contents.existing);
        EXPECT_LE(onlyAttributed * 100, c.mostOnlyAttributed * contents.existing);
        const std::int64_t archived =
            Count(database, "SELECT count(*) FROM message WHERE attributedBody IS NOT NULL");
        const std::string bytes = FileBytes(database);
        EXPECT_GT(Occurrences(bytes, "streamtyped"), static_cast<std::size_t>(archived));
        // The same options give the same file.
        largebackup::WriteLargeBackup(dir / "second", options);
        EXPECT_EQ(FileBytes(dir / "second" / c.database), bytes);
    }
}

// What the file still holds of a message deleted by the generator: its record from the second
// serial type on (what a freeblock head leaves of it), found whole before its guid.
struct WrittenMessage {
    std::string guid;
    Bytes tail;
    std::size_t guidAt = 0;  // where the guid begins in the tail
    Bytes body;              // the archived attributed string the words are in
    std::optional<std::string> text;
};

// The offsets where each of the guids occurs in the bytes: one pass over the file, every place
// that looks like a guid's dashes looked up.
std::unordered_map<std::string, std::vector<std::size_t>> GuidPlaces(
    const Bytes& bytes, const std::set<std::string>& guids) {
    std::unordered_map<std::string, std::vector<std::size_t>> places;
    for (std::size_t at = 0; at + 36 <= bytes.size(); ++at) {
        if (bytes[at + 8] != '-' || bytes[at + 13] != '-' || bytes[at + 18] != '-' ||
            bytes[at + 23] != '-')
            continue;
        const std::string guid(reinterpret_cast<const char*>(bytes.data()) + at, 36);
        if (guids.count(guid)) places[guid].push_back(at);
    }
    return places;
}

// Each generated store of iOS 14 on, and of iOS 9 (carved by the signature's patterns), its
// messages deleted scattered and in runs or every other one: every deleted message whose record
// the file still holds whole (found by its own bytes, not by the engine) is listed once, with its
// words; so is every one whose record holds its text whole up to its end, where a later cell took
// the values behind it; no live message and nothing else is listed as deleted.
// TORVANE_LARGE_MESSAGES sets the number of messages for a look at scale.
TEST(LargeBackupTest, EveryDeletedMessageTheFileHoldsIsListed) {
    std::int64_t messages = 3000;
    if (const char* wanted = std::getenv("TORVANE_LARGE_MESSAGES")) messages = std::atoll(wanted);
    for (const auto& [release, everyOther] : {std::pair{18, false}, std::pair{18, true},
                                              std::pair{16, true}, std::pair{14, true},
                                              std::pair{9, false}}) {
        SCOPED_TRACE("iOS " + std::to_string(release) + ", " +
                     (everyOther ? "every other message deleted" : "scattered and in runs"));
        testsupport::TempDir dir;
        largebackup::LargeBackupOptions options;
        options.messages = messages;
        options.iOSVersion = release;
        options.deleteEveryOther = everyOther;
        std::map<std::int64_t, WrittenMessage> written;
        options.beforeDeletes = [&](sqlite3* db) {
            for (std::int64_t id = 1; id <= options.messages; ++id) {
                const auto row = testsupport::ReadStoredRow(db, "message", id);
                WrittenMessage message;
                message.tail =
                    testsupport::RecordTail(row, testsupport::IntegralReals::AsIntegers);
                for (const auto& [name, value] : row) {
                    if (name == "guid") message.guid = *value.text();
                    if (const Bytes* blob = value.blob(); name == "attributedBody" && blob)
                        message.body = *blob;
                    if (name == "text" && value.text()) message.text = *value.text();
                }
                const Bytes guid(message.guid.begin(), message.guid.end());
                message.guidAt = static_cast<std::size_t>(
                    std::search(message.tail.begin(), message.tail.end(), guid.begin(),
                                guid.end()) -
                    message.tail.begin());
                written[id] = std::move(message);
            }
        };
        const auto contents = largebackup::WriteLargeBackup(dir / "backup", options);
        std::set<std::int64_t> live;
        {
            auto connection = SqliteConnection::OpenReadOnly(contents.messagesDatabase.string());
            auto rows = connection->executeQuery("SELECT ROWID AS id FROM message");
            while (rows.next()) live.insert(rows.longLongIntForColumn("id"));
        }
        const Bytes bytes = testsupport::FileBytes(contents.messagesDatabase);
        std::set<std::string> deletedGuids;
        std::unordered_map<std::string, std::int64_t> idOf;
        for (const auto& [id, message] : written) {
            idOf[message.guid] = id;
            if (!live.count(id)) deletedGuids.insert(message.guid);
        }
        const auto places = GuidPlaces(bytes, deletedGuids);
        std::map<std::int64_t, std::size_t> surviving;  // row id -> where its guid lies
        // Row ids of records held whole from their second serial type to their text's end (the
        // text follows the guid), whose later values are not.
        std::set<std::int64_t> cutAfterText;
        for (const auto& [guid, offsets] : places) {
            const WrittenMessage& message = written[idOf[guid]];
            const auto heldFrom = [&](std::size_t at, std::size_t length) {
                return at >= message.guidAt && at - message.guidAt + length <= bytes.size() &&
                       std::equal(message.tail.begin(), message.tail.begin() + static_cast<long>(length),
                                  bytes.begin() + static_cast<long>(at - message.guidAt));
            };
            const std::size_t throughText =
                message.guidAt + message.guid.size() + (message.text ? message.text->size() : 0);
            for (std::size_t at : offsets) {
                if (heldFrom(at, message.tail.size())) surviving[idOf[guid]] = at;
                else if (message.text && !message.text->empty() && throughText <= message.tail.size() &&
                         heldFrom(at, throughText))
                    cutAfterText.insert(idOf[guid]);
            }
        }
        for (const auto& [id, at] : surviving) cutAfterText.erase(id);

        BrimleyAppDelegate record;
        record.BACKUP_DIRECTORY.set((dir / "backup").string());
        record.SMS_DATABASE.set(MessageServices::kSqliteDbName);
        auto device = std::make_shared<DeviceInfo>();
        device->applyVersionNumbers(std::to_string(release) + ".1");
        record.deviceInfo.set(device);
        auto signatures = std::make_shared<SqLiteTableSignatures>();
        ASSERT_TRUE(signatures->LoadSignaturesFile(SqLiteTableSignatures::ResourcePath()));
        record.recoverySignatures.set(signatures);
        messageServicesForBackup service;
        service.RecoverFromIOSBackup(testsupport::ContextFor(record));

        std::map<std::int64_t, int> listed;
        std::vector<std::string> foreign, wrongWords;
        for (const auto& sms : record.DeletedSMS.snapshot()) {
            const auto guid = sms->GUID();
            const auto known = guid ? idOf.find(*guid) : idOf.end();
            if (known == idOf.end() || live.count(known->second)) {
                foreign.push_back(guid.value_or("<no guid>"));
                continue;
            }
            ++listed[known->second];
            const WrittenMessage& message = written[known->second];
            const std::string words = sms->Message().value_or("");
            const Bytes wordBytes(words.begin(), words.end());
            // A message of iOS 9 may keep its words in its text alone.
            const bool inBody =
                message.body.empty() ? message.text && *message.text == words
                : !words.empty() && std::search(message.body.begin(), message.body.end(),
                                              wordBytes.begin(), wordBytes.end()) != message.body.end();
            if ((surviving.count(known->second) &&
                 (!inBody || (message.text && *message.text != words))) ||
                (cutAfterText.count(known->second) && *message.text != words))
                wrongWords.push_back(*guid + ": " + words);
        }
        std::vector<std::string> missed, twice;
        for (const auto& [id, at] : surviving) {
            const auto count = listed.count(id) ? listed[id] : 0;
            if (count == 0)
                missed.push_back("row " + std::to_string(id) + " at byte " + std::to_string(at));
            if (count > 1) twice.push_back(std::to_string(id));
        }
        for (const std::int64_t id : cutAfterText) {
            const auto count = listed.count(id) ? listed[id] : 0;
            if (count == 0) missed.push_back("row " + std::to_string(id) + ", cut after its text");
            if (count > 1) twice.push_back(std::to_string(id));
        }
        std::cout << contents.deleted << " deleted, " << surviving.size()
                  << " whole in the file, " << cutAfterText.size() << " whole up to their text's end, "
                  << listed.size() << " deleted listed\n";
        EXPECT_EQ(contents.deleted, static_cast<std::int64_t>(deletedGuids.size()));
        EXPECT_TRUE(missed.empty()) << missed.size() << " missed, first " << missed.front();
        EXPECT_TRUE(twice.empty()) << twice.size() << " listed twice, first " << twice.front();
        EXPECT_TRUE(foreign.empty()) << foreign.size() << " not deleted, first " << foreign.front();
        EXPECT_TRUE(wrongWords.empty())
            << wrongWords.size() << " with other words, first " << wrongWords.front();
    }
}

}  // namespace
