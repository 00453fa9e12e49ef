#pragma once
// The backup a whole-scan benchmark reads, as its first argument names it.

#include "demo-backup/DemoBackup.h"
#include "large-backup/LargeBackup.h"

#include <cstdlib>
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

// The first argument and the options every whole-scan benchmark takes: --messages N and
// --delete-every-other shape the large backup, --scale N the demo one, --fast asks for a fast
// scan.
struct BenchScanArguments {
    std::string what = "large";
    largebackup::LargeBackupOptions large;
    int scale = 1000;
    bool fast = false;

    // Takes argv[i], and the value behind it, when it is one of these options.
    bool take(int argc, char** argv, int& i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--messages" && hasValue) large.messages = std::atoll(argv[++i]);
        else if (argument == "--delete-every-other") large.deleteEveryOther = true;
        else if (argument == "--scale" && hasValue) scale = std::atoi(argv[++i]);
        else if (argument == "--fast") fast = true;
        else return false;
        return true;
    }

    std::filesystem::path backup(const std::filesystem::path& dir) const { return BenchBackup(what, large, scale, dir); }
};

}  // namespace torvane::bench
