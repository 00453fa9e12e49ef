#include "services/MessageRecoverers.h"

#include "carving/IndexCells.h"
#include "carving/SqLiteTableSignatures.h"
#include "carving/StoredTables.h"
#include "common/DateUtils.h"
#include "common/StringUtils.h"
#include "database/DAOs.h"
#include "database/FMDBUtils.h"
#include "database/GenerateSMSObject.h"
#include "database/LiveMessageKeys.h"
#include "common/OnceEvent.h"
#include "database/MessageQueries.h"
#include "database/SqliteConnection.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Message.h"
#include "records/RecordKey.h"
#include "records/SMS.h"
#include "services/CarvedRecordCheck.h"
#include "services/LiveTableReader.h"
#include "services/SignatureFit.h"
#include "common/TypedStream.h"
#include "common/WorkPool.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>

namespace {

constexpr std::string_view kDomain = "HomeDomain";
constexpr std::string_view kDatabase = "sms.db";
constexpr std::string_view kTable = "MESSAGE";

// The message table's date columns count nanoseconds from iOS 11 on; no date in seconds comes
// near 10^11.
double AppleSecondsOf(double value) {
    return std::fabs(value) >= 1e11 ? std::trunc(value / 1e9) : value;
}

std::unique_ptr<DAOs> QueriesOn(const std::string& path, const ScanContext& context) {
    return std::make_unique<DAOs>(std::make_shared<FMDBUtils>(path), context);
}

// The carved value of a text column: a text as it is, a number as its decimal text.
OptString TextOf(const ColumnValue& value) {
    return AbstractSqLiteRecovery::getStringFromValue(value);
}

// The columns that every message recoverer maps the same way; false for the date columns and
// names it does not know.
bool FillCommonColumn(Message& message, const std::string& name, const ColumnValue& value) {
    if (name == "guid") {
        message.setGuid(TextOf(value));
    } else if (name == "text") {
        message.setText(TextOf(value));
    } else if (name == "handle_id") {
        if (value.isNumber()) message.setHandleId(value.asInteger());
    } else if (name == "service") {
        message.setService(TextOf(value));
    } else if (name == "account") {
        message.setAccount(TextOf(value));
    } else if (name == "account_guid") {
        message.setAccountGuid(TextOf(value));
    } else if (name == "address") {
        message.setAddress(TextOf(value));
    } else if (name == "flags") {
        if (!value.isNumber()) return true;
        const auto flags = static_cast<std::int32_t>(value.asInteger());
        message.setFlags(flags);
        // Sent, and the two kinds of failed sending.
        if (flags == 3 || flags == 33 || flags == 35) message.setIsFromMe(true);
    } else if (name == "is_from_me") {
        if (value.isNumber()) message.setIsFromMe(value.asInteger() != 0);
    } else {
        return false;
    }
    return true;
}

bool Blank(const OptString& text) {
    return !text || text->find_first_not_of(' ') == std::string::npos;
}

// Whether a carved GUID is one: 36 characters in the form 8-4-4-4-12. A GUID cut short by the
// end of its area (a stale row whose freeblock a newer cell took the rest of), or another
// column read in its place, is none.
bool IsWholeGuid(const OptString& guid) {
    return guid && guid->size() == 36 &&
           AbstractSqLiteRecovery::IsGuidAsciiValue(
               ByteView(reinterpret_cast<const std::uint8_t*>(guid->data()), guid->size()));
}

// The front of a text up to its first byte that no written text holds (a control character
// other than tab, line feed, carriage return and the unit and record separators), without a
// character that is cut there.
std::string WrittenFront(const std::string& text) {
    const auto written = [](unsigned char c) {
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == 0x1E || c == 0x1F;
    };
    std::size_t end = 0;
    while (end < text.size() && written(static_cast<unsigned char>(text[end]))) ++end;
    // A UTF-8 sequence whose last bytes are missing is dropped whole.
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && end - lead < 3)
        --lead;
    if (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0xC0) {
        const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        if (end - (lead - 1) < length) end = lead - 1;
    }
    return text.substr(0, end);
}

using Keys = LiveMessageKeys;

// Where the column of that (lower-case) name is among the names, compared without case; the
// number of names when it is not there.
std::size_t ColumnIndex(const std::vector<std::string>& names, std::string_view wanted) {
    const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return std::equal(
            name.begin(), name.end(), wanted.begin(), wanted.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
    return static_cast<std::size_t>(at - names.begin());
}

// The columns of the widest pattern that holds whole rows (the row id first, a GUID among
// them), and the fewest columns of such a pattern.
std::pair<std::vector<std::string>, std::size_t> WidestRowLayout(
    const std::vector<TablePattern>& patterns) {
    std::vector<std::string> layout;
    std::size_t fewest = 0;
    for (const TablePattern& pattern : patterns) {
        std::vector<std::string> names = pattern.columnNames();
        if (ColumnIndex(names, "rowid") != 0 || ColumnIndex(names, "guid") >= names.size())
            continue;
        fewest = fewest == 0 ? names.size() : std::min(fewest, names.size());
        if (names.size() > layout.size()) layout = std::move(names);
    }
    return {std::move(layout), fewest};
}

}  // namespace

// ---- iOS 6 and later ----

