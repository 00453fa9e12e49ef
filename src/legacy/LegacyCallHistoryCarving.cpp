#include "legacy/LegacyCallHistoryCarving.h"

#include "legacy/LegacyEras.h"
#include "legacy/LegacyText.h"

#include "carving/StoredTables.h"
#include "common/NSStringUtils.h"
#include "database/DAOs.h"
#include "database/PartnerNames.h"
#include "database/QueryDates.h"
#include "legacy/Constants.h"
#include "legacy/LegacyLiveCells.h"
#include "legacy/LegacyRecovery.h"
#include "legacy/LegacyScan.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallHistory.h"
#include "records/CallLog.h"


#include <algorithm>
#include <limits>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace {

using CallList = std::vector<std::shared_ptr<CallLog>>;

// A serial type longer than a SQLite varint can be is no record header.
constexpr std::int32_t kMaxVarintBytes = 9;
// The columns after the row id that the iOS 7 routines read the serial types of, when the
// file's schema cannot be read: the twelve of iOS 6.
constexpr std::int32_t kCallColumns = 12;
constexpr std::int32_t kFaceTimeColumn = 10;

bool OneOf(std::uint8_t byte, std::initializer_list<std::uint8_t> set) {
    return std::find(set.begin(), set.end(), byte) != set.end();
}

std::string Replaced(std::string text, char from, const char* to) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out.push_back(c);
    }
    return out;
}

// The four bytes at offset, most significant first, as a date text; none for 0 or no date.
OptString DateOfBytes(FileBytes bytes, std::int64_t offset) {
    const std::uint32_t seconds = LegacyRecovery::GetDwordFromBuffer(bytes, offset, 4);
    if (seconds == 0) return std::nullopt;
    return LegacyRecovery::GetDateFromInteger(seconds);
}

// The live calls of the file, read from its own pages: a row that still exists may also lie
// in free space, as the copy SQLite left when it moved or rewrote the row, or as the part of a
// page that a later cell (or the interior cells of a page that became the table's root) did not
// cover. Such a copy is no deleted call.
class LiveCalls {
public:
    explicit LiveCalls(const std::string& path) {
        if (path.empty()) return;
        const StoredTables tables(path);
        const auto columns = tables.columnsOf("call");
        if (!columns) return;
        const auto indexOf = [&](std::string_view name) {
            return static_cast<std::size_t>(std::find(columns->begin(), columns->end(), name) - columns->begin());
        };
        const std::size_t address = indexOf("address"), date = indexOf("date");
        tables.forEachRow("call", {}, [&](StoredTables::Row&& row) {
            if (address >= row.values.size() || !row.values[address].isText()) return;
            const ColumnValue& seconds = date < row.values.size() ? row.values[date] : ColumnValue();
            calls_[NSStringUtils::Trim(*row.values[address].text()).value_or("")].push_back(
                {row.rowId, seconds.isNumber() ? std::optional(static_cast<std::int64_t>(seconds.asDouble()))
                                               : std::nullopt});
        });
    }
    // Whether a carved call of the number is a copy of a live row: one of the number whose date
    // is the carved one, or whose row id is the carved call's (where the record kept it whole,
    // its date may be cut).
    bool copyOf(const OptString& number, std::optional<std::int64_t> seconds, std::optional<std::int64_t> rowId) const {
        if (!number) return false;
        const auto found = calls_.find(NSStringUtils::Trim(*number).value_or(""));
        if (found == calls_.end()) return false;
        return std::any_of(found->second.begin(), found->second.end(), [&](const Live& live) {
            return (seconds && live.seconds == seconds) || (rowId && live.rowId == *rowId);
        });
    }

private:
    struct Live {
        std::int64_t rowId;
        std::optional<std::int64_t> seconds;
    };
    std::map<std::string, std::vector<Live>> calls_;
};

// The column descriptors of one candidate row: kind and byte length per column, in order.
struct CallColumns {
    std::vector<std::string> kinds;
    std::vector<std::int64_t> lengths;
    std::int64_t typeBytes = 0;   // the header bytes the serial types take
    std::int64_t valueBytes = 0;  // the sum of the lengths
};

