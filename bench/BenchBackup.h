#pragma once
// The backup a whole-scan benchmark reads, as its first argument names it.

#include "demo-backup/DemoBackup.h"
#include "large-backup/LargeBackup.h"

#include <filesystem>
#include <string>

namespace torvane::bench {

// "large": a backup with one large messages database; "demo": the demo backup with `scale`
// times its records; both written into `dir`/backup. Anything else is a backup folder of the
// user's own, read where it is.
inline std::filesystem::path BenchBackup(const std::string& what, const largebackup::LargeBackupOptions& large,
                                         int scale, const std::filesystem::path& dir) {
    if (what != "large" && what != "demo") return what;
    const std::filesystem::path folder = dir / "backup";
    if (what == "large") {
        largebackup::WriteLargeBackup(folder, large);
    } else {
        demo::DemoBackupOptions options;
        options.scale(scale);
        demo::WriteDemoBackup(folder, options);
    }
    return folder;
}

}  // namespace torvane::bench
