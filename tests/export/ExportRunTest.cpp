/*
 * Checks ExportRun, which writes the records of a BrimleyAppDelegate into CSV files and media
 * folders, and MediaExporter, which copies photos and videos. The ExportRunTest fixture fills the
 * state with a few records of several types, a device whose name is unsafe as a file name, and one
 * photo and one video in a working folder. It also pins the time zone and clock so that the dated
 * folder name is fixed. Tests call run directly, or start, cancel and wait on a background run,
 * then compare the ExportReport, the steps a RecordingListener saw and the files left on disk.
 */
#include "export/ExportRun.h"
#include "export/MediaExporter.h"

#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/DeviceInfo.h"
#include "records/MapHistory.h"
#include "records/Photo.h"
#include "records/SMS.h"
#include "records/Video.h"
#include "records/WhatsApp.h"
#include "support/FixtureDatabase.h"

#include <gmock/gmock.h>
#include "app/DataTypes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;
using testsupport::TempDir;

namespace {

// 6 May 2014, 15:04 in Berlin (summer time).
const Date kExportTime = std::chrono::sys_days{std::chrono::year{2014} / 5 / 6} +
                         std::chrono::hours{13} + std::chrono::minutes{4};

// Reads a file whole as bytes; a file that cannot be opened gives "".
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the file or truncates it, so a test can overwrite a source between runs.
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Sorted because directory order is not fixed and the ElementsAre matchers compare in order.
std::vector<std::string> NamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// File names only, in the report's order, so the order of entries is tested too.
std::vector<std::string> FileNames(const std::vector<ExportEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(fs::path(e.path).filename().string());
    return names;
}

// Collects what an export reports; can hold the export at its first step.
class RecordingListener : public ExportListener {
public:
    // Records a step's name on its first progress call, the one with item 0. With holdFirstStep
    // set, the first call signals entered and then blocks the export thread until release is set,
    // which lets the test act while a step is under way.
    void exportProgress(const ExportProgress& p) override {
        {
            // The export reports from its own thread, so writes to steps are guarded.
            std::lock_guard lock(mutex_);
            if (p.item == 0) steps.push_back(p.name);
        }
        // held_ makes the hold happen once; only exportProgress touches it.
        if (holdFirstStep && !held_) {
            held_ = true;
            entered.set_value();
            release.get_future().wait();
        }
    }
    // Keeps the last report and counts the calls, so a test can check that the finish is reported
    // exactly once.
    void exportFinished(const ExportReport& r) override {
        std::lock_guard lock(mutex_);
        report = r;
        ++finishedCount;
    }

    bool holdFirstStep = false;
    // The listener sets entered and the test sets release; a promise can be set only once, so one
    // listener can hold only one run.
    std::promise<void> entered, release;
    std::vector<std::string> steps;
    ExportReport report;
    int finishedCount = 0;

private:
    std::mutex mutex_;
    bool held_ = false;
};

// The shared state after a scan of a device with a hostile name: a few records of several
// types, some ticked, and one photo and one video in the working folder.
class ExportRunTest : public ::testing::Test {
protected:
    // The device name holds a "../" prefix, an apostrophe, a slash and a newline, so it tests the
    // sanitising of both the folder name and the file names.
    void SetUp() override {
        auto device = std::make_shared<DeviceInfo>();
        device->setDeviceName("../Eva's iPhone/\n");
        device->setSerialNumber("F17ABC");
        state.deviceInfo.set(device);

        auto sms = std::make_shared<SMS>();
        // A live message with a time and a ticked deleted one without a time, so the CSV shows
        // both a formatted time and an empty field.
        sms->setLocalTime("2015-03-07 18:05:09");
        sms->setMessage("hello");
        state.SMSContent.append(sms);
        auto deleted = std::make_shared<SMS>();
        deleted->setMessage("ticked, deleted");
        deleted->setIsChecked(1);
        state.DeletedSMS.append(deleted);

        auto contact = std::make_shared<Contact>();
        contact->setFirstName("Eva");
        state.ContactContent.append(contact);

        auto map = std::make_shared<MapHistory>();
        map->setSlNo(1);
        map->setQuery("coffee");
        state.MapContent.append(map);

        // One unticked and one ticked WhatsApp record, to tell AllRecords from TickedRecords.
        for (int ticked : {0, 1}) {
            auto w = std::make_shared<WhatsApp>();
            w->setZText(ticked ? "ticked" : "not ticked");
            w->setIsChecked(ticked);
            state.WhatsAppContent.append(w);
        }

        // Media sources live in work, apart from location, so copies can only be found in the
        // export folder.
        WriteFile(work / "photo-source", "JPEG bytes");
        auto photo = std::make_shared<Photo>();
        photo->setPhotoUrl((work / "photo-source").string());
        photo->setPhotoName("IMG_0001.JPG");
        state.Photos.append(photo);
        WriteFile(work / "video-source", "MOV bytes");
        auto video = std::make_shared<Video>();
        video->setVideoUrl((work / "video-source").string());
        video->setVideoName("IMG_0002.MOV");
        state.Videos.append(video);
    }

