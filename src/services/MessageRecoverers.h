#pragma once

#include "common/ColumnValue.h"
#include "common/Types.h"
#include "common/WorkPool.h"
#include "database/LiveMessageKeys.h"
#include "records/Message.h"
#include "records/RecordBlocks.h"
#include "records/SMS.h"
#include "services/CarvedRecordCheck.h"
#include "services/CarvedRowFingerprint.h"
#include "services/ScanRecoverer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class BrimleyAppDelegate;
class DAOs;
class SMS;
class SqliteConnection;

// The recoverers of the messages database's message table. Each carves deleted rows into
// Message records, converts them into the SMS records that the screens show and lists them in
// the shared state record. One object serves one run on one file, on the thread of the message
// service, with read-only connections of its own.

// What the message-table recoverers of every iOS version share: the deleted-message counts, a
// fresh Message per record with its byte fingerprint, and the check that passes over matches
// whose texts were decoded from the wrong place (CarvedRecordCheck).
class MessageTableRecovery : public ScanRecoverer<> {
public:
    // Set the deleted-message counts to n / add one to DeletedSMSCount; each answers the count.
    std::int32_t setRecoveryCount(std::int32_t n);
    std::int32_t incrementRecoveryCount();

protected:
    explicit MessageTableRecovery(ScanContext context) : ScanRecoverer(std::move(context)) {}

    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;
    // Whether a record whose texts do not all look written is a message row whose last values a
    // later cell was written over (a row written into the space it freed, or a cell SQLite moved
    // when it rebalanced the table), freed since or not: the bytes from where that cell begins
    // are no text's. True when the header of a message row of its width begins behind its own
    // header and no further than a cell's head past the first byte that none of its texts
    // holds. The carving ends its values where that cell begins.
    bool cutByLaterCell(ByteView area, const SQLiteTableHeaderInfo& info, std::int64_t contentShift);
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }

    CarvedRecordCheck recordCheck_;
    CarvedRowFingerprint fingerprint_;
    // The display records of the messages the run lists.
    RecordBlocks<SMS> listedBlocks_;
    // The carved messages, nearly all of which the run keeps: in small blocks, so that a helper
    // of a split walk holds little room that no record takes.
    RecordBlocks<Message, 64> carvedBlocks_;
};

