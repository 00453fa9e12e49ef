#pragma once

#include "common/BackupFiles.h"
#include "common/BackupKeyBag.h"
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

// An encrypted iOS backup (iOS 10 and later, Manifest.db) opened with its owner's password.
//
// Opening reads Manifest.plist (IsEncrypted, BackupKeyBag, ManifestKey), unlocks the key bag,
// unwraps the manifest's key and opens Manifest.db through a reader that decrypts it as it is
// read (DecryptingReader). After that, each file of the backup gets such a reader on first use:
// its key is the EncryptionKey of its row in Manifest.db (in the NSKeyedArchiver list of the
// row's `file` column), unwrapped with its protection class's key, and its size the row's. The
// reader is known to the process under a name in the private folder the object is given
// (ReaderFiles), which locate hands out: no file of that name is ever written, so no plain byte
// of the backup reaches the disk. The backup folder is only read. The readers go with the
// object.
//
// A file that cannot be decrypted (a key that does not unwrap, a wrong padding, a cut-short
// file, a wrong size) is told to the damage report each time it is asked for; what could be
// decrypted of it is still given to the scan.
class EncryptedBackup : public BackupFileSource {
public:
    enum class Status { Unlocked, WrongPassword, Damaged, NotSupported, Cancelled };
    struct Opened {
        Status status = Status::Damaged;
        // Why not, in words for the user.
        std::string message;
        std::shared_ptr<EncryptedBackup> backup;
    };

    // Whether the backup's Manifest.plist says it is encrypted.
    static bool isEncrypted(const std::string& backupFolder);

    // Unlocks the backup with the password (which is wiped as it goes) and opens Manifest.db;
    // the names of the readers lie in plainFolder, an existing private folder, which this object
    // never writes. A stop request is seen within a few milliseconds in the key derivation.
    // Manifest.db is decrypted whatever its last block says (some devices write it without
    // padding) and checked by opening it: a list that is no readable database is named damaged.
    static Opened open(const std::string& backupFolder, SecretBytes password, const std::string& plainFolder,
                       const std::stop_token& stop = {});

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

    // What a row's `file` column says of the file: its protection class, plain size and
    // wrapped key (four-byte class and 40 bytes). None for bytes that are no such list.
    struct ArchivedFile {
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
    static std::optional<ArchivedFile> ReadArchivedFile(std::span<const std::uint8_t> bytes);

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
    // The file list's entry of the file; none when the list does not name it. `problem` says why
    // an entry it names cannot be read.
    std::optional<ArchivedFile> entryOf(const std::string& fileName, std::string& problem);
    // The key of a file the backup holds (`stored`); none, with `problem` saying why where it
    // is a file that cannot be decrypted (a folder or a link has no key and no problem).
    std::optional<SecretBytes> keyOf(const std::string& fileName, std::string& problem,
                                     std::optional<std::uint64_t>& size);
    void tellDamage(const std::string& fileName, const std::string& what);

    const std::string backupFolder_;
    const std::string plainFolder_;
    UnlockedKeyBag keys_;
    std::string manifestPath_;
    std::shared_ptr<RandomAccessReader> manifestReader_;

    std::mutex mutex_;
    std::shared_ptr<SqliteConnection> manifest_;
    std::map<std::string, std::shared_ptr<Copy>> copies_;
    DamageReport report_;
};
