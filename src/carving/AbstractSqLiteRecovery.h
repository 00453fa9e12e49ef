#pragma once

#include "carving/BTreePage.h"
#include "carving/HeaderMatcher.h"
#include "carving/LivePages.h"
#include "carving/SQLiteHeader.h"
#include "carving/SQLiteTableHeaderInfo.h"
#include "carving/SQLiteUtils.h"
#include "carving/TablePattern.h"
#include "common/ColumnValue.h"
#include "records/BaseRecoveryObject.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class ScanLimits;

class SqLiteTableSignatures;

class PagedFile;

class PageVersions;

// The carving engine: finds deleted rows of one table in the free space of a SQLite file and
// hands every decoded column to the recoverer that derives from it.
//
// Which bytes are searched (DoRecoveryPath):
//  - A plain file: every b-tree page from page 2 on, its unallocated gap and its freeblocks.
//  - An auto-vacuum file: the pages up to the largest root page likewise (pointer-map pages
//    aside), then every page after it whole.
//  - With a freelist: every page from the first trunk page to the end of the file whole, and
//    the freelist pages that lie before that trunk page whole.
// A page may be searched more than once; the duplicate test and the recoverers' own tests drop
// repeated records. The file is opened once per run and read page by page into one buffer.
//
// A recoverer (one subclass per table and layout) customises the engine through the hooks
// below and nothing else; the state of the record being decoded is read through the accessors
// that follow them. For each header the patterns fit, in this order:
//  1. acceptHeader: whether the header is taken at all (passed over, the search goes on one
//     byte further). Default: every header.
//  2. GetNewRecoveryObject: a new, empty record (currentRecord() from here on).
//  3. FillModel: each decoded value, by pattern position, and after each text or blob
//     verifyDataPosition, whose answer may have the record decoded again a few bytes off.
//  4. isAlreadyOnList, then addRecoveredObject, which files the record (in RecoveredFiltered,
//     in the scan's lists, or both).
// Two further hooks choose where the engine looks: ProcessSQLitePage (the parts of a b-tree page
// searched; the whole-page variant searches it all) and ParseHeaderAndData (one area's search).
//
// One engine object carves one file at a time, on one thread.
//
// Live cells: pages searched whole hold live rows too. A record whose header lies inside a cell
// that a live b-tree page lists (LivePages, read from the file itself, not asked of SQLite) is a
// copy or a misreading of live data, never a deleted row: by default the engine drops it before
// the duplicate test, so no recoverer lists it, whatever SQLite can or cannot say of the file.
// A recoverer that wants such records (the whole-page search) turns this off and asks
// currentRecordLiesInLiveCell().
//
// Older page versions: where the path carved stands for the page versions that a write-ahead
// log supersedes (PageVersions: the database read with its log applied, the older images in
// the file and the log beside it), each older image is searched too, whole and on its own,
// after the walks above: its cells held the rows as they were then, and a row deleted since
// may still lie there whole. A record found there is handed to the recoverer unless the newest
// state holds it: a live cell of the carved file with the same content (and the same row id,
// where the record still has its cell's head). Only records decoded whole are taken there, and
// of a cell of the image only the cell's own record (a match inside it misreads its values). A
// record seen before in the run (in the newest state or in another version), with the same
// content, is handed over only once.
class AbstractSqLiteRecovery {
public:
    // The check answer that keeps a text where it was decoded.
    static constexpr std::int32_t kKeepPosition = -100;
    // Extra bytes between a header found in a freeblock and its content, unless a recoverer
    // chooses otherwise. A freeblock's 4-byte head overwrites only the start of a freed cell
    // (payload length, row id, header length, in a short row its first serial type), never its
    // last serial type, so the content begins right where a matched header ends.
    static constexpr std::int32_t kDefaultFreeblockStartOffset = 0;
    // A freeblock's head: the offset of the next freeblock and the block's size, two bytes each.
    static constexpr std::int64_t kFreeblockHeadSize = 4;

    AbstractSqLiteRecovery() = default;
    virtual ~AbstractSqLiteRecovery() = default;
    AbstractSqLiteRecovery(const AbstractSqLiteRecovery&) = delete;
    AbstractSqLiteRecovery& operator=(const AbstractSqLiteRecovery&) = delete;

    // Carves the file at path. A missing, unreadable or non-SQLite file (shorter than a header,
    // or a page size SQLite cannot write) yields nothing.
    virtual void DoRecoveryPath(const std::string& path);

    // Cancellation: tested before every page, freeblock and record.
    void setStopToken(std::stop_token token) { stopToken_ = std::move(token); }
    // Where a run says what it passed over of a file: the holes of a sparse file are not read,
    // and one of gigabytes of them is named there. None: only the log hears of it.
    void setLimits(std::shared_ptr<ScanLimits> limits) { limits_ = std::move(limits); }
    // Holes of a sparse file from this size on are named (smaller ones are what copying a
    // file of zeroed pages can leave).
    static constexpr std::int64_t kNamedHoleBytes = std::int64_t{64} << 20;
    bool isCancelled() const { return stopToken_.stop_requested(); }
    // How far a run's walk over its file's pages has got: called now and then with the pages
    // walked and the pages to walk, and once at the end of the walk with both equal. None:
    // nobody is told.
    using PageProgress = std::function<void(std::int64_t walked, std::int64_t pages)>;
    void setPageProgress(PageProgress report) { pageProgress_ = std::move(report); }

