/*
 * Opens an encrypted backup with its password into a private working folder and attaches the
 * decrypted files to the BackupFiles lookup for as long as the UnlockedBackup lives; the
 * destructor undoes both, in the reverse order.
 */
#include "app/BackupUnlock.h"

#include "app/WorkingFolder.h"
#include "common/BackupFiles.h"
#include "common/Log.h"
#include "database/EncryptedBackup.h"
#include "legacy/EncryptedMbdbList.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DatabaseProblem.h"

bool UnlockedBackup::isEncrypted(const std::string& backupFolder) {
    return EncryptedBackup::isEncrypted(backupFolder);
}

UnlockedBackup::Outcome UnlockedBackup::unlock(const std::string& backupFolder, SecretBytes password,
                                               const std::string& workingBase, BrimleyAppDelegate* record,
                                               const std::stop_token& stop) {
    // Built with new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<UnlockedBackup> unlocked(new UnlockedBackup());
    unlocked->backupFolder_ = backupFolder;
    unlocked->folder_ = std::make_unique<WorkingFolder>(workingBase);
    // An unusable working folder fails before the backup is opened.
    if (!unlocked->folder_->isUsable())
        return Outcome::Failed(Status::IOError("no private working folder can be made below " + workingBase +
                                               " for its decrypted files"));
    EncryptedBackup::Opened opened =
        EncryptedBackup::open(backupFolder, std::move(password), unlocked->folder_->path(), stop,
                              &EncryptedMbdbList::read);
    if (!opened.ok()) return Outcome::Failed(std::move(opened.status));
    unlocked->files_ = std::move(opened.unlocked);
    if (record)
        unlocked->files_->reportDamageTo([record](const std::string& fileName, const std::string& what) {
            auto problem = std::make_shared<DatabaseProblem>();
            problem->database = "encrypted file";
            problem->fileName = fileName;
            problem->what = what;
            // A problem is added, and logged, only when none with the same file-name key is listed
            // yet, so a file that is asked for again is not reported twice; the lambda holds the
            // raw record pointer, so the record must outlive these reports.
            if (record->DatabaseProblems.appendUnlessKey(problem, &DatabaseProblem::FileNameKey))
                Log::Warning("scan: the encrypted file " + fileName + " is damaged: " + what);
        });
    BackupFiles::attach(backupFolder, unlocked->files_);
    return Outcome::Of(std::move(unlocked));
}

UnlockedBackup::~UnlockedBackup() {
    // Detached before the reset, so that no lookup reaches files that are being destroyed.
    if (files_) BackupFiles::detach(backupFolder_, files_.get());
    // The decrypted copies first, then the folder with whatever else is in it.
    files_.reset();
    folder_.reset();
}

std::string UnlockedBackup::plainFolder() const {
    return folder_ ? folder_->path() : std::string();
}