    // Writes under location with the extension ".csv" and tab 0; tests change the fields as they
    // need.
    ExportRequest Request(ExportScope scope) const {
        return ExportRequest{scope, location.path().string(), ".csv", 0};
    }

    // The sanitised device name: the leading '.' becomes '_', each slash and the newline become
    // '_', then " - " and the local time follow. 13:04 UTC is 15:04 in Berlin summer time, shown
    // as "03.04 PM". The info file is the same sanitised name plus "_info.csv".
    const std::string folderName = "_._Eva's iPhone__ - 2014-05-06 03.04 PM";
    const std::string infoName = "_._Eva's iPhone___info.csv";
    // Both scoped overrides last as long as the fixture, so every run in a test sees the same zone
    // and the same moment.
    Clock::ScopedTimeZone zone{"Europe/Berlin"};
    Clock::ScopedNow now{kExportTime};
    BrimleyAppDelegate state;
    TempDir work, location;
};

}  // namespace

// Only a leading '.' becomes '_' ("../../etc/passwd" gives "_._.._etc_passwd"). Slashes,
// backslashes and tabs become '_', and an absent name leaves only the time part.
TEST(ExportFolderName, IsTheDeviceNameAndTimeMadeSafe) {
    Clock::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        OptString device;
        std::string folder;
    } cases[] = {
        {"Eva's iPhone", "Eva's iPhone - 2014-05-06 03.04 PM"},
        {"../../etc/passwd", "_._.._etc_passwd - 2014-05-06 03.04 PM"},
        {"..", "_. - 2014-05-06 03.04 PM"},
        {"tab\there\\back", "tab_here_back - 2014-05-06 03.04 PM"},
        {std::nullopt, " - 2014-05-06 03.04 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportRun::ExportFolderName(c.device, kExportTime), c.folder);
    // Morning hours on the 12-hour clock.
    EXPECT_EQ(ExportRun::ExportFolderName("X", kExportTime - std::chrono::hours{13}),
              "X - 2014-05-06 02.04 AM");
}

// A device name of any length gives a folder name that fits, cut between characters; the time
// and the copy's number are never cut.
TEST(ExportFolderName, FitsAFileNameWhateverTheDeviceName) {
    Clock::ScopedTimeZone zone("Europe/Berlin");
    std::string longName;
    // 600 bytes of two-byte characters, far over the 255-byte limit checked below.
    for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";  // "é", two bytes each
    // Copy 1 has no suffix; copy 12 adds " (12)", a longer tail that leaves less room for the
    // device name.
    for (int copy : {1, 12}) {
        const std::string tail = " - 2014-05-06 03.04 PM" +
                                 (copy > 1 ? " (" + std::to_string(copy) + ")" : std::string());
        const std::string name = ExportRun::ExportFolderName(longName, kExportTime, copy);
        EXPECT_LE(name.size(), 255u);
        ASSERT_GT(name.size(), tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        const std::string device = name.substr(0, name.size() - tail.size());
        // An odd length would mean a two-byte character was split.
        EXPECT_EQ(device.size() % 2, 0u) << "cut inside a character";
        EXPECT_EQ(device, longName.substr(0, device.size()));
    }
    EXPECT_EQ(ExportRun::ExportFolderName("X", kExportTime, 2), "X - 2014-05-06 03.04 PM (2)");
}

// Names follow the tab number. Tab 112 is the device file, named after the device with '/' turned
// into '_', and tabs 113, 114 and 117 give no name.
TEST(ExportProposedFileName, FollowsTheTab) {
    BrimleyAppDelegate state;
    const ExportRun run(state, ExportFiles());
    DeviceInfo device;
    device.setDeviceName("Eva/Phone");
    struct Case {
        std::int32_t tab;
        std::string name;
    } cases[] = {{100, "SMS.csv"},
                 {101, "Addressbook.csv"},
                 {102, "Call history.csv"},
                 {105, "Apps.csv"},
                 {106, "User Dictionary.csv"},
                 {109, "Map.csv"},
                 {110, "Accounts.csv"},
                 {111, "Internet History.csv"},
                 {112, "Eva_Phone_info.csv"},
                 {114, ""},
                 {113, ""},
                 {117, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(run.ProposedFileName(c.tab, ".csv", &device), c.name) << c.tab;
}

TEST_F(ExportRunTest, AllRecordsGoIntoADatedFolderInOrder) {
    ExportRun run(state, ExportFiles());
    RecordingListener listener;
    const ExportReport report = run.run(Request(ExportScope::AllRecords), {}, &listener);

    const fs::path folder = location / folderName;
    EXPECT_EQ(report.folder, folder.string());
    EXPECT_TRUE(report.ok());
    EXPECT_FALSE(report.cancelled);
    // Only the dated folder appears in location.
    EXPECT_THAT(NamesIn(location.path()), ElementsAre(folderName));
    const std::vector<std::string> order = {
        "SMS.csv",      "Addressbook.csv", "Call history.csv",     "Notes.csv",
        "Calendar.csv", "Apps.csv",        "User dictionary.csv",  "Photos",
        "Videos",       "Map.csv",         "Accounts.csv",         "Internet history.csv",
        infoName,       "WhatsApp.csv",    "Keychain.csv"};
    // Fifteen steps in a fixed order, including the types that have no records.
    EXPECT_EQ(listener.steps, order);

    // Types without records give no file; photos and videos keep their own names.
    EXPECT_THAT(FileNames(report.entries),
                ElementsAreArray(std::vector<std::string>{
                    "SMS.csv", "Addressbook.csv", "Call history.csv", "Notes.csv", "Calendar.csv",
                    "Apps.csv", "User dictionary.csv", "IMG_0001.JPG", "IMG_0002.MOV", "Map.csv",
                    "Accounts.csv", "Internet history.csv", infoName, "WhatsApp.csv", "Keychain.csv"}));
    // On disk there are only the seven outputs with records: five CSV files and the two media
    // folders.
    EXPECT_THAT(NamesIn(folder),
                UnorderedElementsAre("Addressbook.csv", infoName, "Map.csv", "Photos", "SMS.csv",
                                     "Videos", "WhatsApp.csv"));
    // Live messages come first, then deleted ones, numbered from 1. The deleted text holds a
    // comma, so it is quoted, and its missing time leaves an empty field.
    EXPECT_EQ(Slurp(folder / "SMS.csv"),
              "1,2015/03/07 06:05 PM,hello,,\n2,,\"ticked, deleted\",,\n");
    // AllRecords ignores ticks, so both WhatsApp records are written.
    EXPECT_EQ(Slurp(folder / "WhatsApp.csv"), "1,,not ticked,,\n2,,ticked,,\n");
    EXPECT_EQ(Slurp(folder / "Photos" / "IMG_0001.JPG"), "JPEG bytes");
    EXPECT_EQ(Slurp(folder / "Videos" / "IMG_0002.MOV"), "MOV bytes");
    // The info file keeps the raw device name, newline included, inside quotes.
    EXPECT_THAT(Slurp(folder / infoName),
                ::testing::StartsWith("Device Name,\"../Eva's iPhone/\n\""));
}

// The photo browser shows the deleted photos alone, and no video: the export of everything
// still copies every photo and video the scan found.
TEST_F(ExportRunTest, AllRecordsTakeEveryPhotoAndVideoWhateverTheBrowserShows) {
    // The deleted photo is the only one in the browser's list AllPhotos, and the browser's video
    // list is emptied.
    WriteFile(work / "deleted-source", "deleted JPEG bytes");
    auto deleted = std::make_shared<Photo>();
    deleted->setPhotoUrl((work / "deleted-source").string());
    deleted->setPhotoName("IMG_0009.JPG");
    state.DeletedPhotos.append(deleted);
    state.AllPhotos.replace({deleted});
    state._AllVideos.clear();
    ExportRun run(state, ExportFiles());
    const ExportReport report = run.run(Request(ExportScope::AllRecords));
    EXPECT_TRUE(report.ok());
    const fs::path folder = location / folderName;
    // The live photo, the deleted one and the video are all copied, so the export reads the scan's
    // own lists rather than the browser's.
    EXPECT_THAT(NamesIn(folder / "Photos"), ElementsAre("IMG_0001.JPG", "IMG_0009.JPG"));
    EXPECT_THAT(NamesIn(folder / "Videos"), ElementsAre("IMG_0002.MOV"));
}

TEST_F(ExportRunTest, TickedRecordsSkipTheUntickableTypes) {
    ExportRun run(state, ExportFiles());
    RecordingListener listener;
    const ExportReport report = run.run(Request(ExportScope::TickedRecords), {}, &listener);

    EXPECT_TRUE(report.ok());
    // Nine steps: types that cannot be ticked are left out of a ticked export.
    EXPECT_EQ(listener.steps,
              (std::vector<std::string>{"SMS.csv", "Addressbook.csv", "Call history.csv",
                                        "Notes.csv", "Calendar.csv", "Photos", "Videos",
                                        "Internet history.csv", "WhatsApp.csv"}));
    // Nothing ticked among contacts, photos and videos: no file, no media folders.
    const fs::path folder = location / folderName;
    EXPECT_THAT(NamesIn(folder), ElementsAre("SMS.csv", "WhatsApp.csv"));
    // Only the ticked deleted message is written, renumbered as 1.
    EXPECT_EQ(Slurp(folder / "SMS.csv"), "1,,\"ticked, deleted\",,\n");
    EXPECT_EQ(Slurp(folder / "WhatsApp.csv"), "1,,ticked,,\n");

    // A second export within the same minute goes into a folder of its own.
    state.Photos.snapshot().front()->setIsChecked(1);
    const ExportReport again = run.run(Request(ExportScope::TickedRecords));
    // The dated name is already taken, so the second export gets " (2)".
    const fs::path second = location / (folderName + " (2)");
    EXPECT_EQ(again.folder, second.string());
    EXPECT_EQ(Slurp(second / "Photos" / "IMG_0001.JPG"), "JPEG bytes");
    // No video is ticked, so no Videos folder is made.
    EXPECT_FALSE(fs::exists(second / "Videos"));
    EXPECT_THAT(NamesIn(folder), ElementsAre("SMS.csv", "WhatsApp.csv"));
}

TEST_F(ExportRunTest, CurrentTabWritesOneFileWithEveryRecord) {
    ExportRun run(state, ExportFiles());
    // The contact is unticked, yet CurrentTab writes it, since this scope takes every record of
    // the tab.
    state.ContactContent.snapshot().front()->setIsChecked(0);
    const fs::path file = location / "chosen name.txt";
    // Tab 101 is the address book. The location is the file itself, and its chosen name and
    // extension are kept even though the request says ".csv".
    ExportRequest request{ExportScope::CurrentTab, file.string(), ".csv", 101};
    const ExportReport report = run.run(request);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].status, ExportStatus::Written);
    // A single-tab export makes no dated folder.
    EXPECT_EQ(report.folder, "");
    EXPECT_THAT(NamesIn(location.path()), ElementsAre("chosen name.txt"));
    EXPECT_THAT(Slurp(file), ::testing::StartsWith("1,,Eva,"));

    // The photo and video tabs copy into the chosen folder, the folder made even when nothing
    // is ticked.
    request.location = location.path().string();
    // Tab 108 copies videos; with none ticked there are no entries, but the Videos folder is still
    // created, empty.
    request.currentTab = 108;
    EXPECT_TRUE(run.run(request).entries.empty());
    EXPECT_TRUE(fs::is_directory(location / "Videos"));
    EXPECT_TRUE(fs::is_empty(location / "Videos"));

    // A tab with no file of its own writes nothing.
    request.currentTab = 113;
    EXPECT_TRUE(run.run(request).entries.empty());
}

TEST_F(ExportRunTest, ReportsWhatCouldNotBeWritten) {
    ExportRun run(state, ExportFiles());

    // No location, and a file standing where the export folder's parent should be.
    WriteFile(location / "plain file", "x");
    // An empty location and a path that is a plain file each give a report with exactly one entry,
    // a failure.
    for (const std::string& where : {std::string(), (location / "plain file").string()}) {
        ExportRequest request = Request(ExportScope::AllRecords);
        request.location = where;
        const ExportReport report = run.run(request);
        EXPECT_FALSE(report.ok());
        ASSERT_EQ(report.failures().size(), 1u);
        EXPECT_EQ(report.entries.size(), 1u);
    }

    // One file that cannot be written fails alone; the others are still written.
    fs::remove(work / "photo-source");
    const ExportReport report = run.run(Request(ExportScope::AllRecords));
    ASSERT_EQ(report.failures().size(), 1u);
    EXPECT_EQ(report.failures()[0].path,
              (location / folderName / "Photos" / "IMG_0001.JPG").string());
    EXPECT_TRUE(fs::exists(location / folderName / "WhatsApp.csv"));
    EXPECT_TRUE(fs::exists(location / folderName / "Videos" / "IMG_0002.MOV"));
}

// Whatever stands under the dated folder's name before the export (the user's own folder, a
// link someone planted, a file) stays as it was; the export makes a new folder of its own and
// writes everything there.
TEST_F(ExportRunTest, NeverWritesIntoOrThroughWhatWasThereBefore) {
    TempDir elsewhere;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        std::function<void(const fs::path&)> expectUnchanged;
    } cases[] = {
        {"the user's folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             WriteFile(p / "SMS.csv", "mine");
         },
         [](const fs::path& p) {
             EXPECT_THAT(NamesIn(p), ElementsAre("SMS.csv"));
             EXPECT_EQ(Slurp(p / "SMS.csv"), "mine");
         }},
        {"a link to another folder",
         [&](const fs::path& p) { fs::create_directory_symlink(elsewhere.path(), p); },
         [&](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), elsewhere.path()); }},
        {"a dangling link",
         [&](const fs::path& p) { fs::create_symlink(elsewhere / "nothing", p); },
         [&](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), elsewhere / "nothing"); }},
        {"a file", [](const fs::path& p) { WriteFile(p, "a file"); },
         [](const fs::path& p) { EXPECT_EQ(Slurp(p), "a file"); }},
    };
    // Each case plants something under the dated name in a fresh location, then exports all
    // records there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir where;
        const fs::path planted = where / folderName;
        c.plant(planted);
        ExportRun run(state, ExportFiles());
        ExportRequest request = Request(ExportScope::AllRecords);
        request.location = where.path().string();
        const ExportReport report = run.run(request);

        // The export takes the next numbered name rather than reusing what was planted.
        const fs::path made = where / (folderName + " (2)");
        EXPECT_EQ(report.folder, made.string());
        EXPECT_TRUE(report.ok());
        // All seven planned outputs are written: five CSV files, the photo and the video.
        EXPECT_EQ(report.written(), report.planned);
        EXPECT_EQ(report.planned, 7u);
        EXPECT_FALSE(fs::is_symlink(made));
        EXPECT_THAT(NamesIn(made),
                    UnorderedElementsAre("Addressbook.csv", infoName, "Map.csv", "Photos",
                                         "SMS.csv", "Videos", "WhatsApp.csv"));
        c.expectUnchanged(planted);
        // Nothing was written through either link into elsewhere.
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

