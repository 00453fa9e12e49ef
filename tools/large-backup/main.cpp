// torvane-large-backup: writes a backup with one big messages database, for measuring a scan.

#include "common/Log.h"
#include "large-backup/LargeBackup.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {
// Printed on stderr with exit status 2 for an unknown argument, a second folder or an option
// missing its value.
const char* const kUsage =
    "Usage: torvane-large-backup FOLDER [--messages N] [--delete-every-other] [--ios 9|14|16|18]\n";
}  // namespace

int main(int argc, char** argv) {
    // What the library leaves in the log is written to stderr.
    Log::SetSink(Log::StderrSink());
    largebackup::LargeBackupOptions options;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--messages" && i + 1 < argc) {
            char* end = nullptr;
            // strtoll, with end required on the final NUL, accepts only a whole decimal number,
            // and only from 1 to 20000000.
            const long long count = std::strtoll(argv[++i], &end, 10);
            if (!end || *end != '\0' || count < 1 || count > 20000000) {
                std::cerr << "torvane-large-backup: --messages needs a number from 1 to 20000000\n";
                return 2;
            }
            options.messages = count;
        } else if (argument == "--delete-every-other") {
            options.deleteEveryOther = true;
        } else if (argument == "--ios" && i + 1 < argc) {
            const std::string release = argv[++i];
            // Compared as exact strings, so std::stoi below always receives one of the four and
            // cannot throw.
            if (release != "9" && release != "14" && release != "16" && release != "18") {
                std::cerr << "torvane-large-backup: --ios needs 9, 14, 16 or 18\n";
                return 2;
            }
            options.iOSVersion = std::stoi(release);
        } else if (!argument.empty() && argument[0] != '-' && folder.empty()) {
            folder = argument;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    // The folder has no default and must be given.
    if (folder.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        const auto contents = largebackup::WriteLargeBackup(folder, options);
        std::cout << "Backup written to " << folder << ": " << contents.existing << " existing and "
                  << contents.deleted << " deleted messages in " << contents.messagesDatabase
                  << "\n";
    } catch (const std::exception& e) {
        // Errors while writing exit with 1, distinct from 2 for wrong arguments.
        std::cerr << "torvane-large-backup: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
