// Encrypted backups of iOS 4 to 9: the file list Manifest.mbdb (and iOS 4's index) kept plain
// beside files encrypted with the keys its records give, whole and hostile.

#include "common/RandomAccessReader.h"
#include "database/EncryptedBackup.h"
#include "database/EncryptedBackupEras.h"
#include "legacy/EncryptedMbdbList.h"
#include "support/BackupBuilder.h"
#include "support/EncryptedBackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::BackupBuilder;
using testsupport::EncryptionSettings;

namespace {

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// The bytes of a file, or of the decrypting reader that a located name stands for (no file of
// that name is written).
Bytes ReadAll(const fs::path& path) {
    if (const auto reader = ReaderFiles::find(path.string()))
        return ReaderFiles::read(*reader, 0, static_cast<std::size_t>(reader->size())).value_or(Bytes());
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A plain backup of iOS 9's layout with a few files of sizes around the block size.
struct PlainBackup {
    PlainBackup() : builder(dir / "plain") {
        files = {
            {BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db"), Pattern(8192, 1)},
            {BackupBuilder::BackupName("HomeDomain", "Library/CallHistory/call_history.db"), Pattern(4097, 2)},
            {BackupBuilder::BackupName("MediaDomain", "Media/Recordings/Memo.m4a"), Pattern(15, 3)},
            {BackupBuilder::BackupName("HomeDomain", "Library/Preferences/empty.plist"), Bytes()},
        };
        builder.addFile("HomeDomain", "Library/SMS/sms.db", Pattern(8192, 1));
        builder.addFile("HomeDomain", "Library/CallHistory/call_history.db", Pattern(4097, 2));
        builder.addFile("MediaDomain", "Media/Recordings/Memo.m4a", Pattern(15, 3));
        builder.addFile("HomeDomain", "Library/Preferences/empty.plist", Bytes());
        testsupport::DeviceDetails details;
        details.productVersion = "9.3.5";
        builder.writePlists(details);
        builder.writeManifestMbdb();
    }
    testsupport::TempDir dir;
    BackupBuilder builder;
    std::map<std::string, Bytes> files;
};

struct Opened {
    EncryptedBackup::Opened opened;
    // Filled by the backup's damage report, which outlives this object's moves.
    std::shared_ptr<std::map<std::string, std::string>> damage = std::make_shared<std::map<std::string, std::string>>();
};

Opened Open(const fs::path& encrypted, const fs::path& plainFolder, std::string password = EncryptionSettings{}.password) {
    fs::create_directories(plainFolder);
    Opened result;
    result.opened = EncryptedBackup::open(encrypted.string(), SecretBytes::takeText(password), plainFolder.string(), {},
                                          &EncryptedMbdbList::read);
    if (result.opened.unlocked)
        result.opened.unlocked->reportDamageTo(
            [damage = result.damage](const std::string& name, const std::string& what) { (*damage)[name] = what; });
    return result;
}

const std::string kSms = BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db");
const std::string kCalls = BackupBuilder::BackupName("HomeDomain", "Library/CallHistory/call_history.db");

}  // namespace

// Each file of an iOS 4, 5 to 9 backup is decrypted to its plain bytes, whatever its size (an
// empty file, one shorter than a block, one a byte past a page); the era is told by the list
// files the folder holds, and the list files are not named as files of the backup.
TEST(EncryptedMbdbList, EveryFileDecryptsToItsPlainBytes) {
    for (const auto era : {EncryptionSettings::Era::IOS5To9, EncryptionSettings::Era::IOS4}) {
        const bool ios4 = era == EncryptionSettings::Era::IOS4;
        SCOPED_TRACE(ios4 ? "iOS 4" : "iOS 5 to 9");
        PlainBackup plain;
        EncryptionSettings settings;
        settings.era = era;
        // From iOS 5 on, a file of class 2 has its key wrapped through a Curve25519 agreement.
        settings.agreedKey = {kSms};
        testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "encrypted", settings);
        ASSERT_EQ(fs::exists(plain.dir / "encrypted" / "Manifest.mbdx"), ios4);
        auto [opened, damage] = Open(plain.dir / "encrypted", plain.dir / "decrypted");
        ASSERT_TRUE(opened.ok()) << opened.status.ToString();
        EXPECT_STREQ(opened.unlocked->era().name, ios4 ? "iOS 4" : "iOS 5 to 9");
        EXPECT_FALSE(opened.unlocked->locate("Manifest.db"));
        for (const auto& [name, bytes] : plain.files) {
            SCOPED_TRACE(name);
            // Stored encrypted, padded to whole blocks.
            EXPECT_EQ(fs::file_size(plain.dir / "encrypted" / name), (bytes.size() / 16 + 1) * 16);
            const OptString path = opened.unlocked->locate(name);
            ASSERT_TRUE(path);
            EXPECT_TRUE(ReadAll(*path) == bytes);
            const auto start = opened.unlocked->readStart(name, 16);
            ASSERT_TRUE(start);
            EXPECT_TRUE(*start == Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(16, bytes.size())));
        }
        EXPECT_TRUE(damage->empty());
    }
}

