#include "database/DatabaseCatalogue.h"
#include "database/ScanDatabaseFiles.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file the backup lacks is a miss the first time it is asked about; the notes file of iOS 8
// and earlier is none where the backup holds the note store that later releases keep instead.
TEST(MissingFiles, AReplacedFileIsNoMissWhereTheBackupHoldsItsNewerFile) {
    const struct {
        const char* what;
        bool noteStoreHeld;
        CatalogueEntry entry;
        bool firstMiss;
    } cases[] = {
        {"the notes file beside the note store", true, CatalogueEntry::Notes, false},
        {"the notes file without the note store", false, CatalogueEntry::Notes, true},
        {"the messages database beside the note store", true, CatalogueEntry::Messages, true},
    };
    const fs::path dir = fs::temp_directory_path() / ("torvane-missing-files-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        const fs::path backup = dir / "backup";
        fs::create_directories(backup);
        if (c.noteStoreHeld) {
            // Where an iOS 13 backup keeps it: in the sub-folder of its name's first two digits.
            const std::string noteStore = CatalogueName(CatalogueEntry::Notes, 1);
            fs::create_directories(backup / noteStore.substr(0, 2));
            testsupport::FixtureDatabase::FromSchema(backup / noteStore.substr(0, 2) / noteStore, "notestore-ios13.sql")
                .close();
        }
        ScanDatabaseFiles files((dir / "work").string(), backup.string());
        const std::string name = CatalogueName(c.entry);
        EXPECT_EQ(files.firstMissOf(name), c.firstMiss);
        EXPECT_FALSE(files.firstMissOf(name));
    }
    fs::remove_all(dir);
}

}  // namespace
