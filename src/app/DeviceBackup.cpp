/*
 * Runs an external backup tool for the connected device and, once it ends, decides whether the new
 * backup is scanned, the user is asked first, or the window returns home. Control flows
 * BackupAgent, then the tool's end posted to the dispatcher, then backupTaskEnded, then a fresh
 * device reading, then afterBackupRead, which ends in scanTheNewBackup, continueToRecover or
 * backToHome. mutex_ guards the task, the retry identifier, the launch count and the launch
 * failure text. Every callback holds a copy of the shared alive_ flag and does nothing once the
 * destructor has cleared it.
 */
#include "app/DeviceBackup.h"

#include "app/AnalyticsEvents.h"
#include "app/BackupTask.h"
#include "app/BackupUnlock.h"
#include "app/DeviceDetails.h"
#include "app/DeviceReading.h"
#include "app/MainThreadDispatcher.h"
#include "app/MainWindow.h"
#include "app/ScanWorker.h"
#include "app/WindowTypes.h"
#include "common/AppPaths.h"
#include "common/BackupFiles.h"
#include "common/FileUtils.h"
#include "common/Log.h"
#include "device/AMDevice.h"
#include "device/MobileDeviceAccess.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"

#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

DeviceBackupSettings DeviceBackupSettings::fromConfiguration(const CoreConfiguration& configuration) {
    DeviceBackupSettings settings;
    // An empty string in the configuration counts as unset, so an empty folder falls back to the
    // data directory plus "/MobileSync/Backup".
    if (configuration.backupTool && !configuration.backupTool->empty())
        settings.backupTool = *configuration.backupTool;
    settings.mobileSyncFolder = configuration.mobileSyncFolder && !configuration.mobileSyncFolder->empty()
                                    ? *configuration.mobileSyncFolder
                                    : AppPaths::dataDirectory() + "/MobileSync/Backup";
    return settings;
}

DeviceBackup::DeviceBackup(BrimleyAppDelegate& record, MainThreadDispatcher& dispatcher,
                           MainWindowActions& window, DeviceReading& reading, ScanWorker& scanWorker,
                           AnalyticsEvents& analytics, DeviceBackupSettings settings,
                           std::function<void()> scanEnded)
    : record_(record),
      dispatcher_(dispatcher),
      window_(window),
      reading_(reading),
      scanWorker_(scanWorker),
      analytics_(analytics),
      settings_(std::move(settings)),
      scanEnded_(std::move(scanEnded)) {}

// Cleared first, so any callback already posted or still arriving finds the object gone and
// returns.
DeviceBackup::~DeviceBackup() {
    *alive_ = false;
    std::unique_ptr<BackupTask> task;
    {
        std::lock_guard lock(mutex_);
        task = std::move(task_);
    }
    if (task && task->isRunning())
        Log::Line(Log::Level::Warning) << "Stopping the device backup that is still running.";
    // The task is moved out under the lock and destroyed after it is released, so the wait for the
    // tool does not hold mutex_.
    task.reset();  // stops a running tool and waits for it
}

bool DeviceBackup::isRunning() const {
    std::lock_guard lock(mutex_);
    return task_ && task_->isRunning();
}

int DeviceBackup::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

void DeviceBackup::BackupAgent(const std::string& identifier) {
    // The multiplexer knows a device by its identifier as the device spells it; the record keeps
    // it in lower case.
    std::string target = identifier;
    // Matching ignores letter case; when no listed device matches, the identifier is passed to the
    // tool as given.
    if (const auto access = record_.MobileDevice.get())
        for (const auto& device : access->devices())
            if (const OptString udid = device->udid(); udid && ::strcasecmp(udid->c_str(), identifier.c_str()) == 0)
                target = *udid;

    std::lock_guard lock(mutex_);
    // Kept even when a backup is already running, so a later passcode retry uses the newest
    // identifier.
    currentTargetId_ = identifier;
    if (task_ && task_->isRunning()) return;  // one backup at a time

    std::error_code error;
    std::filesystem::create_directories(settings_.mobileSyncFolder, error);
    // A folder that cannot be created is only logged; the tool is still launched and reports its
    // own failure.
    if (error)
        Log::Line(Log::Level::Error) << "BackupAgent: cannot create " << settings_.mobileSyncFolder
                                     << ": " << error.message();

    task_ = std::make_unique<BackupTask>();
    BackupTask::Callbacks callbacks;
    callbacks.progress = [this, alive = alive_](int percent) {
        if (*alive) window_.updateStatus(3, "Backing up the device: " + std::to_string(percent) + "%");
    };
    callbacks.ended = [this, alive = alive_](int status) {
        // The end is posted rather than handled here, so backupTaskEnded and everything after it
        // run on the main thread.
        dispatcher_.post([this, alive, status] {
            if (*alive) backupTaskEnded(status);
        });
    };
    // Counts failed launches too; clearing the old failure keeps failureMessage from reporting an
    // earlier launch's reason.
    ++launches_;
    launchFailure_.clear();
    const Status launched = task_->launch(
        settings_.backupTool, {"--udid", target, "backup", "--full", settings_.mobileSyncFolder},
        std::move(callbacks));
    if (!launched.ok()) {
        Log::Warning("BackupAgent: " + launched.message());
        launchFailure_ = launched.message();
        // A tool that cannot start ends at once, as a failed backup.
        dispatcher_.post([this, alive = alive_] {
            if (*alive) backupTaskEnded(127);
        });
    }
}

