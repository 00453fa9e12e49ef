#include "legacy/LegacyMessageCarving.h"

#include "legacy/LegacyEras.h"
#include "legacy/LegacyText.h"

#include "common/Clock.h"
#include "common/DateUtils.h"
#include "common/IcuDateCache.h"
#include "database/FMDBUtils.h"
#include "carving/BTreePage.h"
#include "carving/StoredTables.h"
#include "legacy/Constants.h"
#include "legacy/LegacyLiveCells.h"
#include "legacy/LegacyRecovery.h"
#include "legacy/LegacyScan.h"
#include "legacy/Utf8Sequence.h"
#include "records/BrimleyAppDelegate.h"
#include "records/SMS.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

// The number of columns of an iOS 7 message record after the row id.
constexpr int kIOS7Columns = 37;

// Columns of the iOS 7 record, counted from 0 (the GUID) after the row id.
constexpr int kGuidColumn = 0;
constexpr int kTextColumn = 1;
constexpr int kHandleColumn = 4;
constexpr int kServiceColumn = 10;
constexpr int kErrorColumn = 13;
constexpr int kDateColumn = 14;
constexpr int kFromMeColumn = 20;

// The rows of five-byte windows of the iOS 6 record header: each cell lists its allowed bytes.
struct Cell {
    std::uint8_t first;
    std::uint8_t second;  // same as first when one value is allowed
    bool allows(std::uint8_t byte) const { return byte == first || byte == second; }
};
constexpr std::array<std::array<Cell, 5>, 3> kIOS6Windows = {{
    {{{0x01, 0x08}, {0x04, 0x04}, {0x08, 0x08}, {0x08, 0x08}, {0x08, 0x08}}},
    {{{0x08, 0x08}, {0x04, 0x04}, {0x04, 0x08}, {0x04, 0x04}, {0x08, 0x09}}},
    {{{0x08, 0x08}, {0x04, 0x04}, {0x04, 0x08}, {0x08, 0x08}, {0x09, 0x09}}},
}};

// Whether the older message table's header from the group id's serial type (column 7) on
// starts at `at`: the group id (an integer of one to four bytes, or the constant 1), the
// association id, height, UI flags and version (integers or NULL), the subject (a text or
// NULL), the country (a text of two letters, or NULL where the phone had none to give), the
// headers and the recipients (each a blob or NULL) and the read flag (an integer of at most
// one byte, or NULL). utf16: whether the file keeps its texts in UTF-16 (two bytes a letter).
bool MatchesOlderWindow(FileBytes bytes, std::int64_t at, bool utf16) {
    std::int64_t p = at;
    const auto next = [&](auto fits) {
        const auto type = ReadVarint(bytes, p);
        if (!type || !fits(type->value)) return false;
        p += type->size;
        return true;
    };
    const auto groupId = [](std::int64_t type) { return (type >= 1 && type <= 4) || type == 9; };
    const auto integerOrNull = [](std::int64_t type) { return (type >= 0 && type <= 6) || type == 8 || type == 9; };
    const auto textOrNull = [](std::int64_t type) { return type == 0 || (type >= 13 && type % 2 == 1); };
    const auto country = [utf16](std::int64_t type) { return type == 0 || type == (utf16 ? 0x15 : 0x11); };
    const auto blobOrNull = [](std::int64_t type) { return type == 0 || (type >= 12 && type % 2 == 0); };
    const auto flag = [](std::int64_t type) { return type <= 1 || type == 8 || type == 9; };
    return next(groupId) && next(integerOrNull) && next(integerOrNull) && next(integerOrNull) &&
           next(integerOrNull) && next(textOrNull) && next(country) && next(blobOrNull) && next(blobOrNull) &&
           next(flag);
}

// The fewest columns a row of the older message table has: the 17 of iOS 4, which a table that
// iOS 5 upgraded in place (its iMessage columns added by ALTER TABLE) keeps beside its wider rows.
constexpr std::int64_t kFewestOlderColumns = 17;

// The serial types of an older message row from its address's on: one per column after the row
// id, `columns` of them with the row id's; where the values begin and end.
struct OlderRowTypes {
    std::vector<std::int64_t> types;
    std::int64_t data = 0;
    std::int64_t end = 0;
};

bool ReadOlderRowTypes(FileBytes bytes, std::int64_t addressType, std::int64_t columns, OlderRowTypes& row) {
    row.types.clear();
    std::int64_t at = addressType;
    std::int64_t values = 0;
    for (std::int64_t c = 1; c < columns; ++c) {
        const auto type = ReadVarint(bytes, at);
        if (!type || ContentLength(type->value) < 0) return false;
        row.types.push_back(type->value);
        values += ContentLength(type->value);
        at += type->size;
    }
    row.data = at;
    row.end = at + values;
    return true;
}

