#pragma once

#include "database/SqliteConnection.h"

#include <cstdint>
#include <map>
#include <string>

// The live rows of the accounts store (Accounts3.sqlite) that its carving compares with.

// The name of each account type (ZACCOUNTTYPEDESCRIPTION) by its row id; empty for a file
// without ZACCOUNTTYPE.
std::map<std::int64_t, std::string> AccountTypeNames(const SqliteConnection& db);

// Every live account of ZACCOUNT: identifier, username and description.
SqliteResultSet LiveAccounts(const SqliteConnection& db);