    // Whether a page that the walk over the pages searched whole is searched again by the
    // sweeps that follow (the default) or not: for an engine whose ProcessSQLitePage searches
    // the page whole. The same bytes give the same records, so a recoverer that takes a record
    // seen again byte for byte only once gets nothing new from the second search.
    void setSearchesWholePagesOnce(bool once) { searchesWholePagesOnce_ = once; }
    // Whether the walks of a recoverer that gives helpers (NewWalkHelper) are split across the
    // WorkPool (the default), or every page is searched on the run's own thread. Either way the
    // recoverer is handed the same records in the same order.
    void setSplitsWalks(bool splits) { splitsWalks_ = splits; }
    // The pages of the last run that helpers searched (0: the run searched every page itself).
    std::int64_t pagesSearchedByHelpers() const { return pagesSearchedByHelpers_; }
    // The pages a helper searches at a time; a walk of no more pages is searched by the run.
    static constexpr std::int64_t kPagesPerWalkBatch = 64;
    // Whether records inside live cells are dropped (the default) or handed to the recoverer.
    void setSkipsLiveCells(bool skips) { skipsLiveCells_ = skips; }
    bool skipsLiveCells() const { return skipsLiveCells_; }
    // The live pages of the file carved last (read at the start of DoRecoveryPath).
    const LivePages& livePages() const { return livePages_; }

    // Whether the file being carved writes the integers 0 and 1 as one-byte integers (schema
    // format below 4; read from the file's header by DoRecoveryPath). Where a pattern allows
    // the serial types 8 or 9, it then also takes serial type 1 holding 0 or 1 respectively.
    void setSmallIntegersAsOneByte(bool oneByte) { smallIntegersAsOneByte_ = oneByte; }
    bool smallIntegersAsOneByte() const { return smallIntegersAsOneByte_; }

    // The encoding the file being carved keeps its texts in (read from its header by
    // DoRecoveryPath): 1 UTF-8, 2 UTF-16 little-endian, 3 UTF-16 big-endian. Every text is
    // decoded from it and handed to the hooks as UTF-8; a text whose bytes are no text in it
    // is handed over absent.
    void setTextEncoding(std::uint32_t encoding) { textEncoding_ = encoding; }
    std::uint32_t textEncoding() const { return textEncoding_; }

    // Extra bytes added to the content start of every record found in a freeblock.
    void setFreeblockStartOffset(std::int32_t offset) { freeblockStartOffset_ = offset; }
    std::int32_t freeblockStartOffset() const { return freeblockStartOffset_; }

    // The header patterns tried, in this order; stored as a copy.
    void setTablePatterns(std::vector<TablePattern> patterns);
    // Patterns compiled once and shared with other engines (several files, several threads).
    void setTablePatterns(std::shared_ptr<const CompiledTablePatterns> patterns);
    const std::vector<TablePattern>& tablePatterns() const { return patterns_->patterns(); }
    const std::shared_ptr<const CompiledTablePatterns>& compiledTablePatterns() const {
        return patterns_;
    }
    // Takes the patterns of the signature (name, db, table) of the catalogue. False, with no
    // patterns, when the catalogue is missing or lacks the signature.
    bool setPatternsFromSignature(std::string_view name, std::string_view db,
                                  std::string_view table, const SqLiteTableSignatures* catalogue);

    // The reference list of the duplicate test, copied as it is at the call.
    void setRecoveredData(std::vector<std::shared_ptr<baseRecoveryObject>> records);
    const std::vector<std::shared_ptr<baseRecoveryObject>>& RecoveredData() const {
        return RecoveredData_;
    }
    // The records the recoverer accepted, in carving order.
    std::vector<std::shared_ptr<baseRecoveryObject>>& RecoveredFiltered() {
        return RecoveredFiltered_;
    }
    const std::vector<std::shared_ptr<baseRecoveryObject>>& RecoveredFiltered() const {
        return RecoveredFiltered_;
    }

    // A live database that a recoverer may open for its own tests.
    const std::string& fullDBPath() const { return fullDBPath_; }
    void setFullDBPath(std::string path) { fullDBPath_ = std::move(path); }

    // The page numbers of the pointer-map pages met by the last auto-vacuum walk.
    const std::vector<std::int64_t>& pointerMapPageNumbers() const {
        return pointerMapPageNumbers_;
    }