// The serial types of the older message row whose address's type stands at addressType, read at
// the row's own width: a narrower row read at the table's width takes its first values' bytes as
// serial types and its values from the bytes behind its own. Of the widths from the table's
// (`columns`) down to the fewest: the widest whose header-length byte (before the row id's NULL)
// gives its header's length and whose cell's payload length and row id confirm it, else the
// table's where its values run into a live cell that begins among them and no narrower row with
// a text for its address ends where a record must (a later row took the row's end, and a free
// block's head its header's length: a narrower width may then end where that cell begins), else
// the widest whose values end where a record must, else the table's.
bool ReadOlderRowAtItsWidth(FileBytes bytes, std::int64_t addressType, std::int64_t columns, std::int64_t pageSize,
                            const LegacyLiveCells& live, std::uint32_t encoding, OlderRowTypes& row) {
    // The header (its length byte, the row id's NULL, the serial types) begins two bytes before
    // the address's type.
    const std::int64_t headerStart = addressType - 2;
    return ReadAtItsWidth(
        bytes, addressType, columns, kFewestOlderColumns, pageSize, row,
        [&](std::int64_t count, OlderRowTypes& candidate) {
            return ReadOlderRowTypes(bytes, addressType, count, candidate);
        },
        [&](const OlderRowTypes& candidate) {
            return bytes[headerStart] == candidate.data - headerStart &&
                   ConfirmedRowId(bytes, headerStart, candidate.end - headerStart);
        },
        [](const OlderRowTypes& candidate) { return candidate.end; },
        [&](const OlderRowTypes& table) {
            const std::int64_t cell = live.firstLiveIn(table.data, table.end);
            if (cell <= table.data) return false;
            // A narrower row that ends where a record must is one where its address is a text
            // (not the table's serial types read as one).
            OlderRowTypes narrower;
            for (std::int64_t count = kFewestOlderColumns; count < columns; ++count) {
                if (!ReadOlderRowTypes(bytes, addressType, count, narrower) ||
                    !EndsWhereARecordMust(bytes, addressType, narrower.end, pageSize))
                    continue;
                const OptString address =
                    FileText(bytes.text(narrower.data, ContentLength(narrower.types[0])), encoding);
                if (address && !HasControlBytes(*address)) return false;
            }
            return true;
        });
}

// Where a later row of the message table begins among [from, end) (the values of a row): one
// written over those values and freed in its turn (a live one is a live cell). Its header reads
// as the scan reads one, from its address's serial type on at its own width with its group id's
// window in place, and the head of its cell stands before that, whole or under the free block
// head that took it. end where none does.
std::int64_t LaterOlderRowWithin(FileBytes bytes, std::int64_t from, std::int64_t end, std::int64_t columns,
                                 std::int64_t pageSize, const LegacyLiveCells& live, std::uint32_t encoding,
                                 bool utf16) {
    OlderRowTypes later;
    // A later row's cell lies on the page where the values begin, so the search ends with that
    // page: a row whose header claims more bytes than the page holds costs one page, not the file.
    const std::int64_t searchEnd = pageSize > 0 ? std::min(end, (from / pageSize + 1) * pageSize) : end;
    for (std::int64_t addressType = from; addressType < searchEnd; ++addressType) {
        // The address's and the date's types, the text's (one to three bytes: three from a text
        // of 8,185 bytes on), the flags', the replace flag's and the service centre's.
        const auto textType = ReadVarint(bytes, addressType + 2);
        if (!textType || textType->size > 3) continue;
        const std::int64_t window = addressType + 5 + textType->size;
        if (!MatchesOlderWindow(bytes, window, utf16) ||
            !ReadOlderRowAtItsWidth(bytes, addressType, columns, pageSize, live, encoding, later))
            continue;
        const std::int64_t headerStart = addressType - 2;
        const auto cell = CellStartBefore(bytes, addressType, later.data - headerStart, later.end - headerStart,
                                          pageSize);
        if (cell && *cell >= from) return *cell;
    }
    return end;
}

template <std::size_t N>
bool MatchesAny(FileBytes bytes, std::int64_t at, const std::array<std::array<Cell, N>, 3>& rows) {
    for (const auto& row : rows) {
        bool all = true;
        for (std::size_t k = 0; k < N && all; ++k) all = row[k].allows(bytes[at + static_cast<std::int64_t>(k)]);
        if (all) return true;
    }
    return false;
}

// The bytes as a text of ASCII characters; a byte outside ASCII gives a replacement character.
std::string AsciiText(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) < 0x80)
            text.push_back(c);
        else
            text += "\xEF\xBF\xBD";
    }
    return text;
}

// The standard record date text ("yyyy-MM-dd HH:mm:ss", as every listed message has it) of a
// count of seconds since 2001-01-01 00:00:00 UTC (message dates of iOS 11 and later count
// nanoseconds).
OptString AppleSecondsText(std::int64_t seconds) {
    const double value = seconds >= 100'000'000'000 ? static_cast<double>(seconds) / 1e9 : static_cast<double>(seconds);
    const OptDate date = DateFromUnixSeconds(value + static_cast<double>(DateUtils::kAppleEpochOffsetSeconds));
    if (!date) return std::nullopt;
    return IcuDateCache::Format(DatePattern::DateTime24, *date);
}

std::int64_t DecimalLength(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return 0;
    return value;
}

// The message record of iOS 6 and later, as the file format lays out a row of the message
// table: its columns counted from the row id's (0), in the order of the header.
constexpr std::int64_t kIOS6Columns = 38;
constexpr std::size_t kIOS6GuidColumn = 1;
constexpr std::size_t kIOS6TextColumn = 2;
constexpr std::size_t kIOS6HandleColumn = 5;
constexpr std::size_t kIOS6ErrorColumn = 14;  // where the five-byte window starts
constexpr std::size_t kIOS6DateColumn = 15;
constexpr std::size_t kIOS6FromMeColumn = 21;
// What each of those columns may hold: I an integer, T a text, B a blob (either may be NULL).
// Columns that later versions add at the end may hold anything.
constexpr std::string_view kIOS6Kinds = "ITTITITTBIITTTIIIIIIIIIIIIIIIIIIIIITII";
static_assert(kIOS6Kinds.size() == kIOS6Columns);

