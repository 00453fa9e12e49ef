#pragma once

#include "carving/SQLiteUtils.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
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

// The cells of a page of one kind: the kind's head layout is known when the loop is compiled.
template <Type kType, class Emit>
std::int64_t ForEachCellExtentOf(ByteView page, std::int64_t headerOffset, std::int64_t usable,
                                 Emit& emit) {
    constexpr bool kInterior = kType == Type::InteriorIndex || kType == Type::InteriorTable;
    constexpr bool kHasPayload = kType != Type::InteriorTable;
    constexpr bool kHasRowId = kType == Type::InteriorTable || kType == Type::LeafTable;
    const std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(page.size()), usable);
    const std::int64_t arrayStart = headerOffset + (kInterior ? 12 : 8);
    const std::int64_t count = ReadBigEndian16(page.data() + headerOffset + 3);
    const std::int64_t arrayEnd = arrayStart + 2 * count;
    if (arrayEnd > size) return 0;
    const std::uint8_t* base = page.data();
    const std::uint8_t* end = base + size;
    // Most payloads fit the page whole: their local size is worked out without a division.
    const std::int64_t maxLocal = !kHasPayload                  ? 0
                                  : kType == Type::LeafTable    ? usable - 35
                                                                : ((usable - 12) * 64 / 255) - 23;
    std::int64_t handed = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t start = ReadBigEndian16(base + arrayStart + 2 * i);
        if (start < arrayEnd || start >= size) continue;
        const std::uint8_t* p = base + start;
        if constexpr (kInterior) {
            if (end - p < 4) continue;
            p += 4;
        }
        std::uint64_t payload = 0;
        int taken = 0;
        if constexpr (kHasPayload) {
            if ((taken = ReadVarint(p, end, payload)) == 0) continue;
            p += taken;
        }
        if constexpr (kHasRowId) {
            std::uint64_t rowId = 0;
            if ((taken = ReadVarint(p, end, rowId)) == 0) continue;
            p += taken;
        }
        std::int64_t length = p - (base + start);
        if constexpr (kHasPayload) {
            const std::int64_t local = payload <= static_cast<std::uint64_t>(maxLocal)
                                           ? static_cast<std::int64_t>(payload)
                                           : LocalPayloadSize(kType, payload, usable);
            length += local;
            if (static_cast<std::uint64_t>(local) < payload) {
                if (start + length + 4 > size) continue;
                length += 4;
            }
        }
        // SQLite never gives a cell fewer than 4 bytes.
        const std::int64_t cellEnd = start + std::max<std::int64_t>(length, 4);
        if (cellEnd > size) continue;
        emit(start, cellEnd);
        ++handed;
    }
    return handed;
}

}  // namespace detail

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
