#include "carving/AbstractSqLiteRecovery.h"

#include "carving/BTreePage.h"
#include "carving/PagedFile.h"
#include "carving/PageVersions.h"
#include "carving/PointerMap.h"
#include "carving/SqLiteTableSignatures.h"
#include "carving/StoredTables.h"
#include "common/Log.h"
#include "common/Reachability.h"
#include "common/ScanLimits.h"
#include "common/WorkPool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Tells the run's page progress how far a walk over the pages has got, every so many pages.
// Within a run of DoRecoveryPath its walks count as one: each reports its pages after those of
// the walks before it, out of the pages of them all, and the run reports its end. A walk called
// on its own reports its own pages, and once at its end (also an end cut short) its last page.
class PageWalkReport {
public:
    // base and total: where the walk's pages begin among the run's, and the run's pages (0: the
    // walk is no part of a run).
    PageWalkReport(const AbstractSqLiteRecovery::PageProgress& report, std::int64_t pages,
                   std::int64_t base = 0, std::int64_t total = 0)
        : report_(report), pages_(pages), base_(total > 0 ? base : 0),
          total_(total > 0 ? total : pages) , ownEnd_(total <= 0) {}
    ~PageWalkReport() {
        if (report_ && ownEnd_) report_(pages_, pages_);
    }
    PageWalkReport(const PageWalkReport&) = delete;
    PageWalkReport& operator=(const PageWalkReport&) = delete;

    void walked(std::int64_t page) const {
        // Short of the run's end: only the run says that it has ended.
        if (report_ && (base_ + page) % kPagesPerReport == 0 && base_ + page < total_)
            report_(base_ + page, total_);
    }

private:
    static constexpr std::int64_t kPagesPerReport = 256;
    const AbstractSqLiteRecovery::PageProgress& report_;
    std::int64_t pages_;
    std::int64_t base_;
    std::int64_t total_;
    bool ownEnd_;
};

// A record's identity by its content: the declared width of its values, and the first bytes of
// them that lie on its page ([contentStart, contentEnd) of the bytes given, clipped to them and
// to kKeyBytes). A row's cell is copied byte for byte wherever the row moves, and a stale copy
// of it that later cells cut short keeps its first values; two rows whose values are as long
// and begin alike practically never meet.
constexpr std::int64_t kKeyBytes = 64;
std::uint64_t ContentKey(ByteView bytes, std::int64_t contentStart, std::int64_t contentEnd,
                         std::int64_t contentWidth) {
    contentEnd = std::min(contentEnd, contentStart + kKeyBytes);
    // FNV-1a, 64 bits.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(static_cast<std::uint64_t>(contentWidth) >> (8 * i)));
    const auto size = static_cast<std::int64_t>(bytes.size());
    contentStart = std::clamp<std::int64_t>(contentStart, 0, size);
    contentEnd = std::clamp<std::int64_t>(contentEnd, contentStart, size);
    for (std::int64_t i = contentStart; i < contentEnd; ++i) mix(bytes[static_cast<std::size_t>(i)]);
    return hash;
}

// A content key joined with a row id.
std::uint64_t RowKey(std::int64_t rowId, std::uint64_t contentKey) {
    return (contentKey ^ static_cast<std::uint64_t>(rowId)) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(rowId);
}

// The pieces of pageSize bytes from `from` to the end of a file of `size` bytes.
std::int64_t PiecesFrom(std::int64_t from, std::int64_t size, std::int64_t pageSize) {
    return from >= 0 && from < size && pageSize > 0 ? (size - from + pageSize - 1) / pageSize : 0;
}

constexpr std::uint8_t kInteriorTablePage = 5;
constexpr std::uint8_t kLeafIndexPage = 10;
constexpr std::uint8_t kLeafTablePage = 13;

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        // Plain ASCII runs are the common case; take them sixteen bytes at a time, then eight.
#if defined(__SSE2__)
        while (end - p >= 16 &&
               _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0)
            p += 16;
#endif
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        const std::uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t min;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

// The first index i in [from, to) where the two bytes at i + 2, read big-endian, plus i make
// `one` or `other`; to when none. Reads no byte at or past to + 3.
std::int64_t NextSizeReaching(const std::uint8_t* bytes, std::int64_t from, std::int64_t to,
                              std::int64_t one, std::int64_t other) {
    std::int64_t i = from;
#if defined(__SSE2__)
    // Eight places per half: the sizes as 16-bit lanes against one - i and other - i. Equal
    // numbers are equal in 16 bits too, so no place is missed; the few that agree only in 16
    // bits are tested exactly below.
    const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i eight = _mm_set1_epi16(8);
    for (; i + 16 <= to; i += 16) {
        const std::uint8_t* p = bytes + i + 2;
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i sizesLow = _mm_unpacklo_epi8(low, high);
        const __m128i sizesHigh = _mm_unpackhi_epi8(low, high);
        const __m128i oneLow = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(one - i)), steps);
        const __m128i otherLow =
            _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(other - i)), steps);
        const __m128i oneHigh = _mm_sub_epi16(oneLow, eight);
        const __m128i otherHigh = _mm_sub_epi16(otherLow, eight);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(sizesLow, oneLow), _mm_cmpeq_epi16(sizesLow, otherLow)),
            _mm_or_si128(_mm_cmpeq_epi16(sizesHigh, oneHigh),
                         _mm_cmpeq_epi16(sizesHigh, otherHigh)));
        if (_mm_movemask_epi8(hits) == 0) continue;
        for (std::int64_t k = i; k < i + 16; ++k) {
            const std::int64_t reach =
                static_cast<std::int64_t>(ReadBigEndian16(bytes + k + 2)) + k;
            if (reach == one || reach == other) return k;
        }
    }
#endif
    for (; i < to; ++i) {
        const std::int64_t reach = static_cast<std::int64_t>(ReadBigEndian16(bytes + i + 2)) + i;
        if (reach == one || reach == other) return i;
    }
    return to;
}

// Width in bytes of the content of a numeric serial type (1 to 7); 0 for the others.
int NumberWidth(std::int64_t serialType) {
    static constexpr int kWidths[8] = {0, 1, 2, 3, 4, 6, 8, 8};
    return serialType >= 1 && serialType <= 7 ? kWidths[serialType] : 0;
}

// Where the cell of a match begins whose first four bytes (its payload length, a one-byte row
// id and its header's length) became the head of the freeblock it was freed into: the head ends
// with the match's first byte or right before it (the row id's NULL then stands where the
// header's length stood), reads as a block that lies in the page and holds at least the head and
// the header behind it, and names a next block past its end or none. With `lengthKept` the head
// took the payload length and the row id's first bytes (a row id of more than one byte) and
// left the header's length byte whole: the head ends right before it, or before the row id's
// last bytes (those before the last with their high bit set, the last with it clear).
// areaStart: where the area lies in its page (-1: in none, and nothing is judged); usable: the
// page's usable size.
std::optional<std::int64_t> CellUnderHead(ByteView area, const SQLiteTableHeaderInfo& info,
                                          std::int64_t areaStart, std::int64_t usable,
                                          bool lengthKept = false) {
    const auto length = static_cast<std::int64_t>(area.size());
    if (areaStart < 0 || !info.Valid || info.RowIdRead || info.HeaderStartIndex < 3 ||
        info.DataStartIndex() > length)
        return std::nullopt;
    std::int64_t heads[9] = {info.HeaderStartIndex - 3, info.HeaderStartIndex - 4};
    std::size_t count = 2;
    if (lengthKept) {
        heads[0] = info.HeaderStartIndex - 4;
        count = 1;
        // The row id's last bytes behind the head: its last byte, then up to 7 before it.
        const std::int64_t last = info.HeaderStartIndex - 1;
        if (last >= 0 && (area[static_cast<std::size_t>(last)] & 0x80) == 0)
            for (std::int64_t at = last; at >= 0 && last - at < 7 && count < std::size(heads);
                 --at) {
                if (at < last && (area[static_cast<std::size_t>(at)] & 0x80) == 0) break;
                heads[count++] = at - 4;
            }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t headAt = heads[i];
        if (headAt < 0) continue;
        const std::int64_t next = ReadBigEndian16(area.data() + headAt);
        const std::int64_t size = ReadBigEndian16(area.data() + headAt + 2);
        const std::int64_t inPage = areaStart + headAt;
        if (size >= info.DataStartIndex() - headAt && inPage + size <= usable &&
            (next == 0 || (next > inPage + size && next < usable)))
            return headAt;
    }
    return std::nullopt;
}

}  // namespace

// ---- Patterns and hooks ----

void AbstractSqLiteRecovery::setTablePatterns(std::vector<TablePattern> patterns) {
    patterns_ = CompiledTablePatterns::Compile(std::move(patterns));
}

void AbstractSqLiteRecovery::setTablePatterns(
    std::shared_ptr<const CompiledTablePatterns> patterns) {
    patterns_ = patterns ? std::move(patterns) : CompiledTablePatterns::None();
}

bool AbstractSqLiteRecovery::setPatternsFromSignature(std::string_view name, std::string_view db,
                                                      std::string_view table,
                                                      const SqLiteTableSignatures* catalogue) {
    const SQLiteSignature* signature = catalogue ? catalogue->Find(name, db, table) : nullptr;
    setTablePatterns(signature ? signature->TablePatterns() : std::vector<TablePattern>{});
    return signature != nullptr;
}

bool AbstractSqLiteRecovery::acceptHeader(ByteView, const SQLiteTableHeaderInfo&, std::int64_t) {
    return true;
}

std::shared_ptr<baseRecoveryObject> AbstractSqLiteRecovery::GetNewRecoveryObject() {
    return std::make_shared<baseRecoveryObject>();
}

void AbstractSqLiteRecovery::FillModel(std::int64_t, const ColumnValue&, const TablePattern&) {}

void AbstractSqLiteRecovery::setRecoveredData(
    std::vector<std::shared_ptr<baseRecoveryObject>> records) {
    RecoveredData_ = std::move(records);
    recoveredDataObjects_.clear();
    recoveredDataRowIds_.clear();
    for (const auto& listed : RecoveredData_) {
        recoveredDataObjects_.insert(listed.get());
        if (listed) recoveredDataRowIds_.insert(listed->RowId());
    }
}

bool AbstractSqLiteRecovery::isAlreadyOnList(
    const std::shared_ptr<baseRecoveryObject>& record) const {
    if (recoveredDataObjects_.count(record.get()) != 0) return true;
    // A record whose row id was not in its header carries a stand-in row id that says nothing
    // about which row it was.
    return currentRowIdRead_ && record && recoveredDataHoldsRowId(record->RowId());
}

// ---- Walks split across threads ----

