/*
 * Reads SQLite b-tree pages: it classifies a page by its header's flag byte, decodes the cell
 * pointer array into cells with their payload sizes, row ids and overflow links, and checks
 * whether a table leaf's content area is wholly explained by its cells, freeblocks and fragment
 * count. MarkCells fills two bitsets, one for the bytes the cells cover and one for where cells
 * start, and TableLeafAccountedFor reads the first, so it must run after MarkCells on the same
 * page with the header at offset 0. ForEachWordOf and CountBits walk those bitsets a 64-bit word
 * at a time.
 */
#include "carving/BTreePage.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace BTreePage {

namespace {

bool IsInterior(Type type) {
    return type == Type::InteriorIndex || type == Type::InteriorTable;
}

// Calls each(word, mask) for every word of a set of bits (a bit per byte of a page) that the bytes
// [from, to) touch, with mask holding their bits in that word. from < to.
template <class Each>
void ForEachWordOf(std::size_t from, std::size_t to, Each&& each) {
    // Example: from 70, to 130 gives words 1 and 2; head keeps bits 6 to 63 of word 1 (bytes 70 to
    // 127) and tail keeps bits 0 and 1 of word 2 (bytes 128 and 129).
    const std::size_t first = from / 64;
    const std::size_t last = (to - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    // The shift is 63 minus a value in 0..63, so it never reaches 64.
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
    if (first == last) {
        each(first, head & tail);
        return;
    }
    each(first, head);
    for (std::size_t w = first + 1; w < last; ++w) each(w, ~std::uint64_t{0});
    each(last, tail);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The target attribute lets this one function use the popcnt instruction; it is only called once
// the CPU check below has passed.
__attribute__((target("popcnt"))) std::int64_t CountBitsFast(const std::uint64_t* words,
                                                              std::size_t count) {
    std::int64_t bits = 0;
    for (std::size_t w = 0; w < count; ++w) bits += __builtin_popcountll(words[w]);
    return bits;
}
#endif

// The bits set in words[0, count). With the processor's own count where it has one: the
// baseline's std::popcount is a library call per word.
std::int64_t CountBits(const std::uint64_t* words, std::size_t count) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // A function-local static is initialised once, so the CPU is probed only on the first call.
    static const bool fast = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    if (fast) return CountBitsFast(words, count);
#endif
    std::int64_t bits = 0;
    for (std::size_t w = 0; w < count; ++w) bits += std::popcount(words[w]);
    return bits;
}

}  // namespace

std::optional<Type> TypeOf(ByteView page, std::int64_t headerOffset) {
    // Eight bytes is the smallest header, a leaf's.
    if (headerOffset < 0 || headerOffset + 8 > static_cast<std::int64_t>(page.size()))
        return std::nullopt;
    switch (page[static_cast<std::size_t>(headerOffset)]) {
        case 2:
            return Type::InteriorIndex;
        case 5:
            return Type::InteriorTable;
        case 10:
            return Type::LeafIndex;
        case 13:
            return Type::LeafTable;
        default:
            return std::nullopt;
    }
}

// Uses SQLite's spill rule. Example, usable 4096 and a table leaf: maxLocal is 4061 and minLocal
// is 4084*32/255-23 = 489; a payload of 10000 gives spill (10000-489)%4092 = 1327, so 1816 bytes
// stay local.
std::int64_t LocalPayloadSize(Type type, std::uint64_t payloadSize, std::int64_t usable) {
    const std::int64_t maxLocal =
        type == Type::LeafTable ? usable - 35 : ((usable - 12) * 64 / 255) - 23;
    const std::int64_t minLocal = ((usable - 12) * 32 / 255) - 23;
    // Guards against bounds that are not positive, which a small usable size would give.
    if (maxLocal <= 0 || minLocal <= 0) return 0;
    if (payloadSize <= static_cast<std::uint64_t>(maxLocal))
        return static_cast<std::int64_t>(payloadSize);
    const std::uint64_t spill = (payloadSize - static_cast<std::uint64_t>(minLocal)) %
                                static_cast<std::uint64_t>(usable - 4);
    const std::int64_t local = minLocal + static_cast<std::int64_t>(spill);
    return local <= maxLocal ? local : minLocal;
}

// Only interior headers are 12 bytes long and hold the right child at offset 8; any other page, or
// a cut-off header, yields 0.
std::int64_t RightChild(ByteView page, std::int64_t headerOffset) {
    const auto type = TypeOf(page, headerOffset);
    if (!type || !IsInterior(*type) || headerOffset + 12 > static_cast<std::int64_t>(page.size()))
        return 0;
    return ReadBigEndian32(page.data() + headerOffset + 8);
}

std::vector<Cell> Cells(ByteView page, std::int64_t headerOffset, std::int64_t usable) {
    std::vector<Cell> cells;
    const auto type = TypeOf(page, headerOffset);
    // Bytes past usable are not part of the cell area, so nothing is read beyond this bound.
    const std::int64_t size =
        std::min<std::int64_t>(static_cast<std::int64_t>(page.size()), usable);
    // 480 is the smallest usable size SQLite allows, and it keeps minLocal positive.
    if (!type || usable < 480) return cells;
    const std::int64_t pageHeader = IsInterior(*type) ? 12 : 8;
    const std::int64_t arrayStart = headerOffset + pageHeader;
    const std::int64_t count = ReadBigEndian16(page.data() + headerOffset + 3);
    const std::int64_t arrayEnd = arrayStart + 2 * count;
    if (arrayEnd > size) return cells;
    const std::uint8_t* end = page.data() + size;
    cells.reserve(static_cast<std::size_t>(count));
    // Most payloads fit the page whole: the local size is then the payload's, worked out
    // without a division.
    const std::int64_t maxLocal = detail::MaxLocal(*type, usable);
    for (std::int64_t i = 0; i < count; ++i) {
        Cell cell;
        cell.start = ReadBigEndian16(page.data() + arrayStart + 2 * i);
        // A pointer into the pointer array itself, or past the area, skips only that cell; later
        // cells are still read.
        if (cell.start < arrayEnd || cell.start >= size) continue;
        const std::uint8_t* p = page.data() + cell.start;
        if (IsInterior(*type)) {
            if (end - p < 4) continue;
            cell.leftChild = ReadBigEndian32(p);
            p += 4;
        }
        std::uint64_t value = 0;
        int taken = 0;
        if (*type != Type::InteriorTable) {
            // A zero count means no varint could be read before end, and the cell is dropped.
            if ((taken = ReadVarint(p, end, value)) == 0) continue;
            cell.payloadSize = value;
            p += taken;
        }
        // Table pages carry a row id; on interior table pages it is the only field after the child
        // pointer.
        if (*type == Type::InteriorTable || *type == Type::LeafTable) {
            if ((taken = ReadVarint(p, end, value)) == 0) continue;
            cell.rowId = static_cast<std::int64_t>(value);
            p += taken;
        }
        std::int64_t length = p - (page.data() + cell.start);
        cell.payloadStart = cell.start + length;
        if (*type != Type::InteriorTable) {
            cell.localSize = cell.payloadSize <= static_cast<std::uint64_t>(maxLocal)
                                 ? static_cast<std::int64_t>(cell.payloadSize)
                                 : LocalPayloadSize(*type, cell.payloadSize, usable);
            length += cell.localSize;
            // Only a payload that does not fit locally is followed by a 4-byte overflow page
            // number.
            if (static_cast<std::uint64_t>(cell.localSize) < cell.payloadSize) {
                if (cell.start + length + 4 > size) continue;
                cell.overflowPage = ReadBigEndian32(page.data() + cell.start + length);
                length += 4;
            }
        }
        // SQLite never gives a cell fewer than 4 bytes.
        cell.end = cell.start + std::max<std::int64_t>(length, 4);
        if (cell.end > size) continue;
        cells.push_back(cell);
    }
    return cells;
}

// Needs the header at offset 0 and a page of exactly usable bytes; each branch calls a version of
// the check built for that page type.
bool ContentAccountedFor(ByteView page, std::int64_t usable, std::vector<std::uint64_t>& starts) {
    const auto type = TypeOf(page, 0);
    if (!type || usable < 480 || static_cast<std::int64_t>(page.size()) != usable) return false;
    switch (*type) {
        case Type::InteriorIndex:
            return detail::ContentAccountedForOf<Type::InteriorIndex>(page, usable, starts);
        case Type::InteriorTable:
            return detail::ContentAccountedForOf<Type::InteriorTable>(page, usable, starts);
        case Type::LeafIndex:
            return detail::ContentAccountedForOf<Type::LeafIndex>(page, usable, starts);
        case Type::LeafTable:
            return detail::ContentAccountedForOf<Type::LeafTable>(page, usable, starts);
    }
    return false;
}

CellMarks MarkCells(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                    std::vector<std::uint64_t>& covered, std::vector<std::uint64_t>& starts) {
    // One word holds the remainder bytes and one is spare, so every bit index below page.size()
    // lands inside the vectors.
    const std::size_t words = page.size() / 64 + 2;
    covered.assign(words, 0);
    starts.assign(words, 0);
    std::uint64_t* bytes = covered.data();
    std::uint64_t* begins = starts.data();
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    std::int64_t taken = 0;
    const std::int64_t cells = ForEachCellExtent(
        page, headerOffset, usable, [&](std::int64_t start, std::int64_t end) {
            const auto at = static_cast<std::size_t>(start);
            begins[at / 64] |= std::uint64_t{1} << (at % 64);
            lowest = std::min(lowest, start);
            // Overlapping cells are counted twice here but marked once in covered, and
            // TableLeafAccountedFor compares the two to find overlaps.
            taken += end - start;
            ForEachWordOf(at, static_cast<std::size_t>(end),
                          [&](std::size_t w, std::uint64_t mask) { bytes[w] |= mask; });
        });
    return {cells, lowest, taken};
}

// marks and covered must come from MarkCells on this same page with headerOffset 0.
bool TableLeafAccountedFor(ByteView page, std::int64_t usable, const CellMarks& marks,
                           const std::vector<std::uint64_t>& covered) {
    const auto size = static_cast<std::int64_t>(page.size());
    if (TypeOf(page, 0) != Type::LeafTable || usable < 480 || size != usable ||
        static_cast<std::int64_t>(covered.size()) * 64 < size)
        return false;
    const std::uint8_t* base = page.data();
    const std::int64_t count = ReadBigEndian16(base + 3);
    std::int64_t contentStart = ReadBigEndian16(base + 5);
    // In SQLite a stored content start of 0 means 65536.
    if (contentStart == 0) contentStart = 65536;
    // The pointer array must end before the content area begins.
    if (8 + 2 * count > contentStart || contentStart > size) return false;
    // The cells share no byte where the bytes marked are as many as the cells take.
    if (marks.cells != count || marks.lowest < contentStart ||
        CountBits(covered.data(), covered.size()) != marks.bytes)
        return false;
    // The content area's bytes that no cell takes; the blocks take theirs from these, and the
    // rest are fragments.
    std::int64_t left = size - contentStart - marks.bytes;
    // The freeblock chain starts at header offset 1 and ends at a next offset of 0; each block
    // must lie in the content area and touch no cell byte.
    for (std::int64_t at = ReadBigEndian16(base + 1); at != 0;) {
        const auto block = detail::FreeblockAt(base, at, size);
        if (at < contentStart || !block) return false;
        std::uint64_t onCells = 0;
        ForEachWordOf(static_cast<std::size_t>(at), static_cast<std::size_t>(at + block->length),
                      [&](std::size_t w, std::uint64_t mask) { onCells |= covered[w] & mask; });
        if (onCells != 0) return false;
        left -= block->length;
        at = block->next;
    }
    // The bytes still unexplained must match the fragmented-byte count in header byte 7. Example:
    // size 4096, content start 3000, cells taking 1000 and freeblocks taking 90 leave 6, so byte 7
    // must be 6.
    return left == base[7];
}

}  // namespace BTreePage
