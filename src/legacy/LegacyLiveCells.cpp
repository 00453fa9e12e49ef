#include "legacy/LegacyLiveCells.h"

#include "carving/BTreePage.h"
#include "carving/IndexCells.h"
#include "carving/SQLiteHeader.h"

#include <algorithm>
#include <set>

namespace {

// The pages that the b-trees of the file reach: page 1's (the schema's), and those of every root
// page its rows name, interior and leaf pages alike. A child past the end of the data is passed
// over and the walk goes on with the others; each page is walked once, so a loop ends.
std::vector<bool> ReachedPages(FileBytes file, std::int64_t pageSize, std::int64_t usable, std::int64_t pages,
                               std::uint32_t encoding) {
    std::vector<bool> reached(static_cast<std::size_t>(pages) + 1, false);
    std::vector<std::int64_t> roots = {1};
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(pageSize));
    const auto pageBytes = [&](std::int64_t page) {
        const std::int64_t begin = (page - 1) * pageSize;
        std::fill(padded.begin(), padded.end(), 0);
        std::copy_n(file.data() + begin, std::min(pageSize, file.length() - begin), padded.begin());
        return ByteView(padded.data(), padded.size());
    };
    for (std::size_t r = 0; r < roots.size(); ++r) {
        std::vector<std::int64_t> pending = {roots[r]};
        while (!pending.empty()) {
            const std::int64_t page = pending.back();
            pending.pop_back();
            if (page < 1 || page > pages || reached[static_cast<std::size_t>(page)]) continue;
            const ByteView bytes = pageBytes(page);
            const std::int64_t header = BTreePage::HeaderOffset(page);
            const auto type = BTreePage::TypeOf(bytes, header);
            if (!type) continue;
            reached[static_cast<std::size_t>(page)] = true;
            for (const BTreePage::Cell& cell : BTreePage::Cells(bytes, header, usable)) {
                if (cell.leftChild > 0) pending.push_back(cell.leftChild);
                // The schema's rows: type, name, table name, root page, statement.
                if (r == 0 && *type == BTreePage::Type::LeafTable) {
                    const ByteView record(bytes.data() + cell.payloadStart, static_cast<std::size_t>(cell.localSize));
                    const auto entry = IndexCells::ReadRecord(record, static_cast<int>(encoding));
                    if (entry && entry->values.size() > 3 && entry->values[3].isInteger())
                        roots.push_back(entry->values[3].asInteger());
                }
            }
            if (const std::int64_t right = BTreePage::RightChild(bytes, header); right > 0) pending.push_back(right);
        }
    }
    return reached;
}

}  // namespace

LegacyLiveCells::LegacyLiveCells(FileBytes file) {
    SQLiteHeader header;
    if (!header.ReadSQLiteDatabaseHeader(ByteView(file.data(), file.size())) || !header.isUsable())
        return;
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t usable = pageSize - header.reservedSpace();
    // A file cut short ends inside its last page: that page's cell pointer array and the cells
    // before the cut still say where live rows lie.
    const std::int64_t pages = (file.length() + pageSize - 1) / pageSize;
    if (usable < 480 || pages < 1) return;
    const auto startOf = [&](std::int64_t page) { return (page - 1) * pageSize; };
    const auto inFile = [&](std::int64_t page) { return page >= 1 && page <= pages; };

    // 0 not yet seen, 1 free or pointer map, 2 overflow page of a live cell.
    std::vector<std::uint8_t> kind(static_cast<std::size_t>(pages) + 1, 0);
    // The freelist: its trunks and the leaves each lists. A trunk or leaf past the end of a file
    // cut short is passed over; the leaves it named, or the trunk's, are then not known.
    // The header's own first trunk where it lies in the data (the header read repairs one that
    // lies past the whole pages, as the last page of a file cut short does).
    const std::int64_t firstTrunk = PageNumberAt(file, 32);
    freelistPastTheEnd_ = firstTrunk > pages;
    for (std::int64_t trunk = inFile(firstTrunk) ? firstTrunk : header.PageNumberOfFirstListTrunkPage(); trunk != 0;) {
        if (!inFile(trunk)) {
            freelistPastTheEnd_ = freelistPastTheEnd_ || trunk > pages;
            break;
        }
        if (kind[static_cast<std::size_t>(trunk)] != 0) break;
        kind[static_cast<std::size_t>(trunk)] = 1;
        numbersOnly_.push_back(trunk);
        const std::int64_t at = startOf(trunk);
        const std::int64_t leaves = std::min(PageNumberAt(file, at + 4), usable / 4 - 2);
        for (std::int64_t i = 0; i < leaves; ++i) {
            const std::int64_t leaf = PageNumberAt(file, at + 8 + 4 * i);
            if (inFile(leaf))
                kind[static_cast<std::size_t>(leaf)] = 1;
            else
                freelistPastTheEnd_ = freelistPastTheEnd_ || leaf > pages || !file.has(at + 8 + 4 * i, 4);
        }
        trunk = PageNumberAt(file, at);
    }
    // Where the freelist could not be read whole, a page that no b-tree reaches may be one of
    // its leaves, whose cells are stale rows: only the pages the b-trees reach hold live cells.
    const std::vector<bool> reached =
        freelistPastTheEnd_ ? ReachedPages(file, pageSize, usable, pages, header.TextEncoding()) : std::vector<bool>();
    // Pointer-map pages of an auto-vacuum file: page 2 and every (usable / 5 + 1) pages after.
    if (header.IsAutoVacuum())
        for (std::int64_t map = 2; map <= pages; map += usable / 5 + 1) {
            kind[static_cast<std::size_t>(map)] = 1;
            numbersOnly_.push_back(map);
        }
    std::sort(numbersOnly_.begin(), numbersOnly_.end());

    for (std::int64_t page = 1; page <= pages; ++page) {
        if (kind[static_cast<std::size_t>(page)] != 0) continue;
        if (!reached.empty() && !reached[static_cast<std::size_t>(page)]) continue;
        const std::int64_t begin = startOf(page);
        const std::int64_t present = std::min(pageSize, file.length() - begin);
        // A page the cut shortened is read with zeros in place of its lost bytes (no cell
        // pointer is zero, nor does a cell that begins there reach into the file).
        std::vector<std::uint8_t> padded;
        if (present < pageSize) {
            padded.assign(static_cast<std::size_t>(pageSize), 0);
            std::copy_n(file.data() + begin, present, padded.begin());
        }
        const ByteView bytes(padded.empty() ? file.data() + begin : padded.data(),
                             static_cast<std::size_t>(pageSize));
        for (const BTreePage::Cell& cell :
             BTreePage::Cells(bytes, BTreePage::HeaderOffset(page), usable)) {
            spans_.emplace_back(begin + cell.start, begin + cell.end);
            // The rest of the row lies on its overflow pages.
            for (std::int64_t next = cell.overflowPage;
                 inFile(next) && kind[static_cast<std::size_t>(next)] == 0;) {
                kind[static_cast<std::size_t>(next)] = 2;
                spans_.emplace_back(startOf(next), startOf(next) + pageSize);
                next = PageNumberAt(file, startOf(next));
            }
        }
    }
    std::sort(spans_.begin(), spans_.end());
    // Merged, so that a search finds the one span an offset can lie in.
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& span : spans_) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    spans_ = std::move(merged);
}

