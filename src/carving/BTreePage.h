#pragma once

#include "carving/SQLiteUtils.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// One b-tree page of a database file as the file format lays it out: its type, its cells (from
// the cell pointer array) and where each cell's bytes lie. Every offset read is checked against
// the page; a pointer or a size that leads out of the page ends that cell, not the reading.
namespace BTreePage {

enum class Type : std::uint8_t {
    InteriorIndex = 2,
    InteriorTable = 5,
    LeafIndex = 10,
    LeafTable = 13,
};

// Where the page's own header starts: 100 on page 1 (behind the file header), else 0.
inline std::int64_t HeaderOffset(std::int64_t pageNumber) {
    return pageNumber == 1 ? 100 : 0;
}

// The page's type, when its type byte names a b-tree page.
std::optional<Type> TypeOf(ByteView page, std::int64_t headerOffset);

// One cell: the bytes it takes on the page, [start, end), and what its head says.
struct Cell {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t leftChild = 0;     // interior pages
    std::int64_t rowId = 0;         // table pages
    std::uint64_t payloadSize = 0;  // leaf table and index pages
    std::int64_t payloadStart = 0;  // where the payload's bytes on the page begin
    std::int64_t localSize = 0;     // payload bytes on the page
    std::int64_t overflowPage = 0;  // the first overflow page, 0 for none
};

// The cells the page's cell pointer array lists, in that order. `usable` is the page size less
// the reserved bytes at the end of each page. A cell whose pointer or extent lies outside the
// page is left out.
std::vector<Cell> Cells(ByteView page, std::int64_t headerOffset, std::int64_t usable);

// Only where each of those cells lies: emit(start, end) for each, in the order of the array,
// without the rest of its head. Answers how many cells were handed over.
template <class Emit>
std::int64_t ForEachCellExtent(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                               Emit&& emit);

// The right-most child of an interior page; 0 for other pages.
std::int64_t RightChild(ByteView page, std::int64_t headerOffset);

// How many payload bytes of a cell lie on its page, by the file format's rule for pages of
// that kind; the rest goes to overflow pages.
std::int64_t LocalPayloadSize(Type type, std::uint64_t payloadSize, std::int64_t usable);

namespace detail {

// Where the cell of a page of one kind that begins at `start` ends (past its local payload and
// the number of its first overflow page); -1 where its head or its bytes leave the first `size`
// bytes of the page. maxLocal: the kind's largest local payload.
template <Type kType>
std::int64_t CellEnd(const std::uint8_t* base, std::int64_t start, std::int64_t size,
                     std::int64_t usable, std::int64_t maxLocal) {
    constexpr bool kInterior = kType == Type::InteriorIndex || kType == Type::InteriorTable;
    constexpr bool kHasPayload = kType != Type::InteriorTable;
    constexpr bool kHasRowId = kType == Type::InteriorTable || kType == Type::LeafTable;
    const std::uint8_t* end = base + size;
    const std::uint8_t* p = base + start;
    if constexpr (kInterior) {
        if (end - p < 4) return -1;
        p += 4;
    }
    std::uint64_t payload = 0;
    int taken = 0;
    if constexpr (kHasPayload) {
        if ((taken = ReadVarint(p, end, payload)) == 0) return -1;
        p += taken;
    }
    if constexpr (kHasRowId) {
        std::uint64_t rowId = 0;
        if ((taken = ReadVarint(p, end, rowId)) == 0) return -1;
        p += taken;
    }
    std::int64_t length = p - (base + start);
    if constexpr (kHasPayload) {
        const std::int64_t local = payload <= static_cast<std::uint64_t>(maxLocal)
                                       ? static_cast<std::int64_t>(payload)
                                       : LocalPayloadSize(kType, payload, usable);
        length += local;
        if (static_cast<std::uint64_t>(local) < payload) {
            if (start + length + 4 > size) return -1;
            length += 4;
        }
    }
    // SQLite never gives a cell fewer than 4 bytes.
    const std::int64_t cellEnd = start + std::max<std::int64_t>(length, 4);
    return cellEnd > size ? -1 : cellEnd;
}

// The largest local payload of a page of that kind (0 for interior table pages, which have
// none).
constexpr std::int64_t MaxLocal(Type type, std::int64_t usable) {
    return type == Type::InteriorTable ? 0
           : type == Type::LeafTable   ? usable - 35
                                       : ((usable - 12) * 64 / 255) - 23;
}

// The cells of a page of one kind: the kind's head layout is known when the loop is compiled.
template <Type kType, class Emit>
std::int64_t ForEachCellExtentOf(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                                 Emit& emit) {
    constexpr bool kInterior = kType == Type::InteriorIndex || kType == Type::InteriorTable;
    const std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(page.size()), usable);
    const std::int64_t arrayStart = headerOffset + (kInterior ? 12 : 8);
    const std::int64_t count = ReadBigEndian16(page.data() + headerOffset + 3);
    const std::int64_t arrayEnd = arrayStart + 2 * count;
    if (arrayEnd > size) return 0;
    const std::uint8_t* base = page.data();
    const std::int64_t maxLocal = MaxLocal(kType, usable);
    std::int64_t handed = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t start = ReadBigEndian16(base + arrayStart + 2 * i);
        if (start < arrayEnd || start >= size) continue;
        const std::int64_t cellEnd = CellEnd<kType>(base, start, size, usable, maxLocal);
        if (cellEnd < 0) continue;
        emit(start, cellEnd);
        ++handed;
    }
    return handed;
}