// The pages of one walk as the walk hands them over, in its order. Where the recoverer gives
// helpers, they are copied into batches that helpers search on the WorkPool, a few batches
// ahead of the run; the run takes each helper's records in batch order, as soon as the batches
// before it are taken, and notes the pages the helper marked for the sweeps. Until a first
// batch is full, and for a run that cannot be split, the run searches each page itself.
class AbstractSqLiteRecovery::WalkBatches {
public:
    WalkBatches(AbstractSqLiteRecovery& run, const PageWalkReport& report)
        : run_(run), report_(report) {
        // A reference list for the duplicate test, and the keys of older page versions, are
        // the run's own and grow with it: such a run searches its pages itself.
        splits_ = run.splitsWalks_ && run.RecoveredData_.empty() && !run.keysRecords_ &&
                  WorkPool::Shared().threadCount() > 0;
    }
    // Leaves the batches not taken (a stop, or a hook that threw): their tasks end first.
    ~WalkBatches() {
        for (Slot& slot : slots_) slot.job = WorkPool::Job();
    }
    WalkBatches(const WalkBatches&) = delete;
    WalkBatches& operator=(const WalkBatches&) = delete;

    // The next page of the walk; walked: its place among the walk's pages, for the report.
    void add(std::int64_t number, std::int64_t walked, ByteView page, PageSearch search) {
        if (!splits_) {
            report_.walked(walked);
            run_.searchWalkedPage(number, page, search);
            return;
        }
        if (!filling_) filling_ = &freeSlot();
        Slot& slot = *filling_;
        const std::size_t at = slot.bytes.size();
        slot.bytes.resize(at + page.size());
        std::memcpy(slot.bytes.data() + at, page.data(), page.size());
        slot.pages.push_back({number, walked, at, page.size(), search});
        if (++slot.searched >= kPagesPerWalkBatch) hand(slot);
        // Records reach the recoverer while the walk goes on.
        while (!inFlight_.empty() && inFlight_.front()->job.ready()) take();
    }

    // A page of the walk that is not searched: reported in its turn.
    void passOver(std::int64_t walked) {
        if (!filling_ && inFlight_.empty()) {
            report_.walked(walked);
            return;
        }
        if (!filling_) filling_ = &freeSlot();
        filling_->pages.push_back({0, walked, 0, 0, std::nullopt});
    }

    // Takes every batch, in order. A stopped run takes none: it lists nothing more.
    void finish() {
        if (filling_) {
            // A walk of one batch or less is searched by the run itself.
            if (helped_)
                hand(*filling_);
            else
                searchHere(*filling_);
        }
        while (!inFlight_.empty()) take();
    }

private:
    struct Page {
        std::int64_t number;
        std::int64_t walked;
        std::size_t at;
        std::size_t size;
        // None: a page passed over, only reported.
        std::optional<PageSearch> search;
    };
    struct Slot {
        std::unique_ptr<AbstractSqLiteRecovery> helper;
        std::vector<std::uint8_t> bytes;
        std::vector<Page> pages;
        std::int64_t searched = 0;
        // Last: ended first, before what its task uses.
        WorkPool::Job job;
    };

    // A slot without a batch: a new one while there are fewer than the threads that can search
    // (the run's own among them), else the oldest one handed out, once its batch is taken.
    Slot& freeSlot() {
        if (free_.empty()) {
            if (slots_.size() < WorkPool::Shared().threadCount() + 1)
                return slots_.emplace_back();
            take();
        }
        Slot* slot = free_.back();
        free_.pop_back();
        return *slot;
    }

    void searchHere(Slot& slot) {
        for (const Page& page : slot.pages) {
            report_.walked(page.walked);
            if (page.search)
                run_.searchWalkedPage(page.number, ByteView(slot.bytes.data() + page.at, page.size),
                                      *page.search);
        }
        release(slot);
    }

    void hand(Slot& slot) {
        if (!slot.helper) slot.helper = run_.newWalkHelper();
        // A recoverer without helpers has its pages searched here.
        if (!slot.helper) {
            splits_ = false;
            searchHere(slot);
            return;
        }
        helped_ = true;
        filling_ = nullptr;
        slot.job = WorkPool::Shared().start([&slot] {
            for (const Page& page : slot.pages)
                if (page.search)
                    slot.helper->searchWalkedPage(page.number,
                                                  ByteView(slot.bytes.data() + page.at, page.size),
                                                  *page.search);
        });
        inFlight_.push_back(&slot);
    }

    // Takes the oldest batch handed out: waits for it (or searches it here, where no thread has
    // begun it), then hands its records to the recoverer.
    void take() {
        Slot& slot = *inFlight_.front();
        inFlight_.pop_front();
        slot.job.wait();
        if (!run_.isCancelled()) {
            for (const Page& page : slot.pages) {
                report_.walked(page.walked);
                if (slot.helper->sweepsPassOver(page.number)) run_.markSweepsPassOver(page.number);
            }
            run_.pagesSearchedByHelpers_ += slot.searched;
        }
        // A stopped run's helpers let go of what they kept when they end, with the walk.
        if (!run_.isCancelled()) run_.TakeWalkHelperRecords(*slot.helper);
        release(slot);
    }

    void release(Slot& slot) {
        slot.bytes.clear();
        slot.pages.clear();
        slot.searched = 0;
        if (&slot == filling_) filling_ = nullptr;
        free_.push_back(&slot);
    }

    AbstractSqLiteRecovery& run_;
    const PageWalkReport& report_;
    bool splits_ = false;
    bool helped_ = false;
    std::deque<Slot> slots_;
    std::deque<Slot*> inFlight_;
    std::vector<Slot*> free_;
    Slot* filling_ = nullptr;
};

std::unique_ptr<AbstractSqLiteRecovery> AbstractSqLiteRecovery::newWalkHelper() {
    std::unique_ptr<AbstractSqLiteRecovery> helper = NewWalkHelper();
    if (!helper) return nullptr;
    helper->patterns_ = patterns_;
    helper->stopToken_ = stopToken_;
    helper->file_ = file_;
    helper->livePages_ = livePages_;
    helper->smallIntegersAsOneByte_ = smallIntegersAsOneByte_;
    helper->textEncoding_ = textEncoding_;
    helper->freeblockStartOffset_ = freeblockStartOffset_;
    helper->skipsLiveCells_ = skipsLiveCells_;
    helper->searchesWholePagesOnce_ = searchesWholePagesOnce_;
    helper->passesOverAccounted_ = passesOverAccounted_;
    helper->sweepFrom_ = sweepFrom_;
    helper->sweepsPassOver_.assign(sweepsPassOver_.size(), false);
    return helper;
}

void AbstractSqLiteRecovery::searchWalkedPage(std::int64_t number, ByteView page,
                                              PageSearch search) {
    enterPage(number, page);
    if (search == PageSearch::BTreePage)
        ProcessSQLitePage(page);
    else
        ParseHeaderAndData(page, 0);
    leavePage();
    if (search != PageSearch::Whole) markSearchedWhole(number);
}

// ---- File and page walks ----

void AbstractSqLiteRecovery::DoRecoveryPath(const std::string& path) {
    if (path.empty() || isCancelled()) return;
    PagedFile file;
    if (!file.open(path)) return;
    SQLiteHeader header;
    if (!header.ReadSQLiteDatabaseHeader(file, path) || !header.isUsable()) return;
    if (const std::int64_t holes = file.size() - file.storedBytes(); holes >= kNamedHoleBytes) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const std::string line = name + ": of its " + ScanLimits::SizeText(static_cast<std::uint64_t>(file.size())) +
                                 " only " + ScanLimits::SizeText(static_cast<std::uint64_t>(file.storedBytes())) +
                                 " are stored; the rest, holes of a sparse file that a phone's backup never has, "
                                 "was not read";
        if (limits_) limits_->leftOut("holes " + name, [&](std::size_t) { return line; });
        else
            Log::Printf(Log::Level::Warning, "torvane: %s", line.c_str());
    }
    // Every walk of this run reads the one open file.
    file_ = &file;
    struct Release {
        PagedFile*& file;
        ~Release() { file = nullptr; }
    } release{file_};
    // Where the path has older page versions, every record handed over is keyed by its
    // content, so that those versions add only what the newest state lacks.
    const std::shared_ptr<const PageVersions> versions = PageVersions::Of(path);
    struct Keys {
        AbstractSqLiteRecovery& run;
        ~Keys() {
            run.keysRecords_ = false;
            run.inOlderVersion_ = false;
            run.takenKeys_ = {};
            run.liveContentKeys_ = {};
            run.liveRowKeys_ = {};
        }
    } keys{*this};
    keysRecords_ = versions != nullptr;
    pointerMapPageNumbers_.clear();
    pagesSearchedByHelpers_ = 0;
    smallIntegersAsOneByte_ = header.WritesSmallIntegersAsOneByte();
    textEncoding_ = header.TextEncoding() == 2 || header.TextEncoding() == 3 ? header.TextEncoding() : 1;
    if (!livePages_.read(file, header, stopToken_)) livePages_ = LivePages();
    // The run's walks report as one: the walk over the pages, then the sweeps.
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t filePages = file.size() / pageSize;
    passesOverAccounted_ = dropsLiveUnseen() && passesOverAccountedPages();
    sweepsPassOver_.assign(searchesWholePagesOnce_ || passesOverAccounted_
                               ? static_cast<std::size_t>(filePages + 2)
                               : 0,
                           false);
    const std::int64_t highestRoot = header.HighestNUmberedRootPageNumber();
    const std::int64_t firstTrunk = header.PageNumberOfFirstListTrunkPage();
    const std::int64_t walkPages =
        header.IsAutoVacuum() ? std::min<std::int64_t>(highestRoot, filePages)
                              : std::min(header.PageCountInFile(), filePages);
    const std::int64_t afterRootPages =
        header.IsAutoVacuum() && highestRoot > 0
            ? PiecesFrom(highestRoot * pageSize, file.size(), pageSize)
            : 0;
    const std::int64_t sweepPages =
        firstTrunk > 0 ? PiecesFrom((firstTrunk - 1) * pageSize, file.size(), pageSize) : 0;
    sweepFrom_ = firstTrunk > 0 ? firstTrunk : std::numeric_limits<std::int64_t>::max();
    struct RunReport {
        AbstractSqLiteRecovery& run;
        std::int64_t total;
        ~RunReport() {
            run.runPages_ = {0, 0, 0};
            if (run.pageProgress_ && total > 0) run.pageProgress_(total, total);
        }
    } runReport{*this, walkPages + afterRootPages + sweepPages};
    runPages_ = {walkPages, afterRootPages, runReport.total};
    if (header.IsAutoVacuum()) {
        ProcessAutoVacuumSqliteDatabase(header);
        if (header.HighestNUmberedRootPageNumber() > 0)
            ProcessPagesAfterHighestNumberedRootPage(header);
    } else {
        ProcessNonAutoVacuumSqliteDatabase(header);
    }
    if (header.PageNumberOfFirstListTrunkPage() > 0) {
        ProcessFreeListTrunkPage(header);
        ProcessFreeListPagesBeforeFirstTrunk(header);
    }
    if (versions) carveOlderVersions(*versions, header);
}

