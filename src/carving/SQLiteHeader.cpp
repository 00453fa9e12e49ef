#include "carving/SQLiteHeader.h"

#include "carving/BTreePage.h"
#include "carving/PagedFile.h"
#include "carving/PointerMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t kSmallestPage = 512;
constexpr std::int64_t kLargestPage = 65536;
// Pages read per size: the first ones (the schema and the first tables' roots) and a few spread
// over the file.
constexpr std::int64_t kFirstPagesSampled = 8;
constexpr std::int64_t kSpreadPagesSampled = 4;
// A page's cells and freeblocks end at its usable size, but for a fragment of up to 3 bytes.
constexpr std::int64_t kMostFragmentAtEnd = 3;
constexpr std::int64_t kMostReserved = 255;

bool IsPageSize(std::int64_t size) {
    return size >= kSmallestPage && size <= kLargestPage && (size & (size - 1)) == 0;
}

// How the bytes of one page, read at a trial page size (the view's size), answer that size:
// no b-tree page at all (an overflow, freelist or pointer-map page), a b-tree page header that
// fits it, or one that does not. A page that fits tells how far short of its end its cells and
// freeblocks stop: the reserved bytes, or a fragment.
struct PageFit {
    enum class Kind { NoBTreePage, Fits, Contradicts } kind = Kind::NoBTreePage;
    std::int64_t shortOfEnd = 0;
};

PageFit FitOfPage(ByteView page, std::int64_t headerOffset) {
    using Kind = PageFit::Kind;
    const auto type = BTreePage::TypeOf(page, headerOffset);
    if (!type) return {};
    const auto size = static_cast<std::int64_t>(page.size());
    const bool interior =
        *type == BTreePage::Type::InteriorTable || *type == BTreePage::Type::InteriorIndex;
    const std::uint8_t* head = page.data() + headerOffset;
    const std::int64_t arrayEnd =
        headerOffset + (interior ? 12 : 8) + 2 * std::int64_t{ReadBigEndian16(head + 3)};
    std::int64_t contentStart = ReadBigEndian16(head + 5);
    if (contentStart == 0) contentStart = kLargestPage;
    const std::int64_t firstFree = ReadBigEndian16(head + 1);
    if (contentStart > size || contentStart < arrayEnd || head[7] > 60 ||
        (firstFree != 0 && (firstFree < contentStart || firstFree > size - 4)))
        return {Kind::Contradicts};
    // Cells lie in the content area, and the content area runs to the end of the usable size.
    const auto cells = BTreePage::Cells(page, headerOffset, size);
    if (static_cast<std::int64_t>(cells.size()) != ReadBigEndian16(head + 3))
        return {Kind::Contradicts};
    std::int64_t reached = cells.empty() ? contentStart : 0;
    for (const auto& cell : cells) {
        if (cell.start < contentStart) return {Kind::Contradicts};
        reached = std::max(reached, cell.end);
    }
    // Freeblocks, in ascending order, each at least 4 bytes.
    for (std::int64_t at = firstFree, blocks = 0; at != 0; ++blocks) {
        const std::int64_t length = ReadBigEndian16(page.data() + at + 2);
        const std::int64_t next = ReadBigEndian16(page.data() + at);
        if (blocks > size / 4 || length < 4 || at + length > size ||
            (next != 0 && (next < at + length || next > size - 4)))
            return {Kind::Contradicts};
        reached = std::max(reached, at + length);
        at = next;
    }
    const std::int64_t shortOfEnd = size - reached;
    if (shortOfEnd < 0 || shortOfEnd > kMostReserved + kMostFragmentAtEnd)
        return {Kind::Contradicts};
    return {Kind::Fits, shortOfEnd};
}

// How the sampled pages of a file answer a trial page size.
struct SizeFit {
    int fits = 0;
    int contradicts = 0;
    std::int64_t reserved = kMostReserved + kMostFragmentAtEnd;

    // Pages that fit, and (a damaged page aside) none that does not.
    bool agrees() const { return fits > 0 && contradicts * 4 <= fits; }
};

