#include "legacy/LegacyContactCarving.h"
#include "legacy/LegacyText.h"

#include "carving/StoredTables.h"
#include "common/Clock.h"
#include "common/IcuDateCache.h"
#include "database/DAOs.h"
#include "database/SqliteConnection.h"
#include "legacy/Constants.h"
#include "legacy/LegacyLiveCells.h"
#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// How often the slide tests the stop token between candidates (positions).
constexpr std::int64_t kStopStride = 1 << 16;
// Seconds from 1970-01-01 to 2001-01-01, the address book's time base.
constexpr std::int64_t kAppleEpochOffset = 978307200;

constexpr int kAny = FileBytes::kAnyByte;

bool Stopped(const LegacyRecovery& run, std::int64_t p, bool candidate) {
    return (candidate || p % kStopStride == 0) && run.stopRequested();
}

std::int64_t ToLength(const std::string& digits) {
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The list started anew and the address book's bytes, as every routine begins.
struct ContactScan {
    LegacyRecovery& run;
    LegacyRecovery::Database database;
    FileBytes bytes;

    ContactScan(LegacyRecovery& r, bool clearsRecoveringWhenMissing) : run(r) {
        run.appDelegate().DeletedContact.clear();
        const bool recovering = run.isRecovering.load();
        database = run.readDatabase(DatabaseRole::AddressBook);
        bytes = database.bytes();
        if (bytes.empty() && !clearsRecoveringWhenMissing) run.isRecovering = recovering;
    }

    void append(std::shared_ptr<Contact> contact, bool counted = true) {
        run.appDelegate().DeletedContact.append(std::move(contact));
        if (counted) ++run.appDelegate().DeletedContactCount;
    }

    // The serial number of the next contact of the routines that follow the live ones.
    std::int32_t nextSlNoAfterLive() const {
        return static_cast<std::int32_t>(run.appDelegate().ContactContent.size() +
                                         run.appDelegate().DeletedContact.size()) + 1;
    }
};

// ---- iOS 7 person records ----

// The person table's record header, recognised from the header length byte at p: the first
// column's serial type is not 1, and seven of the later ones (the kind, the two dates, the store
// and the sort and link columns) have the serial types they take in a person record.
bool PersonHeader(FileBytes b, std::int64_t p) {
    const std::int64_t s = p + 1;
    if (b[s] == 1) return false;
    const auto small = [](std::uint8_t t) { return t == 0 || t == 1 || t == 2 || t == 8 || t == 9; };
    const auto date = [](std::uint8_t t) { return t == 4 || t == 8; };
    std::int64_t q = s;
    for (int i = 0; i <= 30; ++i) {
        if (!b.has(q, 1)) return false;
        switch (i) {
            case 9:
            case 23:
            case 28:
            case 29:
            case 30:
                if (!small(b[q])) return false;
                break;
            case 17:
            case 18:
                if (!date(b[q])) return false;
                break;
            default: break;
        }
        q += Constants::huffman_check(q, b);
    }
    return true;
}

// The person record's columns after the row id: 35 as iOS 7 writes it (up to PhonemeData), 33
// in a row that iOS 4 to 6 wrote (up to IsPreferredName), which an address book upgraded in
// place keeps beside the wider ones.
constexpr std::int32_t kPersonColumns = 35;
constexpr std::int32_t kFewestPersonColumns = 33;

struct PersonColumns {
    std::vector<std::string> lengths;
    std::vector<std::string> kinds;
    std::int64_t headerSpan = 0;  // H: from the first serial type to the data
    std::int64_t dataLength = 0;  // D
    std::uint32_t textEncoding = 1;  // the file's: 1 UTF-8, 2 UTF-16le, 3 UTF-16be
};

// A text value's bytes in the file's encoding, as UTF-8: ASCII only in a UTF-8 file (as the
// routines have always read names), any text in a UTF-16 one; none for bytes that are no such
// text.
OptString DecodePersonText(std::string_view bytes, std::uint32_t encoding) {
    if (!IsUtf16Encoding(encoding)) return DecodeAscii(bytes);
    return FileText(bytes, encoding);
}

PersonColumns ReadPersonColumns(FileBytes b, std::int64_t s, std::int32_t count = kPersonColumns) {
    PersonColumns columns;
    columns.lengths.reserve(static_cast<std::size_t>(count));
    columns.kinds.reserve(static_cast<std::size_t>(count));
    std::int64_t q = s;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t k = Constants::huffman_check(q, b);
        const std::int32_t value = k == 1 ? b[q] : Constants::huffman_calc(q, k, b);
        auto [kind, length] = Constants::getDataType(value);
        columns.dataLength += ToLength(length);
        columns.kinds.push_back(std::move(kind));
        columns.lengths.push_back(std::move(length));
        q += k;
    }
    columns.headerSpan = q - s;
    return columns;
}

// The columns of the person record whose row id's serial type stands at p (its header-length
// byte before it), of the widths from most down to kFewestPersonColumns: the widest whose
// header length the byte before gives, else the widest whose values end where a record must
// (at the end of the page or of the file, before zero bytes, or where the next person's cell
// begins), else the widest. A narrower row read with more columns takes its first values' bytes
// as serial types and its values from the bytes behind its own.
PersonColumns ReadPersonColumnsOfWidth(FileBytes b, std::int64_t p, std::int32_t most,
                                       std::int64_t pageSize, std::uint32_t textEncoding) {
    PersonColumns widest = ReadPersonColumns(b, p + 1, most);
    widest.textEncoding = textEncoding;
    if (most <= kFewestPersonColumns) return widest;
    std::optional<PersonColumns> ending;
    for (std::int32_t count = most; count >= kFewestPersonColumns; --count) {
        PersonColumns columns = count == most ? widest : ReadPersonColumns(b, p + 1, count);
        columns.textEncoding = textEncoding;
        if (p >= 1 && b[p - 1] == columns.headerSpan + 2) return columns;
        if (ending) continue;
        const std::int64_t end = p + columns.headerSpan + 1 + columns.dataLength;
        if (end > b.length()) continue;
        bool boundary = end == b.length() || (pageSize > 0 && end % pageSize == 0) ||
                        (b.has(end, 4) && b[end] == 0 && b[end + 1] == 0 && b[end + 2] == 0 && b[end + 3] == 0);
        // The next cell: its payload length, row id and header length (or a freeblock's head over
        // them), then the next person's row id (also under the head, in a short freed cell).
        for (std::int64_t k = 3; !boundary && k <= 6; ++k)
            boundary = b.has(end + k, 36) && PersonHeader(b, end + k);
        if (boundary) ending = std::move(columns);
    }
    return ending ? std::move(*ending) : widest;
}

