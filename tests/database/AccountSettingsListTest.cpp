// The accounts of the settings list that the releases before the accounts store keep
// (Library/Preferences/com.apple.accountsettings.plist), read from lists written as the phone
// writes them (tests/support/ios-schemas/accountsettings-plist.txt).

#include "database/AccountSettingsList.h"

#include "support/FixtureDatabase.h"
#include "support/PlistFiles.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;

// One account of the list: its keys with their texts, in the order written.
using Entry = std::vector<std::pair<std::string, std::string>>;

Bytes SettingsList(const std::vector<Entry>& entries, bool binary, bool withOtherItem = false) {
    plist_t root = plist_new_dict();
    plist_t array = plist_new_array();
    for (const Entry& entry : entries) {
        plist_t account = plist_new_dict();
        for (const auto& [key, text] : entry) plist_dict_set_item(account, key.c_str(), plist_new_string(text.c_str()));
        plist_array_append_item(array, account);
    }
    if (withOtherItem) plist_array_append_item(array, plist_new_string("not an account"));
    plist_dict_set_item(root, "Accounts", array);
    const Bytes bytes = testsupport::EncodedPlist(root, binary);
    plist_free(root);
    return bytes;
}

std::string Write(const TempDir& dir, const Bytes& bytes) {
    return testsupport::WriteBytes(dir.path(), "5fd03a33c2a31106503589573045150c740721dd", bytes);
}

}  // namespace

// Each account shows its user name, its name on the phone, its class and its server, an
// Exchange account from keys of its own; a key that could hold a secret is never shown, an
// entry that shows nothing is no account, and what is not an entry is passed over. Binary and
// XML lists read alike.
TEST(AccountSettingsListTest, ListsTheAccountsOfTheSettingsList) {
    const std::vector<Entry> entries = {
        {{"Class", "IMAPAccount"},
         {"DisplayName", "Work"},
         {"FullUserName", "Demo Owner"},
         {"Hostname", "imap.example-work.de"},
         {"Identifier", "8F1C2D3E-0000-4000-8000-000000000001"},
         {"Password", "hunter2"},
         {"Short Type String", "IMAP"},
         {"Username", "demo.owner@example-work.de"}},
        {{"ASAccountEmailAddress", "d.owner@example.com"},
         {"ASAccountHost", "mail.example.com"},
         {"ASAccountUsername", "EXAMPLE\\downer"},
         {"Class", "ASAccount"},
         {"DisplayName", "Exchange"}},
        {{"Class", "MobileMeAccount"}, {"DisplayName", "MobileMe"}, {"Username", "demo.owner"}},
        {{"Identifier", "8F1C2D3E-0000-4000-8000-000000000004"}, {"Password", "secret"}},
        {{"DisplayName", ""}},
    };
    const struct {
        OptString username, description, className, hostname;
    } expected[] = {
        {"demo.owner@example-work.de", "Work", "IMAPAccount", "imap.example-work.de"},
        {"EXAMPLE\\downer", "Exchange", "ASAccount", "mail.example.com"},
        {"demo.owner", "MobileMe", "MobileMeAccount", std::nullopt},
    };
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        TempDir dir;
        const auto accounts = AccountSettingsList::Read(Write(dir, SettingsList(entries, binary, true)));
        ASSERT_EQ(accounts.size(), std::size(expected));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            SCOPED_TRACE(i);
            const Account& account = *accounts[i];
            EXPECT_EQ(account.SlNo(), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(account.Username(), expected[i].username);
            EXPECT_EQ(account.AccountDescription(), expected[i].description);
            EXPECT_EQ(account.ClassName(), expected[i].className);
            EXPECT_EQ(account.Hostname(), expected[i].hostname);
            EXPECT_EQ(account.PortNumber(), std::nullopt);
            EXPECT_EQ(account.CreatedDate(), std::nullopt);
            for (const OptString* field : {&account.Username(), &account.AccountDescription(), &account.ClassName(),
                                           &account.Hostname()})
                EXPECT_NE(*field, "hunter2");
        }
    }
}

// A missing, truncated or foreign file, or a list of another shape, lists nothing.
TEST(AccountSettingsListTest, AMissingOrDamagedListListsNothing) {
    TempDir dir;
    EXPECT_TRUE(AccountSettingsList::Read((dir / "missing").string()).empty());

    const Bytes whole = SettingsList({{{"Class", "POPAccount"}, {"Username", "demo"}}}, true);
    const std::string text = "<?xml version=\"1.0\"?><plist><dict><key>Accounts</key><string>x</string></dict></plist>";
    const std::string otherRoot = "<?xml version=\"1.0\"?><plist><array><dict/></array></plist>";
    const std::string otherKey =
        "<?xml version=\"1.0\"?><plist><dict><key>HistoryItems</key><array><dict><key>Username</key>"
        "<string>demo</string></dict></array></dict></plist>";
    const std::vector<Bytes> damaged = {
        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
        Bytes{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0},
        Bytes(text.begin(), text.end()),
        Bytes(otherRoot.begin(), otherRoot.end()),
        Bytes(otherKey.begin(), otherKey.end()),
        Bytes{},
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        TempDir each;
        EXPECT_TRUE(AccountSettingsList::Read(Write(each, damaged[i])).empty());
        EXPECT_TRUE(AccountSettingsList::FromBytes(damaged[i]).empty());
    }
    EXPECT_EQ(AccountSettingsList::FromBytes(whole).size(), 1u);
}
