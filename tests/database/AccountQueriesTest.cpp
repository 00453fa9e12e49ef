#include "LiveRowsBackup.h"

#include "records/Account.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FixtureDatabase;

constexpr LiveRowsBackup::Role kAccountStore{"HomeDomain", "Library/Accounts/Accounts3.sqlite"};

// 2016-05-01 12:00:00 UTC (14:00 in Berlin, summer time), in Apple seconds.
constexpr double kMayApple = 1462104000.0 - 978307200.0;

// Three account types and four accounts as the accounts daemon keeps them; one account's type
// row is gone, and every account has a property holding a token, as a signed-in one has.
void FillStore(FixtureDatabase& db) {
    const struct {
        int pk;
        const char* description;
        const char* identifier;
    } types[] = {{1, "iCloud", "com.apple.account.AppleAccount"},
                 {2, "Gmail", "com.apple.account.Google"},
                 {3, "Game Center", "com.apple.account.GameCenter"}};
    for (const auto& t : types)
        db.insert("ZACCOUNTTYPE", {{"Z_PK", ColumnValue(t.pk)},
                                   {"Z_ENT", ColumnValue(4)},
                                   {"Z_OPT", ColumnValue(1)},
                                   {"ZACCOUNTTYPEDESCRIPTION", ColumnValue(t.description)},
                                   {"ZIDENTIFIER", ColumnValue(t.identifier)}});
    const struct {
        int pk;
        int type;
        ColumnValue user;
        ColumnValue description;
        ColumnValue date;
    } accounts[] = {
        {1, 1, ColumnValue("anna@icloud.com"), ColumnValue("iCloud"), ColumnValue(kMayApple)},
        {2, 2, ColumnValue("anna.example@gmail.com"), ColumnValue("Work"),
         ColumnValue(kMayApple + 3600)},
        {3, 9, ColumnValue("anna-games"), ColumnValue::Null(), ColumnValue::Null()},
        {4, 3, ColumnValue::Null(), ColumnValue("Game Center"), ColumnValue(kMayApple - 86400)}};
    for (const auto& a : accounts) {
        db.insert("ZACCOUNT", {{"Z_PK", ColumnValue(a.pk)},
                               {"Z_ENT", ColumnValue(2)},
                               {"Z_OPT", ColumnValue(3)},
                               {"ZACTIVE", ColumnValue(1)},
                               {"ZACCOUNTTYPE", ColumnValue(a.type)},
                               {"ZDATE", a.date},
                               {"ZACCOUNTDESCRIPTION", a.description},
                               {"ZIDENTIFIER", ColumnValue("ACCOUNT-" + std::to_string(a.pk))},
                               {"ZUSERNAME", a.user}});
        db.insert("ZACCOUNTPROPERTY", {{"ZOWNER", ColumnValue(a.pk)},
                                       {"ZKEY", ColumnValue("oauth-token")},
                                       {"ZVALUE", ColumnValue("SECRET-TOKEN")}});
    }
}

}  // namespace

// Each account shows its user name, its own description, its type's description and the date
// it was added; a type that is gone leaves the type empty; no property is read. The same in the
// model's layout and in that of a real store of iOS 13.
TEST(AccountQueriesTest, ListsTheStoresAccountsWithTheirTypesAndNoSecret) {
    for (const char* schema : {"accounts3.sql", "accounts3-ios13.sql"}) {
        SCOPED_TRACE(schema);
        LiveRowsBackup backup(14, "14.3");
        {
            FixtureDatabase db = backup.create(kAccountStore, schema);
            FillStore(db);
            db.close();
        }
        const auto accounts = backup.boundTo(kAccountStore)->GetAccounts();
        struct Expected {
            OptString user;
            OptString description;
            OptString type;
            const char* date;
        } expected[] = {{"anna@icloud.com", "iCloud", "iCloud", "2016-05-01 14:00:00"},
                        {"anna.example@gmail.com", "Work", "Gmail", "2016-05-01 15:00:00"},
                        {"anna-games", std::nullopt, std::nullopt, ""},
                        {std::nullopt, "Game Center", "Game Center", "2016-04-30 14:00:00"}};
        ASSERT_EQ(accounts.size(), std::size(expected));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            SCOPED_TRACE(i);
            const Account& a = *accounts[i];
            EXPECT_EQ(a.SlNo(), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(a.Username(), expected[i].user);
            EXPECT_EQ(a.AccountDescription(), expected[i].description);
            EXPECT_EQ(a.ClassName(), expected[i].type);
            EXPECT_EQ(a.CreatedDate(), expected[i].date);
            for (const OptString& field : {a.Username(), a.AccountDescription(), a.ClassName(),
                                           a.Hostname(), a.PortNumber(), a.CreatedDate()})
                EXPECT_EQ(field.value_or("").find("SECRET"), std::string::npos);
        }
    }
}

// A store without its type table lists its accounts without types; a file of another kind
// lists nothing.
TEST(AccountQueriesTest, AStoreWithoutTypesOrAccountsGivesWhatItHas) {
    LiveRowsBackup backup(14, "14.3");
    {
        FixtureDatabase db = backup.create(kAccountStore, "accounts3.sql");
        FillStore(db);
        db.exec("DROP TABLE ZACCOUNTTYPE");
        db.close();
    }
    const auto accounts = backup.boundTo(kAccountStore)->GetAccounts();
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[1]->Username(), "anna.example@gmail.com");
    EXPECT_EQ(accounts[1]->ClassName(), std::nullopt);

    LiveRowsBackup other(14, "14.3");
    {
        FixtureDatabase db = other.create(kAccountStore, "calendar.sql");
        db.close();
    }
    EXPECT_TRUE(other.boundTo(kAccountStore)->GetAccounts().empty());
}

// A layout without some of the columns read (the date, the account's own description) lists its
// accounts with those fields empty rather than none at all.
TEST(AccountQueriesTest, ALayoutWithoutSomeColumnsListsWhatItHas) {
    LiveRowsBackup backup(5, "5.1.1");
    {
        FixtureDatabase db = backup.create(kAccountStore, "accounts3.sql");
        FillStore(db);
        db.exec("ALTER TABLE ZACCOUNT DROP COLUMN ZDATE");
        db.exec("ALTER TABLE ZACCOUNT DROP COLUMN ZACCOUNTDESCRIPTION");
        db.close();
    }
    const auto accounts = backup.boundTo(kAccountStore)->GetAccounts();
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[0]->Username(), "anna@icloud.com");
    EXPECT_EQ(accounts[0]->ClassName(), "iCloud");
    EXPECT_EQ(accounts[0]->AccountDescription(), std::nullopt);
    EXPECT_EQ(accounts[0]->CreatedDate(), "");
}
