#include "services/MessageJoinRecoverers.h"

#include "carving/SqLiteTableSignatures.h"
#include "database/MessageQueries.h"
#include "database/SqliteConnection.h"
#include "database/SqliteOwnTables.h"
#include "records/BrimleyAppDelegate.h"
#include "records/MessageTableRecords.h"
#include "carving/BTreePage.h"
#include "carving/IndexCells.h"
#include "carving/SQLiteUtils.h"
#include "carving/StoredTables.h"
#include "services/CarvedRecordCheck.h"
#include "services/SignatureFit.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace {

constexpr std::string_view kDomain = "HomeDomain";
constexpr std::string_view kDatabase = "sms.db";

// Width in bytes of the content of a serial type.
// Calls test with the value and first byte of every varint that could end exactly at end
// (inclusive): one to nine bytes whose last one has its high bit clear and whose others have it
// set. Stops at the first candidate for which test answers true.
template <class Test>
bool AnyVarintEndingAt(ByteView area, std::int64_t end, Test&& test) {
    if (end < 0 || end >= static_cast<std::int64_t>(area.size()) || (area[end] & 0x80))
        return false;
    for (std::int64_t length = 1; length <= 9 && end - length + 1 >= 0; ++length) {
        const std::int64_t first = end - length + 1;
        if (length > 1 && !(area[first] & 0x80)) break;  // a longer varint would include this byte
        std::uint64_t value = 0;
        const int taken = ReadVarint(area.data() + first, area.data() + end + 1, value);
        if (taken == length && test(value, first)) return true;
    }
    return false;
}

bool IsPrintableAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