// The text columns of a person record that a contact shows, by column number.
void SetPersonText(Contact& contact, std::size_t column, const std::string& text) {
    switch (column) {
        case 0: contact.setFirstName(text); break;
        case 1: contact.setLastName(text); break;
        case 2: contact.setMiddleName(text); break;
        case 6: contact.setOrganization(text); break;
        case 7: contact.setDepartment(text); break;
        case 11: contact.setJobTitle(text); break;
        case 12: contact.setNickName(text); break;
        default: break;
    }
}

// "yyyy-MM-dd HH:mm:ss" (local time) of a count of seconds since 2001-01-01 UTC.
OptString CreationDateText(std::int64_t appleSeconds) {
    const OptDate date = DateFromUnixSeconds(static_cast<double>(appleSeconds + kAppleEpochOffset));
    if (!date) return std::nullopt;
    return IcuDateCache::Format(DatePattern::DateTime24, *date);
}

// The GUID column of the iOS 7 person record, counted from the first name.
constexpr std::size_t kPersonGuidColumn = 33;

// The text of a column of a person record whose data starts at dataStart; none when the column
// is no text or does not lie in the data.
OptString PersonText(FileBytes b, std::int64_t dataStart, const PersonColumns& columns, std::size_t column) {
    if (column >= columns.kinds.size() || columns.kinds[column] != "TEXT") return std::nullopt;
    std::int64_t at = dataStart;
    for (std::size_t i = 0; i < column; ++i) at += ToLength(columns.lengths[i]);
    const std::int64_t count = ToLength(columns.lengths[column]);
    if (!b.has(at, count)) return std::nullopt;
    return DecodePersonText(b.text(at, count), columns.textEncoding);
}

// The GUIDs and the names (first and last, "\n" between) of the live persons of the backup's
// address book, read through a connection of their own; empty without one.
struct LivePersons {
    std::unordered_set<std::string> guids;
    std::unordered_set<std::string> names;

    static std::string NameKey(const OptString& first, const OptString& last) {
        return first.value_or("") + "\n" + last.value_or("");
    }
    explicit LivePersons(const ScanContext& context) {
        const std::string path = context.databasePath(DatabaseRole::AddressBook);
        if (path.empty()) return;
        const auto connection = SqliteConnection::OpenReadOnly(path);
        if (!connection || !connection->isOpen()) return;
        auto row = connection->executeQuery("SELECT guid, First, Last FROM ABPerson");
        while (row.next()) {
            if (auto guid = row.stringForColumn("guid")) guids.insert(std::move(*guid));
            names.insert(NameKey(row.stringForColumn("First"), row.stringForColumn("Last")));
        }
    }
};

// Where the first of the names, titles and GUID of a person record whose data starts at
// dataStart that does not decode as a text starts (the sort keys hold bytes of their own); -1
// when all decode. Where a later cell was written over the record, its bytes show there as
// bytes of no text: the record is whole only up to that column. Columns past the end of the
// bytes are not this record's to judge.
std::int64_t FirstUndecodedText(FileBytes b, std::int64_t dataStart, const PersonColumns& columns) {
    static constexpr std::size_t kTexts[] = {0, 1, 2, 6, 7, 11, 12, kPersonGuidColumn};
    std::int64_t at = dataStart;
    for (std::size_t i = 0; i < columns.kinds.size(); ++i) {
        const std::int64_t count = ToLength(columns.lengths[i]);
        if (columns.kinds[i] == "TEXT" && b.has(at, count) &&
            std::find(std::begin(kTexts), std::end(kTexts), i) != std::end(kTexts)) {
            const bool utf16 = IsUtf16Encoding(columns.textEncoding);
            const OptString decoded = utf16 ? DecodePersonText(b.text(at, count), columns.textEncoding)
                                            : OptString(std::string(b.text(at, count)));
            if (!decoded || HasControlBytes(*decoded) || !IsValidUtf8(*decoded)) return at;
        }
        at += count;
    }
    return -1;
}

// The key by which one carved person is told from another: its names (freed copies of one
// person's record may differ in the other fields, as it was edited).
std::string PersonKey(const Contact& contact) {
    std::string key;
    for (const OptString& text : {contact.FirstName(), contact.MiddleName(), contact.LastName()})
        key += text.value_or("") + "\n";
    return key;
}

// Whether a carved person has any of the names or titles a contact shows: a record without
// them does not decode as a person.
bool HasName(const Contact& contact) {
    for (const OptString& text : {contact.FirstName(), contact.LastName(), contact.MiddleName(),
                                  contact.Organization(), contact.Department(), contact.JobTitle(),
                                  contact.NickName()})
        if (text && !text->empty()) return true;
    return false;
}

