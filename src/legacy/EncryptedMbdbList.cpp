/*
 * Builds a name-to-entry table from an encrypted backup's plain Manifest.mbdb, storing each
 * record's key state, protection class and size under its hash name. When the era has an index,
 * records are also filed by start offset so that the index's names can be added for them. read
 * does the whole parse and returns the finished list. After that, entryOf only looks names up, and
 * the status message of a list parse cut short is kept to explain names it cannot find.
 */
#include "legacy/EncryptedMbdbList.h"

#include "common/BackupFiles.h"
#include "common/Log.h"
#include "database/EncryptedBackupEras.h"
#include "legacy/ParseMbdb.h"

#include <cstdio>
#include <map>

namespace {

// Keeps three key states apart (no key field, an empty key, a real key), and only a given key has
// its bytes copied into the entry.
EncryptedFileEntry EntryOf(const MDFileInfo& record) {
    EncryptedFileEntry entry;
    entry.protectionClass = static_cast<std::uint32_t>(record.intflag);
    entry.size = record.size;
    if (!record.encryptionKey) {
        entry.key = EncryptedFileEntry::Key::Absent;
    } else if (record.encryptionKey->empty()) {
        entry.key = EncryptedFileEntry::Key::Empty;
    } else {
        entry.key = EncryptedFileEntry::Key::Given;
        entry.encryptionKey = *record.encryptionKey;
    }
    return entry;
}

}  // namespace

std::unique_ptr<EncryptedFileList> EncryptedMbdbList::read(const std::string& backupFolder,
                                                           const EncryptedBackupEra& era, std::string& problem) {
    const std::optional<std::string> listPath = BackupFiles::locateAsStored(backupFolder, era.listFile);
    if (!listPath) {
        problem = std::string("its file list ") + era.listFile + " cannot be found";
        return nullptr;
    }
    auto list = std::unique_ptr<EncryptedMbdbList>(new EncryptedMbdbList());
    // Records by where they begin in the list, for the index to name (iOS 4).
    std::map<std::int64_t, EncryptedFileEntry> byOffset;
    const bool withIndex = era.fileList == EncryptedBackupEra::FileList::MbdbWithIndex;
    Status listRead;
    const bool read = ParseMbdb::VisitMbdbFile(
        *listPath,
        [&](const std::shared_ptr<MDFileInfo>& record) {
            EncryptedFileEntry entry = EntryOf(*record);
            if (withIndex) byOffset.emplace(record->intStartOffset, entry);
            // Two records with the same hash name leave the later one's entry in the table.
            list->entries_.insert_or_assign(record->strHash, std::move(entry));
        },
        &listRead);
    if (!read) {
        problem = "its file list cannot be read (" + listRead.message() + ")";
        return nullptr;
    }
    // A list that parsed only partly is still returned; its status message becomes the cut reason
    // that entryOf reports.
    list->cut_ = listRead.message();
    if (withIndex && era.indexFile) {
        // The index names the record at each of its offsets. Its names are the SHA-1 names of
        // the records' domains and paths, so it adds a name only where one differs; it never
        // takes a name from the record that bears it (an index left from an older backup may
        // point at other records).
        Status indexRead;
        const std::optional<std::string> indexPath = BackupFiles::locateAsStored(backupFolder, era.indexFile);
        const auto index = indexPath ? ParseMbdx::ReadMbdxFile(*indexPath, &indexRead) : std::nullopt;
        // A missing or unreadable index never fails the read: the list stands with its hash names
        // alone.
        if (!index) {
            Log::Printf(
                Log::Level::Warning,
                "torvane: the backup's index %s is not read (%s): its files are named by their "
                "domain and path",
                era.indexFile, indexRead.message().c_str());
        } else {
            std::size_t astray = 0;
            for (const ParseMbdx::Entry& named : *index) {
                const auto found = byOffset.find(named.recordOffset);
                if (found == byOffset.end()) {
                    // Offsets matching no record are counted and reported in one warning after the
                    // loop, not one per entry.
                    ++astray;
                    continue;
                }
                list->entries_.try_emplace(named.backupName, found->second);
            }
            if (astray > 0)
                Log::Printf(
                    Log::Level::Warning,
                    "torvane: %zu entries of the backup's index %s point at no record of %s",
                    astray, era.indexFile, era.listFile);
        }
    }
    return list;
}

std::optional<EncryptedFileEntry> EncryptedMbdbList::entryOf(const std::string& fileName, std::string& problem) {
    const auto found = entries_.find(fileName);
    if (found != entries_.end()) return found->second;
    // problem is set only for a list cut short; for a full list an unknown name answers none and
    // leaves problem as it was.
    if (!cut_.empty())
        problem = "the backup's file list ends before it names this file (" + cut_ + "), so it cannot be decrypted";
    return std::nullopt;
}
