// The write-ahead log as a phone's backup keeps it before a checkpoint: its frames, commits and
// breaks read from real logs (whole, cut short, damaged).

#include "CarvingTestSupport.h"
#include "carving/WriteAheadLog.h"
#include "common/RandomAccessReader.h"
#include "support/FixtureDatabase.h"
#include "support/WriteAheadLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using carvingtest::MessageRowMaker;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
}

WriteAheadLog ReadLog(const fs::path& path) {
    const auto reader = FileReader::open(path.string());
    if (!reader) throw std::runtime_error("no log at " + path.string());
    return WriteAheadLog::Read(*reader);
}

// A message database (the iOS 9 layout, 1024-byte pages) whose changes after its first 24 rows
// stay in its log: eight rows deleted side by side, then eight new rows. Stored as a backup
// stores it (the file and its log copied while the phone still holds them); the guids of the
// rows, deleted or not.
struct LoggedMessages {
    fs::path database;
    fs::path log;
    std::set<std::string> deleted;
    std::set<std::string> live;
    // The text of each deleted row, by its guid: the guids of deleted messages stay live in
    // the table of deletions that the phone syncs, their texts do not.
    std::map<std::string, std::string> deletedTexts;
    std::uint32_t pages = 0;
};

LoggedMessages WriteLoggedMessages(const fs::path& scratch, const fs::path& into) {
    LoggedMessages made;
    fs::create_directories(scratch);
    auto db = FixtureDatabase::FromSchema(scratch / "sms.db", "sms-ios9.sql", {.pageSize = 1024});
    db.exec("PRAGMA secure_delete = OFF");
    MessageRowMaker maker(7, 300);
    std::map<std::int64_t, std::string> guids;
    std::map<std::int64_t, std::string> texts;
    for (int i = 0; i < 24; ++i) {
        const testsupport::Row row = maker.next();
        const std::int64_t rowId = db.insert("message", row);
        guids[rowId] = carvingtest::TextOf(row, "guid");
        texts[rowId] = carvingtest::TextOf(row, "text");
    }
    testsupport::KeepChangesInLog(db);
    for (std::int64_t rowId = 9; rowId <= 16; ++rowId) {
        db.deleteRow("message", rowId);
        made.deleted.insert(guids[rowId]);
        made.deletedTexts[guids[rowId]] = texts[rowId];
        guids.erase(rowId);
    }
    for (int i = 0; i < 8; ++i) {
        const testsupport::Row row = maker.next();
        guids[db.insert("message", row)] = carvingtest::TextOf(row, "guid");
    }
    for (const auto& [rowId, guid] : guids) made.live.insert(guid);
    made.pages = static_cast<std::uint32_t>(db.queryValue("PRAGMA page_count").asInteger());
    fs::create_directories(into);
    made.database = into / "sms.db";
    made.log = into / "sms.db-wal";
    fs::copy_file(db.path(), made.database);
    fs::copy_file(db.path().string() + "-wal", made.log);
    db.close();
    return made;
}

}  // namespace

TEST(WriteAheadLogReader, ReadsEveryFrameAndCommitOfARealLog) {
    TempDir dir;
    const LoggedMessages stored = WriteLoggedMessages(dir / "phone", dir / "backup");
    const std::string bytes = ReadAll(stored.log);
    const WriteAheadLog log = ReadLog(stored.log);
    ASSERT_TRUE(log.isLog()) << log.error();
    EXPECT_EQ(log.pageSize(), 1024u);
    // SQLite's header facts: the page size at byte 8, the frames back to back behind the header.
    EXPECT_EQ(BigEndian32(bytes, 8), 1024u);
    ASSERT_EQ(log.frames().size(), (bytes.size() - 32) / (24 + 1024));
    EXPECT_EQ(log.committedFrames(), log.frames().size());
    EXPECT_EQ(log.committedPages(), stored.pages);
    int commits = 0;
    for (std::size_t i = 0; i < log.frames().size(); ++i) {
        const auto& frame = log.frames()[i];
        const std::size_t at = 32 + i * (24 + 1024);
        EXPECT_EQ(frame.page, BigEndian32(bytes, at));
        EXPECT_EQ(frame.commitSize, BigEndian32(bytes, at + 4));
        EXPECT_EQ(frame.imageOffset, at + 24);
        commits += frame.commitSize != 0;
    }
    EXPECT_GE(commits, 1);
    EXPECT_NE(log.frames().back().commitSize, 0u);
}

