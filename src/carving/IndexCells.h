#pragma once

#include "carving/BTreePage.h"
#include "carving/SQLiteUtils.h"
#include "common/ColumnValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The entries of an index b-tree as the file format lays them out: a cell of a leaf index page is
// the payload's length and the payload (its first bytes on the page, the rest on a chain of
// overflow pages), a cell of an interior index page the same behind the number of its left
// child. The payload is a record: its header of serial types, then the indexed columns' values
// in the index's order and the row id of the table row they belong to last.
//
// Every offset and length is checked against the bytes it is read from: what does not lie in
// them is not read. Record headers are read here for any record, a table row's too.
// A record's header: how many bytes its length takes, its length (those bytes included) and the
// serial types it lists, one per value.
struct RecordHeader {
    int lengthBytes = 0;
    std::int64_t length = 0;
    std::vector<std::uint64_t> types;
};

// Reads the record header that begins at `at` into `header` (the room of its list reused). False
// where its length or a serial type does not lie whole in the bytes (a serial type not whole in
// the header), the length is shorter than its own bytes, or it lists more than `mostTypes` types.
bool ReadRecordHeader(ByteView bytes, std::int64_t at, std::size_t mostTypes, RecordHeader& header);

namespace IndexCells {

struct Entry {
    // The values the record holds, in order: the indexed columns', then the row id.
    std::vector<ColumnValue> values;
    // The last value, where it is an integer: the row id of the table row.
    std::optional<std::int64_t> rowId;
    // The left child of an interior page's cell; 0 on a leaf page.
    std::int64_t leftChild = 0;
    // Whether every value the header lists was read: false where the payload ends before them
    // (its overflow chain not followed, or broken).
    bool whole = true;
};

// Reads the bytes of page `number` into `into`; false where there is no such page.
using PageReader = std::function<bool(std::int64_t number, std::vector<std::uint8_t>& into)>;

// The value of that serial type whose content begins at `at` (texts decoded from the file's
// text encoding: 1 UTF-8, 2 UTF-16le, 3 UTF-16be); nothing where the content does not lie
// whole in the bytes. The reserved types 10 and 11 read as NULL.
std::optional<ColumnValue> ReadValue(ByteView bytes, std::int64_t at, std::uint64_t serialType,
                                     int textEncoding);

// The values of a record whose serial types are known, stored one after the other from
// `valuesStart`: for an entry whose header is lost (a freed cell, its first bytes taken by the
// freeblock's head) but whose values are still there. The values read until one does not lie
// whole in the bytes; the row id is the last of the types, where it was read and is an integer.
Entry ReadValues(ByteView bytes, std::int64_t valuesStart, std::span<const std::uint64_t> types,
                 int textEncoding);

// The entry a record holds: its header, then its values. Nothing where the header does not lie
// whole in the record.
std::optional<Entry> ReadRecord(ByteView record, int textEncoding);

// The entry of a cell of an index page (leaf or interior), as BTreePage::Cells found it on the
// page. `usable`: the page size less the reserved bytes. A payload that goes on to overflow pages
// is followed through `pages`, each page once and no further than the payload's length; without a
// reader, or where the chain breaks, the entry holds the values that were read (whole is false).
// Nothing where the cell's payload does not lie on the page or its header cannot be read.
std::optional<Entry> ReadCell(ByteView page, const BTreePage::Cell& cell, std::int64_t usable,
                              int textEncoding, const PageReader& pages = {});

// The entries of every cell that the cell pointer array of an index page lists, in its order
// (the page's header at `headerOffset`: 100 on page 1). None for a page of any other type.
std::vector<Entry> ReadPage(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                            int textEncoding, const PageReader& pages = {});

}  // namespace IndexCells
