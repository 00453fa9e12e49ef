// The installed applications as the backup's own property lists name them.

#include "app/InstalledApplications.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using testsupport::BackupBuilder;
using testsupport::DeviceDetails;
using testsupport::InstalledApp;
using testsupport::TempDir;

struct Shown {
    std::string bundle;
    OptString name;
    OptString version;
    OptString seller;
    OptString purchased;
};

std::vector<Shown> Read(const std::filesystem::path& folder) {
    std::vector<Shown> shown;
    for (const auto& app : InstalledApplications::Read(folder.string()))
        shown.push_back({app->BundleIdentifer().value_or(""), app->ApplicationName(), app->BundleVersion(),
                         app->Seller(), app->PurchaseDate()});
    return shown;
}

void ExpectShown(const std::vector<Shown>& shown, const std::vector<Shown>& expected) {
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i].bundle);
        EXPECT_EQ(shown[i].bundle, expected[i].bundle);
        EXPECT_EQ(shown[i].name, expected[i].name);
        EXPECT_EQ(shown[i].version, expected[i].version);
        EXPECT_EQ(shown[i].seller, expected[i].seller);
        EXPECT_EQ(shown[i].purchased, expected[i].purchased);
    }
}

}  // namespace

// A backup that keeps only the list of bundle identifiers (as a public iOS 14.3 backup does)
// names each application by its identifier; one that keeps the manifest's entries and the
// store's records shows their versions, names, sellers and purchase dates.
TEST(InstalledApplications, EachListOfTheBackupAddsWhatItKeeps) {
    TempDir dir;
    {
        BackupBuilder backup(dir.path() / "list-only", testsupport::BackupLayout::Sharded);
        DeviceDetails details;
        details.productVersion = "14.3";
        for (const char* bundle : {"ph.telegra.Telegraph", "com.google.Gmail", "net.whatsapp.WhatsApp"})
            details.applications.push_back({bundle, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        backup.writePlists(details);
    }
    ExpectShown(Read(dir.path() / "list-only"),
                {{"ph.telegra.Telegraph", "ph.telegra.Telegraph", std::nullopt, std::nullopt, std::nullopt},
                 {"com.google.Gmail", "com.google.Gmail", std::nullopt, std::nullopt, std::nullopt},
                 {"net.whatsapp.WhatsApp", "net.whatsapp.WhatsApp", std::nullopt, std::nullopt, std::nullopt}});

    {
        BackupBuilder backup(dir.path() / "with-records");
        DeviceDetails details;
        InstalledApp maps{"com.example.maps", "412", "City Maps", "Example Maps GmbH", "4.1.2",
                          std::chrono::sys_seconds(std::chrono::seconds(1462104000))};
        InstalledApp notes{"com.example.notes", std::nullopt, "Pocket Notes", "Notes Ltd.", "2.0", std::nullopt};
        InstalledApp tool{"com.example.tool", "7", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        details.applications = {maps, notes, tool};
        backup.writePlists(details);
    }
    ExpectShown(Read(dir.path() / "with-records"),
                {{"com.example.maps", "City Maps", "412", "Example Maps GmbH", "2016-05-01 14:00:00"},
                 {"com.example.notes", "Pocket Notes", "2.0", "Notes Ltd.", std::nullopt},
                 {"com.example.tool", "com.example.tool", "7", std::nullopt, std::nullopt}});
}

// A backup without its property lists, or with lists that cannot be read, lists nothing.
TEST(InstalledApplications, MissingOrDamagedListsGiveNoApplications) {
    TempDir dir;
    EXPECT_TRUE(Read(dir.path() / "no-such-backup").empty());
    std::filesystem::create_directories(dir.path() / "damaged");
    std::ofstream(dir.path() / "damaged" / "Info.plist") << "<?xml version=\"1.0\"?><plist><dict><key>Installed";
    std::ofstream(dir.path() / "damaged" / "Manifest.plist") << "bplist00\x01\x02";
    EXPECT_TRUE(Read(dir.path() / "damaged").empty());
}
