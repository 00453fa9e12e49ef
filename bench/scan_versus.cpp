// scan_versus: a scan measured beside `sqlite3 FILE .dump` of the same databases, on one
// machine at one time, so that the ratios hold however loaded the machine is.
//
//   scan_versus [--messages N] [--delete-every-other] [--ios 9|18] [--demo-scale N]
//               [--backup FOLDER] [--scanner PATH] [--against PATH] [--runs N] [--sqlite3 PATH]
//
// Two backups can be measured:
// - by default one with a single large messages database (tools/large-backup; 300,000 messages,
//   about 130 MB), scanned with `--type messages --fast`; --ios 18 writes it in the layout of
//   iOS 18 (the message table of a fresh store, its words in attributedBody, Manifest.db);
// - with --demo-scale N the demo backup (tools/demo-backup) with N times its records, scanned
//   whole with `--fast`.
// Each run starts the scanner as a process of its own (and, with --against, a second scanner
// right after it, e.g. a build of an older commit), then dumps every SQLite database of the
// backup with the sqlite3 shell, one after another, its output thrown away. Per program it
// prints the median over the runs of the wall time, the CPU time (user and system, threads
// included) and the peak resident memory, and the ratios: wall time over the dumps' wall
// time, CPU time over wall time (how many cores were at work), peak memory over the bytes of
// the databases. --backup FOLDER keeps (or reuses) the backup there.

#include "ChildRun.h"
#include "demo-backup/DemoBackup.h"
#include "large-backup/LargeBackup.h"


#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = torvane::bench;
using bench::Median;

// Runs the program, its output into `output`; its exit status, wall and CPU time and peak.
bench::ChildRun RunMeasured(const std::vector<std::string>& arguments, const fs::path& output) {
    bench::ChildOptions options;
    options.output = output;
    return bench::RunChild(arguments, options);
}

// The SQLite databases of the backup: its files that begin with SQLite's header.
std::vector<fs::path> Databases(const fs::path& backup) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(backup)) {
        if (!entry.is_regular_file() || entry.file_size() < 512) continue;
        char header[16] = {};
        std::ifstream(entry.path(), std::ios::binary).read(header, sizeof header);
        if (std::memcmp(header, "SQLite format 3", 16) == 0) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct Series {
    std::string name;
    std::vector<double> wall, cpu, peak;
    int failed = 0;
    void add(const bench::ChildRun& run) {
        if (run.status != 0) ++failed;
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
        peak.push_back(run.peakMegabytes);
    }
};

}  // namespace

int main(int argc, char** argv) {
    largebackup::LargeBackupOptions large;
    int demoScale = 0;
    std::vector<std::string> scanners = {TORVANE_SCAN_BINARY};
    std::string sqlite = "sqlite3";
    fs::path kept;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--messages" && hasValue) {
            large.messages = std::strtoll(argv[++i], nullptr, 10);
        } else if (argument == "--delete-every-other") {
            large.deleteEveryOther = true;
        } else if (argument == "--ios" && hasValue) {
            large.iOSVersion = std::atoi(argv[++i]);
        } else if (argument == "--demo-scale" && hasValue) {
            demoScale = std::clamp(std::atoi(argv[++i]), 1, 1000);
        } else if (argument == "--backup" && hasValue) {
            kept = argv[++i];
        } else if (argument == "--scanner" && hasValue) {
            scanners.front() = argv[++i];
        } else if (argument == "--against" && hasValue) {
            scanners.emplace_back(argv[++i]);
        } else if (argument == "--sqlite3" && hasValue) {
            sqlite = argv[++i];
        } else if (argument == "--runs" && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::cerr << "Usage: scan_versus [--messages N] [--delete-every-other] [--ios 9|18] "
                         "[--demo-scale N] [--backup FOLDER] [--scanner PATH] [--against PATH] "
                         "[--runs N] [--sqlite3 PATH]\n";
            return 2;
        }
    }

    const fs::path work = fs::temp_directory_path() / ("scan_versus-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path backup = kept.empty() ? work / "backup" : kept;
    if (!kept.empty() && (fs::exists(backup / "Manifest.mbdb") || fs::exists(backup / "Manifest.db"))) {
        std::cout << "Backup reused: " << backup.string() << '\n';
    } else if (demoScale > 0) {
        demo::DemoBackupOptions options;
        options.scale(demoScale);
        demo::WriteDemoBackup(backup, options);
        std::cout << "Demo backup written at scale " << demoScale << '\n';
    } else {
        const auto contents = largebackup::WriteLargeBackup(backup, large);
        std::cout << "Backup written: " << contents.existing << " existing and " << contents.deleted
                  << " deleted messages\n";
    }
    const std::vector<fs::path> databases = Databases(backup);
    double databaseBytes = 0.0;
    for (const fs::path& database : databases) databaseBytes += static_cast<double>(fs::file_size(database));
    std::printf("%zu databases, %.1f MB\n", databases.size(), databaseBytes / (1024.0 * 1024.0));

    std::vector<Series> series;
    for (const std::string& scanner : scanners) series.push_back({scanner, {}, {}, {}, 0});
    Series dump{sqlite + " .dump", {}, {}, {}, 0};
    for (int r = 0; r < runs; ++r) {
        for (std::size_t s = 0; s < scanners.size(); ++s) {
            std::vector<std::string> arguments = {scanners[s], backup.string()};
            if (demoScale == 0) arguments.insert(arguments.end(), {"--type", "messages"});
            arguments.emplace_back("--fast");
            const bench::ChildRun run = RunMeasured(arguments, work / "scan.log");
            series[s].add(run);
            std::printf("run %d, %s: status %d, %.2f s wall, %.2f s CPU, peak %.0f MB\n", r + 1,
                        scanners[s].c_str(), run.status, run.wall, run.cpu, run.peakMegabytes);
            if (run.status != 0) {
                std::ifstream log(work / "scan.log");
                std::cerr << log.rdbuf();
            }
        }
        bench::ChildRun dumps;
        dumps.status = 0;
        for (const fs::path& database : databases) {
            const bench::ChildRun one = RunMeasured({sqlite, database.string(), ".dump"}, "/dev/null");
            dumps.wall += one.wall;
            dumps.cpu += one.cpu;
            dumps.peakMegabytes = std::max(dumps.peakMegabytes, one.peakMegabytes);
            if (one.status != 0) dumps.status = one.status;
        }
        dump.add(dumps);
        std::printf("run %d, dumps: %.2f s wall, %.2f s CPU\n", r + 1, dumps.wall, dumps.cpu);
        std::fflush(stdout);
    }

    const double dumpWall = Median(dump.wall);
    std::printf("\nmedians of %d runs; the databases' dumps take %.2f s\n", runs, dumpWall);
    std::printf("%-60s %8s %8s %9s %9s %9s %10s\n", "program", "wall s", "CPU s", "peak MB",
                "wall/dump", "CPU/wall", "peak/dbs");
    int failed = dump.failed;
    for (const Series& s : series) {
        const double wall = Median(s.wall), cpu = Median(s.cpu), peak = Median(s.peak);
        std::printf("%-60s %8.2f %8.2f %9.0f %9.2f %9.2f %10.2f\n", s.name.c_str(), wall, cpu, peak,
                    dumpWall > 0 ? wall / dumpWall : 0.0, wall > 0 ? cpu / wall : 0.0,
                    databaseBytes > 0 ? peak * 1024.0 * 1024.0 / databaseBytes : 0.0);
        failed += s.failed;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failed ? 1 : 0;
}