    // ---- Carving bytes already in memory ----
    // One b-tree page, searched as a walk searches it.
    void carvePage(ByteView page) { ProcessSQLitePage(page); }
    // Every record of an area from start on.
    void carveArea(ByteView area, std::uint64_t start = 0) { ParseHeaderAndData(area, start); }
    // The nearest header at or after offset that the patterns fit and acceptHeader takes.
    SQLiteTableHeaderInfo findHeader(ByteView area, std::int64_t offset) {
        return FindSQLiteTableHeader(area, offset);
    }
    // Bytes added to the content start of the records being decoded: the freeblock offset while
    // a freeblock is searched, plus the shift of a record decoded again; 0 between searches.
    std::int64_t contentShift() const { return _processOffset + _dataOffset; }

    // ---- Small helpers for recoverers ----
    // A text as it is, a number as its decimal text, a blob's bytes when they are UTF-8
    // text; anything else absent.
    static OptString getStringFromValue(const ColumnValue& value);
    // "0"-"9", "A"-"Z", "a"-"z".
    static bool IsGuidAscii(std::uint8_t byte);
    // Whether the first 36 bytes are a GUID: "-" at 8, 13, 18 and 23, IsGuidAscii elsewhere.
    static bool IsGuidAsciiValue(ByteView bytes);

    // ---- Live row ids ----
    // The largest row id the table has handed out: its row of sqlite_sequence in the database
    // at path, read through the file's own pages (the last such row when there are several);
    // -1 when the file cannot be read or the table has no sequence row.
    static std::int64_t MaxRowIdOfTable(const std::string& path, std::string_view table);
    // The same for the live database fullDBPath, held to 32 bits.
    std::int32_t getMaxRowIdforTable(std::string_view table) const;

