#pragma once

#include "records/Application.h"

#include <memory>
#include <string>
#include <vector>

// The applications installed on the phone, as its backup lists them: the backup's own property
// lists, never the device. Where each release keeps them (one table, InstalledApplications.cpp):
//
//   file            key                        holds
//   Manifest.plist  "Applications"             per bundle identifier: CFBundleIdentifier,
//                                              CFBundleVersion, ContainerContentClass, Path
//   Info.plist      "Applications"             per bundle identifier: iTunesMetadata (data: a
//                                              property list of the store's record: itemName,
//                                              bundleDisplayName, artistName, purchaseDate,
//                                              bundleShortVersionString, bundleVersion)
//   Info.plist      "Installed Applications"   the bundle identifiers, in the phone's order
//                                              (every release; a public iOS 14.3 backup holds
//                                              this list alone)
//
// Each application is listed once, in the order first met: the "Installed Applications" list,
// then those only the dictionaries name. A name is the store's item name, else its display
// name, else the bundle identifier; a version the manifest's CFBundleVersion, else the store's
// short version, else its bundle version. A file that is missing or cannot be read is named on
// stderr and adds nothing.
class InstalledApplications {
public:
    static std::vector<std::shared_ptr<Application>> Read(const std::string& backupFolder);
};
