#pragma once

#include "common/ColumnValue.h"
#include "common/Types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the carving of a messages database (iOS 6 and later) needs to know of the message
// table's live rows, to tell a copy of a live row from a deleted message: each row's GUID (and
// the GUIDs a damaged one may have been), the key of its text, date and handle, and its row
// id. The live list reads every row of the table anyway: it keeps these keys while it reads and
// hands them over (Hand), and the carving of the same file takes them (Take) instead of reading
// the rows through SQLite once more. A file the list did not read, or did not read to its end,
// is read by the carving itself.
struct LiveMessageKeys {
    // 64-bit hashes (HashOf) of the GUIDs and their repairs, and of the copy keys, in the order
    // the rows were read; repeats are left in.
    std::vector<std::uint64_t> guids;
    std::vector<std::uint64_t> copies;
    // The row ids that are integers.
    std::vector<std::int64_t> rowIds;
    // Every row of the table was read, to its end, without an error and without a stop: the
    // keys are those of the whole table as SQLite reads it.
    bool whole = false;

    // Room for the keys of that many rows at once, rather than by doubling as they come.
    void reserve(std::size_t rows);
    // Keeps one row's keys.
    void add(const ColumnValue& rowId, const OptString& guid, const OptString& text,
             const ColumnValue& date, const ColumnValue& handle);

    // The hash a key is kept by: a GUID, a copy key.
    static std::uint64_t HashOf(std::string_view key);
    // What tells a message from the others where its GUID cannot (a copy whose GUID bytes were
    // damaged): its text, its date and its handle. None for a message without a text or a date.
    static std::optional<std::string> CopyKey(const OptString& text, double date,
                                              std::int64_t handle);
    // The same key written into `key` (its room kept from row to row); false, with `key` left
    // as it may be, where there is none.
    static bool CopyKeyInto(std::string& key, const OptString& text, double date, std::int64_t handle);
    // A handle column's value as the copy key takes it: a number, else 0.
    static std::int64_t HandleOf(const ColumnValue& value);
    // The GUIDs a damaged GUID may have been: when exactly one of its characters breaks the form
    // of a GUID (8-4-4-4-12 hexadecimal digits), the GUID with that character made each one the
    // form allows there; none otherwise (a sound GUID, or one that lost more than one character).
    static std::vector<std::string> GuidRepairs(const std::string& guid);

    // Keeps the keys of the file at path for its carving; they replace any kept before. A path
    // that names no file keeps nothing.
    static void Hand(const std::string& path, std::shared_ptr<LiveMessageKeys> keys);
    // The keys kept for the file at path, given away (none where none were kept for that very
    // file, or the file has changed since).
    static std::shared_ptr<LiveMessageKeys> Take(const std::string& path);
    // Lets go of any keys kept.
    static void Clear();

private:
    // The copy key of the row being added.
    std::string copyKey_;
};