void AbstractSqLiteRecovery::carveOlderVersions(const PageVersions& versions,
                                                const SQLiteHeader& header) {
    const std::int64_t pageSize = header.PageSize();
    if (!file_ || versions.versions().empty() || versions.pageSize() != pageSize || isCancelled())
        return;
    readNewestRowKeys(pageSize);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(pageSize));
    for (const PageVersions::Version& version : versions.versions()) {
        if (isCancelled()) break;
        if (!versions.read(version, image.data())) continue;
        const ByteView page(image.data(), image.size());
        const std::int64_t headerOffset = BTreePage::HeaderOffset(version.page);
        const auto type = BTreePage::TypeOf(page, headerOffset);
        // The pages of an index hold its entries, copies of a row's values but no row.
        if (type == BTreePage::Type::LeafIndex || type == BTreePage::Type::InteriorIndex) continue;
        // The image is none of the carved file's pages: it is searched as bytes of no place,
        // its cells (live when it was written) and its free space alike. A table page's is
        // searched from the end of its cell pointer array, then its freeblocks on their own
        // (where a freed cell's head lies over its first bytes); any other image whole.
        std::int64_t from = 0;
        if (type == BTreePage::Type::LeafTable || type == BTreePage::Type::InteriorTable)
            from = std::min<std::int64_t>(
                pageSize, headerOffset + (type == BTreePage::Type::LeafTable ? 8 : 12) +
                              2 * std::int64_t{ReadBigEndian16(page.data() + headerOffset + 3)});
        // Its cells, and which of them the newest state holds unchanged.
        olderCells_.clear();
        if (type == BTreePage::Type::LeafTable)
            for (const BTreePage::Cell& cell : BTreePage::Cells(page, headerOffset, livePages_.isRead() ? livePages_.usableSize() : pageSize)) {
                OlderCell older{cell.start, cell.end, cell.payloadStart, cell.rowId, false};
                std::uint64_t headerLength = 0;
                const std::int64_t localEnd = cell.payloadStart + cell.localSize;
                if (ReadVarint(page.data() + cell.payloadStart, page.data() + localEnd, headerLength) != 0 &&
                    headerLength <= cell.payloadSize && headerLength <= static_cast<std::uint64_t>(cell.localSize))
                    older.live = liveRowKeys_.count(RowKey(
                                     cell.rowId, ContentKey(page, cell.payloadStart + static_cast<std::int64_t>(headerLength),
                                                            localEnd, static_cast<std::int64_t>(cell.payloadSize - headerLength)))) != 0;
                olderCells_.push_back(older);
            }
        leavePage();
        inOlderVersion_ = true;
        ParseHeaderAndData(page, static_cast<std::uint64_t>(from));
        if (type == BTreePage::Type::LeafTable && headerOffset == 0) searchFreeblocks(page);
        inOlderVersion_ = false;
    }
    olderCells_.clear();
    leavePage();
}

void AbstractSqLiteRecovery::leaveToOlderCopies() {
    if (cutKey_) takenKeys_.erase(*cutKey_);
    cutKey_.reset();
}

bool AbstractSqLiteRecovery::takesOlderRecord(const SQLiteTableHeaderInfo& info, std::uint64_t key) {
    // An older image adds rows decoded whole; a cut copy there is a remnant of one that some
    // image, or the newest state, holds better.
    if (!currentRecordComplete_) return false;
    // A cell of the image: a row whose newest state is the same is live; any other is taken
    // only as the cell's own record, read from the start of its payload (a match inside it is
    // a misreading of its values).
    for (const OlderCell& cell : olderCells_) {
        if (info.HeaderStartIndex < cell.start || info.HeaderStartIndex >= cell.end) continue;
        if (cell.live || _processOffset != 0 || info.HeaderStartIndex != cell.payloadStart) return false;
        return liveRowKeys_.count(RowKey(cell.rowId, key)) == 0 && takenKeys_.insert(key).second;
    }
    // Free space of the image: a row whose content the newest state holds is live.
    const std::optional<std::int64_t> rowId =
        info.RowIdRead ? std::optional<std::int64_t>(info.RowId) : currentCellRowId_;
    if (rowId ? liveRowKeys_.count(RowKey(*rowId, key)) != 0 : liveContentKeys_.count(key) != 0) return false;
    return takenKeys_.insert(key).second;
}

void AbstractSqLiteRecovery::readNewestRowKeys(std::int64_t pageSize) {
    liveContentKeys_.clear();
    liveRowKeys_.clear();
    const std::int64_t usable = livePages_.isRead() ? livePages_.usableSize() : pageSize;
    file_->forEachPiece(0, file_->size(), pageSize, [&](std::int64_t at, ByteView page) {
        if (isCancelled()) return false;
        const std::int64_t number = at / pageSize + 1;
        if (static_cast<std::int64_t>(page.size()) != pageSize) return true;
        if (livePages_.isRead() && !livePages_.isLive(number)) return true;
        const std::int64_t headerOffset = BTreePage::HeaderOffset(number);
        if (BTreePage::TypeOf(page, headerOffset) != BTreePage::Type::LeafTable) return true;
        for (const BTreePage::Cell& cell : BTreePage::Cells(page, headerOffset, usable)) {
            const std::int64_t localEnd = cell.payloadStart + cell.localSize;
            std::uint64_t headerLength = 0;
            if (ReadVarint(page.data() + cell.payloadStart, page.data() + localEnd, headerLength) == 0 ||
                headerLength > cell.payloadSize || headerLength > static_cast<std::uint64_t>(cell.localSize))
                continue;
            const std::int64_t contentStart = cell.payloadStart + static_cast<std::int64_t>(headerLength);
            const auto width = static_cast<std::int64_t>(cell.payloadSize - headerLength);
            const std::uint64_t key = ContentKey(page, contentStart, localEnd, width);
            liveContentKeys_.insert(key);
            liveRowKeys_.insert(RowKey(cell.rowId, key));
        }
        return true;
    });
}

void AbstractSqLiteRecovery::ProcessAutoVacuumSqliteDatabase(const SQLiteHeader& header) {
    if (!header.isUsable() || !file_) return;
    PagedFile& file = *file_;
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t lastPage =
        std::min<std::int64_t>(header.HighestNUmberedRootPageNumber(), file.size() / pageSize);
    std::int64_t nextMap = -1;
    const PageWalkReport report(pageProgress_, lastPage, 0, runPages_.total);
    WalkBatches batches(*this, report);
    file.forEachPiece(0, lastPage * pageSize, pageSize, [&](std::int64_t at, ByteView page) {
        if (isCancelled() || static_cast<std::int64_t>(page.size()) < pageSize) return false;
        const std::int64_t number = at / pageSize + 1;
        // The pointer map says where the next map page is: the walk reads it in its turn.
        if (number == 2 || number == nextMap) {
            report.walked(number);
            const PointerMapScan scan = ReadPointerMapPage(number, page);
            pointerMapPageNumbers_.push_back(number);
            if (scan.nextMapPage) nextMap = *scan.nextMapPage;
        } else if (number > 1) {
            batches.add(number, number, page, PageSearch::BTreePage);
        } else {
            report.walked(number);
        }
        return true;
    });
    batches.finish();
}

void AbstractSqLiteRecovery::ProcessNonAutoVacuumSqliteDatabase(const SQLiteHeader& header) {
    if (!header.isUsable() || !file_) return;
    PagedFile& file = *file_;
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t lastPage = std::min(header.PageCountInFile(), file.size() / pageSize);
    // Page 1 holds the schema behind the file header; page 2 is an ordinary b-tree page.
    const PageWalkReport report(pageProgress_, lastPage, 0, runPages_.total);
    WalkBatches batches(*this, report);
    file.forEachPiece(pageSize, lastPage * pageSize, pageSize, [&](std::int64_t at, ByteView page) {
        if (isCancelled() || static_cast<std::int64_t>(page.size()) < pageSize) return false;
        batches.add(at / pageSize + 1, at / pageSize + 1, page, PageSearch::BTreePage);
        return true;
    });
    batches.finish();
}

void AbstractSqLiteRecovery::ProcessPagesAfterHighestNumberedRootPage(const SQLiteHeader& header) {
    if (!header.isUsable() || header.HighestNUmberedRootPageNumber() <= 0 || !file_) return;
    PagedFile& file = *file_;
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t from = header.HighestNUmberedRootPageNumber() * pageSize;
    const PageWalkReport report(pageProgress_, PiecesFrom(from, file.size(), pageSize),
                                runPages_.walk, runPages_.total);
    WalkBatches batches(*this, report);
    file.forEachPiece(from, file.size(), pageSize, [&](std::int64_t at, ByteView page) {
        if (isCancelled()) return false;
        batches.add(at / pageSize + 1, (at - from) / pageSize + 1, page,
                    static_cast<std::int64_t>(page.size()) == pageSize ? PageSearch::NotedWhole
                                                                       : PageSearch::Whole);
        return true;
    });
    batches.finish();
}

void AbstractSqLiteRecovery::ProcessFreeListTrunkPage(const SQLiteHeader& header) {
    const std::int64_t firstTrunk = header.PageNumberOfFirstListTrunkPage();
    if (!header.isUsable() || firstTrunk <= 0 || !file_) return;
    PagedFile& file = *file_;
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t from = (firstTrunk - 1) * pageSize;
    const PageWalkReport report(pageProgress_, PiecesFrom(from, file.size(), pageSize),
                                runPages_.walk + runPages_.afterRoot, runPages_.total);
    // The pages to search, run by run: the pages passed over are not read.
    WalkBatches batches(*this, report);
    const std::int64_t end = file.size();
    for (std::int64_t at = from; at < end;) {
        if (isCancelled()) return;
        if (sweepsPassOver(at / pageSize + 1)) {
            batches.passOver((at - from) / pageSize + 1);
            at += pageSize;
            continue;
        }
        std::int64_t runEnd = at + pageSize;
        while (runEnd < end && !sweepsPassOver(runEnd / pageSize + 1)) runEnd += pageSize;
        runEnd = std::min(runEnd, end);
        std::int64_t reached = at;
        file.forEachPiece(at, runEnd, pageSize, [&](std::int64_t pieceAt, ByteView page) {
            if (isCancelled()) return false;
            batches.add(pieceAt / pageSize + 1, (pieceAt - from) / pageSize + 1, page,
                        PageSearch::Whole);
            reached = pieceAt + static_cast<std::int64_t>(page.size());
            return true;
        });
        // A piece that could not be read ends the sweep.
        if (reached < runEnd) break;
        at = runEnd;
    }
    batches.finish();
}

