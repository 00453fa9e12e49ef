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
// unwraps the manifest's key and decrypts Manifest.db into the private folder it is given.
// After that, each file of the backup is decrypted on first use into the same folder, under its
// backup name: its key is the EncryptionKey of its row in Manifest.db (in the NSKeyedArchiver
// list of the row's `file` column), unwrapped with its protection class's key. The decryption
// is streamed, and checks the padding and the size the list gives. The backup folder is only
// read. The copies go with the object (and with the private folder, whose owner removes it on
// every way out). A file's decryption ends when the reading thread's SqliteStopScope is stopped
// (nothing is given then, and the file is decrypted again when next asked for).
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

    // Unlocks the backup with the password (which is wiped as it goes) and decrypts Manifest.db
    // into plainFolder, an existing private folder that this object then fills. A stop request
    // is seen within a few milliseconds, in the key derivation and in the decryption alike.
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
    // Removes the copy unless it was asked for more than once (someone else reads it).
    void release(const std::string& fileName) override;
    std::optional<Bytes> readStart(const std::string& fileName, std::size_t size) override;

    const std::string& backupFolder() const { return backupFolder_; }
    const std::string& plainFolder() const { return plainFolder_; }
    // The class keys of the unlocked key bag (the keychain's items are wrapped with them).
    const UnlockedKeyBag& keyBag() const { return keys_; }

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
        // How often the copy was asked for since it was made.
        std::size_t asked = 0;
        std::string path;     // empty: not readable
        std::string problem;  // why it is damaged; empty when it is not
    };

    EncryptedBackup(std::string backupFolder, std::string plainFolder);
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

    std::mutex mutex_;
    std::shared_ptr<SqliteConnection> manifest_;
    std::map<std::string, std::shared_ptr<Copy>> copies_;
    DamageReport report_;
};
