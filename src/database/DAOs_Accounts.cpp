// The accounts store: HomeDomain Library/Accounts/Accounts3.sqlite (a Core Data store).

#include "database/DAOs.h"

#include "database/QueryDates.h"
#include "database/SqliteConnection.h"
#include "records/Account.h"

#include <string>

namespace {

// Where the store keeps what an account shows, by release:
//
//   releases   table         column                    holds
//   iOS 6 on   ZACCOUNT      ZUSERNAME                 the user name (an address, an Apple ID)
//              ZACCOUNT      ZACCOUNTDESCRIPTION       the account's own name ("iCloud", "Work")
//              ZACCOUNT      ZACCOUNTTYPE              Z_PK of its row in ZACCOUNTTYPE
//              ZACCOUNT      ZDATE                     when it was added, Apple seconds
//              ZACCOUNTTYPE  ZACCOUNTTYPEDESCRIPTION   the type's name ("iCloud", "Gmail")
//
// The credentials are in the keychain, the properties (ZACCOUNTPROPERTY) are archived values
// that may hold tokens: neither is read. A column the file's layout lacks reads as NULL, and a
// file without ZACCOUNTTYPE lists its accounts without their type. No public source names the
// store of iOS 5, the Accounts framework's first release: a backup of it that holds this file is
// read by the file's own columns like any other.
std::string AccountStatementFor(const SqliteConnection& connection) {
    const auto column = [&](const char* table, const char* name) {
        return connection.hasColumn(table, name) ? std::string(table) + "." + name : std::string("NULL");
    };
    const bool typed = connection.hasTable("ZACCOUNTTYPE") && connection.hasColumn("ZACCOUNT", "ZACCOUNTTYPE");
    return "SELECT " + column("ZACCOUNT", "ZUSERNAME") + " AS username, " +
           column("ZACCOUNT", "ZACCOUNTDESCRIPTION") + " AS description, " +
           (typed ? column("ZACCOUNTTYPE", "ZACCOUNTTYPEDESCRIPTION") : std::string("NULL")) + " AS type, " +
           column("ZACCOUNT", "ZDATE") + " AS date FROM ZACCOUNT" +
           (typed ? " LEFT JOIN ZACCOUNTTYPE ON ZACCOUNTTYPE.rowid = ZACCOUNT.ZACCOUNTTYPE" : "") +
           " ORDER BY ZACCOUNT.rowid";
}

}  // namespace

RecordList<Account> DAOs::GetAccounts() {
    RecordList<Account> result;
    auto connection = boundConnection();
    if (!connection || !connection->hasTable("ZACCOUNT")) return result;
    auto rows = connection->executeQuery(AccountStatementFor(*connection));
    std::int32_t n = 0;
    while (rows.next()) {
        auto account = std::make_shared<Account>();
        account->setSlNo(++n);
        account->setUsername(rows.stringForColumn("username"));
        account->setAccountDescription(rows.stringForColumn("description"));
        account->setClassName(rows.stringForColumn("type"));
        account->setCreatedDate(DisplayTextOfDate(AppleDateOfColumn(rows, "date")));
        result.push_back(std::move(account));
    }
    return result;
}
