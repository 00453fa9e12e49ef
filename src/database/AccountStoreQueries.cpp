/*
 * Runs the read-only queries that list the account types and the live accounts of the accounts
 * store.
 */
#include "database/AccountStoreQueries.h"

namespace {

constexpr const char* kAccountTypes = "SELECT rowid AS pk, ZACCOUNTTYPEDESCRIPTION AS name FROM ZACCOUNTTYPE";
constexpr const char* kAccounts =
    "SELECT ZIDENTIFIER AS identifier, ZUSERNAME AS username, ZACCOUNTDESCRIPTION AS description FROM "
    "ZACCOUNT";

}  // namespace

std::map<std::int64_t, std::string> AccountTypeNames(const SqliteConnection& db) {
    std::map<std::int64_t, std::string> names;
    // A file without the table yields an empty map instead of a failing query.
    if (!db.hasTable("ZACCOUNTTYPE")) return names;
    auto types = db.executeQuery(kAccountTypes);
    while (types.next())
        if (const OptString name = types.stringForColumn("name")) names.emplace(types.longLongIntForColumn("pk"), *name);
    return names;
}

SqliteResultSet LiveAccounts(const SqliteConnection& db) {
    // The result set is returned unread; the caller steps through it with next().
    return db.executeQuery(kAccounts);
}