bool FitsKind(std::int64_t serialType, std::size_t column) {
    if (serialType < 0 || serialType == 10 || serialType == 11) return false;
    if (column >= kIOS6Kinds.size()) return true;
    switch (kIOS6Kinds[column]) {
    case 'I': return serialType <= 6 || serialType == 8 || serialType == 9;
    case 'T': return serialType == 0 || (serialType >= 13 && serialType % 2 == 1);
    default: return serialType == 0 || serialType >= 12;
    }
}

// One message record read whole from its header.
struct IOS6MessageRecord {
    FileBytes bytes;
    std::int64_t headerStart = 0;  // the header's length, or its first serial type when that is gone
    std::int64_t dataEnd = 0;
    std::vector<std::int64_t> types;
    std::vector<std::int64_t> offsets;
    std::optional<std::int64_t> rowId;  // when the cell's own head confirms it
    bool underHead = false;             // a free-block head took the row id's type
    // A row that spills into overflow pages: its payload gathered along its chain, which
    // `bytes` and the offsets then refer to (dataEnd stays the end of its cell on its page).
    std::shared_ptr<const std::string> spilled;

    std::string_view text(std::size_t column) const {
        const std::int64_t type = types[column];
        if (type < 13 || type % 2 == 0) return {};
        return bytes.text(offsets[column], ContentLength(type));
    }
    std::optional<std::int64_t> integer(std::size_t column) const {
        return IntegerOfType(bytes, offsets[column], types[column]);
    }
};

// Reads message records around the windows of the iOS 6 routine: the header from the row id's
// serial type on, every column's serial type fitting its column, the values inside the file
// and on the cell's own page (a cell never crosses a page), or, for a row that spills into
// overflow pages, its local part there and the rest along its chain of free pages. Texts are
// read in the file's encoding.
class IOS6MessageLayout {
public:
    IOS6MessageLayout(FileBytes bytes, std::int64_t columns, const LegacyLiveCells& live)
        : bytes_(bytes), columns_(columns), pages_(PageLayoutOf(bytes)), encoding_(TextEncodingOf(bytes)),
          live_(live), spillBudget_(2 * bytes.length() + (std::int64_t{1} << 24)) {}

    std::uint32_t encoding() const { return encoding_; }
    // A text column's value as UTF-8 in the file's encoding; none for bytes of no text. Empty
    // for a column that holds no text (or one whose bytes a broken chain lost).
    OptString text(const IOS6MessageRecord& record, std::size_t column) const {
        return FileText(record.text(column), encoding_);
    }

    // The record whose error column's serial type stands at window.
    std::optional<IOS6MessageRecord> recordAt(std::int64_t window) const {
        if (columns_ <= static_cast<std::int64_t>(kIOS6FromMeColumn)) return std::nullopt;
        std::optional<IOS6MessageRecord> best;
        // The fourteen serial types before the window take one to three bytes each.
        for (std::int64_t first = window - static_cast<std::int64_t>(kIOS6ErrorColumn);
             first >= window - 3 * static_cast<std::int64_t>(kIOS6ErrorColumn) && first > 0; --first) {
            auto record = headerFrom(first, window);
            if (!record) continue;
            const bool confirmed = record->headerStart < first;
            if (confirmed) return record;
            // A header whose row id's type is still there is taken before one under a head.
            if (!best || (best->underHead && !record->underHead)) best = std::move(record);
        }
        return best;
    }

private:
    // The serial types of a header whose row id's stands at first and whose error column's at
    // window, each fitting its column; where the header ends. The row id's type is a NULL, or
    // under a free-block head (a freed row of less than 128 bytes has its lengths, its row id
    // and that type under it) the head size's low byte, one byte whatever it reads as.
    std::optional<std::int64_t> typesFrom(std::int64_t first, std::int64_t window, std::vector<std::int64_t>& types,
                                          bool underHead) const {
        types.clear();
        if (bytes_[first] != 0x00 && !underHead) return std::nullopt;
        types.push_back(0);
        std::int64_t at = first + 1;
        for (std::int64_t column = 1; column < columns_; ++column) {
            if (column == static_cast<std::int64_t>(kIOS6ErrorColumn) && at != window) return std::nullopt;
            const auto type = ReadVarint(bytes_, at);
            if (!type || !FitsKind(type->value, static_cast<std::size_t>(column))) return std::nullopt;
            types.push_back(type->value);
            at += type->size;
        }
        if (types[kIOS6GuidColumn] < 13) return std::nullopt;
        return at;
    }

    // Whether another record's header stands in [begin, end): a cell written over this
    // record's values, later freed in turn.
    bool headerInside(std::int64_t begin, std::int64_t end) const {
        std::vector<std::int64_t> types;
        for (std::int64_t q = begin; q < end; ++q) {
            if (!MatchesAny(bytes_, q, kIOS6Windows)) continue;
            for (std::int64_t first = q - static_cast<std::int64_t>(kIOS6ErrorColumn);
                 first >= q - 3 * static_cast<std::int64_t>(kIOS6ErrorColumn) && first > 0; --first)
                if (typesFrom(first, q, types, false)) return true;
        }
        return false;
    }

    // Whether every text of the record decodes: where another cell was written over the
    // record's values, its bytes show in some text column and the record does not decode.
    bool textsDecode(const IOS6MessageRecord& record) const {
        for (std::size_t column = 0; column < record.types.size(); ++column) {
            const OptString decoded = text(record, column);
            if (!decoded || HasControlBytes(*decoded)) return false;
        }
        return true;
    }

