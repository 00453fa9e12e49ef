/*
 * Turns the Accounts array of a property list into Account records. Each dictionary in the array
 * fills the fields of kFields from the first of each field's keys it holds as text. Entries that
 * show no non-empty field are left out, and the rest are numbered from 1 in the order kept. Read
 * and FromBytes differ only in where the list comes from; a missing list gives an empty result.
 */
#include "database/AccountSettingsList.h"

#include "common/PropertyList.h"

#include <cstdint>
#include <optional>

namespace {

std::vector<std::shared_ptr<Account>> AccountsOf(const std::optional<PropertyListFile>& list) {
    std::vector<std::shared_ptr<Account>> accounts;
    if (!list) return accounts;
    for (const PlistDictionary& entry : list->root().dictionaries(AccountSettingsList::kAccountsKey)) {
        auto account = std::make_shared<Account>();
        bool shows = false;
        for (const AccountSettingsList::Field& field : AccountSettingsList::kFields) {
            for (const char* key : field.keys) {
                // The null in a field's second key slot marks a field with a single key.
                if (!key) continue;
                OptString text = entry.string(key);
                if (!text) continue;
                // Only a non-empty text makes an entry shown; an entry whose fields are all empty
                // texts is dropped even though its setters ran.
                shows = shows || !text->empty();
                ((*account).*field.set)(std::move(text));
                // The first key present wins: an entry holding both Username and ASAccountUsername
                // takes Username.
                break;
            }
        }
        if (!shows) continue;
        // Numbers count kept entries only: if the first dictionary is dropped, the second one kept
        // is numbered 1.
        account->setSlNo(static_cast<std::int32_t>(accounts.size() + 1));
        accounts.push_back(std::move(account));
    }
    return accounts;
}

}  // namespace

namespace AccountSettingsList {

std::vector<std::shared_ptr<Account>> Read(const std::string& path) {
    return AccountsOf(PropertyListFile::read(path));
}

std::vector<std::shared_ptr<Account>> FromBytes(const Bytes& bytes) {
    return AccountsOf(PropertyListFile::fromBytes(bytes, "account settings"));
}

}  // namespace AccountSettingsList
