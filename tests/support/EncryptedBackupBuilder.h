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
    // How the backup keeps its file list, as the phones of each span of releases do.
    enum class Era {
        // iOS 10.2 and later: Manifest.db encrypted with the key Manifest.plist's ManifestKey
        // wraps; files in the two-digit sub-folders; the key bag's SHA-256 step first.
        Today,
        // iOS 10.0 and 10.1: Manifest.db plain, no ManifestKey; the key bag's SHA-1 step alone.
        IOS10_0,
        // iOS 5 to 9: the plain backup's Manifest.mbdb kept plain, each file's record given its
        // wrapped key, protection class (the flag) and plain size; files directly in the folder.
        IOS5To9,
        // iOS 4: as iOS 5 to 9, with the index Manifest.mbdx beside the list.
        IOS4,
    };
    Era era = Era::Today;
    std::string password = "Tr0ub4dor&3";
    // The first (SHA-256) derivation step's rounds (DPIC); phones use 10,000,000. Ignored for a
    // key bag of before iOS 10.2.
    std::uint32_t passcodeIterations = 1000;
    // The second (SHA-1) step's rounds (ITER).
    std::uint32_t iterations = 10000;
    // A key bag of before iOS 10.2 (no DPSL, DPIC or DPWT; the SHA-1 step alone) whatever the
    // era; the eras before iOS 10.2 have one anyway.
    bool beforeIOS10_2 = false;
    // A key bag with the SHA-256 step whatever the era (one that does not fit an older era).
    bool passcodeStepAnyway = false;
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
    // Backup names of files of protection class 2, as a phone keeps a file written while it is
    // locked: the class's key in the key bag is the private half of a Curve25519 key pair (key
    // type 1, its public half in PBKY), and the file's stored key is the class, a fresh
    // (ephemeral) public key and the file key wrapped (RFC 3394) with SHA-256(00 00 00 01 || the
    // X25519 secret of the ephemeral private key and the class's public key || the ephemeral
    // public key || the class's public key). Every era but iOS 4 (whose key bag has no key types).
    std::set<std::string> agreedKey;
    // The length of class 2's public key (PBKY) in the key bag, where it is not 32 (a damaged bag).
    std::optional<std::size_t> classTwoPublicKeyLength;
    // Backup names of files whose stored key (class and wrapped key) is cut or lengthened to
    // this many bytes.
    std::map<std::string, std::size_t> keyLength;
    // Backup names of files whose record says they are this much larger than they are
    // (Manifest.mbdb eras).
    std::map<std::string, std::uint64_t> sizeLie;
    // Bytes cut off the end of Manifest.mbdb (a list cut short inside its last record).
    std::size_t cutMbdb = 0;
    // Manifest.db written without the padding block at its end (its plain text fills whole
    // blocks), as some readers take it.
    bool unpaddedManifest = false;
    // Manifest.db's plain text replaced by these bytes before it is encrypted (a list that is no
    // SQLite file); none: the real list.
    std::optional<Bytes> manifestPlainText;
};

// Makes an encrypted iOS backup out of a plain one, as a phone with "Encrypt local backup" does.
// For the eras of Manifest.mbdb (iOS 4 to 9) the plain backup must have one: every regular file
// it lists and holds is encrypted with a key of its own (AES-256-CBC, a zero IV, PKCS#7 padding)
// directly into the backup folder, and its record gets the stored key (class 3's key wrapping
// the file's), the class in its flag and the plain size; a folder record (no key) is added; the
// list stays plain, and for iOS 4 the index Manifest.mbdx names each record. Manifest.plist
// gets IsEncrypted and the key bag (no ManifestKey).
//
// For the eras of Manifest.db (iOS 10 and later) the plain backup must have one: every file
// listed in it is encrypted with a key
// of its own (AES-256-CBC, a zero IV, PKCS#7 padding) into the two-digit sub-folder layout; each
// file key is wrapped (RFC 3394) with the key of protection class 3 and stored with the file's
// plain size in the row's `file` column (an NSKeyedArchiver list); from iOS 10.2 on Manifest.db
// itself is encrypted with the manifest key (class 4), and Manifest.plist gets IsEncrypted, the
// key bag (class keys wrapped with the key derived from the password) and ManifestKey; iOS 10.0
// and 10.1 keep it plain, without ManifestKey. Info.plist is copied. Throws std::runtime_error when something cannot be read or written.
void EncryptBackup(const std::filesystem::path& plain, const std::filesystem::path& encrypted,
                   const EncryptionSettings& settings = {});

// The key bag EncryptBackup writes (for the parser's tests and the fuzz corpus).
Bytes TestKeyBag(const EncryptionSettings& settings = {});

// A key wrapped with another (RFC 3394, AES-256): the 40 bytes a key bag or a file list keeps.
Bytes WrapKey(const std::array<std::uint8_t, 32>& kek, const std::array<std::uint8_t, 32>& key);

// The key of a protection class in the key bag EncryptBackup writes (every class 1 to 11).
std::array<std::uint8_t, 32> TestClassKey(std::uint32_t protectionClass);

// Where an encrypted backup keeps a file, by its backup name: directly in the folder where it
// lies there (iOS 9 and earlier), else in its two-digit sub-folder.
std::filesystem::path EncryptedFilePath(const std::filesystem::path& backup, const std::string& backupName);

}  // namespace testsupport