// Reads the serial types of the columns after the row id (count of them) from s on; a serial
// type of more bytes than a varint has, or one that runs past the end of the data, gives no row.
bool ReadColumns(FileBytes bytes, std::int64_t s, std::int32_t count, CallColumns& columns) {
    columns.kinds.clear();
    columns.lengths.clear();
    columns.valueBytes = 0;
    std::int64_t n = count;
    for (std::int64_t c = 0; c < n; ++c) {
        const std::int64_t at = s + c;
        if (!bytes.has(at, 1)) return false;
        const std::int32_t m = Constants::huffman_check(at, bytes);
        if (m < 1 || m > kMaxVarintBytes || !bytes.has(at, m)) return false;
        Constants::ColumnDescriptor descriptor;
        if (m == 1) {
            descriptor = Constants::getDataType(bytes[at]);
        } else {
            n += m - 1;
            c += m - 1;
            descriptor = Constants::getDataType(Constants::huffman_calc(at, m, bytes));
        }
        const std::int64_t length = std::stoll(descriptor.second);
        columns.kinds.push_back(std::move(descriptor.first));
        columns.lengths.push_back(length);
        columns.valueBytes += length;
    }
    columns.typeBytes = n;
    return true;
}

// The fewest columns after the row id a call row has: the seven of iOS 4. A call table upgraded
// in place (iOS 5 added five columns by ALTER TABLE, iOS 7 one) keeps its older rows at their
// width beside the wider ones.
constexpr std::int32_t kFewestCallColumns = 7;

// The columns of the call record whose address's serial type stands at s, read at the record's
// own width: a narrower row read at the table's width takes its first values' bytes as serial
// types and its values from the bytes behind its own. Of the widths from the table's (`most`
// columns after the row id) down to the fewest: the widest whose header-length byte (before the
// row id's NULL at s - 1) gives its header's length and whose cell's payload length and row id
// confirm it, else the widest whose values end where a record must, else the table's. False
// where not even the table's width reads.
bool ReadColumnsAtItsWidth(FileBytes bytes, std::int64_t s, std::int32_t most, std::int64_t pageSize,
                           CallColumns& columns) {
    return ReadAtItsWidth(
        bytes, s, most, kFewestCallColumns, pageSize, columns,
        [&](std::int64_t count, CallColumns& row) {
            return ReadColumns(bytes, s, static_cast<std::int32_t>(count), row);
        },
        // The header-length byte before the row id's NULL at s - 1.
        [&](const CallColumns& row) {
            return bytes[s - 1] == 0 && bytes[s - 2] == row.typeBytes + 2 &&
                   ConfirmedRowId(bytes, s - 2, row.typeBytes + 2 + row.valueBytes);
        },
        [&](const CallColumns& row) { return s + row.typeBytes + row.valueBytes; });
}

// Where the cell begins of a later call row whose date's serial type stands at `at` (its
// address's right before), written over another row's values: the row read at its own width,
// the head of its cell whole before its header or under the free block head that took it (the
// row was freed in its turn). None where no such head stands there.
std::optional<std::int64_t> LaterCallCellAt(FileBytes bytes, std::int64_t at, std::int32_t columns,
                                            std::int64_t pageSize) {
    CallColumns later;
    if (!ReadColumnsAtItsWidth(bytes, at - 1, columns, pageSize, later)) return std::nullopt;
    const std::int64_t headerLength = later.typeBytes + 2;
    return CellStartBefore(bytes, at - 1, headerLength, headerLength + later.valueBytes, pageSize);
}

// Whether the serial types of a call row's date, duration and flags stand from `at` on: the
// date's four bytes, the duration's (0 and 1 take no byte; up to 4 bytes for calls of more than
// 8 million seconds), the flags'.
bool DateTypeAt(FileBytes bytes, std::int64_t at) {
    return bytes[at] == 4 && OneOf(bytes[at + 1], {8, 9, 1, 2, 3, 4}) && OneOf(bytes[at + 3], {8, 1, 2, 9});
}

// The most bytes a cell's head takes before its date's serial type: the payload's length (up to
// three bytes on a page), the row id (up to nine), the header's length, the row id's NULL and the
// address's type (up to two each).
constexpr std::int64_t kLongestCellHead = 3 + 9 + 2 + 1 + 2;

// Where the values of a call row, [valuesFrom, valuesEnd), are cut by a later row that took the
// row's end: at that row's live cell, or at the head of its cell where its header (its date's
// serial type from searchFrom on, before searchEnd) stands among the values, the cell whole or
// under the free block head that took it when the row was freed in its turn (its header may lie
// past the values). valuesEnd where nothing cuts them. `header`: the first such header before the
// cut whose cell's head does not stand among the values, for which stopsAt(its date's type)
// holds; the search ends there.
struct ValuesCut {
    std::int64_t at = 0;
    std::optional<std::int64_t> header;
};

