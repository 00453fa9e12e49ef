#pragma once

#include "records/KeyChain.h"
#include "records/SharedList.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The keychain of a backup as records: read from the unlocked encrypted backup's
// keychain-backup.plist (KeychainDomain) in memory, never copied to the working folder. A backup
// that is not encrypted keeps its keychain under the phone's own key, and one that is but has not
// been unlocked cannot be read: both list nothing.
namespace KeychainItems {

struct Outcome {
    // Every item, in the list's order (passwords, internet passwords, certificates, keys),
    // numbered from 1: those opened, the locked ones and the damaged ones.
    std::vector<std::shared_ptr<KeyChain>> items;
    std::size_t locked = 0;
    std::size_t damaged = 0;
    // Why nothing could be listed, in words (without anything of the keychain's contents);
    // empty when the list was read or the backup has no keychain.
    std::string problem;
    bool found = false;
};

Outcome Read(const std::string& backupFolder);

}  // namespace KeychainItems
