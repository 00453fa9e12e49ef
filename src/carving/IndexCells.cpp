/*
 * Reads the records of SQLite index b-tree cells into Entry values. ReadRecordHeader parses a
 * record's length varint and its serial types, and ReadValue decodes one value from its serial
 * type. TakeValues walks the types in order, moving past each value's content width. ReadRecord
 * joins a header to its values. ReadCell first gathers a cell's payload from the page and its
 * overflow chain through the PageReader, and ReadPage runs ReadCell over each cell of a leaf or
 * interior index page.
 */
#include "carving/IndexCells.h"

#include <algorithm>
#include <bit>
#include <string>
#include <unordered_set>

bool ReadRecordHeader(ByteView bytes, std::int64_t at, std::size_t mostTypes, RecordHeader& header) {
    // Cleared before any early return, so a header that fails leaves an empty list behind.
    header.types.clear();
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (at < 0 || at >= size) return false;
    std::uint64_t length = 0;
    const int taken = ReadVarint(bytes.data() + at, bytes.data() + size, length);
    // The length counts its own varint bytes and must end within the bytes. For example, a length
    // byte of 0x03 takes 1 byte and leaves 2 bytes of serial types.
    if (taken == 0 || length < static_cast<std::uint64_t>(taken) ||
        length > static_cast<std::uint64_t>(size - at))
        return false;
    header.lengthBytes = taken;
    header.length = static_cast<std::int64_t>(length);
    const std::uint8_t* end = bytes.data() + at + header.length;
    for (const std::uint8_t* p = bytes.data() + at + taken; p < end;) {
        // Checked before each type is read, so exactly mostTypes types pass and one more fails.
        if (header.types.size() == mostTypes) return false;
        std::uint64_t type = 0;
        const int n = ReadVarint(p, end, type);
        if (n == 0) return false;
        header.types.push_back(type);
        p += n;
    }
    return true;
}

namespace IndexCells {

namespace {

// Reads the values of those types from `at` on into the entry, until one does not lie whole in
// the bytes.
void TakeValues(ByteView bytes, std::int64_t at, std::span<const std::uint64_t> types,
                int textEncoding, Entry& entry) {
    entry.values.reserve(types.size());
    for (const std::uint64_t type : types) {
        auto value = ReadValue(bytes, at, type, textEncoding);
        if (!value) {
            entry.whole = false;
            return;
        }
        entry.values.push_back(std::move(*value));
        // The min keeps a serial type above INT64_MAX from wrapping negative when it is cast.
        at += ContentWidth(static_cast<std::int64_t>(std::min<std::uint64_t>(type, INT64_MAX)));
    }
    // Reached only when every type was read, because an early return above leaves rowId empty.
    if (!entry.values.empty() && entry.values.back().isInteger())
        entry.rowId = entry.values.back().asInteger();
}

}  // namespace

std::optional<ColumnValue> ReadValue(ByteView bytes, std::int64_t at, std::uint64_t serialType,
                                     int textEncoding) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // An offset equal to the size is allowed, so a zero-width value such as NULL or the constants
    // 0 and 1 can sit at the very end.
    if (at < 0 || at > size) return std::nullopt;
    // A length beyond any page's bytes is not read (and not worked out in a signed width).
    if (serialType >= 12 && (serialType - 12) / 2 > static_cast<std::uint64_t>(size - at))
        return std::nullopt;
    const std::int64_t width = ContentWidth(static_cast<std::int64_t>(serialType));
    if (width > size - at) return std::nullopt;
    const std::uint8_t* p = bytes.data() + at;
    switch (serialType) {
        case 0:
        case 10:
        case 11:
            return ColumnValue();
        case 7:
            // Type 7 holds the 8 bytes of a big-endian IEEE double, taken bit for bit.
            return ColumnValue(std::bit_cast<double>(static_cast<std::uint64_t>(ReadBigEndianSigned(p, 8))));
        case 8:
            return ColumnValue(std::int64_t{0});
        case 9:
            return ColumnValue(std::int64_t{1});
        default:
            break;
    }
    // Types 1 to 6 are signed big-endian integers of the width ContentWidth gives.
    if (serialType < 7) return ColumnValue(ReadBigEndianSigned(p, static_cast<int>(width)));
    const ByteView content(p, static_cast<std::size_t>(width));
    // From 12 on, an even type is a blob and an odd type is text.
    if (serialType % 2 == 0) return ColumnValue(Bytes(content.begin(), content.end()));
    if (textEncoding == 2 || textEncoding == 3) {
        std::string text;
        DecodeUtf16Text(content, textEncoding == 2, text);
        return ColumnValue(std::move(text));
    }
    // UTF-8, and any other encoding number, is copied byte for byte.
    return ColumnValue(std::string(content.begin(), content.end()));
}