// A block of a page's freeblock chain that begins at `at`: its length and where the next block
// begins (0 at the chain's end). None where it leaves the page's `size` bytes, takes fewer than
// 4 bytes, or the next block does not lie behind it (a chain that loops or overlaps itself).
struct Freeblock {
    std::int64_t length = 0;
    std::int64_t next = 0;
};
inline std::optional<Freeblock> FreeblockAt(const std::uint8_t* base, std::int64_t at,
                                            std::int64_t size) {
    if (at + 4 > size) return std::nullopt;
    const Freeblock block{ReadBigEndian16(base + at + 2), ReadBigEndian16(base + at)};
    if (block.length < 4 || at + block.length > size ||
        (block.next != 0 && block.next < at + block.length))
        return std::nullopt;
    return block;
}

// The listed cells of a leaf index page, its freeblock chain and its content area's bounds,
// taken in any order: the bytes where the cells and blocks begin and those where they end are
// kept as two sets of bits, the content area's first byte counted as an end and the page's end as
// a beginning. Where no two begin at the same byte, there are as many ends as beginnings (n + 1
// for n cells and blocks), so where the two sets are equal no two end at one byte either: each
// piece begins where another ends, from the content area's start to the page's end, with no
// byte left over and none taken twice. Where the sets differ, the ends and the beginnings that do
// not meet must take turns by position, an end first, for no two pieces to overlap; the bytes
// from each such end to the beginning after it are fragment bytes, `fragments` of them in all.
// Unlike a walk from one cell to the next, no cell waits for the one before it: an index page
// holds many small cells, in any order.
inline bool IndexContentTiled(ByteView page, std::int64_t usable, std::int64_t count,
                              std::int64_t contentStart, std::int64_t firstBlock,
                              std::int64_t fragments, std::vector<std::uint64_t>& bits) {
    const auto size = static_cast<std::int64_t>(page.size());
    const std::uint8_t* base = page.data();
    // Bit `size` (the page's end) lies one past the page's bytes.
    const auto words = static_cast<std::size_t>(size / 64 + 1);
    bits.assign(2 * words, 0);
    std::uint64_t* begins = bits.data();
    std::uint64_t* ends = begins + words;
    // The bits of beginnings marked a second time.
    std::uint64_t again = 0;
    const auto mark = [&](std::int64_t start, std::int64_t end) {
        std::uint64_t& begin = begins[static_cast<std::size_t>(start) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (start & 63);
        again |= begin & bit;
        begin |= bit;
        ends[static_cast<std::size_t>(end) >> 6] |= std::uint64_t{1} << (end & 63);
    };
    const std::int64_t maxLocal = MaxLocal(Type::LeafIndex, usable);
    const std::uint8_t* pointers = base + 8;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t start = ReadBigEndian16(pointers + 2 * i);
        if (start < contentStart || start >= size) return false;
        // Most index entries are short: a payload length of one byte, the payload all on the
        // page, and never fewer than 4 bytes in all.
        const std::int64_t head = base[start];
        const std::int64_t end = head < 0x80 && head <= maxLocal
                                     ? start + std::max<std::int64_t>(head + 1, 4)
                                     : CellEnd<Type::LeafIndex>(base, start, size, usable, maxLocal);
        if (end < 0 || end > size) return false;
        mark(start, end);
    }
    // The chain, each block after the one before it (so that it cannot loop).
    for (std::int64_t at = firstBlock; at != 0;) {
        const auto block = FreeblockAt(base, at, size);
        if (at < contentStart || !block) return false;
        mark(at, at + block->length);
        at = block->next;
    }
    // Every piece ends past where it begins, so no end falls on the content area's first byte,
    // nor a beginning on the page's end.
    mark(size, contentStart);
    if (again != 0) return false;
    std::uint64_t differ = 0;
    for (std::size_t w = 0; w < words; ++w) differ |= begins[w] ^ ends[w];
    if (differ == 0) return fragments == 0;
    // An end that no beginning meets opens a run of fragment bytes, a beginning that meets no end
    // closes it. Turns taken, an end first, never leave more beginnings than ends, and there are
    // never fewer (no two begin at one byte): the last run is always closed.
    bool open = false;
    std::int64_t between = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t opens = ends[w] & ~begins[w];
        for (std::uint64_t left = begins[w] ^ ends[w]; left != 0; left &= left - 1) {
            const int bit = std::countr_zero(left);
            const bool opening = (opens >> bit) & 1;
            if (opening == open) return false;
            open = opening;
            const auto at = static_cast<std::int64_t>(w * 64) + bit;
            between += opening ? -at : at;
        }
    }
    return between == fragments;
}

