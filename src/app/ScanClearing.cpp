#include "app/ScanClearing.h"

#include "app/DataTypes.h"
#include "app/MainWindow.h"
#include "app/WorkingFolder.h"
#include "common/FreedMemory.h"
#include "common/SpillFile.h"
#include "database/LiveMessageKeys.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "services/ServicesManager.h"

#include <memory>


void ClearScanResults(BrimleyAppDelegate& record, MainWindowActions& window,
                      WorkingFolder* workingFolder) {
    window.clearScreens();
    // The copies of the previous scan's databases go with the working folder's contents.
    record.backupFiles.set(nullptr);
    if (workingFolder) workingFolder->clear();

    for (const auto& descriptor : DataTypes())
        if (descriptor.clear) descriptor.clear(record);
    // The tabs are offered anew from the emptied lists: offered before, the new scan showed the
    // last one's tabs (its photos among them) until something was found.
    window.removeSelection();
    // What the services kept of the previous scan for their own work goes too, before the new
    // scan reads its records beside them.
    if (const auto services = record.servicesMgr.get()) services->releaseResults();
    LiveMessageKeys::Clear();
    // The new scan's texts go to a new spill file; the previous scan's closes, its space given
    // back, once nothing holds a text of it any more (at once, unless a screen still does).
    SpillFile::StartProcessGeneration();
    // The new scan starts from what is still in use.
    ReleaseFreedMemory();
    record.DatabaseProblems.clear();
    record.carvingProblem.set(std::nullopt);
    record.scanLimits.set(std::make_shared<ScanLimits>());
}

void ClearDeviceDetails(BrimleyAppDelegate& record, MainWindowActions& window) {
    const auto current = record.deviceInfo.get();
    auto cleared = std::make_shared<DeviceInfo>(current ? *current : DeviceInfo{});
    cleared->setDeviceName("");
    cleared->setDisplayName("");
    cleared->setSerialNumber("");
    cleared->setProductType("");
    cleared->setUniqueDeviceID("");
    cleared->setProductVersion("");
    cleared->setFirmwareVersion("");
    cleared->setIMSI("");
    cleared->setIMEI("");
    cleared->setICICD("");
    cleared->setKnownIfEncrypted(false);
    cleared->setIsEncrypted(false);
    cleared->setIOSMajorVersion(0);
    cleared->setIOSMinorVersion(0);
    record.deviceInfo.set(std::move(cleared));
    window.updateDisplayName("");
}
