#include "legacy/LegacyCalendarCarving.h"
#include "legacy/LegacyText.h"

#include "carving/BTreePage.h"
#include "carving/StoredTables.h"
#include "common/Clock.h"
#include "common/IcuDateCache.h"
#include "legacy/Constants.h"
#include "legacy/LegacyLiveCells.h"
#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

// Seconds from 1970-01-01 to 2001-01-01 (UTC), where the calendar counts its dates from.
constexpr double kReferenceDateOffset = 978307200.0;

// The all-day column, counted from the summary (0).
constexpr std::int32_t kAllDayColumn = 6;

bool OneOf(std::uint8_t byte, std::initializer_list<std::uint8_t> values) {
    return std::find(values.begin(), values.end(), byte) != values.end();
}

bool IsLetter(std::uint32_t unit) {
    return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

// The count bytes at offset as ASCII text in the file's encoding; none when they do not lie
// wholly in the data or one of their characters is not ASCII. A count that is not positive reads
// as the empty text.
OptString Ascii(FileBytes b, std::int64_t offset, std::int64_t count, std::uint32_t encoding) {
    if (count <= 0) return std::string();
    if (!b.has(offset, count)) return std::nullopt;
    const OptString text = FileText(b.text(offset, count), encoding);
    return text ? DecodeAscii(*text) : std::nullopt;
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The most columns after the row id that a record header is read for.
constexpr std::int32_t kMostEventColumns = 64;

// The serial type at offset and the bytes it takes; none past the data or for a value no
// column can have.
std::optional<std::pair<std::int64_t, std::int64_t>> SerialTypeAt(FileBytes b, std::int64_t offset) {
    const auto varint = ReadVarint(b, offset);
    if (!varint || varint->value < 0 || varint->value > (1 << 30) || ContentLength(varint->value) < 0)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(varint->value, varint->size);
}

bool IsTextOrNull(std::int64_t type) {
    return type == 0 || (type >= 13 && type % 2 == 1);
}
// An integer, a double or one of the constants 0 and 1.
bool IsDateType(std::int64_t type) {
    return type >= 1 && type <= 9;
}

// Whether an event row's header starts at p: the row id's NULL (which the free-block header
// of a freed short row covers, so its byte is not tested), then the serial types of the
// summary (a text), the location (a text or NULL where the layout keeps the place as text,
// else a small number or NULL), the description (text or NULL), the start date, its time zone
// (text or NULL), the end date, the all-day flag and the calendar.
bool EventHeaderAt(FileBytes b, std::int64_t p, bool locationIsText) {
    // Most bytes fail at once: a one-byte summary type that is no text's.
    const std::uint8_t first = b[p + 1];
    if (first < 0x80 && (first < 13 || first % 2 == 0)) return false;
    std::array<std::int64_t, 8> types{};
    std::int64_t at = p + 1;
    for (std::int64_t& type : types) {
        const auto read = SerialTypeAt(b, at);
        if (!read) return false;
        type = read->first;
        at += read->second;
    }
    const auto [summary, location, description, start, zone, end, allDay, calendar] = types;
    const bool place = locationIsText ? IsTextOrNull(location)
                                      : OneOf(static_cast<std::uint8_t>(location), {0, 1, 2, 8, 9}) && location <= 9;
    return summary >= 13 && summary % 2 == 1 && place && IsTextOrNull(description) && IsDateType(start) && IsTextOrNull(zone) && IsDateType(end) &&
           OneOf(static_cast<std::uint8_t>(allDay), {0, 1, 8, 9}) && allDay <= 9 &&
           OneOf(static_cast<std::uint8_t>(calendar), {1, 2, 8, 9}) && calendar <= 9;
}

// The count bytes at offset as a text in the file's encoding, as UTF-8; none when they do not
// lie in the data, are no well-formed text of the encoding or hold control characters (a run of
// NUL bytes is no text).
OptString Text(FileBytes b, std::int64_t offset, std::int64_t count, std::uint32_t encoding) {
    if (count <= 0) return std::string();
    if (!b.has(offset, count)) return std::nullopt;
    OptString text = FileText(b.text(offset, count), encoding);
    if (!text || HasControlBytes(*text)) return std::nullopt;
    return text;
}

// A date column of the serial type at offset (an integer or a double of seconds since
// 2001-01-01 UTC); none for NULL and other types.
OptString EventDateOfType(FileBytes b, std::int64_t offset, std::int64_t type) {
    double seconds = 0;
    if (type == 8 || type == 9 || (type >= 1 && type <= 6)) {
        const auto value = IntegerOfType(b, offset, type);
        if (!value) return std::nullopt;
        seconds = static_cast<double>(*value);
    } else if (type == 7) {
        if (!b.has(offset, 8)) return std::nullopt;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[offset + i];
        std::memcpy(&seconds, &bits, sizeof seconds);
        if (!std::isfinite(seconds)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const OptDate date = DateFromUnixSeconds(seconds + kReferenceDateOffset);
    if (!date) return std::nullopt;
    return IcuDateCache::Format(DatePattern::DateTime24, *date);
}

// The file's live events: their row ids, and their summaries and start dates (a freed copy of
// one of them, left where the row was rewritten elsewhere, is no deleted event).
struct LiveEvents {
    std::set<std::int64_t> rowIds;
    std::set<std::pair<std::string, std::string>> copies;
};
LiveEvents ReadLiveEvents(const std::string& path, std::string_view table) {
    LiveEvents events;
    if (path.empty()) return events;
    const StoredTables tables(path);
    const auto columns = tables.columnsOf(table);
    if (!columns) return events;
    const auto indexOf = [&](std::string_view name) -> std::size_t {
        for (std::size_t i = 0; i < columns->size(); ++i)
            if ((*columns)[i] == name) return i;
        return columns->size();
    };
    const std::size_t summary = indexOf("summary");
    const std::size_t start = indexOf("start_date");
    for (const auto& row : tables.rows(table).rows) {
        events.rowIds.insert(row.rowId);
        if (summary >= row.values.size() || start >= row.values.size()) continue;
        const std::string* text = row.values[summary].text();
        if (!text) continue;
        const ColumnValue& date = row.values[start];
        const OptDate when =
            date.isNumber() ? DateFromUnixSeconds(date.asDouble() + kReferenceDateOffset) : OptDate();
        events.copies.emplace(*text, when ? IcuDateCache::Format(DatePattern::DateTime24, *when) : std::string());
    }
    return events;
}

// The count bytes at offset as an event's text. Where the layout's texts may be ISO-2022-JP
// (japanese given) and the file keeps its texts in UTF-8, seven-bit bytes with an escape
// sequence are read as that; every other text in the file's encoding (see Text).
OptString EventText(Iso2022JpText* japanese, FileBytes b, std::int64_t offset, std::int64_t count,
                    std::uint32_t encoding) {
    if (japanese && !IsUtf16Encoding(encoding) && count > 0 && b.has(offset, count)) {
        const std::string_view bytes = b.text(offset, count);
        const bool sevenBit = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        if (sevenBit && bytes.find('\x1b') != std::string_view::npos) {
            OptString text = japanese->decode(bytes);
            if (!text || HasControlBytes(*text)) return std::nullopt;
            return text;
        }
    }
    return Text(b, offset, count, encoding);
}

// The bytes of the character that starts with the unit `lead` in a file of that encoding: 1 to
// 4 in UTF-8 (0 for a byte no character starts with), 2 or 4 (a high surrogate) in UTF-16.
std::size_t CharacterBytes(std::uint32_t lead, std::uint32_t encoding) {
    if (IsUtf16Encoding(encoding)) return lead >= 0xD800 && lead <= 0xDBFF ? 4 : 2;
    return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4                  ? 4
                                                           : 0;
}

// How many of the bytes, from the first, are whole characters of text in the file's encoding
// (without control characters): where a value read along a chain of freed pages meets bytes a
// page took on since (the freelist's own numbers), it is cut.
std::size_t TextPrefixLength(std::string_view bytes, std::uint32_t encoding) {
    const FileBytes units(bytes);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t size = CharacterBytes(CodeUnitAt(units, static_cast<std::int64_t>(at), encoding), encoding);
        if (size == 0 || at + size > bytes.size()) break;
        const OptString character = FileText(bytes.substr(at, size), encoding);
        if (!character || HasControlBytes(*character)) break;
        at += size;
    }
    return at;
}

}  // namespace

// The event tables that the header parse reads.
struct LegacyCalendarCarving::EventLayout {
    const char* table;
    // iOS 4 keeps an event's place as a text; later ones as the id of a location row.
    bool locationIsText;
    // The columns after the row id when the file's schema cannot be read; for CalendarItem 50,
    // or 51 when the byte after the 50 serial types is one more (a NULL).
    std::int32_t columns;
    bool fiftyOrFiftyOne;
    // Whether carved events are numbered (from 1), their texts may be ISO-2022-JP and the
    // summary's line breaks read as blanks.
    bool numbered;
    bool japanese;
    bool summaryOnOneLine;
    // Where the live row ids come from: the database's own query, or the file's pages.
    bool liveIdsByQuery;
    // Whether a missing file ends the recovery (clears isRecovering).
    bool missingEndsRecovery;
};

namespace {

constexpr LegacyCalendarCarving::EventLayout kCalendarItem{"CalendarItem", false, 50, true, false, false, false, true, false};
// The same table as the iOS 5 routine reads it: a missing file ends the recovery.
constexpr LegacyCalendarCarving::EventLayout kCalendarItemOfIOS5{"CalendarItem", false, 50, true, false, false, false, true, true};
// The iOS 4 Event table, whose record runs to has_attendees.
constexpr LegacyCalendarCarving::EventLayout kEvent{"Event", true, 32, false, true, true, true, false, true};

}  // namespace

void LegacyCalendarCarving::append(const std::shared_ptr<Calendar>& event) {
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCalendar.append(event);
    ++state.DeletedCalendarCount;
}

void LegacyCalendarCarving::keep(const std::shared_ptr<Calendar>& event, std::optional<std::int64_t> rowId,
                                 const RowIdMap& live) {
    if (rowId && live.count(std::to_string(*rowId)) != 0) return;
    // The same event found again (a freed copy of its row) has its title and its times; events
    // that share only a title (a series created one by one) are each listed.
    const bool listed = run_.appDelegate().DeletedCalendar.any([&](const Calendar& other) {
        return other.Summary() == event->Summary() && other.StartDate() == event->StartDate() &&
               other.EndDate() == event->EndDate();
    });
    if (!listed) append(event);
}

bool LegacyCalendarCarving::RecoverDeletedCalendar_iOS7_0_2() {
    return RecoverByHeader(kCalendarItem);
}

bool LegacyCalendarCarving::RecoverByHeader(const EventLayout& layout) {
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCalendar.clear();
    // A missing file ends this routine without ending the recovery.
    const bool recovering = run_.isRecovering;
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::Calendar);
    if (database.empty()) {
        if (!layout.missingEndsRecovery) run_.isRecovering = recovering;
        return false;
    }
    const FileBytes b = database.bytes();
    const std::int64_t length = b.length();
    const LegacyLiveCells liveCells(b);
    const PageLayout pages = PageLayoutOf(b);
    const std::uint32_t encoding = TextEncodingOf(b);
    const LiveEvents liveEvents = ReadLiveEvents(run_.context().databasePath(DatabaseRole::Calendar), layout.table);
    RowIdMap live;
    if (layout.liveIdsByQuery)
        live = DAOs(run_.context()).GetAllCalenderRowID();
    else
        for (const std::int64_t id : liveEvents.rowIds) live.emplace(std::to_string(id), std::to_string(id));
    std::optional<Iso2022JpText> japanese;
    if (layout.japanese) japanese.emplace(Iso2022JpText::OnBadBytes::NoText);
    // The columns after the row id: from the file's schema, else the layout's.
    const auto declared = run_.columnCount(DatabaseRole::Calendar, layout.table);
    const std::optional<std::int32_t> fromSchema =
        declared && *declared > 8 && *declared - 1 <= kMostEventColumns ? std::optional(*declared - 1) : std::nullopt;

    std::array<std::int64_t, kMostEventColumns> types{};
    std::string spilled;
    // What the scan copies from overflow chains in all: twice the file, and 16 MB more.
    std::int64_t spillBudget = 2 * length + (std::int64_t{1} << 24);
    // The last byte of the summary's serial type of the last whole header whose summary did not
    // decode.
    std::int64_t insideType = 0;
    std::int64_t p = 0;
    while (p < length - 6) {
        // p stands on the row id's serial type; the summary's follows.
        if (!EventHeaderAt(b, p, layout.locationIsText)) {
            ++p;
            continue;
        }
        if (run_.stopRequested()) break;
        if (p < insideType) {
            ++p;
            continue;
        }
        const std::int64_t h = p + 1;
        std::int32_t count = fromSchema.value_or(layout.columns);
        if (!fromSchema && layout.fiftyOrFiftyOne) {
            std::int64_t at = h;
            for (std::int32_t k = 0; k < layout.columns; ++k) at += Constants::huffman_check(at, b);
            if (b[at] == 0) count = layout.columns + 1;
        }
        std::int64_t at = h;
        std::int64_t valueBytes = 0;
        bool readable = true;
        for (std::int32_t k = 0; k < count && readable; ++k) {
            const auto type = SerialTypeAt(b, at);
            readable = type.has_value();
            if (!readable) break;
            types[static_cast<std::size_t>(k)] = type->first;
            valueBytes += ContentLength(type->first);
            at += type->second;
        }
        const std::int64_t data = at;
        // The record from its header's length byte on, and where its values begin in it: the
        // file's bytes, or, for a row that spills into overflow pages, its local bytes and what
        // its chain of pages still holds.
        const std::int64_t headerStart = p - 1;
        const std::int64_t payload = data - headerStart + valueBytes;
        FileBytes record = b.from(headerStart);
        spilled.clear();
        bool cut = false;
        if (readable && pages.usable > 0 && payload > pages.usable - 35) {
            spilled = SpilledPayload(b, pages, liveCells, headerStart, payload, spillBudget);
            record = FileBytes(spilled);
            cut = static_cast<std::int64_t>(spilled.size()) < payload;
        }
        // Values running past the end of the file, or a row that is live: no record.
        if (!readable || (!cut && !record.has(data - headerStart, valueBytes)) || liveCells.contains(p) ||
            liveCells.contains(data)) {
            ++p;
            continue;
        }
        // An intact record keeps its header's length and, before it, its row id and payload
        // length, which confirm each other. A freed one has the free-block head over those (the
        // header's length survives it when the two take two bytes each), which tells nothing
        // of the row.
        const std::optional<std::int64_t> rowId =
            b[p - 1] == data - (p - 1) ? ConfirmedRowId(b, p - 1, payload) : std::nullopt;

        auto event = std::make_shared<Calendar>();
        bool decodable = true;
        std::int64_t cursor = data - headerStart;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int64_t type = types[static_cast<std::size_t>(k)];
            const std::int64_t start = cursor;
            cursor += ContentLength(type);
            if (type >= 13 && type % 2 == 1) {
                // A text of a row read along its chain of pages is cut where the chain breaks off
                // or, past the row's bytes on its own page, where its bytes stop being text.
                std::int64_t size =
                    cut ? std::clamp<std::int64_t>(record.length() - start, 0, ContentLength(type)) : ContentLength(type);
                if (!spilled.empty() && record.has(start, size)) {
                    const auto text = static_cast<std::int64_t>(TextPrefixLength(record.text(start, size), encoding));
                    if (text >= std::min(size, LocalPayloadSize(pages, payload) - start)) size = text;
                }
                const OptString text = EventText(japanese ? &*japanese : nullptr, record, start, size, encoding);
                if (k == 0) decodable = text && !text->empty();
                if (!text) continue;
                if (k == 0)
                    event->setSummary(layout.summaryOnOneLine ? OneLine(*text) : *text);
                else if (k == 1 && layout.locationIsText)
                    event->setLocation(*text);
                else if (k == 2)
                    event->setDescription(*text);
                else if (k == 4 && *text != "_float")
                    event->setStart_TimeZone(*text);
            } else if (k == 3 || k == 5) {
                const OptString date = EventDateOfType(record, start, type);
                if (k == 3)
                    event->setStartDate(date);
                else
                    event->setEndDate(date);
            } else if (k == kAllDayColumn) {
                // As the live events show it: the column's number.
                if (const auto allDay = IntegerOfType(record, start, type)) event->setAllDay(std::to_string(*allDay));
            }
        }
        // A header whose summary does not decode was no record: the scan goes on from the next
        // byte, not past the values it claimed. But a header whose length byte confirms it is a
        // record's, one whose tail a later cell wrote over; where its summary's serial type
        // takes more than one byte, a match from within that type would read the same header
        // shifted (the type's last byte taken for a short text's), so none is taken there.
        if (!decodable) {
            if (b[p - 1] == data - (p - 1))
                if (const auto summaryType = SerialTypeAt(b, h)) insideType = h + summaryType->second - 1;
            ++p;
            continue;
        }
        // On past the record's bytes on this page (a spilled row's end lies on other pages).
        p = headerStart + std::min<std::int64_t>(cursor, LocalPayloadSize(pages, payload)) + 1;
        if (liveEvents.copies.count({*event->Summary(), event->StartDate().value_or(std::string())}) != 0) continue;
        if (layout.numbered) event->setSlNo(static_cast<std::int32_t>(state.DeletedCalendar.size()) + 1);
        keep(event, rowId, live);
    }
    return false;
}