namespace carved_messages {

// Values kept in one sorted vector. A value already there when the set was last sealed is
// not added again; seal() sorts what was added and drops repeats, and contains() needs it.
template <class Value>
class SealedSet {
public:
    void add(Value value) {
        const auto sealed = values_.begin() + static_cast<std::ptrdiff_t>(sealed_);
        if (!std::binary_search(values_.begin(), sealed, value)) values_.push_back(value);
    }
    // Takes the values as the whole set, not yet sealed.
    void adopt(std::vector<Value>&& values) {
        values_ = std::move(values);
        sealed_ = 0;
    }
    void seal() {
        std::sort(values_.begin(), values_.end());
        values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
        values_.shrink_to_fit();
        sealed_ = values_.size();
    }
    // Adds every value of a sealed set, and seals this one.
    void merge(const SealedSet& other) {
        seal();
        const auto middle = static_cast<std::ptrdiff_t>(values_.size());
        values_.insert(values_.end(), other.values_.begin(), other.values_.end());
        std::inplace_merge(values_.begin(), values_.begin() + middle, values_.end());
        values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
        values_.shrink_to_fit();
        sealed_ = values_.size();
    }
    bool contains(Value value) const {
        return std::binary_search(values_.begin(), values_.end(), value);
    }
    // The values, in order up to where the last seal() left them.
    const std::vector<Value>& values() const { return values_; }
    // contains() for values spread evenly over the type's whole range (hashes): the search
    // begins where the value's share of that range puts it among the values, and widens from
    // there, so a look-up among millions reads a few places near each other.
    bool containsSpread(Value value) const
        requires std::is_unsigned_v<Value> && (sizeof(Value) == 8)
    {
        const std::size_t count = values_.size();
        if (count == 0) return false;
        // The top 32 bits of the value scaled to the count (of fewer than 2^32 values).
        const std::size_t guess =
            count >> 32 != 0 ? count / 2
                             : static_cast<std::size_t>(((value >> 32) * std::uint64_t{count}) >> 32);
        std::size_t low = guess, high = guess + 1;
        for (std::size_t step = 16; low > 0 && values_[low] > value; step *= 2)
            low = low > step ? low - step : 0;
        for (std::size_t step = 16; high < count && values_[high - 1] < value; step *= 2)
            high = std::min(count, high + step);
        const auto begin = values_.begin();
        return std::binary_search(begin + static_cast<std::ptrdiff_t>(low),
                                  begin + static_cast<std::ptrdiff_t>(high), value);
    }

private:
    std::vector<Value> values_;
    // The sorted front of values_, as the last seal() left it.
    std::size_t sealed_ = 0;
};

// Row ids: those from 0 to 2^32 - 1 (every phone's) in four bytes each, any other in eight.
// Where those sealed lie close together (a table's row ids mostly do), they are kept as a
// bit per id up to the largest instead, at most a byte per id: the indexes of the table name
// every live row again, and each is found there without a search.
class RowIdSet {
public:
    void add(std::int64_t rowId) {
        if (!IsNarrow(rowId)) {
            wide_.add(rowId);
            return;
        }
        const auto id = static_cast<std::uint32_t>(rowId);
        if (!bitHeld(id)) narrow_.add(id);
    }
    void seal() {
        narrow_.seal();
        wide_.seal();
        const std::vector<std::uint32_t>& ids = narrow_.values();
        if (ids.empty()) return;
        const std::uint64_t largest = std::max<std::uint64_t>(ids.back(), bits_.empty() ? 0 : BitsEnd() - 1);
        const std::uint64_t count = ids.size() + bitsCount_;
        if (largest / 8 >= count) {
            // Too far apart for bits: the ids the bits held go back among the others.
            for (std::size_t word = 0; word < bits_.size(); ++word)
                for (std::uint64_t w = bits_[word]; w != 0; w &= w - 1)
                    narrow_.add(static_cast<std::uint32_t>(
                        word * 64 + static_cast<std::size_t>(std::countr_zero(w))));
            bits_ = {};
            bitsCount_ = 0;
            narrow_.seal();
            return;
        }
        bits_.resize(static_cast<std::size_t>(largest / 64 + 1), 0);
        for (const std::uint32_t id : ids) {
            std::uint64_t& word = bits_[id / 64];
            const std::uint64_t bit = std::uint64_t{1} << (id % 64);
            if ((word & bit) == 0) ++bitsCount_;
            word |= bit;
        }
        narrow_ = {};
    }
    // Adds the ids of another set, and seals.
    void merge(const RowIdSet& other) {
        for (std::size_t word = 0; word < other.bits_.size(); ++word)
            for (std::uint64_t w = other.bits_[word]; w != 0; w &= w - 1)
                add(static_cast<std::int64_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(w))));
        for (const std::uint32_t id : other.narrow_.values()) add(id);
        for (const std::int64_t id : other.wide_.values()) wide_.add(id);
        seal();
    }
    bool contains(std::int64_t rowId) const {
        if (!IsNarrow(rowId)) return wide_.contains(rowId);
        const auto id = static_cast<std::uint32_t>(rowId);
        return bitHeld(id) || narrow_.contains(id);
    }

private:
    static bool IsNarrow(std::int64_t rowId) {
        return rowId >= 0 && rowId <= std::int64_t{0xffffffff};
    }
    // The first id past those the bits can hold.
    std::uint64_t BitsEnd() const { return std::uint64_t{bits_.size()} * 64; }
    bool bitHeld(std::uint32_t id) const {
        return id / 64 < bits_.size() && (bits_[id / 64] >> (id % 64) & 1) != 0;
    }
    // The ids not held as bits, sealed and added since.
    SealedSet<std::uint32_t> narrow_;
    SealedSet<std::int64_t> wide_;
    // Where the sealed narrow ids lie close together: a bit for each id, and how many are set.
    std::vector<std::uint64_t> bits_;
    std::uint64_t bitsCount_ = 0;
};

}  // namespace carved_messages