// Photos (and videos) of one export that share a name are all copied, under distinct names.
TEST_F(ExportRunTest, PhotosThatShareANameAreAllExported) {
    // Two more photos with the same name but different bytes, added after the fixture's one.
    for (const char* other : {"second camera folder", "third camera folder"}) {
        WriteFile(work / other, other);
        auto photo = std::make_shared<Photo>();
        photo->setPhotoUrl((work / other).string());
        photo->setPhotoName("IMG_0001.JPG");
        state.Photos.append(photo);
    }
    ExportRun run(state, ExportFiles());
    const ExportReport report = run.run(Request(ExportScope::AllRecords));
    EXPECT_TRUE(report.ok());
    const fs::path photos = location / folderName / "Photos";
    // Judged by content, the first photo keeps the plain name and the later ones get " (2)" and "
    // (3)" before the extension, in the order of the state's list.
    EXPECT_THAT(NamesIn(photos),
                ElementsAre("IMG_0001 (2).JPG", "IMG_0001 (3).JPG", "IMG_0001.JPG"));
    EXPECT_EQ(Slurp(photos / "IMG_0001.JPG"), "JPEG bytes");
    EXPECT_EQ(Slurp(photos / "IMG_0001 (2).JPG"), "second camera folder");
    EXPECT_EQ(Slurp(photos / "IMG_0001 (3).JPG"), "third camera folder");

    // Copied a second time into the same folder, every picture is found there and skipped.
    std::vector<MediaExporter::Item> items;
    for (const auto& photo : state.Photos.snapshot()) items.push_back({photo->PhotoUrl(), photo->PhotoName()});
    const auto again = MediaExporter::CopyInto((location / folderName).string(), "Photos", items, true);
    EXPECT_THAT(NamesIn(photos), ElementsAre("IMG_0001 (2).JPG", "IMG_0001 (3).JPG", "IMG_0001.JPG"));
    ASSERT_EQ(again.entries.size(), 3u);
    for (const ExportEntry& entry : again.entries) EXPECT_EQ(entry.status, ExportStatus::AlreadyThere) << entry.path;
}

