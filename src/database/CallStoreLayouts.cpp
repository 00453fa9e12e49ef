/*
 * Reads a call store through the statements its layout gives, binding a call's time as an integer
 * or a double to match how that store keeps times.
 */
#include "database/CallStoreLayouts.h"

SqliteResultSet LiveCallsOf(const SqliteConnection& db, const CallStoreLayout& store) {
    return db.executeQuery(store.listing);
}

LiveStatement LiveCallLike(const CallStoreLayout& store, const OptString& address, double time,
                           std::int64_t duration) {
    // The address binds as NULL when absent, which the statement's IS comparison matches only
    // against a NULL address.
    return {store.callLike,
            {address ? ColumnValue(*address) : ColumnValue(),
             store.wholeSecondTimes ? ColumnValue(static_cast<std::int64_t>(time)) : ColumnValue(time),
             ColumnValue(duration)}};
}