// Whether the content area of a page of one kind (no file header before it) is filled exactly
// by its cells, its freeblock chain and its fragment bytes, in order (a leaf index page's in any
// order: IndexContentTiled): see ContentAccountedFor.
template <Type kType>
bool ContentAccountedForOf(ByteView page, std::int64_t usable, std::vector<std::uint64_t>& starts) {
    constexpr bool kInterior = kType == Type::InteriorIndex || kType == Type::InteriorTable;
    const auto size = static_cast<std::int64_t>(page.size());
    const std::uint8_t* base = page.data();
    const std::int64_t count = ReadBigEndian16(base + 3);
    const std::int64_t arrayEnd = (kInterior ? 12 : 8) + 2 * count;
    std::int64_t contentStart = ReadBigEndian16(base + 5);
    if (contentStart == 0) contentStart = 65536;
    if (arrayEnd > contentStart || contentStart > size) return false;
    if constexpr (kType == Type::LeafIndex)
        return IndexContentTiled(page, usable, count, contentStart, ReadBigEndian16(base + 1),
                                 base[7], starts);
    // The listed cells' starts, each once, all in the content area.
    starts.assign(static_cast<std::size_t>(size / 64 + 1), 0);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t start = ReadBigEndian16(base + arrayEnd - 2 * count + 2 * i);
        if (start < contentStart || start >= size) return false;
        std::uint64_t& word = starts[static_cast<std::size_t>(start) / 64];
        const std::uint64_t bit = std::uint64_t{1} << (start % 64);
        if (word & bit) return false;
        word |= bit;
    }
    const std::int64_t maxLocal = MaxLocal(kType, usable);
    std::int64_t fragments = base[7];
    std::int64_t nextBlock = ReadBigEndian16(base + 1);
    std::int64_t cells = 0;
    for (std::int64_t at = contentStart; at < size;) {
        if (at == nextBlock) {
            const auto block = FreeblockAt(base, at, size);
            if (!block) return false;
            nextBlock = block->next;
            at += block->length;
        } else if ((starts[static_cast<std::size_t>(at) / 64] >> (at % 64)) & 1) {
            const std::int64_t end = CellEnd<kType>(base, at, size, usable, maxLocal);
            if (end < 0) return false;
            ++cells;
            at = end;
        } else {
            if (fragments-- == 0) return false;
            ++at;
        }
    }
    return cells == count && nextBlock == 0 && fragments == 0;
}

}  // namespace detail

// Whether every byte of the content area of a page (one with no file header before it, whose
// usable size is its size) is accounted for: from the content start to the page's end, its
// listed cells, the blocks of its freeblock chain (in the chain's order) and as many fragment
// bytes as its header counts follow one another with no byte left over and none taken twice, and
// every cell the cell pointer array lists is among them, listed once. starts: room for the work.
bool ContentAccountedFor(ByteView page, std::int64_t usable, std::vector<std::uint64_t>& starts);

// What marking the cells of a page (MarkCells) found out about them together.
struct CellMarks {
    // The cells marked: those the cell pointer array lists whose bytes lie inside the page.
    std::int64_t cells = 0;
    // Where the first of them by position begins (the largest value where none was marked).
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    // How many bytes they take, in all.
    std::int64_t bytes = 0;
};

// Marks the cells of a page, as ForEachCellExtent finds them, in two sets of bits with a bit for
// each byte of the page and one word more (so that a search for the next bit may read a word
// past the page): in `covered` the bytes some cell takes, in `starts` those where one begins.
CellMarks MarkCells(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                    std::vector<std::uint64_t>& covered, std::vector<std::uint64_t>& starts);

// What ContentAccountedFor answers for a table's leaf, from the marks MarkCells made of its cells
// (with the same usable size, no file header before the page) rather than by measuring each cell
// again: every listed cell was marked, in the content area, no two sharing a byte; each block of
// the freeblock chain lies in the content area behind the one before it and on no cell's byte;
// and the content area's bytes that neither a cell nor a block takes are as many as the page's
// header counts as fragments.
bool TableLeafAccountedFor(ByteView page, std::int64_t usable, const CellMarks& marks,
                           const std::vector<std::uint64_t>& covered);

template <class Emit>
std::int64_t ForEachCellExtent(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                               Emit&& emit) {
    const auto type = TypeOf(page, headerOffset);
    if (!type || usable < 480) return 0;
    switch (*type) {
        case Type::InteriorIndex:
            return detail::ForEachCellExtentOf<Type::InteriorIndex>(page, headerOffset, usable, emit);
        case Type::InteriorTable:
            return detail::ForEachCellExtentOf<Type::InteriorTable>(page, headerOffset, usable, emit);
        case Type::LeafIndex:
            return detail::ForEachCellExtentOf<Type::LeafIndex>(page, headerOffset, usable, emit);
        case Type::LeafTable:
            return detail::ForEachCellExtentOf<Type::LeafTable>(page, headerOffset, usable, emit);
    }
    return 0;
}

}  // namespace BTreePage