// Decodes the columns of a person record from its data start; returns the end of its data.
std::int64_t DecodePerson(const LegacyRecovery& run, FileBytes b, std::int64_t p,
                          const std::vector<std::string>& lengths, const std::vector<std::string>& kinds,
                          bool withDate, Contact& contact, std::uint32_t textEncoding = 1) {
    for (std::size_t i = 0; i < kinds.size() && i < lengths.size(); ++i) {
        const std::int64_t count = ToLength(lengths[i]);
        p += count;
        const std::int64_t from = p - count;
        if (kinds[i] == "TEXT") {
            // A column past the end of the bytes (a record cut short) is left unset.
            const OptString text =
                b.has(from, count) ? DecodePersonText(b.text(from, count), textEncoding) : std::nullopt;
            if (text && run.isValidString(text)) SetPersonText(contact, i, *text);
        } else if (kinds[i] == "INTEGER" && (i == 17 || i == 18) && withDate && count > 0 && count <= 8) {
            // A signed big-endian integer of the column's width: the creation and the
            // modification date.
            std::uint64_t value = 0;
            for (std::int64_t k = 0; k < count; ++k) value = (value << 8) | b[from + k];
            const int unused = static_cast<int>(64 - 8 * count);
            const auto seconds = static_cast<std::int64_t>(value << unused) >> unused;
            if (OptString date = CreationDateText(seconds))
                i == 17 ? contact.setCreatedDate(*date) : contact.setModifiedDate(*date);
        }
    }
    return p;
}


// ---- Person records of iOS 4 and 5 ----

// The column of the creation date (counted from 0, after the row id).
constexpr std::int64_t kCreationColumn = 17;

// Whether the serial types from the creation date's at p on are those the person table's
// columns from there take, whatever their values: the two dates (integers), the composite name,
// the external identifier, tag and UUID (texts or NULL), the store (an integer or NULL), the
// display name (a text or NULL), the external representation (a blob or NULL), the two sort
// sections (texts or NULL), the two sort language indexes and the person link (integers or
// NULL), the picture's address (a text or NULL) and the preferred-name flag (an integer or NULL).
// A person synced from an account has texts where a person of the phone alone has NULL.
bool PersonTailAt(FileBytes b, std::int64_t p) {
    enum Kind { Date, Integer, Text, Blob };
    static constexpr Kind kTail[] = {Date, Date, Text, Text, Text, Text, Integer, Text, Blob,
                                     Text, Text, Integer, Integer, Integer, Text, Integer};
    std::int64_t at = p;
    for (const Kind kind : kTail) {
        const auto type = ReadVarint(b, at);
        if (!type) return false;
        const std::int64_t t = type->value;
        bool fits = false;
        switch (kind) {
            case Date: fits = (t >= 1 && t <= 6) || t == 8 || t == 9; break;
            case Integer: fits = (t >= 0 && t <= 6) || t == 8 || t == 9; break;
            case Text: fits = t == 0 || (t >= 13 && t % 2 == 1); break;
            case Blob: fits = t == 0 || (t >= 12 && t % 2 == 0); break;
        }
        if (!fits) return false;
        at += type->size;
    }
    return true;
}

// A person record whose header was read around a known serial type: its columns' kinds and
// lengths (as DecodePerson takes them) and where its values start.
struct PersonRecord {
    std::vector<std::string> lengths;
    std::vector<std::string> kinds;
    std::int64_t data = 0;
    // Where the header's length would stand (before the row id's serial type), and the bytes
    // of the values.
    std::int64_t header = 0;
    std::int64_t valueBytes = 0;
};

// Reads the header of a person record of `columns` columns whose creation date's serial type
// stands at p: the types before it from p backwards (a varint ends at a byte below 0x80, its
// other bytes are 0x80 or more, so the walk back is unambiguous), the rest forwards. The name
// columns and the rest of the first fifteen must be texts or NULL, and every value must lie in
// the data; none otherwise. The row id and the header's length before the first type are not
// read: a freed record has the free-block header there.
std::optional<PersonRecord> PersonRecordAround(FileBytes b, std::int64_t p, std::int64_t columns) {
    std::vector<std::int64_t> types(static_cast<std::size_t>(columns));
    std::int64_t end = p - 1;
    for (std::int64_t c = kCreationColumn - 1; c >= 0; --c) {
        std::int64_t start = end;
        // The first column's type is taken as one byte: what stands before it is no type.
        if (c > 0)
            while (start > end - 8 && b[start - 1] >= 0x80) --start;
        const auto type = ReadVarint(b, start);
        if (!type || start + type->size - 1 != end) return std::nullopt;
        types[static_cast<std::size_t>(c)] = type->value;
        end = start - 1;
    }
    std::int64_t at = p;
    for (std::int64_t c = kCreationColumn; c < columns; ++c) {
        const auto type = ReadVarint(b, at);
        if (!type) return std::nullopt;
        types[static_cast<std::size_t>(c)] = type->value;
        at += type->size;
    }
    const auto textOrNull = [](std::int64_t type) { return type == 0 || (type >= 13 && type % 2 == 1); };
    PersonRecord record;
    std::int64_t valueBytes = 0;
    for (std::int64_t c = 0; c < columns; ++c) {
        const std::int64_t type = types[static_cast<std::size_t>(c)];
        const std::int64_t size = ContentLength(type);
        if (size < 0 || (c < 15 && c != 9 && !textOrNull(type))) return std::nullopt;
        const auto [kind, digits] = Constants::getDataType(static_cast<std::int32_t>(std::min<std::int64_t>(type, 1 << 30)));
        record.kinds.push_back(kind);
        record.lengths.push_back(std::to_string(size));
        valueBytes += size;
    }
    record.data = at;
    record.header = end - 1;
    record.valueBytes = valueBytes;
    if (!b.has(record.data, valueBytes)) return std::nullopt;
    return record;
}