    // ---- Operations of the engine that no path of the scan calls ----
    // Kept as small operations of their own beside the walk above, which neither calls them nor
    // depends on them.
    // As IsGuidAscii, and "+", "@", ";" and "-".
    static bool IsChatGuidAsciiValue(std::uint8_t byte);
    // The accepted records whose row id equals the record's.
    std::vector<std::shared_ptr<baseRecoveryObject>> FindAll(
        const baseRecoveryObject& record) const;
    static std::string ConnectionStringForSQLiteConnection(const std::string& path) {
        return "data source=" + path;
    }
    // Whether a location can be reached now: a readable local file, or a host that accepts a
    // connection (Reachability::IsReachable).
    static bool connected(std::string_view location);
    // An estimate of a record header's length from its pattern: one byte for a position whose
    // types include one below 11, two for any other, and an empty position as many as the one
    // before (none for the first).
    static std::int32_t headerSize(const std::vector<std::vector<std::int32_t>>& positions);
    // A header read in another way than the patterns: none is tried, so 0.
    static std::int32_t experimentalHeaderParsing(ByteView header, std::int64_t skip,
                                                  ByteView data) {
        (void)header, (void)skip, (void)data;
        return 0;
    }
    // A column's content size apart from its serial type: none is known, so 0.
    static std::int64_t GetContentSizeColumn(std::int64_t column, std::int64_t serialType) {
        (void)column, (void)serialType;
        return 0;
    }
    // Whether the next header the patterns fit at or after offset begins inside the content
    // that a record of contentSizeFound bytes from offset would take: the content is then
    // another record's, not the one being read.
    bool processContent(std::int64_t contentSizeFound, const ColumnValue& value,
                        std::int64_t offset, ByteView withData);
    // Where the 36-character GUID begins whose hyphens the area holds at p, p + 5, p + 10 and
    // p + 15 for the first such p at or after offset (p - 8); the largest value when there is
    // none, or when that GUID would begin before the area.
    static std::uint64_t FindIndexOfBytesForGuidDataContent(ByteView area, std::int64_t offset);

protected:
    // ---- Hooks, called per record found, in this order ----
    // Whether a header that the patterns fit is taken; contentShift is added to its content
    // start (see contentShift()).
    virtual bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                              std::int64_t contentShift);
    // True where acceptHeader takes only headers whose first byte is their length in bytes
    // (below 0x80), read whole: the search then passes over the others itself, and
    // acceptHeader is asked only of those.
    virtual bool headersAreFramed() const { return false; }
    // A new, empty recovery record for the header just found.
    virtual std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject();
    // One decoded value of the current record: column is the pattern position.
    virtual void FillModel(std::int64_t column, const ColumnValue& object,
                           const TablePattern& tablePattern);
    // Whether a record that the engine drops as live (see setSkipsLiveCells) is still made and
    // filled through the hooks above and below before it is dropped. By default it is. A
    // recoverer whose hooks carry nothing from one record to the next (GetNewRecoveryObject
    // always makes a record, and starts it afresh), and whose verifyDataPosition keeps every
    // position (kKeepPosition or 0), may answer false: such records then cost no decoding, and
    // the search resumes where it would have resumed after decoding them.
    virtual bool handsLiveRecordsOver() const { return true; }
    // The positions of a pattern whose values FillModel uses, asked once per record: a byte per
    // position, 0 for one it passes over (positions past the end are used). None (the default):
    // every value is handed over. A recoverer whose verifyDataPosition keeps every position
    // (kKeepPosition or 0) may name them: the values of the other positions are then neither
    // decoded nor handed over, nor checked. A wide table whose recoverer fills a few fields
    // costs that much less per record.
    virtual const std::vector<std::uint8_t>* positionsUsed(const TablePattern& pattern) {
        (void)pattern;
        return nullptr;
    }
    // Whether the sweeps pass over a live page that the walk searched and whose bytes are all
    // accounted for (see pageAccountedFor), where records inside live cells are dropped unseen
    // (handsLiveRecordsOver false). Such a page is then read once. The sweep would search the
    // same free bytes again, as one area with the page's header and cell pointer array rather
    // than as the gap and each freeblock on its own, and find the records the walk found there,
    // or cuts of them. A recoverer that keeps a row's first decoding and passes over the ones
    // seen after it may answer true; by default it is false.
    virtual bool passesOverAccountedPages() const { return false; }
    // After each text or blob value: the shift (-6 to 6, not 0) at which the record should be
    // decoded again, 0 to accept, kKeepPosition to change nothing, or any other value to shift
    // the content start of the records that follow.
    virtual std::int32_t verifyDataPosition(ByteView text) = 0;
    // Whether the record is a duplicate of one in RecoveredData: the same object, or the same
    // row id when the row id was read from the record's header.
    virtual bool isAlreadyOnList(const std::shared_ptr<baseRecoveryObject>& record) const;
    // Whether a record of RecoveredData has that row id.
    bool recoveredDataHoldsRowId(std::int64_t rowId) const { return recoveredDataRowIds_.count(rowId) != 0; }
    // Files the finished record (currentRecord()).
    virtual void addRecoveredObject() = 0;

    // ---- Walks split across threads ----
    // A recoverer whose records can be made from each page apart (nothing a record's making
    // needs comes from the records before it) and put in order afterwards may give helpers: new
    // engines of its own kind, with its own settings for the run, whose addRecoveredObject keeps
    // what it would file instead of filing it. The run then has its walks' pages searched in
    // batches by helpers on the WorkPool (the engine gives each the run's patterns, settings
    // and live pages), and hands each helper, batch by batch in page order, to
    // TakeWalkHelperRecords on the run's own thread: the recoverer files what the helper kept
    // as one walk would have filed it. A run whose duplicate test has a reference list
    // (setRecoveredData), or whose file has older page versions, walks on its own thread.
    // Default: none, one thread walks.
    virtual std::unique_ptr<AbstractSqLiteRecovery> NewWalkHelper() { return nullptr; }
    // Files what the helper kept from its last batch, and lets go of it.
    virtual void TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) { (void)helper; }

    // ---- The record being decoded, while the hooks run ----
    // The record GetNewRecoveryObject made; null after it was dropped for re-alignment.
    const std::shared_ptr<baseRecoveryObject>& currentRecord() const { return current_; }
    // A recoverer notes that a column of the current record was mapped to one of its fields;
    // each new record starts unmapped.
    void markCurrentMapped() { currentMapped_ = true; }
    bool currentWasMapped() const { return currentMapped_; }
    // Whether the row id of the current record was read from its header.
    bool currentRowIdWasRead() const { return currentRowIdRead_; }
    // Whether the current record was decoded whole: its header and every value lay inside the
    // searched area. A record cut by the end of its area (often a stale copy in a page's gap)
    // lacks its last values or has them cut short.
    bool currentRecordIsComplete() const { return currentRecordComplete_; }
    // For addRecoveredObject, of a record it passes over: a record of the newest state that a
    // later cell cut short keeps the key of its whole row, which an older page image may hold
    // whole; that copy is then handed over all the same.
    void leaveToOlderCopies();
    // While FillModel runs: whether the value handed over has all the bytes its serial type
    // declares. A text or blob that reaches past the record's own bytes (or the area) is handed
    // over cut to what remains of it, and answers false.
    bool currentValueIsWhole() const { return currentValueWhole_; }
    // Whether the current record's header lies inside a live cell of its page.
    bool currentRecordLiesInLiveCell() const { return currentInLiveCell_; }
    // The row id of the cell the current record is, where the record still has its cell's
    // head: right before its header, a payload length that is exactly the record's length (its
    // header and its values), then the row id. A deleted cell in a freeblock lost its head;
    // whole cells (live ones, and copies left in a page's gap when its cells moved) keep it.
    // The head of the freeblock the record lies in never counts: where it covers exactly the
    // payload length and the row id, its bytes may read as them by chance.
    std::optional<std::int64_t> currentCellRowId() const { return currentCellRowId_; }

    // ---- Where the engine looks ----
    // One b-tree page: its gap and its freeblocks.
    virtual void ProcessSQLitePage(ByteView page);
    // Finds and decodes every record of the area from start on.
    virtual void ParseHeaderAndData(ByteView area, std::uint64_t start);

    // ---- The walks ----
    void ProcessAutoVacuumSqliteDatabase(const SQLiteHeader& header);
    void ProcessNonAutoVacuumSqliteDatabase(const SQLiteHeader& header);
    void ProcessPagesAfterHighestNumberedRootPage(const SQLiteHeader& header);
    void ProcessFreeListTrunkPage(const SQLiteHeader& header);
    // The freelist pages (trunks and leaves) that lie before the first trunk page, searched whole.
    void ProcessFreeListPagesBeforeFirstTrunk(const SQLiteHeader& header);

    static std::uint8_t firstByte(ByteView data) { return data.empty() ? 0 : data[0]; }
    // The walks name the page whose bytes they hand over, so that a record found in them can be
    // placed; an area outside the current page's bytes has no place.
    void enterPage(std::int64_t number, ByteView page);
    void leavePage() { enterPage(0, {}); }

    // ---- Reading a cell's head ----
    // The head of the cell a plain match is: where it begins (its payload length) and the row id
    // it holds, when both stand right before the header as SQLite writes them and the payload
    // length is exactly the record's length; they must lie at or after firstCellByte.
    struct CellHead {
        std::int64_t start = 0;
        std::int64_t rowId = 0;
    };
    // contentWidth: the sum of the widths its serial types declare, where the caller summed them
    // already (-1: summed here).
    static std::optional<CellHead> CellHeadBefore(ByteView area, const SQLiteTableHeaderInfo& info,
                                                  std::int64_t firstCellByte,
                                                  std::int64_t contentWidth = -1);