template <class ReadAt>
SizeFit FitOfSize(ReadAt& readAt, std::int64_t fileSize, std::int64_t pageSize,
                  std::vector<std::uint8_t>& buffer) {
    SizeFit fit;
    const std::int64_t pages = fileSize / pageSize;
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = 1; n <= std::min(pages, kFirstPagesSampled); ++n) numbers.push_back(n);
    for (std::int64_t i = 1; i <= kSpreadPagesSampled; ++i) {
        const std::int64_t n = pages * i / (kSpreadPagesSampled + 1);
        if (n > kFirstPagesSampled && (numbers.empty() || n != numbers.back())) numbers.push_back(n);
    }
    buffer.resize(static_cast<std::size_t>(pageSize));
    for (const std::int64_t n : numbers) {
        if (readAt((n - 1) * pageSize, buffer.data(), buffer.size()) != pageSize) break;
        const PageFit page =
            FitOfPage(ByteView(buffer.data(), buffer.size()), BTreePage::HeaderOffset(n));
        if (page.kind == PageFit::Kind::Contradicts) ++fit.contradicts;
        if (page.kind != PageFit::Kind::Fits) continue;
        ++fit.fits;
        fit.reserved = std::min(fit.reserved, page.shortOfEnd);
    }
    return fit;
}

}  // namespace

bool SQLiteHeader::ReadSQLiteDatabaseHeader(const std::string& path) {
    *this = SQLiteHeader();
    PagedFile file;
    if (!file.open(path)) return false;
    return ReadSQLiteDatabaseHeader(file, path);
}

bool SQLiteHeader::ReadSQLiteDatabaseHeader(const PagedFile& file, const std::string& path) {
    *this = SQLiteHeader();
    std::array<std::uint8_t, kHeaderSize> bytes{};
    if (!file.isOpen() || file.readAt(0, bytes.data(), bytes.size()) < kHeaderSize ||
        !ReadFromBytes(ByteView(bytes.data(), bytes.size()), file.size(), path))
        return false;
    const auto readAt = [&](std::int64_t offset, std::uint8_t* into, std::size_t length) {
        return file.readAt(offset, into, length);
    };
    checkPageSize(readAt);
    checkFields(readAt);
    return true;
}

bool SQLiteHeader::ReadSQLiteDatabaseHeader(ByteView wholeFile, const std::string& path) {
    *this = SQLiteHeader();
    const auto size = static_cast<std::int64_t>(wholeFile.size());
    if (!ReadFromBytes(wholeFile, size, path)) return false;
    const auto readAt = [&](std::int64_t offset, std::uint8_t* into, std::size_t length) {
        if (offset < 0 || offset >= size) return std::int64_t{0};
        const std::size_t got = std::min<std::size_t>(length, static_cast<std::size_t>(size - offset));
        std::memcpy(into, wholeFile.data() + offset, got);
        return static_cast<std::int64_t>(got);
    };
    checkPageSize(readAt);
    checkFields(readAt);
    return true;
}

template <class ReadAt>
void SQLiteHeader::checkPageSize(ReadAt&& readAt) {
    std::vector<std::uint8_t> buffer;
    // A header whose page size its pages agree with is taken as it stands.
    if (IsPageSize(PageSize_) && FitOfSize(readAt, fileSizeInBytes_, PageSize_, buffer).agrees())
        return;
    std::optional<std::pair<std::int64_t, SizeFit>> best;
    for (std::int64_t size = kSmallestPage; size <= kLargestPage; size *= 2) {
        const SizeFit fit = FitOfSize(readAt, fileSizeInBytes_, size, buffer);
        if (fit.agrees() && (!best || fit.fits - fit.contradicts >
                                          best->second.fits - best->second.contradicts))
            best.emplace(size, fit);
    }
    // Where no size fits, the header's own stays (unusable unless it is a page size at all).
    if (!best) return;
    static constexpr std::string_view kFormat{"SQLite format 3\0", 16};
    if (Signature_.compare(0, kFormat.size(), kFormat) != 0) {
        const std::string path = SQLiteDatabaseFileFullPath_;
        const std::int64_t fileSize = fileSizeInBytes_;
        std::string signature = std::move(Signature_);
        *this = SQLiteHeader();
        Signature_ = std::move(signature);
        SQLiteDatabaseFileFullPath_ = path;
        fileSizeInBytes_ = fileSize;
        PageSize_ = best->first;
        LostFieldsFromPages(readAt);
    }
    PageSize_ = best->first;
    // Every page sampled stopping that much short of its end is reserved space; a few bytes
    // may be no more than fragments.
    const std::int64_t reserved = best->second.reserved;
    reservedSpace_ = static_cast<std::uint8_t>(
        reserved <= kMostFragmentAtEnd || reserved > kMostReserved ? 0 : reserved);
    pageSizeFromPages_ = true;
}

