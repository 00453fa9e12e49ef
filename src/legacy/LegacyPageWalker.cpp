#include "legacy/LegacyPageWalker.h"

#include "legacy/Utf8Sequence.h"

#include "carving/BTreePage.h"
#include "carving/SQLiteUtils.h"
#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/SMS.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// A header longer than this is taken for noise: the widest message table has well under a
// hundred columns, each serial type at most a few bytes.
constexpr std::uint64_t kLongestHeader = 1024;

ByteView ViewOf(FileBytes bytes) {
    return {bytes.data(), bytes.size()};
}

// The bytes a value of the serial type takes in a record.
std::int64_t ContentSize(std::uint64_t serialType) {
    // Types 0 to 9 have fixed sizes (8 and 9 hold the constants 0 and 1 in no bytes); 10 and 11
    // are reserved and rejected by the header search.
    static constexpr std::array<std::int64_t, 12> kFixed = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (serialType < kFixed.size()) return kFixed[serialType];
    // From 12 up, even types are blobs and odd types are texts of (N - 12) / 2 bytes, rounded
    // down: type 20 gives 4 bytes, type 25 gives 6.
    return static_cast<std::int64_t>((serialType - 12) / 2);
}

// UTF-16 units of UTF-8 text; a byte that does not begin a well-formed sequence counts as
// U+FFFD.
std::vector<std::uint16_t> Utf16Of(const std::string& text) {
    std::vector<std::uint16_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::optional<Utf8Sequence> sequence = Utf8SequenceAt(p, end);
        if (!sequence) {
            units.push_back(0xFFFD);
            ++p;
            continue;
        }
        std::uint32_t value = sequence->codePoint;
        // Code points above the basic plane become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD83D then 0xDE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (value >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(value));
        }
        p += sequence->length;
    }
    return units;
}

}  // namespace

LegacyPageWalker::LegacyPageWalker(LegacyRecovery& run) : run_(run) {}

LegacyPageWalker::~LegacyPageWalker() = default;

bool LegacyPageWalker::MessagesSQLiteRecovery() {
    // The messages the walk keeps: none, since it only finds and steps over record headers.
    std::vector<std::shared_ptr<SMS>> candidates;
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::Messages);
    if (database.empty()) return false;
    DoRecovery(database.bytes(), run_.context().databasePath(DatabaseRole::Messages));
    std::vector<std::shared_ptr<SMS>> kept;
    // Only messages whose service is exactly "SMS" are kept, and DeletedSMS is replaced by that
    // list rather than added to.
    for (auto& sms : candidates)
        if (sms && sms->service() == "SMS") kept.push_back(std::move(sms));
    run_.appDelegate().DeletedSMS.replace(std::move(kept));
    return true;
}

void LegacyPageWalker::DoRecovery(const std::string& path) {
    const MappedFile file = MappedFile::open(path);
    DoRecovery(file.bytes(), path);
}

void LegacyPageWalker::DoRecovery(FileBytes file, const std::string& path) {
    // Every walk starts from empty state, so pages seen in an earlier file do not block pages of
    // this one.
    file_ = file;
    visited_.clear();
    pagesWalked_.clear();
    headersFound_ = 0;
    const SQLiteHeader header = ReadSQLiteDatabaseHeader(file, path);
    // A first trunk page of 0 means the file has no freelist, and nothing is walked.
    if (header.PageNumberOfFirstListTrunkPage() > 0) ProcessFreelistTrunkPage(header);
}

SQLiteHeader LegacyPageWalker::ReadSQLiteDatabaseHeader(const std::string& path) {
    return SQLiteHeader(path);
}

SQLiteHeader LegacyPageWalker::ReadSQLiteDatabaseHeader(FileBytes file, const std::string& path) {
    SQLiteHeader header;
    header.ReadSQLiteDatabaseHeader(ViewOf(file), path);
    return header;
}

FileBytes LegacyPageWalker::Page(const SQLiteHeader& header, std::int64_t pageNumber) const {
    const std::int64_t size = header.PageSize();
    // Pages are numbered from 1 and only whole pages count: a 10000-byte file with 4096-byte pages
    // has pages 1 and 2, so page 3 gives an empty view.
    if (!header.isUsable() || pageNumber < 1 || pageNumber > file_.length() / size) return {};
    return FileBytes(file_.data() + (pageNumber - 1) * size, static_cast<std::size_t>(size));
}

