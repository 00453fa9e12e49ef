// The file list entries of encrypted backups, as the NSKeyedArchiver lists of Manifest.db's
// `file` column hold them, whole and hostile.

#include "database/EncryptedBackup.h"
#include "database/SqliteConnection.h"
#include "support/BackupBuilder.h"
#include "support/EncryptedBackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An archive whose objects `fill` adds after "$null"; its root is the object at rootIndex.
Bytes Archive(const std::function<void(plist_t objects)>& fill, std::uint64_t rootIndex = 1) {
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    fill(objects);
    plist_t archive = plist_new_dict();
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootIndex));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", objects);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bytes, &length);
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    plist_free(archive);
    return out;
}

plist_t FileObject(plist_t key) {
    plist_t file = plist_new_dict();
    plist_dict_set_item(file, "ProtectionClass", plist_new_uint(3));
    plist_dict_set_item(file, "Size", plist_new_uint(1234));
    if (key) plist_dict_set_item(file, "EncryptionKey", key);
    return file;
}

}  // namespace

TEST(EncryptedBackupTest, ReadsTheKeyOfAFileListEntry) {
    const Bytes key(44, 0x5a);
    const auto data = [&] { return plist_new_data(reinterpret_cast<const char*>(key.data()), key.size()); };
    // The key as an NSData object of its own (as phones write it), or the data in place.
    const Bytes referenced = Archive([&](plist_t objects) {
        plist_array_append_item(objects, FileObject(plist_new_uid(2)));
        plist_t nsdata = plist_new_dict();
        plist_dict_set_item(nsdata, "NS.data", data());
        plist_array_append_item(objects, nsdata);
    });
    const Bytes inPlace = Archive([&](plist_t objects) { plist_array_append_item(objects, FileObject(data())); });
    for (const Bytes* bytes : {&referenced, &inPlace}) {
        const auto file = EncryptedBackup::ReadArchivedFile(*bytes);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->protectionClass, 3u);
        EXPECT_EQ(file->size, 1234u);
        EXPECT_EQ(file->encryptionKey, key);
    }
}

TEST(EncryptedBackupTest, HostileEntriesGiveNoKey) {
    using Key = EncryptedBackup::ArchivedFile::Key;
    const auto entry = [](plist_t key) {
        return Archive([key](plist_t objects) { plist_array_append_item(objects, FileObject(key)); });
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<Key> key;  // none: no entry
    };
    const Case cases[] = {
        {"no list", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}, std::nullopt},
        {"a root out of range", Archive([](plist_t objects) { plist_array_append_item(objects, FileObject(nullptr)); }, 7),
         std::nullopt},
        {"a key referring out of range", entry(plist_new_uid(99)), Key::NoData},
        {"a folder: no key", entry(nullptr), Key::Absent},
        {"an empty key", entry(plist_new_data("", 0)), Key::Empty},
        {"a key that is a text", entry(plist_new_string("0123456789")), Key::NoData},
        {"a key that is a number", entry(plist_new_uint(7)), Key::NoData},
        {"a key referring to a text", Archive([](plist_t objects) {
             plist_array_append_item(objects, FileObject(plist_new_uid(2)));
             plist_array_append_item(objects, plist_new_string("key"));
         }),
         Key::NoData},
        {"a root that is no dictionary",
         Archive([](plist_t objects) { plist_array_append_item(objects, plist_new_string("file")); }), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = EncryptedBackup::ReadArchivedFile(c.bytes);
        EXPECT_EQ(file.has_value(), c.key.has_value());
        if (file) {
            EXPECT_TRUE(file->encryptionKey.empty());
            EXPECT_EQ(file->key, *c.key);
        }
    }
}

// A file is decrypted on first use by the thread that reads it; a stop of that thread's reads
// ends the decryption: nothing is given and nothing is called damaged, and the next read, not
// stopped, decrypts the file whole.
TEST(EncryptedBackupTest, AStopOfTheReadingThreadEndsAFilesDecryption) {
    const testsupport::TempDir folder;
    const fs::path plain = folder.path() / "plain";
    testsupport::BackupBuilder builder(plain, testsupport::BackupLayout::Sharded);
    const Bytes film(3u << 20, 0x2a);
    builder.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.MOV", film);
    builder.writePlists();
    builder.writeManifestDb();
    testsupport::EncryptBackup(plain, folder.path() / "encrypted");
    fs::create_directories(folder.path() / "decrypted");
    std::string password = testsupport::EncryptionSettings{}.password;
    const auto opened = EncryptedBackup::open((folder.path() / "encrypted").string(), SecretBytes::takeText(password),
                                              (folder.path() / "decrypted").string());
    ASSERT_EQ(opened.status, EncryptedBackup::Status::Unlocked) << opened.message;
    std::vector<std::string> damaged;
    opened.backup->reportDamageTo([&](const std::string& name, const std::string&) { damaged.push_back(name); });
    const std::string name = testsupport::BackupBuilder::BackupName("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.MOV");
    {
        std::stop_source stop;
        stop.request_stop();
        const SqliteStopScope scope(stop.get_token());
        EXPECT_FALSE(opened.backup->locate(name));
    }
    EXPECT_TRUE(damaged.empty());
    EXPECT_FALSE(fs::exists(folder.path() / "decrypted" / name));
    const OptString path = opened.backup->locate(name);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::file_size(*path), film.size());
    EXPECT_TRUE(damaged.empty());
}
