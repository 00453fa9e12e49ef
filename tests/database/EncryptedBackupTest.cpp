// The file list entries of encrypted backups, as the NSKeyedArchiver lists of Manifest.db's
// `file` column hold them, whole and hostile.

#include "carving/PagedFile.h"
#include "common/RandomAccessReader.h"
#include "database/AppliedLogReader.h"
#include "database/EncryptedBackup.h"
#include "database/ScanDatabaseFiles.h"
#include "database/SqliteConnection.h"
#include "support/BackupBuilder.h"
#include "support/EncryptedBackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/WriteAheadLog.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A file gets its reader at once, whatever the reading thread's stop says: nothing is decrypted
// until it is read, nothing is called damaged, nothing is written into the folder, and the
// reader gives the film whole.
TEST(EncryptedBackupTest, AFilesReaderIsMadeAtOnceAndWritesNothing) {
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
    ASSERT_TRUE(opened.ok()) << opened.status.ToString();
    std::vector<std::string> damaged;
    opened.unlocked->reportDamageTo([&](const std::string& name, const std::string&) { damaged.push_back(name); });
    const std::string name = testsupport::BackupBuilder::BackupName("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.MOV");
    {
        std::stop_source stop;
        stop.request_stop();
        const SqliteStopScope scope(stop.get_token());
        EXPECT_TRUE(opened.unlocked->locate(name));
    }
    EXPECT_TRUE(damaged.empty());
    EXPECT_FALSE(fs::exists(folder.path() / "decrypted" / name));
    const OptString path = opened.unlocked->locate(name);
    ASSERT_TRUE(path);
    EXPECT_FALSE(fs::exists(*path));
    const auto reader = opened.unlocked->open(name);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(ReaderFiles::read(*reader, 0, film.size() + 100) == film);
    EXPECT_TRUE(damaged.empty());
    EXPECT_TRUE(fs::is_empty(folder.path() / "decrypted"));
}