template <class ReadAt>
void SQLiteHeader::checkFields(ReadAt&& readAt) {
    if (!isUsable()) return;
    const std::int64_t pages = fileSizeInBytes_ / PageSize_;
    // Auto-vacuum and the highest root page: what the pointer map on page 2 shows, whatever the
    // header says (a file without one is no auto-vacuum file).
    const auto root = HighestRootFromPointerMap(readAt);
    const std::int32_t highestRoot = root ? static_cast<std::int32_t>(*root) : 0;
    if (highestRoot != HighestNUmberedRootPageNumber_) {
        HighestNUmberedRootPageNumber_ = highestRoot;
        IsAutoVacuum_ = highestRoot > 0;
        fieldsFromPages_ = true;
    }
    // The freelist: a first trunk page that contradicts the count or the file (free pages with
    // no trunk, a trunk beyond the file) is taken, with the count, from the chain the pages hold.
    const std::int64_t trunk = PageNumberOfFirstListTrunkPage_;
    const bool trunkSound = trunk == 0 ? TotalNumberOfFreeListPages_ == 0 : trunk >= 2 && trunk <= pages;
    if (!trunkSound) {
        const std::int64_t counted = TotalNumberOfFreeListPages_;
        PageNumberOfFirstListTrunkPage_ = 0;
        TotalNumberOfFreeListPages_ = 0;
        FreelistFromPages(readAt, counted);
        fieldsFromPages_ = true;
    }
    // The text encoding: the one in which page 1 spells the schema's statements.
    std::vector<std::uint8_t> first(static_cast<std::size_t>(PageSize_));
    const std::int64_t got = readAt(0, first.data(), first.size());
    if (got > 0) {
        const std::string_view bytes(reinterpret_cast<const char*>(first.data()), static_cast<std::size_t>(got));
        static constexpr std::string_view kForms[] = {
            {"CREATE ", 7},
            {"C\0R\0E\0A\0T\0E\0 \0", 14},
            {"\0C\0R\0E\0A\0T\0E\0 ", 14},
        };
        std::uint32_t found = 0;
        int forms = 0;
        for (std::uint32_t i = 0; i < 3; ++i)
            if (bytes.find(kForms[i], kHeaderSize) != std::string_view::npos) {
                found = i + 1;
                ++forms;
            }
        if (forms == 1 && found != TextEncoding_) {
            TextEncoding_ = found;
            fieldsFromPages_ = true;
        }
    }
}

bool SQLiteHeader::ReadFromBytes(ByteView firstBytes, std::int64_t fileSize,
                                 const std::string& path) {
    *this = SQLiteHeader();
    if (firstBytes.size() < static_cast<std::size_t>(kHeaderSize) || fileSize < kHeaderSize)
        return false;
    const std::uint8_t* h = firstBytes.data();
    Signature_.assign(reinterpret_cast<const char*>(h), static_cast<std::size_t>(kHeaderSize));
    const std::uint32_t storedPageSize = ReadBigEndian16(h + 16);
    PageSize_ = storedPageSize == 1 ? 65536 : storedPageSize;
    reservedSpace_ = h[20];
    fileChangeCounter_ = ReadBigEndian32(h + 24);
    NumberOfPages_ = ReadBigEndian32(h + 28);
    PageNumberOfFirstListTrunkPage_ = ReadBigEndian32(h + 32);
    TotalNumberOfFreeListPages_ = ReadBigEndian32(h + 36);
    SchemaFormat_ = ReadBigEndian32(h + 44);
    HighestNUmberedRootPageNumber_ = static_cast<std::int32_t>(ReadBigEndian32(h + 52));
    storedTextEncoding_ = ReadBigEndian32(h + 56);
    TextEncoding_ = storedTextEncoding_ >= 1 && storedTextEncoding_ <= 3 ? storedTextEncoding_ : 1;
    IsAutoVacuum_ = HighestNUmberedRootPageNumber_ > 0;
    versionValidFor_ = ReadBigEndian32(h + 92);
    SQLiteDatabaseFileFullPath_ = path;
    fileSizeInBytes_ = fileSize;
    return true;
}

template <class ReadAt>
void SQLiteHeader::LostFieldsFromPages(ReadAt& readAt) {
    if (const auto root = HighestRootFromPointerMap(readAt)) {
        HighestNUmberedRootPageNumber_ = static_cast<std::int32_t>(*root);
        IsAutoVacuum_ = true;
    }
    FreelistFromPages(readAt);
}