MessagesSQLiteRecovery::MessagesSQLiteRecovery(ScanContext context)
    : MessageTableRecovery(std::move(context)) {}

MessagesSQLiteRecovery::~MessagesSQLiteRecovery() = default;

std::string MessagesSQLiteRecovery::CarvedDateText(double value) {
    return DateUtils::doubleIOSDateTimeToString(AppleSecondsOf(value));
}

void MessagesSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    // A layout no signature knows (iOS 10 and later) is carved by the file's own schema.
    setTablePatterns(PatternsForFile(signatures(), path, {kDomain, kDatabase, kTable, "message"},
                                     SchemaPattern::LowerCaseName, context().stop));
    ownSchema_ = CarvedByOwnSchema(signatures(), path, {kDomain, kDatabase, kTable, "message"});
    daos_ = QueriesOn(path, context());
    // Asked by this run's thread only, record by record.
    live_ = SqliteConnection::OpenReadOnly(path, SqliteConnection::Use::OneThread);
    guidLookupFails_ = false;
    path_ = path;
    storedRows_.reset();
    cut_.clear();
    waiting_.clear();
    undecided_.clear();
    listedBefore_ = results().DeletedSMS.snapshot();
    // The live rows take about as long to read as a good part of the walk: they are read
    // beside it, and the walk's first records wait for them.
    // A stop ends that reading too (what it read stands: nothing more is listed then).
    // Whoever waits for them first reads them on its own thread where no thread of the pool
    // has begun to (the walk itself may be a task of the pool).
    if (readingStoredRows_.valid()) {
        try {
            readingStoredRows_.wait();
        } catch (...) {
        }
    }
    // What the indexes name needs no live row: read from the start, beside the walk.
    indexReading_ = StartIndexReading(path, context().stop);
    // The live list of the same file hands over the keys of the rows it read; where it is still
    // reading them, the reading of the live rows begins once it has.
    awaitingKeys_ = true;
    startReadingStoredRows(false);

    AbstractSqLiteRecovery::DoRecoveryPath(path);
    decideUndecided(true);

    // A record cut short is worth keeping only when it still says something, and worth listing
    // only when no whole copy of the same message was listed.
    for (const auto& [message, facts] : cut_) {
        if (isCancelled()) break;
        if (facts.guidAndTextEmpty || facts.saysNothing) continue;
        keep(message, facts);
    }
    cut_.clear();
    // Whatever waited for the carved handles is listed now, stopped or not: it was found.
    listWaiting(true);
}

MessagesSQLiteRecovery::CarvedFacts MessagesSQLiteRecovery::FactsOf(const Message& message) {
    CarvedFacts facts;
    const OptString text = message.Text();
    if (const auto key = Keys::CopyKey(text, message.OriginalDate(), message.HandleId()))
        facts.copyKey = HashSet::HashOf(*key);
    const OptString guid = message.Guid();
    // A carved row without GUID, text or a date that can be shown (none, or one that is no
    // moment yet passed) holds nothing that tells a message: a stale or misread copy, never a
    // message to list.
    facts.saysNothing = !IsWholeGuid(guid) && Blank(text) && Blank(message.Date());
    facts.guidAndTextEmpty = StringUtils::IsNullOrEmpty(guid) && StringUtils::IsNullOrEmpty(text);
    return facts;
}

void MessagesSQLiteRecovery::keep(const std::shared_ptr<Message>& message,
                                  const CarvedFacts& facts) {
    RecoveredFiltered().push_back(message);
    // A copy of a live message (pages are searched whole too, and the phone leaves older copies
    // of rows it rewrites) is no deleted message. Its texts are asked for again only by the
    // attribution and the screens.
    const OptString guid = message->Guid();
    if (isLive(guid) || isCopyOfLive(*message, facts) || isListed(guid)) {
        message->spillTexts();
        return;
    }
    list(message);
}

bool MessagesSQLiteRecovery::isLiveOrListed(const OptString& guid) const {
    return isLive(guid) || isListed(guid);
}

bool MessagesSQLiteRecovery::isListed(const OptString& guid) const {
    return guid && results().AllDeletedSMS.containsKey(*guid, &SMS::GuidKey);
}

bool MessagesSQLiteRecovery::isLive(const OptString& guid) const {
    if (!guid) return false;
    // A stopped reading of the live rows cannot tell: taken as live, nothing more is listed.
    if (storedRows().stopped) return true;
    // The table's own rows answer first: for a copy of a live row (most of what a walk over
    // the pages finds) no list and no statement is asked.
    if (storedRows().guids.contains(*guid)) return true;
    // The carved file's own message table answers by its GUID index.
    if (live_ && live_->isOpen() && !guidLookupFails_) {
        if (const StoredRows& stored = storedRows(); stored.indexedGuidsRead)
            return stored.indexedGuids.contains(*guid);
        auto row = MessageWithGuid(*live_, *guid);
        if (row.next()) return true;
        // SQLite cannot answer: a message table without GUIDs (before iOS 6), or a file it
        // cannot read. It fails alike for every message.
        if (!row || row.failed()) guidLookupFails_ = true;
        // A damaged index answers "no row" without an error, so the table itself (its rows
        // read whole, and the file's own pages) was asked above.
        if (!guidLookupFails_) return false;
    }
    // The live list is read from the same file, through SQLite: every message of it is a row
    // that the reads above hold, wherever SQLite could read the file. Only where it could not
    // is the list asked; its GUID index is not built for nothing on every scan. A stop before
    // the list is read lists nothing more.
    if (!context().awaitLiveRows()) return true;
    return results().AllSMSContent.containsKey(*guid, &SMS::GuidKey);
}

