#pragma once

#include "carving/SQLiteTableHeaderInfo.h"
#include "carving/SQLiteUtils.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TablePattern;

// Whether a match can be a row that Core Data wrote: Core Data writes every row with its
// entity's number (Z_ENT) and its optimistic-lock count (Z_OPT), so a header that reads either
// as NULL is no row of the table. A pattern built from the file's schema lets most columns be
// NULL, so a run of zero bytes would otherwise pass for a row of NULLs and hide the row after it.
bool HoldsCoreDataRowKeys(const SQLiteTableHeaderInfo& info);

// A recoverer of a Core Data store's table: it takes a row that Core Data wrote, or none
// (HoldsCoreDataRowKeys). Such a store's patterns from the file's schema let most columns be
// NULL.
template <class Engine>
class CoreDataRowRecoverer : public Engine {
public:
    using Engine::Engine;

protected:
    bool acceptHeader(ByteView, const SQLiteTableHeaderInfo& info, std::int64_t) override {
        return HoldsCoreDataRowKeys(info);
    }
};

// Whether a record that a header pattern found was written as such, judged by its values.
//
// A freed cell keeps a 4-byte freeblock head where its length, row id, header-length byte and
// (in a short row) first serial type were, also when it ends up in a page's unallocated gap, and
// a gap also keeps the old cell pointers of rows deleted before. Patterns of tables whose columns
// are mostly texts then fit bytes that are no record: the head's size byte read as a serial type
// one byte before the record, or a pointer read as a two-byte serial type. Such a match decodes
// every value from the wrong place, and may swallow the rest of its area. Texts that people or
// the system wrote hold no control characters, and a column that only ever holds texts never
// has the even serial type of a blob; a match that breaks either rule is passed over so that
// the search goes on a byte further.
//
// Only the texts that the recoverer reads (mapped columns) and the columns that only ever hold
// texts are judged: columns of texts or blobs that nobody reads may hold bytes of any value
// (the address book's sort keys are collation keys, full of bytes below 0x20). A recoverer
// names the columns that hold such keys, which are never judged: a pattern built from a file's
// own schema maps every column.
//
// One object per recoverer; it keeps what it has learnt about each pattern.
class CarvedRecordCheck {
public:
    CarvedRecordCheck() = default;
    // keyColumns: the columns whose texts are collation keys, never judged.
    explicit CarvedRecordCheck(std::vector<std::string> keyColumns)
        : keyColumns_(std::move(keyColumns)) {}

    // True when no judged text of the record (as far as it lies inside the area) holds a
    // control character other than tab, line feed, carriage return and the unit and record
    // separators, and no text-only position holds a blob. contentShift is added to the record's content
    // start, as the engine adds it.
    // textEncoding: the file's (1 UTF-8, 2 UTF-16le, 3 UTF-16be); a UTF-16 text is judged by its
    // code units.
    bool looksWritten(ByteView area, const SQLiteTableHeaderInfo& info, std::int64_t contentShift,
                      std::uint32_t textEncoding = 1);

    // The nearest header at or after offset that find answers and that looks written.
    template <class Find>
    SQLiteTableHeaderInfo findWritten(ByteView area, std::int64_t offset, std::int64_t contentShift,
                                      Find&& find) {
        for (;;) {
            SQLiteTableHeaderInfo info = find(area, offset);
            if (!info.Valid || looksWritten(area, info, contentShift)) return info;
            offset = info.HeaderStartIndex + 1;
        }
    }

    // The patterns with the one-byte blob types (the even ones from 16 to 126) taken out of
    // each position that allows texts but no blobs (see looksWritten), where an open-ended
    // class allowed them: looksWritten turns such a match away, so the search passes over it
    // and tries the next pattern at the same place, as the engine tries a turned-away match's
    // narrower layouts there. A pattern of a file's own schema lets a text column hold any type
    // from 15 on; where the bytes are mostly letters and the high bytes of other rows' binary
    // values, half of the places it would fit are such blobs.
    static std::vector<TablePattern> WithoutBlobTypes(std::vector<TablePattern> patterns);

private:
    // Whether a position allows texts (the empty one among them) but no blob.
    static bool TextOnly(const std::vector<std::int32_t>& allowed);
    // For each position of a pattern: whether it allows texts but no blobs, and whether its
    // texts are judged.
    struct Positions {
        std::vector<bool> textOnly;
        std::vector<bool> judged;
    };
    const Positions& positionsOf(const TablePattern& pattern);

    // By pattern, in the order first asked for: a recoverer has a few patterns, and the matches
    // of one search come from one or two of them, so a look along the list is the quickest.
    std::vector<std::pair<const TablePattern*, Positions>> positions_;
    std::vector<std::string> keyColumns_;
};