    std::optional<IOS6MessageRecord> headerFrom(std::int64_t first, std::int64_t window) const {
        IOS6MessageRecord record;
        record.bytes = bytes_;
        record.underHead = bytes_[first] != 0x00;
        const auto end = typesFrom(first, window, record.types, true);
        if (!end) return std::nullopt;
        const std::int64_t headerEnd = *end;
        std::int64_t values = 0;
        for (const std::int64_t type : record.types) {
            record.offsets.push_back(headerEnd + values);
            values += ContentLength(type);
        }

        // The header's own length, when its bytes are still there (a freed cell's first four
        // bytes are the free block's link and size), and before it the row id and the payload's
        // length, which confirm each other.
        record.headerStart = first;
        for (std::int64_t size = 1; size <= 2 && !record.underHead; ++size) {
            const auto length = ReadVarint(bytes_, first - size);
            if (length && length->size == size && length->value == headerEnd - (first - size)) {
                record.headerStart = first - size;
                break;
            }
        }
        const std::int64_t payloadStart = record.headerStart < first ? record.headerStart : first - 1;
        const std::int64_t payload = headerEnd + values - payloadStart;
        if (pages_.pageSize > 0 && LocalPayloadSize(pages_, payload) < payload)
            return spilledFrom(std::move(record), first, headerEnd, payloadStart, payload);

        if (!bytes_.has(headerEnd, values) || headerInside(headerEnd, headerEnd + values)) return std::nullopt;
        record.dataEnd = headerEnd + values;
        if (record.underHead && !FreeBlockHeadAt(bytes_, first - 3, record.dataEnd, pages_.pageSize)) return std::nullopt;
        if (!textsDecode(record)) return std::nullopt;
        if (record.headerStart < first) record.rowId = ConfirmedRowId(bytes_, record.headerStart, payload);
        if (pages_.pageSize > 0 && record.headerStart / pages_.pageSize != (record.dataEnd - 1) / pages_.pageSize)
            return std::nullopt;
        return record;
    }

    // A record whose payload runs on to overflow pages (a long text and its attributed body):
    // its header and the start of its values on the cell's page, then the number of its first
    // overflow page, which ends the cell; the values are read from the payload gathered along
    // the chain while its pages are free. Values past a broken chain are empty.
    std::optional<IOS6MessageRecord> spilledFrom(IOS6MessageRecord record, std::int64_t first, std::int64_t headerEnd,
                                                 std::int64_t payloadStart, std::int64_t payload) const {
        const std::int64_t local = LocalPayloadSize(pages_, payload);
        const std::int64_t cellEnd = payloadStart + local + 4;
        if (headerEnd > payloadStart + local || !bytes_.has(payloadStart, local + 4) ||
            payloadStart / pages_.pageSize != (cellEnd - 1) / pages_.pageSize ||
            headerInside(headerEnd, payloadStart + local))
            return std::nullopt;
        if (record.underHead && !FreeBlockHeadAt(bytes_, first - 3, cellEnd, pages_.pageSize)) return std::nullopt;
        auto gathered = std::make_shared<const std::string>(
            SpilledPayload(bytes_, pages_, live_, payloadStart, payload, spillBudget_));
        for (std::int64_t& offset : record.offsets) offset -= payloadStart;
        record.bytes = FileBytes(*gathered);
        record.spilled = std::move(gathered);
        record.dataEnd = cellEnd;
        if (!textsDecode(record)) return std::nullopt;
        if (record.headerStart < first) record.rowId = ConfirmedRowId(bytes_, record.headerStart, payload);
        return record;
    }

    FileBytes bytes_;
    std::int64_t columns_;
    PageLayout pages_;
    std::uint32_t encoding_;
    const LegacyLiveCells& live_;
    // What the scan may still copy from overflow chains: twice the file, and 16 MB more.
    mutable std::int64_t spillBudget_;
};

// Whether the header test of the iOS 7 routine holds at p, p being the row id's serial type.
bool IOS7Header(FileBytes bytes, std::int64_t p) {
    if (bytes[p] != 0x00) return false;
    const auto flagLike = [](std::uint8_t b) { return b == 0x01 || b == 0x02 || b == 0x08 || b == 0x09; };
    std::int64_t at = p + 1;
    for (int column = 1; column <= 8; ++column) {
        if (column == 3 || column == 5) {
            if (!flagLike(bytes[at])) return false;
            at += 1;
        } else {
            at += Constants::huffman_check(at, bytes);
        }
        if (!bytes.has(at, 1)) return false;
    }
    // Columns 9 and 10 (one byte each), then the service's serial type: a text of 3 or 8 bytes.
    const std::uint8_t service = bytes[at + 2];
    return flagLike(bytes[at]) && flagLike(bytes[at + 1]) && (service == 19 || service == 29);
}

}  // namespace

LegacyMessageCarving::LegacyMessageCarving(LegacyRecovery& run) : run_(run) {}

LegacyMessageCarving::~LegacyMessageCarving() = default;

DAOs* LegacyMessageCarving::daos() {
    if (run_.context().databasePath(DatabaseRole::Messages).empty()) return nullptr;
    if (!daos_) {
        // The queries list nothing in a results record, but their object needs one: a scratch
        // record, so the scan's own lists stay as they are.
        scratch_ = std::make_unique<BrimleyAppDelegate>();
        ScanContext reading = run_.context();
        reading.results = scratch_.get();
        daos_ = std::make_unique<DAOs>(std::make_shared<FMDBUtils>(reading.databasePath(DatabaseRole::Messages)),
                                       reading);
    }
    return daos_.get();
}