private:
    // The nearest header at or after offset that one of the patterns fits and acceptHeader
    // takes. Where its header-length byte does not give its length and its values run past the
    // free area it stands in (see valuesFit), a header that begins inside it and whose values
    // fit is taken instead; where its values fit but its first serial type takes two bytes or
    // more, such a header that ends where it ends. The first was read from a freeblock head.
    SQLiteTableHeaderInfo FindSQLiteTableHeader(ByteView area, std::int64_t offset);
    // The same into info, whose room is used again; headers that begin after lastStart are not
    // looked for.
    void findTableHeader(ByteView area, std::int64_t offset, SQLiteTableHeaderInfo& info,
                         std::int64_t lastStart = std::numeric_limits<std::int64_t>::max());
    // For a match whose header-length byte does not give its length: the match that begins
    // inside its header and stands for the record, where there is one (see FindSQLiteTableHeader).
    void takeInnerMatch(ByteView area, SQLiteTableHeaderInfo& info);
    // Where the match's table gained columns over the releases (narrower layouts of its pattern
    // exist) and its header-length byte does not tell its length: a narrower row read by a wider
    // layout takes its first values' bytes as serial types and its values from the bytes behind
    // its own. The record's layout is the first, of the match's and then its narrower ones in
    // their order, whose header-length byte agrees with it or whose values end where the record
    // must: see valuesEndAtBoundary. Where none does, the match stands.
    void takeRowWidth(ByteView area, SQLiteTableHeaderInfo& info);
    // Whether the match's values end where the free area ends, where a freeblock head begins
    // (see staleHeadWithin), or where another cell begins whose payload length and row id are
    // followed by a header that one of the patterns fits and that its first byte frames.
    bool valuesEndAtBoundary(ByteView area, const SQLiteTableHeaderInfo& info);
    // The same for a search that drops records inside live cells unseen: no header that begins
    // inside a live cell of the area's page is looked for. areaStart: where the area lies in
    // the page.
    void findFreeTableHeader(ByteView area, std::int64_t areaStart, std::int64_t offset,
                             SQLiteTableHeaderInfo& info);
    // The nearest header at or after offset, and at or before lastStart, that one of the
    // patterns fits and acceptHeader takes.
    void acceptedHeader(ByteView area, std::int64_t offset, SQLiteTableHeaderInfo& info,
                        std::int64_t lastStart = std::numeric_limits<std::int64_t>::max());
    // Whether the header is whole and every value it declares lies inside the area, before the
    // first live cell of the page that begins behind the header.
    bool valuesFit(ByteView area, const SQLiteTableHeaderInfo& info);
    // Where the area lies in the page being searched; -1 when it is no part of it.
    std::int64_t areaStartInPage(ByteView area) const;
    // Where the free area of a match whose header begins at headerStart ends: at the area's end,
    // or where the first live cell of the page behind that header begins. Every test of a match
    // asks this one place (the answer for the last header asked about is kept).
    std::int64_t freeAreaEnd(ByteView area, std::int64_t headerStart);
    // Where the first header of another record begins in [from, end) of area: one that the
    // patterns fit and acceptHeader takes, whose header-length byte agrees with it, and that
    // ends before end or keeps its cell's head (payload length and row id) right before it.
    // Such a record was written over the bytes there, after the record of info; its cell, and
    // the answer, begin with that head where it has one. The area's length when there is none.
    std::int64_t laterRecordWithin(ByteView area, const SQLiteTableHeaderInfo& info,
                                   std::int64_t from, std::int64_t end);
    // The same for a match being judged in an area of the current page, among its values'
    // bytes before `to`: the bytes from there on are the later record's, live or freed since,
    // and are no value of the match. The area's length when there is none, for an area that is
    // no page's (no cell was written there), and while the later record of another match is
    // judged (the search for it judges the matches it meets, and goes no deeper).
    std::int64_t laterRecordBefore(ByteView area, const SQLiteTableHeaderInfo& info,
                                   std::int64_t to);
    // Where the first freeblock head in [from, end) of an area of the current page begins: 4
    // bytes that read as the link to a later block (or none) and the size of a block that
    // reaches the page's end (as every cell freed from a page's end downwards leaves, its block
    // taking in those freed before it) or the end of the free area (the area's end, or the
    // first live cell behind). A stale record (in a page's gap, or in a page reset or rebuilt
    // since) whose values such a head covers ends there: the cell freed there was written over
    // its tail. The area's length when there is none, or the area is no page's.
    std::int64_t staleHeadWithin(ByteView area, std::int64_t from, std::int64_t end);
    // Whether the header-length byte of a match (right before its first serial type) gives the
    // length of the matched header: the header a record was written with, whole.
    static bool HeaderLengthAgrees(ByteView area, const SQLiteTableHeaderInfo& info);
    // Whether the 4 bytes that end with the match's first byte read as a freeblock head of 128
    // bytes or more whose block ends where the free area does (the area's end, or the first live
    // cell behind the match): the head a freed cell's first bytes became, current or stale. Rows
    // freed one by one from the page's end downwards each leave one that reaches the block's end.
    bool HeadCovers(ByteView area, const SQLiteTableHeaderInfo& info);
    // Whether every one-byte integer of the match that stands where the pattern allows only 8
    // or 9 holds the value those stand for (see setSmallIntegersAsOneByte). A value that lies
    // past the area, or in the first live cell behind the header or a later record (a later row
    // written over the record's end, live or freed since: see laterRecordBefore), is no byte of
    // the record and is not judged.
    bool oneByteIntegersFit(ByteView area, const SQLiteTableHeaderInfo& info);
    // Whether the match's first byte can stand where a record's header length stands. That byte
    // is the header's length (never 0), or, where a freeblock's head took the start of a freed
    // cell, the low byte of the head's size, which is 0 only where the high byte before it is
    // not. A 0 after a 0 is zero-filled space, read as a header that runs on into the serial
    // types of a cell freed behind it: taken, it would hide that cell. Matches of the row-id
    // mode, and those at the very start of the area, are not judged.
    bool headerLengthCanStand(ByteView area, const SQLiteTableHeaderInfo& info);
    // Whether no text of the match begins with zero bytes only (its first eight, or all of a
    // shorter one), and no blob of eight bytes or more begins with eight. Nobody writes a text
    // of NUL bytes: such a match reads zero-filled space (the never-written part of a page,
    // cleared cells) as a value whose length stray bytes gave (old cell pointers read as a
    // two-byte serial type), and is no row. A single leading zero is allowed (a title decoded a
    // byte early). Bytes past the area or in the first live cell behind the header are not the
    // record's and are not judged, nor are those of a later record written over the match's end
    // (see laterRecordBefore); a value none of whose bytes lie in the record is not judged.
    bool textsHoldWritten(ByteView area, const SQLiteTableHeaderInfo& info);
    // Runs the position check after a text or blob; true when the record is to be dropped and
    // decoded again.
    bool checkPosition(ByteView raw, bool retryAllowed);
    // Where the values an area search hands over are made: the integers 0 and 1 (serial types 8
    // and 9) once, texts and blobs each in the room of the one before.
    struct ValueRooms {
        ValueRooms(ColumnValue& textRoom, ColumnValue& blobRoom) : text(textRoom), blob(blobRoom) {}
        ColumnValue& text;
        ColumnValue& blob;
        const ColumnValue zero{std::int64_t{0}};
        const ColumnValue one{std::int64_t{1}};
    };
    // Hands the number of serial type 1 to 9 (its bytes at `at`; none for 8 and 9) of the
    // current record's column to FillModel.
    void handOverNumber(std::int64_t column, std::int64_t serialType, const std::uint8_t* at,
                        const TablePattern& pattern, ValueRooms& rooms);
    // Hands a text or blob (serial type 12 on) of the current record's column to FillModel: raw
    // holds what the record keeps of its declared bytes, a text decoded from the file's encoding
    // (absent where its bytes are no text in it). Then runs the position check; true when the
    // record is to be dropped and decoded again.
    bool handOverTextOrBlob(std::int64_t column, std::int64_t serialType, ByteView raw,
                            std::int64_t declared, const TablePattern& pattern, ValueRooms& rooms,
                            bool retryAllowed);
    void searchFreeblocks(ByteView page);
    // Whether the byte at that offset of the current page lies inside one of its live cells.
    bool insideLiveCell(std::int64_t offsetInPage);
    // Where the nearest live cell of the current page that begins behind that offset begins;
    // the largest value when there is none.
    std::int64_t liveCellAfter(std::int64_t offsetInPage);
    // Reads the live cells of the current page into pageCellBytes_, pageCellStarts_ and
    // pageCellMarks_ (once per page).
    void readLiveCells();
    // The first offset at or after `from`, and before `to`, whose bit in the page's bits is
    // `set`; `to` when there is none.
    static std::int64_t nextBit(const std::vector<std::uint64_t>& bits, std::int64_t from,
                                std::int64_t to, bool set);
    // A record whose payload (its header and values of contentWidth bytes) is longer than a
    // leaf page keeps locally: its local part and the 4-byte number of its first overflow page
    // must lie among its own bytes (before ownBytesEnd). Gathers into overflowPayload_ the
    // payload from its header-length byte on: the local part, then the content of each page
    // of the chain while the pages may still hold it (LivePages::mayHoldOverflowContent), up to
    // the payload's length. A broken chain leaves it short. Answers where the cell's bytes on
    // the page end, or nothing for a record that does not spill.
    // With gather false, only where the cell's bytes on the page end is answered.
    std::optional<std::int64_t> gatherOverflow(ByteView area, const SQLiteTableHeaderInfo& info,
                                               std::int64_t contentWidth,
                                               std::int64_t ownBytesEnd, bool gather = true);
    // The bytes of the area by which acceptHeader judges a match: the whole area, but for a
    // record whose payload runs on to overflow pages, whose local part and first overflow page
    // number lie in the area and whose first overflow page may still hold its content, only
    // its bytes up to that number. What follows on the page is another record's, and the rest
    // of its values lies on the chain.
    ByteView judgedBytes(ByteView area, const SQLiteTableHeaderInfo& info);

    std::shared_ptr<const CompiledTablePatterns> patterns_ = CompiledTablePatterns::None();
    HeaderMatcher::Scratch scratch_;
    // A match used for the length of one search step (a later record looked for, a narrower
    // layout tried), whose room for serial types comes from spareHeaders_ and goes back there:
    // no record tried allocates. Searches that a hook starts inside another take rooms of their
    // own from the same pool.
    class ScratchMatch {
    public:
        explicit ScratchMatch(AbstractSqLiteRecovery& run);
        ~ScratchMatch();
        ScratchMatch(const ScratchMatch&) = delete;
        ScratchMatch& operator=(const ScratchMatch&) = delete;
        SQLiteTableHeaderInfo& operator*() { return info_; }
        SQLiteTableHeaderInfo* operator->() { return &info_; }

    private:
        AbstractSqLiteRecovery& run_;
        SQLiteTableHeaderInfo info_;
    };
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> spareHeaders_;
    std::vector<std::shared_ptr<baseRecoveryObject>> RecoveredData_;
    // The records of RecoveredData_ and their row ids, for the duplicate test.
    std::unordered_set<const baseRecoveryObject*> recoveredDataObjects_;
    std::unordered_set<std::int64_t> recoveredDataRowIds_;
    std::vector<std::shared_ptr<baseRecoveryObject>> RecoveredFiltered_;
    std::string fullDBPath_;
    std::stop_token stopToken_;
    std::shared_ptr<ScanLimits> limits_;
    PageProgress pageProgress_;
    // The pages of the run under way that its walks report as one: the walk over the pages,
    // the sweep after the largest root page, and all of them with the freelist sweep (0: no run).
    struct RunPages {
        std::int64_t walk = 0;
        std::int64_t afterRoot = 0;
        std::int64_t total = 0;
    } runPages_;
    // The file of the run under way; null between runs.
    PagedFile* file_ = nullptr;
    // The record being filled; null after a record was dropped for re-alignment.
    std::shared_ptr<baseRecoveryObject> current_;
    bool currentMapped_ = false;
    // Extra bytes added to the content start of every record (the freeblock offset while a
    // freeblock is searched, else 0).
    std::int32_t _processOffset = 0;
    // The re-alignment retry.
    bool _dataReposition = false;
    bool _dontAttemptAgain = false;
    std::int32_t _dataOffset = 0;
    std::int32_t freeblockStartOffset_ = kDefaultFreeblockStartOffset;
    bool currentRowIdRead_ = false;
    bool currentRecordComplete_ = true;
    bool currentValueWhole_ = true;
    bool currentInLiveCell_ = false;
    // Whether the later record of a match is being looked for (laterRecordBefore).
    bool judgingLaterRecord_ = false;
    std::optional<std::int64_t> currentCellRowId_;
    bool skipsLiveCells_ = true;
    bool searchesWholePagesOnce_ = false;
    // The pages of the current run that the sweeps pass over, by page number: those a walk
    // searched whole (setSearchesWholePagesOnce) and the live pages the walk accounted for
    // (passesOverAccounted_). Empty where neither applies.
    std::vector<bool> sweepsPassOver_;
    void markSweepsPassOver(std::int64_t number);
    bool sweepsPassOver(std::int64_t number) const;
    void markSearchedWhole(std::int64_t number) {
        if (searchesWholePagesOnce_) markSweepsPassOver(number);
    }
    // Whether the sweeps pass over the live pages the walk accounted for (see
    // passesOverAccountedPages), and the first page they search (past the last page when there
    // is no sweep).
    bool passesOverAccounted_ = false;
    std::int64_t sweepFrom_ = std::numeric_limits<std::int64_t>::max();
    std::vector<std::uint64_t> accountingScratch_;
    // Whether the search drops records inside live cells without handing them over: it then
    // looks only in the free bytes between the live cells.
    bool dropsLiveUnseen() const { return skipsLiveCells_ && !handsLiveRecordsOver(); }
    // Whether every byte of the current page, a live b-tree page with no reserved bytes, is
    // accounted for: its header, cell pointer array and gap, then its live cells, the blocks of
    // its freeblock chain and its fragments filling the rest exactly (BTreePage::
    // ContentAccountedFor). A search of the page's free bytes then covers what the walk's
    // searches of its gap and freeblocks did.
    bool pageAccountedFor();
    // Whether the area being searched is a freeblock, whose first four bytes are its head.
    bool inFreeblock_ = false;
    bool smallIntegersAsOneByte_ = false;
    std::uint32_t textEncoding_ = 1;
    // A text decoded from the file's encoding, handed over as UTF-8.
    std::string decodedText_;
    LivePages livePages_;
    // The page being searched, and its live cells (read once per page): a bit per byte of the
    // page, set for the bytes some live cell covers, and one set where a live cell begins; and
    // what marking them found out about them together.
    std::int64_t pageNumber_ = 0;
    ByteView pageBytes_;
    bool pageCellsRead_ = false;
    bool pageHasCells_ = false;
    std::vector<std::uint64_t> pageCellBytes_;
    std::vector<std::uint64_t> pageCellStarts_;
    BTreePage::CellMarks pageCellMarks_;
    // The place liveCellAfter was last asked about on the current page (-1: none since the
    // cells were read), and its answer.
    std::int64_t liveCellAsked_ = -1;
    std::int64_t liveCellAnswer_ = 0;
    std::vector<std::int64_t> pointerMapPageNumbers_;
    // ---- Walks split across threads ----
    // How a walk searches a page it hands over: a b-tree page's gap and freeblocks, or the page
    // whole; noted as searched whole (for setSearchesWholePagesOnce) or not.
    enum class PageSearch { BTreePage, NotedWhole, Whole };
    void searchWalkedPage(std::int64_t number, ByteView page, PageSearch search);
    // A helper of the recoverer's (NewWalkHelper), set up for the run under way.
    std::unique_ptr<AbstractSqLiteRecovery> newWalkHelper();
    // The pages of one walk, searched by the run or in batches by helpers (see NewWalkHelper).
    class WalkBatches;
    bool splitsWalks_ = true;
    std::int64_t pagesSearchedByHelpers_ = 0;
    // ---- Older page versions ----
    // Searches each older image of the versions whole, after the walks of the run.
    void carveOlderVersions(const PageVersions& versions, const SQLiteHeader& header);
    // Reads the content keys of the live rows of the carved file (the newest state) into
    // liveRowKeys_ and liveContentKeys_.
    void readNewestRowKeys(std::int64_t pageSize);
    // Whether the records of the run are keyed by their content (the path has older versions),
    // and whether the area being searched is an older image.
    bool keysRecords_ = false;
    bool inOlderVersion_ = false;
    // The cells of the older image being searched: where each lies, where its payload begins,
    // its row id, and whether the newest state holds its row unchanged.
    struct OlderCell {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t payloadStart = 0;
        std::int64_t rowId = 0;
        bool live = false;
    };
    std::vector<OlderCell> olderCells_;
    // Whether a record of the older image being searched, whose content has that key, is handed
    // over: see carveOlderVersions.
    bool takesOlderRecord(const SQLiteTableHeaderInfo& info, std::uint64_t key);
    // The content keys of the records handed over in the run; the live rows' content keys, and
    // the same mixed with their row ids.
    std::unordered_set<std::uint64_t> takenKeys_;
    // The key of the current record of the newest state where it was cut short and first
    // took that key.
    std::optional<std::uint64_t> cutKey_;
    std::unordered_set<std::uint64_t> liveContentKeys_;
    std::unordered_set<std::uint64_t> liveRowKeys_;
    // The last text and blob handed over, whose room the next one takes, and how many area
    // searches are under way (a hook may start one).
    ColumnValue handedText_;
    ColumnValue handedBlob_;
    int areaSearchDepth_ = 0;
    // A spilled record's payload gathered from its overflow chain, and one page's bytes.
    std::vector<std::uint8_t> overflowPayload_;
    std::vector<std::uint8_t> overflowPage_;
    std::unordered_set<std::int64_t> overflowChain_;
};
