// The generator of the large messages backup the scan benchmarks measure: each release's backup
// layout and message table, with a share of the messages deleted as the phone deletes them.

#include "database/SqliteConnection.h"
#include "large-backup/LargeBackup.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
