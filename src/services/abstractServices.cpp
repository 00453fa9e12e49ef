/*
 * Base behaviour shared by the recovery services: where a service's database lies, how the service
 * opens it and how it drops its results. A device that carries a full path always wins over the
 * service's own database name, which is otherwise looked up through the scan context. Both recover
 * hooks do nothing unless a service overrides them. releaseResults empties the shared model, gives
 * its memory back and drops the open database.
 */
#include "services/abstractServices.h"
#include "common/RandomAccessReader.h"

#include "database/FMDBUtils.h"
#include "records/BaseRecoveryObject.h"
#include "records/DeviceInfo.h"

#include <filesystem>
#include <system_error>

abstractServices::abstractServices() = default;

abstractServices::~abstractServices() = default;

std::string abstractServices::WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string abstractServices::ConnectionFileFullPath(const ScanContext& context) const {
    if (context.device && context.device->fullPath()) return *context.device->fullPath();
    // With no name, or an empty one, the result is an empty path and no backup lookup is made.
    if (!_SqliteDbName || _SqliteDbName->empty()) return {};
    return context.backupFilePath(*_SqliteDbName);
}

std::string abstractServices::ConnectionStringfromDevice(const ScanContext& context) const {
    return ConnectionFileFullPath(context);
}

OptString abstractServices::ConnectionString(const ScanContext& context) const {
    return context.device ? ConnectionString(context, *context.device)
                          : ConnectionString(context, DeviceInfo());
}

OptString abstractServices::ConnectionString(const ScanContext& context,
                                             const DeviceInfo& device) const {
    // A device path that names no regular file gives no connection at all. It does not fall back
    // to the database name.
    if (device.fullPath()) {
        if (ReaderFiles::isFile(*device.fullPath())) return device.fullPath();
        return std::nullopt;
    }
    if (!_SqliteDbName) return std::nullopt;
    return context.locate(*_SqliteDbName);
}

void abstractServices::RecoverFromDevice(const ScanContext&) {}

void abstractServices::RecoverFromIOSBackup(const ScanContext&) {}

bool abstractServices::openOwnDatabase(const std::string& path) {
    dbUtils = std::make_shared<FMDBUtils>(path);
    // SQLite would open an empty name as a new temporary database.
    return !path.empty() && dbUtils->openDatabase();
}

void abstractServices::releaseResults() {
    model.clear();
    model.shrink_to_fit();
    dbUtils.reset();
}