bool MessagesSQLiteRecovery::isCopyOfLive(const Message& message,
                                          const CarvedFacts& facts) const {
    if (storedRows().stopped) return true;
    if (facts.copyKey && storedRows().copies.containsHash(*facts.copyKey)) return true;
    // Its other columns may be gone too (the page's later cells written over them): a GUID
    // that one damaged character keeps from a live row's is that row's.
    if (!message.Guid()) return false;
    const auto repairs = Keys::GuidRepairs(*message.Guid());
    return std::any_of(repairs.begin(), repairs.end(),
                       [&](const std::string& guid) { return isLive(guid); });
}

bool MessagesSQLiteRecovery::startReadingStoredRows(bool wait) const {
    if (!awaitingKeys_) return true;
    if (const auto& handed = context().liveMessageKeys; handed && !handed->isSet()) {
        if (!wait) return false;
        if (!handed->wait(context().stop)) {
            // Stopped before the live rows were read: nothing more is listed.
            awaitingKeys_ = false;
            StoredRows none;
            none.stopped = true;
            storedRows_ = std::move(none);
            return false;
        }
    }
    awaitingKeys_ = false;
    readStoredRows_ = std::make_shared<StoredRows>();
    readingStoredRows_ = WorkPool::Shared().start(
        [path = path_, layout = WidestRowLayout(tablePatterns()), stop = context().stop,
         into = readStoredRows_, listed = LiveMessageKeys::Take(path_),
         indexes = indexReading_]() mutable {
            const SqliteStopScope scope(stop);
            *into = ReadStoredRows(path, layout.first, layout.second, std::move(listed), std::move(indexes));
        });
    indexReading_.reset();
    return true;
}

bool MessagesSQLiteRecovery::storedRowsReady() const {
    if (!startReadingStoredRows(false)) return storedRows_.has_value();
    return storedRows_ || !readingStoredRows_.valid() || readingStoredRows_.ready();
}

const MessagesSQLiteRecovery::StoredRows& MessagesSQLiteRecovery::storedRows() const {
    startReadingStoredRows(true);
    if (readingStoredRows_.valid()) {
        readingStoredRows_.wait();
        storedRows_ = std::move(*readStoredRows_);
        readStoredRows_.reset();
    }
    if (storedRows_) return *storedRows_;
    const auto layout = WidestRowLayout(tablePatterns());
    return storedRows_.emplace(ReadStoredRows(path_, layout.first, layout.second, nullptr, nullptr));
}

const MessagesSQLiteRecovery::IndexedRows& MessagesSQLiteRecovery::IndexReading::wait() {
    guids.wait();
    rowIds.wait();
    return rows;
}

std::shared_ptr<MessagesSQLiteRecovery::IndexReading> MessagesSQLiteRecovery::StartIndexReading(
    const std::string& path, const std::stop_token& stop) {
    auto reading = std::make_shared<IndexReading>();
    IndexedRows& rows = reading->rows;
    reading->guids = WorkPool::Shared().start([path, stop, &rows] {
        const SqliteStopScope scope(stop);
        ReadIndexedGuids(path, rows);
    });
    reading->rowIds = WorkPool::Shared().start([path, stop, &rows] {
        const SqliteStopScope scope(stop);
        ReadIndexedRowIds(path, rows);
    });
    return reading;
}

void MessagesSQLiteRecovery::ReadIndexedGuids(const std::string& path, IndexedRows& into) {
    // What a look-up by GUID finds, for every GUID at once: in GUID order, SQLite reads the
    // column's index alone.
    const auto live = SqliteConnection::OpenReadOnly(path);
    if (!live || !live->isOpen()) return;
    auto indexed = IndexedMessageGuids(*live);
    if (!indexed) return;
    while (indexed.next())
        if (const OptString guid = indexed.stringForColumn("guid")) into.guids.push_back(HashSet::HashOf(*guid));
    into.guidsRead = !indexed.failed();
}

void MessagesSQLiteRecovery::ReadIndexedRowIds(const std::string& path, IndexedRows& into) {
    // Every index names each row again: the set is put in order now and then, so that it holds
    // each row id about once.
    constexpr std::size_t kSealEvery = std::size_t{1} << 20;
    std::size_t unsealed = 0;
    StoredTables(path).forEachIndexedRowId("message", SqliteStopScope::current(), [&](std::int64_t rowId) {
        into.rowIds.add(rowId);
        if (++unsealed == kSealEvery) {
            into.rowIds.seal();
            unsealed = 0;
        }
    });
    into.rowIds.seal();
}