bool LegacyPageWalker::Visit(const SQLiteHeader& header, std::int64_t pageNumber) {
    if (Page(header, pageNumber).empty()) return false;
    const auto pages = static_cast<std::size_t>(file_.length() / header.PageSize());
    // The bitmap grows on demand to one slot per page plus slot 0, so it can be indexed by page
    // number directly.
    if (visited_.size() < pages + 1) visited_.resize(pages + 1, false);
    // A page seen before returns false, which ends loops in a corrupt freelist and stops a leaf
    // listed twice from being scanned twice.
    if (visited_[static_cast<std::size_t>(pageNumber)]) return false;
    visited_[static_cast<std::size_t>(pageNumber)] = true;
    pagesWalked_.push_back(pageNumber);
    return true;
}

bool LegacyPageWalker::IsPointerMapPage(const SQLiteHeader& header, std::int64_t pageNumber) const {
    // Page 2 is the first map page; each maps the usable size / 5 pages that follow it.
    const std::int64_t usable = header.PageSize() - header.reservedSpace();
    const std::int64_t entries = usable / 5;
    if (!header.IsAutoVacuum() || pageNumber < 2 || entries <= 0) return false;
    // Map pages recur every entries + 1 pages: with 1024 usable bytes, entries is 204, so pages 2,
    // 207 and 412 are map pages.
    return (pageNumber - 2) % (entries + 1) == 0;
}

void LegacyPageWalker::ProcessFreelistTrunkPage(const SQLiteHeader& header) {
    if (!header.isUsable()) return;
    const std::int64_t usable = header.PageSize() - header.reservedSpace();
    // A trunk page: the next trunk page, the number of leaf pages, then their numbers.
    const std::int64_t mostLeaves = std::max<std::int64_t>(usable / 4 - 2, 0);
    std::int64_t trunk = header.PageNumberOfFirstListTrunkPage();
    // A trunk page already walked (a loop) or outside the file ends the list.
    while (trunk > 0 && !run_.stopRequested() && Visit(header, trunk)) {
        const FileBytes page = Page(header, trunk);
        // A trunk page has no b-tree layout, so the whole page is searched from offset 0; its own
        // leftover bytes may hold old records.
        ParseHeaderAndData(page, 0);
        const std::int64_t leaves = std::min<std::int64_t>(LegacyRecovery::GetDwordFromBuffer(page, 4, 4), mostLeaves);
        for (std::int64_t i = 0; i < leaves && !run_.stopRequested(); ++i) {
            const std::int64_t leaf = LegacyRecovery::GetDwordFromBuffer(page, 8 + 4 * i, 4);
            // A leaf number outside the file or already visited is skipped without reading.
            if (Visit(header, leaf)) ParseHeaderAndData(Page(header, leaf), 0);
        }
        trunk = LegacyRecovery::GetDwordFromBuffer(page, 0, 4);
    }
}

void LegacyPageWalker::ProcessAutoVacuumSqliteDatabase(const SQLiteHeader& header) {
    if (!header.isUsable()) return;
    // Only pages up to the highest root page that also lie inside the file are treated as b-tree
    // pages; page 1 is left out.
    const std::int64_t last = std::min<std::int64_t>(header.HighestNUmberedRootPageNumber(),
                                                     file_.length() / header.PageSize());
    for (std::int64_t i = 2; i <= last && !run_.stopRequested(); ++i) {
        if (IsPointerMapPage(header, i) || !Visit(header, i)) continue;
        ProcessSQLitePage(Page(header, i), i);
    }
}

void LegacyPageWalker::ProcessNonAutoVacuumSQLiteDatabase(const SQLiteHeader& header) {
    const std::int64_t last = header.PageCountInFile();
    for (std::int64_t i = 3; i <= last && !run_.stopRequested(); ++i)
        if (Visit(header, i)) ProcessSQLitePage(Page(header, i), i);
}

void LegacyPageWalker::ProcessPagesAfterHighestNumberedRootPage(const SQLiteHeader& header) {
    if (!header.IsAutoVacuum()) return;
    const std::int64_t last = header.PageCountInFile();
    for (std::int64_t i = std::int64_t{header.HighestNUmberedRootPageNumber()} + 1;
         i <= last && !run_.stopRequested(); ++i) {
        // Pages past the last root page are scanned raw from offset 0, since they are not expected
        // to hold a b-tree header.
        if (IsPointerMapPage(header, i) || !Visit(header, i)) continue;
        ParseHeaderAndData(Page(header, i), 0);
    }
}