Entry ReadValues(ByteView bytes, std::int64_t valuesStart, std::span<const std::uint64_t> types,
                 int textEncoding) {
    Entry entry;
    TakeValues(bytes, valuesStart, types, textEncoding, entry);
    return entry;
}

std::optional<Entry> ReadRecord(ByteView record, int textEncoding) {
    RecordHeader header;
    // Each serial type takes at least one byte, so the record's size is a cap that no valid header
    // can exceed.
    if (!ReadRecordHeader(record, 0, record.size(), header)) return std::nullopt;
    Entry entry;
    // Values start right after the header, at its full length from the record's start.
    TakeValues(record, header.length, header.types, textEncoding, entry);
    return entry;
}

std::optional<Entry> ReadCell(ByteView page, const BTreePage::Cell& cell, std::int64_t usable,
                              int textEncoding, const PageReader& pages) {
    const auto size = static_cast<std::int64_t>(page.size());
    // The part stored on the page must lie wholly within the page's bytes.
    if (cell.payloadStart < 0 || cell.localSize < 0 || cell.localSize > size - cell.payloadStart)
        return std::nullopt;
    Bytes payload(page.begin() + cell.payloadStart,
                  page.begin() + cell.payloadStart + cell.localSize);
    // The chain holds what the page could not: each page of it gives all but its first 4 bytes
    // (the next page's number). A page met twice ends it, and so does a payload as long as
    // the cell says: a hostile length reads no more than the file's pages.
    if (pages && cell.overflowPage != 0 && usable > 4) {
        std::unordered_set<std::int64_t> seen;
        std::vector<std::uint8_t> next;
        for (std::int64_t overflow = cell.overflowPage;
             overflow != 0 && payload.size() < cell.payloadSize;) {
            if (!seen.insert(overflow).second || !pages(overflow, next)) break;
            const std::uint64_t rest = cell.payloadSize - payload.size();
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(
                rest, static_cast<std::uint64_t>(usable - 4)));
            // A page read shorter than its 4-byte link plus the share taken ends the chain. For
            // example, with payloadSize 5000, 1000 bytes local and usable 4096, the first page
            // gives 4092 bytes and the next gives 8.
            if (next.size() < 4 + take) break;
            payload.insert(payload.end(), next.begin() + 4,
                           next.begin() + 4 + static_cast<std::ptrdiff_t>(take));
            // A next page number of 0 ends the loop.
            overflow = ReadBigEndian32(next.data());
        }
    }
    // A short payload is still parsed. Values past its end mark the entry as not whole, but a
    // header cut short yields nothing.
    auto entry = ReadRecord(ByteView(payload.data(), payload.size()), textEncoding);
    if (!entry) return std::nullopt;
    entry->leftChild = cell.leftChild;
    return entry;
}

std::vector<Entry> ReadPage(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                            int textEncoding, const PageReader& pages) {
    std::vector<Entry> entries;
    const auto type = BTreePage::TypeOf(page, headerOffset);
    if (type != BTreePage::Type::LeafIndex && type != BTreePage::Type::InteriorIndex)
        return entries;
    // Cells whose entry cannot be read are skipped, so there can be fewer entries than cells.
    for (const BTreePage::Cell& cell : BTreePage::Cells(page, headerOffset, usable))
        if (auto entry = ReadCell(page, cell, usable, textEncoding, pages))
            entries.push_back(std::move(*entry));
    return entries;
}

}  // namespace IndexCells