MessagesSQLiteRecovery::StoredRows MessagesSQLiteRecovery::ReadStoredRows(
    const std::string& path, const std::vector<std::string>& layout, std::size_t fewest,
    std::shared_ptr<LiveMessageKeys> given, std::shared_ptr<IndexReading> indexes) {
    if (!indexes) {
        indexes = std::make_shared<IndexReading>();
        ReadIndexedGuids(path, indexes->rows);
        ReadIndexedRowIds(path, indexes->rows);
    }
    StoredRows stored;
    // Each step ends on a stop; the rest (putting millions of keys in order among it) is left.
    const std::stop_token stop = SqliteStopScope::current();
    const auto stopped = [&] { return stored.stopped = stop.stop_requested(); };
    const auto live = SqliteConnection::OpenReadOnly(path, SqliteConnection::Use::OneThread);
    const auto keep = [&stored](const OptString& guid, const OptString& text,
                                const ColumnValue& date, const ColumnValue& handle) {
        if (guid) {
            stored.guids.add(*guid);
            // A live row whose own GUID lost a character: a copy that kept it sound is its copy.
            for (const std::string& repair : Keys::GuidRepairs(*guid)) stored.guids.add(repair);
        }
        if (const auto key = Keys::CopyKey(text, date.asDouble(), Keys::HandleOf(handle)))
            stored.copies.add(*key);
    };
    // The table read past its indexes: its b-tree as SQLite reads it, as far as it goes. The
    // live list has read it whole already where it hands its keys over.
    const bool readWhole = given && given->whole;
    if (readWhole) {
        stored.guids.adopt(std::move(given->guids));
        stored.copies.adopt(std::move(given->copies));
        for (const std::int64_t rowId : given->rowIds) stored.rowIds.add(rowId);
        given.reset();
    }
    if (live && live->isOpen()) {
        if (!readWhole) {
            auto rows = MessageKeysPastIndexes(*live);
            while (rows.next()) {
                if (const auto rowId = rows.valueForColumn("ROWID"); rowId.isInteger())
                    stored.rowIds.add(rowId.asInteger());
                keep(rows.stringForColumn("guid"), rows.stringForColumn("text"),
                     rows.valueForColumn("date"), rows.valueForColumn("handle_id"));
            }
        }
        if (stopped()) return stored;
        stored.guids.seal();
        stored.copies.seal();
        // isLive asks the GUID index only of a GUID that no row read holds, so only the GUIDs
        // the index alone knows are kept.
        const IndexedRows& indexed = indexes->wait();
        std::vector<std::uint64_t> indexOnly;
        for (const std::uint64_t guid : indexed.guids)
            if (!stored.guids.containsHash(guid)) indexOnly.push_back(guid);
        stored.indexedGuids.adopt(std::move(indexOnly));
        stored.indexedGuidsRead = indexed.guidsRead;
        if (stopped()) return stored;
        stored.indexedGuids.seal();
    }
    // The pages and the indexes below name mostly the same rows again: only what SQLite did not
    // read is added, so the lists do not grow with every index of the table.
    stored.rowIds.seal();
    const auto addRowId = [&stored](std::int64_t rowId) { stored.rowIds.add(rowId); };
    // The file's own pages, leaves cut off from the b-tree included. Where the schema no longer
    // names the table or one of its columns (its entry damaged), the rows and columns are found
    // by the layout of the widest carving pattern that holds whole rows.
    const auto keepRows = [&](const std::vector<std::string>& names, const auto& read) {
        const auto indexOf = [&](std::string_view name) {
            const std::size_t at = ColumnIndex(names, name);
            return at < names.size() ? at : ColumnIndex(layout, name);
        };
        const std::size_t guid = indexOf("guid"), text = indexOf("text"), date = indexOf("date"),
                          handle = indexOf("handle_id");
        const ColumnValue none;
        read([&](StoredTables::Row&& row) {
            const auto value = [&](std::size_t at) -> const ColumnValue& {
                return at < row.values.size() ? row.values[at] : none;
            };
            const std::string* guidText = value(guid).text();
            keep(guidText ? OptString(*guidText) : OptString(), value(text).toText(), value(date),
                 value(handle));
        });
    };
    const StoredTables file(path);
    if (const auto columns = file.columnsOf("message")) {
        keepRows(*columns, [&](const auto& visit) {
            const auto take = [&](StoredTables::Row&& row) {
                addRowId(row.rowId);
                visit(std::move(row));
            };
            // Where SQLite read the table's b-tree whole, the pages of that b-tree hold no row
            // it did not read: only the leaves that the b-tree no longer reaches are read.
            if (readWhole)
                file.forEachUnreachedRow("message", stop, take);
            else
                file.forEachRow("message", stop, take);
        });
    } else if (file.readable() && !layout.empty()) {
        keepRows(layout, [&](const auto& visit) {
            file.forEachRowOfWidth(fewest, layout.size(), stop, visit);
        });
    }
    stored.rowIds.merge(indexes->wait().rowIds);
    if (stopped()) return stored;
    stored.guids.seal();
    stored.copies.seal();
    return stored;
}

bool MessagesSQLiteRecovery::alreadyInDB(const SMS& sms) const {
    return isLiveOrListed(sms.GUID());
}

std::int32_t MessageTableRecovery::setRecoveryCount(std::int32_t n) {
    results().DeletediMessageCount = n;
    results().DeletedFaceTimeCount = n;
    results().DeletedSMSCount = n;
    return n;
}

std::int32_t MessageTableRecovery::incrementRecoveryCount() {
    return ++results().DeletedSMSCount;
}