// The live persons of an older address book as its own pages hold them: their row ids, and
// their names with their creation dates (a freed copy of a live person's row, left behind where
// a page was split or the row rewritten, is no deleted person).
struct OlderLivePersons {
    std::unordered_set<std::int64_t> rowIds;
    std::unordered_set<std::string> keys;

    static std::string Key(const OptString& first, const OptString& last, const OptString& created) {
        return first.value_or("") + "\n" + last.value_or("") + "\n" + created.value_or("");
    }
    explicit OlderLivePersons(const std::string& path) {
        if (path.empty()) return;
        const StoredTables tables(path);
        const auto columns = tables.columnsOf("ABPerson");
        if (!columns) return;
        const auto indexOf = [&](std::string_view name) {
            return static_cast<std::size_t>(std::find(columns->begin(), columns->end(), name) - columns->begin());
        };
        const std::size_t first = indexOf("First"), last = indexOf("Last"), created = indexOf("CreationDate");
        const auto text = [](const StoredTables::Row& row, std::size_t at) -> OptString {
            if (at >= row.values.size() || !row.values[at].text()) return std::nullopt;
            return *row.values[at].text();
        };
        for (const auto& row : tables.rows("ABPerson").rows) {
            rowIds.insert(row.rowId);
            OptString date;
            if (created < row.values.size() && row.values[created].isNumber())
                date = CreationDateText(static_cast<std::int64_t>(row.values[created].asDouble()));
            keys.insert(Key(text(row, first), text(row, last), date));
        }
    }
    bool has(const Contact& contact) const {
        return keys.count(Key(contact.FirstName(), contact.LastName(), contact.CreatedDate())) != 0;
    }
};

// ---- Numbers and e-mail addresses of iOS 4 and 5 persons ----

// The multi-value table's properties that a contact shows.
constexpr std::int64_t kPhoneProperty = 3;
constexpr std::int64_t kEmailProperty = 4;

// A value row of the multi-value table (UID, record_id, property, identifier, label, value) that
// the file's bytes hold outside live cells: a number or an e-mail address of a person.
struct StoredValue {
    std::int64_t property = 0;
    std::string text;
    bool operator==(const StoredValue&) const = default;
};
using StoredValues = std::unordered_map<std::int64_t, std::vector<StoredValue>>;

// The value rows of numbers and e-mail addresses outside live cells, by the row id of the person
// they name. A row is found by its serial types from record_id's on (the UID's NULL and the
// cell's head before them may be a free block's head): an integer record_id, the property in
// one byte, an integer identifier and label, and a text that decodes in the file's encoding.
StoredValues ValuesOutsideLiveCells(FileBytes b, const LegacyLiveCells& live, std::uint32_t encoding,
                                    const LegacyRecovery& run) {
    StoredValues values;
    const auto integer = [](std::uint8_t t) { return (t >= 1 && t <= 4) || t == 8 || t == 9; };
    for (std::int64_t p = 1; p + 6 < b.length(); ++p) {
        if (Stopped(run, p, false)) break;
        if (b[p] < 1 || b[p] > 4 || b[p + 1] != 1 || !integer(b[p + 2]) || !(b[p + 3] == 0 || integer(b[p + 3])))
            continue;
        const auto valueType = ReadVarint(b, p + 4);
        if (!valueType || valueType->value < 15 || valueType->value % 2 == 0) continue;
        std::int64_t at = p + 4 + valueType->size;
        const std::int64_t types[] = {b[p], b[p + 1], b[p + 2], b[p + 3]};
        std::optional<std::int64_t> read[4];
        for (std::size_t i = 0; i < 4; ++i) {
            read[i] = types[i] == 0 ? std::optional<std::int64_t>(0) : IntegerOfType(b, at, types[i]);
            at += ContentLength(types[i]);
        }
        const std::int64_t length = (valueType->value - 13) / 2;
        if (!read[0] || *read[0] < 1 || !read[1] || (*read[1] != kPhoneProperty && *read[1] != kEmailProperty) ||
            !b.has(at, length) || live.overlaps(p, at + length))
            continue;
        const OptString text = FileText(b.text(at, length), encoding);
        if (!text || text->empty() || HasControlBytes(*text)) continue;
        auto& rows = values[*read[0]];
        StoredValue value{*read[1], *text};
        if (std::find(rows.begin(), rows.end(), value) == rows.end()) rows.push_back(std::move(value));
        p = at + length - 1;
    }
    return values;
}

// Where column `column` of a person record starts, and how long it is.
std::pair<std::int64_t, std::int64_t> ColumnSpan(const PersonRecord& person, std::size_t column) {
    std::int64_t at = person.data;
    for (std::size_t i = 0; i < column && i < person.lengths.size(); ++i) at += ToLength(person.lengths[i]);
    return {at, column < person.lengths.size() ? ToLength(person.lengths[column]) : 0};
}

// The row ids that the entries of the sort indexes give a person record's sort key (its
// language index, section and key, as the index stores them behind the key's serial type and
// the row id's): an entry of a freed index cell keeps them when the free block's head took its
// first bytes.
void RowIdsOfSortKey(FileBytes b, const PersonRecord& person, std::size_t key, std::size_t section,
                     std::size_t language, std::unordered_set<std::int64_t>& ids) {
    const auto [keyAt, keyLength] = ColumnSpan(person, key);
    const auto [sectionAt, sectionLength] = ColumnSpan(person, section);
    const auto [languageAt, languageLength] = ColumnSpan(person, language);
    if (keyLength < 1 || person.kinds[key] != "TEXT" || person.kinds[section] == "BLOB") return;
    std::string needle(b.text(languageAt, languageLength));
    needle += b.text(sectionAt, sectionLength);
    needle += b.text(keyAt, keyLength);
    // The key's serial type as a varint (the byte before it may be a free block head's, so it is
    // compared, not read back).
    std::string keyType;
    for (std::uint64_t rest = static_cast<std::uint64_t>(2 * keyLength + 13);; rest >>= 7) {
        keyType.insert(keyType.begin(), static_cast<char>((rest & 0x7F) | (keyType.empty() ? 0 : 0x80)));
        if (rest < 0x80) break;
    }
    const auto typeLength = static_cast<std::int64_t>(keyType.size());
    const std::string_view all = b.text(0, b.length());
    // The needle begins with bytes common in any file (the language index's zero): it is
    // searched for by its end.
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (auto found = std::search(all.begin(), all.end(), searcher); found != all.end();
         found = std::search(found + 1, all.end(), searcher)) {
        const auto p = static_cast<std::int64_t>(found - all.begin());
        const std::int64_t rowIdType = b[p - 1];
        if (rowIdType < 1 || rowIdType > 6 || p < typeLength + 1 || b.text(p - 1 - typeLength, typeLength) != keyType)
            continue;
        if (const auto rowId = IntegerOfType(b, p + static_cast<std::int64_t>(needle.size()), rowIdType);
            rowId && *rowId > 0)
            ids.insert(*rowId);
    }
}

