// The reader of an older backup's file list (Manifest.mbdb) over fuzzed bytes: every record it
// accepts, with its properties, key bytes and backup file name; and the same bytes as iOS 4's
// index (Manifest.mbdx).

#include "legacy/ParseMbdb.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Status status;
    if (const auto index = ParseMbdx::ReadMbdxData(FileBytes(data, size), &status)) {
        for (const auto& entry : *index)
            if (entry.backupName.size() != 40) std::abort();
    } else if (status.ok() || status.message().empty()) {
        std::abort();
    }
    const auto records = ParseMbdb::ProcessMbdbData(FileBytes(data, size), &status);
    if (!records) {
        // A refused file always says why.
        if (status.ok() || status.message().empty()) std::abort();
        return 0;
    }
    std::size_t total = 0;
    for (const auto& record : *records) {
        if (record->strHash.size() != 40 || record->RecordType < 1 || record->RecordType > 6) std::abort();
        if (record->intStartOffset < 6 || static_cast<std::size_t>(record->intStartOffset) >= size) std::abort();
        total += record->Domain.size() + record->FileName.size() + record->strlinkTarget.size();
        if (record->encryptionKey && record->encryptionKey->size() > 0xFFFF) std::abort();
        if (record->encryptionKey)
            for (const std::uint8_t byte : *record->encryptionKey) total += byte;
        if (record->dicProperties)
            for (const auto& [name, value] : *record->dicProperties) total += name.size() + value.size();
    }
    (void)total;
    return 0;
}