std::shared_ptr<baseRecoveryObject> MessageTableRecovery::GetNewRecoveryObject() {
    fingerprint_.clear();
    return carvedBlocks_.make();
}

void MessagesSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& read,
                                       const TablePattern& tablePattern) {
    fingerprint_.add(read);
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    markCurrentMapped();
    // A text cut by a later cell written over the record ends where that cell's head (or the
    // head of the freeblock it once was) begins: no written text holds those bytes.
    std::optional<ColumnValue> cutText;
    if (const std::string* text = read.text()) {
        if (!currentValueIsWhole())
            cutText = ColumnValue(WrittenFront(*text));
        else if (WrittenFront(*text).size() != text->size())
            wholeTextUnwritten_ = true;
    }
    const ColumnValue& object = cutText ? *cutText : read;
    auto& message = static_cast<Message&>(*currentRecord());
    const std::string& name = *mapped;
    if (name == "attributedbody") {
        if (const Bytes* blob = object.blob()) attributedText_ = TypedStream::AttributedBodyText(*blob);
        return;
    }
    if (FillCommonColumn(message, name, object) || !object.isNumber()) return;
    const double value = object.asDouble();
    if (name == "date") {
        message.setOriginalDate(value);
        message.setDate(CarvedDateText(value));
    } else if (name == "date_read") {
        message.setOriginalDateRead(value);
        message.setDateRead(CarvedDateText(value));
    } else if (name == "date_delivered") {
        message.setOriginalDataDelivered(value);
        message.setDateDelivered(CarvedDateText(value));
    }
}

std::shared_ptr<baseRecoveryObject> MessagesSQLiteRecovery::GetNewRecoveryObject() {
    attributedText_.reset();
    wholeTextUnwritten_ = false;
    return MessageTableRecovery::GetNewRecoveryObject();
}

void MessagesSQLiteRecovery::addRecoveredObject() {
    const bool mapped = currentWasMapped();
    if (!mapped || !currentRecord() || wholeTextUnwritten_) return;
    // Later releases often keep the words in the attributed body alone.
    if (auto& carved = static_cast<Message&>(*currentRecord());
        attributedText_ && Blank(carved.Text()))
        carved.setText(std::move(attributedText_));
    auto message = std::static_pointer_cast<Message>(currentRecord());
    // A cell whose head still names a live row is that row's copy, whole or cut short.
    const auto rowId = currentRowIdWasRead() ? std::optional(message->RowId()) : currentCellRowId();
    const bool complete = currentRecordIsComplete();
    if (helping_) {
        found_.push_back({std::move(message), rowId, complete, fingerprint_.digest()});
        return;
    }
    // The same record seen again (a page searched by a walk and by a sweep) says nothing new.
    if (!sightings_.firstSighting(fingerprint_)) return;
    fileCarved(std::move(message), rowId, complete);
}

std::unique_ptr<AbstractSqLiteRecovery> MessagesSQLiteRecovery::NewWalkHelper() {
    auto helper = std::make_unique<MessagesSQLiteRecovery>(context());
    helper->helping_ = true;
    helper->ownSchema_ = ownSchema_;
    return helper;
}

void MessagesSQLiteRecovery::TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) {
    std::vector<Found>& found = static_cast<MessagesSQLiteRecovery&>(helper).found_;
    for (Found& record : found)
        if (sightings_.firstSighting(record.digest))
            fileCarved(std::move(record.message), record.rowId, record.complete);
    found.clear();
}

void MessagesSQLiteRecovery::fileCarved(std::shared_ptr<Message> message,
                                        std::optional<std::int64_t> rowId, bool complete) {
    if (!undecided_.empty() || !storedRowsReady()) {
        decideUndecided(false);
        if (!undecided_.empty() || !storedRowsReady()) {
            // Records wait here for most of a large file's walk: their texts wait in the file,
            // what the decision needs of them in memory.
            CarvedFacts facts = FactsOf(*message);
            message->spillTexts();
            undecided_.push_back({std::move(message), rowId, complete, std::move(facts)});
            return;
        }
    }
    decide(message, rowId, complete, std::nullopt);
}

void MessagesSQLiteRecovery::decide(const std::shared_ptr<Message>& message,
                                    std::optional<std::int64_t> rowId, bool complete,
                                    std::optional<CarvedFacts> taken) {
    if (storedRows().stopped || (rowId && storedRows().holdsRowId(*rowId))) return;
    // A record that did not wait has its texts in memory still.
    const CarvedFacts facts = taken ? std::move(*taken) : FactsOf(*message);
    if (!complete) {
        cut_.emplace_back(message, facts);
        return;
    }
    if (facts.saysNothing) return;
    keep(message, facts);
}

void MessagesSQLiteRecovery::decideUndecided(bool wait) {
    if (undecided_.empty() || (!wait && !storedRowsReady())) return;
    // A stopped run leaves the rest.
    for (const Undecided& record : undecided_) {
        if (isCancelled()) break;
        decide(record.message, record.rowId, record.complete, record.facts);
    }
    // The room of every record that waited goes too (megabytes on a large file), not only the
    // records: none waits again once the live rows are read.
    std::vector<Undecided>().swap(undecided_);
}