// The message recoverer of iOS 6 and later: tries every pattern of the message table's
// signature. Each new deleted message goes to AllDeletedSMS and DeletedSMS, raises
// DeletedSMSCount and tells the window. RecoveredFiltered keeps every carved message that says
// something (a GUID, a text or a date), copies of live messages included, for the message service
// to attribute; RecoveredData is the scan's DeletedSMS as the run found it.
//
// A message is listed once: a record seen again byte for byte (a page searched by a walk and by
// a sweep) is taken once, with or without a GUID, and a second copy of a GUID already listed or
// live is not listed; nor is a copy of a live row whose GUID bytes were damaged (the text, date
// and handle of a live row, or a live row's GUID but for one character that no GUID holds). A
// record cut short by the end of its area waits until the file is carved
// and is listed only when no whole copy of it was.
class MessagesSQLiteRecovery : public MessageTableRecovery {
public:
    explicit MessagesSQLiteRecovery(ScanContext context);
    ~MessagesSQLiteRecovery() override;

    void DoRecoveryPath(const std::string& path) override;

    // Whether the message is not a deleted one to list: it has the GUID of a live message (the
    // carved file's own message table, or the record's AllSMSContent where SQLite cannot read
    // that file) or of one listed already.
    // A message without a GUID is neither.
    bool alreadyInDB(const SMS& sms) const;

    // The deleted messages the scan had listed when the last run began (its DeletedSMS then).
    const std::vector<std::shared_ptr<SMS>>& RecoveredData() const { return listedBefore_; }

    // The addresses of deleted handles by row id (MessageHandleSQLiteRecovery::AddressesByRowId):
    // a message carved by the file's own schema whose handle the live table no longer holds
    // takes its address from there. The handles may still be carved while this walk runs:
    // from the first message that needs them until they are there, the messages are listed
    // later, in the order they were found (at the latest when the walk ends, which then waits
    // for them).
    using HandleAddresses = std::unordered_map<std::int64_t, std::string>;
    void setCarvedHandleAddresses(std::shared_future<HandleAddresses> addresses) {
        carvedHandleAddresses_ = std::move(addresses);
    }
    // The carved handles' addresses, once the walk has ended (empty where none were given).
    HandleAddresses CarvedHandleAddresses() const {
        const HandleAddresses* addresses = handleAddresses(true);
        return addresses ? *addresses : HandleAddresses{};
    }

    const OptString& HandleId() const { return HandleId_; }
    void setHandleId(OptString id) { HandleId_ = std::move(id); }

    // The display text of a carved date column (seconds since 2001, or nanoseconds as iOS 11
    // writes them): local "yyyy-MM-dd HH:mm:ss" for a moment in the past, " " otherwise.
    static std::string CarvedDateText(double value);

protected:
    // A record carved by the file's own schema whose last values a later cell was written over
    // is taken as cutByLaterCell tells.
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;
    // A new record starts afresh (GetNewRecoveryObject) and every position is kept, so the
    // copies of live rows inside live cells need not be decoded to be dropped.
    bool handsLiveRecordsOver() const override { return false; }
    // A message is listed at its first whole decoding (its GUID), and a record seen again byte
    // for byte says nothing new: the walk's decodings of a page's gap and freeblocks stand.
    bool passesOverAccountedPages() const override { return true; }
    // The walks are split across the work pool: a helper (a recoverer of this class, whatever
    // class the run is of) makes the messages of its pages and keeps each with its fingerprint
    // and what its cell said; the run files them in walk order (sightings, live rows, listing)
    // as it files the records it makes itself.
    std::unique_ptr<AbstractSqLiteRecovery> NewWalkHelper() override;
    void TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) override;

