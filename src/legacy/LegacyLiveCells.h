#pragma once

#include "legacy/LegacyBytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Which bytes of a whole database file belong to live rows, read from the file's own pages: the
// cells that the cell pointer array of a b-tree page lists (pages on the freelist and
// pointer-map pages hold none) and the overflow pages that those cells lead to. A record that
// the older routines find inside such bytes is a live row (or a misreading of one), never a
// deleted one.
//
// Bytes that are no database (no usable file header) hold no live cell, so every candidate of
// such data is judged by the routines' own tests alone. Every page, pointer and chain is read
// within the data; a freelist or an overflow chain that loops ends where it meets a page again.
class LegacyLiveCells {
public:
    LegacyLiveCells() = default;
    explicit LegacyLiveCells(FileBytes file);

    // Whether the byte at the file offset lies inside a live cell or a live overflow page.
    bool contains(std::int64_t offset) const;
    // Whether any byte of [begin, end) does.
    bool overlaps(std::int64_t begin, std::int64_t end) const;
    // The first byte of [begin, end) that does; end where none does.
    std::int64_t firstLiveIn(std::int64_t begin, std::int64_t end) const;
    // Whether the page (numbered from 1) is a freelist trunk or a pointer-map page: what SQLite
    // wrote over its front is page numbers, so it holds no part of a deleted row's overflow
    // chain any more (the rest of its bytes may still hold stale cells).
    bool holdsNumbersOnly(std::int64_t pageNumber) const;
    // Whether the freelist names a page past the end of the data (a file cut short): its leaves
    // there are not known, and only the pages that the b-trees reach were read for live cells.
    bool freelistPastTheEnd() const { return freelistPastTheEnd_; }

private:
    // Sorted, non-overlapping [begin, end) file offsets.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans_;
    // The freelist trunks and pointer-map pages, sorted.
    std::vector<std::int64_t> numbersOnly_;
    bool freelistPastTheEnd_ = false;
};

// The bytes of a table row's payload that its leaf cell holds, as SQLite splits a payload of
// that length: all of it when it fits (or the page size is unknown), else a share, followed on
// the page by the number of the first overflow page.
std::int64_t LocalPayloadSize(const PageLayout& pages, std::int64_t payload);

// The payload of a row that spills into overflow pages, from its header's first byte: its
// local bytes, then what each page of its chain holds while the chain leads to pages of the
// file that no live row uses and that are no freelist trunk or pointer map (a freed row's pages
// are leaves of the freelist), at most payload bytes
// (and 16 MB) in all. Shorter where the file or the chain ends early; a chain that meets a page
// again ends there. budget: the bytes the scan may still copy from chains, spent here (so that
// a file of many headers naming one long chain is not copied once per header). The one reader
// of overflow chains of the older routines.
std::string SpilledPayload(FileBytes b, const PageLayout& pages, const LegacyLiveCells& live,
                           std::int64_t headerStart, std::int64_t payload, std::int64_t& budget);