// An exported photo is dated when it was taken (in the local time zone), not when it was
// copied; one whose time is not known keeps the time of its copy.
TEST(MediaExporter, ACopyIsDatedWhenItsPictureWasTaken) {
    Clock::ScopedTimeZone zone("Europe/Berlin");
    TempDir source, target;
    WriteFile(source / "a", "A");
    WriteFile(source / "b", "B");
    // The third field is the local time the picture was taken; the second item has none.
    const auto result = MediaExporter::CopyInto(
        target.path().string(), "Photos",
        {{(source / "a").string(), "IMG_A.JPG", "2024-08-01 14:05:09"}, {(source / "b").string(), "IMG_B.JPG"}}, true);
    ASSERT_EQ(result.entries.size(), 2u);
    struct stat a {}, b {};
    ASSERT_EQ(::stat((target / "Photos" / "IMG_A.JPG").c_str(), &a), 0);
    ASSERT_EQ(::stat((target / "Photos" / "IMG_B.JPG").c_str(), &b), 0);
    // 14:05:09 summer time in Berlin is 12:05:09 UTC.
    const auto expected = std::chrono::sys_days{std::chrono::year{2024} / 8 / 1} + std::chrono::hours{12} +
                          std::chrono::minutes{5} + std::chrono::seconds{9};
    EXPECT_EQ(a.st_mtime, std::chrono::system_clock::to_time_t(expected));
    // Without a time, the copy keeps the time it was written, which is later than the past time
    // set on the other copy.
    EXPECT_GT(b.st_mtime, a.st_mtime);
}