template <class StopsAt>
ValuesCut CutOfCallValues(FileBytes bytes, const LegacyLiveCells& live, std::int64_t valuesFrom,
                          std::int64_t valuesEnd, std::int64_t searchFrom, std::int64_t searchEnd,
                          std::int32_t columns, std::int64_t pageSize, StopsAt stopsAt) {
    ValuesCut cut{live.firstLiveIn(valuesFrom, valuesEnd), std::nullopt};
    for (std::int64_t date = searchFrom; date < std::min(searchEnd, bytes.length()); ++date) {
        if (!DateTypeAt(bytes, date)) continue;
        if (const auto later = LaterCallCellAt(bytes, date, columns, pageSize);
            later && *later >= valuesFrom && *later < cut.at) {
            cut.at = *later;
            return cut;
        }
        if (date < cut.at && stopsAt(date)) {
            cut.header = date;
            return cut;
        }
    }
    return cut;
}

// The type text of a carved call, from the same table that types the calls listed live: the
// older table keeps no answered mark in the bytes read here, so a call was taken when it lasted.
std::string TypeOfCall(std::int32_t flags, std::int64_t seconds) {
    CallFacts facts;
    facts.flags = flags;
    facts.seconds = seconds;
    return KindOfCall(facts).type;
}

// What the value walk cut out of one candidate row.
struct CarvedCall {
    std::shared_ptr<CallLog> call;
    // The date column's seconds since 1970, when it has four bytes.
    std::optional<std::int32_t> seconds;
};

// Walks the values from the data start d (left at the start of the last column's value) and
// builds the call; none when a value would run past the end of the data.
std::optional<CarvedCall> ReadValues(FileBytes bytes, std::int64_t& d, const CallColumns& columns,
                                     std::string_view datePattern, bool trimAddress, std::uint32_t encoding) {
    CarvedCall carved{std::make_shared<CallLog>(), std::nullopt};
    CallLog& call = *carved.call;
    call.setIsChecked(0);
    const auto count = static_cast<std::int64_t>(columns.kinds.size());
    for (std::int64_t c = 0; c + 1 < count; ++c) {
        const std::int64_t length = columns.lengths[static_cast<std::size_t>(c)];
        const std::string& kind = columns.kinds[static_cast<std::size_t>(c)];
        d += length;
        if (!bytes.has(d - length, length)) return std::nullopt;
        if (kind == "0" || kind == "1") {
            // The integers 0 and 1 take no byte: the serial type says which.
            const std::int32_t value = kind == "1" ? 1 : 0;
            if (c == 2) call.setCallDuration(value);
            if (c == 3) call.setCallType(TypeOfCall(value, call.CallDuration()));
        } else if (kind == "INTEGER") {
            if (c == 1 && length == 4) {
                const auto seconds = static_cast<std::int32_t>(LegacyRecovery::GetDwordFromBuffer(bytes, d - 4, 4));
                carved.seconds = seconds;
                call.setLocalTime(FormatDateWithPattern(DateFromUnixSeconds(seconds), datePattern));
            } else {
                const std::int32_t value = Constants::big_endian(d - length, static_cast<std::int32_t>(length), bytes);
                if (c == 2) call.setCallDuration(value);
                if (c == 3) call.setCallType(TypeOfCall(value, call.CallDuration()));
            }
        } else if (kind == "TEXT" && c == 0) {
            const std::string_view value = bytes.text(d - length, length);
            OptString address =
                IsUtf16Encoding(encoding) ? Utf16OrReplacement(value, encoding) : AsciiOrReplacement(value);
            call.setAddress(trimAddress ? NSStringUtils::Trim(address) : address);
        }
        if (c == kFaceTimeColumn) call.setCallMode(length >= 1 ? "FaceTime" : "Call");
    }
    return carved;
}

// The columns whose values lie wholly before cut, the values starting at valuesFrom; all of
// them where nothing cuts them. ReadValues reads every column but the last, so a cut row's list
// ends in an empty one.
CallColumns WholeBefore(const CallColumns& columns, std::int64_t valuesFrom, std::int64_t cut) {
    if (cut >= valuesFrom + columns.valueBytes) return columns;
    CallColumns whole;
    whole.typeBytes = columns.typeBytes;
    std::int64_t at = valuesFrom;
    for (std::size_t c = 0; c < columns.lengths.size() && at + columns.lengths[c] <= cut; ++c) {
        whole.kinds.push_back(columns.kinds[c]);
        whole.lengths.push_back(columns.lengths[c]);
        at += columns.lengths[c];
    }
    whole.kinds.emplace_back("0");
    whole.lengths.push_back(0);
    whole.valueBytes = at - valuesFrom;
    return whole;
}

bool LongerThanTwo(const OptString& text) {
    return text && LegacyRecovery::CharacterCount(*text) > 2;
}

