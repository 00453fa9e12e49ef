// torvane-demo-backup: writes the demo backup, a realistic iOS 9 backup of an imaginary
// iPhone with existing and deleted records of every data type, for torvane-scan to read; with
// --ios 18 the backup of an iPhone of today.

#include "common/Log.h"
#include "demo-backup/DemoBackup.h"
#include "support/EncryptedBackupBuilder.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <iostream>
#include <string>

#ifndef TORVANE_DEMO_BACKUP_DIR
#define TORVANE_DEMO_BACKUP_DIR "demo-backup"
#endif

namespace {

// Prints the help on stdout; main calls it for -h or --help, returning 0, and after an unexpected
// argument, returning 2.
void Usage() {
    std::cout << "Usage: torvane-demo-backup [FOLDER] [--ios 9|18] [--extra-photos N] [--scale N]\n"
                 "                           [--encrypted-copy FOLDER2 --era today|10.1|9|4]\n"
                 "\n"
                 "Writes the demo backup into FOLDER (default: " TORVANE_DEMO_BACKUP_DIR
                 ").\n"
                 "A demo backup already there is replaced; any other non-empty folder is left\n"
                 "alone. --ios 18 writes the backup of an iPhone of iOS 18 (files in two-digit\n"
                 "sub-folders with Manifest.db; messages kept only in attributedBody and in\n"
                 "Recently Deleted; notes of today's note store with a locked note and Recently\n"
                 "Deleted notes; HEIC photos, a JPEG and an MP4 film in the iOS 14+ photo\n"
                 "library, one photo in its trash; accounts, map searches, text replacements\n"
                 "and installed applications) in place of the iOS 9 backup (--ios 9, the\n"
                 "default). --extra-photos adds N further camera pictures, for a larger backup.\n"
                 "--scale N writes N times as many records of every kind (1 to 1000).\n"
                 "--encrypted-copy writes the backup's encrypted twin into FOLDER2 as a phone of\n"
                 "the era keeps it (today: iOS 10.2 and later; 10.1: Manifest.db kept plain; 9:\n"
                 "Manifest.mbdb; 4: Manifest.mbdb with Manifest.mbdx), password \"Tr0ub4dor&3\";\n"
                 "the eras of Manifest.db write the iOS 9 demo in the sub-folder layout.\n";
}

}  // namespace

