#include "app/BackupUnlock.h"

#include "app/WorkingFolder.h"
#include "common/BackupFiles.h"
#include "database/EncryptedBackup.h"
#include "legacy/EncryptedMbdbList.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DatabaseProblem.h"

#include <iostream>

bool UnlockedBackup::isEncrypted(const std::string& backupFolder) {
    return EncryptedBackup::isEncrypted(backupFolder);
}

UnlockedBackup::Outcome UnlockedBackup::unlock(const std::string& backupFolder, SecretBytes password,
                                               const std::string& workingBase, BrimleyAppDelegate* record,
                                               const std::stop_token& stop) {
    Outcome outcome;
    std::shared_ptr<UnlockedBackup> unlocked(new UnlockedBackup());
    unlocked->backupFolder_ = backupFolder;
    unlocked->folder_ = std::make_unique<WorkingFolder>(workingBase);
    if (!unlocked->folder_->isUsable()) {
        outcome.result = Result::NoWorkingFolder;
        outcome.message = "no private working folder can be made below " + workingBase + " for its decrypted files";
        return outcome;
    }
    EncryptedBackup::Opened opened =
        EncryptedBackup::open(backupFolder, std::move(password), unlocked->folder_->path(), stop,
                              &EncryptedMbdbList::read);
    switch (opened.status) {
        case EncryptedBackup::Status::Unlocked:
            break;
        case EncryptedBackup::Status::WrongPassword:
            outcome.result = Result::WrongPassword;
            outcome.message = "the password is wrong";
            return outcome;
        case EncryptedBackup::Status::Cancelled:
            outcome.result = Result::Cancelled;
            outcome.message = opened.message;
            return outcome;
        case EncryptedBackup::Status::NotSupported:
            outcome.result = Result::NotSupported;
            outcome.message = opened.message;
            return outcome;
        case EncryptedBackup::Status::Damaged:
            outcome.result = Result::Damaged;
            outcome.message = opened.message;
            return outcome;
    }
    unlocked->files_ = std::move(opened.backup);
    if (record)
        unlocked->files_->reportDamageTo([record](const std::string& fileName, const std::string& what) {
            auto problem = std::make_shared<DatabaseProblem>();
            problem->database = "encrypted file";
            problem->fileName = fileName;
            problem->what = what;
            if (record->DatabaseProblems.appendUnlessKey(problem, &DatabaseProblem::FileNameKey))
                std::cerr << ("scan: the encrypted file " + fileName + " is damaged: " + what + "\n");
        });
    BackupFiles::attach(backupFolder, unlocked->files_);
    outcome.result = Result::Unlocked;
    outcome.backup = std::move(unlocked);
    return outcome;
}

UnlockedBackup::~UnlockedBackup() {
    if (files_) BackupFiles::detach(backupFolder_, files_.get());
    // The decrypted copies first, then the folder with whatever else is in it.
    files_.reset();
    folder_.reset();
}

std::string UnlockedBackup::plainFolder() const {
    return folder_ ? folder_->path() : std::string();
}
