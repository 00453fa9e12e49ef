// The keychain of an encrypted backup: its items decrypted with the backup's class keys.

#include "common/KeychainBackup.h"
#include "support/EncryptedBackupBuilder.h"
#include "support/KeychainBackupBuilder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::KeychainDate;
using testsupport::KeychainTestItem;
using Kind = KeychainBackup::Kind;
using State = KeychainBackup::State;

const UnlockedKeyBag& Keys() {
    static const UnlockedKeyBag keys = [] {
        const auto bag = BackupKeyBag::parse(testsupport::TestKeyBag());
        std::string password = testsupport::EncryptionSettings{}.password;
        if (!bag) throw std::runtime_error("the test key bag cannot be read");
        auto unlocked = UnlockedKeyBag::unlock(*bag, SecretBytes::takeText(password));
        if (!unlocked.ok()) throw std::runtime_error("the test key bag does not unlock");
        return std::move(*unlocked.unlocked);
    }();
    return keys;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// 2024-03-05 06:07:08 UTC in Apple seconds.
constexpr double kCreated = 731311628;
constexpr double kModified = 731398028;

KeychainTestItem Password(std::uint32_t protectionClass, std::string service, std::string account, std::string secret) {
    KeychainTestItem item;
    item.table = "genp";
    item.protectionClass = protectionClass;
    item.attributes = {{"svce", service},          {"acct", account},
                       {"agrp", std::string("apple")}, {"cdat", KeychainDate{kCreated}},
                       {"mdat", KeychainDate{kModified}}, {"v_Data", Text(secret)}};
    return item;
}

KeychainTestItem Internet(std::uint32_t protectionClass) {
    KeychainTestItem item;
    item.table = "inet";
    item.protectionClass = protectionClass;
    item.attributes = {{"srvr", std::string("mail.example.org")},
                       {"acct", std::string("anna@example.org")},
                       {"ptcl", std::int64_t{0x68747073}},  // 'htps'
                       {"port", std::int64_t{443}},
                       {"path", std::string("/login")},
                       {"cdat", KeychainDate{kCreated}},
                       {"v_Data", Text("s3cret-mail")}};
    return item;
}

// An item of every class the keychain uses (6 to 11), of every table, in both encodings.
std::vector<KeychainTestItem> EveryClass() {
    std::vector<KeychainTestItem> items;
    items.push_back(Password(6, "com.example.app", "anna", "app-password"));
    items.push_back(Password(7, "AirPort", "Home Wi-Fi", "wifi-passphrase"));
    KeychainTestItem older = Password(8, "com.example.old", "bert", "old-password");
    older.version = 2;
    items.push_back(older);
    KeychainTestItem fixed = Password(7, "com.example.fixed", "carla", "fixed-iv-password");
    fixed.fixedIv = true;
    items.push_back(fixed);
    items.push_back(Internet(7));
    KeychainTestItem cert;
    cert.table = "cert";
    cert.protectionClass = 8;
    cert.attributes = {{"labl", std::string("Example CA")}, {"v_Data", Bytes{0x30, 0x82, 0x01, 0x0a}}};
    items.push_back(cert);
    KeychainTestItem key;
    key.table = "keys";
    key.protectionClass = 6;
    key.attributes = {{"labl", std::string("Device key")}, {"v_Data", Bytes{0x04, 0xff, 0x00}}};
    items.push_back(key);
    for (std::uint32_t deviceOnly : {9u, 10u, 11u}) items.push_back(Password(deviceOnly, "com.example.bound", "dora", "bound"));
    KeychainTestItem boundInternet = Internet(10);
    items.push_back(boundInternet);
    return items;
}

std::optional<Bytes> OpenSslGcm(const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& plain, Bytes& tag) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(plain.size() + 16);
    tag.assign(16, 0);
    int n = 0, tail = 0;
    const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()) == 1 &&
                    (aad.empty() || EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1) &&
                    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    out.resize(plain.size());
    return out;
}

}  // namespace