// A device name longer than a file name may be still gives an export, its folder and its
// device file named by as much of it as fits.
TEST_F(ExportRunTest, ALongDeviceNameStillExports) {
    // Copies the fixture's device so that only its name changes.
    auto device = std::make_shared<DeviceInfo>(*state.deviceInfo.get());
    device->setDeviceName(std::string(300, 'n'));
    state.deviceInfo.set(device);
    ExportRun run(state, ExportFiles());
    const ExportReport report = run.run(Request(ExportScope::AllRecords));
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.written(), report.planned);
    ASSERT_THAT(NamesIn(location.path()), ::testing::SizeIs(1));
    const std::string folder = NamesIn(location.path()).front();
    EXPECT_LE(folder.size(), 255u);
    // At least the first 200 characters of the name survive in the folder name.
    EXPECT_EQ(folder.rfind(std::string(200, 'n'), 0), 0u);
    // "_info.csv" is 9 bytes, so the device part is cut to 246 bytes, which makes the file name
    // exactly 255.
    const std::string info = std::string(255 - 9, 'n') + "_info.csv";
    EXPECT_TRUE(fs::exists(location / folder / info));
}

// A link planted in the place of the media folder or of a picture is never followed.
TEST(MediaExporter, FollowsNoLinkPlantedInItsWay) {
    TempDir source, target, elsewhere;
    WriteFile(source / "a", "new A");
    const std::vector<MediaExporter::Item> items = {{(source / "a").string(), "IMG_A.JPG"}};

    // Photos is a link to another folder; the copy must fail rather than write through it.
    fs::create_directory_symlink(elsewhere.path(), target / "Photos");
    const auto throughFolder =
        MediaExporter::CopyInto(target.path().string(), "Photos", items, true);
    ASSERT_EQ(throughFolder.entries.size(), 1u);
    EXPECT_EQ(throughFolder.entries[0].status, ExportStatus::Failed);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    fs::remove(target / "Photos");
    fs::create_directories(target / "Photos");
    WriteFile(elsewhere / "victim", "keep");
    // A link stands at the picture's own name. It counts as already there, and its target keeps
    // its bytes.
    fs::create_symlink(elsewhere / "victim", target / "Photos" / "IMG_A.JPG");
    const auto throughFile = MediaExporter::CopyInto(target.path().string(), "Photos", items, true);
    ASSERT_EQ(throughFile.entries.size(), 1u);
    EXPECT_EQ(throughFile.entries[0].status, ExportStatus::AlreadyThere);
    EXPECT_EQ(Slurp(elsewhere / "victim"), "keep");
    EXPECT_THAT(NamesIn(target / "Photos"), ElementsAre("IMG_A.JPG"));
}