// The numbers and e-mail addresses of a deleted person, by its row id: the one its cell still
// confirms, else the one the sort indexes give its sort keys where they give one row id that is
// no live person's.
void JoinStoredValues(FileBytes b, const PersonRecord& person, std::optional<std::int64_t> rowId,
                      const StoredValues& values, const std::unordered_set<std::int64_t>& liveRowIds,
                      Contact& contact) {
    if (values.empty()) return;
    if (!rowId) {
        std::unordered_set<std::int64_t> ids;
        // FirstSort, FirstSortSection, FirstSortLanguageIndex; the same of the last name.
        RowIdsOfSortKey(b, person, 15, 26, 28, ids);
        RowIdsOfSortKey(b, person, 16, 27, 29, ids);
        for (const std::int64_t id : ids) {
            if (liveRowIds.count(id)) continue;
            if (rowId) return;
            rowId = id;
        }
        if (!rowId) return;
    }
    const auto found = values.find(*rowId);
    if (found == values.end()) return;
    static constexpr void (*kNumbers[])(Contact&, OptString) = {
        &Contact::SetText<&Contact::setContactNo1>, &Contact::SetText<&Contact::setContactNo2>,
        &Contact::SetText<&Contact::setContactNo3>, &Contact::SetText<&Contact::setContactNo4>,
        &Contact::SetText<&Contact::setContactNo5>, &Contact::SetText<&Contact::setContactNo6>};
    static constexpr void (*kAddresses[])(Contact&, OptString) = {&Contact::SetText<&Contact::setEmailAddress1>,
                                                                  &Contact::SetText<&Contact::setEmailAddress2>,
                                                                  &Contact::SetText<&Contact::setEmailAddress3>};
    // The value in the contact's list of its kind and, while they last, in its fields of that kind.
    const auto add = [&](auto& list, const auto& fields, auto entry, const char* label, const std::string& text,
                         auto setText) {
        if (list.size() < std::size(fields)) fields[list.size()](contact, text);
        entry->setLabel(label);
        setText(*entry, text);
        list.push_back(std::move(entry));
    };
    for (const StoredValue& value : found->second) {
        if (value.property == kPhoneProperty)
            add(contact.ContactNumbers(), kNumbers, std::make_shared<ContactNumber>(), "Other Phone", value.text,
                [](ContactNumber& number, const std::string& text) { number.setNumber(text); });
        else
            add(contact.ContactEmailAddresses(), kAddresses, std::make_shared<ContactEmailAddress>(), "Other Email",
                value.text, [](ContactEmailAddress& email, const std::string& text) { email.setEmail(text); });
    }
}

// ---- iOS 6 full-text-search rows ----

constexpr std::int64_t kPageSize = 4096;
// Above this size the content table is taken to start on page 10.
constexpr std::int64_t kLargeAddressBook = 862144;
constexpr std::string_view kContentTable = "ABPersonFullTextSearch_content";

// The page that the content table starts on, from its schema row (its name written twice in
// the file's encoding, then its root page); page 10 in a large file; 0 when the name is not
// there.
std::int64_t ContentRootPage(FileBytes b, std::uint32_t encoding) {
    if (b.length() > kLargeAddressBook) return 10;
    std::string twice;
    for (const char c : std::string(kContentTable) + std::string(kContentTable)) {
        // The name is ASCII: in UTF-16 each character is its byte beside a zero byte.
        if (encoding == 3) twice += '\0';
        twice += c;
        if (encoding == 2) twice += '\0';
    }
    const std::string_view all = b.text(0, b.length());
    const std::size_t limit = b.length() > 400 ? static_cast<std::size_t>(b.length() - 400) : 0;
    std::size_t at = all.find(twice, 32);
    if (at == std::string_view::npos || at >= limit) return 0;
    return b[static_cast<std::int64_t>(at + twice.size())];
}

// Lists a person of a deleted full-text row: its first and last name, and its number as the
// number column gives it (the part after a "+" up to its first blank where the number reads as
// no phone number); a person without a number or a name is not listed, nor a name listed before.
void ListFullTextPerson(LegacyRecovery& run, ContactScan& scan, std::string first, const std::string& second,
                        const std::string& phone) {
    if (LegacyRecovery::CharacterCount(first) > 2 && first.find('+') != std::string::npos)
        first = first.substr(0, first.find('+'));
    auto contact = std::make_shared<Contact>();
    std::string number;
    if (!phone.empty()) {
        number = run.GetPhoneNumber(phone);
        if (number.size() == phone.size()) {
            const auto plus = phone.find('+');
            if (plus != std::string::npos) {
                const std::string after = phone.substr(plus + 1);
                const auto blank = after.find(' ');
                if (blank != std::string::npos) number = after.substr(0, blank);
            } else {
                number = phone;
            }
        }
        contact->setContactNo1(number);
    }
    std::string name = first + " ";
    if (!second.empty()) name += second;
    contact->setFirstName(name);
    contact->setSlNo(scan.nextSlNoAfterLive());
    if (LegacyRecovery::CharacterCount(phone) > 1 && LegacyRecovery::CharacterCount(number) < 17 &&
        LegacyRecovery::CharacterCount(name) > 1 && !run.isDuplicateContact(name) && run.isValidString(name))
        scan.append(std::move(contact));
}