// The GCM decryption agrees with OpenSSL's for IVs of 12 bytes and of other lengths (whose first
// counter block is hashed, as an empty IV's is), with and without authenticated data.
TEST(KeychainBackupTest, GcmAgreesWithOpenSsl) {
    const Bytes key(32, 0x42);
    struct Case {
        std::size_t ivBytes, aadBytes, plainBytes;
    };
    for (const Case c : {Case{12, 0, 37}, Case{12, 12, 64}, Case{16, 0, 5}, Case{1, 20, 100}, Case{60, 3, 0}}) {
        SCOPED_TRACE(std::to_string(c.ivBytes) + " " + std::to_string(c.aadBytes) + " " + std::to_string(c.plainBytes));
        Bytes iv(c.ivBytes), aad(c.aadBytes), plain(c.plainBytes);
        for (std::size_t k = 0; k < iv.size(); ++k) iv[k] = static_cast<std::uint8_t>(k * 7 + 1);
        for (std::size_t k = 0; k < aad.size(); ++k) aad[k] = static_cast<std::uint8_t>(k * 3);
        for (std::size_t k = 0; k < plain.size(); ++k) plain[k] = static_cast<std::uint8_t>(k * 11 + 5);
        Bytes tag;
        const auto cipher = OpenSslGcm(key, iv, aad, plain, tag);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(KeychainBackup::GcmDecrypt(key, iv, aad, *cipher, tag), plain);
        tag[0] ^= 1;
        EXPECT_FALSE(KeychainBackup::GcmDecrypt(key, iv, aad, *cipher, tag));
    }
}

// Every item the backup's keys open is listed with its fields; the items of the classes bound
// to the phone are listed as locked, by their kind.
TEST(KeychainBackupTest, ListsEveryOpenableItemAndTheBoundOnesAsLocked) {
    const auto items = EveryClass();
    const auto result = KeychainBackup::Read(testsupport::KeychainBackupPlist(items), Keys());
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.items.size(), items.size());
    // The plist lists genp, inet, cert, keys in this order.
    const auto& r = result.items;
    struct Expected {
        Kind kind;
        State state;
        std::uint32_t protectionClass;
        OptString account, service, secret;
    };
    const std::vector<Expected> expected = {
        {Kind::Password, State::Opened, 6, "anna", "com.example.app", "app-password"},
        {Kind::WiFi, State::Opened, 7, "Home Wi-Fi", "AirPort", "wifi-passphrase"},
        {Kind::Password, State::Opened, 8, "bert", "com.example.old", "old-password"},
        {Kind::Password, State::Opened, 7, "carla", "com.example.fixed", "fixed-iv-password"},
        {Kind::Password, State::Locked, 9, std::nullopt, std::nullopt, std::nullopt},
        {Kind::Password, State::Locked, 10, std::nullopt, std::nullopt, std::nullopt},
        {Kind::Password, State::Locked, 11, std::nullopt, std::nullopt, std::nullopt},
        {Kind::InternetPassword, State::Opened, 7, "anna@example.org", std::nullopt, "s3cret-mail"},
        {Kind::InternetPassword, State::Locked, 10, std::nullopt, std::nullopt, std::nullopt},
        {Kind::Certificate, State::Opened, 8, std::nullopt, std::nullopt, "3082010a"},
        {Kind::Key, State::Opened, 6, std::nullopt, std::nullopt, "04ff00"},
    };
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].kind, expected[i].kind);
        EXPECT_EQ(r[i].state, expected[i].state) << r[i].problem;
        EXPECT_EQ(r[i].protectionClass, expected[i].protectionClass);
        EXPECT_EQ(r[i].account, expected[i].account);
        EXPECT_EQ(r[i].service, expected[i].service);
        EXPECT_EQ(r[i].secret ? OptString(KeychainBackup::SecretText(*r[i].secret)) : std::nullopt, expected[i].secret);
    }
    EXPECT_EQ(r[0].accessGroup, "apple");
    EXPECT_EQ(r[0].created, kCreated);
    EXPECT_EQ(r[0].modified, kModified);
    EXPECT_EQ(r[2].version, 2u);
    EXPECT_EQ(r[2].created, kCreated);  // the property list's date
    const auto& inet = r[7];
    EXPECT_EQ(inet.server, "mail.example.org");
    EXPECT_EQ(inet.protocol, "htps");
    EXPECT_EQ(inet.port, 443);
    EXPECT_EQ(inet.path, "/login");
    EXPECT_EQ(r[9].label, "Example CA");
    for (const auto& item : r)
        if (item.state == State::Locked) {
            EXPECT_FALSE(item.secret);
        }
}

