// encrypted_versus: a whole scan of an encrypted backup measured beside the scan of its plain
// twin, on one machine at one time, so that the ratio holds however loaded the machine is; and
// the most the scan's working folder held, against the backup's bytes.
//
//   encrypted_versus [--scale N] [--runs N] [--scanner PATH]
//
// The demo backup (tools/demo-backup) with N times its records (default 1000) is written in the
// layout of iOS 10 and later, and its encrypted twin beside it (the test support's
// EncryptBackup). Each run scans the plain backup, then the encrypted one (the password from the
// environment), each as a process of its own with a cache folder of its own; while the
// encrypted scan runs, the bytes below its cache folder are summed every few milliseconds.
// Printed: per run and as medians, the wall and CPU time of both scans and their ratio, and the
// largest sum of the cache folder against the backup's bytes.

#include "ChildRun.h"
#include "demo-backup/DemoBackup.h"
#include "support/EncryptedBackupBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = torvane::bench;
using bench::Median;

std::uintmax_t BytesBelow(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int scale = 1000;
    int runs = 5;
    std::string scanner = TORVANE_SCAN_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--scale" && hasValue) {
            scale = std::clamp(std::atoi(argv[++i]), 1, 1000);
        } else if (argument == "--runs" && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--scanner" && hasValue) {
            scanner = argv[++i];
        } else {
            std::cerr << "Usage: encrypted_versus [--scale N] [--runs N] [--scanner PATH]\n";
            return 2;
        }
    }

    const fs::path work = fs::temp_directory_path() / ("encrypted_versus-" + std::to_string(getpid()));
    const fs::path plain = work / "plain", encrypted = work / "encrypted";
    fs::create_directories(work);
    demo::DemoBackupOptions options;
    options.scale(scale);
    options.iOS10Layout = true;
    demo::WriteDemoBackup(plain, options);
    const testsupport::EncryptionSettings settings;
    testsupport::EncryptBackup(plain, encrypted, settings);
    const double backupBytes = static_cast<double>(BytesBelow(encrypted));
    std::printf("demo backup at scale %d and its encrypted twin: %.1f MB\n", scale, backupBytes / (1024.0 * 1024.0));

    std::vector<double> plainWall, plainCpu, encryptedWall, encryptedCpu, ratios, peaks;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        bench::ChildRun runsOf[2];
        std::uintmax_t peak = 0;
        for (int which = 0; which < 2; ++which) {
            const fs::path cache = work / ("cache-" + std::to_string(which));
            fs::remove_all(cache);
            fs::create_directories(cache);
            bench::ChildOptions child;
            child.output = work / "scan.log";
            child.environment = {"XDG_CACHE_HOME=" + cache.string()};
            if (which == 1) {
                child.environment.push_back("TORVANE_BACKUP_PASSWORD=" + settings.password);
                child.whileRunning = [&] { peak = std::max(peak, BytesBelow(cache)); };
            }
            runsOf[which] = bench::RunChild({scanner, (which ? encrypted : plain).string()}, child);
            if (runsOf[which].status != 0) {
                ++failed;
                std::ifstream log(child.output);
                std::cerr << log.rdbuf();
            }
        }
        const double ratio = runsOf[0].wall > 0 ? runsOf[1].wall / runsOf[0].wall : 0.0;
        std::printf("run %d: plain %.2f s wall %.2f s CPU; encrypted %.2f s wall %.2f s CPU; ratio %.2f; "
                    "working folder at most %.0f KB\n",
                    r + 1, runsOf[0].wall, runsOf[0].cpu, runsOf[1].wall, runsOf[1].cpu, ratio,
                    static_cast<double>(peak) / 1024.0);
        std::fflush(stdout);
        plainWall.push_back(runsOf[0].wall);
        plainCpu.push_back(runsOf[0].cpu);
        encryptedWall.push_back(runsOf[1].wall);
        encryptedCpu.push_back(runsOf[1].cpu);
        ratios.push_back(ratio);
        peaks.push_back(static_cast<double>(peak));
    }
    std::printf("\nmedians of %d runs: plain %.2f s wall (%.2f s CPU), encrypted %.2f s wall (%.2f s CPU), "
                "encrypted/plain %.2f; working folder at most %.0f KB, %.4f%% of the backup's bytes\n",
                runs, Median(plainWall), Median(plainCpu), Median(encryptedWall), Median(encryptedCpu),
                Median(ratios), Median(peaks) / 1024.0,
                backupBytes > 0 ? 100.0 * *std::max_element(peaks.begin(), peaks.end()) / backupBytes : 0.0);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failed ? 1 : 0;
}
