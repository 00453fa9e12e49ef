// The file list entries of encrypted backups, as the NSKeyedArchiver lists of Manifest.db's
// `file` column hold them, whole and hostile.

#include "database/EncryptedBackup.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <functional>
#include <string>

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
    struct Case {
        const char* name;
        Bytes bytes;
        bool entry;  // an entry, without a key
    };
    const Case cases[] = {
        {"no list", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}, false},
        {"a root out of range", Archive([](plist_t objects) { plist_array_append_item(objects, FileObject(nullptr)); }, 7),
         false},
        {"a key referring out of range",
         Archive([](plist_t objects) { plist_array_append_item(objects, FileObject(plist_new_uid(99))); }), true},
        {"a folder: no key", Archive([](plist_t objects) { plist_array_append_item(objects, FileObject(nullptr)); }),
         true},
        {"a root that is no dictionary",
         Archive([](plist_t objects) { plist_array_append_item(objects, plist_new_string("file")); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = EncryptedBackup::ReadArchivedFile(c.bytes);
        EXPECT_EQ(file.has_value(), c.entry);
        if (file) {
            EXPECT_TRUE(file->encryptionKey.empty());
        }
    }
}
