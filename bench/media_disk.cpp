// media_disk: how much of the disk a scan of a large camera roll takes besides the backup. A
// backup whose camera roll holds about 1 GB of photos and films (JPEG, HEIC, PNG, QuickTime and
// MPEG-4 files of a few megabytes, half of them listed by an iOS 14 photo library, the rest
// found by their contents only) is scanned by `torvane-scan BACKUP --type photos --export DIR`,
// run as a process of its own with its working folder below a private cache folder. While it
// runs, the bytes below that cache folder are summed every few milliseconds; the peak is the
// figure, given as a share of the backup's camera roll. The export's bytes are given too.
//
//   media_disk [--megabytes N] [--backup FOLDER] [--scanner PATH] [--limit PERCENT]
//
// --megabytes sets the camera roll's size (default 1024); --backup keeps (or reuses) the backup
// there; --scanner measures another build of the scanner. The program ends with status 1 when
// the working folder's peak passed --limit percent of the camera roll (default 1).

#include "ChildRun.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = torvane::bench;
using testsupport::BackupBuilder;
using testsupport::BackupLayout;

constexpr const char* kCameraRoll = "CameraRollDomain";

struct Kind {
    const char* suffix;
    std::vector<std::uint8_t> head;
};

std::vector<std::uint8_t> Head(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// The first bytes of each kind the phone writes.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"JPG", Head({0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A})},
        {"HEIC", Head({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1',
                       'h', 'e', 'i', 'c'})},
        {"PNG", Head({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'})},
        {"MOV", Head({0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '})},
        {"MP4", Head({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm',
                      'm', 'p', '4', '2'})},
    };
    return kinds;
}

// Writes the backup: Info.plist, Manifest.plist, the camera roll's files of about `megabytes`
// in all (bytes after each head from a fixed xorshift sequence), a photo library of iOS 14
// (ZASSET) listing every other file, and Manifest.db. The camera roll's size in bytes.
std::uint64_t WriteBackup(const fs::path& folder, std::uint64_t megabytes) {
    BackupBuilder backup(folder, BackupLayout::Sharded);
    backup.writePlists();
    constexpr std::uint64_t kFileBytes = 4u << 20;
    const std::uint64_t files = std::max<std::uint64_t>(1, (megabytes << 20) / kFileBytes);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t total = 0;
    std::vector<std::pair<std::string, bool>> assets;  // file name, listed by the library
    for (std::uint64_t i = 0; i < files; ++i) {
        const Kind& kind = Kinds()[i % Kinds().size()];
        std::vector<std::uint8_t> bytes(kFileBytes);
        std::memcpy(bytes.data(), kind.head.data(), kind.head.size());
        for (std::size_t at = kind.head.size(); at + 8 <= bytes.size(); at += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(bytes.data() + at, &state, 8);
        }
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04llu.%s", static_cast<unsigned long long>(i + 1), kind.suffix);
        backup.addFile(kCameraRoll, std::string("Media/DCIM/100APPLE/") + name, bytes);
        assets.emplace_back(name, i % 2 == 0);
        total += bytes.size();
    }
    auto library = backup.addDatabase(kCameraRoll, "Media/PhotoData/Photos.sqlite", "photos-ios14.sql");
    std::int64_t pk = 0;
    for (const auto& [name, listed] : assets)
        if (listed)
            library.insert("ZASSET", {{"Z_PK", ++pk},
                                      {"ZDIRECTORY", "DCIM/100APPLE"},
                                      {"ZFILENAME", name},
                                      {"ZTRASHEDSTATE", pk % 10 == 0 ? 1 : 0},
                                      {"ZDATECREATED", 600000000.0 + static_cast<double>(pk)},
                                      {"ZMODIFICATIONDATE", 600000000.0}});
    library.close();
    backup.writeManifestDb();
    return total;
}

// The bytes of the regular files below the folder (none when it is gone), however they change
// while they are counted.
std::uint64_t BytesBelow(const fs::path& folder) {
    std::error_code error;
    std::uint64_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += static_cast<std::uint64_t>(info.st_size);
    }
    return bytes;
}

struct Run {
    int status = -1;
    double seconds = 0;
    std::uint64_t peakWorkingBytes = 0;
};

// Runs the scanner with the cache folder as its $XDG_CACHE_HOME, its output into `log`,
// sampling the bytes below the cache folder until it ends.
Run RunSampled(const std::vector<std::string>& arguments, const fs::path& cache, const fs::path& log) {
    Run run;
    bench::ChildOptions options;
    options.output = log;
    options.environment = {"XDG_CACHE_HOME=" + cache.string()};
    options.whileRunning = [&] { run.peakWorkingBytes = std::max(run.peakWorkingBytes, BytesBelow(cache)); };
    const bench::ChildRun child = bench::RunChild(arguments, options);
    run.status = child.status;
    run.seconds = child.wall;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t megabytes = 1024;
    std::string backupFolder;
    std::string scanner = TORVANE_SCAN_BINARY;
    double limit = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "media_disk: " << argument << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (argument == "--megabytes") megabytes = std::strtoull(value().c_str(), nullptr, 10);
        else if (argument == "--backup") backupFolder = value();
        else if (argument == "--scanner") scanner = value();
        else if (argument == "--limit") limit = std::strtod(value().c_str(), nullptr);
        else {
            std::cerr << "usage: media_disk [--megabytes N] [--backup FOLDER] [--scanner PATH] [--limit PERCENT]\n";
            return 2;
        }
    }
    testsupport::TempDir work;
    const fs::path backup = backupFolder.empty() ? work.path() / "backup" : fs::path(backupFolder);
    std::uint64_t rollBytes = 0;
    if (fs::exists(backup / "Manifest.db")) {
        for (const auto& entry : fs::recursive_directory_iterator(backup))
            if (entry.is_regular_file() && entry.file_size() >= (1u << 20)) rollBytes += entry.file_size();
    } else {
        std::cout << "writing a camera roll of " << megabytes << " MB into " << backup << "\n";
        rollBytes = WriteBackup(backup, megabytes);
    }
    const fs::path cache = work.path() / "cache";
    const fs::path exported = work.path() / "export";
    fs::create_directories(cache);
    const Run run = RunSampled({scanner, backup.string(), "--type", "photos", "--export", exported.string()}, cache,
                               work.path() / "scan.log");
    const std::uint64_t exportBytes = BytesBelow(exported);
    const double share = 100.0 * static_cast<double>(run.peakWorkingBytes) / static_cast<double>(rollBytes);
    std::cout << "scanner:               " << scanner << "\n"
              << "status:                " << run.status << "\n"
              << "time:                  " << run.seconds << " s\n"
              << "camera roll:           " << rollBytes / (1u << 20) << " MB\n"
              << "working folder, peak:  " << run.peakWorkingBytes / 1024 << " KB (" << share
              << "% of the camera roll)\n"
              << "export:                " << exportBytes / (1u << 20) << " MB\n";
    if (run.status != 0) {
        std::cout << "the scan failed; its output:\n";
        std::system(("tail -20 '" + (work.path() / "scan.log").string() + "'").c_str());
        return 1;
    }
    return share <= limit ? 0 : 1;
}