// Reads the arguments in any order and settles the settings that depend on more than one of them
// only after the loop. It then writes the backup and, with --encrypted-copy, its twin made from
// the folder just written. The exit status is 0 on success, 2 for a wrong argument or a non-empty
// twin folder (both found before anything is written), and 1 when writing throws.
int main(int argc, char** argv) {
    // What the library leaves in the log is written to stderr.
    Log::SetSink(Log::StderrSink());
    // Stays the built-in default unless a bare argument names another folder.
    std::string folder = TORVANE_DEMO_BACKUP_DIR;
    demo::DemoBackupOptions options;
    bool folderGiven = false;
    std::string encryptedCopy;
    // Holds the era chosen by --era, which is used only when --encrypted-copy is given, so --era
    // alone is accepted and has no effect.
    testsupport::EncryptionSettings encryption;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            Usage();
            return 0;
        }
        // An option given as the last argument, with no value after it, fails this test and ends
        // below as an unexpected argument.
        if (argument == "--ios" && i + 1 < argc) {
            char* end = nullptr;
            const long version = std::strtol(argv[++i], &end, 10);
            // end must stand on the terminating NUL, so a value such as "18x" is rejected rather
            // than read as its leading digits.
            if (!end || *end != '\0' || !demo::IsDemoIOSVersion(static_cast<int>(version))) {
                std::cerr << "torvane-demo-backup: --ios needs 9 or 18\n";
                return 2;
            }
            options.iOSVersion = static_cast<int>(version);
        } else if (argument == "--extra-photos" && i + 1 < argc) {
            char* end = nullptr;
            const long count = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || count < 0 || count > 100000) {
                std::cerr
                    << "torvane-demo-backup: --extra-photos needs a number from 0 to 100000\n";
                return 2;
            }
            options.extraPhotos = static_cast<int>(count);
        } else if (argument == "--scale" && i + 1 < argc) {
            char* end = nullptr;
            const long scale = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || scale < 1 || scale > 1000) {
                std::cerr << "torvane-demo-backup: --scale needs a number from 1 to 1000\n";
                return 2;
            }
            options.scale(static_cast<int>(scale));
        } else if (argument == "--encrypted-copy" && i + 1 < argc) {
            encryptedCopy = argv[++i];
        } else if (argument == "--era" && i + 1 < argc) {
            using Era = testsupport::EncryptionSettings::Era;
            const std::string name = argv[++i];
            // "10.1" maps to the era named IOS10_0, the one that keeps Manifest.db unencrypted, as
            // the usage text describes.
            if (name == "today") encryption.era = Era::Today;
            else if (name == "10.1") encryption.era = Era::IOS10_0;
            else if (name == "9") encryption.era = Era::IOS5To9;
            else if (name == "4") encryption.era = Era::IOS4;
            else {
                std::cerr << "torvane-demo-backup: --era needs today, 10.1, 9 or 4\n";
                return 2;
            }
        } else if (!argument.empty() && argument[0] != '-' && !folderGiven) {
            folder = argument;
            folderGiven = true;
        } else {
            std::cerr << "torvane-demo-backup: unexpected argument " << argument << "\n\n";
            Usage();
            return 2;
        }
    }
    using Era = testsupport::EncryptionSettings::Era;
    // For the iOS 9 demo, the eras that keep Manifest.db (today and 10.1) need the backup written
    // in the sub-folder layout, because the twin is made from it; eras 9 and 4 keep the flat
    // layout.
    if (!encryptedCopy.empty() && options.iOSVersion == 9)
        options.iOS10Layout = encryption.era == Era::Today || encryption.era == Era::IOS10_0;
    // The iOS 18 backup is written only in its own layout, so only the era today can encrypt it.
    if (!encryptedCopy.empty() && options.iOSVersion != 9 && encryption.era != Era::Today) {
        std::cerr << "torvane-demo-backup: the backup of iOS 18 has no older era\n";
        return 2;
    }
    // The twin is written into a folder of its own, made anew: nothing else is ever replaced.
    if (std::error_code error; !encryptedCopy.empty() && std::filesystem::exists(encryptedCopy, error) &&
                               !std::filesystem::is_empty(encryptedCopy, error)) {
        // The error_code overloads don't throw: if the folder can't be checked, exists reports
        // false and the twin is attempted. Refusing here returns before WriteDemoBackup runs, so
        // neither folder is touched.
        std::cerr << "torvane-demo-backup: " << encryptedCopy << " is not empty: the encrypted twin is not written\n";
        return 2;
    }
    try {
        const demo::DemoBackupContents contents = demo::WriteDemoBackup(folder, options);
        std::size_t deleted = 0, total = 0;
        // Totals the seven record kinds, each row carrying its deleted flag; photos and videos are
        // counted by the writer and are not part of this total.
        for (const auto* rows :
             {&contents.messages, &contents.contacts, &contents.calls, &contents.notes,
              &contents.events, &contents.whatsAppMessages, &contents.visits})
            for (const auto& row : *rows) {
                ++total;
                deleted += row.deleted ? 1 : 0;
            }
        // The last word is "video" for exactly one video and "videos" for any other count,
        // including zero.
        std::cout << "Demo backup of \"" << contents.deviceName << "\" written to " << folder
                  << ": " << total << " records, " << deleted << " of them deleted, "
                  << contents.photos << " photos and " << contents.videos << " video"
                  << (contents.videos == 1 ? "" : "s") << " (iOS " << options.iOSVersion << ").\n";
        if (!encryptedCopy.empty()) {
            // Encrypts the finished folder into the twin, so it runs only after WriteDemoBackup
            // returns; a throw here exits with 1 even though the plain backup already exists.
            testsupport::EncryptBackup(folder, encryptedCopy, encryption);
            std::cout << "Its encrypted twin written to " << encryptedCopy << ".\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "torvane-demo-backup: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
