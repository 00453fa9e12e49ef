/*
 * Collects into one ScanContext what a scan reads from the record (folder, device, database names
 * by role, signatures, type, files, limits), together with the scan's stop token.
 */
#include "app/ScanInputs.h"

#include "records/BrimleyAppDelegate.h"

#include <utility>

ScanContext ScanContextOf(BrimleyAppDelegate& record, std::stop_token stop) {
    ScanContext context;
    context.backupFolder = record.BACKUP_DIRECTORY.get();
    context.device = record.deviceInfo.get();
    for (std::size_t role = 0; role < kDatabaseRoleCount; ++role)
        context.databaseNames[role] = record.databaseName(static_cast<DatabaseRole>(role)).get();
    context.signatures = record.recoverySignatures.get();
    context.stop = std::move(stop);
    context.recoverType = record.RecoverType.load();
    // The context points back at the record, so it must not outlive the record.
    context.results = &record;
    context.files = record.backupFiles.get();
    context.limits = record.scanLimits.get();
    return context;
}
