#pragma once

#include "common/Types.h"
#include "records/Account.h"

#include <memory>
#include <string>
#include <vector>

// The accounts of the releases before the accounts store (DAOs::GetAccounts), whose mail kept
// them in a preferences list. Where each release keeps them:
//
//   releases        file (domain, path)                                  holds
//   iOS 5 and       HomeDomain Library/Preferences/                      a dictionary whose Accounts
//   earlier         com.apple.accountsettings.plist                      is an array of dictionaries,
//                   (backup name 5fd03a33…)                              one an account (kFields)
//   iOS 6 on        HomeDomain Library/Accounts/Accounts3.sqlite         the accounts store
//
// Once the accounts framework has moved a list's accounts into its store it removes the list,
// so a backup holds one or the other; one that holds both is read from both. Only the keys of
// kFields are read: what an account keeps of its password or tokens is never looked at. The list
// is read with the bounded property-list reader; an entry that shows none of the fields is not
// listed, and a list keeps no date.
namespace AccountSettingsList {

inline constexpr const char* kAccountsKey = "Accounts";

// What an entry shows, and the keys it is read from: the first of them the entry holds as a
// text gives the field (an Exchange account keeps its own keys).
struct Field {
    void (Account::*set)(OptString);
    const char* keys[2];
};
inline constexpr Field kFields[] = {
    {&Account::setUsername, {"Username", "ASAccountUsername"}},
    {&Account::setAccountDescription, {"DisplayName", nullptr}},
    {&Account::setClassName, {"Class", nullptr}},
    {&Account::setHostname, {"Hostname", "ASAccountHost"}},
};

// The accounts the list at path holds, in its order, numbered from 1; none for a missing or
// damaged file or one of another shape (a line on stderr says which).
std::vector<std::shared_ptr<Account>> Read(const std::string& path);

// The same from the bytes of a list (the fuzz target's way in).
std::vector<std::shared_ptr<Account>> FromBytes(const Bytes& bytes);

}  // namespace AccountSettingsList