// A log cut short or damaged gives the frames before the break, or nothing where its header is
// no log's.
TEST(WriteAheadLogReader, ADamagedLogGivesItsValidFramesOrAnError) {
    TempDir dir;
    const LoggedMessages stored = WriteLoggedMessages(dir / "phone", dir / "backup");
    const std::string whole = ReadAll(stored.log);
    const std::size_t frame = 24 + 1024;
    const std::size_t all = (whole.size() - 32) / frame;
    ASSERT_GT(all, 6u);
    const auto at = [&](std::size_t k) { return 32 + k * frame; };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        std::size_t frames;  // valid frames left
        bool isLog;
    };
    const Case cases[] = {
        {"whole", [](std::string&) {}, all, true},
        {"cut inside frame 5", [&](std::string& b) { b.resize(at(5) + 600); }, 5, true},
        {"cut inside the header", [](std::string& b) { b.resize(20); }, 0, false},
        {"a byte of frame 4's page changed", [&](std::string& b) { b[at(4) + 24 + 500] ^= 0x5A; }, 4, true},
        {"frame 3 of another salt", [&](std::string& b) { b[at(3) + 9] ^= 0x01; }, 3, true},
        {"frame 2 naming page 0", [&](std::string& b) { b.replace(at(2), 4, std::string(4, '\0')); }, 2, true},
        {"a wrong magic number", [](std::string& b) { b[3] = 0x00; }, 0, false},
        {"the header's checksum changed", [](std::string& b) { b[27] ^= 0x10; }, 0, false},
        {"a page size of 1000", [](std::string& b) { b.replace(8, 4, std::string("\0\0\x03\xE8", 4)); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        c.damage(bytes);
        WriteAll(dir / "damaged-wal", bytes);
        const WriteAheadLog log = ReadLog(dir / "damaged-wal");
        EXPECT_EQ(log.isLog(), c.isLog);
        EXPECT_EQ(log.error().empty(), c.isLog);
        EXPECT_EQ(log.frames().size(), c.frames);
        EXPECT_LE(log.committedFrames(), log.frames().size());
        for (const auto& f : log.frames()) EXPECT_LE(f.imageOffset + 1024, bytes.size());
    }
}

// A transaction larger than the page cache spills its pages into the log before it commits; a
// backup taken then holds frames that no commit closes.
TEST(WriteAheadLogReader, FramesAfterTheLastCommitAreNotCommitted) {
    TempDir dir;
    auto db = FixtureDatabase::FromSchema(dir / "sms.db", "sms-ios9.sql", {.pageSize = 1024});
    db.exec("PRAGMA secure_delete = OFF");
    MessageRowMaker maker(11, 300);
    for (int i = 0; i < 4; ++i) db.insert("message", maker.next());
    testsupport::KeepChangesInLog(db);
    db.insert("message", maker.next());
    const auto committedPages = static_cast<std::uint32_t>(db.queryValue("PRAGMA page_count").asInteger());
    db.exec("PRAGMA cache_size = 10; PRAGMA cache_spill = 10; BEGIN");
    for (int i = 0; i < 1000; ++i) db.insert("message", maker.next());
    fs::copy_file(db.path().string() + "-wal", dir / "stored-wal");
    db.exec("ROLLBACK");
    db.close();

    const WriteAheadLog log = ReadLog(dir / "stored-wal");
    ASSERT_TRUE(log.isLog()) << log.error();
    EXPECT_GT(log.frames().size(), log.committedFrames());
    EXPECT_EQ(log.committedPages(), committedPages);
    EXPECT_NE(log.frames()[log.committedFrames() - 1].commitSize, 0u);
    for (std::size_t i = log.committedFrames(); i < log.frames().size(); ++i)
        EXPECT_EQ(log.frames()[i].commitSize, 0u);
}