void AbstractSqLiteRecovery::ProcessFreeListPagesBeforeFirstTrunk(const SQLiteHeader& header) {
    const std::int64_t firstTrunk = header.PageNumberOfFirstListTrunkPage();
    if (!header.isUsable() || firstTrunk <= 1 || !file_) return;
    const PagedFile& file = *file_;
    const std::int64_t pageSize = header.PageSize();
    const std::int64_t pages = std::min(header.PageCountInFile(), file.size() / pageSize);
    if (firstTrunk > pages) return;
    std::vector<std::uint8_t> trunk(static_cast<std::size_t>(pageSize));
    std::vector<std::uint8_t> leaf(static_cast<std::size_t>(pageSize));
    auto searchWhole = [&](std::int64_t number, std::vector<std::uint8_t>& buffer) {
        if (number < 2 || number >= firstTrunk || number > pages) return;
        if (sweepsPassOver(number)) return;
        if (file.readAt((number - 1) * pageSize, buffer.data(), buffer.size()) != pageSize) return;
        enterPage(number, ByteView(buffer.data(), buffer.size()));
        ParseHeaderAndData(ByteView(buffer.data(), buffer.size()), 0);
        leavePage();
    };
    // A trunk page: the next trunk, the number of leaves, then the leaf page numbers. The chain
    // is followed at most once per page of the file, so a looping chain ends.
    const std::int64_t maxLeaves = pageSize / 4 - 2;
    std::int64_t trunkNumber = firstTrunk;
    for (std::int64_t steps = 0; trunkNumber >= 1 && trunkNumber <= pages && steps < pages;
         ++steps) {
        if (isCancelled()) return;
        if (file.readAt((trunkNumber - 1) * pageSize, trunk.data(), trunk.size()) != pageSize)
            return;
        if (trunkNumber != firstTrunk) searchWhole(trunkNumber, leaf);
        const std::int64_t leaves =
            std::min<std::int64_t>(ReadBigEndian32(trunk.data() + 4), maxLeaves);
        for (std::int64_t i = 0; i < leaves; ++i) {
            if (isCancelled()) return;
            searchWhole(ReadBigEndian32(trunk.data() + 8 + 4 * i), leaf);
        }
        trunkNumber = ReadBigEndian32(trunk.data());
        if (trunkNumber == firstTrunk) return;
    }
}

void AbstractSqLiteRecovery::ProcessSQLitePage(ByteView page) {
    if (page.size() < 8 || isCancelled()) return;
    const std::uint8_t type = page[0];
    if (type != kInteriorTablePage && type != kLeafIndexPage && type != kLeafTablePage) return;
    const std::int64_t length = static_cast<std::int64_t>(page.size());
    const std::int64_t headerSize = type == kInteriorTablePage ? 12 : 8;
    const std::int64_t cells = ReadBigEndian16(page.data() + 3);
    std::int64_t contentStart = ReadBigEndian16(page.data() + 5);
    if (contentStart == 0) contentStart = 65536;
    const std::int64_t gapStart = headerSize + 2 * cells;
    // A content start past the page is no b-tree page (an overflow or freed page read as one).
    if (contentStart > length || contentStart <= gapStart) return;
    ParseHeaderAndData(page.subspan(static_cast<std::size_t>(gapStart),
                                    static_cast<std::size_t>(contentStart - gapStart)),
                       0);
    // The freeblocks of an index's page are made of the bytes of that index's own entries,
    // removed: no table's row lies in them. (Its gap may still hold what the page held before
    // it joined the index.)
    if (type != kLeafIndexPage || !livePages_.holdsIndexEntriesOnly(pageNumber_))
        searchFreeblocks(page);
    // A page the sweeps will search again is passed over by them where the searches above
    // covered its free bytes.
    if (passesOverAccounted_ && pageNumber_ >= sweepFrom_ && pageAccountedFor())
        markSweepsPassOver(pageNumber_);
}

bool AbstractSqLiteRecovery::pageAccountedFor() {
    if (!livePages_.isRead() || pageNumber_ <= 1 || !livePages_.isLive(pageNumber_)) return false;
    const std::int64_t usable = livePages_.usableSize();
    // A table's leaf whose live cells the search has read (most of them) is accounted for from
    // that read, without measuring its cells a second time. On the others a walk through the
    // cells in turn costs less than marking them would.
    if (pageCellsRead_ && pageBytes_[0] == kLeafTablePage &&
        static_cast<std::int64_t>(pageBytes_.size()) == usable)
        return BTreePage::TableLeafAccountedFor(pageBytes_, usable, pageCellMarks_,
                                                pageCellBytes_);
    return BTreePage::ContentAccountedFor(pageBytes_, usable, accountingScratch_);
}

void AbstractSqLiteRecovery::searchFreeblocks(ByteView page) {
    const std::int64_t length = static_cast<std::int64_t>(page.size());
    std::int64_t offset = ReadBigEndian16(page.data() + 1);
    // Freeblocks are kept in ascending order and take at least 4 bytes each, so a chain that
    // goes backwards or runs longer than that is corrupt and ends.
    for (std::int64_t blocks = 0; offset > 0 && blocks < length / 4; ++blocks) {
        if (isCancelled()) return;
        if (offset >= length) return;
        const auto block = SQLiteUtils::FreeblockData(page, offset);
        if (!block) return;
        _processOffset = freeblockStartOffset_;
        inFreeblock_ = true;
        ParseHeaderAndData(*block, 3);
        inFreeblock_ = false;
        _processOffset = 0;
        const std::int64_t next = ReadBigEndian16(page.data() + offset);
        if (next != 0 && next <= offset) return;
        offset = next;
    }
}

void AbstractSqLiteRecovery::markSweepsPassOver(std::int64_t number) {
    if (number >= 1 && static_cast<std::size_t>(number) < sweepsPassOver_.size())
        sweepsPassOver_[static_cast<std::size_t>(number)] = true;
}

bool AbstractSqLiteRecovery::sweepsPassOver(std::int64_t number) const {
    return number >= 1 && static_cast<std::size_t>(number) < sweepsPassOver_.size() &&
           sweepsPassOver_[static_cast<std::size_t>(number)];
}

// ---- Live cells ----

void AbstractSqLiteRecovery::enterPage(std::int64_t number, ByteView page) {
    pageNumber_ = number;
    pageBytes_ = page;
    pageCellsRead_ = false;
    pageHasCells_ = false;
}

void AbstractSqLiteRecovery::readLiveCells() {
    pageCellsRead_ = true;
    liveCellAsked_ = -1;
    pageHasCells_ = false;
    pageCellMarks_ = {};
    if (pageNumber_ <= 0 || !livePages_.isRead() || !livePages_.isLive(pageNumber_)) return;
    pageCellMarks_ = BTreePage::MarkCells(pageBytes_, BTreePage::HeaderOffset(pageNumber_),
                                          livePages_.usableSize(), pageCellBytes_,
                                          pageCellStarts_);
    pageHasCells_ = pageCellMarks_.cells > 0;
}

std::int64_t AbstractSqLiteRecovery::nextBit(const std::vector<std::uint64_t>& bits,
                                             std::int64_t from, std::int64_t to, bool set) {
    const auto limit = std::min<std::int64_t>(to, static_cast<std::int64_t>(bits.size()) * 64);
    if (from >= limit) return to;
    auto word = static_cast<std::size_t>(from) / 64;
    std::uint64_t w = (set ? bits[word] : ~bits[word]) & (~std::uint64_t{0} << (from % 64));
    for (;;) {
        if (w != 0) {
            const std::int64_t at = static_cast<std::int64_t>(word) * 64 + std::countr_zero(w);
            return at < limit ? at : to;
        }
        if (static_cast<std::int64_t>(++word) * 64 >= limit) return to;
        w = set ? bits[word] : ~bits[word];
    }
}

bool AbstractSqLiteRecovery::insideLiveCell(std::int64_t offsetInPage) {
    if (pageNumber_ <= 0 || !livePages_.isRead()) return false;
    if (!pageCellsRead_) readLiveCells();
    if (!pageHasCells_ || offsetInPage < 0 ||
        offsetInPage >= static_cast<std::int64_t>(pageBytes_.size()))
        return false;
    const auto at = static_cast<std::size_t>(offsetInPage);
    return (pageCellBytes_[at / 64] >> (at % 64)) & 1;
}

std::int64_t AbstractSqLiteRecovery::liveCellAfter(std::int64_t offsetInPage) {
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    if (!pageCellsRead_) readLiveCells();
    if (!pageHasCells_) return kNone;
    // The tests of one match ask about the same place one after the other.
    if (offsetInPage == liveCellAsked_) return liveCellAnswer_;
    const std::int64_t size = static_cast<std::int64_t>(pageBytes_.size());
    const std::int64_t next =
        nextBit(pageCellStarts_, std::max<std::int64_t>(offsetInPage + 1, 0), size, true);
    liveCellAsked_ = offsetInPage;
    liveCellAnswer_ = next < size ? next : kNone;
    return liveCellAnswer_;
}

// ---- Record search and decoding ----

AbstractSqLiteRecovery::ScratchMatch::ScratchMatch(AbstractSqLiteRecovery& run) : run_(run) {
    if (!run_.spareHeaders_.empty()) {
        info_.Header = std::move(run_.spareHeaders_.back());
        run_.spareHeaders_.pop_back();
    }
}

AbstractSqLiteRecovery::ScratchMatch::~ScratchMatch() {
    info_.Header.clear();
    run_.spareHeaders_.push_back(std::move(info_.Header));
}

SQLiteTableHeaderInfo AbstractSqLiteRecovery::FindSQLiteTableHeader(ByteView area,
                                                                    std::int64_t offset) {
    SQLiteTableHeaderInfo info;
    findTableHeader(area, offset, info);
    return info;
}

void AbstractSqLiteRecovery::findTableHeader(ByteView area, std::int64_t offset,
                                             SQLiteTableHeaderInfo& info, std::int64_t lastStart) {
    acceptedHeader(area, offset, info, lastStart);
    if (!info.Valid || HeaderLengthAgrees(area, info)) return;
    takeInnerMatch(area, info);
    // Whichever match stands, its row may be narrower than its layout.
    takeRowWidth(area, info);
}

void AbstractSqLiteRecovery::takeInnerMatch(ByteView area, SQLiteTableHeaderInfo& info) {
    // A match whose header-length byte is not its header's length may be read a byte or two
    // early: the low byte of a freeblock head's size of 128 or more reads, with the next
    // record's first surviving serial type, as one two-byte serial type (a long text). The head
    // may be the block's own or a stale one that a cell freed below it left behind when the
    // block was absorbed; the high byte of its size (0) then reads as the row id's NULL. The
    // record begins inside the match's header. Where the match's values run past its free area,
    // a match that fits and begins inside its header is the record; where they fit and one of
    // its first two serial types takes more than one byte, a match that fits and shares the rest
    // of its header.
    // A long text of the record's own in its second column reads as two bytes too: an inner
    // match is then taken only where the 4 bytes ending with its first byte read as a head
    // whose block holds its whole header.
    // In a freeblock, where the match reads its first two serial types as one byte each, no
    // head misread them: its values that run past the block were cut by a later cell that took
    // the block's tail, and an inner match is the record only as the match's own layout read a
    // byte or two later, never as another layout (whose columns would read the row shifted).
    const bool fits = valuesFit(area, info);
    const std::size_t first = info.RowIdRead ? 3 : 1;
    const bool firstTwoBytes = info.Header.size() > first && info.Header[first].second >= 2;
    const bool secondTwoBytes =
        info.Header.size() > first + 1 && info.Header[first + 1].second >= 2;
    const bool ownLayoutOnly = inFreeblock_ && !firstTwoBytes && !secondTwoBytes;
    if (fits && !firstTwoBytes && !secondTwoBytes) return;
    const bool needsStaleHead = fits && !firstTwoBytes;
    // Of the inner matches that end where the chosen one ends, the last reads the most of the
    // header as one-byte types: a stale head's size byte can make an earlier one read two bytes
    // of it as one type too.
    const std::int64_t dataStart = info.DataStartIndex();
    ScratchMatch chosen(*this);
    ScratchMatch inner(*this);
    for (std::int64_t from = info.HeaderStartIndex + 1; from < dataStart;) {
        acceptedHeader(area, from, *inner, dataStart - 1);
        if (!inner->Valid) break;
        from = inner->HeaderStartIndex + 1;
        if (!valuesFit(area, *inner)) continue;
        if (needsStaleHead && !HeadCovers(area, *inner)) continue;
        if (ownLayoutOnly && inner->tablePattern != info.tablePattern) continue;
        if (chosen->Valid ? inner->DataStartIndex() == chosen->DataStartIndex()
                          : !fits || inner->DataStartIndex() == dataStart)
            std::swap(*chosen, *inner);
    }
    if (chosen->Valid) std::swap(info, *chosen);
}