// The serial types of the duration and flags columns, which follow the date, when the
// pattern that found the row tells them.
struct DurationAndFlags {
    std::uint8_t duration = 0;
    std::uint8_t flags = 0;
    bool known = false;
};

using ListedCalls = std::set<std::tuple<std::string, std::string, std::int32_t, std::string>>;

// The calls of the older tables (iOS 4 to 6) that a scan of one file lists, with what it checks
// them against: the file's live cells, the live table's calls, the calls listed already.
class OlderCalls {
public:
    OlderCalls(FileBytes b, const std::string& databasePath)
        : encoding_(TextEncodingOf(b)), live_(b), liveCalls_(databasePath) {}

    // The encoding the file keeps its texts in.
    std::uint32_t encoding() const { return encoding_; }

    // Lists a call: past the zeros at p (p moves past them), the number's len bytes (in a file
    // that keeps its texts in UTF-16 its code units, else ISO-2022-JP; line breaks as blanks),
    // the four date bytes after them and, when their types are known, the duration and the
    // flags (the call's type). Bytes of a live row, a copy
    // of one (its number and date), a number that does not decode, and a call listed already
    // (free space holds a deleted row again where a page that kept it was copied) give no call;
    // whether one was listed.
    bool listAfterZeros(BrimleyAppDelegate& state, FileBytes b, std::int64_t& p, std::int64_t len,
                        DurationAndFlags types = {}) {
        p = PastZeros(b, p, encoding_);
        if (len < 1) {
            ++p;
            return false;
        }
        // The address text and the four date bytes after it must lie inside the file.
        if (!b.has(p, len + 4)) return false;
        if (live_.overlaps(p, p + len + 4)) return false;
        const OptString number = FileTextOrIso2022Jp(decoder_, b.text(p, len), encoding_);
        if (!number || number->empty()) return false;
        if (liveCalls_.copyOf(number, LegacyRecovery::GetDwordFromBuffer(b, p + len, 4), std::nullopt)) return false;
        auto call = std::make_shared<CallLog>();
        call->setAddress(Replaced(*number, '\n', " "));
        call->setSlNo(static_cast<std::int32_t>(state.DeletedCallLog.size()) + 1);
        call->setIsChecked(0);
        if (OptString date = DateOfBytes(b, p + len)) call->setLocalTime(*date);
        if (types.known) {
            const std::int64_t at = p + len + 4;
            if (const auto duration = IntegerOfType(b, at, types.duration)) {
                call->setCallDuration(static_cast<std::int32_t>(*duration));
                if (const auto flags = IntegerOfType(b, at + ContentLength(types.duration), types.flags))
                    call->setCallType(TypeOfCall(static_cast<std::int32_t>(*flags), *duration));
            }
        }
        if (!listed_.insert({call->Address().value_or(""), call->LocalTime().value_or(""), call->CallDuration(),
                             call->CallType().value_or("")})
                 .second)
            return false;
        state.DeletedCallLog.append(std::move(call));
        ++state.DeletedCallLogCount;
        return true;
    }

private:
    const std::uint32_t encoding_;
    Iso2022JpText decoder_{Iso2022JpText::OnBadBytes::NoText};
    const LegacyLiveCells live_;
    const LiveCalls liveCalls_;
    ListedCalls listed_;
};

// What a scan of iOS 6 and 7 checks a carved call against, beside the file's live cells: the
// live table's rows (their ids, and their dates through the queries) and the address book's names.
struct LiveCallRows {
    LiveCallRows(std::unique_ptr<DAOs> queries, const std::string& addressBook, FileBytes b)
        : daos(std::move(queries)), names(addressBook), rows(daos->GetAllCallHistroyRowID()), cells(b) {}
    const std::unique_ptr<DAOs> daos;
    LazyAddressBookNames names;
    const RowIdMap rows;
    const LegacyLiveCells cells;
};

}  // namespace

std::int32_t LegacyCallHistoryCarving::columnsAfterRowId() const {
    const auto count = run_.columnCount(DatabaseRole::CallHistory, "call");
    return count && *count > 1 ? *count - 1 : kCallColumns;
}

std::unique_ptr<DAOs> LegacyCallHistoryCarving::liveQueries() {
    // Only queries that open connections of their own are asked: the results record's handle
    // is neither read nor replaced.
    return std::make_unique<DAOs>(std::shared_ptr<FMDBUtils>(), run_.context());
}