// A wrong password is told as such; a key bag that does not fit the era (the passcode step of
// iOS 10.2 beside a Manifest.mbdb), or is cut short, is damaged.
TEST(EncryptedMbdbList, AWrongPasswordAndAKeyBagOfAnotherEra) {
    PlainBackup plain;
    EncryptionSettings settings;
    settings.era = EncryptionSettings::Era::IOS5To9;
    testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "encrypted", settings);
    const auto wrong = Open(plain.dir / "encrypted", plain.dir / "decrypted", "not the password");
    EXPECT_EQ(wrong.opened.status.code(), Status::Code::WrongPassword);
    EXPECT_EQ(wrong.opened.status.message(), "the password is wrong");
    EXPECT_FALSE(wrong.opened.unlocked);

    // The key bag of today's backups beside a Manifest.mbdb.
    EncryptionSettings mixedSettings = settings;
    mixedSettings.passcodeStepAnyway = true;
    testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "mixed", mixedSettings);
    const auto mixed = Open(plain.dir / "mixed", plain.dir / "decrypted-mixed");
    EXPECT_EQ(mixed.opened.status.code(), Status::Code::Corruption);
    EXPECT_NE(mixed.opened.status.message().find("does not fit a backup of iOS 5 to 9"), std::string::npos)
        << mixed.opened.status.message();

    // An iOS 4 bag cut inside its last class key.
    EncryptionSettings cut;
    cut.era = EncryptionSettings::Era::IOS4;
    cut.cutKeyBag = 5;
    testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "cut", cut);
    const auto damaged = Open(plain.dir / "cut", plain.dir / "decrypted-cut");
    EXPECT_EQ(damaged.opened.status.code(), Status::Code::Corruption);
    EXPECT_NE(damaged.opened.status.message().find("the key bag is damaged"), std::string::npos) << damaged.opened.status.message();
}