void AbstractSqLiteRecovery::takeRowWidth(ByteView area, SQLiteTableHeaderInfo& info) {
    if (!info.Valid || !info.tablePattern || info.HeaderTruncated) return;
    const auto& patterns = patterns_->patterns();
    if (info.tablePattern < patterns.data() || info.tablePattern >= patterns.data() + patterns.size())
        return;
    const auto& narrower =
        patterns_->narrowerLayouts(static_cast<std::size_t>(info.tablePattern - patterns.data()));
    if (narrower.empty() || HeaderLengthAgrees(area, info) || valuesEndAtBoundary(area, info)) return;
    const HeaderMatcher& matcher = patterns_->matcher(smallIntegersAsOneByte_);
    ScratchMatch scratch(*this);
    SQLiteTableHeaderInfo& candidate = *scratch;
    for (const std::size_t layout : narrower) {
        matcher.matchAt(area, info.HeaderStartIndex, layout, patterns, candidate);
        if (!candidate.Valid || candidate.HeaderTruncated ||
            !(HeaderLengthAgrees(area, candidate) || valuesEndAtBoundary(area, candidate)) ||
            !oneByteIntegersFit(area, candidate) || !textsHoldWritten(area, candidate) ||
            !acceptHeader(judgedBytes(area, candidate), candidate, contentShift()))
            continue;
        std::swap(info, candidate);
        return;
    }
}

bool AbstractSqLiteRecovery::valuesEndAtBoundary(ByteView area, const SQLiteTableHeaderInfo& info) {
    if (info.contentWidth >= SQLiteTableHeaderInfo::kMostContentWidth) return false;
    const auto length = static_cast<std::int64_t>(area.size());
    const std::int64_t freeEnd = freeAreaEnd(area, info.HeaderStartIndex);
    const std::int64_t end = info.DataStartIndex() + contentShift() + info.contentWidth;
    if (end == freeEnd) return true;
    if (end < info.DataStartIndex() || end > freeEnd) return false;
    if (staleHeadWithin(area, end, end + 1) == end) return true;
    // The next cell, whole: its payload length and row id, then its header.
    const std::uint8_t* bytes = area.data();
    std::uint64_t value = 0;
    const int payloadLength = ReadVarint(bytes + end, bytes + length, value);
    if (payloadLength == 0) return false;
    const int rowIdLength = ReadVarint(bytes + end + payloadLength, bytes + length, value);
    return rowIdLength > 0 && patterns_->matcher(smallIntegersAsOneByte_)
                                  .framedMatchAt(area, end + payloadLength + rowIdLength);
}

void AbstractSqLiteRecovery::findFreeTableHeader(ByteView area, std::int64_t areaStart,
                                                 std::int64_t offset, SQLiteTableHeaderInfo& info) {
    const auto length = static_cast<std::int64_t>(area.size());
    if (!pageCellsRead_) {
        // The cells are read only once a header turns up: where none begins anywhere behind
        // the offset, none begins in the free bytes either, and where the first one lies in the
        // free bytes it is the one looked for.
        findTableHeader(area, offset, info);
        if (!info.Valid) return;
        readLiveCells();
        if (!pageHasCells_ || nextBit(pageCellBytes_, areaStart + offset,
                                      areaStart + info.HeaderStartIndex + 1,
                                      true) > areaStart + info.HeaderStartIndex)
            return;
    }
    if (!pageHasCells_) {
        findTableHeader(area, offset, info);
        return;
    }
    // Each stretch of free bytes in turn: from the first byte at or after the offset that no
    // live cell covers to the next byte that one does.
    const std::int64_t end = areaStart + length;
    for (std::int64_t at = areaStart + offset; at < end;) {
        at = nextBit(pageCellBytes_, at, end, false);
        if (at >= end) break;
        const std::int64_t freeEnd = nextBit(pageCellBytes_, at, end, true);
        findTableHeader(area, at - areaStart, info, freeEnd - 1 - areaStart);
        if (info.Valid || isCancelled()) return;
        at = freeEnd;
    }
    info.reset();
}

void AbstractSqLiteRecovery::acceptedHeader(ByteView area, std::int64_t offset,
                                            SQLiteTableHeaderInfo& info, std::int64_t lastStart) {
    const HeaderMatcher& matcher = patterns_->matcher(smallIntegersAsOneByte_);
    for (;;) {
        matcher.find(area, offset, patterns_->patterns(), info, scratch_, lastStart,
                     headersAreFramed());
        const auto accepted = [&](const SQLiteTableHeaderInfo& match) {
            return oneByteIntegersFit(area, match) && headerLengthCanStand(area, match) &&
                   textsHoldWritten(area, match) &&
                   acceptHeader(judgedBytes(area, match), match, contentShift());
        };
        if (!info.Valid || accepted(info)) return;
        // A row written before its table gained columns matches the wider layouts too, which
        // read its first values' bytes as serial types: where the wider one is turned away, the
        // narrower ones are tried at the same place.
        const auto& patterns = patterns_->patterns();
        if (info.tablePattern >= patterns.data() && info.tablePattern < patterns.data() + patterns.size()) {
            ScratchMatch scratch(*this);
            SQLiteTableHeaderInfo& narrower = *scratch;
            for (const std::size_t layout : patterns_->narrowerLayouts(
                     static_cast<std::size_t>(info.tablePattern - patterns.data()))) {
                matcher.matchAt(area, info.HeaderStartIndex, layout, patterns, narrower);
                if (narrower.Valid && accepted(narrower)) {
                    std::swap(info, narrower);
                    return;
                }
            }
        }
        if (isCancelled()) {
            info.reset();
            return;
        }
        offset = info.HeaderStartIndex + 1;
    }
}

bool AbstractSqLiteRecovery::valuesFit(ByteView area, const SQLiteTableHeaderInfo& info) {
    if (info.HeaderTruncated) return false;
    const std::int64_t end = freeAreaEnd(area, info.HeaderStartIndex);
    // The values fit where their declared widths, which the search summed, end in the free
    // area. A sum held at its bound, or values that run past that area, fit only as a record
    // that spills onto overflow pages.
    const std::int64_t at = info.DataStartIndex() + contentShift();
    if (info.contentWidth < SQLiteTableHeaderInfo::kMostContentWidth &&
        info.contentWidth <= end - at)
        return true;
    // A record longer than a leaf keeps locally fits when its local part and the number of its
    // first overflow page do.
    if (!file_ || !livePages_.isRead() || contentShift() != 0 || info.RowIdRead) return false;
    std::int64_t content = 0;
    for (const auto& [serialType, taken] : info.Header)
        content = std::min<std::int64_t>(content + ContentWidth(serialType),
                                         std::numeric_limits<std::int32_t>::max());
    const std::int64_t usable = livePages_.usableSize();
    const std::int64_t payload = info.headerDataTaken + content;
    if (payload <= usable - 35) return false;
    const std::int64_t local = BTreePage::LocalPayloadSize(
        BTreePage::Type::LeafTable, static_cast<std::uint64_t>(payload), usable);
    return local > info.headerDataTaken && info.HeaderStartIndex + local + 4 <= end;
}

std::int64_t AbstractSqLiteRecovery::areaStartInPage(ByteView area) const {
    return !pageBytes_.empty() && area.data() >= pageBytes_.data() &&
                   area.data() + area.size() <= pageBytes_.data() + pageBytes_.size()
               ? area.data() - pageBytes_.data()
               : -1;
}

std::int64_t AbstractSqLiteRecovery::freeAreaEnd(ByteView area, std::int64_t headerStart) {
    const auto length = static_cast<std::int64_t>(area.size());
    const std::int64_t start = areaStartInPage(area);
    if (start < 0) return length;
    return std::min(length, liveCellAfter(start + headerStart) - start);
}

std::int64_t AbstractSqLiteRecovery::laterRecordWithin(ByteView area,
                                                       const SQLiteTableHeaderInfo& info,
                                                       std::int64_t from, std::int64_t end) {
    const auto none = static_cast<std::int64_t>(area.size());
    from = std::max(from, info.HeaderStartIndex + 1);
    if (from >= end) return none;
    const std::int64_t firstByte = from;
    const std::int64_t usable =
        livePages_.isRead() ? livePages_.usableSize() : static_cast<std::int64_t>(pageBytes_.size());
    const HeaderMatcher& matcher = patterns_->matcher(smallIntegersAsOneByte_);
    ScratchMatch scratch(*this);
    SQLiteTableHeaderInfo& later = *scratch;
    while (from < end) {
        matcher.find(area, from, patterns_->patterns(), later, scratch_, end - 1,
                     headersAreFramed());
        if (!later.Valid || later.HeaderStartIndex >= end) return none;
        // A header that reaches past the record's end may be no more than the record's last
        // values followed by the next cell: a record written over this one lies inside it.
        // A later cell begins with its payload length and row id: where they stand right before
        // its header and agree with it, the cell is whole, even where its header reaches past the
        // record's end, and those bytes are the later cell's too.
        if (!later.HeaderTruncated && HeaderLengthAgrees(area, later) &&
            oneByteIntegersFit(area, later) &&
            acceptHeader(judgedBytes(area, later), later, contentShift())) {
            const auto head = CellHeadBefore(area, later, firstByte);
            if (head) return head->start;
            // Freed in its turn, its header whole behind the head that took its payload length
            // and row id, also where that header reaches past the record's end: the record's
            // bytes end at the head, or, where the head lies on the record's own header, the
            // record keeps no value.
            const auto cell = CellUnderHead(area, later, areaStartInPage(area), usable, true);
            if (cell && *cell > info.HeaderStartIndex) return std::max(*cell, firstByte);
            if (later.DataStartIndex() <= end) return later.HeaderStartIndex;
        }
        // A later cell freed in its turn keeps its header behind its freeblock's head.
        if (!later.HeaderTruncated && !HeaderLengthAgrees(area, later)) {
            const auto cell = CellUnderHead(area, later, areaStartInPage(area), usable);
            if (cell && *cell >= firstByte && oneByteIntegersFit(area, later) &&
                acceptHeader(judgedBytes(area, later), later, contentShift()))
                return *cell;
        }
        from = later.HeaderStartIndex + 1;
    }
    return none;
}