// A stop request ends a copy under way; nothing of it is left.
TEST(MediaExporter, AStoppedCopyLeavesNothing) {
    TempDir source, target;
    WriteFile(source / "big", std::string(1 << 20, 'x'));
    std::stop_source stop;
    // Stop is requested before either call, so both must end without leaving a copy.
    stop.request_stop();
    EXPECT_EQ(MediaExporter::CopyFileWithoutReplacing(
                  (source / "big").string(), (target / "IMG.JPG").string(), stop.get_token()),
              ExportStatus::Failed);
    const auto result =
        MediaExporter::CopyInto(target.path().string(), "Photos",
                                {{(source / "big").string(), "IMG.JPG"}}, true, stop.get_token());
    // CopyInto reports stopped with no entries; the Photos folder is created but stays empty.
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.entries.empty());
    EXPECT_THAT(NamesIn(target.path()), ElementsAre("Photos"));
    EXPECT_TRUE(fs::is_empty(target / "Photos"));
}

TEST(MediaExporter, LeavesFilesAlreadyThereAndCopiesTheRest) {
    TempDir source, target;
    WriteFile(source / "a", "new A");
    WriteFile(source / "b", "new B");
    // A named pipe as a source; opening it for reading would block without a writer.
    ASSERT_EQ(::mkfifo((source / "fifo").c_str(), 0600), 0);
    fs::create_directories(target / "Photos");
    WriteFile(target / "Photos" / "IMG_A.JPG", "the user's own file");

    // Four cases: a name already taken, a name holding "../", a missing source and the pipe.
    const std::vector<MediaExporter::Item> items = {
        {(source / "a").string(), "IMG_A.JPG"},
        {(source / "b").string(), "../IMG_B.JPG"},
        {(source / "missing").string(), "IMG_C.JPG"},
        {(source / "fifo").string(), "IMG_D.JPG"},  // must not hang the export
    };
    const auto result = MediaExporter::CopyInto(target.path().string(), "Photos", items, true);
    ASSERT_EQ(result.entries.size(), 4u);
    EXPECT_FALSE(result.stopped);
    const fs::path photos = target / "Photos";
    struct Expect {
        std::string name;
        ExportStatus status;
    } expected[] = {{"IMG_A.JPG", ExportStatus::AlreadyThere},
                    {"_._IMG_B.JPG", ExportStatus::Written},
                    {"IMG_C.JPG", ExportStatus::Failed},
                    {"IMG_D.JPG", ExportStatus::Failed}};
    for (std::size_t i = 0; i < 4; ++i) {
        // Entry paths are the target paths even for failed items; "../" became "_._".
        EXPECT_EQ(result.entries[i].path, (photos / expected[i].name).string());
        EXPECT_EQ(result.entries[i].status, expected[i].status) << expected[i].name;
    }
    EXPECT_EQ(Slurp(photos / "IMG_A.JPG"), "the user's own file");
    EXPECT_EQ(Slurp(photos / "_._IMG_B.JPG"), "new B");
    // Nothing half-written or temporary is left.
    EXPECT_THAT(NamesIn(photos), ElementsAre("IMG_A.JPG", "_._IMG_B.JPG"));

    // A second export into the same folder replaces nothing.
    WriteFile(source / "b", "changed B");
    const auto again = MediaExporter::CopyInto(target.path().string(), "Photos", items, true);
    EXPECT_EQ(again.entries[1].status, ExportStatus::AlreadyThere);
    EXPECT_EQ(Slurp(photos / "_._IMG_B.JPG"), "new B");

    // Without items and without createWhenEmpty no folder appears; a file in the folder's
    // place is a failure.
    EXPECT_TRUE(
        MediaExporter::CopyInto(target.path().string(), "Videos", {}, false).entries.empty());
    EXPECT_FALSE(fs::exists(target / "Videos"));
    // A plain file in the folder's place gives one Failed entry for the whole set rather than one
    // per item.
    WriteFile(target / "Videos", "in the way");
    const auto blocked = MediaExporter::CopyInto(target.path().string(), "Videos", items, true);
    ASSERT_EQ(blocked.entries.size(), 1u);
    EXPECT_EQ(blocked.entries[0].status, ExportStatus::Failed);
}

