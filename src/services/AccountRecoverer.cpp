/*
 * Lists accounts removed from an accounts store whose ZACCOUNT rows survive in the file's free
 * space. Carve takes patterns from the file's own schema, reads the live store, then walks the
 * file with AccountSQLiteRecovery. For each carved row, GetNewRecoveryObject starts a
 * CarvedAccount, FillModel fills it column by column, and addRecoveredObject turns it into a
 * numbered Account. A row is dropped when it was damaged, was incomplete, shows no name or
 * description, matches a live account, or was already listed.
 */
#include "services/AccountRecoverer.h"

#include "carving/AbstractSqLiteRecovery.h"
#include "carving/SchemaPattern.h"
#include "common/DateUtils.h"
#include "database/AccountStoreQueries.h"
#include "database/QueryDates.h"
#include "database/SqliteConnection.h"
#include "records/BaseRecoveryObject.h"
#include "services/CarvedRecordCheck.h"

#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

constexpr const char* kAccountTable = "ZACCOUNT";

// One carved ZACCOUNT row: the columns an account shows (see DAOs_Accounts.cpp).
class CarvedAccount : public baseRecoveryObject {
public:
    OptString username, description, identifier;
    std::optional<std::int64_t> type;
    std::optional<double> date;
};

// What the live store holds: its types' names and the accounts still on the phone.
struct LiveStore {
    std::map<std::int64_t, std::string> typeNames;
    std::set<std::string> identifiers;
    std::set<std::pair<std::string, std::string>> namesAndDescriptions;

    // An unopenable file, or one without ZACCOUNT, gives an empty store, so holds never matches
    // and every named carved row counts as removed.
    static LiveStore Read(const std::string& path) {
        LiveStore store;
        const auto file = SqliteConnection::OpenReadOnly(path);
        if (!file || !file->isOpen() || !file->hasTable(kAccountTable)) return store;
        store.typeNames = AccountTypeNames(*file);
        auto accounts = LiveAccounts(*file);
        while (accounts.next()) {
            if (const OptString id = accounts.stringForColumn("identifier")) store.identifiers.insert(*id);
            store.namesAndDescriptions.emplace(accounts.stringForColumn("username").value_or(""),
                                               accounts.stringForColumn("description").value_or(""));
        }
        return store;
    }

    bool holds(const CarvedAccount& account) const {
        // The identifier is tried first; without a match, the pair is compared with absent values
        // as "", so carved ("bob", "Mail") matches a live ("bob", "Mail").
        if (account.identifier && identifiers.count(*account.identifier) != 0) return true;
        return namesAndDescriptions.count({account.username.value_or(""), account.description.value_or("")}) != 0;
    }
};

class AccountSQLiteRecovery : public CoreDataRowRecoverer<AbstractSqLiteRecovery> {
public:
    explicit AccountSQLiteRecovery(LiveStore live) : live_(std::move(live)) {}

    // Moves the list out, so call it once, after DoRecoveryPath.
    std::vector<std::shared_ptr<Account>> takeAccounts() { return std::move(accounts_); }

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override {
        // Reset for each record, because FillModel only ever sets it.
        damaged_ = false;
        return std::make_shared<CarvedAccount>();
    }

    void FillModel(std::int64_t column, const ColumnValue& object, const TablePattern& pattern) override {
        // Checked before the column name, so a partially taken value in any column, mapped or not,
        // spoils the whole row.
        if (!currentValueIsWhole()) damaged_ = true;
        const std::string* name = pattern.mappedName(column);
        auto* account = dynamic_cast<CarvedAccount*>(currentRecord().get());
        if (!name || !account) return;
        if (*name == "ZUSERNAME") {
            account->username = getStringFromValue(object);
        } else if (*name == "ZACCOUNTDESCRIPTION") {
            account->description = getStringFromValue(object);
        } else if (*name == "ZIDENTIFIER") {
            account->identifier = getStringFromValue(object);
        } else if (*name == "ZACCOUNTTYPE") {
            // Only an integer is taken as the type, and any number as the date; other storage
            // classes leave the field empty.
            if (object.isInteger()) account->type = object.asInteger();
        } else if (*name == "ZDATE") {
            if (object.isNumber()) account->date = object.asDouble();
        } else {
            // Returns without marking the record as mapped, so a row that fills none of these
            // columns fails currentWasMapped.
            return;
        }
        markCurrentMapped();
    }

    // No realignment is made after any decoded text.
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }

    void addRecoveredObject() override {
        auto carved = std::dynamic_pointer_cast<CarvedAccount>(currentRecord());
        if (!carved || !currentWasMapped() || !currentRecordIsComplete() || damaged_) return;
        // A row with neither a user name nor a description shows nothing of an account.
        const bool named = (carved->username && !carved->username->empty()) ||
                           (carved->description && !carved->description->empty());
        if (!named || live_.holds(*carved)) return;
        // The same removed account is listed once, however many copies the file keeps.
        if (!listed_.emplace(carved->identifier.value_or(""), carved->username.value_or(""),
                             carved->description.value_or("")).second)
            return;
        auto account = std::make_shared<Account>();
        account->setUsername(carved->username);
        account->setAccountDescription(carved->description);
        // The class name is set only when the type is a live ZACCOUNTTYPE key; otherwise it stays
        // unset.
        if (carved->type)
            if (const auto type = live_.typeNames.find(*carved->type); type != live_.typeNames.end())
                account->setClassName(type->second);
        account->setCreatedDate(DisplayTextOfDate(DateUtils::DoubleToIOSDateTime(carved->date)));
        // Numbered from 1 in listing order: the third account kept gets 3.
        account->setSlNo(static_cast<std::int32_t>(accounts_.size() + 1));
        accounts_.push_back(std::move(account));
    }

private:
    LiveStore live_;
    bool damaged_ = false;
    std::set<std::tuple<std::string, std::string, std::string>> listed_;
    std::vector<std::shared_ptr<Account>> accounts_;
};

}  // namespace

std::vector<std::shared_ptr<Account>> AccountRecoverer::Carve(const std::string& path, std::stop_token stop) {
    std::vector<TablePattern> patterns = SchemaPattern::FromFile(path, kAccountTable, SchemaPattern::SameName, stop);
    // Without a pattern nothing is carved and the live store is never read.
    if (patterns.empty()) return {};
    AccountSQLiteRecovery recovery(LiveStore::Read(path));
    recovery.setStopToken(stop);
    recovery.setTablePatterns(std::move(patterns));
    recovery.DoRecoveryPath(path);
    return recovery.takeAccounts();
}
