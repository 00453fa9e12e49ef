#pragma once

#include "common/BackupFiles.h"
#include "common/BackupKeyBag.h"
#include "common/UnlockResult.h"
#include "common/Types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

class SqliteConnection;
struct EncryptedBackupEra;

// What the backup's file list says of one file: its protection class, plain size and wrapped key
// (four-byte little-endian class and 40 bytes).
struct EncryptedFileEntry {
    std::optional<std::uint32_t> protectionClass;
    std::optional<std::uint64_t> size;
    // Empty for a folder or a link, which have no key.
    Bytes encryptionKey;
    // How the entry gives its key: a folder's or a link's has none; a file's key that is
    // there but empty or no data (a text, a reference out of range, another object) is
    // unusable.
    enum class Key { Given, Absent, Empty, NoData };
    Key key = Key::Absent;
};

// The file list of an encrypted backup, whichever file holds it (Manifest.db, Manifest.mbdb).
// Any thread.
class EncryptedFileList {
public:
    virtual ~EncryptedFileList() = default;
    // The list's entry of the file of that backup name; none when the list does not name it.
    // `problem` says why an entry it names (or, in a list cut short, may have named) cannot be
    // read.
    virtual std::optional<EncryptedFileEntry> entryOf(const std::string& fileName, std::string& problem) = 0;
};

// An encrypted iOS backup (iOS 4 and later) opened with its owner's password.
//
// Opening reads Manifest.plist (IsEncrypted, BackupKeyBag, and from iOS 10.2 on ManifestKey),
// tells the backup's era by what it holds (EncryptedBackupEras), unlocks the key bag with the
// era's key derivation and reads the file list: from iOS 10.2 on, it unwraps the manifest's key
// and opens Manifest.db through a reader that decrypts it as it is read (DecryptingReader); iOS
// 10.0 and 10.1 keep Manifest.db plain, which is read where it lies; iOS 4 to 9 keep
// Manifest.mbdb plain (read by the reader the caller hands in, see FileListReader). After that,
// each file of the backup gets such a reader on first use: its key is the one its entry in the
// list gives (in Manifest.db the EncryptionKey of the NSKeyedArchiver list of the row's `file`
// column), unwrapped with its protection class's key, and its size the entry's. The reader is
// known to the process under a name in the private folder the object is given (ReaderFiles),
// which locate hands out: no file of that name is ever written, so no plain byte of the backup
// reaches the disk. The backup folder is only read. The readers go with the object.
//
// A file that cannot be decrypted (a key that does not unwrap, a wrong padding, a cut-short
// file, a wrong size) is told to the damage report each time it is asked for; what could be
// decrypted of it is still given to the scan.
class EncryptedBackup : public BackupFileSource {
public:
    // The backup, or why not: WrongPassword, Cancelled, Corruption (damaged), NotSupported.
    using Opened = UnlockResult<EncryptedBackup>;

    // Whether the backup's Manifest.plist says it is encrypted.
    static bool isEncrypted(const std::string& backupFolder);

    // Reads the file list of an era whose list is no Manifest.db (Manifest.mbdb): none, with
    // `problem` saying why, when it cannot be read.
    using FileListReader = std::function<std::unique_ptr<EncryptedFileList>(
        const std::string& backupFolder, const EncryptedBackupEra& era, std::string& problem)>;

    // Unlocks the backup with the password (which is wiped as it goes) and reads its file list;
    // the names of the readers lie in plainFolder, an existing private folder, which this object
    // never writes. A stop request is seen within a few milliseconds in the key derivation.
    // Manifest.db is decrypted whatever its last block says (some devices write it without
    // padding) and checked by opening it: a list that is no readable database is named damaged.
    // A backup whose list needs `readOtherList` and is given none is not supported.
    static Opened open(const std::string& backupFolder, SecretBytes password, const std::string& plainFolder,
                       const std::stop_token& stop = {}, const FileListReader& readOtherList = {});

    ~EncryptedBackup() override;
    EncryptedBackup(const EncryptedBackup&) = delete;
    EncryptedBackup& operator=(const EncryptedBackup&) = delete;

    // What is told of a damaged file: its backup name and what is wrong.
    using DamageReport = std::function<void(const std::string& fileName, const std::string& what)>;
    void reportDamageTo(DamageReport report);

    OptString locate(const std::string& fileName) override;
    std::shared_ptr<RandomAccessReader> open(const std::string& fileName) override;
    // Forgets the reader's name unless it was asked for more than once (someone else reads it).
    void release(const std::string& fileName) override;
    std::optional<Bytes> readStart(const std::string& fileName, std::size_t size) override;

    const std::string& backupFolder() const { return backupFolder_; }
    const std::string& plainFolder() const { return plainFolder_; }
    // The class keys of the unlocked key bag (the keychain's items are wrapped with them).
    const UnlockedKeyBag& keyBag() const { return keys_; }

    // What a row's `file` column says of the file. None for bytes that are no such list.
    using ArchivedFile = EncryptedFileEntry;
    static std::optional<ArchivedFile> ReadArchivedFile(std::span<const std::uint8_t> bytes);

    // The era the backup was told to be of.
    const EncryptedBackupEra& era() const { return *era_; }

private:
    struct Copy {
        std::mutex mutex;
        bool made = false;
        // How often the reader was asked for since it was made.
        std::size_t asked = 0;
        std::string path;     // the reader's name; empty: not readable
        std::shared_ptr<RandomAccessReader> reader;
        std::string problem;  // why it is damaged; empty when it is not
    };

    EncryptedBackup(std::string backupFolder, std::string plainFolder);
    // The entry of a backup name with its reader made (or found damaged); null for a name that
    // is no backup name.
    std::shared_ptr<Copy> entry(const std::string& fileName);
    void makeCopy(const std::string& fileName, Copy& copy);
    // The key of a file the backup holds (`stored`); none, with `problem` saying why where it
    // is a file that cannot be decrypted (a folder or a link has no key and no problem).
    std::optional<SecretBytes> keyOf(const std::string& fileName, std::string& problem,
                                     std::optional<std::uint64_t>& size);
    void tellDamage(const std::string& fileName, const std::string& what);

    const std::string backupFolder_;
    const std::string plainFolder_;
    UnlockedKeyBag keys_;
    const EncryptedBackupEra* era_ = nullptr;
    // Manifest.db as it is read: the name of its decrypting reader (forgotten with the object),
    // or the backup's own plain file (`ownsManifest_` false); empty for a backup whose list is
    // another file.
    std::string manifestPath_;
    bool ownsManifest_ = true;
    std::unique_ptr<EncryptedFileList> fileList_;
    std::shared_ptr<RandomAccessReader> manifestReader_;

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Copy>> copies_;
    DamageReport report_;
};