// Hostile records of the list: each file whose record gives no usable key, a key of another
// length, a key that does not unwrap, a size the file does not have, or that a list cut short
// no longer names, is named with what is wrong, and the other files are read.
TEST(EncryptedMbdbList, HostileRecordsNameTheirFileAndSpareTheOthers) {
    using Unusable = EncryptionSettings::UnusableKey;
    struct Case {
        const char* name;
        std::function<void(EncryptionSettings&)> spoil;
        const char* says;
        // Whether what could be decrypted is still given.
        bool given;
    };
    const Case cases[] = {
        {"no key", [](EncryptionSettings& s) { s.unusableKey = {{kCalls, Unusable::Absent}}; },
         "gives no key for it", false},
        {"an empty key", [](EncryptionSettings& s) { s.unusableKey = {{kCalls, Unusable::Empty}}; },
         "its key in the backup's file list is empty", false},
        {"a key cut short", [](EncryptionSettings& s) { s.keyLength = {{kCalls, 43}}; },
         "is 43 bytes long, not 44", false},
        {"a key too long", [](EncryptionSettings& s) { s.keyLength = {{kCalls, 300}}; },
         "is 300 bytes long, not 44", false},
        {"the class alone", [](EncryptionSettings& s) { s.keyLength = {{kCalls, 4}}; },
         "is 4 bytes long, not 44", false},
        {"a key that does not unwrap", [](EncryptionSettings& s) { s.keyThatDoesNotUnwrap = {kCalls}; },
         "its key does not unwrap", false},
        {"a class 2 key cut short",
         [](EncryptionSettings& s) {
             s.agreedKey = {kCalls};
             s.keyLength = {{kCalls, 75}};
         },
         "is 75 bytes long, not 44 or 76", false},
        {"a class 2 key of the length of the others",
         [](EncryptionSettings& s) {
             s.agreedKey = {kCalls};
             s.keyLength = {{kCalls, 44}};
         },
         "its key does not unwrap", false},
        {"a size larger than the file", [](EncryptionSettings& s) { s.sizeLie = {{kCalls, 1u << 20}}; },
         "its size is not the one the backup's file list gives", true},
        {"a size past any file", [](EncryptionSettings& s) { s.sizeLie = {{kCalls, ~std::uint64_t(0) - 5000}}; },
         "its size is not the one the backup's file list gives", true},
        {"wrong padding", [](EncryptionSettings& s) { s.wrongPadding = {kCalls}; }, "its padding is wrong", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainBackup plain;
        EncryptionSettings settings;
        settings.era = EncryptionSettings::Era::IOS5To9;
        c.spoil(settings);
        testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "encrypted", settings);
        auto [opened, damage] = Open(plain.dir / "encrypted", plain.dir / "decrypted");
        ASSERT_TRUE(opened.ok()) << opened.status.ToString();
        EXPECT_EQ(opened.unlocked->locate(kCalls).has_value(), c.given);
        ASSERT_EQ(damage->count(kCalls), 1u);
        EXPECT_NE(damage->at(kCalls).find(c.says), std::string::npos) << damage->at(kCalls);
        const OptString sms = opened.unlocked->locate(kSms);
        ASSERT_TRUE(sms);
        EXPECT_TRUE(ReadAll(*sms) == plain.files.at(kSms));
        EXPECT_EQ(damage->size(), 1u);
    }
}

