#include "database/ScanDatabaseFiles.h"

#include "carving/PageVersions.h"
#include "common/AppPaths.h"
#include "common/Log.h"
#include "common/RandomAccessReader.h"
#include "database/AppliedLogReader.h"
#include "common/BackupFiles.h"
#include "common/SHA1Util.h"
#include "common/TemporaryFiles.h"
#include "database/DatabaseCatalogue.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

// The backup name of each database's log, by the database's backup name: the SHA-1 of the
// database's device path ("domain-relativePath", as the catalogue gives it) followed by "-wal",
// for the catalogue's files that are read with their logs.
const std::unordered_map<std::string, std::string>& LogNames() {
    static const std::unordered_map<std::string, std::string> names = [] {
        std::unordered_map<std::string, std::string> byDatabase;
        for (const CatalogueRow& row : kDatabaseCatalogue)
            for (const CatalogueFile& file : row.files) {
                const std::string path = CatalogueDevicePath(file);
                if (file.withLog && !path.empty())
                    byDatabase[file.hashedName] = SHA1Util::SHA1HashStringForUTF8String(path + "-wal");
            }
        return byDatabase;
    }();
    return names;
}

bool NonEmptyRegularFile(const std::string& path) {
    if (const auto reader = ReaderFiles::find(path)) return reader->size() > 0;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool RegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A row of "PRAGMA wal_checkpoint": busy, frames in the log, frames checkpointed.
int CheckpointRow(void* out, int columns, char** values, char**) {
    auto& numbers = *static_cast<std::vector<long long>*>(out);
    for (int i = 0; i < columns; ++i)
        numbers.push_back(values[i] ? std::strtoll(values[i], nullptr, 10) : 0);
    return 0;
}

// Whether a newer file of the same database stands in for the missing one: the record names
// the first file of its catalogue row, which later releases replaced by another that the scan
// reads beside it, and the backup holds one of those later files.
bool NewerFileHeld(std::string backupFolder, const std::string& backupName) {
    while (backupFolder.size() > 1 && backupFolder.back() == '/') backupFolder.pop_back();
    if (backupFolder.empty()) return false;
    const CatalogueRow* row = CatalogueRowOfName(backupName);
    if (!row || row->choice != FileChoice::First) return false;
    const CatalogueFile* missing = nullptr;
    for (const CatalogueFile& file : row->files)
        if (backupName == file.hashedName) missing = &file;
    if (!missing || missing->lastMajor == 0) return false;
    for (const CatalogueFile& file : row->files)
        if (file.firstMajor > missing->lastMajor && BackupFiles::locate(backupFolder, file.hashedName)) return true;
    return false;
}

}  // namespace

ScanDatabaseFiles::ScanDatabaseFiles(std::string workingFolder, std::string backupFolder)
    : workingFolder_(std::move(workingFolder)), backupFolder_(std::move(backupFolder)) {}

ScanDatabaseFiles::~ScanDatabaseFiles() {
    std::lock_guard lock(mutex_);
    for (const auto& [path, copy] : copies_) {
        if (copy->reader) ReaderFiles::remove(copy->path);
        if (!copy->path.empty()) PageVersions::Forget(copy->path);
    }
    if (folder_.empty()) return;
    // Only the folder this object made; links inside it are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    TemporaryFiles::forget(folder_);
}

OptString ScanDatabaseFiles::LogOf(const std::string& backupFolder,
                                   const std::string& backupName) {
    std::vector<std::string> names;
    const auto& logNames = LogNames();
    if (const auto known = logNames.find(backupName); known != logNames.end())
        names.push_back(known->second);
    names.push_back(backupName + "-wal");
    for (const std::string& name : names)
        if (OptString log = BackupFiles::locate(backupFolder, name); log && NonEmptyRegularFile(*log))
            return log;
    return std::nullopt;
}

