#pragma once

#include "records/Account.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// The accounts removed from the phone whose rows still lie in the free space of the accounts
// store (Accounts3.sqlite). The store's model changes with the releases and no signature of the
// catalogue knows it: its ZACCOUNT rows are carved with patterns taken from the file's own
// schema. A carved row names its type by ZACCOUNTTYPE, looked up in the file's live
// ZACCOUNTTYPE table. A row whose ZIDENTIFIER, or whose user name and description, a live
// account has is an older copy of a live account, not a removed one. Nothing of the
// credentials is read (the store keeps none in ZACCOUNT).
class AccountRecoverer {
public:
    // The removed accounts of the file at path, numbered from 1 in carving order; none for a
    // missing or damaged file, or one without the account table.
    static std::vector<std::shared_ptr<Account>> Carve(const std::string& path, std::stop_token stop = {});
};
