#pragma once

#include <functional>
#include <span>

// How the encrypted backups of one span of iOS releases keep their file list and derive the key
// that unlocks their key bag. A backup is of the first era, newest first, whose marks it bears:
// whether Manifest.plist holds a ManifestKey, and which list files the folder holds.
struct EncryptedBackupEra {
    // The releases it stands for, in words for messages and the log.
    const char* name;
    enum class FileList {
        // Manifest.db, encrypted with the key that Manifest.plist's ManifestKey wraps; each row's
        // `file` column (an NSKeyedArchiver list) gives the file's wrapped key and plain size.
        EncryptedManifestDb,
        // The same Manifest.db, kept as it is (not encrypted).
        ManifestDb,
        // Manifest.mbdb, kept as it is: each record gives the file's wrapped key, protection
        // class and plain size, and names it by the SHA-1 of "domain-path".
        Mbdb,
        // Manifest.mbdb with its index Manifest.mbdx, which names each record's file.
        MbdbWithIndex,
    };
    FileList fileList;
    // The list's file in the backup folder, and the index beside it (nullptr: none).
    const char* listFile;
    const char* indexFile;
    // Whether Manifest.plist holds the wrapped key of the list (ManifestKey).
    bool manifestKey;
    enum class KeyDerivation {
        // PBKDF2-HMAC-SHA256 with the key bag's DPSL and DPIC, then PBKDF2-HMAC-SHA1 with its SALT
        // and ITER.
        Sha256ThenSha1,
        // PBKDF2-HMAC-SHA1 with SALT and ITER alone; the key bag has no DPSL or DPIC.
        Sha1,
    };
    KeyDerivation keyDerivation;
};

// Every era, newest first.
std::span<const EncryptedBackupEra> EncryptedBackupEras();

// The era of a backup: `hasManifestKey` says whether its Manifest.plist holds a ManifestKey,
// `holds` whether the backup folder holds a file of that name. Null for a backup of none (no
// list file at all).
const EncryptedBackupEra* EncryptedBackupEraOf(bool hasManifestKey, const std::function<bool(const char*)>& holds);