void DeviceBackup::scanTheNewBackup() {
    window_.backUpFromDeviceComplete();
    // With no holder in the record, the scan covers every data type.
    const auto requested = record_.holder.get();
    auto holder = std::make_shared<const dataTypeHolder>(requested ? requested->dataType() : DataType::DataTypeAll);
    if (const auto current = record_.deviceInfo.get()) {
        // The device details are copied and replaced rather than changed in place, with the backup
        // location taken from BACKUP_DIRECTORY.
        auto info = std::make_shared<DeviceInfo>(*current);
        info->setBackupLocation(record_.BACKUP_DIRECTORY.get());
        record_.deviceInfo.set(std::move(info));
    }
    scanWorker_.start(std::move(holder), scanEnded_);
    window_.showScreen(ScreenState::ScreenInitialLoading);
}

bool DeviceBackup::backupIsReadable() const {
    const std::string folder = record_.BACKUP_DIRECTORY.get();
    // Both description files must exist; infoPlistPath picks which spelling of Info.plist is
    // checked.
    return FileUtils::fileExistsAtPath(DeviceDetailsReader::infoPlistPath(folder)) &&
           FileUtils::fileExistsAtPath(folder + "/Manifest.plist");
}

std::string DeviceBackup::failureMessage(int terminationStatus) const {
    std::lock_guard lock(mutex_);
    std::string said = launchFailure_;
    if (said.empty() && task_) {
        const std::vector<std::string> lines = task_->lastLines();
        // The last line that is not only spaces or tabs wins: with the lines "ERROR: no device"
        // and "" and status 1, the result is "the backup tool ended with status 1: ERROR: no
        // device".
        for (auto line = lines.rbegin(); line != lines.rend() && said.empty(); ++line)
            if (line->find_first_not_of(" \t") != std::string::npos) said = *line;
    }
    const std::string status = "the backup tool ended with status " + std::to_string(terminationStatus);
    return said.empty() ? status : status + ": " + said;
}

void DeviceBackup::backupTaskEnded(int terminationStatus) {
    if (terminationStatus != 0) {
        std::lock_guard lock(mutex_);
        if (task_)
            for (const std::string& line : task_->lastLines())
                Log::Line(Log::Level::Warning) << "backup tool: " << line;
    }
    // Published for every status, success or not, with the status appended.
    analytics_.publishMessageEvent("DeviceBackup [DeviceBackupSucess," + std::to_string(terminationStatus) + "]");

    // The device's details again, read off the main thread; they also name the backup folder.
    reading_.start(settings_.mobileSyncFolder, [this, alive = alive_, terminationStatus](DeviceReading::Result result) {
        if (*alive) afterBackupRead(terminationStatus, result.usable);
    });
}

void DeviceBackup::afterBackupRead(int terminationStatus, bool usable) {
    // A backup without its two description files is not scanned without asking either.
    if (usable && terminationStatus == 1) {
        window_.runAlert({kPasscodeQuestion, "", {"Cancel", "Ok"}}, [this, alive = alive_](std::size_t button) {
            if (!*alive) return;
            if (button == 1) {
                std::string target;
                {
                    std::lock_guard lock(mutex_);
                    target = currentTargetId_;
                }
                BackupAgent(target);
            } else {
                backToHome();
            }
        });
        return;  // the ended tool stays until the next backup replaces it
    }
    if (terminationStatus != 0) {
        // Whatever the tool left in the folder is not a whole backup: it is not scanned.
        // The page behind the alert is the home screen again, its backup animation stopped.
        backToHome();
        AlertRequest failed{kBackupFailedMessage, kBackupFailedHint, {"Close"}};
        failed.details = failureMessage(terminationStatus);
        window_.runAlert(failed, [](std::size_t) {});
    } else if (usable && backupIsReadable()) {
        // The phone encrypts its backups: the scan waits for the password.
        const std::string folder = record_.BACKUP_DIRECTORY.get();
        // Encrypted backups wait for the password unless BackupFiles::sourceOf yields something
        // for the folder.
        if (UnlockedBackup::isEncrypted(folder) && !BackupFiles::sourceOf(folder)) {
            window_.unlockBackup(folder, [this, alive = alive_](bool unlocked) {
                if (!*alive) return;
                if (unlocked)
                    scanTheNewBackup();
                else
                    backToHome();
            });
            return;
        }
        scanTheNewBackup();
    } else {
        window_.runAlert({kMissingFilesQuestion, "", {"Yes", "No"}}, [this, alive = alive_](std::size_t button) {
            if (!*alive) return;
            if (button == 0)
                continueToRecover();
            else
                backToHome();
        });
    }
    std::lock_guard lock(mutex_);
    // Reset only after failureMessage has read the tool's last lines; the paths that return early
    // leave the task in place for BackupAgent to replace.
    if (task_ && !task_->isRunning()) task_.reset();
}

void DeviceBackup::backToHome() {
    window_.showScreen(ScreenState::ScreenHome);
    window_.returnMainScreen();
}

void DeviceBackup::continueToRecover() {
    // Unlike scanTheNewBackup, the record's holder is passed as it is, and the device details keep
    // their backup location.
    scanWorker_.start(record_.holder.get(), scanEnded_);
    window_.showScreen(ScreenState::ScreenInitialLoading);
}
