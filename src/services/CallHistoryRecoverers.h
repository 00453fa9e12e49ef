#pragma once

#include "database/CallStoreLayouts.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallHistory.h"
#include "services/LiveKeySet.h"
#include "services/LiveTableReader.h"
#include "services/ScanRecoverer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

class CallHistory;

// Deleted calls of the older call database (call_history.db of iOS 4 to 7, table `call`): carves
// its rows into CallHistory records and lists each as a deleted call (CallLog) of the shared
// state record.
//
// Freeblocks are searched from their own start (no extra byte before a record's content). A
// carved call that is still a live call of the file (same other party, time and duration: a
// stale copy SQLite left when it moved the row; in the newer store also the same unique id,
// however the copy was decoded), or that is already listed, is not listed; nor is one whose
// bytes lie inside a live cell of its page (the engine leaves those out). The live calls come
// from the file's own pages where SQLite cannot read them.
class CallHistorySQLiteRecovery : public ScanRecoverer<> {
public:
    explicit CallHistorySQLiteRecovery(ScanContext context);

    // Takes the patterns, reads which calls of the file are live, then carves the file. The
    // calls listed are named by nameCalls.
    void DoRecoveryPath(const std::string& path) override;
    // Waits until the address book's people are listed (ScanContext::contactsListed), then names
    // the calls this recoverer's walks have listed after them.
    void nameCalls();
    // The patterns of the call signature that map this recoverer's column names: the call
    // signature serves both call stores, and a layout of the other store carves nothing here.
    // A layout of the file's call table that none of them knows (ZCALLRECORD of iOS 10 and
    // later) is carved with patterns built from the file's own schema (PatternsForFile).
    void setSignature(const std::string& path);

    // The deleted-call count of the shared state record, set or raised; the new value.
    std::int32_t setRecoveryCount(std::int32_t count);
    std::int32_t incrementRecoveryCount();

    // Keeps in RecoveredFiltered the calls of RecoveredData that no live call of the database
    // at path matches in other party, time (as stored) and duration.
    void filterMessages(const std::string& path);

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    // Call texts are never realigned.
    std::int32_t verifyDataPosition(ByteView text) override;
    void addRecoveredObject() override;

    // What differs between the two stores.
    // Whether the mapping name is one of this recoverer's columns.
    virtual bool isOwnName(const std::string& name) const;
    // Fills one column of the call; the name is one of this recoverer's.
    virtual void fillCall(CallHistory& call, const std::string& name, const ColumnValue& value);
    // The store of the live calls: its table, the columns compared and its statements.
    virtual const CallStoreLayout& store() const;
    // Whether the window is told of each call listed.
    virtual bool refreshesWindow() const { return false; }

private:
    // The key of a live call: its other party, time (as stored) and duration.
    static std::string CallKey(const OptString& address, double date, std::int64_t duration);
    // The key of a call's identifier: the 16 bytes of one in the upper-case GUID form, else
    // its text (the two kinds told apart by a first byte).
    static std::string UniqueIdKey(std::string_view id);

    bool isLiveCall(const CallHistory& call) const;

    LiveKeySet liveCalls_;
    LiveKeySet liveUniqueIds_;
    // A whole cell that carries a live call's row id is that call.
    LiveRowIds liveRowIds_;
    // The calls this walk listed, to be named once the address book's people are listed.
    std::vector<std::shared_ptr<CallLog>> unnamed_;
    // The calls listed so far (by earlier walks and this one) by number and time, so that a
    // carved copy finds the call it copies in one look-up rather than a walk over the list.
    std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<CallLog>>> listedByTime_;
    void indexListed(const std::shared_ptr<CallLog>& log);
    bool currentHasDate_ = false;
    // The current record's number, read whole.
    bool currentHasAddress_ = false;
    // The current record holds a text that is no valid UTF-8: its bytes were overwritten.
    bool currentDamaged_ = false;
};

// Deleted calls of the newer call store (CallHistory.storedata of iOS 8 on, table ZCALLRECORD).
// Lists like the older recoverer and tells the window of each call listed.
class CallHistoryIos8Recovery : public CallHistorySQLiteRecovery {
public:
    using CallHistorySQLiteRecovery::CallHistorySQLiteRecovery;

protected:
    bool isOwnName(const std::string& name) const override;
    void fillCall(CallHistory& call, const std::string& name, const ColumnValue& value) override;
    const CallStoreLayout& store() const override;
    bool refreshesWindow() const override { return true; }
};
