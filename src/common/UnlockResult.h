#pragma once

#include "common/Status.h"

#include <memory>
#include <utility>

// What unlocking an encrypted backup ended with, at every step that takes part: the key bag
// opened with the password (UnlockedKeyBag), the backup opened with its file list
// (EncryptedBackup), the backup attached to the scan with its private folder (UnlockedBackup),
// and the window's password dialog, which shows it.
//
// On success `status` is OK and `unlocked` holds what the step opened. Otherwise `unlocked` is
// null and `status` says why, in words for the user: WrongPassword (asked for again),
// Cancelled (a stop request), Corruption (the backup is damaged), NotSupported (a backup of a
// kind not read), IOError (no private folder can be made for its decrypted files).
template <class Unlocked>
struct UnlockResult {
    Status status;
    std::shared_ptr<Unlocked> unlocked;

    bool ok() const { return status.ok() && unlocked != nullptr; }

    static UnlockResult Failed(Status why) { return UnlockResult{std::move(why), nullptr}; }
    static UnlockResult Of(std::shared_ptr<Unlocked> opened) { return UnlockResult{Status::OK(), std::move(opened)}; }
};
