// The accounts store: HomeDomain Library/Accounts/Accounts3.sqlite (a Core Data store).

#include "database/DAOs.h"

#include "database/QueryDates.h"
#include "records/Account.h"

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
// that may hold tokens: neither is read. A column a release lacks reads as NULL.
constexpr const char* kAccountStatement =
    "SELECT ZACCOUNT.ZUSERNAME AS username, ZACCOUNT.ZACCOUNTDESCRIPTION AS description, "
    "ZACCOUNTTYPE.ZACCOUNTTYPEDESCRIPTION AS type, ZACCOUNT.ZDATE AS date FROM ZACCOUNT "
    "LEFT JOIN ZACCOUNTTYPE ON ZACCOUNTTYPE.rowid = ZACCOUNT.ZACCOUNTTYPE ORDER BY ZACCOUNT.rowid";

}  // namespace

RecordList<Account> DAOs::GetAccounts() {
    RecordList<Account> result;
    auto connection = boundConnection();
    if (!connection || !connection->hasTable("ZACCOUNT")) return result;
    auto rows = connection->hasTable("ZACCOUNTTYPE")
                    ? connection->executeQuery(kAccountStatement)
                    : connection->executeQuery(
                          "SELECT ZUSERNAME AS username, ZACCOUNTDESCRIPTION AS description, NULL AS type, "
                          "ZDATE AS date FROM ZACCOUNT ORDER BY rowid");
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