bool LegacyCalendarCarving::RecoverDeletedNewIOS5CalendarInfo() {
    // The header parse where the file's schema gives the table's columns; the letter search for
    // bytes alone.
    if (run_.columnNames(DatabaseRole::Calendar, kCalendarItemOfIOS5.table)) return RecoverByHeader(kCalendarItemOfIOS5);
    return RecoverByPattern(PatternVariant::IOS5);
}

bool LegacyCalendarCarving::RecoverDeletedNewIOS6CalendarInfo() {
    return RecoverByPattern(PatternVariant::IOS6);
}

bool LegacyCalendarCarving::RecoverDeletedNewIOS6CalendarInfo1() {
    return RecoverByPattern(PatternVariant::IOS6Simple);
}

bool LegacyCalendarCarving::RecoverByPattern(PatternVariant variant) {
    BrimleyAppDelegate& state = run_.appDelegate();
    state.DeletedCalendar.clear();
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::Calendar);
    if (database.empty()) return false;
    const FileBytes b = database.bytes();
    const std::int64_t length = b.length();
    const RowIdMap live = DAOs(run_.context()).GetAllCalenderRowID();
    const bool ios5 = variant == PatternVariant::IOS5;
    // The texts' characters: one byte each, or one unit of two in a file that keeps its texts in
    // UTF-16.
    const std::uint32_t encoding = TextEncodingOf(b);
    const std::int64_t unitBytes = UnitBytes(encoding);
    const auto unit = [&](std::int64_t at) { return CodeUnitAt(b, at, encoding); };

    std::int64_t p = 32;
    std::int64_t previous = -1;
    // The iOS 6 routine's guard: the furthest position reached and the last one it moved on from.
    std::int64_t furthest = 0, movedFrom = 0;
    // The furthest match taken: a scan sent back before it moves on over it rather than taking it
    // again (and again).
    std::int64_t lastMatch = -1;
    while (p < length - 20) {
        switch (variant) {
            case PatternVariant::IOS5:
                if (p == previous) p += 1;
                break;
            case PatternVariant::IOS6:
                if (p <= furthest) {
                    if (p == movedFrom) p += 20;
                    movedFrom = p;
                    p += 6;
                } else {
                    furthest = p;
                }
                break;
            case PatternVariant::IOS6Simple:
                if (p == previous) p += 6;
                break;
        }
        previous = p;

        bool match = b[p] == 4 && b[p + 3] == 8 && b[p + 4] == 1 && b[p + 5] == 8;
        if (ios5 && !match) match = b[p] == 4 && b[p + 1] == 9 && b[p + 2] == 1 && b[p + 3] == 8;
        if (!match || p <= lastMatch) {
            ++p;
            continue;
        }
        if (run_.stopRequested()) break;
        if (variant == PatternVariant::IOS6) {
            for (std::int64_t r = p + 2; r <= p + 39; ++r) {
                if (b[r] == 4 && OneOf(b[r + 3], {8, 9}) && b[r + 4] == 1 && b[r + 5] == 8) {
                    p = r;
                    break;
                }
                if (b[r] == 0 && OneOf(b[r + 3], {8, 9}) && b[r + 4] == 1 && b[r + 5] == 8 && b[r + 6] == 0 &&
                    b[r + 7] == 8) {
                    p = r - 1;
                    break;
                }
            }
        }
        lastMatch = std::max(lastMatch, p);

        // Back to the row id's serial type (a 0 that is not a value of the header).
        std::int64_t q = p;
        while (q > p - 12 && (b[q] != 0 || b[q - 1] == 1 ||
                              (ios5 ? (b[q - 1] == 8 && b[q - 2] != 1) : b[q - 1] == 8)))
            --q;
        // The row id counts where the payload length before it confirms it: a freed cell has
        // the free-block head over both.
        std::optional<std::int64_t> rowId;
        if (const auto payload = RecordPayloadLength(b, q - 1)) rowId = ConfirmedRowId(b, q - 1, *payload);

        std::int64_t s1 = b[q + 1];
        p = q + 1;
        if (s1 > 0x80) {
            s1 = (s1 - 0x80) * 128 + b[q + 2];
            p = q + 2;
        }
        std::int64_t l1 = (s1 - 13) / 2;
        const std::uint8_t u = b[p + 1];
        std::int64_t s2 = b[p + 2];
        if (s2 > 0x80) s2 = (s2 - 0x80) * 128 + b[p + 3];
        std::int64_t l2 = std::max<std::int64_t>((s2 - 13) / 2, 0);

        // The lengths are in bytes; the shortest texts are counted in characters.
        if (l1 < (ios5 ? 4 : 1) * unitBytes) {
            p += 3;
            continue;
        }
        // The summary: the first run of printable text from two letters on (n bytes).
        p += 12;
        while (p + unitBytes < length && !(IsLetter(unit(p)) && IsLetter(unit(p + unitBytes)))) ++p;
        if (p + unitBytes >= length) break;
        std::int64_t n = 0;
        while (p + n < length && unit(p + n) >= 0x20 && unit(p + n) <= 0x80) n += unitBytes;

        switch (variant) {
            case PatternVariant::IOS5:
                if (l1 < n)
                    l2 = n - l1;
                else
                    l1 = n;
                break;
            case PatternVariant::IOS6:
                if (n < l1 + l2) {
                    if (l1 < n)
                        l2 = n - l1;
                    else
                        l1 = n;
                }
                break;
            // The run reaches over the place's byte into the description; in UTF-16 that byte
            // breaks the file's units, and the run ends with the summary.
            case PatternVariant::IOS6Simple: l1 = unitBytes == 1 ? n - (l2 + 1) : std::min(l1, n); break;
        }
        if (ios5 && l1 <= 3 * unitBytes) continue;

        const OptString text = Ascii(b, p, l1, encoding);
        if ((rowId && live.count(std::to_string(*rowId)) != 0) || run_.isDuplicateCalender(text)) l1 = 0;
        bool make = text && !text->empty() && l1 > 0;
        switch (variant) {
            case PatternVariant::IOS5:
                p += l1 + (u < 2 ? 1 : 0);
                break;
            case PatternVariant::IOS6:
                if (n == l1 + l2 + 1)
                    p += l1 + 1;
                else
                    p += l1 + (u < 2 ? 1 : 0);
                if (!text || text->empty() || l1 < 1) {
                    p += 1;
                    make = false;
                }
                break;
            case PatternVariant::IOS6Simple: p += l1 + 1; break;
        }
        if (make) {
            auto event = std::make_shared<Calendar>();
            const auto listed = static_cast<std::int32_t>(state.DeletedCalendar.size());
            event->setSlNo(variant == PatternVariant::IOS6Simple
                               ? listed + 1
                               : static_cast<std::int32_t>(state.CalendarContent.size()) + listed + 1);
            event->setSummary(OneLine(*text));
            event->setDescription(OneLine(*text));
            if (l2 > 0 && (!ios5 || (l2 > 3 * unitBytes && unit(p) < 0x80 &&
                                     LegacyRecovery::isAsciiValue(static_cast<std::int8_t>(unit(p)))))) {
                const OptString description = Ascii(b, p, l2, encoding);
                event->setDescription(description ? OptString(OneLine(*description)) : std::nullopt);
            }
            append(event);
        }
        if (l1 > 0) p += l2;
    }
    return false;
}

bool LegacyCalendarCarving::RecoverDeletedCalendarInfo() {
    return RecoverByHeader(kEvent);
}
