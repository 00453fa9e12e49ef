/*
 * Ties each database role a scan reads to its data type and to a description for the log, and
 * gives ScanContext its helpers for finding backup files. locate searches the backup folder
 * through locateIn, which finds a file by its backup name and, when a files record is set, lets
 * that record choose the path to read. A role's database the backup lacks gets a warning in the
 * log. backupFilePath builds on locate, and the remaining helpers give a per-walk copy of the
 * context, the results record, the device's iOS version and the wait for the live rows.
 */
#include "records/ScanContext.h"

#include "common/BackupFiles.h"
#include "common/Log.h"
#include "common/OnceEvent.h"
#include "records/DeviceInfo.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace {

// A folder path without trailing slashes, so that one "/" joins it to a name ("/" stays).
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "/a/b//" gives "/a/b", while "/" and "" come back as they are, since only a folder longer
    // than one character loses a slash.
    return folder;
}

}  // namespace

// The map history, keyboard dictionary, accounts, keychain and applications roles fall to the
// default and have no data type.
std::optional<DataType> DataTypeOf(DatabaseRole role) {
    switch (role) {
        case DatabaseRole::Messages:
            return DataType::DataTypeSMS;
        case DatabaseRole::AddressBook:
            return DataType::DataTypeContacts;
        case DatabaseRole::Calendar:
            return DataType::DataTypeCalendar;
        case DatabaseRole::Notes:
            return DataType::DataTypeNotes;
        case DatabaseRole::CallHistory:
            return DataType::DataTypeCallHistory;
        case DatabaseRole::WhatsApp:
            return DataType::DataTypeWhatsApp;
        case DatabaseRole::InternetHistory:
            return DataType::DataTypeInternetHistory;
        default:
            return std::nullopt;
    }
}

const char* DescriptionOf(DatabaseRole role) {
    switch (role) {
        case DatabaseRole::Messages:
            return "messages database";
        case DatabaseRole::AddressBook:
            return "address book";
        case DatabaseRole::Calendar:
            return "calendar";
        case DatabaseRole::Notes:
            return "notes database of iOS 8 and earlier";
        case DatabaseRole::CallHistory:
            return "call history";
        case DatabaseRole::WhatsApp:
            return "WhatsApp chat storage";
        case DatabaseRole::MapHistory:
            return "map history";
        case DatabaseRole::DynamicDictionary:
            return "keyboard dictionary";
        case DatabaseRole::Account:
            return "accounts database";
        case DatabaseRole::Keychain:
            return "keychain";
        case DatabaseRole::InternetHistory:
            return "browser history";
        case DatabaseRole::Applications:
            return "applications database";
    }
    // Reached only for a role value the switch does not name, such as one cast from an
    // out-of-range number.
    return "database";
}

// Progress callbacks on the copy carry the walk's index. The lambda keeps its own copy of
// numberedWalkProgress, so it does not depend on this context living on. Without that callback,
// the copy keeps this context's pageProgress.
ScanContext ScanContext::forWalk(std::size_t walk) const {
    ScanContext own = *this;
    if (numberedWalkProgress)
        own.pageProgress = [report = numberedWalkProgress, walk](std::int64_t walked, std::int64_t pages) {
            report(walk, walked, pages);
        };
    return own;
}

// Throws rather than answering a reference through a null pointer.
BrimleyAppDelegate& ScanContext::sink() const {
    if (!results) throw std::logic_error("a scan context without a results record");
    return *results;
}

OptString ScanContext::locate(const std::string& backupName) const {
    if (backupName.empty()) return std::nullopt;
    if (OptString found = locateIn(backupFolder, backupName)) return found;
    // A database the scan reads by its role: the one line that says the backup lacks it, in
    // place of a failure of every query that would have read it.
    for (std::size_t role = 0; files && role < kDatabaseRoleCount; ++role) {
        if (databaseNames[role] != backupName) continue;
        // The warning is written only when firstMissOf reports this name, and the loop stops at
        // the first role whose name matches.
        if (files->firstMissOf(backupName))
            Log::Printf(Log::Level::Warning, "torvane: the backup has no %s (%s); nothing is read from it",
                        DescriptionOf(static_cast<DatabaseRole>(role)), backupName.c_str());
        break;
    }
    return std::nullopt;
}

OptString ScanContext::locateIn(const std::string& folder, const std::string& backupName) const {
    if (backupName.empty()) return std::nullopt;
    const std::string plain = WithoutTrailingSlashes(folder);
    OptString found = BackupFiles::locate(plain, backupName);
    // Without a files record, the path BackupFiles::locate found is answered unchanged.
    if (!found || !files) return found;
    return files->readablePath(plain, backupName, *found);
}

// Folder "/backup/" and name "Manifest.db" give "/backup/Manifest.db" even when the file is not
// found, and folder "/" gives "/Manifest.db".
std::string ScanContext::backupFilePath(const std::string& backupName) const {
    if (OptString found = locate(backupName)) return *found;
    const std::string folder = WithoutTrailingSlashes(backupFolder);
    // Without a folder there is no path: a bare name would be read from the working folder.
    if (folder.empty() || backupName.empty()) return {};
    return folder == "/" ? folder + backupName : folder + "/" + backupName;
}

// Answers 0 when the context has no device information.
std::int32_t ScanContext::iOSMajorVersion() const {
    return device ? device->iOSMajorVersion() : 0;
}

// Answers true at once when no live-rows event is set, and otherwise whatever waiting on that
// event with the stop flag answers.
bool ScanContext::awaitLiveRows() const {
    return !liveRowsListed || liveRowsListed->wait(stop);
}