private:
    // What deciding about a carved message needs of its texts, taken once while they are in
    // memory, so that no decision reads a text back from the spill file.
    struct CarvedFacts {
        // The hash of its text, date and handle (as StoredRows::copies holds them); none for a
        // message without a text or a date.
        std::optional<std::uint64_t> copyKey;
        // Neither a whole GUID, nor a text, nor a date that can be shown.
        bool saysNothing = false;
        // Neither a GUID nor a text.
        bool guidAndTextEmpty = false;
    };
    static CarvedFacts FactsOf(const Message& message);
    // The text of the current record's attributed body, where it has one.
    OptString attributedText_;
    // Whether a text of the current record was read whole though it holds a byte that no written
    // text holds: a match taken as cut by a later cell that the carving did not end there read
    // another row's header or values as that text, and is no message.
    bool wholeTextUnwritten_ = false;
    bool isLiveOrListed(const OptString& guid) const;
    // A message of that GUID is live (the file's message table, or the record's AllSMSContent
    // where SQLite cannot read the file).
    bool isLive(const OptString& guid) const;
    // The message is a stale copy of a live row whose GUID bytes no longer match (the copy or
    // the live cell damaged): a live row has the same text, date and handle, or the GUID that
    // the copy's has with one character that no GUID holds put right.
    bool isCopyOfLive(const Message& message, const CarvedFacts& facts) const;
    // A message of that GUID is listed as deleted already.
    bool isListed(const OptString& guid) const;
    void list(const std::shared_ptr<Message>& message);
    void listNow(const std::shared_ptr<Message>& message, const HandleAddresses* handles);
    // Keeps a carved message that says something in RecoveredFiltered, and lists it unless it is
    // a copy of a live message or listed already.
    void keep(const std::shared_ptr<Message>& message, const CarvedFacts& facts);

    std::unique_ptr<DAOs> daos_;
    std::shared_ptr<SqliteConnection> live_;
    CarvedRowSightings sightings_;
    // Records cut short by the end of their area (often an older copy of a row in a page's
    // gap): listed after the carving, and only when no whole copy was listed.
    std::vector<std::pair<std::shared_ptr<Message>, CarvedFacts>> cut_;
    mutable bool guidLookupFails_ = false;
    // Keys kept as 64-bit hashes: eight bytes per live row of even the largest table. A deleted
    // message whose key hashes as a live one's (a chance of about one in 2^64 per pair) would be
    // taken for live.
    class HashSet {
    public:
        static std::uint64_t HashOf(std::string_view key) { return LiveMessageKeys::HashOf(key); }
        void add(std::string_view key) { hashes_.add(HashOf(key)); }
        // Takes hashes (HashOf) as the whole set, not yet sealed.
        void adopt(std::vector<std::uint64_t>&& hashes) { hashes_.adopt(std::move(hashes)); }
        void seal() { hashes_.seal(); }
        bool contains(std::string_view key) const { return hashes_.containsSpread(HashOf(key)); }
        bool containsHash(std::uint64_t hash) const { return hashes_.containsSpread(hash); }

    private:
        carved_messages::SealedSet<std::uint64_t> hashes_;
    };
    // What the live rows of the table itself hold, read once: through SQLite without its
    // indexes (or taken from the live list, which read them so: LiveMessageKeys), and from the
    // file's own pages (leaves cut off from the b-tree included). For
    // where SQLite cannot look a GUID up, to confirm that its index knows no such row, and to
    // know a copy of a live row by its content.
    struct StoredRows {
        HashSet guids;
        // The text, date and handle of each live row that has a text and a date.
        HashSet copies;
        // The row ids of the live rows, also as the table's indexes hold them: the table hands
        // out each row id once (AUTOINCREMENT), so a whole cell that carries one of them is a
        // copy of that row, whatever its other bytes say, and where the file lost the row's
        // own leaf (cut short) its index entries still name it.
        carved_messages::RowIdSet rowIds;
        bool holdsRowId(std::int64_t rowId) const { return rowIds.contains(rowId); }
        // The GUIDs of the table's rows as SQLite finds them by the GUID column (its index) that
        // the rows read by SQLite do not hold, read in one pass; indexedGuidsRead is false where
        // that pass did not end cleanly, and each GUID is then looked up on its own.
        HashSet indexedGuids;
        bool indexedGuidsRead = false;
        // The reading was stopped: the sets hold part of the live rows, not yet put in order,
        // and decide nothing (a stopped walk lists no further message).
        bool stopped = false;
    };
    const StoredRows& storedRows() const;
    // What the table's indexes name, which needs no live row: the hashes of the GUIDs SQLite
    // finds by the GUID column (its index), with whether that pass ended cleanly, and the row
    // ids the table's indexes hold (sealed). Each is read on the work pool from the walk's start.
    struct IndexedRows {
        std::vector<std::uint64_t> guids;
        bool guidsRead = false;
        carved_messages::RowIdSet rowIds;
    };
    struct IndexReading {
        IndexedRows rows;
        WorkPool::Job guids;
        WorkPool::Job rowIds;
        // Waits for both readings.
        const IndexedRows& wait();
    };
    static void ReadIndexedGuids(const std::string& path, IndexedRows& into);
    static void ReadIndexedRowIds(const std::string& path, IndexedRows& into);
    // Starts the readings of the indexes of the file at path.
    static std::shared_ptr<IndexReading> StartIndexReading(const std::string& path,
                                                           const std::stop_token& stop);
    // Reads the live rows of the file at path; layout and fewest describe the rows of the
    // widest pattern that holds whole rows, for a table the schema no longer names.
    // The keys the live list handed over (given) stand for SQLite's reading of the rows where
    // that list read them whole. `indexes`: the readings of its indexes, started already (none:
    // read here).
    static StoredRows ReadStoredRows(const std::string& path,
                                     const std::vector<std::string>& layout, std::size_t fewest,
                                     std::shared_ptr<LiveMessageKeys> given,
                                     std::shared_ptr<IndexReading> indexes);
    // Whether storedRows() answers without waiting.
    bool storedRowsReady() const;
    // Starts reading the live rows on the work pool once the messages' live read, which the
    // walk may run beside, has handed their keys over (ScanContext::liveMessageKeys): false
    // while it has not and `wait` is false; with `wait`, waits for it (false on a stop).
    bool startReadingStoredRows(bool wait) const;
    // The reading waits for the live read's keys (startReadingStoredRows).
    mutable bool awaitingKeys_ = false;
    mutable std::shared_ptr<IndexReading> indexReading_;
    // The records the walk took while the live rows were still being read, in the order it
    // took them, with what their cells said.
    struct Undecided {
        std::shared_ptr<Message> message;
        std::optional<std::int64_t> rowId;
        bool complete = false;
        CarvedFacts facts;
    };
    std::vector<Undecided> undecided_;
    // Files a record seen for the first time: decided at once where the live rows are read and
    // no record waits for them, else kept waiting, in order.
    void fileCarved(std::shared_ptr<Message> message, std::optional<std::int64_t> rowId,
                    bool complete);
    // Of a helper: the records it made, in the order it made them, for the run to file.
    struct Found {
        std::shared_ptr<Message> message;
        std::optional<std::int64_t> rowId;
        bool complete = false;
        CarvedRowFingerprint::Digest digest{};
    };
    bool helping_ = false;
    std::vector<Found> found_;
    // Drops a copy of a live row, puts a record cut short aside and keeps the others.
    // `facts` are those taken when the record began to wait; none: taken from it now.
    void decide(const std::shared_ptr<Message>& message, std::optional<std::int64_t> rowId,
                bool complete, std::optional<CarvedFacts> facts);
    void decideUndecided(bool wait);
    std::string path_;
    mutable std::optional<StoredRows> storedRows_;
    OptString HandleId_;
    std::vector<std::shared_ptr<SMS>> listedBefore_;
    std::shared_future<HandleAddresses> carvedHandleAddresses_;
    // The carved handles' addresses once they are there (null before).
    const HandleAddresses* handleAddresses(bool wait) const;
    // Messages found while the handles were still being carved, to be listed in this order.
    std::vector<std::shared_ptr<Message>> waiting_;
    void listWaiting(bool wait);
    // Whether the file's own schema gave the patterns of this run.
    bool ownSchema_ = false;
    // The live rows, read on the work pool while the walk begins (none: not being read), and
    // where that reading puts them: taken into storedRows_ once it has ended.
    mutable std::shared_ptr<StoredRows> readStoredRows_;
    mutable WorkPool::Job readingStoredRows_;
};