// ---- iOS 6 and later ----

namespace {

// Adds the GUIDs of the live messages that the file's own pages still give: a file cut short
// (or damaged elsewhere) that SQLite cannot open still holds the live rows of its readable pages.
// unreachedLive: whether the rows of leaf pages that no b-tree reaches count too (a damaged
// parent cut them off); not where the freelist runs past the end of the file, whose unknown
// leaves are such pages and hold deleted rows.
void AddStoredGuids(const std::string& path, RowIdMap& guids, bool unreachedLive) {
    if (path.empty()) return;
    const StoredTables tables(path);
    const auto columns = tables.columnsOf("message");
    if (!columns) return;
    const auto column = static_cast<std::size_t>(std::find(columns->begin(), columns->end(), "guid") - columns->begin());
    const auto guidOf = [&](const StoredTables::Row& row) -> const std::string* {
        const std::string* guid = column < row.values.size() ? row.values[column].text() : nullptr;
        return guid && !guid->empty() ? guid : nullptr;
    };
    // The unreached rows, counted per GUID: the rows of the b-trees are all rows less these.
    std::map<std::string, int> unreached;
    if (!unreachedLive)
        tables.forEachUnreachedRow("message", {}, [&](StoredTables::Row&& row) {
            if (const std::string* guid = guidOf(row)) ++unreached[*guid];
        });
    tables.forEachRow("message", {}, [&](StoredTables::Row&& row) {
        const std::string* guid = guidOf(row);
        if (!guid) return;
        if (const auto other = unreached.find(*guid); other != unreached.end() && other->second > 0) {
            --other->second;
            return;
        }
        guids[*guid] = *guid;
    });
}

}  // namespace

bool LegacyMessageCarving::RecoverIOS6DeletedSMS() {
    BrimleyAppDelegate& record = run_.appDelegate();
    record.DeletedSMS.clear();
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::Messages);
    if (database.empty()) return false;
    const FileBytes b = database.bytes();
    const std::int64_t length = b.length();
    const RowIdMap live = daos() ? daos()->GetAllMessageRowID() : RowIdMap();
    RowIdMap liveGuids = daos() ? daos()->GetAllMessageGUID() : RowIdMap();
    const LegacyLiveCells liveCells(b);
    AddStoredGuids(run_.context().databasePath(DatabaseRole::Messages), liveGuids, !liveCells.freelistPastTheEnd());
    const auto declared = run_.columnNames(DatabaseRole::Messages, "message");
    const IOS6MessageLayout layout(b, declared ? static_cast<std::int64_t>(declared->size()) : kIOS6Columns,
                                   liveCells);
    // The GUIDs listed by this run: a record found twice (a freed copy of a freed row) is one.
    std::set<std::string> listed;

    std::int64_t count = 0;
    StopCheck stop(run_);
    std::int64_t i = 32;
    // A window inside a live row is that row's header.
    const auto candidate = [&](std::int64_t at) {
        return MatchesAny(b, at, kIOS6Windows) && !liveCells.contains(at);
    };
    while (stop.next(i, length - 10, candidate)) {
        ++count;
        const std::int64_t window = i++;

        // The whole record around the window, or none: a window that is no message record's
        // error and date columns, a record whose bytes live rows took over in part, or one that
        // went on to overflow pages gives no record.
        const std::optional<IOS6MessageRecord> found = layout.recordAt(window);
        if (!found || liveCells.overlaps(found->headerStart, found->dataEnd)) continue;
        const IOS6MessageRecord& m = *found;

        // The GUID is the message's own key: a live GUID is a live message (or a stale copy of
        // one), and a GUID already listed is that record again.
        OptString guid = layout.text(m, kIOS6GuidColumn);
        if (guid && !DecodeAscii(*guid)) guid.reset();
        if (!guid || guid->empty() || liveGuids.count(*guid) || listed.count(*guid)) continue;
        if (m.rowId && live.count(std::to_string(*m.rowId))) continue;
        // A text that does not decode, or holds control bytes, is no message's text.
        const OptString text = layout.text(m, kIOS6TextColumn);
        if (!text || text->empty() || HasControlBytes(*text)) continue;
        run_.isDuplicateSMS(text);

        auto sms = std::make_shared<SMS>();
        sms->setMessage(text);
        const std::int64_t handle = m.integer(kIOS6HandleColumn).value_or(0);
        OptString address;
        if (handle > 0 && handle <= INT32_MAX && daos() &&
            daos()->GetPhoneNumberForID(static_cast<std::int32_t>(handle), address))
            sms->setAddress(address);
        if (const auto date = m.integer(kIOS6DateColumn); date && *date > 0)
            sms->setLocalTime(AppleSecondsText(*date));
        const std::int64_t error = m.integer(kIOS6ErrorColumn).value_or(0);
        const std::int64_t fromMe = m.integer(kIOS6FromMeColumn).value_or(0);
        sms->setType(DAOs::GetMessageType(static_cast<std::int32_t>(error), static_cast<std::int32_t>(fromMe)));
        sms->setSlNo(static_cast<std::int32_t>(record.SMSContent.size() + record.DeletedSMS.size() + 1));
        listed.insert(*guid);
        record.DeletedSMS.append(std::move(sms));
        ++record.DeletedSMSCount;
        i = std::max(i, m.dataEnd);
    }
    return count > 0;
}

// ---- iOS 5 and earlier ----

