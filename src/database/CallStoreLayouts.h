#pragma once

#include "common/Types.h"
#include "database/LiveTableReader.h"
#include "database/SqliteConnection.h"

#include <array>
#include <cstdint>

// The two call stores and how each is read: the older call table (call_history.db, iOS 7 and
// earlier, table call, times in Unix seconds) and the newer one (CallHistory.storedata, iOS 8
// and later, table ZCALLRECORD, times in seconds from 2001).
struct CallStoreLayout {
    // The table of the calls.
    const char* table;
    // Its columns of the other party, the time and the duration, in that order.
    std::array<const char*, 3> partyTimeAndDuration;
    // Whether the table keeps a call's time as whole seconds.
    bool wholeSecondTimes;
    // The statement that lists the live calls for the calls service, newest first.
    const char* listing;
    // The statement that finds a live call by other party, time and duration (bound in that
    // order).
    const char* callLike;
    // The statement that reads the identifiers of the live calls (column "id"); nullptr for a
    // table without them.
    const char* uniqueIds;
};

// The older call table. Its listing reads ROWID, address, CallDate (local time text),
// duration, flags, id, country_code and network_code.
inline constexpr CallStoreLayout kCallTableStore = {
    "call",
    {"address", "date", "duration"},
    true,
    "SELECT ROWID, address, datetime([date], 'unixepoch','localtime') AS CallDate, duration, "
    "flags, id, country_code, network_code FROM call order by [date] desc, ROWID, id",
    "SELECT ROWID FROM call WHERE address IS ? AND date = ? AND duration = ?",
    nullptr,
};

// The newer call store. Its listing reads Z_PK, ZADDRESS, CallDate (local time text),
// ZDURATION, ZCALLTYPE, ZISO_COUNTRY_CODE and ZORIGINATED.
inline constexpr CallStoreLayout kCallRecordStore = {
    "ZCALLRECORD",
    {"ZADDRESS", "ZDATE", "ZDURATION"},
    false,
    "SELECT Z_PK, ZADDRESS, datetime(ZDATE + 978307200, 'unixepoch','localtime') AS CallDate, "
    "ZDURATION, ZCALLTYPE, ZISO_COUNTRY_CODE, ZORIGINATED FROM ZCALLRECORD order by ZDATE "
    "desc, Z_PK",
    "SELECT Z_PK FROM ZCALLRECORD WHERE ZADDRESS IS ? AND ZDATE = ? AND ZDURATION = ?",
    "SELECT ZUNIQUE_ID AS id FROM ZCALLRECORD",
};

// The live calls of a store, as its listing reads them.
SqliteResultSet LiveCallsOf(const SqliteConnection& db, const CallStoreLayout& store);

// The question for a live call of the store with that other party, time (as the store keeps it,
// cut to whole seconds where it keeps them so) and duration.
LiveStatement LiveCallLike(const CallStoreLayout& store, const OptString& address, double time,
                           std::int64_t duration);