std::int64_t AbstractSqLiteRecovery::laterRecordBefore(ByteView area,
                                                       const SQLiteTableHeaderInfo& info,
                                                       std::int64_t to) {
    const auto none = static_cast<std::int64_t>(area.size());
    if (judgingLaterRecord_ || areaStartInPage(area) < 0) return none;
    judgingLaterRecord_ = true;
    const std::int64_t from = info.DataStartIndex() + std::max<std::int64_t>(contentShift(), 0);
    const std::int64_t later = laterRecordWithin(area, info, from, std::min(to, none));
    judgingLaterRecord_ = false;
    return later;
}

std::int64_t AbstractSqLiteRecovery::staleHeadWithin(ByteView area, std::int64_t from,
                                                     std::int64_t end) {
    const auto length = static_cast<std::int64_t>(area.size());
    const std::int64_t start = areaStartInPage(area);
    if (start < 0 || from < 0) return length;
    const std::int64_t usable =
        livePages_.isRead() ? livePages_.usableSize() : static_cast<std::int64_t>(pageBytes_.size());
    // The free area ends at the area's end, or at the first live cell behind the record.
    const std::int64_t freeEnd = std::min(start + length, liveCellAfter(start + from));
    // Only a place whose size reaches one of those two ends can hold such a head.
    const std::int64_t stop = std::min(end, length - kFreeblockHeadSize + 1);
    for (std::int64_t at = from; at < stop; ++at) {
        at = NextSizeReaching(area.data(), at, stop, usable - start, freeEnd - start);
        if (at >= stop) break;
        const std::int64_t next = ReadBigEndian16(area.data() + at);
        const std::int64_t size = ReadBigEndian16(area.data() + at + 2);
        const std::int64_t inPage = start + at;
        if (size >= kFreeblockHeadSize && (inPage + size == usable || inPage + size == freeEnd) &&
            (next == 0 || (next > inPage && next < usable)))
            return at;
    }
    return length;
}

bool AbstractSqLiteRecovery::HeadCovers(ByteView area, const SQLiteTableHeaderInfo& info) {
    const std::int64_t at = info.HeaderStartIndex;
    if (at < 3 || at >= static_cast<std::int64_t>(area.size())) return false;
    const std::int64_t size = ReadBigEndian16(area.data() + at - 1);
    return size >= 128 && at - 3 + size == freeAreaEnd(area, info.HeaderStartIndex);
}

bool AbstractSqLiteRecovery::HeaderLengthAgrees(ByteView area, const SQLiteTableHeaderInfo& info) {
    if (!info.Valid || info.Header.empty()) return false;
    // In row-id mode the header-length byte follows the row id; otherwise the match begins with
    // it, or with the second byte of a two-byte length.
    const std::int64_t rowIdLength = info.RowIdRead ? info.Header[0].second : 0;
    const std::int64_t at = info.HeaderStartIndex + rowIdLength;
    const std::int64_t headerLength = info.headerDataTaken - rowIdLength;
    const auto length = static_cast<std::int64_t>(area.size());
    if (at < 0 || at >= length) return false;
    if (headerLength < 128 && area[static_cast<std::size_t>(at)] == headerLength) return true;
    // A header of 128 bytes or more keeps its length in two bytes, the first before the match.
    const std::int64_t twoByteLength = headerLength + 1;
    return !info.RowIdRead && at >= 1 && twoByteLength >= 128 && twoByteLength < 0x4000 &&
           area[static_cast<std::size_t>(at - 1)] == (0x80 | (twoByteLength >> 7)) &&
           area[static_cast<std::size_t>(at)] == (twoByteLength & 0x7F);
}

bool AbstractSqLiteRecovery::oneByteIntegersFit(ByteView area, const SQLiteTableHeaderInfo& info) {
    if (!smallIntegersAsOneByte_ || !info.tablePattern) return true;
    const auto& patterns = patterns_->patterns();
    if (info.tablePattern < patterns.data() ||
        info.tablePattern >= patterns.data() + patterns.size())
        return true;
    const auto pattern = static_cast<std::size_t>(info.tablePattern - patterns.data());
    // The record's own bytes end at the area's end, or where the first live cell behind its
    // header begins.
    std::int64_t length = freeAreaEnd(area, info.HeaderStartIndex);
    std::int64_t at = info.DataStartIndex() + contentShift();
    for (std::size_t position = 0; position < info.Header.size(); ++position) {
        const std::int64_t serialType = info.Header[position].first;
        if (serialType == 1) {
            const std::uint8_t allowed = patterns_->oneByteValuesAllowed(pattern, position);
            // A value past the record's own bytes cannot be judged; the record is cut there
            // anyway.
            if (allowed != 0 && at >= 0 && at < length) {
                const std::uint8_t value = area[static_cast<std::size_t>(at)];
                if (value > 1 || (allowed & (1u << value)) == 0) {
                    // Nor can one in a later record written over the record's end.
                    length = std::min(length, laterRecordBefore(area, info, at + 1));
                    if (at < length) return false;
                }
            }
        }
        at += ContentWidth(serialType);
    }
    return true;
}

bool AbstractSqLiteRecovery::headerLengthCanStand(ByteView area,
                                                  const SQLiteTableHeaderInfo& info) {
    const std::int64_t at = info.HeaderStartIndex;
    if (info.RowIdRead || at < 1 || at >= static_cast<std::int64_t>(area.size())) return true;
    return area[static_cast<std::size_t>(at)] != 0 || area[static_cast<std::size_t>(at - 1)] != 0;
}

bool AbstractSqLiteRecovery::textsHoldWritten(ByteView area, const SQLiteTableHeaderInfo& info) {
    // A value is judged by its first bytes: a match may run on past zero-filled space into the
    // rows freed before it, and is then cut where the next of them begins.
    constexpr std::int64_t kZeroTextPrefix = 8;
    std::int64_t length = freeAreaEnd(area, info.HeaderStartIndex);
    std::int64_t at = info.DataStartIndex() + contentShift();
    for (const auto& [serialType, taken] : info.Header) {
        if (at >= length) break;
        const std::int64_t width = ContentWidth(serialType);
        // A text is judged however short; a blob from eight bytes on (a short blob of zeros
        // may be a value, a long one that begins with eight is not).
        const bool text = serialType >= 13 && (serialType & 1) == 1;
        const bool longBlob = serialType >= 12 && (serialType & 1) == 0 && width >= kZeroTextPrefix;
        if ((text || longBlob) && width > 0 && at >= 0) {
            const std::int64_t end = at + std::min({width, length - at, kZeroTextPrefix});
            const auto zeros = [&](std::int64_t to) {
                return at < to && std::all_of(area.data() + at, area.data() + to,
                                              [](std::uint8_t b) { return b == 0; });
            };
            if (zeros(end)) {
                // Nor are those of a later record written over the record's end: a cell freed
                // since keeps its header's zeros there.
                length = std::min(length, laterRecordBefore(area, info, end));
                if (zeros(std::min(end, length))) return false;
                if (at >= length) break;
            }
        }
        // Compared before adding, so that no hostile length can overflow the sum.
        if (width > length - at) break;
        at += width;
    }
    return true;
}

inline void AbstractSqLiteRecovery::handOverNumber(std::int64_t column, std::int64_t serialType,
                                                   const std::uint8_t* at,
                                                   const TablePattern& pattern, ValueRooms& rooms) {
    if (serialType == 8 || serialType == 9) {
        FillModel(column, serialType == 9 ? rooms.one : rooms.zero, pattern);
        return;
    }
    if (serialType == 7)
        FillModel(column,
                  ColumnValue(std::bit_cast<double>(
                      static_cast<std::uint64_t>(ReadBigEndianSigned(at, 8)))),
                  pattern);
    else
        FillModel(column, ColumnValue(ReadBigEndianSigned(at, NumberWidth(serialType))), pattern);
}

bool AbstractSqLiteRecovery::handOverTextOrBlob(std::int64_t column, std::int64_t serialType,
                                                ByteView raw, std::int64_t declared,
                                                const TablePattern& pattern, ValueRooms& rooms,
                                                bool retryAllowed) {
    const auto width = static_cast<std::int64_t>(raw.size());
    currentValueWhole_ = width == declared;
    ByteView checked = raw;
    if (serialType % 2 == 1) {
        if (textEncoding_ != 1) {
            // A text cut short may end inside a character: its whole ones are kept.
            const ByteView whole = width < declared ? raw.first(raw.size() & ~std::size_t{1}) : raw;
            if (DecodeUtf16Text(whole, textEncoding_ == 2, decodedText_)) {
                checked = ByteView(reinterpret_cast<const std::uint8_t*>(decodedText_.data()),
                                   decodedText_.size());
                rooms.text.assignText(checked.data(), checked.size());
                FillModel(column, rooms.text, pattern);
            } else {
                FillModel(column, ColumnValue(), pattern);
            }
        } else if (IsValidUtf8(raw)) {
            rooms.text.assignText(raw.data(), raw.size());
            FillModel(column, rooms.text, pattern);
        } else {
            FillModel(column, ColumnValue(), pattern);
        }
    } else {
        rooms.blob.assignBlob(raw.data(), raw.size());
        FillModel(column, rooms.blob, pattern);
    }
    currentValueWhole_ = true;
    return checkPosition(checked, retryAllowed);
}