namespace {

// A text column's bytes: in a UTF-8 file UTF-8 as SQLite stores it, else ISO-2022-JP; in a
// UTF-16 one its code units; none when they are no such text, or hold control characters other
// than tabs and line breaks (the bytes of no text).
// Of a text's first count bytes at offset, those up to the end of its last whole character: a
// text cut short by a later cell may end inside a UTF-16 unit or a UTF-8 sequence.
std::int64_t WholeCharacters(FileBytes bytes, std::int64_t offset, std::int64_t count, bool utf16) {
    if (count <= 0 || !bytes.has(offset, count)) return 0;
    if (utf16) return count & ~std::int64_t{1};
    // The last byte that begins a sequence, and whether the sequence ends before the cut.
    std::int64_t last = count - 1;
    while (last > 0 && last > count - 4 && (bytes[offset + last] & 0xC0) == 0x80) --last;
    const unsigned char* begin = bytes.data() + offset;
    return bytes[offset + last] < 0x80 || Utf8SequenceAt(begin + last, begin + count) ? count : last;
}

OptString DecodedText(Iso2022JpText& japanese, std::string_view bytes, std::uint32_t encoding) {
    OptString text = IsUtf16Encoding(encoding) || IsValidUtf8(bytes) ? FileText(bytes, encoding)
                                                                      : japanese.decode(bytes);
    if (!text || HasControlBytes(*text)) return std::nullopt;
    return text;
}

// What tells one message of the older table from another: its address, date and text. A
// freed copy of a live row (left where the row stood before SQLite wrote it anew) has all
// three of the live row's; a deleted row whose cell was freed more than once is found once per
// copy, each with the same three.
using OlderMessageKey = std::tuple<std::string, std::int64_t, std::string>;

// Whether a row cut short is a freed copy of a live message: one of its address and date whose
// text begins with what is left of the row's.
bool CopyOfLiveMessage(const std::set<OlderMessageKey>& live, const OlderMessageKey& cut) {
    const auto& [address, date, text] = cut;
    for (auto it = live.lower_bound({address, date, std::string()});
         it != live.end() && std::get<0>(*it) == address && std::get<1>(*it) == date; ++it)
        if (std::get<2>(*it).starts_with(text)) return true;
    return false;
}

std::set<OlderMessageKey> LiveOlderMessages(const std::string& path, const std::vector<std::string>& columns) {
    std::set<OlderMessageKey> live;
    const auto indexOf = [&](std::string_view name) {
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    const std::size_t address = indexOf("address"), date = indexOf("date"), text = indexOf("text");
    if (path.empty() || text >= columns.size()) return live;
    const StoredTables tables(path);
    tables.forEachRow("message", {}, [&](StoredTables::Row&& row) {
        const auto textOf = [&](std::size_t column) {
            const std::string* value = column < row.values.size() ? row.values[column].text() : nullptr;
            return value ? *value : std::string();
        };
        const std::int64_t seconds =
            date < row.values.size() && row.values[date].isNumber() ? row.values[date].asInteger() : 0;
        live.emplace(textOf(address), seconds, textOf(text));
    });
    return live;
}

}  // namespace

bool LegacyMessageCarving::RecoverNewDeletedSMS() {
    Iso2022JpText japanese;
    BrimleyAppDelegate& record = run_.appDelegate();
    record.DeletedSMS.clear();
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::Messages);
    if (database.empty()) return false;
    const FileBytes b = database.bytes();
    const std::int64_t length = b.length();
    const LegacyLiveCells liveCells(b);
    const std::uint32_t encoding = TextEncodingOf(b);
    // The message table's columns as the file declares them; else those of the iOS version.
    const auto declared = run_.columnNames(DatabaseRole::Messages, "message");
    const auto columns = declared ? static_cast<std::int64_t>(declared->size())
                                  : LegacyMessageColumnsOf(run_.iOSMajorVersion());
    // Where iMessage rows ("madrid" rows) are marked: their dates count from 2001, not 1970.
    std::int64_t madridColumn = -1;
    if (declared) {
        const auto at = std::find(declared->begin(), declared->end(), "is_madrid");
        if (at != declared->end()) madridColumn = at - declared->begin();
    }
    const std::set<OlderMessageKey> live =
        declared ? LiveOlderMessages(run_.context().databasePath(DatabaseRole::Messages), *declared)
                 : std::set<OlderMessageKey>();
    std::set<OlderMessageKey> listed;
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    OlderRowTypes row;