// The deleted rows of the content table from `from` up to `to`, read by their record headers:
// from the first name's serial type on, as many columns as the table declares after its docid,
// each a text or NULL, whose values decode in the file's encoding (UTF-8, or UTF-16 in either
// byte order) and end where a record must. The docid's type and the cell's head before it may be
// a free block's head. A row in a live cell, or whose confirmed docid is a live person's with its
// first name, is no deleted person. A row whose values run past `to` is not read.
bool FullTextRowsByHeader(LegacyRecovery& run, ContactScan& scan, FileBytes b, std::int64_t from, std::int64_t to,
                          std::int64_t columns, const RowIdMap& liveRows) {
    constexpr std::size_t kFirst = 0, kLast = 1, kPhone = 15;
    if (columns <= static_cast<std::int64_t>(kPhone) || columns > 64) return false;
    const std::uint32_t encoding = TextEncodingOf(b);
    const LegacyLiveCells live(b);
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    struct Row {
        std::int64_t end = 0;
        std::string first, last, phone;
    };
    std::vector<std::int64_t> lengths(static_cast<std::size_t>(columns));
    // The row whose first name's serial type stands at s; none where it is no such row.
    const auto rowAt = [&](std::int64_t s) -> std::optional<Row> {
        std::int64_t at = s;
        for (std::int64_t& length : lengths) {
            const auto type = ReadVarint(b, at);
            if (!type || (type->value != 0 && (type->value < 13 || type->value % 2 == 0))) return std::nullopt;
            length = type->value == 0 ? 0 : (type->value - 13) / 2;
            at += type->size;
        }
        if ((lengths[kFirst] == 0 && lengths[kLast] == 0) || lengths[kPhone] == 0) return std::nullopt;
        const std::int64_t data = at;
        Row row;
        row.end = std::accumulate(lengths.begin(), lengths.end(), data);
        if (row.end > to || !EndsWhereARecordMust(b, s - 2, row.end, pageSize) || live.overlaps(s - 2, row.end))
            return std::nullopt;
        // Every text of the row decodes.
        for (std::size_t c = 0; c < lengths.size(); at += lengths[c], ++c) {
            if (lengths[c] == 0) continue;
            const OptString text = FileText(b.text(at, lengths[c]), encoding);
            if (!text || HasControlBytes(*text)) return std::nullopt;
            if (c == kFirst || c == kLast || c == kPhone) (c == kFirst ? row.first : c == kLast ? row.last : row.phone) = *text;
        }
        // The header's length, the docid's NULL type and the serial types before the values.
        const std::int64_t headerLength = data - s + 2;
        if (b[s - 2] == headerLength) {
            const auto rowId = ConfirmedRowId(b, s - 2, headerLength + row.end - data);
            const auto person = rowId ? liveRows.find(std::to_string(*rowId)) : liveRows.end();
            if (person != liveRows.end() && person->second == row.first) return std::nullopt;
        }
        return row;
    };
    bool found = false;
    for (std::int64_t s = std::max<std::int64_t>(from, 2); s + columns < to; ++s) {
        if (Stopped(run, s, false)) break;
        std::optional<Row> row = rowAt(s);
        if (!row) continue;
        if (Stopped(run, s, true)) break;
        // A row without a first name read from the docid's NULL type is the row a byte later.
        if (row->first.empty() && b[s] == 0)
            if (std::optional<Row> later = rowAt(s + 1)) row = std::move(later);
        // A number's no-break spaces read as blanks.
        for (std::size_t k; (k = row->phone.find("\xC2\xA0")) != std::string::npos;) row->phone.replace(k, 2, " ");
        ListFullTextPerson(run, scan, row->first, row->last, row->phone);
        found = true;
        s = row->end - 1;
    }
    return found;
}

}  // namespace

