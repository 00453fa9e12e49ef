/*
 * Holds the fixed table of backup eras and picks the first era whose manifest-key flag matches and
 * whose list file, and index file where it has one, the folder holds.
 */
#include "database/EncryptedBackupEras.h"

#include <array>

namespace {

using FileList = EncryptedBackupEra::FileList;
using KeyDerivation = EncryptedBackupEra::KeyDerivation;

// Order matters, since the first match wins. iOS 4 precedes iOS 5 to 9 because both hold
// Manifest.mbdb and only iOS 4 also needs Manifest.mbdx; reversed, an iOS 4 backup would match the
// later era.
constexpr std::array kEras = {
    EncryptedBackupEra{"iOS 10.2 and later", FileList::EncryptedManifestDb, "Manifest.db", nullptr, true,
                       KeyDerivation::Sha256ThenSha1},
    EncryptedBackupEra{"iOS 10.0 and 10.1", FileList::ManifestDb, "Manifest.db", nullptr, false,
                       KeyDerivation::Sha1},
    EncryptedBackupEra{"iOS 4", FileList::MbdbWithIndex, "Manifest.mbdb", "Manifest.mbdx", false,
                       KeyDerivation::Sha1},
    EncryptedBackupEra{"iOS 5 to 9", FileList::Mbdb, "Manifest.mbdb", nullptr, false, KeyDerivation::Sha1},
};

}  // namespace

std::span<const EncryptedBackupEra> EncryptedBackupEras() {
    return kEras;
}

// `holds` is asked for the list file first, then only for an era with an index file; null when no
// era fits.
const EncryptedBackupEra* EncryptedBackupEraOf(bool hasManifestKey, const std::function<bool(const char*)>& holds) {
    for (const EncryptedBackupEra& era : kEras) {
        if (era.manifestKey != hasManifestKey) continue;
        if (!holds(era.listFile)) continue;
        if (era.indexFile && !holds(era.indexFile)) continue;
        return &era;
    }
    return nullptr;
}