bool LegacyCallHistoryCarving::RecoverDeletedCallHistory() {
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCallLog.clear();
    if (LegacyNewerCallTableOf(run_.iOSMajorVersion())) return RecoverDeletedNewCallHistory();

    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::CallHistory);
    const FileBytes b = database.bytes();
    if (b.empty()) return false;

    OlderCalls calls(b, run_.context().databasePath(DatabaseRole::CallHistory));
    const auto callByte = [](std::uint8_t v) { return OneOf(v, {1, 2, 3, 8, 9}); };
    // The serial types of the country code's three digits and the network code's two.
    const std::int64_t country = AsciiTextType(3, calls.encoding());
    const std::int64_t network = AsciiTextType(2, calls.encoding());
    // The name: NULL where the phone named no contact, else the empty text.
    const auto noNameOrEmpty = [](std::uint8_t v) { return v == 0 || v == 13; };
    std::int32_t count = 0;
    StopCheck stop(run_);
    std::int64_t p = 32;
    // Up to the file's end (a header needs 12 bytes; the values are checked against the end):
    // a file cut short keeps its last rows just before the cut.
    while (p < b.length() - 12) {
        if (stop.sometimes()) break;
        std::int64_t len = 0;
        DurationAndFlags types;
        bool matched = true;
        if (b[p] != 0x88 && b[p + 2] != 9 && b[p + 5] == 4 && callByte(b[p + 6]) && callByte(b[p + 7]) &&
            callByte(b[p + 8]) && noNameOrEmpty(b[p + 9]) && b[p + 10] == country) {
            if (b[p + 4] != 0) len = (b[p + 4] - 15) / 2 + 1;
            types = {b[p + 6], b[p + 7], true};
            p += 11;
        } else if (b[p] != 8 && b[p + 1] != 0x53 && b[p + 6] == 4 && callByte(b[p + 7]) && callByte(b[p + 8]) &&
                   callByte(b[p + 9]) && noNameOrEmpty(b[p + 10]) && b[p + 11] == country) {
            if (b[p + 5] != 0) len = (b[p + 5] - 15) / 2 + 1;
            types = {b[p + 7], b[p + 8], true};
            p += 12;
        } else if ((b[p] == 9 || b[p] == 1) && b[p + 1] == 1 && b[p + 3] == 13 && b[p + 4] == country &&
                   b[p + 5] == network) {
            if (b[p - 2] != 0) len = b[p - 2] / 2 - 6;
            p += 6;
        } else {
            matched = false;
        }
        // Zero bytes are skipped only on the way from a matched header to its values: a run of
        // zeros may be the start of the next header (a freed cell's head is overwritten).
        if (!matched) {
            ++p;
            continue;
        }
        if (stop.now()) break;
        if (calls.listAfterZeros(state, b, p, len, types)) ++count;
    }
    return count >= 1;
}

bool LegacyCallHistoryCarving::RecoverDeletedNewCallHistory() {
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCallLog.clear();
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::CallHistory);
    const FileBytes b = database.bytes();
    if (b.empty()) return false;

    OlderCalls calls(b, run_.context().databasePath(DatabaseRole::CallHistory));
    const std::int32_t callColumns = columnsAfterRowId();
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    // The date's type, then the duration's (0 and 1 take no byte; up to 4 bytes for calls of more
    // than 8 million seconds), the flags' and the id's; the name's empty text.
    const auto anchor = [&](std::int64_t at) {
        return b[at] == 4 && OneOf(b[at + 1], {8, 9, 1, 2, 3, 4}) && b[at + 4] == 13;
    };
    std::int32_t count = 0;
    StopCheck stop(run_);
    std::int64_t p = 32;
    while (p < b.length() - 20) {
        if (stop.sometimes()) break;
        std::int64_t len = 0;
        DurationAndFlags types;
        if (anchor(p)) {
            if (stop.now()) break;
            if (b[p - 2] != 0 || b[p - 3] != 0) len = (b[p - 1] - 13) / 2;
            types = {b[p + 1], b[p + 2], true};
            // The values begin behind the last serial type: where the header reads whole from
            // the address's type on (a read mark or an assisted flag takes a type byte that is
            // no zero), there; else behind the zeros that follow the name's type.
            CallColumns columns;
            if (len >= 1 && ReadColumnsAtItsWidth(b, p - 1, callColumns, pageSize, columns) &&
                columns.lengths.front() == len) {
                p += columns.typeBytes - 1;
            } else {
                p = PastZeros(b, p + 7, calls.encoding());
            }
        }
        if (calls.listAfterZeros(state, b, p, len, types)) ++count;
    }
    return count > 0;
}