bool LegacyContactCarving::RecoverDeletedContacts() {
    ContactScan scan(run_, true);
    const FileBytes b = scan.bytes;
    if (b.empty()) return false;
    const LegacyLiveCells live(b);
    const OlderLivePersons livePersons(run_.context().databasePath(DatabaseRole::AddressBook));
    // The person table's columns after the row id, as the file declares them (33 on iOS 4).
    const auto declared = run_.columnCount(DatabaseRole::AddressBook, "ABPerson");
    const std::int64_t columns = declared && *declared > kCreationColumn + 2 ? *declared - 1 : 33;
    const std::uint32_t textEncoding = TextEncodingOf(b);
    const StoredValues storedValues = ValuesOutsideLiveCells(b, live, textEncoding, run_);
    bool found = false;
    const std::int64_t length = b.length();
    std::int64_t p = 32;
    while (p < length - 20) {
        if (Stopped(run_, p, false)) break;
        const bool match =
            b.matches(p, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0x0F, 0x01, 0x01, 0x01, 0x00, 0x01}) ||
            b.matches(p, {kAny, kAny, kAny, kAny, kAny, kAny, 0x08, 0x00, 0x00, 0x0F, 0x0F, 0x08, 0x08, 0x01, 0x00, 0x09}) ||
            b.matches(p, {kAny, kAny, kAny, kAny, kAny, kAny, 0x08, 0x00, 0x00, 0x00, 0x0F, 0x04, 0x08, 0x01, 0x00, 0x09}) ||
            b.matches(p, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0F, 0x04, 0x01, 0x01, 0x00, 0x01}) ||
            b.matches(p, {kAny, kAny, kAny, kAny, kAny, kAny, 0x09, 0x00, 0x00, 0x00, 0x0F, 0x04, 0x01, 0x01, 0x00, 0x01}) ||
            b.matches(p, {kAny, kAny, kAny, kAny, kAny, kAny, 0x09, 0x00, 0x00, 0x0F, 0x0F, 0x08, 0x08, 0x01, 0x00, 0x09}) ||
            b.matches(p, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x0F, 0x0F}) || PersonTailAt(b, p);
        if (!match) {
            ++p;
            continue;
        }
        if (Stopped(run_, p, true)) break;
        // p stands on the creation date's serial type; the record's header is read around it.
        // A record any of whose bytes a live cell holds is a live row, or a copy of one that
        // the live cells written since have partly covered.
        const std::optional<PersonRecord> person = PersonRecordAround(b, p, columns);
        if (!person || live.overlaps(person->header, person->data + person->valueBytes)) {
            ++p;
            continue;
        }
        auto contact = std::make_shared<Contact>();
        const std::int64_t end =
            DecodePerson(run_, b, person->data, person->lengths, person->kinds, true, *contact, textEncoding);
        if (!contact->FirstName() && !contact->LastName() && !contact->Organization()) {
            ++p;
            continue;
        }
        p = end;
        // A whole record keeps its header's length, row id and payload length, which confirm
        // each other; a freed one has the free-block head over them.
        const std::optional<std::int64_t> rowId =
            b[person->header] == person->data - person->header
                ? ConfirmedRowId(b, person->header, person->data - person->header + person->valueBytes)
                : std::nullopt;
        if ((rowId && livePersons.rowIds.count(*rowId) != 0) || livePersons.has(*contact)) continue;
        if (run_.isDuplicateContactName(contact->FirstName(), contact->CreatedDate())) continue;
        JoinStoredValues(b, *person, rowId, storedValues, livePersons.rowIds, *contact);
        contact->setSlNo(static_cast<std::int32_t>(run_.appDelegate().DeletedContact.size()) + 1);
        scan.append(std::move(contact));
        found = true;
    }
    return found;
}

bool LegacyContactCarving::RecoverDeletedNewIOS6Contacts() {
    ContactScan scan(run_, true);
    const FileBytes b = scan.bytes;
    if (b.empty()) return false;
    bool found = false;
    const std::int64_t length = b.length();
    std::int64_t p = 32;
    while (p < length - 20) {
        if (Stopped(run_, p, false)) break;
        if (!b.matches(p, {0x0F, 0x0F, 0x08, 0x08, 0x01, 0x00, 0x09})) {
            ++p;
            continue;
        }
        if (Stopped(run_, p, true)) break;
        std::array<std::int32_t, 3> lengths{};
        const std::array<std::int64_t, 3> at = {p - 26, p - 25, p - 20};
        std::int32_t n = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            lengths[k] = std::max((static_cast<std::int32_t>(b[at[k]]) - 13) / 2, 0);
            n += lengths[k];
        }
        if (b[p - 28] == 0x23) n = 0;
        p += 7;
        if (n > 0) {
            if (!b.has(p, n)) break;
            std::string joined;
            std::int64_t from = p;
            for (std::int32_t count : lengths) {
                const OptString text = DecodeAscii(b.text(from, count));
                from += count;
                if (text && !text->empty()) joined += *text + " ";
            }
            if (!joined.empty()) {
                auto contact = std::make_shared<Contact>();
                contact->setSlNo(scan.nextSlNoAfterLive());
                contact->setContactNo1(joined);
                scan.append(std::move(contact));
                found = true;
            }
            p += n;
        }
        ++p;
    }
    return found;
}

bool LegacyContactCarving::RecoverDeletedNewIOS6Contacts_Future() {
    ContactScan scan(run_, true);
    const FileBytes b = scan.bytes;
    if (b.empty()) return false;
    // Without the content table's schema row there is no page to start from: nothing is carved.
    const std::int64_t rootPage = ContentRootPage(b, TextEncodingOf(b));
    if (rootPage < 1) return false;
    // The content table's columns after its docid, as the file declares them (18 on iOS 6).
    const auto declared = run_.columnCount(DatabaseRole::AddressBook, kContentTable);
    // The file's last page is not read.
    return FullTextRowsByHeader(run_, scan, b, (rootPage - 1) * kPageSize, b.length() - kPageSize,
                                declared ? *declared - 1 : 18, DAOs(run_.context()).GetAllContactRowID());
}

