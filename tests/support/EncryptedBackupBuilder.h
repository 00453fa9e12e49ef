#pragma once

#include "common/Types.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace testsupport {

// How an encrypted test backup is made. Keys and salts are fixed, so the same settings give the
// same backup.
struct EncryptionSettings {
    std::string password = "Tr0ub4dor&3";
    // The first (SHA-256) derivation step's rounds (DPIC); phones use 10,000,000. Ignored for a
    // key bag of before iOS 10.2.
    std::uint32_t passcodeIterations = 1000;
    // The second (SHA-1) step's rounds (ITER).
    std::uint32_t iterations = 10000;
    // A key bag of before iOS 10.2: no DPSL, DPIC or DPWT; the SHA-1 step alone.
    bool beforeIOS10_2 = false;
    // Bytes cut off the end of the key bag in Manifest.plist (a damaged key bag).
    std::size_t cutKeyBag = 0;
    // Backup names of files written with a wrong padding (their last block ends in no valid
    // PKCS#7 padding).
    std::set<std::string> wrongPadding;
    // Backup names of files whose key is wrapped with a key of no class of the key bag.
    std::set<std::string> keyThatDoesNotUnwrap;
    // Backup names of files whose entry in the file list holds no usable key: none at all, empty
    // data, a text, a reference past the archive's objects, or a number where the data belongs.
    enum class UnusableKey { Absent, Empty, Text, ReferenceOutOfRange, Number };
    std::map<std::string, UnusableKey> unusableKey;
    // Manifest.db written without the padding block at its end (its plain text fills whole
    // blocks), as some readers take it.
    bool unpaddedManifest = false;
    // Manifest.db's plain text replaced by these bytes before it is encrypted (a list that is no
    // SQLite file); none: the real list.
    std::optional<Bytes> manifestPlainText;
};

// Makes an encrypted iOS backup out of a plain one, as a phone with "Encrypt local backup" does
// (iOS 10 and later): every file listed in the plain backup's Manifest.db is encrypted with a key
// of its own (AES-256-CBC, a zero IV, PKCS#7 padding) into the two-digit sub-folder layout; each
// file key is wrapped (RFC 3394) with the key of protection class 3 and stored with the file's
// plain size in the row's `file` column (an NSKeyedArchiver list); Manifest.db itself is
// encrypted with the manifest key (class 4), and Manifest.plist gets IsEncrypted, the key bag
// (class keys wrapped with the key derived from the password) and ManifestKey. Info.plist is
// copied. Throws std::runtime_error when something cannot be read or written.
void EncryptBackup(const std::filesystem::path& plain, const std::filesystem::path& encrypted,
                   const EncryptionSettings& settings = {});

// The key bag EncryptBackup writes (for the parser's tests and the fuzz corpus).
Bytes TestKeyBag(const EncryptionSettings& settings = {});

// The key of a protection class in the key bag EncryptBackup writes (every class 1 to 11).
std::array<std::uint8_t, 32> TestClassKey(std::uint32_t protectionClass);

// Where an encrypted backup keeps a file, by its backup name.
std::filesystem::path EncryptedFilePath(const std::filesystem::path& backup, const std::string& backupName);

}  // namespace testsupport
