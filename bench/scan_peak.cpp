// scan_peak: the peak resident memory and the time of `torvane-scan BACKUP --type messages
// --fast --export DIR` on a generated backup with one large messages database
// (tools/large-backup). The scanner runs as a process of its own, so its peak is its own and
// nothing of the generator's; the peak is what the kernel counted for it (wait4).
//
//   scan_peak [--messages N] [--delete-every-other] [--backup FOLDER] [--scanner PATH]
//             [--runs N] [--interrupt-after SECONDS | --interrupt-between FROM TO] [--no-export]
//
// By default 300,000 messages (a database of about 110 MB, a quarter deleted), written into a
// temporary folder and removed at the end. --messages 4000000 --delete-every-other makes a
// database of about 1.5 GB with half its messages deleted; --backup FOLDER keeps (or reuses) the
// backup there, so that two scanners can be measured on the same file. --scanner measures
// another build of the scanner. Besides the figures it prints a digest of the exported CSV
// files, so that two builds can be shown to export the same. --interrupt-after sends the scanner
// one SIGINT (Ctrl-C) that many seconds into each run and gives the time it took to end after it;
// --interrupt-between sends it at a random moment between FROM and TO seconds (a new moment each
// run), and the end gives how many of the runs ended within a second of their interrupt, the
// median and the worst time, and the exit statuses. A stopped scan still exports what it found
// before it ends; --no-export leaves the export out, so that the time after the interrupt is the
// stop's alone.

#include "ChildRun.h"
#include "large-backup/LargeBackup.h"


#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = torvane::bench;

// Runs the program with its arguments, its output into `log`; its exit status, time and peak.
// With interruptAfter >= 0 the program gets one SIGINT that many seconds after its start.
bench::ChildRun RunMeasured(const std::vector<std::string>& arguments, const fs::path& log,
                            double interruptAfter) {
    bench::ChildOptions options;
    options.output = log;
    options.interruptAfter = interruptAfter;
    return bench::RunChild(arguments, options);
}

// FNV-1a over the exported CSV files' names (below the export folder) and contents, in name
// order: equal digests, equal exports.
std::uint64_t ExportDigest(const fs::path& folder, std::size_t& files) {
    std::vector<fs::path> csv;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".csv") csv.push_back(entry.path());
    std::sort(csv.begin(), csv.end());
    std::uint64_t hash = 1469598103934665603ull;
    const auto add = [&hash](char c) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    };
    for (const fs::path& path : csv) {
        for (char c : path.filename().string()) add(c);
        std::ifstream in(path, std::ios::binary);
        for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) add(*it);
    }
    files = csv.size();
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    largebackup::LargeBackupOptions options;
    std::string scanner = TORVANE_SCAN_BINARY;
    fs::path kept;
    int runs = 1;
    double interruptAfter = -1.0;
    double interruptFrom = -1.0, interruptTo = -1.0;
    bool exporting = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--messages" && hasValue) {
            options.messages = std::strtoll(argv[++i], nullptr, 10);
        } else if (argument == "--delete-every-other") {
            options.deleteEveryOther = true;
        } else if (argument == "--backup" && hasValue) {
            kept = argv[++i];
        } else if (argument == "--scanner" && hasValue) {
            scanner = argv[++i];
        } else if (argument == "--runs" && hasValue) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--interrupt-after" && hasValue) {
            interruptAfter = std::max(0.0, std::strtod(argv[++i], nullptr));
        } else if (argument == "--no-export") {
            exporting = false;
        } else if (argument == "--interrupt-between" && i + 2 < argc) {
            interruptFrom = std::max(0.0, std::strtod(argv[++i], nullptr));
            interruptTo = std::max(interruptFrom, std::strtod(argv[++i], nullptr));
        } else {
            std::cerr << "Usage: scan_peak [--messages N] [--delete-every-other] [--backup FOLDER] "
                         "[--scanner PATH] [--runs N] [--interrupt-after SECONDS | --interrupt-between FROM TO] [--no-export]\n";
            return 2;
        }
    }
    if (options.messages < 1) {
        std::cerr << "scan_peak: --messages needs a positive number\n";
        return 2;
    }

    const fs::path work = fs::temp_directory_path() / ("scan_peak-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path backup = kept.empty() ? work / "backup" : kept;
    fs::path database;
    if (!kept.empty() && fs::exists(backup / "Manifest.mbdb")) {
        std::cout << "Backup reused: " << backup << '\n';
    } else {
        const auto contents = largebackup::WriteLargeBackup(backup, options);
        database = contents.messagesDatabase;
        std::cout << "Backup written: " << contents.existing << " existing and " << contents.deleted
                  << " deleted messages, "
                  << static_cast<double>(fs::file_size(database)) / (1024.0 * 1024.0)
                  << " MB database\n";
    }

    std::mt19937 random(std::random_device{}());
    std::vector<double> stops;  // seconds from each interrupt to the end
    std::map<int, int> stoppedStatuses;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        if (interruptFrom >= 0)
            interruptAfter = std::uniform_real_distribution<double>(interruptFrom, interruptTo)(random);
        const fs::path exported = work / ("export-" + std::to_string(r));
        fs::create_directories(exported);
        std::vector<std::string> arguments = {scanner, backup.string(), "--type", "messages", "--fast"};
        if (exporting) arguments.insert(arguments.end(), {"--export", exported.string()});
        const bench::ChildRun run = RunMeasured(arguments,
                                    work / "scan.log", interruptAfter);
        std::size_t files = 0;
        const std::uint64_t digest = ExportDigest(exported, files);
        char line[256];
        std::snprintf(line, sizeof line,
                      "scan %d: status %d, %.1f s, peak RSS %.0f MB, %zu CSV files, digest %016llx",
                      r + 1, run.status, run.wall, run.peakMegabytes, files,
                      static_cast<unsigned long long>(digest));
        std::cout << line;
        if (run.afterInterrupt >= 0) {
            std::cout << ", interrupted at " << interruptAfter << " s, ended " << run.afterInterrupt
                      << " s after it";
            stops.push_back(run.afterInterrupt);
            ++stoppedStatuses[run.status];
        }
        else if (interruptAfter >= 0)
            std::cout << ", ended before the interrupt";
        std::cout << std::endl;
        // A stopped scan that exported what it had ends with the status of an interrupted export.
        if (run.status != 0 && !(run.afterInterrupt >= 0 && run.status == 10)) {
            std::ifstream log(work / "scan.log");
            std::cerr << log.rdbuf();
            ++failed;
        }
        fs::remove_all(exported);
    }
    if (!stops.empty()) {
        const auto within = std::count_if(stops.begin(), stops.end(), [](double s) { return s <= 1.0; });
        char line[160];
        std::snprintf(line, sizeof line, "stops: %zu, %td within 1 s, median %.3f s, worst %.3f s; statuses:",
                      stops.size(), within, bench::Median(stops), *std::max_element(stops.begin(), stops.end()));
        std::cout << line;
        for (const auto& [status, count] : stoppedStatuses) std::cout << ' ' << status << " (" << count << ')';
        std::cout << '\n';
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failed ? 1 : 0;
}
