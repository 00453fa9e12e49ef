#include "legacy/LegacyWhatsAppCarving.h"

#include "common/Clock.h"
#include "carving/StoredTables.h"
#include "common/IcuDateCache.h"
#include "common/StringUtils.h"
#include "database/DAOs.h"
#include "legacy/LegacyRecovery.h"
#include "legacy/LegacyLiveCells.h"
#include "legacy/LegacyText.h"
#include "records/BrimleyAppDelegate.h"
#include "records/WhatsApp.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace {

// The columns read from a message row, counted from the one after the row id.
constexpr std::int32_t kColumnCount = 19;
constexpr std::size_t kDateColumn = 13;
constexpr std::size_t kSenderColumn = 14;
constexpr std::size_t kNameColumn = 15;
constexpr std::size_t kTextColumn = 17;
constexpr std::size_t kReceiverColumn = 18;

// Seconds from 1970-01-01 to 2001-01-01 (UTC), where the store counts its dates from.
constexpr double kReferenceDateOffset = 978307200.0;

bool OneOf(std::uint8_t byte, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values)
        if (byte == v) return true;
    return false;
}

// The serial types of a message row from the row-id column on: small integers and flags, then
// the message date as a 4-byte integer or a float.
bool IsMessageHeader(FileBytes b, std::int64_t i) {
    return OneOf(b[i + 1], {1, 9, 0}) && OneOf(b[i + 2], {1, 9}) && OneOf(b[i + 3], {8, 9}) &&
           OneOf(b[i + 4], {8, 9}) && OneOf(b[i + 13], {8, 0}) && OneOf(b[i + 14], {4, 7});
}

// A text value's bytes as ASCII, in the file's encoding; none when one of its characters is not
// ASCII or the bytes are no text of the encoding.
OptString Ascii(std::string_view bytes, std::uint32_t encoding) {
    const OptString text = FileText(bytes, encoding);
    return text ? DecodeAscii(*text) : std::nullopt;
}

// A message text's bytes as UTF-8: bytes that are no well-formed text of the file's encoding
// with U+FFFD in their place.
std::string MessageText(std::string_view bytes, std::uint32_t encoding) {
    return IsUtf16Encoding(encoding) ? Utf16OrReplacement(bytes, encoding) : WellFormedUtf8(bytes);
}

bool Has(const OptString& text, char c) {
    return text && text->find(c) != std::string::npos;
}

// The text before the first "-" (all of it without one).
std::string BeforeDash(const std::string& text) {
    return text.substr(0, text.find('-'));
}

// The seconds since 2001-01-01 UTC of a message date column: a 4-byte big-endian integer or an
// 8-byte big-endian double.
std::optional<double> MessageSecondsOf(const Constants::ColumnDescriptor& kind, std::string_view value) {
    const FileBytes bytes(value);
    if ((kind.first == "INTEGER" || kind.first == "TEXT") && value.size() >= 4)
        return Constants::big_endian(0, 4, bytes);
    if (kind.first == "FLOAT" && value.size() == 8) {
        std::uint64_t raw = 0;
        for (std::int64_t k = 0; k < 8; ++k) raw = (raw << 8) | bytes[k];
        return std::bit_cast<double>(raw);
    }
    return std::nullopt;
}

OptDate MessageDateOf(const Constants::ColumnDescriptor& kind, std::string_view value) {
    const auto seconds = MessageSecondsOf(kind, value);
    if (!seconds) return std::nullopt;
    return DateFromUnixSeconds(*seconds + kReferenceDateOffset);
}

// The two ways a candidate's record is built: the scan's own (for a candidate that ends before
// the next header) and GetValueForWhatsApp's (for one that runs into it).
enum class Build { Scan, Overlapping };