TEST_F(ExportRunTest, RunsOnItsOwnThreadOneAtATimeAndStopsWhenCancelled) {
    ExportRun run(state, ExportFiles());
    auto listener = std::make_shared<RecordingListener>();
    listener->holdFirstStep = true;
    // start returns at once and runs the export on another thread, where the listener holds it at
    // its first step.
    ASSERT_TRUE(run.start(Request(ExportScope::AllRecords), listener));
    // Blocks until the export thread sits inside the first progress call.
    listener->entered.get_future().wait();
    EXPECT_TRUE(run.isRunning());
    // A second start is refused while one is running.
    EXPECT_FALSE(
        run.start(Request(ExportScope::AllRecords), std::make_shared<RecordingListener>()));

    // Cancel comes while the run is held; only then is it released, and wait returns when it has
    // ended.
    run.cancel();
    listener->release.set_value();
    run.wait();
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(listener->finishedCount, 1);
    EXPECT_TRUE(listener->report.cancelled);
    // The step under way when the stop came is finished; nothing after it is started.
    EXPECT_THAT(FileNames(listener->report.entries), ElementsAre("SMS.csv"));
    EXPECT_THAT(NamesIn(location / folderName), ElementsAre("SMS.csv"));
    EXPECT_EQ(listener->report.written(), 1u);
    EXPECT_EQ(listener->report.planned, 7u);
    // Each planned file the stop left unwritten is named.
    const std::vector<std::string>& notReached = listener->report.notReachedNames;
    // Every planned output was either written or is named as not reached; media are named by
    // folder and file.
    EXPECT_EQ(notReached.size() + listener->report.written(), listener->report.planned);
    for (const char* name : {"Addressbook.csv", "Map.csv", "WhatsApp.csv", "Photos/IMG_0001.JPG", "Videos/IMG_0002.MOV"})
        EXPECT_THAT(notReached, ::testing::Contains(std::string(name)));

    auto second = std::make_shared<RecordingListener>();
    // After the cancelled run, a new start is accepted and runs to its end: fifteen entries, seven
    // of them written.
    ASSERT_TRUE(run.start(Request(ExportScope::AllRecords), second));
    run.wait();
    EXPECT_FALSE(second->report.cancelled);
    EXPECT_EQ(second->report.entries.size(), 15u);
    EXPECT_EQ(second->report.written(), 7u);
}
