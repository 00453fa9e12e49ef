#pragma once

#include "database/EncryptedBackup.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct EncryptedBackupEra;

// The file list of an encrypted backup of iOS 4 to 9: Manifest.mbdb, which such a backup keeps
// plain, read with ParseMbdb. Each record gives its file's wrapped key (the encryption key
// field), protection class (the flag) and plain size, and names the file by the SHA-1 of
// "domain-path"; in iOS 4 the index Manifest.mbdx names the record at each of its offsets too
// (a name the domain and path already give stays theirs).
//
// The list is read once, whole, and then only looked up (any thread). A list cut short keeps
// the records before the cut; a file of the backup that it does not name is then said to be
// missing from it.
class EncryptedMbdbList : public EncryptedFileList {
public:
    // The list of the backup in `backupFolder` in the era's files; none, with `problem` saying
    // why, when the list cannot be read at all. Fits EncryptedBackup::FileListReader.
    static std::unique_ptr<EncryptedFileList> read(const std::string& backupFolder, const EncryptedBackupEra& era,
                                                   std::string& problem);

    std::optional<EncryptedFileEntry> entryOf(const std::string& fileName, std::string& problem) override;

private:
    std::unordered_map<std::string, EncryptedFileEntry> entries_;
    // Why the list ends before its file does; empty for a list read to its end.
    std::string cut_;
};