bool LegacyCallHistoryCarving::RecoverDeletedNewIOS6CallHistory() {
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCallLog.clear();
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::CallHistory);
    const FileBytes b = database.bytes();
    if (b.length() < 4096) return false;

    LiveCallRows live(liveQueries(), run_.context().databasePath(DatabaseRole::AddressBook), b);
    ListedCalls listed;
    const std::uint32_t encoding = TextEncodingOf(b);
    const bool utf16 = IsUtf16Encoding(encoding);
    const std::int32_t callColumns = columnsAfterRowId();
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    CallColumns columns;
    // A carriage return standing alone (no other one beside it).
    const auto loneReturn = [&](std::int64_t at) { return b[at] == 13 && b[at + 1] != 13 && b[at - 1] != 13; };

    std::int32_t count = 0;
    StopCheck stop(run_);
    std::int64_t p = 32;
    while (p < b.length() - 20) {
        if (stop.sometimes()) break;
        std::int64_t len = 0;
        std::int32_t rowid = -1;
        const std::int64_t start = p;
        // The date's type, the duration's or the flags', and the name's: NULL or the empty text,
        // or the caller's name where the phone kept one (a text of up to 57 bytes takes one byte).
        const std::uint8_t name = b[p + 4];
        const bool nameType = name == 0 || name == 13 || (name > 13 && name < 0x80 && name % 2 == 1);
        if (b[p] == 4 && (b[p + 1] == 8 || b[p + 1] == 1 || b[p + 2] == 8 || b[p + 2] == 1) && nameType) {
            if (stop.now()) break;
            if (b[p - 2] > 0 || b[p - 3] > 0) len = (b[p - 1] - 13) / 2;
            p += 5;
            if (utf16) {
                // A number of two-byte units cannot be told from the serial types before it by
                // its bytes: where the header reads whole, the values begin behind it (the
                // number first), else there is no row to read.
                if (len >= 1 && ReadColumnsAtItsWidth(b, start - 1, callColumns, pageSize, columns) &&
                    columns.lengths.front() == len)
                    p = start - 1 + columns.typeBytes;
                else
                    len = 0;
            } else if (b[p] < 0x30) {
                while (p < b.length() && b[p] < 0x30 && b[p] != 0x2B && !loneReturn(p)) ++p;
            }
            rowid = b[start - 4];
            if (b[start - 5] > 0x80)
                rowid = LegacyRecovery::GetValue(static_cast<std::int8_t>(b[start - 5]),
                                                 static_cast<std::int8_t>(b[start - 4]));
        }
        if (len <= 3 || live.cells.contains(start)) {
            ++p;
            continue;
        }
        if (!utf16 && b[p] == 13) ++p;
        // The number and the date after it lie in free space: where a live cell (an interior
        // cell of a page that became the table's root) took part of them, the bytes are a copy
        // of a live row cut short, no deleted call.
        if (live.cells.overlaps(p, p + len + 4)) continue;
        OptString number;
        if (!utf16) {
            number = LegacyRecovery::GetValidPhno(b, p, static_cast<std::int32_t>(len));
        } else if (const OptString text = FileText(b.text(p, len), encoding)) {
            number = LegacyRecovery::GetValidPhno(FileBytes(*text), 0, static_cast<std::int32_t>(text->size()));
        }
        if (!number || LegacyRecovery::CharacterCount(*number) <= 5) continue;
        const auto stored = live.rows.find(std::to_string(rowid));
        if (stored != live.rows.end() && stored->second == *number) continue;
        const std::string address = Replaced(Replaced(*number, '\r', ""), '\n', " ");
        auto call = std::make_shared<CallLog>();
        call->setSlNo(static_cast<std::int32_t>(state.CallLogContent.size() + state.DeletedCallLog.size()) + 1);
        call->setAddress(address);
        call->setContactName(live.names.nameFor(address));
        call->setIsChecked(0);
        if (b.has(p + len, 4)) {
            if (OptString date = DateOfBytes(b, p + len)) call->setLocalTime(*date);
            // The duration follows the date, of the type that follows the date's type, where a
            // later row that took this row's end left it: its cell may begin right behind the
            // date, and the header it keeps (whole or under a free block's head) a few bytes on.
            const std::int64_t durationEnd = p + len + 4 + ContentLength(b[start + 1]);
            const auto neverStops = [](std::int64_t) { return false; };
            const bool durationLeft =
                CutOfCallValues(b, live.cells, p, durationEnd, p, durationEnd + kLongestCellHead, callColumns,
                                pageSize, neverStops)
                    .at >= durationEnd;
            if (const auto seconds = IntegerOfType(b, p + len + 4, b[start + 1]);
                durationLeft && seconds && *seconds >= 0 && *seconds <= std::numeric_limits<std::int32_t>::max())
                call->setCallDuration(static_cast<std::int32_t>(*seconds));
        }
        // Free space holds a deleted row twice where the page that became the table's root kept it.
        if (!listed.insert({address, call->LocalTime().value_or(""), 0, ""}).second) continue;
        state.DeletedCallLog.append(std::move(call));
        ++state.DeletedCallLogCount;
        ++count;
    }
    return count >= 1;
}

