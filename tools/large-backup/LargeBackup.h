#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct sqlite3;

// A backup with one big messages database, the kind a phone used for years holds: for measuring
// a scan, not for trying the program out. The message table with its handles, chats and joins,
// rows of realistic length and mix (short replies, long texts, non-ASCII, codes), then part of
// the messages deleted, scattered and in runs, the way they leave freeblocks and free pages
// behind. The same options give the same file.
namespace largebackup {

struct LargeBackupOptions {
    // The messages written before the deletions; 300,000 make a database of about 110 MB.
    std::int64_t messages = 300000;
    std::int32_t partners = 400;
    // Deletes every other message (the even row ids) in place of the scattered ones and the
    // runs: half the file's cells become freeblocks, the hardest case for the carving's memory.
    bool deleteEveryOther = false;
    // The iOS release whose backup and message table are written: 9 (a flat backup with
    // Manifest.mbdb, the iOS 9 table, about a quarter of the messages deleted) or 18 (a backup
    // in two-digit sub-folders with Manifest.db, the table of a store made fresh on iOS 18,
    // dates in nanoseconds, every message's words in attributedBody and a third of them only
    // there, about a fifth of the messages deleted); 14 and 16 as 18 with those releases' tables
    // (on 14 every message keeps its words in its text column too).
    int iOSVersion = 9;
    // Called with the open database once every message is written, before any is deleted: a
    // test reads there the rows as SQLite stored them, to look for them in the file afterwards.
    std::function<void(sqlite3*)> beforeDeletes;
};

struct LargeBackupContents {
    std::filesystem::path folder;
    std::filesystem::path messagesDatabase;
    std::int64_t existing = 0;
    std::int64_t deleted = 0;
};

// Pieces of the SQL that writes the rows, for benchmarks that make message tables of their own.
// A GUID in the form the phone writes, from a hash (`seed`, an SQL expression), so that every
// run makes the same file.
std::string GuidSql(const std::string& seed);
// The texts of the CASE on x % 7 from 2 on, up to its END: a longer question, a German text
// with an emoji, a code, else the first 40 to 239 characters of a Latin paragraph.
std::string LongerTextsSql();

// Writes the backup into `folder` (created when missing; a messages database there is replaced).
// Throws std::invalid_argument for an iOS release other than 9, 14, 16 and 18.
LargeBackupContents WriteLargeBackup(const std::filesystem::path& folder,
                                     const LargeBackupOptions& options = {});

}  // namespace largebackup