std::shared_ptr<WhatsApp> BuildMessage(FileBytes b, std::int64_t dataStart,
                                       const LegacyWhatsAppCarving::Columns& columns, Build build,
                                       std::uint32_t encoding) {
    auto message = std::make_shared<WhatsApp>();
    std::int64_t d = dataStart;
    for (std::size_t c = 0; c < columns.lengths.size(); ++c) {
        const std::int64_t length = columns.lengths[c];
        d += length;
        const std::string_view value = b.text(d - length, length);
        const std::string& kind = columns.kinds[c].first;
        if (c == kDateColumn && (kind == "INTEGER" || kind == "TEXT" || kind == "FLOAT")) {
            if (const OptDate date = MessageDateOf(columns.kinds[c], value))
                message->setMessageDate(IcuDateCache::Format(
                    build == Build::Scan ? DatePattern::DateTime24 : DatePattern::DateTime12Marker, *date));
            continue;
        }
        if (kind != "TEXT") continue;
        const OptString t = Ascii(value, encoding);
        const bool idLike = Has(t, '-') || Has(t, '@');
        switch (c) {
            case kSenderColumn: {
                if (!idLike) break;
                const std::string first = BeforeDash(*t);
                if (!Has(t, '@')) {
                    if (LegacyRecovery::isValidChar(first)) {
                        message->setIsSent(true);
                        message->setFromMsgID(first + WhatsAppUserSuffix);
                    }
                } else if (LegacyRecovery::isValidChar(t)) {
                    message->setIsSent(true);
                    message->setFromMsgID(build == Build::Scan ? first : *t);
                }
                break;
            }
            case kNameColumn:
                // An empty name is no name.
                if (t && !t->empty() && LegacyRecovery::isValidChar(t)) {
                    message->setContactName(*t);
                    message->setIshavingName(true);
                }
                break;
            case kTextColumn: message->setZText(MessageText(value, encoding)); break;
            case kReceiverColumn: {
                if (message->FromMsgID() || !idLike) break;
                if (build == Build::Scan && t->size() <= 2) break;
                const std::string first = BeforeDash(*t);
                if (build == Build::Overlapping && Has(t, '@')) {
                    if (LegacyRecovery::isValidChar(t)) {
                        message->setIsSent(false);
                        message->setFromMsgID(*t);
                    }
                } else if (LegacyRecovery::isValidChar(first)) {
                    message->setIsSent(false);
                    message->setFromMsgID(first);
                }
                break;
            }
            default: break;
        }
    }
    return message;
}

// What tells a message from another: its date (in whole seconds), sender, receiver and text,
// as the columns hold them. A freed copy of a live row (SQLite moves cells when it rewrites a
// page) holds all four of the live message's.
using MessageKey = std::tuple<std::int64_t, std::string, std::string, std::string>;

std::string TextValue(const ColumnValue& value) {
    const std::string* text = value.text();
    return text ? *text : std::string();
}

// The key of a candidate from its column values, its texts decoded as the live rows' are.
MessageKey KeyOf(FileBytes b, std::int64_t dataStart, const LegacyWhatsAppCarving::Columns& columns,
                 std::uint32_t encoding) {
    MessageKey key;
    std::int64_t d = dataStart;
    for (std::size_t c = 0; c < columns.lengths.size(); ++c) {
        const std::string_view value = b.text(d, columns.lengths[c]);
        d += columns.lengths[c];
        const bool text = columns.kinds[c].first == "TEXT";
        const auto decoded = [&] { return FileText(value, encoding).value_or(std::string(value)); };
        if (c == kDateColumn) {
            std::get<0>(key) = std::llround(MessageSecondsOf(columns.kinds[c], value).value_or(0));
        } else if (text && c == kSenderColumn) {
            std::get<1>(key) = decoded();
        } else if (text && c == kReceiverColumn) {
            std::get<2>(key) = decoded();
        } else if (text && c == kTextColumn) {
            std::get<3>(key) = decoded();
        }
    }
    return key;
}

// The keys of the live messages of the file, read from its own pages.
std::set<MessageKey> LiveMessages(const std::string& path) {
    std::set<MessageKey> keys;
    if (path.empty()) return keys;
    const StoredTables tables(path);
    const auto columns = tables.columnsOf("ZWAMESSAGE");
    if (!columns) return keys;
    const auto indexOf = [&](std::string_view name) {
        return static_cast<std::size_t>(std::find(columns->begin(), columns->end(), name) - columns->begin());
    };
    const std::size_t date = indexOf("ZMESSAGEDATE"), from = indexOf("ZFROMJID"), to = indexOf("ZTOJID"),
                      text = indexOf("ZTEXT");
    tables.forEachRow("ZWAMESSAGE", {}, [&](StoredTables::Row&& row) {
        const auto value = [&](std::size_t column) {
            return column < row.values.size() ? row.values[column] : ColumnValue();
        };
        const ColumnValue seconds = value(date);
        keys.emplace(seconds.isNumber() ? std::llround(seconds.asDouble()) : 0, TextValue(value(from)),
                     TextValue(value(to)), TextValue(value(text)));
    });
    return keys;
}

}  // namespace