const MessagesSQLiteRecovery::HandleAddresses* MessagesSQLiteRecovery::handleAddresses(
    bool wait) const {
    if (!carvedHandleAddresses_.valid()) return nullptr;
    if (!wait && carvedHandleAddresses_.wait_for(std::chrono::seconds(0)) !=
                     std::future_status::ready)
        return nullptr;
    return &carvedHandleAddresses_.get();
}

void MessagesSQLiteRecovery::listWaiting(bool wait) {
    if (waiting_.empty()) return;
    const HandleAddresses* handles = handleAddresses(wait);
    if (!handles) return;
    for (const auto& message : waiting_) listNow(message, handles);
    waiting_.clear();
}

void MessagesSQLiteRecovery::list(const std::shared_ptr<Message>& message) {
    const bool needsHandles =
        ownSchema_ && !message->Address() && carvedHandleAddresses_.valid();
    if (!waiting_.empty() || needsHandles) {
        listWaiting(false);
        if (!waiting_.empty() || (needsHandles && !handleAddresses(false))) {
            // Its texts are read again only to list it.
            message->spillTexts();
            waiting_.push_back(message);
            return;
        }
    }
    listNow(message, needsHandles ? handleAddresses(false) : nullptr);
}

void MessagesSQLiteRecovery::listNow(const std::shared_ptr<Message>& message,
                                     const HandleAddresses* handles) {
    // A cleared conversation takes its handle along: the carved handle of that row id names
    // the partner where the live table no longer does.
    if (handles && ownSchema_ && !message->Address()) {
        if (const auto carved = handles->find(message->HandleId()); carved != handles->end()) {
            OptString live;
            daos_->GetPhoneNumberForID(static_cast<std::int32_t>(message->HandleId()), live);
            if (StringUtils::IsNullOrEmpty(live)) message->setAddress(carved->second);
        }
    }
    // Its texts go to the spill file once, and its SMS shares them from there.
    message->spillTexts();
    auto sms = generateSMSObject(*message, *daos_, listedBlocks_);
    // The test and the append are one step, so a message is listed once even if another thread
    // lists messages at the same time.
    const bool added = results().AllDeletedSMS.appendUnlessKey(sms, &SMS::GuidKey);
    if (!added) return;
    results().DeletedSMS.append(sms);
    ++results().DeletedSMSCount;
    results().updateUIfoundRecoveredData();
}

// ---- Before iOS 6 ----

OlderMessagesSQLiteRecovery::OlderMessagesSQLiteRecovery(ScanContext context, std::string version,
                                                         DateStyle style)
    : MessageTableRecovery(std::move(context)), version_(std::move(version)), style_(style) {}

OlderMessagesSQLiteRecovery::~OlderMessagesSQLiteRecovery() = default;

void OlderMessagesSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    // The patterns of this version only; the shared catalogue itself stays as it is.
    const auto catalogue = context().signatures;
    const SQLiteSignature* signature =
        catalogue ? catalogue->Find(kDomain, kDatabase, kTable) : nullptr;
    setTablePatterns(signature ? signature->FindPatternsByVersion(version_)
                               : std::vector<TablePattern>{});
    daos_ = QueriesOn(path, context());
    live_ = SqliteConnection::OpenReadOnly(path);
    path_ = path;
    stored_.reset();
    liveRows_.reset();
    carvedKeys_.clear();
    cutShort_.clear();
    listedTexts_.clear();
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    if (!isCancelled()) listCutShort();
    cutShort_.clear();
    CheckIfinDB(path);
}

void OlderMessagesSQLiteRecovery::CheckIfinDB(const std::string& path) {
    live_ = SqliteConnection::OpenReadOnly(path);
    if (!live_->isOpen()) return;
    for (const auto& message : carved_) {
        if (isCancelled()) return;
        if (StringUtils::IsNullOrEmpty(message->Text()) || message->OriginalDate() == 0) continue;
        if (!CheckMessageInDB(*message)) RecoveredFiltered().push_back(message);
    }
}

bool OlderMessagesSQLiteRecovery::CheckMessageInDB(const Message& message) const {
    if (!live_ || !live_->isOpen() || !message.Text()) return false;
    auto row = GroupMessagesWithText(*live_, *message.Text(), message.OriginalDate());
    if (row.next()) return true;
    if (row && !row.failed()) return false;
    // SQLite cannot read the table: the file's own pages say which messages are live.
    if (!stored_) {
        stored_.emplace();
        for (const auto& live : LiveTableReader(path_).rows("message", {"text", "date"}).rows) {
            const OptString text = live[0].toText();
            if (!text) continue;
            stored_->texts.insert(*text);
            if (live[1].isNumber()) stored_->textsAndDates.emplace(*text, live[1].asDouble());
        }
    }
    return message.OriginalDate() > 0
               ? stored_->textsAndDates.count({*message.Text(), message.OriginalDate()}) != 0
               : stored_->texts.count(*message.Text()) != 0;
}