bool LegacyCallHistoryCarving::RecoverDeletedCallHistory_iOS7_0_4() {
    BrimleyAppDelegate& state = run_.appDelegate();
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::CallHistory);
    const FileBytes b = database.bytes();
    if (b.empty()) return false;

    LiveCallRows live(liveQueries(), run_.context().databasePath(DatabaseRole::AddressBook), b);
    const LiveCalls liveCalls(run_.context().databasePath(DatabaseRole::CallHistory));
    const std::uint32_t encoding = TextEncodingOf(b);
    const std::int32_t callColumns = columnsAfterRowId();
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    const auto anchor = [&](std::int64_t at) { return DateTypeAt(b, at); };

    CallColumns columns;
    std::set<std::tuple<std::string, std::string, std::int32_t, std::string>> listed;
    StopCheck stop(run_);
    std::int64_t i = 0;
    while (stop.next(i, b.length() - 6, anchor)) {
        // h: where the row id's NULL serial type stands (or would stand); the serial types are
        // read from h + k, the byte just before the date's.
        std::int64_t h = i - 3;
        std::int64_t k = 2;
        if (b[i - 2] <= 0x80 && b[i - 3] != 0) {
            h = i - 2;
            k = 1;
        }
        // Otherwise either the address type takes two bytes, or the four bytes before it hold a
        // freeblock header now (its size's high byte, 0, at h). A byte above 0x80 just before
        // the address type is far more often a freeblock's size than the first byte of an
        // address type of 58 characters or more, so both are read from the byte before the date.
        const std::int64_t s = h + k;
        const std::int32_t r = b[h - 2] < 0x80 && b[h - 3] > 0x80 ? 2 : 1;
        const std::int32_t rowid = Constants::huffman_calc(h - r - 1, r, b);
        if (live.cells.contains(s) || !ReadColumnsAtItsWidth(b, s, callColumns, pageSize, columns)) {
            ++i;
            continue;
        }
        // Where a later row's live cell took this row's end, the values from there on are lost:
        // the row is read up to that cell (its number and date whole), the rest left empty. A
        // later row that took this row's end and was freed in its turn cuts it alike, where the
        // head of its cell stands among this row's values; another record header inside this one
        // takes the scan over.
        const std::int64_t valuesFrom = s + columns.typeBytes;
        const ValuesCut valuesCut = CutOfCallValues(
            b, live.cells, valuesFrom, valuesFrom + columns.valueBytes, h + k + 5,
            h + columns.typeBytes + columns.valueBytes - 1, callColumns, pageSize, [](std::int64_t) { return true; });
        if (valuesCut.header) {
            i = *valuesCut.header;
            continue;
        }
        const std::int64_t cut = valuesCut.at;
        const CallColumns whole = WholeBefore(columns, valuesFrom, cut);
        if (whole.lengths.size() < 3) {
            ++i;
            continue;
        }
        std::int64_t d = valuesFrom;
        std::optional<CarvedCall> carved = ReadValues(b, d, whole, "yyyy-MM-dd HH:mm:ss", true, encoding);
        if (!carved) {
            ++i;
            continue;
        }
        CallLog& call = *carved->call;
        // The row id that the record kept whole: its header's length (before the row id's NULL
        // and the address's type) and the payload's length before that confirm it.
        const std::int64_t headerStart = s - 2;
        const std::int64_t headerLength = s + columns.typeBytes - headerStart;
        const std::optional<std::int64_t> keptRowId =
            b[s - 1] == 0 && b[headerStart] == headerLength
                ? ConfirmedRowId(b, headerStart, headerLength + columns.valueBytes)
                : std::nullopt;
        bool keep = false;
        if (LongerThanTwo(call.Address()) && !liveCalls.copyOf(call.Address(), carved->seconds, keptRowId)) {
            const auto stored = live.rows.find(std::to_string(rowid));
            if (rowid == 0 || stored == live.rows.end()) {
                keep = true;
            } else {
                // The live row's time is minute-precise; the carved one is compared in the same form.
                const std::string carvedTime =
                    carved->seconds ? FormatDateWithPattern(DateFromUnixSeconds(*carved->seconds), "yyyy-MM-dd hh:mm a")
                                    : std::string();
                keep = live.daos->dateForRowID(rowid) != carvedTime;
            }
        }
        // A freed copy of a page holds the same freed rows again: one call is listed once.
        if (keep && listed.insert({call.Address().value_or(""), call.LocalTime().value_or(""), call.CallDuration(),
                                   call.CallType().value_or("")})
                        .second) {
            call.setContactName(live.names.nameFor(call.Address()));
            state.DeletedCallLog.append(carved->call);
            ++state.DeletedCallLogCount;
        }
        i = d;
    }
    return !state.DeletedCallLog.empty();
}