// The common part of the recoverers of the message tables before iOS 6 (rows with an address
// and flags instead of handles): they take the patterns of one version of the signature, list
// every carved message that the file does not hold live, and afterwards keep in
// RecoveredFiltered the carved messages with a text and a date that the file does not hold.
class OlderMessagesSQLiteRecovery : public MessageTableRecovery {
public:
    ~OlderMessagesSQLiteRecovery() override;

    void DoRecoveryPath(const std::string& path) override;
    // Keeps in RecoveredFiltered the carved messages with a text and a date that the database
    // at path does not hold.
    void CheckIfinDB(const std::string& path);
    // Whether the open database holds a message with the message's text (and its date, when
    // it has one).
    bool CheckMessageInDB(const Message& message) const;
    // Whether the message is a freed copy of a live row whose end a later cell overwrote (its
    // text cut, or gone): a live row of the same address and date whose row id is the copy's
    // (where the copy kept it) or whose text begins with the copy's.
    bool IsCutCopyOfLive(const Message& message, std::optional<std::int64_t> rowId) const;

    // The carved messages, in carving order.
    const std::vector<std::shared_ptr<Message>>& carvedMessages() const { return carved_; }

protected:
    enum class DateStyle { IOS5_6, IOS4 };
    OlderMessagesSQLiteRecovery(ScanContext context, std::string version, DateStyle style);