void AbstractSqLiteRecovery::ParseHeaderAndData(ByteView area, std::uint64_t start) {
    if (area.size() <= 15 || isCancelled()) return;
    _dontAttemptAgain = false;
    const auto areaLength = static_cast<std::int64_t>(area.size());
    if (start >= static_cast<std::uint64_t>(areaLength)) return;
    std::int64_t offset = static_cast<std::int64_t>(start);
    // The offset at which a record was last dropped for re-alignment: it is decoded again once
    // with the shift, and that second decoding stands.
    std::int64_t retriedAt = -1;
    // Where the area lies in the page being searched; -1 when it is no part of it.
    const std::int64_t areaStart = areaStartInPage(area);
    // Records inside live cells that are dropped without being handed over only move where
    // the search resumes; such a search passes over the live cells instead and looks only in
    // the free bytes between them.
    const bool dropsLive = areaStart >= 0 && pageNumber_ > 0 && livePages_.isRead() &&
                           dropsLiveUnseen();

    // One match's room (taken from the pool, so that it lasts from one area to the next) serves
    // every record of the area, the integers 0 and 1 (serial types 8 and 9) are made once for
    // all of them, and a text or blob handed over is made in the room of the one before.
    ScratchMatch match(*this);
    SQLiteTableHeaderInfo& info = *match;
    // The room of the texts and blobs handed over lasts from one area to the next; a search
    // that a hook starts while the values of another are handed over has room of its own.
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    } nesting{areaSearchDepth_};
    ColumnValue ownText;
    ColumnValue ownBlob;
    ValueRooms rooms{areaSearchDepth_ == 1 ? handedText_ : ownText,
                     areaSearchDepth_ == 1 ? handedBlob_ : ownBlob};
    while (offset < areaLength - 1) {
        if (isCancelled()) return;
        if (dropsLive)
            findFreeTableHeader(area, areaStart, offset, info);
        else
            findTableHeader(area, offset, info);
        if (!info.Valid || !info.tablePattern) return;
        // A live cell is whole: nothing was written over it.
        currentInLiveCell_ = areaStart >= 0 && insideLiveCell(areaStart + info.HeaderStartIndex);
        // A record that is dropped as live, for a recoverer that need not see it: only where the
        // search resumes behind it is worked out, as its decoding would.
        const bool handedOver = !(currentInLiveCell_ && skipsLiveCells_ && !handsLiveRecordsOver());
        currentMapped_ = false;
        if (handedOver) {
            current_ = GetNewRecoveryObject();
            if (!current_) return;
        } else {
            current_ = nullptr;
        }
        // The sums of a record's declared widths stop at a bound that no sum of offsets with them
        // can overflow; the search summed them.
        constexpr std::int64_t kMostDeclared = SQLiteTableHeaderInfo::kMostContentWidth;
        const std::int64_t contentWidthSum = info.contentWidth;
        currentRowIdRead_ = info.RowIdRead;
        if (info.RowIdRead || !handedOver) {
            currentCellRowId_.reset();
        } else {
            // The cell head's payload length is checked against the widths summed above, where
            // no bound cut their sum.
            const auto head =
                CellHeadBefore(area, info, inFreeblock_ ? kFreeblockHeadSize : 0,
                               contentWidthSum < kMostDeclared ? contentWidthSum : -1);
            currentCellRowId_ = head ? std::optional<std::int64_t>(head->rowId) : std::nullopt;
        }
        currentRecordComplete_ = !info.HeaderTruncated;
        if (current_) current_->setRowId(info.RowId != 0 ? info.RowId : 1);
        const TablePattern& pattern = *info.tablePattern;
        const std::int64_t dataPos = info.DataStartIndex() + _processOffset + _dataOffset;
        const bool retryAllowed = offset != retriedAt;
        bool dropped = false;
        std::int64_t used = 0;
        // A stale header keeps the lengths of its old values, though later cells may since have
        // been written over them: the record's own bytes end where the first live cell, or the
        // first header of another record, begins behind its header (or at the area's end).
        // What lies past that point is another row's: a value there stays empty, and the next
        // search starts where the first value that reaches past that point begins.
        std::int64_t ownBytesEnd = freeAreaEnd(area, info.HeaderStartIndex);
        // Where the next search resumes is judged by the live cells and later records alone: a
        // stale head inside the record cuts its values, not the search.
        std::int64_t resumeBound = ownBytesEnd;
        if (!currentInLiveCell_) {
            const std::int64_t declaredEnd = dataPos + contentWidthSum;
            const std::int64_t from = std::max(dataPos, info.DataStartIndex());
            ownBytesEnd = std::min(ownBytesEnd, laterRecordWithin(area, info, from,
                                                                  std::min(declaredEnd, ownBytesEnd)));
            resumeBound = ownBytesEnd;
            ownBytesEnd = std::min(
                ownBytesEnd, staleHeadWithin(area, from, std::min(declaredEnd, ownBytesEnd)));
        }
        // A record longer than its page keeps locally continues on its overflow pages: its
        // values are read from its payload gathered from the chain, and its bytes on the page end
        // with the first overflow page's number. Elsewhere the values are read from the area.
        ByteView source = area;
        std::int64_t sourceStart = 0;
        std::optional<std::int64_t> cellEnd;
        if (dataPos + contentWidthSum > resumeBound)
            cellEnd = gatherOverflow(area, info, contentWidthSum, resumeBound, handedOver);
        if (cellEnd) {
            source = ByteView(overflowPayload_.data(), overflowPayload_.size());
            sourceStart = info.HeaderStartIndex;
        }
        const std::uint8_t* bytes = source.data();
        const auto length = static_cast<std::int64_t>(source.size());
        if (cellEnd) ownBytesEnd = length;
        const std::int64_t recordStart = dataPos - sourceStart;
        // Whether the record's bytes end before the area does: values past that end are lost.
        const bool overwritten =
            cellEnd ? info.headerDataTaken + contentWidthSum > length : ownBytesEnd < length;
        std::int64_t overrunAt = -1;
        std::int64_t declaredUsed = 0;
        bool pastOwnBytes = false;
        // Where every value the record declares lies among its own bytes (most records), none
        // overruns them and none is cut: the tests below for those cases are passed over.
        const bool allOwn = !cellEnd && recordStart >= 0 && contentWidthSum < kMostDeclared &&
                            recordStart + contentWidthSum <=
                                std::min({length, ownBytesEnd, resumeBound});
        // A record that is not handed over is read only for where the search resumes: behind
        // its cell's bytes on the page, whatever its values hold, and behind all its values
        // where they all lie among its own bytes.
        const bool valuesRead = handedOver || (!cellEnd && !allOwn);
        if (!valuesRead && allOwn) used = contentWidthSum;

        // The match's serial types, read through a pointer of their own: no hook can change
        // them (a search a hook starts takes another match's room), so they are not read again
        // from the match after every hook.
        const auto* const serialTypes = info.Header.data();
        std::size_t columns = valuesRead ? info.Header.size() : 0;
        // The positions whose values the recoverer uses; those before usedEnd that it does not
        // use are passed over, their bytes counted but not decoded.
        const std::vector<std::uint8_t>* positionsUsedByRecoverer =
            handedOver && columns > 0 ? positionsUsed(pattern) : nullptr;
        const std::uint8_t* usedPositions =
            positionsUsedByRecoverer ? positionsUsedByRecoverer->data() : nullptr;
        const std::size_t usedEnd = positionsUsedByRecoverer ? positionsUsedByRecoverer->size() : 0;
        const auto takes = [&](std::size_t column) {
            return column >= usedEnd || usedPositions[column] != 0;
        };
        // Every value lies whole among the record's own bytes (most records): each is handed over
        // as it stands, with none of the tests below for values cut or overrun. Where the
        // recoverer names its positions, those it does not use are counted past; where it names
        // none, the loop has no test for them.
        const auto handOverOwn = [&](auto namesPositions) {
            for (std::size_t column = 0; column < columns && !dropped; ++column) {
                const std::int64_t serialType = serialTypes[column].first;
                const std::int64_t p = recordStart + used;
                const auto index = static_cast<std::int64_t>(column);
                if (namesPositions && !takes(column)) {
                    used += ContentWidth(serialType);
                } else if (serialType >= 1 && serialType <= 9) {
                    handOverNumber(index, serialType, bytes + p, pattern, rooms);
                    used += NumberWidth(serialType);
                } else if (serialType >= 12) {
                    const std::int64_t width = (serialType - 12) / 2;
                    const ByteView raw = source.subspan(static_cast<std::size_t>(p),
                                                        static_cast<std::size_t>(width));
                    dropped = handOverTextOrBlob(index, serialType, raw, width, pattern, rooms,
                                                 retryAllowed);
                    used += width;
                }
            }
        };
        if (allOwn && handedOver) {
            if (usedPositions)
                handOverOwn(std::true_type{});
            else
                handOverOwn(std::false_type{});
            columns = 0;
        }
        for (std::size_t column = 0; column < columns && !dropped; ++column) {
            const std::int64_t serialType = serialTypes[column].first;
            const std::int64_t p = recordStart + used;
            const auto index = static_cast<std::int64_t>(column);
            if (!allOwn) {
                const std::int64_t contentWidth = ContentWidth(serialType);
                // Judged by where the record declares each value, also past values skipped.
                const std::int64_t declaredAt = recordStart + declaredUsed;
                // Summed as the widths above are, so that no hostile width can overflow the sum.
                declaredUsed = contentWidth > kMostDeclared - declaredUsed
                                   ? kMostDeclared
                                   : declaredUsed + contentWidth;
                if (overrunAt < 0 &&
                    declaredAt + contentWidth > (cellEnd ? ownBytesEnd : resumeBound))
                    overrunAt = declaredAt;
                // From the first value that reaches past the record's own bytes on, only values
                // that take no bytes are still its own; a text or blob that begins among them
                // keeps that part.
                if (overwritten && contentWidth > 0 &&
                    (pastOwnBytes || p + contentWidth > ownBytesEnd)) {
                    const bool first = !pastOwnBytes;
                    pastOwnBytes = true;
                    if (!first || serialType < 12 || p >= ownBytesEnd) {
                        currentRecordComplete_ = false;
                        continue;
                    }
                }
            }
            const std::int64_t limit = overwritten ? ownBytesEnd : length;
            if (serialType >= 1 && serialType <= 7) {
                const int width = NumberWidth(serialType);
                if (p < 0 || p > length - width) {  // not wholly inside: skipped
                    currentRecordComplete_ = false;
                    continue;
                }
                used += width;
                if (handedOver && takes(column))
                    handOverNumber(index, serialType, bytes + p, pattern, rooms);
            } else if (serialType == 8 || serialType == 9) {
                if (handedOver && takes(column))
                    handOverNumber(index, serialType, nullptr, pattern, rooms);
            } else if (serialType >= 12) {
                if (p < 0 || p > limit) {
                    currentRecordComplete_ = false;
                    continue;
                }
                // A text or blob that runs past the area, or into another row's bytes, is cut to
                // what remains of it.
                const std::int64_t declared = (serialType - 12) / 2;
                const std::int64_t width = std::min(declared, limit - p);
                if (width < declared) currentRecordComplete_ = false;
                used += width;
                if (!handedOver || !takes(column)) continue;
                dropped = handOverTextOrBlob(
                    index, serialType,
                    source.subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(width)),
                    declared, pattern, rooms, retryAllowed);
            }
            // Serial types 0, 10 and 11 hold nothing.
        }

        if (dropped) {
            retriedAt = offset;
            continue;
        }
        // The next search starts behind the record (or where it overran its own bytes), and
        // never at or before its header's start.
        if (cellEnd)
            offset = std::max(*cellEnd, info.HeaderStartIndex + 1);
        else if (overrunAt >= 0)
            offset = std::max(overrunAt, info.HeaderStartIndex + 1);
        else  // behind the record's declared values, also where a stale head cut them
            offset = std::max(dataPos + (ownBytesEnd < resumeBound ? contentWidthSum : used),
                              info.HeaderStartIndex + 1);
        // Live data, however it was read: no deleted row.
        if (currentInLiveCell_ && skipsLiveCells_) continue;
        cutKey_.reset();
        if (keysRecords_ && current_) {
            const std::int64_t contentEnd = cellEnd ? *cellEnd - 4 : dataPos + contentWidthSum;
            const std::uint64_t key = ContentKey(area, dataPos, contentEnd, contentWidthSum);
            if (inOlderVersion_) {
                // A row of the newest state is live, however many older images hold it.
                if (!takesOlderRecord(info, key)) continue;
            } else if (takenKeys_.insert(key).second && !currentRecordComplete_) {
                cutKey_ = key;
            }
        }
        if (!isAlreadyOnList(current_)) addRecoveredObject();
    }
}