    std::int64_t count = 0;
    StopCheck stop(run_);
    std::int64_t i = 32;
    const bool utf16 = IsUtf16Encoding(encoding);
    while (stop.next(i, length - 10, [&](std::int64_t at) { return MatchesOlderWindow(b, at, utf16); })) {
        ++count;
        const std::int64_t window = i++;
        // The window starts at the group id's serial type (column 7). Before it: the service
        // centre's, the replace flag's and the flags' (one byte each), the text's (one to three
        // bytes), the date's and the address's (one byte each).
        std::int64_t textType = window - 4;
        for (int more = 0; more < 2 && (b[textType - 1] & 0x80); ++more) --textType;
        const std::int64_t addressType = textType - 2;
        if (addressType < 0 || (b[window - 4] & 0x80) || (b[textType - 1] & 0x80) || (b[addressType] & 0x80))
            continue;
        // The header from the address on: one serial type per column after the row id, at the
        // row's own width.
        if (!ReadOlderRowAtItsWidth(b, addressType, columns, pageSize, liveCells, encoding, row)) continue;
        const std::vector<std::int64_t>& types = row.types;
        const std::int64_t data = row.data;
        std::int64_t valueBytes = 0;
        for (const std::int64_t type : types) valueBytes += ContentLength(type);
        // The address and the text are texts (or NULL); a live row's bytes are no deleted message.
        const auto isText = [](std::int64_t type) { return type >= 13 && type % 2 == 1; };
        if ((types[0] != 0 && !isText(types[0])) || !isText(types[2]) || !b.has(data, valueBytes) ||
            liveCells.contains(window) || liveCells.contains(data))
            continue;

        // The columns' offsets.
        std::vector<std::int64_t> offsets(types.size());
        std::int64_t cursor = data;
        for (std::size_t c = 0; c < types.size(); ++c) {
            offsets[c] = cursor;
            cursor += ContentLength(types[c]);
        }
        // Where a later row took the row's end, the values from there on are lost: the address
        // and the date must lie before it, the text is what lies before it, and the values
        // behind the text are left empty. That row's cell is live, or was freed in its turn and
        // keeps its header.
        const std::int64_t cut =
            LaterOlderRowWithin(b, data, liveCells.firstLiveIn(data, cursor), columns, pageSize, liveCells, encoding,
                                utf16);
        const auto whole = [&](std::size_t c) { return offsets[c] + ContentLength(types[c]) <= cut; };
        if (!whole(0) || !whole(1)) continue;
        const std::int64_t textBytes =
            whole(2) ? ContentLength(types[2]) : WholeCharacters(b, offsets[2], cut - offsets[2], utf16);
        const OptString text = DecodedText(japanese, b.text(offsets[2], textBytes), encoding);
        if (!text || text->empty()) {
            --count;
            continue;
        }
        i = cut;
        // A text that holds a stored message and its address is that message's row. A short
        // text ("Ok", "??") is a message like any other: its whole header stands around it.
        if (run_.isNormalSMS(text)) continue;
        const OptString address =
            types[0] != 0 ? DecodedText(japanese, b.text(offsets[0], ContentLength(types[0])), encoding)
                          : std::nullopt;
        OlderMessageKey key(address.value_or(std::string()), IntegerOfType(b, offsets[1], types[1]).value_or(0), *text);
        if (live.count(key) || (!whole(2) && CopyOfLiveMessage(live, key)) ||
            !listed.insert(std::move(key)).second)
            continue;
        auto sms = std::make_shared<SMS>();
        sms->setSlNo(static_cast<std::int32_t>(record.DeletedSMS.size() + 1));
        sms->setMessage(text);
        if (address) sms->setAddress(address);
        // Sent or received, by the flags as the live list reads them.
        if (const auto flags = whole(3) ? IntegerOfType(b, offsets[3], types[3]) : std::nullopt)
            sms->setType(DAOs::MessageTypeOfFlags(static_cast<std::int32_t>(*flags)));
        if (const auto seconds = IntegerOfType(b, offsets[1], types[1]); seconds && *seconds > 0) {
            const bool madrid = madridColumn > 0 && madridColumn - 1 < static_cast<std::int64_t>(types.size()) &&
                                whole(static_cast<std::size_t>(madridColumn - 1)) &&
                                IntegerOfType(b, offsets[static_cast<std::size_t>(madridColumn - 1)],
                                              types[static_cast<std::size_t>(madridColumn - 1)])
                                        .value_or(0) == 1;
            sms->setLocalTime(DateUtils::DateTimeToString(
                DateFromUnixSeconds(static_cast<double>(*seconds) +
                                    (madrid ? static_cast<double>(DateUtils::kAppleEpochOffsetSeconds) : 0.0))));
        }
        record.DeletedSMS.append(std::move(sms));
        ++record.DeletedSMSCount;
    }
    return count >= 1;
}

// ---- iOS 7 iMessages ----

void LegacyMessageCarving::readColumns(FileBytes bytes, std::int64_t dataStart,
                                       const std::vector<std::int64_t>& lengths,
                                       const std::vector<std::string>& kinds, SMS& sms) const {
    std::int32_t error = 0;
    std::int32_t fromMe = 0;
    std::int64_t at = dataStart;
    for (std::size_t c = 0; c < lengths.size() && c < kinds.size(); ++c) {
        const std::int64_t size = lengths[c];
        if (!bytes.has(at, size)) return;
        const std::string& kind = kinds[c];
        const int column = static_cast<int>(c);
        if (kind == "0" || kind == "1") {
            const std::int32_t value = kind == "1" ? 1 : 0;
            if (column == kErrorColumn) error = value;
            // SQLite stores the handle ids 0 and 1 as these constants.
            if (column == kHandleColumn) sms.setHandleID(value);
            if (column == kFromMeColumn) {
                fromMe = value;
                sms.setType(DAOs::GetMessageType(error, fromMe));
            }
        } else if (kind == "INTEGER") {
            const auto width = static_cast<std::int32_t>(std::min<std::int64_t>(size, 8));
            const std::int32_t value = Constants::big_endian(at, width, bytes);
            if (column == kDateColumn) {
                // The first four bytes, or the whole column when it is shorter.
                const auto dateWidth = static_cast<std::int32_t>(std::min<std::int64_t>(size, 4));
                const auto seconds = static_cast<std::uint32_t>(Constants::big_endian(at, dateWidth, bytes));
                sms.setLocalTime(AppleSecondsText(seconds));
            } else if (column == kHandleColumn) {
                sms.setHandleID(value);
            } else if (column == kErrorColumn) {
                error = value;
            } else if (column == kFromMeColumn) {
                fromMe = value;
                sms.setType(DAOs::GetMessageType(error, fromMe));
            }
        } else if (kind == "TEXT") {
            const std::string text = AsciiText(bytes.text(at, size));
            if (column == kGuidColumn) sms.setGUID(text);
            if (column == kTextColumn) sms.setMessage(text);
            if (column == kServiceColumn) sms.setService(text);
        }
        at += size;
    }
}