bool OlderMessagesSQLiteRecovery::IsCutCopyOfLive(const Message& message,
                                                  std::optional<std::int64_t> rowId) const {
    if (message.OriginalDate() == 0) return false;
    if (!liveRows_) {
        auto& rows = liveRows_.emplace();
        const auto add = [&rows](std::optional<std::int64_t> id, const ColumnValue& address,
                                 const ColumnValue& date, const ColumnValue& text) {
            if (date.isNumber())
                rows[{address.toText(), date.asDouble()}].push_back({id, text.toText()});
        };
        bool read = false;
        if (live_ && live_->isOpen()) {
            auto row = GroupMessageRows(*live_);
            while (row.next()) {
                const ColumnValue id = row.valueForColumn("ROWID");
                add(id.isInteger() ? std::optional(id.asInteger()) : std::nullopt,
                    row.valueForColumn("address"), row.valueForColumn("date"),
                    row.valueForColumn("text"));
            }
            read = row && !row.failed();
        }
        // SQLite cannot read the table: the file's own pages, without the row ids.
        if (!read)
            for (const auto& live :
                 LiveTableReader(path_).rows("message", {"address", "date", "text"}).rows)
                add(std::nullopt, live[0], live[1], live[2]);
    }
    const auto found = liveRows_->find({message.Address(), message.OriginalDate()});
    if (found == liveRows_->end()) return false;
    const std::string text = message.Text().value_or("");
    return std::any_of(found->second.begin(), found->second.end(), [&](const LiveRow& live) {
        return (rowId && live.rowId == rowId) ||
               (live.text && live.text->compare(0, text.size(), text) == 0);
    });
}

std::shared_ptr<baseRecoveryObject> OlderMessagesSQLiteRecovery::GetNewRecoveryObject() {
    madrid_ = false;
    dateMapped_ = false;
    flagsRead_ = false;
    return MessageTableRecovery::GetNewRecoveryObject();
}

void OlderMessagesSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                            const TablePattern& tablePattern) {
    fingerprint_.add(object);
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    markCurrentMapped();
    auto& message = static_cast<Message&>(*currentRecord());
    const std::string& name = *mapped;
    if (name == "flags" && object.isNumber()) flagsRead_ = true;
    if (FillCommonColumn(message, name, object) || !object.isNumber()) return;
    // The dates are written out once the whole row is read: whether a row is an iMessage comes
    // after them.
    const double value = object.asDouble();
    if (name == "date") {
        message.setOriginalDate(value);
        dateMapped_ = true;
    } else if (style_ == DateStyle::IOS5_6 && name == "date_read") {
        message.setOriginalDateRead(value);
        message.setDateRead(MadridMomentText(value));
    } else if (style_ == DateStyle::IOS5_6 && name == "date_delivered") {
        message.setOriginalDataDelivered(value);
        message.setDateDelivered(MadridMomentText(value));
    } else if (name == "is_madrid") {
        madrid_ = value != 0;
    }
}

std::string OlderMessagesSQLiteRecovery::MadridMomentText(double appleSeconds) {
    // A read or delivery time of 0 means "not yet".
    if (std::trunc(appleSeconds) == 0) return std::string();
    return DateUtils::DateTimeToString(DateUtils::DoubleToIOSDateTime(appleSeconds)).value_or("");
}

std::string OlderMessagesSQLiteRecovery::DateText(double value, bool madrid) {
    // The SMS rows of these tables count Unix seconds; the iMessage ("madrid") rows of iOS 5
    // count Apple seconds, as every later table does.
    const OptDate date = madrid ? DateUtils::DoubleToIOSDateTime(value)
                                : DateUtils::ConvertFromUnixTimeStampToDateTime(std::trunc(value));
    return DateUtils::DateTimeToString(date).value_or("");
}

void OlderMessagesSQLiteRecovery::addRecoveredObject() {
    const bool mapped = currentWasMapped();
    if (!mapped || !currentRecord() || !sightings_.firstSighting(fingerprint_)) return;
    auto message = std::static_pointer_cast<Message>(currentRecord());
    if (dateMapped_) message->setDate(DateText(message->OriginalDate(), madrid_));
    // A record whose bytes end before its last values (a later cell written over them) waits
    // for the end of the run: it may be a cut copy of a message found whole later.
    if (!currentRecordIsComplete()) {
        if (IsCutCopyOfLive(*message, currentRecordRowId())) return;
        cutShort_.emplace_back(std::move(message), flagsRead_);
        return;
    }
    // Free space may hold a message twice: the copy freed when its flags changed, and the row
    // freed when it was deleted.
    if (!carvedKeys_
             .insert(RecordKey()
                         .add(message->Address())
                         .add(message->OriginalDate())
                         .add(message->Text())
                         .take())
             .second)
        return;
    // Free space also holds older copies of rows that still exist, some of them cut short by
    // the cells written over their ends (a page that became the table's interior root keeps
    // copies of the rows it held).
    if (IsCutCopyOfLive(*message, currentRecordRowId())) return;
    if (copyOfListed(*message)) return;
    listMessage(message, flagsRead_);
}

bool OlderMessagesSQLiteRecovery::copyOfListed(const Message& message) const {
    const auto listed = listedTexts_.find({message.Address(), message.OriginalDate()});
    if (listed == listedTexts_.end()) return false;
    const std::string text = message.Text().value_or("");
    return std::any_of(listed->second.begin(), listed->second.end(), [&](const std::string& other) {
        const std::size_t common = std::min(text.size(), other.size());
        return text.compare(0, common, other, 0, common) == 0;
    });
}

