/*
 * Holds what each query object needs: the scan context, a guarded shared handle, and a per-role
 * cache of database paths. Paths are looked up once per role under a mutex. RoleConnection keeps
 * one read-only connection per role and reopens it only when the path changes.
 */
#include "database/BaseDAO.h"

#include "common/BackupFiles.h"
#include "common/DateUtils.h"

#include <utility>

BaseDAO::BaseDAO(ScanContext context)
    : context_(std::move(context)), dbUtils_(context_.sink().dbUtils.get()) {}

BaseDAO::BaseDAO(std::shared_ptr<FMDBUtils> dbUtils, ScanContext context)
    : context_(std::move(context)), dbUtils_(std::move(dbUtils)) {}

BaseDAO::~BaseDAO() = default;

std::shared_ptr<SqliteConnection> BaseDAO::boundConnection() const {
    auto handle = dbUtils_.get();
    return handle ? handle->sharedDB() : nullptr;
}

std::string BaseDAO::databasePath(DatabaseRole role) const {
    std::lock_guard lock(pathsMutex_);
    auto& path = paths_[static_cast<std::size_t>(role)];
    // The first caller for a role computes its path under the lock, and every later call returns
    // the cached text.
    if (!path) path = context_.databasePath(role);
    return *path;
}

std::shared_ptr<SqliteConnection> BaseDAO::openPrivate(DatabaseRole role) const {
    return SqliteConnection::OpenReadOnly(databasePath(role));
}

std::int32_t BaseDAO::iOSMajorVersion() const {
    return context_.iOSMajorVersion();
}

std::shared_ptr<SqliteConnection> BaseDAO::RoleConnection::get(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Concurrent callers with the same path share one connection; a new path replaces it for all
    // later callers.
    if (!connection_ || connection_->path() != path)
        connection_ = SqliteConnection::OpenReadOnly(path);
    return connection_;
}

std::string BaseDAO::getStringFromDate(const OptDate& date) {
    // An absent or unformattable date gives the empty text.
    return DateUtils::DateTimeToString(date).value_or(std::string());
}
