#pragma once

#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// A scan of an iOS 7 backup folder that holds one database (or nothing) under its backup name,
// for running the older path's routines one at a time; or of bytes given in place of the file.
struct LegacyDatabaseRun {
    LegacyDatabaseRun(DatabaseRole role, const std::string& backupName) : role_(role), backupName_(backupName) {
        device.setIOSMajorVersion(7);
        record.BACKUP_DIRECTORY.set(dir.path().string());
        record.databaseName(role).set(backupName);
        run = std::make_unique<LegacyRecovery>(testsupport::ContextFor(record, device, stop.get_token()));
    }
    std::filesystem::path databasePath() const { return dir / backupName_; }
    // The routines read these bytes instead of the file.
    void useBytes(std::vector<std::uint8_t> bytes) {
        given = std::move(bytes);
        run->setDatabaseBytes(role_, {given.data(), given.size()});
    }

    testsupport::TempDir dir;
    BrimleyAppDelegate record;
    DeviceInfo device;
    std::stop_source stop;
    std::unique_ptr<LegacyRecovery> run;
    std::vector<std::uint8_t> given;

private:
    DatabaseRole role_;
    std::string backupName_;
};