template <class ReadAt>
std::optional<std::int64_t> SQLiteHeader::HighestRootFromPointerMap(ReadAt& readAt) const {
    const std::int64_t pages = fileSizeInBytes_ / PageSize_;
    // Without the reserved bytes known, whole pages: a pointer map that ends short of them holds
    // nothing there.
    const std::int64_t usable = PageSize_;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(PageSize_));
    // An auto-vacuum file keeps its first pointer map on page 2: a valid entry for every page it
    // covers, root pages (type 1) first among them.
    if (pages < 3 || readAt(PageSize_, page.data(), page.size()) != PageSize_) return std::nullopt;
    const std::int64_t covered = std::min(pages - 2, usable / 5);
    const auto scan = ReadPointerMapPage(2, ByteView(page.data(), static_cast<std::size_t>(covered * 5)));
    const auto& entries = scan.page.pointerMaps();
    const bool whole = static_cast<std::int64_t>(entries.size()) == covered &&
                       std::all_of(entries.begin(), entries.end(), [&](const PointerMap& entry) {
                           return entry.type() <= 2 ? entry.parentPage() == 0
                                                    : entry.parentPage() >= 1 && entry.parentPage() <= pages;
                       });
    std::int64_t highestRoot = 0;
    for (const PointerMap& entry : entries)
        if (entry.type() == 1) highestRoot = entry.number() + 2;
    if (!whole || highestRoot <= 0) return std::nullopt;
    return highestRoot;
}

template <class ReadAt>
void SQLiteHeader::FreelistFromPages(ReadAt& readAt, std::int64_t expectedFree) {
    const std::int64_t pages = fileSizeInBytes_ / PageSize_;
    // Without the reserved bytes known, whole pages: a pointer map or a trunk page that ends
    // short of them holds nothing there.
    const std::int64_t usable = PageSize_;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(PageSize_));
    const auto read = [&](std::int64_t number, std::size_t length) {
        return number >= 1 && number <= pages &&
               readAt((number - 1) * PageSize_, page.data(), length) ==
                   static_cast<std::int64_t>(length);
    };
    // A freelist trunk page: the next trunk (0 at the end), the number of leaf pages, then their
    // numbers, all pages of the file. The chain is the one whose first trunk no other names.
    const std::int64_t mostLeaves = usable / 4 - 2;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> trunks;  // page: next, leaves
    // Pages that could be the one trunk of a freelist of one page: no next trunk, no leaves, no
    // b-tree page.
    std::vector<std::int64_t> lone;
    for (std::int64_t number = 2; number <= pages; ++number) {
        if (!read(number, 8)) break;
        const std::int64_t next = ReadBigEndian32(page.data());
        const std::int64_t leaves = ReadBigEndian32(page.data() + 4);
        if (next == 0 && leaves == 0 && lone.size() < 2) lone.push_back(number);
        if (next == 1 || next == number || next > pages || leaves < 1 || leaves > mostLeaves ||
            !read(number, static_cast<std::size_t>(8 + 4 * leaves)))
            continue;
        bool inFile = true;
        for (std::int64_t i = 0; i < leaves && inFile; ++i) {
            const std::int64_t leaf = ReadBigEndian32(page.data() + 8 + 4 * i);
            inFile = leaf >= 2 && leaf <= pages && leaf != number;
        }
        if (inFile) trunks.emplace(number, std::make_pair(next, leaves));
    }
    std::set<std::int64_t> named;
    for (const auto& [number, trunk] : trunks) named.insert(trunk.first);
    std::int64_t mostFree = 0;
    for (const auto& [first, unused] : trunks) {
        if (named.count(first)) continue;
        std::int64_t free = 0;
        std::int64_t at = first;
        for (std::size_t steps = 0; at != 0 && steps < trunks.size(); ++steps) {
            const auto found = trunks.find(at);
            if (found == trunks.end()) break;
            free += 1 + found->second.second;
            at = found->second.first;
        }
        // A chain that breaks off, or loops, is none.
        if (at == 0 && free > mostFree) {
            mostFree = free;
            PageNumberOfFirstListTrunkPage_ = first;
            TotalNumberOfFreeListPages_ = free;
        }
    }
    // A freelist of one page is a trunk without leaves, which any zeroed page resembles: taken
    // only where the header counts one free page and one page alone fits.
    if (mostFree == 0 && expectedFree == 1 && lone.size() == 1) {
        PageNumberOfFirstListTrunkPage_ = lone.front();
        TotalNumberOfFreeListPages_ = 1;
    }
}

bool SQLiteHeader::isUsable() const {
    return fileSizeInBytes_ >= kHeaderSize && PageSize_ >= 512 && PageSize_ <= 65536 &&
           (PageSize_ & (PageSize_ - 1)) == 0;
}

bool SQLiteHeader::WritesSmallIntegersAsOneByte() const {
    return SchemaFormat_ >= 1 && SchemaFormat_ < 4;
}

std::int64_t SQLiteHeader::PageCountInFile() const {
    if (!isUsable()) return 0;
    // The file's length, whatever the header's count says: a count damaged to fewer pages
    // would hide the rest from the carver, and pages past a sound count are free space too.
    return fileSizeInBytes_ / PageSize_;
}

bool SQLiteHeader::SQLiteTrustsPageCount() const {
    return NumberOfPages_ > 0 && fileChangeCounter_ == versionValidFor_;
}