bool IsWord(const OptString& text) {
    return text && !text->empty() && std::all_of(text->begin(), text->end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// A handle names a service ("SMS", "iMessage") and a country code by plain words, and an
// address without blanks; carved text that is not a handle (schema text, other rows) fails this.
bool LooksLikeHandle(const MessageHandle& handle, const OptString& country,
                     const OptString& service) {
    return handle.RowId() != 0 && MessageHandleSQLiteRecovery::IsValid(handle.Id()) &&
           !handle.Id()->empty() && handle.Id()->find(' ') == std::string::npos &&
           IsWord(country) && IsWord(service);
}

// Reads a handle id written as decimal text; -1 for anything else.
std::int64_t DecimalOrMinusOne(const OptString& text) {
    if (!text || text->empty() || text->size() > 18) return -1;
    std::int64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// ---- Handles ----

MessageHandleSQLiteRecovery::MessageHandleSQLiteRecovery(ScanContext context)
    : ScanRecoverer(std::move(context)) {}

bool MessageHandleSQLiteRecovery::IsValid(const OptString& text) {
    return text && IsPrintableAscii(*text);
}

void MessageHandleSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    // A layout no signature knows (iOS 12 and later add a column) is carved by the file's own
    // schema.
    setTablePatterns(CarvedRecordCheck::WithoutBlobTypes(
        PatternsForFile(signatures(), path, {kDomain, kDatabase, "HANDLE", "handle"},
                        SchemaPattern::LowerCaseName, context().stop)));
    carved_.clear();
    cellRowIds_.clear();
    addressesByRowId_.clear();
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    setRecoveredData(carved_);

    const auto live = SqliteConnection::OpenReadOnly(path);
    if (!live->isOpen()) return;
    bool tableAnswers = true;
    for (const auto& record : carved_) {
        const auto& handle = static_cast<const MessageHandle&>(*record);
        if (isCancelled()) return;
        // A failing query counts as no row; it fails alike for every handle, so it is asked once.
        bool stillLive = false;
        if (tableAnswers) {
            auto row = HandlesLike(*live, *handle.Id(), *handle.Country(), *handle.Service());
            tableAnswers = static_cast<bool>(row);
            stillLive = row.next();
        }
        if (!stillLive) RecoveredFiltered().push_back(record);
    }

    // The row ids of the handles passed on: from their cells' heads, else from the index.
    std::map<std::int64_t, std::set<std::string>> claims;
    std::vector<AddressAndService> unknown;
    for (const auto& record : RecoveredFiltered()) {
        const auto& handle = static_cast<const MessageHandle&>(*record);
        if (const auto cell = cellRowIds_.find(record.get()); cell != cellRowIds_.end())
            claims[cell->second].insert(*handle.Id());
        else
            unknown.emplace_back(*handle.Id(), *handle.Service());
    }
    if (!unknown.empty() && !isCancelled())
        for (const auto& [key, rowIds] : IndexedRowIds(path, unknown, context().stop))
            for (const std::int64_t rowId : rowIds) claims[rowId].insert(key.first);
    for (const auto& [rowId, addresses] : claims) {
        if (addresses.size() != 1 || rowId < 1) continue;
        // A row id a live handle holds is that handle's, whatever a stale copy says.
        if (tableAnswers) {
            auto row = HandleAddress(*live, rowId);
            if (row.next()) continue;
        }
        addressesByRowId_.emplace(rowId, *addresses.begin());
    }
}

std::map<MessageHandleSQLiteRecovery::AddressAndService, std::set<std::int64_t>>
MessageHandleSQLiteRecovery::IndexedRowIds(const std::string& path,
                                           const std::vector<AddressAndService>& wanted,
                                           std::stop_token stop) {
    std::map<AddressAndService, std::set<std::int64_t>> found;
    // Each key is the address and the service written one after the other; they are looked up
    // by their length first.
    std::vector<std::string> joined;
    joined.reserve(wanted.size());
    for (const auto& key : wanted) joined.push_back(key.first + key.second);
    std::map<std::size_t, std::unordered_map<std::string_view, std::size_t>> byLength;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!wanted[i].first.empty() && !wanted[i].second.empty())
            byLength[joined[i].size()].emplace(joined[i], i);
    if (byLength.empty()) return found;
    const StoredTables file(path);
    if (!file.readable()) return found;
    file.forEachIndexPage("handle", std::move(stop), [&](std::int64_t number, ByteView page) {
        const std::size_t first = static_cast<std::size_t>(BTreePage::HeaderOffset(number)) + 8;
        for (std::size_t p = first; p + 1 < page.size(); ++p) {
            const std::uint8_t serialType = page[p];
            if (serialType < 1 || serialType > 6) continue;
            const auto width = static_cast<std::size_t>(ContentWidth(serialType));
            for (const auto& [length, keys] : byLength) {
                if (p + 1 + length + width > page.size()) break;
                const std::string_view bytes(reinterpret_cast<const char*>(page.data() + p + 1),
                                             length);
                const auto key = keys.find(bytes);
                if (key == keys.end()) continue;
                // The entry's values from the key on: the address and the service read as one
                // text, then the row id.
                const std::uint64_t types[] = {2 * length + 13, serialType};
                if (const auto rowId = IndexCells::ReadValues(page, static_cast<std::int64_t>(p + 1),
                                                              types, 1)
                                           .rowId)
                    found[wanted[key->second]].insert(*rowId);
            }
        }
    });
    return found;
}

std::shared_ptr<baseRecoveryObject> MessageHandleSQLiteRecovery::GetNewRecoveryObject() {
    fingerprint_.clear();
    country_.reset();
    service_.reset();
    return std::make_shared<MessageHandle>();
}

void MessageHandleSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                            const TablePattern& tablePattern) {
    fingerprint_.add(object);
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    auto& handle = static_cast<MessageHandle&>(*currentRecord());
    const std::string& name = *mapped;
    if (name == "id")
        handle.setId(getStringFromValue(object));
    else if (name == "country")
        country_ = getStringFromValue(object);
    else if (name == "service")
        service_ = getStringFromValue(object);
}

void MessageHandleSQLiteRecovery::addRecoveredObject() {
    // A record cut by the end of its area holds pieces of other bytes.
    if (!currentRecord() || !currentRecordIsComplete()) return;
    const bool looks =
        LooksLikeHandle(static_cast<const MessageHandle&>(*currentRecord()), country_, service_);
    if (helping_) {
        if (looks)
            found_.push_back({currentRecord(), fingerprint_.digest(), std::move(country_),
                              std::move(service_), currentCellRowId()});
        else
            found_.push_back({nullptr, fingerprint_.digest(), {}, {}, {}});
        return;
    }
    if (!sightings_.firstSighting(fingerprint_) || !looks) return;
    take(currentRecord(), std::move(country_), std::move(service_), currentCellRowId());
}