// A hostile item is named damaged, in words, and the items beside it are still read.
TEST(KeychainBackupTest, HostileItemsAreNamedDamagedBesideTheGoodOnes) {
    struct Case {
        const char* name;
        KeychainTestItem item;
        const char* problem;
    };
    const auto with = [](KeychainTestItem::Fault fault) {
        KeychainTestItem item = Password(7, "svc", "acct", "secret");
        item.fault = fault;
        return item;
    };
    const auto plain = [](Bytes bytes) {
        KeychainTestItem item = Password(7, "svc", "acct", "secret");
        item.plainText = std::move(bytes);
        return item;
    };
    // A set whose only member claims more bytes than follow; one nested 40 deep; one of an
    // indefinite length; a length of five bytes.
    Bytes deep;
    for (int k = 0; k < 40; ++k) deep.insert(deep.begin(), {0x30, static_cast<std::uint8_t>(deep.size())});
    Bytes nested = {0x31, static_cast<std::uint8_t>(deep.size() + 8), 0x30, static_cast<std::uint8_t>(deep.size() + 6), 0x0c, 0x04, 'a', 'c', 'c', 't'};
    nested.insert(nested.end(), deep.begin(), deep.end());
    KeychainTestItem unknownVersion = Password(7, "svc", "acct", "secret");
    unknownVersion.version = 9;
    const auto older = [](std::uint32_t version, KeychainTestItem::Fault fault) {
        KeychainTestItem item = Password(7, "svc", "acct", "secret");
        item.version = version;
        item.fault = fault;
        return item;
    };
    const std::vector<Case> cases = {
        {"cut short", with(KeychainTestItem::Fault::CutShort), "runs past its end"},
        {"lying key length", with(KeychainTestItem::Fault::LyingKeyLength), "runs past its end"},
        {"wrong tag", with(KeychainTestItem::Fault::WrongTag), "fails its check"},
        {"stranger key", with(KeychainTestItem::Fault::StrangerKey), "does not unwrap"},
        {"lying DER length", plain({0x31, 0x7f, 0x30, 0x02}), "runs past its end"},
        {"deep DER", plain(nested), "nest too deep"},
        {"indefinite DER length", plain({0x31, 0x80, 0x00, 0x00}), "no end"},
        {"five-byte DER length", plain({0x31, 0x85, 1, 0, 0, 0, 0}), "beyond four bytes"},
        {"no DER set", plain({0x0c, 0x01, 'x'}), "no DER set"},
        {"unknown version", unknownVersion, "version 9"},
        {"version 0 cut short", older(0, KeychainTestItem::Fault::CutShort), "runs past its end"},
        {"version 1 cut short", older(1, KeychainTestItem::Fault::CutShort), "runs past its end"},
        {"version 1 lying key length", older(1, KeychainTestItem::Fault::LyingKeyLength), "runs past its end"},
        {"version 0 bad padding", older(0, KeychainTestItem::Fault::BadPadding), "wrong padding"},
        {"version 1 bad padding", older(1, KeychainTestItem::Fault::BadPadding), "wrong padding"},
        {"version 0 part block", older(0, KeychainTestItem::Fault::PartBlock), "not whole blocks"},
        {"version 1 stranger key", older(1, KeychainTestItem::Fault::StrangerKey), "does not unwrap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = KeychainBackup::Read(
            testsupport::KeychainBackupPlist({Password(6, "before", "a", "1"), c.item, Password(8, "after", "b", "2")}), Keys());
        ASSERT_TRUE(result.error.empty()) << result.error;
        ASSERT_EQ(result.items.size(), 3u);
        EXPECT_EQ(result.items[1].state, State::Damaged);
        EXPECT_NE(result.items[1].problem.find(c.problem), std::string::npos) << result.items[1].problem;
        EXPECT_FALSE(result.items[1].secret);
        EXPECT_EQ(result.items[0].service, "before");
        EXPECT_EQ(result.items[2].service, "after");
    }
}