bool LegacyCallHistoryCarving::RecoverDeletedCallHistory_iOS7_0_2() {
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::CallHistory);
    const FileBytes b = database.bytes();
    if (b.empty()) return false;

    LiveCallRows live(liveQueries(), run_.context().databasePath(DatabaseRole::AddressBook), b);
    const std::int32_t callColumns = columnsAfterRowId();
    const std::uint32_t encoding = TextEncodingOf(b);
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    // A freed cell: the freeblock header's size (high byte 0), the address type, the date.
    const auto anchor = [&](std::int64_t at) {
        return b[at] == 0 && b[at + 1] != 0 && b[at + 3] == 4 && OneOf(b[at + 4], {8, 9, 1, 2}) &&
               OneOf(b[at + 6], {8, 1, 2, 9});
    };

    CallList kept;
    CallColumns columns;
    StopCheck stop(run_);
    std::int64_t i = 0;
    while (stop.next(i, b.length() - 6, anchor)) {
        const std::int64_t h = i;
        const std::int32_t r = b[h - 2] < 0x80 && b[h - 3] > 0x80 ? 2 : 1;
        const std::int32_t rowid = Constants::huffman_calc(h - r - 1, r, b);
        if (live.cells.contains(i + 2) || !ReadColumns(b, i + 2, callColumns, columns)) {
            ++i;
            continue;
        }
        // Where a later row took this row's end, the values from there on are lost, as in the
        // routine above; the number and date must lie before. Another freed cell's header that
        // is no such row takes the scan over.
        const std::int64_t valuesFrom = i + 2 + columns.typeBytes;
        const ValuesCut valuesCut =
            CutOfCallValues(b, live.cells, valuesFrom, valuesFrom + columns.valueBytes, i + 5,
                            i + columns.typeBytes + columns.valueBytes + 2, callColumns, pageSize,
                            [&](std::int64_t date) { return anchor(date - 3); });
        if (valuesCut.header) {
            i = *valuesCut.header - 3;
            continue;
        }
        const std::int64_t cut = valuesCut.at;
        const CallColumns whole = WholeBefore(columns, valuesFrom, cut);
        if (whole.lengths.size() < 3) {
            ++i;
            continue;
        }
        std::int64_t d = valuesFrom;
        std::optional<CarvedCall> carved = ReadValues(b, d, whole, "yyyy-MM-dd hh:mm a", false, encoding);
        if (!carved) {
            ++i;
            continue;
        }
        CallLog& call = *carved->call;
        // The header, before the values, tells a FaceTime call by its data's length where the
        // value itself was lost.
        constexpr auto kFaceTime = static_cast<std::size_t>(kFaceTimeColumn);
        if (!call.CallMode() && columns.lengths.size() > kFaceTime)
            call.setCallMode(columns.lengths[kFaceTime] >= 1 ? "FaceTime" : "Call");
        if (LongerThanTwo(call.Address())) {
            const bool liveRow = live.rows.count(std::to_string(rowid)) != 0;
            if (!liveRow || live.daos->dateForRowID(rowid) != call.LocalTime().value_or(std::string())) {
                call.setContactName(live.names.nameFor(call.Address()));
                if (liveRow && !call.ContactName()) call.setContactName("UnKnown");
                kept.push_back(carved->call);
            }
        }
        i = d;
    }
    splitCallLog(kept);
    return !run_.appDelegate().DeletedCallLog.empty();
}

void LegacyCallHistoryCarving::splitCallLog(const std::vector<std::shared_ptr<CallLog>>& calls) {
    CallList phone;
    CallList faceTime;
    for (const auto& call : calls) {
        if (!call || !call->CallMode()) continue;
        if (*call->CallMode() == "Call")
            phone.push_back(call);
        else if (*call->CallMode() == "FaceTime")
            faceTime.push_back(call);
    }
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCallLog.replace(std::move(phone));
    state.DeletedFaceTime.replace(std::move(faceTime));
}