void MessageHandleSQLiteRecovery::take(const std::shared_ptr<baseRecoveryObject>& record,
                                       OptString country, OptString service,
                                       std::optional<std::int64_t> cellRowId) {
    auto& handle = static_cast<MessageHandle&>(*record);
    handle.setCountry(std::move(country));
    handle.setService(std::move(service));
    if (cellRowId) cellRowIds_.emplace(record.get(), *cellRowId);
    carved_.push_back(record);
}

std::unique_ptr<AbstractSqLiteRecovery> MessageHandleSQLiteRecovery::NewWalkHelper() {
    auto helper = std::make_unique<MessageHandleSQLiteRecovery>(context());
    helper->helping_ = true;
    return helper;
}

void MessageHandleSQLiteRecovery::TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) {
    std::vector<Found>& found = static_cast<MessageHandleSQLiteRecovery&>(helper).found_;
    for (Found& record : found)
        if (sightings_.firstSighting(record.digest) && record.record)
            take(record.record, std::move(record.country), std::move(record.service),
                 record.cellRowId);
    found.clear();
}

// ---- Whole-page search ----

MessageWholePageRecovery::MessageWholePageRecovery(ScanContext context)
    : ScanRecoverer(std::move(context)) {
    // A record is taken once however often it is seen, so a page searched whole by the walk
    // is not searched again by the sweeps.
    setSearchesWholePagesOnce(true);
}

void MessageWholePageRecovery::takeCurrent() {
    // A taker keeps what it takes of a record seen again without the sightings (MessageLinks
    // keeps a link once): each page is searched once, so only a copy of the same bytes
    // elsewhere is seen again.
    if (taker_) {
        taker_(*currentRecord());
        return;
    }
    if (!firstSighting()) return;
    RecoveredFiltered().push_back(currentRecord());
}

bool MessageWholePageRecovery::IsFramedRecord(ByteView area, const SQLiteTableHeaderInfo& info) {
    if (!info.Valid || info.HeaderTruncated || info.Header.empty()) return false;
    const std::int64_t start = info.HeaderStartIndex;
    const std::int64_t headerLength = info.headerDataTaken;
    const auto size = static_cast<std::int64_t>(area.size());
    // Position 0 is the header-length byte: records this small have a one-byte header length.
    if (start < 0 || start >= size || headerLength >= 0x80 || area[start] != headerLength)
        return false;
    std::int64_t payload = headerLength;
    for (std::size_t i = 1; i < info.Header.size(); ++i)
        payload += ContentWidth(info.Header[i].first);
    if (start + payload > size) return false;
    auto isPayload = [&](std::uint64_t value, std::int64_t) {
        return value == static_cast<std::uint64_t>(payload);
    };
    // An index cell: the payload length, then the record.
    if (AnyVarintEndingAt(area, start - 1, isPayload)) return true;
    // A table cell: the payload length, the row id, then the record.
    return AnyVarintEndingAt(area, start - 1, [&](std::uint64_t, std::int64_t rowIdStart) {
        return AnyVarintEndingAt(area, rowIdStart - 1, isPayload);
    });
}

bool MessageWholePageRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                            std::int64_t) {
    return IsFramedRecord(area, info);
}

void MessageWholePageRecovery::setSignature(std::string_view table) {
    const auto catalogue = context().signatures;
    if (catalogue)
        setPatternsFromSignature(kDomain, kDatabase, table, catalogue.get());
    else
        setTablePatterns(std::vector<TablePattern>{});
}

class MessageWholePageRecovery::SharedLivePairs {
public:
    // The pairs of the file at path that the walks running now share; new when none does.
    static std::shared_ptr<SharedLivePairs> ForFile(const std::string& path) {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<SharedLivePairs>> files;
        std::lock_guard lock(mutex);
        std::erase_if(files, [](const auto& file) { return file.second.expired(); });
        std::weak_ptr<SharedLivePairs>& slot = files[path];
        std::shared_ptr<SharedLivePairs> shared = slot.lock();
        if (!shared) {
            shared = std::make_shared<SharedLivePairs>();
            slot = shared;
        }
        return shared;
    }