bool LegacyWhatsAppCarving::RecoverDeletedWhatsAppMsg_iOS7_0_2() {
    const LegacyRecovery::Database database = run_.readDatabase(DatabaseRole::WhatsApp);
    if (database.empty()) return false;
    const FileBytes b = database.bytes();
    const std::int64_t length = b.length();
    const std::uint32_t encoding = TextEncodingOf(b);
    const RowIdMap live = DAOs(run_.context()).GetAllWhatsAppRowID();
    const std::set<MessageKey> liveMessages = LiveMessages(run_.context().databasePath(DatabaseRole::WhatsApp));
    // A header in a live cell is a live row, even where the queries above cannot read it (a file
    // cut short inside the row's page).
    const LegacyLiveCells liveCells(b);
    // What the list holds, as the duplicate test reads it; this routine alone adds to it.
    std::vector<std::shared_ptr<WhatsApp>> deleted = run_.appDelegate().DeletedWhatsApp.snapshot();

    Columns columns;
    columns.lengths.reserve(kColumnCount);
    columns.kinds.reserve(kColumnCount);
    std::int64_t i = 0;
    while (i < length - 6) {
        if (!IsMessageHeader(b, i)) {
            ++i;
            continue;
        }
        if (run_.stopRequested()) break;

        // The descriptors of the 19 columns; a serial type of several bytes counts them all.
        columns.lengths.clear();
        columns.kinds.clear();
        std::int64_t serialBytes = kColumnCount;
        std::int64_t valueBytes = 0;
        for (std::int64_t c = 0; c < serialBytes; ++c) {
            const std::int32_t m = Constants::huffman_check(i + 1 + c, b);
            const std::int32_t serialType = m == 1 ? b[i + 1 + c] : Constants::huffman_calc(i + 1 + c, m, b);
            if (m > 1) {
                serialBytes += m - 1;
                c += m - 1;
            }
            Constants::ColumnDescriptor kind = Constants::getDataType(serialType);
            const std::int64_t bytes = std::stoll(kind.second);
            valueBytes += bytes;
            columns.lengths.push_back(bytes);
            columns.kinds.push_back(std::move(kind));
        }
        const std::int64_t dataStart = i + serialBytes + 1;
        const std::int64_t end = dataStart + valueBytes;
        const bool whole = b.has(dataStart, valueBytes);
        // The row id counts when the header's length and the payload's length before it confirm
        // it; a freed cell has the free-block head over those, and a row id read from the head
        // would name some other (often a live) row. A copy of a live row is then known by what
        // it holds.
        const std::int64_t headerLength = dataStart - (i - 1);
        const std::optional<std::int64_t> rowId =
            b[i - 1] == headerLength ? ConfirmedRowId(b, i - 1, headerLength + valueBytes) : std::nullopt;
        const bool isLive = liveCells.contains(i) || (rowId && live.count(std::to_string(*rowId)) != 0) ||
                            (whole && liveMessages.count(KeyOf(b, dataStart, columns, encoding)) != 0);

        // A candidate whose extent holds the next header was cut short by it.
        std::int64_t next = -1;
        for (std::int64_t q = i + 1; q < end - 1 && q < length; ++q) {
            if (IsMessageHeader(b, q)) {
                next = q;
                break;
            }
        }
        if (next >= 0) {
            if (whole && !isLive) GetValueForWhatsApp(dataStart, columns, b, deleted, encoding);
            i = next;
            continue;
        }
        if (!whole) {
            // Values running past the end of the file: no record.
            ++i;
            continue;
        }
        const auto message = BuildMessage(b, dataStart, columns, Build::Scan, encoding);
        if (!isLive) keep(message, deleted);
        i = end;
    }
    return false;
}

void LegacyWhatsAppCarving::GetValueForWhatsApp(std::int64_t dataStart, const Columns& columns, FileBytes bytes,
                                                std::vector<std::shared_ptr<WhatsApp>>& deleted,
                                                std::uint32_t encoding) {
    if (columns.lengths.size() != columns.kinds.size()) return;
    keep(BuildMessage(bytes, dataStart, columns, Build::Overlapping, encoding), deleted);
}

void LegacyWhatsAppCarving::keep(const std::shared_ptr<WhatsApp>& message,
                                 std::vector<std::shared_ptr<WhatsApp>>& deleted) {
    if (!message->zText() || message->zText()->empty() || !message->FromMsgID()) return;
    if (LegacyRecovery::isDuplicateWhatsAppmsg(message->zText(), message->MessageDate(), deleted)) return;
    message->setFromMsgID(BeforeDash(*message->FromMsgID()));
    deleted.push_back(message);
    run_.appDelegate().DeletedWhatsApp.append(message);
}
