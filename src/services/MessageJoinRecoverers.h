#pragma once

#include "carving/AbstractSQLiteRecoveryFullSearch.h"
#include "common/ColumnValue.h"
#include "common/Types.h"
#include "services/CarvedRecordCheck.h"
#include "services/CarvedRowFingerprint.h"
#include "services/ScanRecoverer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class BrimleyAppDelegate;
class SqliteConnection;

// The recoverers of the messages database's link tables. A carved message names its partner
// only through a handle row id and its GUID; these recoverers carve the rows that tie messages,
// chats and handles together, so that the message service can attribute carved messages.
// Each recoverer serves one run on one file, on the thread of the message service, and opens
// its own read-only connections.

// Deleted rows of the handle table (a partner's address) that the live table no longer holds.
// Searches the free space of each page, like the message recoverer, with the signature's
// patterns or, for a layout no signature knows, patterns of the file's own schema.
class MessageHandleSQLiteRecovery : public ScanRecoverer<> {
public:
    explicit MessageHandleSQLiteRecovery(ScanContext context);

    // Carves the file, then passes on (RecoveredFiltered) the carved handles that are complete,
    // look like handles (a printable address without blanks, a country code and a service that
    // are plain words) and are absent from the file's live handle table. RecoveredData keeps
    // every complete handle carved that looks like one.
    void DoRecoveryPath(const std::string& path) override;

    // Whether an address is plain printable ASCII (32 to 126); an empty text is, an absent one
    // is not.
    static bool IsValid(const OptString& text);

    // The addresses of the handles passed on whose row ids are known, by row id: the row id
    // in the head of the handle's cell where the cell kept it, else the one that the entries of
    // the table's (id, service) index give the handle's address and service (see
    // IndexedRowIds). A row id that two addresses claim is left out.
    const std::unordered_map<std::int64_t, std::string>& AddressesByRowId() const {
        return addressesByRowId_;
    }

    // The row ids that entries of an index on (id, service) hold for each of the addresses and
    // services asked for, read from the pages of the handle table's indexes in the file at
    // path, their free space included. The cell of a deleted entry lost its first four bytes
    // (its payload length, its header length and the serial types of the two texts) to the
    // head of a freeblock, but its row id's serial type, the two texts and the row id itself
    // stay: an entry is taken where the address and the service follow one another right after
    // the serial type of an integer, and the row id right after them.
    using AddressAndService = std::pair<std::string, std::string>;
    static std::map<AddressAndService, std::set<std::int64_t>> IndexedRowIds(
        const std::string& path, const std::vector<AddressAndService>& wanted,
        std::stop_token stop = {});

protected:
    // Passes over matches whose texts were decoded from the wrong place (CarvedRecordCheck).
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }
    void addRecoveredObject() override;
    // Nothing passes from one record to the next (each starts afresh, every position is kept),
    // and a handle is taken at its first whole decoding: the copies of live rows inside live
    // cells need not be decoded to be dropped, and the sweeps pass over the live pages whose
    // free bytes the walk searched, as for the messages.
    bool handsLiveRecordsOver() const override { return false; }
    bool passesOverAccountedPages() const override { return true; }
    // The walks are split across the work pool: a helper makes the handles of its pages and
    // keeps each whole one with its fingerprint; the run takes them in walk order.
    std::unique_ptr<AbstractSqLiteRecovery> NewWalkHelper() override;
    void TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) override;