// The older items (versions 0 and 1) encrypt their secret alone, with AES-256-CBC: the secret is
// decrypted, whatever its length against the block size, and the attributes are read from the
// item's dictionary, where they are kept in the clear; one of a class bound to the phone is
// locked but still named.
TEST(KeychainBackupTest, TheOlderItemsEncryptTheirSecretAlone) {
    const auto older = [](std::uint32_t version, std::uint32_t protectionClass, std::string account,
                          Bytes secret) {
        KeychainTestItem item;
        item.version = version;
        item.protectionClass = protectionClass;
        // The account as data, the service as a text: the dictionary keeps either.
        item.attributes = {{"acct", Text(account)},
                           {"svce", std::string("com.example.old")},
                           {"agrp", std::string("apple")},
                           {"cdat", KeychainDate{kCreated}},
                           {"v_Data", std::move(secret)}};
        return item;
    };
    const std::vector<KeychainTestItem> items = {
        older(0, 6, "dora", Text("pin-1234")),
        older(1, 7, "emil", Text("exactly sixteen!")),  // a whole block: a block of padding follows
        older(0, 8, "fritz", Bytes()),
        older(1, 9, "gina", Text("bound to the phone")),
    };
    const auto result = KeychainBackup::Read(testsupport::KeychainBackupPlist(items), Keys());
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.items.size(), 4u);
    const struct {
        State state;
        std::uint32_t version, protectionClass;
        const char* account;
        std::optional<std::string> secret;
    } expected[] = {
        {State::Opened, 0, 6, "dora", "pin-1234"},
        {State::Opened, 1, 7, "emil", "exactly sixteen!"},
        {State::Opened, 0, 8, "fritz", ""},
        {State::Locked, 1, 9, "gina", std::nullopt},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& item = result.items[i];
        EXPECT_EQ(item.state, expected[i].state) << item.problem;
        EXPECT_EQ(item.version, expected[i].version);
        EXPECT_EQ(item.protectionClass, expected[i].protectionClass);
        EXPECT_EQ(item.account, expected[i].account);
        EXPECT_EQ(item.service, "com.example.old");
        EXPECT_EQ(item.accessGroup, "apple");
        EXPECT_EQ(item.created, kCreated);
        EXPECT_EQ(item.secret ? OptString(std::string(item.secret->begin(), item.secret->end())) : std::nullopt,
                  expected[i].secret);
    }
    // The blob alone: no attribute but the secret.
    const auto blob = testsupport::KeychainItemBlob(items[0]);
    EXPECT_EQ(blob.size(), 8u + 40u + 16u);
    const auto alone = KeychainBackup::OpenItem(blob, Kind::Password, Keys());
    EXPECT_EQ(alone.state, State::Opened);
    EXPECT_FALSE(alone.account);
    ASSERT_TRUE(alone.secret);
    EXPECT_EQ(*alone.secret, Text("pin-1234"));
}

// A list that is no property list, or is cut, or lists more items than are read, gives an error
// and no item; an empty one no item and no error.
TEST(KeychainBackupTest, AListThatCannotBeReadGivesAClearError) {
    const Bytes good = testsupport::KeychainBackupPlist(EveryClass());
    EXPECT_NE(KeychainBackup::Read(Bytes(good.begin(), good.begin() + 100), Keys()).error, "");
    EXPECT_NE(KeychainBackup::Read(Text("not a list at all"), Keys()).error, "");
    EXPECT_NE(KeychainBackup::Read({}, Keys()).error, "");
    KeychainBackup::Limits small;
    small.maxItems = 5;
    const auto many = KeychainBackup::Read(good, Keys(), small);
    EXPECT_TRUE(many.items.empty());
    EXPECT_NE(many.error.find("more than the 5"), std::string::npos) << many.error;
    EXPECT_EQ(KeychainBackup::Limits{}.maxItems, 1'000'000u);
    const auto none = KeychainBackup::Read(testsupport::KeychainBackupPlist({}), Keys());
    EXPECT_TRUE(none.error.empty());
    EXPECT_TRUE(none.items.empty());
}

// A secret that is no
// printable text is shown in hexadecimal; printable UTF-8 as it is.
TEST(KeychainBackupTest, SecretTextIsPrintableOrHexadecimal) {
    EXPECT_EQ(KeychainBackup::SecretText(Text("pässword")), "pässword");
    EXPECT_EQ(KeychainBackup::SecretText(Bytes{0x00, 0x41}), "0041");
    EXPECT_EQ(KeychainBackup::SecretText(Bytes{0xff, 0xfe}), "fffe");
    EXPECT_EQ(KeychainBackup::SecretText({}), "");
}