    // A record whose last values a later cell was written over is taken as cutByLaterCell
    // tells.
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;

public:
    // The display text of a carved row's date: Unix seconds for an SMS row, Apple seconds for
    // an iMessage row of iOS 5; "yyyy-MM-dd HH:mm:ss" in local time, "" for no date.
    static std::string DateText(double value, bool madrid);
    // The text of an iMessage row's read or delivery time (Apple seconds); "" for 0 ("not yet").
    static std::string MadridMomentText(double appleSeconds);

private:
    // Lists the carved message as deleted, unless the file holds it live; its direction only
    // where its flags were read.
    void listMessage(const std::shared_ptr<Message>& message, bool flagsRead);
    // Whether a message listed whole in this run has the message's address and date and a text
    // that begins with its text, or with which its text begins: the same row, in another copy.
    bool copyOfListed(const Message& message) const;
    // Lists the messages cut short by the end of their bytes that are no copy of a live or
    // listed message, once each.
    void listCutShort();

    std::string version_;
    DateStyle style_;
    // Of the record being decoded: an iMessage row, and a date column and its flags read.
    bool madrid_ = false;
    bool dateMapped_ = false;
    bool flagsRead_ = false;
    // The messages cut short, with whether their flags were read, listed at the end of the run.
    std::vector<std::pair<std::shared_ptr<Message>, bool>> cutShort_;
    // The texts of the messages listed in this run, by address and date.
    std::map<std::pair<OptString, double>, std::vector<std::string>> listedTexts_;
    std::unique_ptr<DAOs> daos_;
    std::shared_ptr<SqliteConnection> live_;
    CarvedRowSightings sightings_;
    std::vector<std::shared_ptr<Message>> carved_;
    // Where SQLite cannot answer: the texts and dates of the live rows as the file's own pages
    // hold them, read once.
    std::string path_;
    struct StoredMessages {
        std::set<std::pair<std::string, double>> textsAndDates;
        std::unordered_set<std::string> texts;
    };
    mutable std::optional<StoredMessages> stored_;
    // The live rows by address and date: their row ids and texts, read once.
    struct LiveRow {
        std::optional<std::int64_t> rowId;
        OptString text;
    };
    mutable std::optional<std::map<std::pair<OptString, double>, std::vector<LiveRow>>> liveRows_;
    // The messages carved so far, by address, date and text: a message that free space holds
    // twice (copies that differ only in their flags) is carved once.
    std::unordered_set<std::string> carvedKeys_;
};

// The message table of iOS 5 and 6: patterns of version "iOS6".
class MessagesIOS5_6SQLiteRecovery : public OlderMessagesSQLiteRecovery {
public:
    explicit MessagesIOS5_6SQLiteRecovery(ScanContext context)
        : OlderMessagesSQLiteRecovery(std::move(context), "iOS6", DateStyle::IOS5_6) {}
};

// The message table of iOS 4: patterns of version "iOS4".
class MessagesIOS4SQLiteRecovery : public OlderMessagesSQLiteRecovery {
public:
    explicit MessagesIOS4SQLiteRecovery(ScanContext context)
        : OlderMessagesSQLiteRecovery(std::move(context), "iOS4", DateStyle::IOS4) {}
};