bool ScanDatabaseFiles::ApplyLog(const std::string& databasePath) {
    sqlite3* db = nullptr;
    // Read-write, on the private copy only: a checkpoint writes the log's pages into the file.
    int rc = sqlite3_open_v2(databasePath.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    std::vector<long long> result;
    char* error = nullptr;
    if (rc == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        rc = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", &CheckpointRow, &result, &error);
    }
    std::string reason = rc == SQLITE_OK ? std::string()
                         : error         ? std::string(error)
                         : db            ? std::string(sqlite3_errmsg(db))
                                         : std::string(sqlite3_errstr(rc));
    sqlite3_free(error);
    // Busy, or fewer frames written back than the log holds: the copy lacks part of the log.
    // (-1 frames: the database is not in log mode, and SQLite reads it without the log too.)
    if (rc == SQLITE_OK &&
        (result.size() != 3 || result[0] != 0 || (result[1] >= 0 && result[2] != result[1])))
        reason = "the log was only partly applied";
    // Closing the last connection removes the log and its index; a log of a file that is not in
    // log mode is left to us.
    sqlite3_close_v2(db);
    RemoveQuietly(databasePath + "-wal");
    RemoveQuietly(databasePath + "-shm");
    if (reason.empty()) return true;
    Log::Printf(Log::Level::Error, "torvane: cannot apply the write-ahead log of %s: %s",
                databasePath.c_str(), reason.c_str());
    return false;
}

std::string ScanDatabaseFiles::folder() {
    std::lock_guard lock(mutex_);
    if (!folder_.empty() || workingFolder_.empty()) return folder_;
    // Made as one step with respect to a program that is ending at once, which then makes
    // nothing (not even the working folder it has just removed).
    int error = ECANCELED;
    folder_ = TemporaryFiles::make([&] {
        if (!AppPaths::ensurePrivateDirectory(workingFolder_)) return std::string();
        // mkdtemp makes it with mode 0700 under a name nobody else holds.
        std::string pattern = workingFolder_ + "/databases-XXXXXX";
        const bool made = ::mkdtemp(pattern.data()) != nullptr;
        error = errno;
        return made ? pattern : std::string();
    });
    if (folder_.empty() && error != 0)
        Log::Printf(Log::Level::Error, "torvane: cannot create a folder in %s: %s",
                    workingFolder_.c_str(), std::strerror(error));
    return folder_;
}

std::string ScanDatabaseFiles::copiesFolder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

std::string ScanDatabaseFiles::makeCopy(const std::string& backupName,
                                        const std::string& backupPath, const std::string& logPath) {
    const std::string into = folder();
    if (into.empty()) {
        Log::Printf(Log::Level::Warning,
                    "torvane: no working folder for a copy of %s; it is read without its "
                    "write-ahead log",
                    backupPath.c_str());
        return {};
    }
    std::string target;
    {
        std::lock_guard lock(mutex_);
        // Two backups' databases can share a name (the photo libraries of other backups).
        target = into + "/" + std::to_string(++copiesMade_) + "-" + backupName;
    }
    std::error_code error;
    std::filesystem::copy_file(backupPath, target, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (!error)
        std::filesystem::copy_file(logPath, target + "-wal",
                                   std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        Log::Printf(Log::Level::Error,
                    "torvane: cannot copy %s with its write-ahead log: %s; it is read without "
                    "the log",
                    backupPath.c_str(), error.message().c_str());
    } else if (ApplyLog(target)) {
        return target;
    }
    RemoveQuietly(target);
    RemoveQuietly(target + "-wal");
    return {};
}

std::string ScanDatabaseFiles::readablePath(const std::string& backupFolder,
                                            const std::string& backupName,
                                            const std::string& backupPath) {
    const OptString log = LogOf(backupFolder, backupName);
    if (!log) return backupPath;
    const std::shared_ptr<RandomAccessReader> databaseReader = ReaderFiles::find(backupPath);
    std::shared_ptr<Copy> copy;
    {
        std::lock_guard lock(mutex_);
        auto& slot = copies_[backupPath];
        if (!slot) slot = std::make_shared<Copy>();
        copy = slot;
    }
    // One thread makes the copy; the others wait for it.
    std::lock_guard lock(copy->mutex);
    if (databaseReader || ReaderFiles::find(*log)) {
        // A database that is a reader (an encrypted backup's) is never copied: it is read with
        // its log applied as it is read.
        if (!copy->made) {
            const auto applied = AppliedLogReader::open(databaseReader ? databaseReader : ReaderFiles::open(backupPath),
                                                        ReaderFiles::open(*log));
            if (applied) {
                copy->reader = applied;
                copy->path = backupPath + "-with-log";
                ReaderFiles::add(copy->path, applied);
                PageVersions::Register(copy->path, PageVersions::Read(databaseReader ? databaseReader
                                                                                     : ReaderFiles::open(backupPath),
                                                                      ReaderFiles::open(*log)));
            }
            copy->made = true;
        }
        return copy->path.empty() ? backupPath : copy->path;
    }
    // A copy removed meanwhile (the working folder emptied) is made again.
    if (!copy->made || (!copy->path.empty() && !RegularFile(copy->path))) {
        if (!copy->path.empty()) PageVersions::Forget(copy->path);
        copy->path = makeCopy(backupName, backupPath, *log);
        copy->made = true;
        // The pages the log supersedes stay readable where the backup keeps them, for carving.
        if (!copy->path.empty())
            PageVersions::Register(copy->path, PageVersions::Read(FileReader::open(backupPath), FileReader::open(*log)));
    }
    return copy->path.empty() ? backupPath : copy->path;
}

bool ScanDatabaseFiles::firstMissOf(const std::string& backupName) {
    if (NewerFileHeld(backupFolder_, backupName)) return false;
    std::lock_guard lock(mutex_);
    return missing_.insert(backupName).second;
}