    // The table's pairs, read by read() for the first walk that asks; a walk that asks while
    // they are read waits for them.
    template <class Read>
    const LivePairs& of(std::string_view table, Read&& read) {
        std::lock_guard lock(mutex_);
        auto found = tables_.find(table);
        if (found == tables_.end()) found = tables_.emplace(std::string(table), read()).first;
        return found->second;
    }

private:
    std::mutex mutex_;
    // A map's entries stay where they are while others are added.
    std::map<std::string, LivePairs, std::less<>> tables_;
};

void MessageWholePageRecovery::openLiveDatabase(const std::string& path) {
    // Asked by this walk's thread only.
    live_ = SqliteConnection::OpenReadOnly(path, SqliteConnection::Use::OneThread);
    sharedPairs_ = SharedLivePairs::ForFile(path);
}

bool MessageWholePageRecovery::liveRowExists(std::string_view sql,
                                             const std::vector<ColumnValue>& args) const {
    if (!live_ || !live_->isOpen() || unanswerable_.count(std::string(sql))) return false;
    auto row = live_->executeQuery(sql, args);
    // A file without the table (an older layout) answers no statement on it; asking again for
    // every record would only fill the log.
    if (!row) unanswerable_.insert(std::string(sql));
    return row.next();
}

bool MessageWholePageRecovery::liveLinkExists(std::string_view table, std::int64_t chat,
                                              std::int64_t other) const {
    const ChatLinkTable& links = ChatLinkTableNamed(table);
    // Both ids in one number, where both are row ids below 2^32, as every phone's are.
    const auto packed = [](std::int64_t a, std::int64_t b) -> std::optional<std::uint64_t> {
        constexpr std::int64_t kLimit = std::int64_t{1} << 32;
        if (a < 0 || b < 0 || a >= kLimit || b >= kLimit) return std::nullopt;
        return static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint64_t>(b);
    };
    auto found = livePairs_.find(table);
    if (found == livePairs_.end()) {
        const auto readPairs = [&] {
            LivePairs read;
            if (live_ && live_->isOpen()) {
                auto rows = ChatLinkPairs(*live_, links);
                read.whole = static_cast<bool>(rows);
                while (read.whole && rows.next()) {
                    const ColumnValue a = rows.valueForColumn("chat"), b = rows.valueForColumn("other");
                    // NULL equals nothing; a value of another kind compares as SQLite compares
                    // it, and a larger id does not pack, so such a table is asked row by row.
                    if (a.isNull() || b.isNull()) continue;
                    const auto pair = a.isInteger() && b.isInteger()
                                          ? packed(a.asInteger(), b.asInteger())
                                          : std::nullopt;
                    if (!pair) read.whole = false;
                    else read.pairs.push_back(*pair);
                }
                // A table that could not be read to its end (damaged pages) is asked through
                // its index, as far as that goes.
                if (rows.failed()) read.whole = false;
            }
            if (!read.whole) read.pairs.clear();
            std::sort(read.pairs.begin(), read.pairs.end());
            read.pairs.shrink_to_fit();
            return read;
        };
        // A walk that opened no file through openLiveDatabase keeps pairs of its own.
        if (!sharedPairs_) sharedPairs_ = std::make_shared<SharedLivePairs>();
        found = livePairs_.emplace(std::string(table), &sharedPairs_->of(table, readPairs)).first;
    }
    const LivePairs& live = *found->second;
    if (live.whole) {
        const auto pair = packed(chat, other);
        return pair && std::binary_search(live.pairs.begin(), live.pairs.end(), *pair);
    }
    const LiveStatement link = LiveChatLink(links, chat, other);
    return liveRowExists(link.sql, link.args);
}

// ---- chat_message_join ----

void MessageChatMessageJoinSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setFullDBPath(path);
    _maxMessageRowId = getMaxRowIdforTable("message");
    _maxChatRowId = getMaxRowIdforTable("chat");
    setSignature("ChatMessageJoin");
    openLiveDatabase(path);
    AbstractSQLiteRecoveryFullSearch::DoRecoveryPath(path);
}