private:
    // Takes a whole record seen for the first time that looks like a handle, with its texts.
    void take(const std::shared_ptr<baseRecoveryObject>& record, OptString country,
              OptString service, std::optional<std::int64_t> cellRowId);
    // Of a helper: the whole records it made, in order, with their fingerprints; a record that
    // does not look like a handle is kept as its fingerprint alone.
    struct Found {
        std::shared_ptr<baseRecoveryObject> record;
        CarvedRowFingerprint::Digest digest{};
        OptString country;
        OptString service;
        std::optional<std::int64_t> cellRowId;
    };
    bool helping_ = false;
    std::vector<Found> found_;
    CarvedRecordCheck recordCheck_;
    CarvedRowFingerprint fingerprint_;
    CarvedRowSightings sightings_;
    std::vector<std::shared_ptr<baseRecoveryObject>> carved_;
    // The current record's country and service, given to it only once it is kept: most
    // matches in a page searched whole are pieces of other rows, and a handle's texts are
    // pooled.
    OptString country_;
    OptString service_;
    // The row id in the head of each carved handle's cell, where it kept one.
    std::map<const baseRecoveryObject*, std::int64_t> cellRowIds_;
    std::unordered_map<std::int64_t, std::string> addressesByRowId_;
};

// The base of the recoverers that search every page of the messages database whole, live cells
// included: the rows they are after are mostly live ones that tie a carved message to its chat.
//
// Their records are short (two or three small columns), and such bytes turn up everywhere in a
// page, so a header that fits a pattern is taken only when the bytes around it describe a whole
// record of a cell: its header-length byte is right, its content lies inside the page, and the
// cell's payload length (with the row id between them in a table cell) comes right before it.
class MessageWholePageRecovery : public ScanRecoverer<AbstractSQLiteRecoveryFullSearch> {
public:
    explicit MessageWholePageRecovery(ScanContext context);

    // Whether the header that info describes is a whole record of a cell (see above).
    static bool IsFramedRecord(ByteView area, const SQLiteTableHeaderInfo& info);
    // Where each record the run takes goes instead of RecoveredFiltered, for a caller that keeps
    // only what it needs of each as it comes (a link as two numbers rather than a record);
    // none: RecoveredFiltered keeps them. The taker is handed a record each time its bytes are
    // found, a copy of the same bytes elsewhere in the file included, and keeps what it needs
    // of it once.
    using Taker = std::function<void(const baseRecoveryObject&)>;
    void setTaker(Taker taker) { taker_ = std::move(taker); }

    // Whether an id can be a row id of an AUTOINCREMENT table whose largest id is max (-1:
    // unknown, so any id from 1 on).
    static bool WithinSequence(std::int64_t id, std::int64_t max) {
        return id >= 1 && (max < 0 || id <= max);
    }

protected:
    // IsFramedRecord asks for that first.
    bool headersAreFramed() const override { return true; }
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;