// A list cut short inside its last record keeps the records before it; the file of the lost
// record is named as missing from the list. A list that is no list, and an iOS 4 index that
// lies, are told plainly: the first refuses the backup, the second leaves the files named by
// their domain and path.
TEST(EncryptedMbdbList, ACutListAndALyingIndex) {
    PlainBackup plain;
    EncryptionSettings cut;
    cut.era = EncryptionSettings::Era::IOS5To9;
    cut.cutMbdb = 3;
    testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "encrypted", cut);
    {
        auto [opened, damage] = Open(plain.dir / "encrypted", plain.dir / "decrypted");
        ASSERT_TRUE(opened.ok()) << opened.status.ToString();
        // The last record is the empty plist's.
        const std::string last = BackupBuilder::BackupName("HomeDomain", "Library/Preferences/empty.plist");
        EXPECT_FALSE(opened.unlocked->locate(last));
        ASSERT_EQ(damage->count(last), 1u);
        EXPECT_NE(damage->at(last).find("the backup's file list ends before it names this file"), std::string::npos)
            << damage->at(last);
        EXPECT_TRUE(opened.unlocked->locate(kSms));
    }
    {
        std::ofstream(plain.dir / "encrypted" / "Manifest.mbdb", std::ios::binary | std::ios::trunc) << "mbdx-no-list";
        auto [opened, damage] = Open(plain.dir / "encrypted", plain.dir / "decrypted2");
        EXPECT_EQ(opened.status.code(), Status::Code::Corruption);
        EXPECT_NE(opened.status.message().find("its file list cannot be read"), std::string::npos) << opened.status.message();
    }
    EncryptionSettings ios4;
    ios4.era = EncryptionSettings::Era::IOS4;
    // The index as written: the folder's entry, then the SMS database's and the calls'.
    const auto swapped = [](std::string index) {
        for (int i = 0; i < 4; ++i) std::swap(index[10 + 26 + 20 + i], index[10 + 2 * 26 + 20 + i]);
        return index;
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> index;
    } indexes[] = {
        {"a count past the end", [](const std::string&) { return std::string("mbdx\x02\x00\xff\xff\xff\xff", 10); }},
        {"no index header", [](const std::string&) { return std::string("garbage"); }},
        // One entry for an offset where no record begins.
        {"an offset astray",
         [](const std::string&) {
             return std::string("mbdx\x02\x00\x00\x00\x00\x01", 10) + std::string(20, '\x3d') +
                    std::string("\x00\x00\x00\x01\x81\xa4", 6);
         }},
        // The SMS database's name at the calls' record and the other way round, as an index left
        // from an older backup could have it: the names of the records' own domains and paths hold.
        {"two names swapped", swapped},
    };
    for (const auto& c : indexes) {
        SCOPED_TRACE(c.name);
        testsupport::EncryptBackup(plain.dir / "plain", plain.dir / "encrypted4", ios4);
        const fs::path indexPath = plain.dir / "encrypted4" / "Manifest.mbdx";
        const Bytes written = ReadAll(indexPath);
        const std::string index = c.index(std::string(written.begin(), written.end()));
        std::ofstream(indexPath, std::ios::binary | std::ios::trunc) << index;
        auto [opened, damage] = Open(plain.dir / "encrypted4", plain.dir / (std::string("decrypted-") + c.name));
        ASSERT_TRUE(opened.ok()) << opened.status.ToString();
        EXPECT_STREQ(opened.unlocked->era().name, "iOS 4");
        for (const auto& [name, bytes] : plain.files) {
            const OptString path = opened.unlocked->locate(name);
            ASSERT_TRUE(path) << name;
            EXPECT_TRUE(ReadAll(*path) == bytes);
        }
        EXPECT_TRUE(damage->empty());
    }
}

// The era a backup is of, by what it holds; a folder without a list is of none.
TEST(EncryptedBackupEras, TheFirstEraWhoseMarksTheBackupBears) {
    const struct {
        bool manifestKey;
        std::vector<const char*> files;
        const char* era;  // nullptr: none
    } cases[] = {
        {true, {"Manifest.db"}, "iOS 10.2 and later"},
        {false, {"Manifest.db"}, "iOS 10.0 and 10.1"},
        {false, {"Manifest.mbdb", "Manifest.mbdx"}, "iOS 4"},
        {false, {"Manifest.mbdb"}, "iOS 5 to 9"},
        {true, {"Manifest.mbdb"}, nullptr},
        {true, {}, nullptr},
        {false, {"Manifest.mbdx"}, nullptr},
        // A Manifest.db wins over a Manifest.mbdb that an update left behind.
        {false, {"Manifest.mbdb", "Manifest.db"}, "iOS 10.0 and 10.1"},
    };
    for (const auto& c : cases) {
        const EncryptedBackupEra* era = EncryptedBackupEraOf(c.manifestKey, [&](const char* name) {
            return std::find_if(c.files.begin(), c.files.end(),
                                [&](const char* file) { return std::string(file) == name; }) != c.files.end();
        });
        if (!c.era) {
            EXPECT_EQ(era, nullptr);
        } else {
            ASSERT_NE(era, nullptr) << c.era;
            EXPECT_STREQ(era->name, c.era);
        }
    }
}