std::shared_ptr<baseRecoveryObject> MessageChatMessageJoinSQLiteRecovery::GetNewRecoveryObject() {
    return freshRecord<ChatMessageJoin>();
}

void MessageChatMessageJoinSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                                     const TablePattern& tablePattern) {
    noteValue(object);
    if (!currentRecord()) return;
    for (const auto& mapping : tablePattern.AttributesMapping()) {
        markCurrentMapped();
        if (mapping.Column() != column || !mapping.Name()) continue;
        if (*mapping.Name() == "chatId")
            currentRecord()->setChatId(object.asInteger());
        else if (*mapping.Name() == "messageId")
            currentRecord()->setMessageId(object.asInteger());
    }
}

void MessageChatMessageJoinSQLiteRecovery::addRecoveredObject() {
    const bool mapped = currentWasMapped();
    if (!mapped || !currentRecord()) return;
    const std::int64_t chat = currentRecord()->ChatId();
    const std::int64_t message = currentRecord()->MessageId();
    if (!WithinSequence(chat, _maxChatRowId) || !WithinSequence(message, _maxMessageRowId)) return;
    // A chat_handle_join record has the same bytes; one that the live file holds as such and not
    // as a message link is that.
    if (!liveLinkExists("chat_message_join", chat, message) &&
        liveLinkExists("chat_handle_join", chat, message))
        return;
    takeCurrent();
}

// ---- Message GUIDs ----

void MessageGuidAndRowIdConnectionSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setFullDBPath(path);
    _maxMessageRowId = getMaxMessageRowId();
    setSignature("MessageGuidAndRowIdConnection");
    AbstractSQLiteRecoveryFullSearch::DoRecoveryPath(path);
}

std::int32_t MessageGuidAndRowIdConnectionSQLiteRecovery::getMaxMessageRowId() const {
    const auto connection = SqliteConnection::OpenReadOnly(fullDBPath());
    if (!connection->isOpen()) return -1;
    return AutoincrementSequence(*connection, "message");
}

std::shared_ptr<baseRecoveryObject>
MessageGuidAndRowIdConnectionSQLiteRecovery::GetNewRecoveryObject() {
    return freshRecord<MessageGuidRowId>();
}

void MessageGuidAndRowIdConnectionSQLiteRecovery::FillModel(std::int64_t column,
                                                            const ColumnValue& object,
                                                            const TablePattern& tablePattern) {
    noteValue(object);
    if (!currentRecord()) return;
    auto& link = static_cast<MessageGuidRowId&>(*currentRecord());
    for (const auto& mapping : tablePattern.AttributesMapping()) {
        if (mapping.Column() != column || !mapping.Name()) continue;
        markCurrentMapped();
        if (*mapping.Name() == "RowId")
            link.setRowId(object.asInteger());
        else if (*mapping.Name() == "Guid")
            link.setGuid(object.text() ? OptString(*object.text()) : std::nullopt);
    }
}

void MessageGuidAndRowIdConnectionSQLiteRecovery::addRecoveredObject() {
    const bool mapped = currentWasMapped();
    if (!mapped || !currentRecord()) return;
    const auto& link = static_cast<const MessageGuidRowId&>(*currentRecord());
    const OptString& guid = link.Guid();
    if (!guid || guid->size() != 36 ||
        !IsGuidAsciiValue(
            ByteView(reinterpret_cast<const std::uint8_t*>(guid->data()), guid->size())))
        return;
    if (!WithinSequence(link.RowId(), _maxMessageRowId)) return;
    takeCurrent();
}

// ---- Chat GUIDs ----

OptString MessageChatGuidAndChatIdHandleConnectionSQLiteRecovery::PartnerOfChatGuid(
    const OptString& guid) {
    if (!guid || guid->empty()) return std::nullopt;
    const auto separator = guid->rfind(';');
    if (separator == std::string::npos || separator == 0 || separator + 1 >= guid->size())
        return std::nullopt;
    return guid->substr(separator + 1);
}