std::optional<AbstractSqLiteRecovery::CellHead> AbstractSqLiteRecovery::CellHeadBefore(
    ByteView area, const SQLiteTableHeaderInfo& info, std::int64_t firstCellByte,
    std::int64_t contentWidth) {
    const std::int64_t at = info.HeaderStartIndex;
    if (!info.Valid || info.RowIdRead || info.HeaderTruncated || info.Header.empty() || at < 2 ||
        at >= static_cast<std::int64_t>(area.size()))
        return std::nullopt;
    // The header-length byte must be the header's length.
    const std::int64_t headerLength = info.headerDataTaken;
    if (headerLength > 127 || area[static_cast<std::size_t>(at)] != headerLength)
        return std::nullopt;
    std::uint64_t payload = static_cast<std::uint64_t>(headerLength);
    if (contentWidth >= 0) {
        payload += static_cast<std::uint64_t>(contentWidth);
    } else {
        for (std::size_t i = 1; i < info.Header.size(); ++i) {
            const std::int64_t type = info.Header[i].first;
            payload += type >= 12 ? static_cast<std::uint64_t>((type - 12) / 2)
                                  : static_cast<std::uint64_t>(NumberWidth(type));
        }
    }
    // The row id's varint ends right before the header: its last byte has the high bit clear,
    // the bytes before it in the varint have it set.
    std::int64_t rowIdStart = at - 1;
    if (area[static_cast<std::size_t>(rowIdStart)] & 0x80) return std::nullopt;
    while (rowIdStart > 0 && at - rowIdStart < 9 &&
           (area[static_cast<std::size_t>(rowIdStart - 1)] & 0x80))
        --rowIdStart;
    // Before it, the payload length as SQLite writes it (the shortest varint).
    std::uint8_t encoded[10];
    int length = 0;
    for (std::uint64_t rest = payload; ; rest >>= 7) {
        encoded[length++] = static_cast<std::uint8_t>(rest & 0x7F);
        if (rest < 0x80 || length == 9) break;
    }
    if (rowIdStart - length < std::max<std::int64_t>(firstCellByte, 0)) return std::nullopt;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t expected =
            static_cast<std::uint8_t>(encoded[length - 1 - i] | (i + 1 < length ? 0x80 : 0));
        if (area[static_cast<std::size_t>(rowIdStart - length + i)] != expected)
            return std::nullopt;
    }
    std::uint64_t rowId = 0;
    const std::uint8_t* start = area.data() + rowIdStart;
    if (ReadVarint(start, area.data() + at, rowId) != at - rowIdStart) return std::nullopt;
    return CellHead{rowIdStart - length, static_cast<std::int64_t>(rowId)};
}

bool AbstractSqLiteRecovery::checkPosition(ByteView raw, bool retryAllowed) {
    if (_dontAttemptAgain) {
        _dataReposition = false;
        _dontAttemptAgain = false;
        _dataOffset = 0;
        return false;
    }
    const std::int32_t shift = verifyDataPosition(raw);
    if (shift == kKeepPosition) return false;
    _dataOffset = shift;
    if (shift != 0 && !_dataReposition && shift > -7 && shift < 7) {
        if (!retryAllowed) {
            // This header was decoded again already; keep that decoding.
            _dataOffset = 0;
            return false;
        }
        _dataReposition = true;
        _dontAttemptAgain = true;
        current_ = nullptr;
        return true;
    }
    if (shift != 0 && _dataReposition) {
        _dontAttemptAgain = true;
        _dataReposition = false;
        _dataOffset = 0;
    } else {
        _dontAttemptAgain = false;
        _dataReposition = false;
    }
    return false;
}

// ---- Helpers ----

OptString AbstractSqLiteRecovery::getStringFromValue(const ColumnValue& value) {
    if (value.isText()) return *value.text();
    if (value.isNumber()) return value.toText();
    // Some stores keep a text in a blob (a call's number, in a column declared BLOB): its bytes
    // are the text, and bytes that are no UTF-8 are no text, as for a text value.
    if (const Bytes* blob = value.blob(); blob && IsValidUtf8(ByteView(blob->data(), blob->size())))
        return std::string(blob->begin(), blob->end());
    return std::nullopt;
}

bool AbstractSqLiteRecovery::IsGuidAscii(std::uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

bool AbstractSqLiteRecovery::IsChatGuidAsciiValue(std::uint8_t byte) {
    return IsGuidAscii(byte) || byte == '+' || byte == '@' || byte == ';' || byte == '-';
}

bool AbstractSqLiteRecovery::IsGuidAsciiValue(ByteView bytes) {
    if (bytes.size() < 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? bytes[i] != '-' : !IsGuidAscii(bytes[i])) return false;
    }
    return true;
}

std::vector<std::shared_ptr<baseRecoveryObject>> AbstractSqLiteRecovery::FindAll(
    const baseRecoveryObject& record) const {
    std::vector<std::shared_ptr<baseRecoveryObject>> found;
    for (const auto& r : RecoveredFiltered_)
        if (r && r->RowId() == record.RowId()) found.push_back(r);
    return found;
}

bool AbstractSqLiteRecovery::connected(std::string_view location) {
    return Reachability::IsReachable(location);
}

std::int64_t AbstractSqLiteRecovery::MaxRowIdOfTable(const std::string& path,
                                                     std::string_view table) {
    if (path.empty()) return -1;
    const StoredTables stored(path);
    if (!stored.readable() || !stored.hasTable("sqlite_sequence")) return -1;
    std::int64_t seq = -1;
    for (const auto& row : stored.rows("sqlite_sequence").rows) {
        if (row.values.size() < 2) continue;
        const std::string* name = row.values[0].text();
        if (!name || *name != table) continue;
        seq = row.values[1].isInteger() ? row.values[1].asInteger() : -1;
    }
    return seq;
}

std::int32_t AbstractSqLiteRecovery::getMaxRowIdforTable(std::string_view table) const {
    const std::int64_t seq = MaxRowIdOfTable(fullDBPath_, table);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(seq, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t AbstractSqLiteRecovery::headerSize(
    const std::vector<std::vector<std::int32_t>>& positions) {
    std::int32_t size = 0;
    std::int32_t previous = 0;
    for (const auto& types : positions) {
        if (!types.empty())
            previous = std::any_of(types.begin(), types.end(),
                                   [](std::int32_t type) { return type < 11; })
                           ? 1
                           : 2;
        size += previous;
    }
    return size;
}

bool AbstractSqLiteRecovery::processContent(std::int64_t contentSizeFound, const ColumnValue&,
                                            std::int64_t offset, ByteView withData) {
    if (offset < 0 || contentSizeFound < 0) return false;
    const SQLiteTableHeaderInfo next = FindSQLiteTableHeader(withData, offset);
    return next.Valid && next.HeaderStartIndex - offset < contentSizeFound;
}

std::uint64_t AbstractSqLiteRecovery::FindIndexOfBytesForGuidDataContent(ByteView area,
                                                                        std::int64_t offset) {
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t kFirstHyphen = 8;
    const auto size = static_cast<std::int64_t>(area.size());
    for (std::int64_t p = std::max(offset, kFirstHyphen); p + 15 < size; ++p)
        if (area[p] == '-' && area[p + 5] == '-' && area[p + 10] == '-' && area[p + 15] == '-')
            return static_cast<std::uint64_t>(p - kFirstHyphen);
    return kNone;
}

ByteView AbstractSqLiteRecovery::judgedBytes(ByteView area, const SQLiteTableHeaderInfo& info) {
    if (info.contentWidth >= SQLiteTableHeaderInfo::kMostContentWidth ||
        info.HeaderStartIndex < 0 ||
        info.HeaderStartIndex + info.headerDataTaken + info.contentWidth <=
            static_cast<std::int64_t>(area.size()))
        return area;
    const auto cellEnd = gatherOverflow(area, info, info.contentWidth,
                                        static_cast<std::int64_t>(area.size()), false);
    if (!cellEnd || !livePages_.mayHoldOverflowContent(ReadBigEndian32(area.data() + *cellEnd - 4)))
        return area;
    return area.first(static_cast<std::size_t>(*cellEnd - 4));
}

std::optional<std::int64_t> AbstractSqLiteRecovery::gatherOverflow(
    ByteView area, const SQLiteTableHeaderInfo& info, std::int64_t contentWidth,
    std::int64_t ownBytesEnd, bool gather) {
    // The payload begins with the header-length byte, where a plain pattern's match begins.
    if (!file_ || !livePages_.isRead() || info.RowIdRead || info.HeaderTruncated ||
        contentShift() != 0 || info.HeaderStartIndex < 0)
        return std::nullopt;
    const std::int64_t usable = livePages_.usableSize();
    const std::int64_t pageSize = livePages_.pageSize();
    const std::int64_t perPage = usable - 4;
    if (perPage <= 0) return std::nullopt;
    const std::int64_t payload = info.headerDataTaken + contentWidth;
    if (payload <= usable - 35) return std::nullopt;
    // No more content than the file's pages can hold has gone to overflow pages.
    const std::int64_t local = BTreePage::LocalPayloadSize(
        BTreePage::Type::LeafTable, static_cast<std::uint64_t>(payload), usable);
    const std::int64_t spilled = payload - local;
    if (local <= info.headerDataTaken || spilled <= 0 ||
        spilled / perPage > livePages_.pageCount())
        return std::nullopt;
    const std::int64_t pointerAt = info.HeaderStartIndex + local;
    const std::int64_t cellEnd = pointerAt + 4;
    if (cellEnd > ownBytesEnd || cellEnd > static_cast<std::int64_t>(area.size()))
        return std::nullopt;
    if (!gather) return cellEnd;
    overflowPayload_.assign(area.begin() + info.HeaderStartIndex, area.begin() + pointerAt);
    overflowPage_.resize(static_cast<std::size_t>(pageSize));
    overflowChain_.clear();
    const std::int64_t maxPages = (spilled + perPage - 1) / perPage;
    std::int64_t next = ReadBigEndian32(area.data() + pointerAt);
    while (next != 0 && static_cast<std::int64_t>(overflowChain_.size()) < maxPages &&
           !isCancelled()) {
        // A page the structure took, or one met before (a chain that loops), ends the chain.
        if (!livePages_.mayHoldOverflowContent(next) || !overflowChain_.insert(next).second)
            break;
        if (file_->readAt((next - 1) * pageSize, overflowPage_.data(), overflowPage_.size()) !=
            pageSize)
            break;
        const std::int64_t take =
            std::min(perPage, payload - static_cast<std::int64_t>(overflowPayload_.size()));
        overflowPayload_.insert(overflowPayload_.end(), overflowPage_.begin() + 4,
                                overflowPage_.begin() + 4 + take);
        next = ReadBigEndian32(overflowPage_.data());
    }
    return cellEnd;
}