namespace {

// A messages database of iOS 9 with rows deleted side by side, as a phone leaves it; its bytes.
Bytes MessagesDatabase(const fs::path& path, const std::string& marker) {
    auto db = testsupport::FixtureDatabase::FromSchema(path, "sms-ios9.sql");
    db.exec("PRAGMA secure_delete=OFF");
    for (int i = 0; i < 400; ++i)
        db.insert("message", {{"guid", ColumnValue("guid-" + std::to_string(i))},
                              {"text", ColumnValue(marker + " number " + std::to_string(i) + std::string(i % 50, 'x'))}});
    db.deleteWhere("message", "ROWID BETWEEN 100 AND 140");
    db.close();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

// An encrypted database is read page by page through its reader, through SQLite's connection
// (the VFS) and through the carver's page source alike, and each gives the plain twin's bytes on
// every page; no plain byte of it is written into the folder.
TEST(EncryptedBackupTest, ADatabaseReadsAsItsPlainTwinOnEveryPage) {
    const testsupport::TempDir folder;
    const fs::path plain = folder.path() / "plain";
    testsupport::BackupBuilder builder(plain, testsupport::BackupLayout::Sharded);
    const std::string marker = "Plaintext-Marker-7Q";
    const Bytes database = MessagesDatabase(folder.path() / "sms.db", marker);
    ASSERT_GT(database.size(), 8u * 4096);
    builder.addFile("HomeDomain", "Library/SMS/sms.db", database);
    builder.writePlists();
    builder.writeManifestDb();
    testsupport::EncryptBackup(plain, folder.path() / "encrypted");
    fs::create_directories(folder.path() / "decrypted");
    std::string password = testsupport::EncryptionSettings{}.password;
    const auto opened = EncryptedBackup::open((folder.path() / "encrypted").string(), SecretBytes::takeText(password),
                                              (folder.path() / "decrypted").string());
    ASSERT_TRUE(opened.ok()) << opened.status.ToString();
    const std::string name = testsupport::BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db");
    const OptString path = opened.unlocked->locate(name);
    ASSERT_TRUE(path);
    const auto reader = opened.unlocked->open(name);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->size(), database.size());
    const std::size_t pageSize = 4096;
    // The reader, page by page, backwards so no page is read in order.
    for (std::size_t page = database.size() / pageSize; page-- > 0;) {
        const Bytes got = ReaderFiles::read(*reader, page * pageSize, pageSize).value_or(Bytes());
        ASSERT_TRUE(got == Bytes(database.begin() + static_cast<std::ptrdiff_t>(page * pageSize),
                                 database.begin() + static_cast<std::ptrdiff_t>((page + 1) * pageSize)))
            << "page " << page + 1;
    }
    // The carver's page source.
    PagedFile pages;
    ASSERT_TRUE(pages.open(*path));
    EXPECT_EQ(pages.size(), static_cast<std::int64_t>(database.size()));
    Bytes walked;
    pages.forEachPiece(0, pages.size(), pageSize, [&](std::int64_t, ByteView piece) {
        walked.insert(walked.end(), piece.begin(), piece.end());
        return true;
    });
    EXPECT_TRUE(walked == database);
    // SQLite's connection, through the VFS: every row, and the structure check.
    const auto plainConnection = SqliteConnection::OpenReadOnly((folder.path() / "sms.db").string());
    const auto connection = SqliteConnection::OpenReadOnly(*path);
    ASSERT_TRUE(connection && connection->isOpen());
    const auto rows = [](SqliteConnection& db) {
        std::vector<std::string> texts;
        auto results = db.executeQuery("SELECT ROWID AS id, message.text AS text FROM message ORDER BY ROWID", {});
        while (results.next())
        {
            const ColumnValue text = results.valueForColumn("text");
            texts.push_back(std::to_string(results.valueForColumn("id").asInteger()) + ":" +
                            (text.text() ? *text.text() : std::string("(none)")));
        }
        return texts;
    };
    EXPECT_EQ(rows(*connection), rows(*plainConnection));
    EXPECT_EQ(rows(*connection).size(), 359u);
    EXPECT_EQ(connection->schemaProblem(), "");
    // Nothing was written into the folder whose names the readers have.
    EXPECT_TRUE(fs::is_empty(folder.path() / "decrypted"));
    EXPECT_FALSE(fs::exists(*path));
}

// A database whose newest rows are only in its write-ahead log reads, through the reader that
// applies the log, byte for byte as the copy SQLite checkpointed: every page, and the length.
TEST(EncryptedBackupTest, TheLogAppliedAsItIsReadEqualsSQLitesCheckpoint) {
    const testsupport::TempDir folder;
    testsupport::BackupBuilder builder(folder.path() / "backup", testsupport::BackupLayout::Sharded);
    auto db = testsupport::FixtureDatabase::FromSchema(folder.path() / "sms.db", "sms-ios9.sql");
    db.exec("PRAGMA secure_delete=OFF");
    for (int i = 0; i < 200; ++i)
        db.insert("message", {{"guid", ColumnValue("in-file-" + std::to_string(i))}, {"text", ColumnValue(std::string(300, 'f'))}});
    testsupport::KeepChangesInLog(db);
    for (int i = 0; i < 150; ++i)
        db.insert("message", {{"guid", ColumnValue("in-log-" + std::to_string(i))}, {"text", ColumnValue(std::string(200, 'l'))}});
    db.deleteWhere("message", "ROWID BETWEEN 20 AND 60");
    const fs::path stored = testsupport::StoreWithLog(db, builder, "HomeDomain", "Library/SMS/sms.db");
    const std::string log = stored.string() + "-log-copy";
    fs::copy_file(builder.pathFor("HomeDomain", "Library/SMS/sms.db-wal"), log);
    const auto applied = AppliedLogReader::open(FileReader::open(stored.string()), FileReader::open(log));
    ASSERT_TRUE(applied);
    EXPECT_GT(applied->pagesFromLog(), 0u);
    // SQLite's own checkpoint of a copy.
    const fs::path copy = folder.path() / "copy.db";
    fs::copy_file(stored, copy);
    fs::copy_file(log, copy.string() + "-wal");
    ASSERT_TRUE(ScanDatabaseFiles::ApplyLog(copy.string()));
    std::ifstream in(copy, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const Bytes checkpointed(text.begin(), text.end());
    ASSERT_EQ(applied->size(), checkpointed.size());
    const Bytes read = ReaderFiles::read(*applied, 0, checkpointed.size()).value_or(Bytes());
    for (std::size_t page = 0; page * 4096 < checkpointed.size(); ++page) {
        const std::size_t end = std::min(checkpointed.size(), (page + 1) * 4096);
        ASSERT_TRUE(std::equal(read.begin() + static_cast<std::ptrdiff_t>(page * 4096), read.begin() + static_cast<std::ptrdiff_t>(end),
                               checkpointed.begin() + static_cast<std::ptrdiff_t>(page * 4096)))
            << "page " << page + 1;
    }
    // A log cut in its last frame keeps what its earlier commits hold; one that is no log adds
    // nothing.
    fs::resize_file(log, fs::file_size(log) - 100);
    const auto cut = AppliedLogReader::open(FileReader::open(stored.string()), FileReader::open(log));
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->pagesFromLog(), applied->pagesFromLog());
    std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(5000, 'x');
    const auto none = AppliedLogReader::open(FileReader::open(stored.string()), FileReader::open(log));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pagesFromLog(), 0u);
    EXPECT_EQ(none->size(), fs::file_size(stored));
}
