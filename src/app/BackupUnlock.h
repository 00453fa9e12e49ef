#pragma once

#include "common/BackupKeyBag.h"
#include "common/UnlockResult.h"

#include <memory>
#include <stop_token>
#include <string>

class BrimleyAppDelegate;
class EncryptedBackup;
class WorkingFolder;

// An encrypted backup opened with its owner's password for as long as this object lives: its
// decrypted files lie in a private working folder of their own (mode 0700, with the working
// folder's owner file, so that a run that crashed or was killed has them removed by the next
// one, and a second signal removes them at once), and the backup folder is attached to the
// backup file lookup (BackupFiles), so that every file the scan looks up is read decrypted.
// A file that cannot be decrypted is named among the record's damaged databases each time the
// scan asks for it. The copies, the keys and the folder go with the object.
class UnlockedBackup {
public:
    // The unlocked backup, or why not (in words for the user, English; the window has its own):
    // WrongPassword, Cancelled, Corruption (damaged), NotSupported, IOError (no private folder).
    using Outcome = UnlockResult<UnlockedBackup>;

    // Unlocks the backup in `backupFolder` with the password (wiped as it goes); the private
    // folder goes below `workingBase`. Takes seconds (ten million rounds of key derivation). Any
    // thread; a stop request makes it answer Cancelled.
    static Outcome unlock(const std::string& backupFolder, SecretBytes password, const std::string& workingBase,
                          BrimleyAppDelegate* record, const std::stop_token& stop = {});

    // Whether the backup folder's Manifest.plist says that it is encrypted.
    static bool isEncrypted(const std::string& backupFolder);

    ~UnlockedBackup();
    UnlockedBackup(const UnlockedBackup&) = delete;
    UnlockedBackup& operator=(const UnlockedBackup&) = delete;

    const std::string& backupFolder() const { return backupFolder_; }
    // The private folder of the decrypted files.
    std::string plainFolder() const;

private:
    UnlockedBackup() = default;
    std::string backupFolder_;
    std::unique_ptr<WorkingFolder> folder_;
    std::shared_ptr<EncryptedBackup> files_;
};