bool LegacyLiveCells::holdsNumbersOnly(std::int64_t pageNumber) const {
    return std::binary_search(numbersOnly_.begin(), numbersOnly_.end(), pageNumber);
}

bool LegacyLiveCells::contains(std::int64_t offset) const {
    return overlaps(offset, offset + 1);
}

bool LegacyLiveCells::overlaps(std::int64_t begin, std::int64_t end) const {
    return firstLiveIn(begin, end) < end;
}

std::int64_t LegacyLiveCells::firstLiveIn(std::int64_t begin, std::int64_t end) const {
    // The first span that ends after begin.
    const auto it =
        std::upper_bound(spans_.begin(), spans_.end(), begin,
                         [](std::int64_t at, const auto& span) { return at < span.second; });
    if (it == spans_.end() || it->first >= end) return end;
    return std::max(begin, it->first);
}

std::int64_t LocalPayloadSize(const PageLayout& pages, std::int64_t payload) {
    if (pages.usable <= 0) return payload;
    return BTreePage::LocalPayloadSize(BTreePage::Type::LeafTable, static_cast<std::uint64_t>(payload),
                                       pages.usable);
}

std::string SpilledPayload(FileBytes b, const PageLayout& pages, const LegacyLiveCells& live,
                           std::int64_t headerStart, std::int64_t payload, std::int64_t& budget) {
    const std::int64_t local = LocalPayloadSize(pages, payload);
    const std::int64_t onPage = std::clamp<std::int64_t>(b.length() - headerStart, 0, local);
    std::string bytes(b.text(headerStart, onPage));
    if (onPage < local || pages.pageSize <= 0) return bytes;
    const std::int64_t pageCount = b.length() / pages.pageSize;
    std::set<std::int64_t> seen;
    std::int64_t next = PageNumberAt(b, headerStart + local);
    // No row's texts come near this; a header that claims more is cut there.
    constexpr std::int64_t kMostBytes = std::int64_t{1} << 24;
    payload = std::min(payload, kMostBytes);
    while (static_cast<std::int64_t>(bytes.size()) < payload && budget > 0) {
        if (next < 2 || next > pageCount || !seen.insert(next).second) break;
        const std::int64_t begin = (next - 1) * pages.pageSize;
        if (live.holdsNumbersOnly(next) || live.overlaps(begin, begin + pages.pageSize)) break;
        const std::int64_t take = std::min<std::int64_t>(
            {pages.usable - 4, payload - static_cast<std::int64_t>(bytes.size()), budget});
        bytes.append(b.text(begin + 4, take));
        budget -= take;
        next = PageNumberAt(b, begin);
    }
    return bytes;
}