bool LegacyContactCarving::DeletediOS7Contacts() {
    ContactScan scan(run_, false);
    const FileBytes b = scan.bytes;
    if (b.empty()) return false;
    const RowIdMap liveRows = DAOs(run_.context()).GetAllContactRowID();
    const LivePersons livePersons(run_.context());
    const LegacyLiveCells liveCells(b);
    // A record that does not decode is no person. A person is live when its record lies in a
    // live cell, when its row id (where the cell's head still confirms it: a freed cell's first
    // bytes are overwritten) is a live one, or when its GUID or its names are a live person's (a
    // freed copy of a live record, or an earlier row of a person stored again).
    // view: the bytes up to where the record is whole (a later record's header may cut it).
    const auto listable = [&](std::int64_t p, const PersonColumns& columns, FileBytes view) {
        const std::int64_t dataStart = p + columns.headerSpan + 1;
        if (liveCells.contains(p) || FirstUndecodedText(view, dataStart, columns) >= 0) return false;
        const std::int64_t headerLength = columns.headerSpan + 2;
        std::optional<std::int64_t> rowId;
        if (b[p - 1] == headerLength) rowId = ConfirmedRowId(b, p - 1, headerLength + columns.dataLength);
        if (rowId && liveRows.count(std::to_string(*rowId))) return false;
        const OptString guid = PersonText(view, dataStart, columns, kPersonGuidColumn);
        if (guid && livePersons.guids.count(*guid)) return false;
        return !livePersons.names.count(LivePersons::NameKey(PersonText(view, dataStart, columns, 0),
                                                              PersonText(view, dataStart, columns, 1)));
    };
    const std::int64_t pageSize = PageLayoutOf(b).pageSize;
    // The widest person record the table holds: its columns after the row id, as the file
    // declares them.
    const auto declared = run_.columnCount(DatabaseRole::AddressBook, "ABPerson");
    const std::int32_t most =
        declared ? std::clamp(*declared - 1, kFewestPersonColumns, kPersonColumns) : kPersonColumns;
    const std::uint32_t textEncoding = TextEncodingOf(b);
    bool found = false;
    std::unordered_set<const Contact*> counted;  // the contacts DeletedContactCount counts
    const std::int64_t length = b.length();
    std::int64_t p = 0;
    while (p < length - 35) {
        if (Stopped(run_, p, false)) break;
        if (!PersonHeader(b, p)) {
            ++p;
            continue;
        }
        if (Stopped(run_, p, true)) break;
        // A freed short record has the free-block head over its lengths, row id, header length
        // and row id's type. A head size whose low byte is 0x80 or more reads, with the first
        // name's type after it, as one two-byte type, and the header test then holds one byte
        // early too: that candidate's first text would be thousands of bytes long. The record
        // is the one a byte later, under the head.
        if (b[p + 1] >= 0x80 && PersonHeader(b, p + 1)) {
            const PersonColumns later = ReadPersonColumnsOfWidth(b, p + 1, most, pageSize, textEncoding);
            if (FreeBlockHeadAt(b, p - 2, p + 2 + later.headerSpan + later.dataLength, pageSize)) {
                ++p;
                continue;
            }
        }
        const std::int64_t s = p + 1;
        const PersonColumns columns = ReadPersonColumnsOfWidth(b, p, most, pageSize, textEncoding);
        const std::int64_t h = columns.headerSpan;
        const std::int64_t d = columns.dataLength;

        // A person header inside this record's span means this one is a remnant that a later
        // record overwrote: its columns are read without the creation date, and the scan goes
        // on at that header. The search stays inside the data.
        std::int64_t nested = -1;
        for (std::int64_t q = s + 1; q <= s + d - 1 && q < length - 35; ++q) {
            if (PersonHeader(b, q)) {
                nested = q;
                break;
            }
        }
        // Another cell written over the record's later columns (one of another table) is read
        // alike: the record is whole up to the first of its texts that does not decode.
        // (A header found among this record's own serial types cuts none of its values; the
        // head of the cell before that header shows as a text that does not decode.)
        std::int64_t cut = nested >= p + h + 1 ? nested : -1;
        const std::int64_t undecoded =
            FirstUndecodedText(cut >= 0 ? FileBytes(b.data(), static_cast<std::size_t>(cut)) : b, p + h + 1, columns);
        if (undecoded >= 0) cut = undecoded;
        if (cut >= 0) {
            // Only the columns before that header are this record's.
            const FileBytes whole(b.data(), static_cast<std::size_t>(cut));
            if (listable(p, columns, whole) && length >= p + d + h + 1)
                GetValue(p + h + 1, columns.lengths, columns.kinds, length, d, whole);
            p = nested >= 0 ? nested : p + h + 1 + d;
            continue;
        }
        if (nested >= 0) {
            p = nested;
            continue;
        }

        const bool isLive = !listable(p, columns, b);
        p += h + 1;
        if (columns.kinds.front() != "TEXT" || length < p + d) continue;
        auto contact = std::make_shared<Contact>();
        p = DecodePerson(run_, b, p, columns.lengths, columns.kinds, true, *contact, textEncoding);
        found = true;
        if (!isLive && HasName(*contact) &&
            !run_.isDuplicateContactName(contact->FirstName(), contact->CreatedDate())) {
            counted.insert(contact.get());
            scan.append(std::move(contact));
        }
    }

    // One person once: freed copies of one record (a whole one and cut ones) are one contact,
    // the one with its creation date where there is one.
    const auto carved = run_.appDelegate().DeletedContact.snapshot();
    std::vector<std::shared_ptr<Contact>> kept;
    std::unordered_map<std::string, std::size_t> byKey;
    for (const auto& contact : carved) {
        const auto [at, added] = byKey.emplace(PersonKey(*contact), kept.size());
        if (added)
            kept.push_back(contact);
        else if (!kept[at->second]->CreatedDate() && contact->CreatedDate())
            kept[at->second] = contact;
    }
    std::int32_t keptCounted = 0;
    for (const auto& contact : kept) keptCounted += counted.count(contact.get()) ? 1 : 0;
    run_.appDelegate().DeletedContactCount += keptCounted - static_cast<std::int32_t>(counted.size());
    run_.appDelegate().DeletedContact.replace(std::move(kept));
    return found;
}

void LegacyContactCarving::GetValue(std::int64_t dataStart, const std::vector<std::string>& lengths,
                                    const std::vector<std::string>& kinds, std::int64_t fileLength,
                                    std::int64_t dataLength, FileBytes bytes) {
    if (kinds.empty() || kinds.front() != "TEXT") return;
    if (fileLength < dataStart + dataLength) return;
    auto contact = std::make_shared<Contact>();
    DecodePerson(run_, bytes, dataStart, lengths, kinds, false, *contact, TextEncodingOf(bytes));
    if (HasName(*contact) && !run_.isDuplicateContactName(contact->FirstName(), contact->CreatedDate()))
        run_.appDelegate().DeletedContact.append(std::move(contact));
}