void OlderMessagesSQLiteRecovery::listMessage(const std::shared_ptr<Message>& message,
                                              bool flagsRead) {
    carved_.push_back(message);
    if ((Blank(message->Text()) && message->OriginalDate() == 0) || CheckMessageInDB(*message))
        return;
    listedTexts_[{message->Address(), message->OriginalDate()}].push_back(
        message->Text().value_or(""));
    message->spillTexts();
    auto sms = generateSMSObject(*message, *daos_, listedBlocks_);
    // Cut before its flags: which way it went is not known.
    if (!flagsRead) sms->setType(std::string());
    results().DeletedSMS.append(sms);
    ++results().DeletedSMSCount;
}

void OlderMessagesSQLiteRecovery::listCutShort() {
    for (const auto& [message, flagsRead] : cutShort_) {
        if (isCancelled()) return;
        if (copyOfListed(*message)) continue;
        listMessage(message, flagsRead);
    }
}

bool MessageTableRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                        std::int64_t contentShift) {
    return recordCheck_.looksWritten(area, info, contentShift, textEncoding());
}

namespace {

// Whether the header of a message row of `width` values begins at `at`: a header length of one
// or two bytes, then exactly that many serial types, none of them reserved, filling it to its
// end, the first the NULL of the row id's alias (one zero byte). `header`: room for the work.
bool RecordHeaderAt(ByteView area, std::int64_t at, std::size_t width, RecordHeader& header) {
    if (width == 0 || !ReadRecordHeader(area, at, width, header)) return false;
    return header.lengthBytes <= 2 && header.types.size() == width &&
           area[static_cast<std::size_t>(at + header.lengthBytes)] == 0 &&
           std::none_of(header.types.begin(), header.types.end(),
                        [](std::uint64_t type) { return type == 10 || type == 11; });
}

// Whether the header of a message row of `width` values goes on at `at` behind the head of the
// freeblock its cell was freed into, which took the cell's first four bytes (its payload length,
// a one-byte row id and the header's length): exactly that many serial types from there, none
// of them reserved, the first the NULL of the row id's alias, and a head before them whose
// block holds at least itself and them.
bool RecordHeaderBehindHeadAt(ByteView area, std::int64_t at, std::size_t width) {
    const auto size = static_cast<std::int64_t>(area.size());
    if (at < 4 || at >= size || width == 0 || area[at] != 0) return false;
    std::int64_t p = at;
    for (std::size_t count = 0; count < width; ++count) {
        std::uint64_t type = 0;
        const int n = ReadVarint(area.data() + p, area.data() + size, type);
        if (n <= 0 || type == 10 || type == 11) return false;
        p += n;
    }
    return ReadBigEndian16(area.data() + at - 2) >= p - at + 4;
}

}  // namespace

bool MessagesSQLiteRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                          std::int64_t contentShift) {
    if (MessageTableRecovery::acceptHeader(area, info, contentShift)) return true;
    return cutByLaterCell(area, info, contentShift);
}

bool OlderMessagesSQLiteRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                               std::int64_t contentShift) {
    return MessageTableRecovery::acceptHeader(area, info, contentShift) ||
           cutByLaterCell(area, info, contentShift);
}

bool MessageTableRecovery::cutByLaterCell(ByteView area, const SQLiteTableHeaderInfo& info,
                                          std::int64_t contentShift) {
    if (info.Header.size() < 2) return false;
    // The longest front of the area in which the record's texts look written: the byte after
    // it is the first that none of them holds.
    const auto size = static_cast<std::int64_t>(area.size());
    std::int64_t good = std::clamp<std::int64_t>(info.DataStartIndex() + contentShift, 0, size);
    std::int64_t bad = size;
    const auto looksWritten = [&](std::int64_t length) {
        return MessageTableRecovery::acceptHeader(area.first(static_cast<std::size_t>(length)),
                                                  info, contentShift);
    };
    // A blob where only texts belong fails wherever the area ends.
    if (!looksWritten(good)) return false;
    while (bad - good > 1) {
        const std::int64_t middle = good + (bad - good) / 2;
        (looksWritten(middle) ? good : bad) = middle;
    }
    // A match none of whose value bytes looks written keeps nothing of its own: it is the zeros
    // and stale cell pointers at the front of a page's gap read as a header whose length byte a
    // freeblock head took, and the header that seems to cut it is the whole row lying there,
    // which the search would otherwise step over.
    if (good <= std::max<std::int64_t>(info.DataStartIndex() + contentShift, 0)) return false;
    // The later cell begins behind the record's header, before that byte (a blob or a number
    // of the record may hold its head, and the values read behind it may look written) or
    // right after it: its payload length and row id (or a freeblock's head), then its header,
    // which the pattern's first position may or may not count. A later cell that was freed in
    // its turn keeps its header from the row id's NULL on, behind its freeblock's head.
    const std::int64_t from = std::max<std::int64_t>(info.DataStartIndex() + contentShift, 0);
    constexpr std::int64_t kLongestCellHead = 24;
    const std::size_t width = info.Header.size() - 1;
    const std::int64_t last = std::min(size, good + kLongestCellHead);
    RecordHeader header;
    for (std::int64_t at = from; at < last; ++at)
        if (RecordHeaderAt(area, at, width, header) || RecordHeaderAt(area, at, width + 1, header) ||
            RecordHeaderBehindHeadAt(area, at, width) || RecordHeaderBehindHeadAt(area, at, width + 1))
            return true;
    return false;
}