void LegacyPageWalker::ProcessSQLitePage(FileBytes page, std::int64_t pageNumber) {
    const std::int64_t headerOffset = BTreePage::HeaderOffset(pageNumber);
    const auto type = BTreePage::TypeOf(ViewOf(page), headerOffset);
    // Index pages hold no table rows and are skipped, as is any page whose type byte is not a
    // b-tree type.
    if (!type || *type == BTreePage::Type::InteriorIndex || *type == BTreePage::Type::LeafIndex) return;
    // Past the page header (12 bytes on interior pages, 8 on leaves) and its cell pointers lies
    // the unallocated area, then the cells; freed records are found in both.
    const std::int64_t pageHeader = *type == BTreePage::Type::InteriorTable ? 12 : 8;
    const std::int64_t cells = LegacyRecovery::GetDwordFromBuffer(page, headerOffset + 3, 2);
    // A leaf with 5 cells and its header at offset 0 is searched from 8 + 2 * 5 = 18.
    ParseHeaderAndData(page, headerOffset + pageHeader + 2 * cells);
}

void LegacyPageWalker::ParseHeaderAndData(FileBytes page, std::int64_t headersize) {
    std::int64_t offset = std::max<std::int64_t>(headersize, 0);
    // The loop ends when no further header is found, at the page's end or on a stop request.
    while (offset < page.length() - 1 && !run_.stopRequested()) {
        const SQLiteTableHeaderInfo info = FindSQLiteTableHeader(page, offset);
        if (!info.Valid) return;
        ++headersFound_;
        // Step over the values; the header search only accepts values that fit on the page.
        std::int64_t values = 0;
        for (const auto& column : info.Header) values += ContentSize(static_cast<std::uint64_t>(column.first));
        offset = info.DataStartIndex() + values;
    }
}

SQLiteTableHeaderInfo LegacyPageWalker::FindSQLiteTableHeader(FileBytes page, std::int64_t offset) {
    SQLiteTableHeaderInfo info;
    const std::uint8_t* begin = page.data();
    const std::uint8_t* end = begin + page.size();
    // Each start position is tried in turn; a header must fit a varint length, at least two
    // serial-type bytes and, inside the page, both the header and all its values.
    for (std::int64_t at = std::max<std::int64_t>(offset, 0); at + 2 < page.length(); ++at) {
        std::uint64_t headerLength = 0;
        const int lengthBytes = ReadVarint(begin + at, end, headerLength);
        // The length counts its own varint, so lengthBytes + 2 leaves room for at least two serial
        // types.
        if (lengthBytes == 0 || headerLength < static_cast<std::uint64_t>(lengthBytes) + 2 ||
            headerLength > kLongestHeader || !page.has(at, static_cast<std::int64_t>(headerLength)))
            continue;
        const std::uint8_t* p = begin + at + lengthBytes;
        const std::uint8_t* headerEnd = begin + at + headerLength;
        std::int64_t content = 0;
        bool allNull = true;
        bool fits = true;
        info.Header.clear();
        while (p < headerEnd) {
            std::uint64_t serialType = 0;
            const int taken = ReadVarint(p, headerEnd, serialType);
            // A varint that runs past the header's end or a reserved type 10 or 11 rejects this
            // start position.
            if (taken == 0 || serialType == 10 || serialType == 11) {
                fits = false;
                break;
            }
            if (serialType != 0) allNull = false;
            // A value longer than the page cannot be on it (and the sum stays far from overflow).
            const std::int64_t size = serialType > static_cast<std::uint64_t>(2 * page.length() + 13)
                                          ? page.length() + 1
                                          : ContentSize(serialType);
            content += size;
            if (content > page.length()) {
                fits = false;
                break;
            }
            info.Header.emplace_back(static_cast<std::int64_t>(serialType), taken);
            p += taken;
        }
        // Headers of all NULLs or of a single column are too common in stray bytes to be taken for
        // records.
        if (!fits || allNull || info.Header.size() < 2 ||
            !page.has(at + static_cast<std::int64_t>(headerLength), content))
            continue;
        info.Valid = true;
        info.HeaderStartIndex = at;
        info.headerDataTaken = static_cast<std::int64_t>(headerLength);
        return info;
    }
    // When no position fits, a default info is returned, so any serial types left from the last
    // failed candidate are cleared.
    info = SQLiteTableHeaderInfo();
    return info;
}

std::int64_t LegacyPageWalker::FindIndexOfHeaderDefinitionBytesForMessageRowIdAndGuid(FileBytes,
                                                                                     std::int64_t) {
    return -1;
}

std::int64_t LegacyPageWalker::FindIndexOfBytesForGuidDataContent(FileBytes, std::int64_t) {
    return -1;
}

std::string LegacyPageWalker::escapedUnicode(const std::string& text) {
    std::string escaped;
    for (const std::uint16_t unit : Utf16Of(text)) {
        if (unit < 127) {
            escaped.push_back(static_cast<char>(unit));
        } else {
            std::array<char, 8> code{};
            // The buffer holds the two escape characters, four hex digits and the terminator.
            std::snprintf(code.data(), code.size(), "\\u%04x", unit);
            escaped += code.data();
        }
    }
    return escaped;
}
