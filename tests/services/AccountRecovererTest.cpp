// The accounts removed from the phone, carved from the accounts store with patterns of its own
// schema: listed once each with their type, never an account still on the phone.

#include "services/AccountRecoverer.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using testsupport::FixtureDatabase;
using testsupport::TempDir;

// 2016-08-01 00:00:00 UTC in Apple seconds, the way the demo backup dates its accounts.
constexpr double kAugustFirst = 491702400.0;

struct StoredAccount {
    std::int64_t pk;
    std::int64_t type;
    const char* user;
    const char* description;
};

// An accounts store with three types and the accounts given; `removed` are deleted side by side
// afterwards, as the accounts daemon deletes them.
std::string WriteStore(const TempDir& dir, const std::vector<StoredAccount>& accounts,
                       const std::set<std::int64_t>& removed) {
    const auto path = dir / "Accounts3.sqlite";
    FixtureDatabase db = FixtureDatabase::FromSchema(path, "accounts3.sql");
    db.exec("PRAGMA secure_delete=OFF");
    std::int64_t type = 0;
    for (const char* description : {"iCloud", "Gmail", "Twitter"})
        db.insert("ZACCOUNTTYPE", {{"Z_PK", ColumnValue(++type)},
                                   {"Z_ENT", ColumnValue(4)},
                                   {"Z_OPT", ColumnValue(1)},
                                   {"ZACCOUNTTYPEDESCRIPTION", ColumnValue(description)}});
    for (const StoredAccount& a : accounts)
        db.insert("ZACCOUNT", {{"Z_PK", ColumnValue(a.pk)},
                               {"Z_ENT", ColumnValue(2)},
                               {"Z_OPT", ColumnValue(2)},
                               {"ZACTIVE", ColumnValue(1)},
                               {"ZAUTHENTICATED", ColumnValue(1)},
                               {"ZVISIBLE", ColumnValue(1)},
                               {"ZACCOUNTTYPE", ColumnValue(a.type)},
                               {"ZDATE", ColumnValue(kAugustFirst - 86400.0 * static_cast<double>(40 - a.pk))},
                               {"ZACCOUNTDESCRIPTION", ColumnValue(a.description)},
                               {"ZIDENTIFIER", ColumnValue("5D1E0B2C-0000-4000-8000-0000000000" + std::to_string(10 + a.pk))},
                               {"ZOWNINGBUNDLEID", ColumnValue("com.apple.Preferences")},
                               {"ZUSERNAME", ColumnValue(a.user)}});
    for (const std::int64_t pk : removed) db.deleteRow("ZACCOUNT", pk);
    db.close();
    return path.string();
}

}  // namespace

// One account removed, or several side by side (their freed cells merge): each is listed once,
// with its type, and the accounts still on the phone are not.
TEST(AccountRecoverer, TheRemovedAccountsAreListedOnceWithTheirTypes) {
    const std::vector<StoredAccount> accounts = {{1, 1, "owner@icloud.com", "iCloud"},
                                                 {2, 2, "owner@gmail.com", "Gmail"},
                                                 {3, 3, "@owner", "Twitter"},
                                                 {4, 2, "work@example.com", "Work mail"},
                                                 {5, 1, "family@icloud.com", "Family"}};
    const struct {
        const char* label;
        std::set<std::int64_t> removed;
    } cases[] = {{"the last one", {5}}, {"one in the middle", {3}}, {"two side by side", {2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto carved = AccountRecoverer::Carve(WriteStore(dir, accounts, c.removed));
        std::set<std::string> users;
        for (const auto& account : carved) {
            users.insert(account->Username().value_or(""));
            const auto stored = std::find_if(accounts.begin(), accounts.end(), [&](const StoredAccount& a) {
                return account->Username() == OptString(a.user);
            });
            ASSERT_NE(stored, accounts.end());
            EXPECT_EQ(c.removed.count(stored->pk), 1u) << stored->user;
            EXPECT_EQ(account->AccountDescription(), stored->description);
            const char* const types[] = {"iCloud", "Gmail", "Twitter"};
            EXPECT_EQ(account->ClassName(), types[stored->type - 1]);
            EXPECT_FALSE(account->CreatedDate().value_or("").empty());
        }
        EXPECT_EQ(users.size(), carved.size());
        EXPECT_EQ(carved.size(), c.removed.size());
    }
    // A store that keeps two accounts after the third was removed: too few live rows to narrow
    // the columns, so the patterns allow what the columns may hold.
    TempDir dir;
    const auto carved = AccountRecoverer::Carve(
        WriteStore(dir, {accounts[0], accounts[1], accounts[2]}, {3}));
    ASSERT_EQ(carved.size(), 1u);
    EXPECT_EQ(carved[0]->Username(), "@owner");
    EXPECT_EQ(carved[0]->ClassName(), "Twitter");
}

// A file that is missing, or holds no account table, gives nothing.
TEST(AccountRecoverer, AFileWithoutAccountsGivesNothing) {
    TempDir dir;
    EXPECT_TRUE(AccountRecoverer::Carve((dir / "missing.sqlite").string()).empty());
    FixtureDatabase db = FixtureDatabase::FromSchema(dir / "other.sqlite", "calendar.sql");
    db.close();
    EXPECT_TRUE(AccountRecoverer::Carve((dir / "other.sqlite").string()).empty());
}
