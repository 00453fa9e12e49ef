// The write-ahead log as a phone's backup keeps it before a checkpoint: its frames, commits and
// breaks read from real logs (whole, cut short, damaged), the older page images it supersedes,
// and carving that searches those images: a row deleted in the log, whose cells later rows took
// in the newest pages, is still found whole in the older image, listed once, and a live row
// never is.

#include "CarvingTestSupport.h"
#include "carving/PageVersions.h"
#include "carving/WriteAheadLog.h"
#include "common/RandomAccessReader.h"
#include "support/FixtureDatabase.h"
#include "support/WriteAheadLog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using carvingtest::MessagePatterns;
using carvingtest::MessageRowMaker;
using carvingtest::TestRecoverer;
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

// The pages of a database file (first at 0) or of a log's frames (first at 32 + 24) that are no
// index's: a table's rows live in those, and an index keeps copies of its key columns elsewhere.
std::string RowPages(const std::string& bytes, std::size_t first, std::size_t stride) {
    std::string pages;
    for (std::size_t at = first; at + 1024 <= bytes.size(); at += stride) {
        const std::uint8_t type = bytes[at + (at == 0 ? 100 : 0)];
        if (type == 0x02 || type == 0x0A) continue;
        pages += bytes.substr(at, 1024) + '|';
    }
    return pages;
}

// The newest committed state of a stored database and its log, as the scan reads it: a copy
// with the log applied by SQLite.
fs::path NewestState(const LoggedMessages& stored, const fs::path& into) {
    fs::create_directories(into);
    const fs::path copy = into / "sms.db";
    fs::copy_file(stored.database, copy);
    fs::copy_file(stored.log, copy.string() + "-wal");
    sqlite3* db = nullptr;
    if (sqlite3_open(copy.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot apply the log to " + copy.string());
    sqlite3_close(db);
    return copy;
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

// The older images: the file's page for every page the log holds, and each frame a later one of
// its page supersedes; the newest frame of each page is no older image.
TEST(WriteAheadLogReader, ListsTheImagesTheLogSupersedes) {
    TempDir dir;
    const LoggedMessages stored = WriteLoggedMessages(dir / "phone", dir / "backup");
    const std::string bytes = ReadAll(stored.log);
    const std::size_t frames = (bytes.size() - 32) / (24 + 1024);
    std::map<std::uint32_t, std::size_t> newest;
    for (std::size_t k = 0; k < frames; ++k) newest[BigEndian32(bytes, 32 + k * (24 + 1024))] = k;
    const std::uint64_t filePages = fs::file_size(stored.database) / 1024;

    const auto versions =
        PageVersions::Read(FileReader::open(stored.database.string()), FileReader::open(stored.log.string()));
    ASSERT_NE(versions, nullptr);
    std::set<std::uint32_t> fromFile;
    std::size_t fromLog = 0;
    for (const auto& version : versions->versions()) {
        if (version.inLog) {
            ++fromLog;
            const std::size_t k = (version.offset - 32 - 24) / (24 + 1024);
            EXPECT_NE(newest[version.page], k) << "the newest frame of page " << version.page;
        } else {
            fromFile.insert(version.page);
            EXPECT_EQ(version.offset, (version.page - 1) * 1024u);
        }
    }
    std::set<std::uint32_t> expectedFromFile;
    for (const auto& [page, k] : newest)
        if (page <= filePages) expectedFromFile.insert(page);
    EXPECT_EQ(fromFile, expectedFromFile);
    EXPECT_EQ(fromLog, frames - newest.size());

    // No log, or a log of another page size: no older images.
    WriteAll(dir / "other-wal", std::string(100, 'x'));
    EXPECT_EQ(PageVersions::Read(FileReader::open(stored.database.string()),
                                 FileReader::open((dir / "other-wal").string())),
              nullptr);
}

// Rows deleted in the log: the file's older images hold them whole. With the older images every
// deleted row whose bytes survive somewhere is listed exactly once (also those the newest state
// alone gives), and no live row is.
TEST(WriteAheadLogReader, CarvingFindsRowsDeletedInTheLogInTheOlderImages) {
    TempDir dir;
    const LoggedMessages stored = WriteLoggedMessages(dir / "phone", dir / "backup");
    const fs::path newest = NewestState(stored, dir / "work");

    // Which deleted rows survive somewhere, by their bytes alone (those with a text of some
    // length).
    const std::string newestBytes = RowPages(ReadAll(newest), 0, 1024);
    const std::string everywhere =
        RowPages(ReadAll(stored.database), 0, 1024) + RowPages(ReadAll(stored.log), 32 + 24, 24 + 1024) + newestBytes;
    std::set<std::string> surviving;
    for (const auto& [guid, text] : stored.deletedTexts) {
        if (text.size() < 8) continue;
        if (everywhere.find(text) != std::string::npos) surviving.insert(guid);
    }


    const auto carve = [&](bool withVersions) {
        if (withVersions)
            PageVersions::Register(newest.string(), PageVersions::Read(FileReader::open(stored.database.string()),
                                                                       FileReader::open(stored.log.string())));
        TestRecoverer recoverer;
        recoverer.setTablePatterns(MessagePatterns());
        recoverer.DoRecoveryPath(newest.string());
        PageVersions::Forget(newest.string());
        std::map<std::string, int> listed;
        for (const auto& row : recoverer.rows()) {
            if (const auto found = row->values.find("guid"); found != row->values.end() && found->second.text())
                ++listed[*found->second.text()];
        }
        return listed;
    };

    const auto newestOnly = carve(false);
    const auto listed = carve(true);
    // The older images add each surviving deleted row the newest state lacks, once, and
    // nothing else. (What the newest state gives is the engine's as before: copies and
    // remnants that the recoverers sort out.)
    ASSERT_FALSE(surviving.empty());
    int added = 0;
    for (const std::string& guid : surviving) EXPECT_EQ(listed.count(guid), 1u) << guid;
    for (const auto& [guid, times] : listed) {
        SCOPED_TRACE(guid);
        const int before = newestOnly.count(guid) ? newestOnly.at(guid) : 0;
        if (times == before) continue;
        ++added;
        EXPECT_EQ(before, 0) << "a row the newest state gives, listed again";
        EXPECT_EQ(times, 1);
        EXPECT_EQ(stored.live.count(guid), 0u) << "a live row listed as deleted";
        EXPECT_EQ(stored.deleted.count(guid), 1u) << "a row nobody wrote";
    }
    for (const auto& [guid, times] : newestOnly) EXPECT_EQ(listed.at(guid), times) << guid;
    EXPECT_GT(added, 0) << "the fixture should hold deleted rows that only older images keep";
}