void LegacyMessageCarving::keepRecord(std::shared_ptr<SMS> sms, std::vector<std::shared_ptr<SMS>>& result) {
    if (!sms->Message()) return;
    if (sms->GUID() && liveGuids_.count(*sms->GUID())) return;
    const OptString address =
        daos() ? daos()->GetPhoneNumberForHID(sms->handleID(), std::string()) : OptString();
    sms->setAddress(address && !address->empty() ? *address : std::string("UnKnown"));
    if (!LegacyRecovery::isDuplicateSms(sms->Message(), sms->LocalTime(), result)) result.push_back(std::move(sms));
}

void LegacyMessageCarving::GetValue(std::int64_t dataStart, const std::vector<std::int64_t>& lengths,
                                    const std::vector<std::string>& kinds, std::uint64_t fileLength,
                                    std::int64_t sumOfLengths, FileBytes, FileBytes bytes, std::int32_t,
                                    std::vector<std::shared_ptr<SMS>>& result) {
    auto sms = std::make_shared<SMS>();
    if (dataStart >= 0 && sumOfLengths >= 0 &&
        fileLength >= static_cast<std::uint64_t>(dataStart) + static_cast<std::uint64_t>(sumOfLengths))
        readColumns(bytes, dataStart, lengths, kinds, *sms);
    keepRecord(std::move(sms), result);
}

bool LegacyMessageCarving::RecoverDeletediMessage_iOS7_0_2() {
    std::vector<std::shared_ptr<SMS>> result;
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::Messages);
    if (database.empty()) return false;
    const FileBytes b = database.bytes();
    const std::int64_t length = b.length();
    const RowIdMap live = daos() ? daos()->GetAllMessageRowID() : RowIdMap();
    liveGuids_ = daos() ? daos()->GetAllMessageGUID() : RowIdMap();

    std::vector<std::int64_t> lengths;
    std::vector<std::string> kinds;
    lengths.reserve(kIOS7Columns);
    kinds.reserve(kIOS7Columns);
    StopCheck stop(run_);
    std::int64_t p = 0;
    while (stop.next(p, length - 37, [&](std::int64_t at) { return IOS7Header(b, at); })) {

        const std::int32_t rowId = b[p - 2] < 128 && b[p - 3] > 128 ? Constants::huffman_calc(p - 3, 2, b)
                                                                    : Constants::huffman_calc(p - 2, 1, b);
        lengths.clear();
        kinds.clear();
        std::int64_t sum = 0;
        std::int64_t at = p + 1;
        for (int column = 0; column < kIOS7Columns; ++column) {
            const std::int32_t size = Constants::huffman_check(at, b);
            const std::int32_t type = size == 1 ? b[at] : Constants::huffman_calc(at, size, b);
            auto [kind, text] = Constants::getDataType(type);
            const std::int64_t columnLength = DecimalLength(text);
            kinds.push_back(std::move(kind));
            lengths.push_back(columnLength);
            sum += columnLength;
            at += size;
        }
        const std::int64_t headerBytes = at - (p + 1);
        const std::int64_t dataStart = p + headerBytes + 1;
        const std::int64_t end = p + 2 + sum + headerBytes;

        // A second header inside this record's extent: the record was cut short there.
        std::int64_t second = -1;
        std::int64_t q = p + 2;
        for (; q < end - 1 && q + headerBytes < length; ++q) {
            if (IOS7Header(b, q)) {
                second = q;
                break;
            }
        }
        const bool whole = length >= dataStart + sum;
        if (second >= 0) {
            if (!live.count(std::to_string(rowId)) && length >= second + sum)
                GetValue(dataStart, lengths, kinds, static_cast<std::uint64_t>(length), sum, b.from(dataStart), b,
                         static_cast<std::int32_t>(std::min<std::int64_t>(end, INT32_MAX)), result);
            p = second;
            continue;
        }
        auto sms = std::make_shared<SMS>();
        sms->setRowID(rowId);
        if (whole) readColumns(b, dataStart, lengths, kinds, *sms);
        // No header stands between here and the end of the search, so the scan can go on from
        // there: the outcome is the same as testing each of those positions again.
        p = whole ? dataStart + sum : std::max(dataStart, q);
        keepRecord(std::move(sms), result);
    }

    BrimleyAppDelegate& record = run_.appDelegate();
    record.DeletediMessage.clear();
    for (auto& sms : result) record.DeletedSMS.append(std::move(sms));
    return true;
}

void LegacyMessageCarving::splitMsg(const std::vector<std::shared_ptr<SMS>>& list) {
    std::vector<std::shared_ptr<SMS>> imessages;
    std::vector<std::shared_ptr<SMS>> sms;
    for (const auto& message : list) {
        if (!message || !message->service()) continue;
        if (*message->service() == "iMessage") imessages.push_back(message);
        if (*message->service() == "SMS") sms.push_back(message);
    }
    BrimleyAppDelegate& record = run_.appDelegate();
    record.DeletediMessage.replace(std::move(imessages));
    record.DeletedSMS.replace(std::move(sms));
}
