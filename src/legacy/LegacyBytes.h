#pragma once

#include "common/Status.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The bytes of a whole database file as the older carving routines slide over them. Every
// read is bounded by the end of the data: a byte outside reads as 0, and a run that does not
// lie wholly inside is refused, so a record header near the end of a file (or a length that
// runs past it) never reads beyond the data.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit FileBytes(std::string_view text)
        : data_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The length as the routines count offsets (a file is far below 2^63 bytes).
    std::int64_t length() const { return static_cast<std::int64_t>(size_); }
    bool empty() const { return size_ == 0; }

    // The byte at offset, 0 when the offset lies outside the data.
    std::uint8_t operator[](std::int64_t offset) const {
        return offset >= 0 && static_cast<std::uint64_t>(offset) < size_ ? data_[offset] : 0;
    }
    // Whether count bytes from offset lie wholly inside the data (overflow-safe).
    bool has(std::int64_t offset, std::int64_t count) const {
        return offset >= 0 && count >= 0 && static_cast<std::uint64_t>(offset) <= size_ &&
               static_cast<std::uint64_t>(count) <= size_ - static_cast<std::uint64_t>(offset);
    }
    // The count bytes at offset; empty unless they lie wholly inside.
    std::string_view text(std::int64_t offset, std::int64_t count) const {
        if (!has(offset, count)) return {};
        return {reinterpret_cast<const char*>(data_ + offset), static_cast<std::size_t>(count)};
    }
    // Whether the bytes from offset are the pattern's, where a kAnyByte in the pattern matches
    // every byte; false when the pattern does not lie wholly inside.
    static constexpr int kAnyByte = -1;
    bool matches(std::int64_t offset, std::initializer_list<int> pattern) const {
        if (!has(offset, static_cast<std::int64_t>(pattern.size()))) return false;
        const std::uint8_t* at = data_ + offset;
        for (const int want : pattern) {
            if (want != kAnyByte && *at != want) return false;
            ++at;
        }
        return true;
    }
    // The data from offset on; empty when the offset lies outside.
    FileBytes from(std::int64_t offset) const {
        if (!has(offset, 0)) return {};
        return {data_ + offset, size_ - static_cast<std::size_t>(offset)};
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// A whole file mapped read-only: nothing is copied, and a file of gigabytes costs address
// space rather than memory. The mapping is private and never written; the file is not changed.
class MappedFile {
public:
    MappedFile() = default;
    // The file at path, or the bytes of the reader the name stands for (ReaderFiles); an empty
    // mapping when it cannot be opened or is not a regular file (*status, when given, an
    // IOError that says why) or is empty (a Corruption).
    static MappedFile open(const std::string& path, Status* status = nullptr);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    FileBytes bytes() const { return {static_cast<const std::uint8_t*>(address_), size_}; }
    bool empty() const { return size_ == 0; }
    // Gives back the memory of the pages that lie wholly before `offset`, so that a reader that
    // walks the file once holds a few pages, not the whole file. Reading them again reads the
    // file again.
    void release(std::size_t offset) const;

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
    // Anonymous memory filled from a reader (ReaderFiles), not a mapping of a file.
    bool filled_ = false;
};

// The record format's readers over such bytes, for the routines that read a record header.
//
// A SQLite variable-length integer at offset (at most nine bytes) and its byte count; none when
// it runs past the end of the data.
struct Varint {
    std::int64_t value = 0;
    std::int32_t size = 0;
};
std::optional<Varint> ReadVarint(FileBytes bytes, std::int64_t offset);
// The byte length of a value of the serial type; -1 for the reserved types 10 and 11.
std::int64_t ContentLength(std::int64_t serialType);
// The integer that a column of the serial type (1 to 6, 8 or 9) holds at offset: big-endian and
// signed, as SQLite stores it; none for other types or a value past the end of the data.
std::optional<std::int64_t> IntegerOfType(FileBytes bytes, std::int64_t offset, std::int64_t serialType);
// The row id of a table cell whose record header (its length byte first) starts at headerStart:
// the varint right before it, when the varint before that, the payload's length, is payload.
// None when those bytes were written over (a freed cell's first four bytes hold the free
// block's link and size) or are no such varints.
std::optional<std::int64_t> ConfirmedRowId(FileBytes bytes, std::int64_t headerStart, std::int64_t payload);
// Where the cell begins of a record whose first serial type after the row id's stands at
// firstType, its header headerLength bytes long and its payload `payload` bytes: at its payload's
// length where that, its row id, its header's length and the row id's NULL stand whole before it
// and agree (a live cell, or a freed one whose block the block before it took in); else at the
// head of the free block that took the first four of those bytes and covers the record's bytes on
// its page (of a payload that spills, its local share and the first overflow page's number): the
// payload's length (one to three bytes; three from 16 KiB on) and as much of the row id, the
// header's length and the NULL as fills four bytes, the row id's last bytes kept. None where
// neither stands there. So a later record written over another's values, freed since or not, is
// told.
std::optional<std::int64_t> CellStartBefore(FileBytes bytes, std::int64_t firstType, std::int64_t headerLength,
                                            std::int64_t payload, std::int64_t pageSize);
// The payload length of a record whose header (its length first) starts at headerStart: the
// header's length and the lengths its serial types give the values. None when the header runs
// past the data or holds a type no value has.
std::optional<std::int64_t> RecordPayloadLength(FileBytes bytes, std::int64_t headerStart);
// The four-byte big-endian page number at offset (an overflow page's link, a freelist trunk's
// entries); 0 when it lies outside the data.
std::int64_t PageNumberAt(FileBytes bytes, std::int64_t offset);
// The page size and the usable bytes of each page (the page less its reserved end) that a
// database file's header gives; both 0 when the bytes have no usable header.
struct PageLayout {
    std::int64_t pageSize = 0;
    std::int64_t usable = 0;
};
PageLayout PageLayoutOf(FileBytes file);
// Whether the four bytes at head can be the head of a free block (the next block's offset and
// this block's size, two bytes each) written over a freed cell that reaches to cellEnd: the size
// covers the cell, and the block and the next one lie on the page (of pageSize bytes; 0 when
// unknown, then only the size is judged).
bool FreeBlockHeadAt(FileBytes bytes, std::int64_t head, std::int64_t cellEnd, std::int64_t pageSize);

// Whether a record that begins at `start` and whose values end at `end` ends where a record
// must: on its own page (a cell never crosses one), at the end of that page or of the file,
// before zero bytes, at a free block's head, or where the next cell begins whole (its payload's
// length and row id, then a header that gives that payload's length).
bool EndsWhereARecordMust(FileBytes bytes, std::int64_t start, std::int64_t end, std::int64_t pageSize);

// Reads a carved row of a table upgraded in place (ALTER TABLE added columns, older rows keep
// their fewer ones) at the row's own width: a narrower row read at the table's width takes its
// first values' bytes as serial types and its values from the bytes behind its own. Of the widths
// from `most` columns down to `fewest`: the widest that `confirmed` (the cell's header-length
// byte, payload length and row id agree with it), else the widest whose values (which begin at
// `start`, end at `end(row)`) end where a record must, else the table's. `read(count, row)` reads
// the serial types of `count` columns into row. `cutShort(row)`: whether the table's width is
// taken where no width is confirmed, before the narrower ones that end where a record must (its
// values run into a later row's cell that took the row's end). False where not even the table's
// width reads.
template <class Row, class Read, class Confirmed, class End, class CutShort>
bool ReadAtItsWidth(FileBytes bytes, std::int64_t start, std::int64_t most, std::int64_t fewest,
                    std::int64_t pageSize, Row& row, Read read, Confirmed confirmed, End end, CutShort cutShort) {
    const bool widest = read(most, row);
    if (most <= fewest) return widest;
    std::optional<Row> ending;
    Row narrower;
    for (std::int64_t count = most; count >= fewest; --count) {
        Row& candidate = count == most ? row : narrower;
        if (count == most ? !widest : !read(count, candidate)) continue;
        if (confirmed(candidate)) {
            if (count != most) row = std::move(candidate);
            return true;
        }
        if (!ending && EndsWhereARecordMust(bytes, start, end(candidate), pageSize)) ending = candidate;
    }
    if (widest && cutShort(row)) return true;
    if (ending) row = std::move(*ending);
    return widest || ending.has_value();
}

template <class Row, class Read, class Confirmed, class End>
bool ReadAtItsWidth(FileBytes bytes, std::int64_t start, std::int64_t most, std::int64_t fewest,
                    std::int64_t pageSize, Row& row, Read read, Confirmed confirmed, End end) {
    return ReadAtItsWidth(bytes, start, most, fewest, pageSize, row, read, confirmed, end,
                          [](const Row&) { return false; });
}