    // Takes the patterns of the messages database's signature of that table from the record's
    // catalogue.
    void setSignature(std::string_view table);
    // Opens the file at path for the recoverers' tests against its live tables.
    void openLiveDatabase(const std::string& path);
    // Whether the live database answers a row to the statement.
    bool liveRowExists(std::string_view sql, const std::vector<ColumnValue>& args) const;
    // Whether the live link table (chat_message_join, chat_handle_join) holds the row of that
    // chat and that message or handle. The table's pairs are read once, on the first question,
    // and asked of from then on; a table that cannot be read whole as pairs of integers is
    // asked with one statement per question instead.
    bool liveLinkExists(std::string_view table, std::int64_t chat, std::int64_t other) const;
    // Every decoded value goes into the current record's fingerprint (which a walk with a
    // taker does not ask for).
    void noteValue(const ColumnValue& value) {
        if (!taker_) fingerprint_.add(value);
    }
    void startRecord() { fingerprint_.clear(); }
    // A new record of the walk's kind, started (startRecord). A walk tries a record at every
    // header that fits, hundreds of thousands in a large file, and a taker keeps numbers, not
    // the records: one of two kept for that is made afresh where nothing else holds it (the run
    // holds the record before), else a new one is made and kept in place of one.
    template <class Record>
    std::shared_ptr<baseRecoveryObject> freshRecord() {
        startRecord();
        for (auto& spare : spareRecords_)
            if (spare && spare.use_count() == 1) {
                static_cast<Record&>(*spare) = Record();
                return spare;
            }
        auto made = std::make_shared<Record>();
        spareRecords_[nextSpare_] = made;
        nextSpare_ = 1 - nextSpare_;
        return made;
    }
    // False for a record byte-for-byte like one taken before in this run.
    bool firstSighting() { return sightings_.firstSighting(fingerprint_); }
    // Takes the current record, unless one byte-for-byte like it was taken before: to the taker,
    // else into RecoveredFiltered.
    void takeCurrent();

private:
    Taker taker_;
    std::array<std::shared_ptr<baseRecoveryObject>, 2> spareRecords_;
    std::size_t nextSpare_ = 0;
    CarvedRowFingerprint fingerprint_;
    CarvedRowSightings sightings_;
    std::shared_ptr<SqliteConnection> live_;
    mutable std::set<std::string> unanswerable_;
    // A link table's live pairs, each as the chat's id in the high half and the other id in
    // the low half, sorted; none where it is asked row by row.
    struct LivePairs {
        bool whole = false;
        std::vector<std::uint64_t> pairs;
    };
    // The live pairs of one file's link tables, shared by the walks over that file that run at
    // the same time (the chat-message and chat-handle walks each ask of both tables): each table
    // is read once, by the first walk that asks, and the pairs go when the last walk ends.
    class SharedLivePairs;
    mutable std::shared_ptr<SharedLivePairs> sharedPairs_;
    // The tables this walk has asked of, as the shared pairs hold them.
    mutable std::map<std::string, const LivePairs*, std::less<>> livePairs_;
};

// The chat_message_join rows: which chat a message belongs to. RecoveredFiltered keeps the links
// of live and deleted messages alike.
class MessageChatMessageJoinSQLiteRecovery : public MessageWholePageRecovery {
public:
    using MessageWholePageRecovery::MessageWholePageRecovery;
    void DoRecoveryPath(const std::string& path) override;
    // The message table's largest row id for the alternative header search: this recoverer
    // opens no connection of its own for it, so -1 (unknown). Its run bounds the row ids by the
    // file's own sequence row instead.
    std::int32_t getMaxMessageRowId() const { return -1; }

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;
};

// The message GUIDs with their row ids, from the records of the unique index on the GUID; those
// of live messages too.
class MessageGuidAndRowIdConnectionSQLiteRecovery : public MessageWholePageRecovery {
public:
    using MessageWholePageRecovery::MessageWholePageRecovery;
    void DoRecoveryPath(const std::string& path) override;
    // The largest row id the message table has handed out, as SQLite reads the sequence row of
    // fullDBPath ("message" in sqlite_sequence, the last such row); -1 when the file does not
    // open or holds no such row. The run bounds the row ids of its links by it.
    std::int32_t getMaxMessageRowId() const;

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }
    void addRecoveredObject() override;
};

// The chat GUIDs with their row ids, from the records of the unique index on the GUID; the
// partner's address is the GUID's last part ("SMS;-;+4915112345678").
class MessageChatGuidAndChatIdHandleConnectionSQLiteRecovery : public MessageWholePageRecovery {
public:
    using MessageWholePageRecovery::MessageWholePageRecovery;
    void DoRecoveryPath(const std::string& path) override;

    // The text after the GUID's last ";", when that ";" is not its first character and
    // something follows it; absent otherwise.
    static OptString PartnerOfChatGuid(const OptString& guid);

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;
};

// The chat_handle_join rows: which handles take part in a chat.
class MessageChatHandleJoinSQLiteRecovery : public MessageWholePageRecovery {
public:
    using MessageWholePageRecovery::MessageWholePageRecovery;
    void DoRecoveryPath(const std::string& path) override;
    // As the chat-message join's: no connection of its own for the look-up, so -1 (unknown).
    std::int32_t getMaxMessageRowId() const { return -1; }

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;

private:
    std::int64_t maxHandleRowId_ = -1;
};