void MessageChatGuidAndChatIdHandleConnectionSQLiteRecovery::DoRecoveryPath(
    const std::string& path) {
    setFullDBPath(path);
    _maxChatRowId = getMaxRowIdforTable("chat");
    setSignature("MessageChatGuidAndChatIdHandleConnection");
    AbstractSQLiteRecoveryFullSearch::DoRecoveryPath(path);
}

std::shared_ptr<baseRecoveryObject>
MessageChatGuidAndChatIdHandleConnectionSQLiteRecovery::GetNewRecoveryObject() {
    return freshRecord<MessageChatGuidAndChatIdHandleConnection>();
}

void MessageChatGuidAndChatIdHandleConnectionSQLiteRecovery::FillModel(
    std::int64_t column, const ColumnValue& object, const TablePattern& tablePattern) {
    noteValue(object);
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    markCurrentMapped();
    auto& chat = static_cast<MessageChatGuidAndChatIdHandleConnection&>(*currentRecord());
    if (*mapped == "RowId") {
        chat.setRowId(object.asInteger());
    } else if (*mapped == "Guid") {
        chat.setGuid(object.text() ? OptString(*object.text()) : std::nullopt);
        if (OptString partner = PartnerOfChatGuid(chat.Guid())) chat.setId(std::move(partner));
    }
}

void MessageChatGuidAndChatIdHandleConnectionSQLiteRecovery::addRecoveredObject() {
    const bool mapped = currentWasMapped();
    if (!mapped || !currentRecord()) return;
    const auto& chat =
        static_cast<const MessageChatGuidAndChatIdHandleConnection&>(*currentRecord());
    const OptString& guid = chat.Guid();
    // A chat GUID always names its service and style ("SMS;-;..."); one ending in "-" was cut.
    if (!guid || guid->find(';') == std::string::npos || guid->back() == '-' ||
        !IsPrintableAscii(*guid))
        return;
    if (!WithinSequence(chat.RowId(), _maxChatRowId)) return;
    takeCurrent();
}

// ---- chat_handle_join ----

void MessageChatHandleJoinSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setFullDBPath(path);
    _maxChatRowId = getMaxRowIdforTable("chat");
    maxHandleRowId_ = MaxRowIdOfTable(path, "handle");
    setSignature("ChatHandleJoin");
    openLiveDatabase(path);
    AbstractSQLiteRecoveryFullSearch::DoRecoveryPath(path);
}

std::shared_ptr<baseRecoveryObject> MessageChatHandleJoinSQLiteRecovery::GetNewRecoveryObject() {
    return freshRecord<ChatHandleJoin>();
}

void MessageChatHandleJoinSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                                    const TablePattern& tablePattern) {
    noteValue(object);
    if (!currentRecord()) return;
    auto& join = static_cast<ChatHandleJoin&>(*currentRecord());
    for (const auto& mapping : tablePattern.AttributesMapping()) {
        if (mapping.Column() != column || !mapping.Name()) continue;
        markCurrentMapped();
        if (*mapping.Name() == "chatId")
            join.setChatId(object.asInteger());
        else if (*mapping.Name() == "handleId")
            join.setHandleId(std::to_string(object.asInteger()));
    }
}

void MessageChatHandleJoinSQLiteRecovery::addRecoveredObject() {
    const bool mapped = currentWasMapped();
    if (!mapped || !currentRecord()) return;
    const auto& join = static_cast<const ChatHandleJoin&>(*currentRecord());
    const std::int64_t chat = join.ChatId();
    const std::int64_t handle = DecimalOrMinusOne(join.HandleId());
    if (!WithinSequence(chat, _maxChatRowId) || !WithinSequence(handle, maxHandleRowId_)) return;
    // A chat_message_join record has the same bytes; one that the live file holds as such and not
    // as a handle link is that.
    if (!liveLinkExists("chat_handle_join", chat, handle) &&
        liveLinkExists("chat_message_join", chat, handle))
        return;
    takeCurrent();
}

bool MessageHandleSQLiteRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                               std::int64_t contentShift) {
    return recordCheck_.looksWritten(area, info, contentShift, textEncoding());
}
