#include "app/MediaSniffer.h"
#include "app/PhotoBrowserLists.h"
#include "app/WorkingFolder.h"
#include "common/Log.h"
#include "common/TemporaryFiles.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "records/Photo.h"
#include "records/SameFile.h"
#include "records/Video.h"
#include "services/DcimService.h"

#include "RecordingWindow.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using testsupport::BackupBuilder;
using testsupport::BackupLayout;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The first bytes of real files of each kind, with a little body behind them.
const Bytes kJfif = Join({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10},
                          Text("JFIF"),
                          {0x00, 0x01, 0x01, 0x00, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00},
                          Text("jfif body"),
                          {0xFF, 0xD9}});
const Bytes kExif = Join({{0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE},
                          Text("Exif"),
                          {0x00, 0x00},
                          Text("MM"),
                          {0x00, 0x2A, 0x00, 0x00, 0x00, 0x08},
                          Text("exif body"),
                          {0xFF, 0xD9}});
const Bytes kPng = Join(
    {{0x89}, Text("PNG"), {0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D}, Text("IHDR png body")});
const Bytes kQuickTime = Join(
    {{0x00, 0x00, 0x00, 0x14}, Text("ftypqt  "), {0x00, 0x00, 0x00, 0x00}, Text("qt  moov body")});
const Bytes kMp4 = Join({{0x00, 0x00, 0x00, 0x18}, Text("ftypisom"), Text("mp4 body")});
// A file type box of the given size, major brand and compatible brands, with a body behind it.
Bytes FileType(std::uint8_t size, std::string_view major, std::string_view compatible = "",
               std::string_view body = "body") {
    return Join({{0x00, 0x00, 0x00, size}, Text("ftyp"), Text(major), {0x00, 0x00, 0x00, 0x00},
                 Text(compatible), Text(body)});
}
// The start of a camera photo of iOS 11 and later, and of a film a phone saved as MPEG-4.
const Bytes kHeic = FileType(0x18, "heic", "mif1heic", "heic meta body");
const Bytes kHevcQuickTime = FileType(0x14, "qt  ", "qt  ", "hvc1 moov body");
const Bytes kSqlite = Join({Text("SQLite format 3"), {0x00}, Text("db body")});

struct Scan {
    TempDir dir;
    BackupBuilder backup;
    WorkingFolder folder;
    BrimleyAppDelegate record;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();

    explicit Scan(BackupLayout layout = BackupLayout::Flat)
        : backup(dir.path() / "backup", layout), folder((dir.path() / "work").string()) {
        backup.writePlists();
        record.BACKUP_DIRECTORY.set(backup.folder().string());
        record._RecoverMode = 1;
        // As the results screen leaves it when a scan starts: deleted records only.
        record.onlyRecovered = true;
    }
    MediaSniffer::Outcome run(DataType type = DataType::DataTypeAll, std::stop_token stop = {}) {
        return MediaSniffer(record, *window, folder).run(type, stop);
    }
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, Bytes> Tree(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadAll(entry.path().string());
    return files;
}

}  // namespace

TEST(SniffMediaKind, TellsKindsByTheirFirstBytes) {
    const struct {
        const char* name;
        Bytes bytes;
        MediaKind kind;
    } cases[] = {
        {"JFIF JPEG", kJfif, MediaKind::JfifImage},
        {"Exif JPEG", kExif, MediaKind::ExifImage},
        {"PNG", kPng, MediaKind::PngImage},
        {"QuickTime", kQuickTime, MediaKind::QuickTimeFilm},
        {"MPEG-4 isom", kMp4, MediaKind::Mpeg4Film},
        {"MPEG-4 mp42", FileType(0x18, "mp42", "mp41isom"), MediaKind::Mpeg4Film},
        {"MPEG-4 iso2", FileType(0x14, "iso2", "avc1"), MediaKind::Mpeg4Film},
        {"MPEG-4 avc1", FileType(0x10, "avc1"), MediaKind::Mpeg4Film},
        {"iTunes M4V", FileType(0x18, "M4V ", "M4A mp42"), MediaKind::M4vFilm},
        {"HEIC", kHeic, MediaKind::HeifImage},
        {"HEIC of an image sequence", FileType(0x18, "hevc", "msf1hevc"), MediaKind::HeifImage},
        {"HEIF heix", FileType(0x14, "heix", "mif1"), MediaKind::HeifImage},
        {"HEIF told by its compatible brand", FileType(0x18, "mif1", "MiHEheic"), MediaKind::HeifImage},
        {"unknown major brand, HEIC compatible", FileType(0x18, "abcd", "MiHBheic"), MediaKind::HeifImage},
        {"HEVC QuickTime film", kHevcQuickTime, MediaKind::QuickTimeFilm},
        {"unknown brands", FileType(0x18, "abcd", "efghijkl"), MediaKind::Other},
        {"a compatible brand past the box is not read", FileType(0x10, "abcd", "heic"), MediaKind::Other},
        {"a box too short for its brand", FileType(0x08, "heic"), MediaKind::Other},
        {"HEIC cut inside its brand", Bytes(kHeic.begin(), kHeic.begin() + 11), MediaKind::Other},
        {"SQLite", kSqlite, MediaKind::SqliteFile},
        {"JFIF cut before its zero byte", Bytes(kJfif.begin(), kJfif.begin() + 10),
         MediaKind::Other},
        {"JFIF cut just after it", Bytes(kJfif.begin(), kJfif.begin() + 11), MediaKind::JfifImage},
        {"Exif cut before its second zero", Bytes(kExif.begin(), kExif.begin() + 11),
         MediaKind::Other},
        {"PNG cut to three bytes", Bytes(kPng.begin(), kPng.begin() + 3), MediaKind::Other},
        {"PNG cut to four bytes", Bytes(kPng.begin(), kPng.begin() + 4), MediaKind::PngImage},
        {"nothing", {}, MediaKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SniffMediaKind(c.bytes.data(), c.bytes.size()), c.kind) << c.name;
}

// Every picture and film of the backup is listed where the backup keeps it, under a name of
// its number with its own kind's suffix (the backup has no file list here); nothing is copied.
TEST(MediaSniffer, ListsEveryImageAndFilmOfTheBackupWhereItLiesAndEachOnce) {
    for (BackupLayout layout : {BackupLayout::Flat, BackupLayout::Sharded}) {
        SCOPED_TRACE(layout == BackupLayout::Flat ? "flat" : "sharded");
        Scan scan(layout);
        const std::map<std::string, Bytes> sources = {
            {"Media/DCIM/100APPLE/IMG_0001.JPG", kJfif},
            {"Media/DCIM/100APPLE/IMG_0002.JPG", kExif},
            {"Media/DCIM/100APPLE/IMG_0003.PNG", kPng},
            {"Media/DCIM/100APPLE/IMG_0004.MOV", kQuickTime},
            {"Media/DCIM/100APPLE/IMG_0005.MP4", kMp4},
            {"Media/DCIM/100APPLE/IMG_0006.HEIC", kHeic},
            {"Media/PhotoData/Photos.sqlite", kSqlite},
            {"Media/empty", {}},
        };
        std::map<std::string, Bytes> backupFiles;
        for (const auto& [path, bytes] : sources)
            backupFiles[scan.backup.addFile("CameraRollDomain", path, bytes).string()] = bytes;
        const auto backupBefore = Tree(scan.backup.folder());

        EXPECT_EQ(scan.run(), MediaSniffer::Outcome::Finished);

        EXPECT_EQ(scan.record.PhotosCount.load(), 4);
        EXPECT_EQ(scan.record.VideosCount.load(), 2);
        const auto photos = scan.record.Photos.snapshot();
        ASSERT_EQ(photos.size(), 4u);
        EXPECT_EQ(scan.record.AllPhotosContent.snapshot(), photos);  // the same objects
        std::map<Bytes, std::string> suffixes;
        std::set<std::string> numbers;
        for (const auto& photo : photos) {
            EXPECT_EQ(photo->isChecked(), 0);
            // The backup's own file, found where the backup keeps it.
            ASSERT_EQ(backupFiles.count(*photo->PhotoUrl()), 1u) << *photo->PhotoUrl();
            EXPECT_EQ(photo->CopiedFrom(), SameFileKey(*photo->PhotoUrl()));
            const std::string& name = *photo->PhotoName();
            suffixes[backupFiles[*photo->PhotoUrl()]] = name.substr(name.find('.'));
            numbers.insert(name.substr(0, name.find('.')));
        }
        EXPECT_EQ(suffixes, (std::map<Bytes, std::string>{
                                {kJfif, ".JPG"}, {kExif, ".JPG"}, {kPng, ".PNG"}, {kHeic, ".HEIC"}}));
        EXPECT_EQ(numbers, (std::set<std::string>{"IMG_1", "IMG_2", "IMG_3", "IMG_4"}));

        const auto videos = scan.record.Videos.snapshot();
        ASSERT_EQ(videos.size(), 2u);
        EXPECT_EQ(scan.record.AllVideosContent.snapshot(), videos);
        std::map<Bytes, std::string> films;
        for (const auto& video : videos) {
            ASSERT_EQ(backupFiles.count(*video->VideoUrl()), 1u) << *video->VideoUrl();
            EXPECT_EQ(video->VideoImage(), "video-thumbnail.png");
            films[backupFiles[*video->VideoUrl()]] = *video->VideoName();
        }
        const bool quickTimeFirst = films[kQuickTime] < films[kMp4];
        EXPECT_EQ(films, (std::map<Bytes, std::string>{
                             {kQuickTime, quickTimeFirst ? "MOV_1.MOV" : "MOV_2.MOV"},
                             {kMp4, quickTimeFirst ? "MOV_2.MP4" : "MOV_1.MP4"}}));

        // Nothing was written, neither in the working folder nor in the backup.
        EXPECT_EQ(Tree(scan.folder.path()).size(), 0u);
        EXPECT_EQ(Tree(scan.backup.folder()), backupBefore);

        const auto lines = scan.window->statusLines();
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines.front(), "Recovering Photos & Videos... ");
        for (std::size_t i = 1; i <= 6; ++i) EXPECT_EQ(lines[i].rfind("Retrieving ", 0), 0u);
        EXPECT_EQ(lines.back(), "Recovering\u2026 please note this may take a few minutes.");
        const auto calls = scan.window->texts();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "updatePhotosUI"), 4);
        EXPECT_EQ(
            std::vector<std::string>(calls.end() - 6, calls.end()),
            (std::vector<std::string>{"markTabButtonSelected 107", "onTabSelectionChanged 107",
                                      "onAppsSelectionChanged 107", "toogleChanged",
                                      "updateTabButtons", "refreshTabButtons"}));
    }
}

// A picture reached through a link that leads out of the backup folder is not the backup's and
// is never copied; one linked from inside is.
TEST(MediaSniffer, LinksOutOfTheBackupAreNotFollowed) {
    Scan scan;
    const fs::path outside = scan.dir.path() / "outside";
    fs::create_directories(outside / "ab");
    const auto write = [](const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write(outside / "picture", kJfif);
    write(outside / "ab" / ("ab" + std::string(38, '1')), kPng);
    write(scan.backup.folder() / "inside-picture", kExif);
    fs::create_symlink(outside / "picture", scan.backup.folder() / std::string(40, '2'));
    fs::create_directory_symlink(outside / "ab", scan.backup.folder() / "ab");
    fs::create_symlink("inside-picture", scan.backup.folder() / std::string(40, '3'));

    EXPECT_EQ(scan.run(), MediaSniffer::Outcome::Finished);
    std::multiset<Bytes> copied;
    for (const auto& photo : scan.record.Photos.snapshot())
        copied.insert(ReadAll(*photo->PhotoUrl()));
    EXPECT_EQ(copied, (std::multiset<Bytes>{kExif, kExif}));
}

// Without a working folder (a file in its place, a full disk) no photo is lost: nothing of them
// is kept there.
TEST(MediaSniffer, AScanWithoutAWorkingFolderListsEveryPhoto) {
    Scan scan;
    std::ofstream(scan.dir.path() / "blocked") << "a file where the working folder's parent belongs";
    WorkingFolder unusable((scan.dir.path() / "blocked" / "work").string());
    scan.backup.addFile("CameraRollDomain", "Media/a.JPG", kJfif);
    scan.backup.addFile("CameraRollDomain", "Media/b.HEIC", kHeic);
    scan.backup.addFile("CameraRollDomain", "Media/c.MP4", kMp4);

    EXPECT_EQ(MediaSniffer(scan.record, *scan.window, unusable).run(DataType::DataTypePhotosVideos),
              MediaSniffer::Outcome::Finished);

    EXPECT_EQ(scan.record.Photos.size(), 2u);
    EXPECT_EQ(scan.record.PhotosCount.load(), 2);
    EXPECT_EQ(scan.record.Videos.size(), 1u);
    for (const auto& photo : scan.record.Photos.snapshot())
        EXPECT_FALSE(ReadAll(*photo->PhotoUrl()).empty()) << *photo->PhotoUrl();
}

// A program ending at once removes its working folder while the step may still run; the step
// writes nothing there, so nothing can appear in it while it is being taken away. Run in a
// child process: the end cannot be undone.
TEST(MediaSnifferDeathTest, NothingIsWrittenToTheWorkingFolderWhileTheProgramEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Scan scan;
            scan.backup.addFile("CameraRollDomain", "Media/a.JPG", kJfif);
            struct EndingWindow : RecordingWindow {
                WorkingFolder* folder = nullptr;
                void updateStatus(std::int32_t code, const std::string& message) override {
                    if (code == 1) {
                        TemporaryFiles::removeAll();
                        // As a removal still under way would leave it, for the moment.
                        fs::create_directories(folder->photosDirectory());
                    }
                    RecordingWindow::updateStatus(code, message);
                }
            };
            auto window = std::make_shared<EndingWindow>();
            window->folder = &scan.folder;
            MediaSniffer(scan.record, *window, scan.folder).run(DataType::DataTypePhotosVideos);
            const bool nothingWritten = fs::is_empty(scan.folder.photosDirectory());
            std::exit(nothingWritten ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MediaSniffer, FastRecoveryOnlyRecreatesTheFolder) {
    Scan scan;
    scan.record._RecoverMode = 0;
    scan.backup.addFile("CameraRollDomain", "Media/a.JPG", kJfif);
    scan.record.Photos.append(std::make_shared<Photo>());  // what clearing left is kept
    ASSERT_TRUE(scan.folder.recreate());
    std::ofstream(scan.folder.photosDirectory() + "/IMG_9.JPG") << "earlier scan";

    EXPECT_EQ(scan.run(), MediaSniffer::Outcome::Finished);
    EXPECT_FALSE(fs::exists(scan.folder.photosDirectory() + "/IMG_9.JPG"));
    EXPECT_TRUE(fs::is_directory(scan.folder.videosDirectory()));
    EXPECT_EQ(scan.record.Photos.size(), 1u);
    EXPECT_EQ(scan.record.PhotosCount.load(), 0);
    EXPECT_TRUE(scan.window->statusLines().empty());
}

TEST(MediaSniffer, OtherDataTypesAndEmptyBackupsFindNothing) {
    {
        Scan scan;
        scan.backup.addFile("CameraRollDomain", "Media/a.JPG", kJfif);
        EXPECT_EQ(scan.run(DataType::DataTypeSMS), MediaSniffer::Outcome::Finished);
        EXPECT_TRUE(scan.window->texts().empty());
        EXPECT_TRUE(fs::is_empty(scan.folder.path()));  // not even recreated
    }
    {
        Scan scan;
        fs::remove(scan.backup.folder() / "Info.plist");
        fs::remove(scan.backup.folder() / "Manifest.plist");
        scan.run();
        EXPECT_EQ(scan.record.PhotosCount.load(), 0);
        EXPECT_EQ(scan.record.VideosCount.load(), 0);
        for (const std::string& line : scan.window->statusLines())
            EXPECT_EQ(line.find("Photos & Videos"), std::string::npos);
    }
}

TEST(MediaSniffer, CancellingStopsBetweenFilesWithTheCountsRight) {
    // Cancelled by the stop button (the record's flag) after the first copy, or by the scan
    // thread's stop token before the files are looked at.
    for (bool byFlag : {true, false}) {
        SCOPED_TRACE(byFlag ? "flag" : "stop token");
        Scan scan;
        for (const char* name : {"Media/a.JPG", "Media/b.JPG", "Media/c.JPG"})
            scan.backup.addFile("CameraRollDomain", name, kJfif);
        struct CancellingWindow : RecordingWindow {
            BrimleyAppDelegate* record = nullptr;
            void updatePhotosUI() override {
                RecordingWindow::updatePhotosUI();
                record->IsCancelFlag = true;
            }
        };
        auto window = std::make_shared<CancellingWindow>();
        window->record = &scan.record;
        std::stop_source stop;
        if (!byFlag) stop.request_stop();

        const auto outcome = MediaSniffer(scan.record, *window, scan.folder)
                                 .run(DataType::DataTypeAll, stop.get_token());
        EXPECT_EQ(outcome, MediaSniffer::Outcome::Cancelled);
        EXPECT_EQ(scan.record.PhotosCount.load(), byFlag ? 1 : 0);
        EXPECT_EQ(scan.record.Photos.size(), byFlag ? 1u : 0u);
        const auto calls = window->texts();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateTabButtons"), 0);
    }
}

// A file that both the photo and video step and the photo library find is listed once, as the
// library has it (its own name, in the trash or not); a file only the step found keeps its copy.
// The counts, the lists and the browser's lists agree with the number of distinct files.
TEST(MediaSniffer, AFileOfThePhotoLibraryIsListedOnce) {
    Scan scan;
    // The folder as a user may name it, with a trailing slash.
    scan.record.BACKUP_DIRECTORY.set(scan.backup.folder().string() + "/");
    const char* kCameraRoll = "CameraRollDomain";
    {
        auto library = testsupport::FixtureDatabase::FromSchema(
            scan.backup.pathFor(kCameraRoll, "Media/PhotoData/Photos.sqlite"), "photos.sql");
        std::int64_t pk = 0;
        for (const auto& [file, trashed] : {std::pair{"IMG_0001.JPG", 0}, {"IMG_0002.JPG", 1},
                                            {"IMG_0003.MOV", 0}})
            library.insert("ZGENERICASSET", {{"Z_PK", ++pk},
                                             {"ZDIRECTORY", "DCIM/100APPLE"},
                                             {"ZFILENAME", file},
                                             {"ZTRASHEDSTATE", trashed}});
        library.close();
    }
    scan.backup.addFile(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", kJfif);
    scan.backup.addFile(kCameraRoll, "Media/DCIM/100APPLE/IMG_0002.JPG", kPng);
    scan.backup.addFile(kCameraRoll, "Media/DCIM/100APPLE/IMG_0003.MOV", kQuickTime);
    const fs::path stray = scan.backup.addFile("AppDomain-com.example.app", "Documents/a.jpg", kJfif);

    ASSERT_EQ(scan.run(), MediaSniffer::Outcome::Finished);
    ASSERT_EQ(scan.record.Photos.size(), 3u);
    ASSERT_EQ(scan.record.Videos.size(), 1u);

    auto device = std::make_shared<DeviceInfo>();
    device->setBackupLocation(scan.backup.folder().string());
    scan.record.deviceInfo.set(device);
    scan.record.RecoverType = 1;
    DcimService().RecoverFromIOSBackup(testsupport::ContextFor(scan.record));

    const auto names = [](const auto& list, auto name) {
        std::set<std::string> found;
        for (const auto& item : list.snapshot()) found.insert(((*item).*name)().value_or(""));
        return found;
    };
    const auto photos = scan.record.Photos.snapshot();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0]->CopiedFrom(), SameFileKey(stray.string()));
    EXPECT_EQ(photos[1]->PhotoName(), "IMG_0001.JPG");
    EXPECT_EQ(names(scan.record.DeletedPhotos, &Photo::PhotoName),
              (std::set<std::string>{"IMG_0002.JPG"}));
    EXPECT_EQ(scan.record.AllPhotosContent.snapshot(), photos);
    EXPECT_EQ(scan.record.PhotosCount.load(), 2);
    EXPECT_EQ(scan.record.DeletedPhotosCount.load(), 1);
    // The film is not in the trash: listed once, as an existing one, by its library entry.
    const auto videos = scan.record.Videos.snapshot();
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]->VideoName(), "IMG_0003.MOV");
    EXPECT_EQ(scan.record.AllVideosContent.snapshot(), videos);
    EXPECT_EQ(scan.record.VideosCount.load(), 1);
    EXPECT_TRUE(scan.record.DeletedVideos.empty());
    EXPECT_EQ(scan.record.DeletedVideosCount.load(), 0);

    // What the browser shows, and the export copies.
    PhotoBrowserLists::rebuild(scan.record);
    EXPECT_EQ(scan.record.AllPhotos.size(), 3u);
    EXPECT_EQ(scan.record._AllVideos.size(), 1u);
}

// A camera roll of today: a HEIC photo, a JPEG, a PNG, a HEVC film and an MPEG-4 one, and a
// photo in the library's trash. Every file is listed once under the library's name; the trashed
// photo counts as deleted and is not listed as existing too. Both layouts of the library are
// read: ZGENERICASSET (iOS 11) and ZASSET (iOS 14 and later).
TEST(MediaSniffer, ACameraRollOfEveryFormatIsCountedAsTheLibraryHasIt) {
    const struct {
        const char* schema;
        const char* assetTable;
    } libraries[] = {{"photos-ios11.sql", "ZGENERICASSET"}, {"photos-ios14.sql", "ZASSET"}};
    const char* kCameraRoll = "CameraRollDomain";
    const struct {
        const char* file;
        const Bytes* bytes;
        int trashed;
    } roll[] = {{"IMG_0001.HEIC", &kHeic, 0},         {"IMG_0002.JPG", &kExif, 0},
                {"IMG_0003.PNG", &kPng, 0},           {"IMG_0004.MOV", &kHevcQuickTime, 0},
                {"IMG_0005.MP4", &kMp4, 0},           {"IMG_0006.JPG", &kJfif, 1}};
    for (const auto& library : libraries) {
        SCOPED_TRACE(library.schema);
        Scan scan;
        {
            auto db = testsupport::FixtureDatabase::FromSchema(
                scan.backup.pathFor(kCameraRoll, "Media/PhotoData/Photos.sqlite"), library.schema);
            std::int64_t pk = 0;
            for (const auto& item : roll)
                db.insert(library.assetTable, {{"Z_PK", ++pk},
                                               {"ZDIRECTORY", "DCIM/100APPLE"},
                                               {"ZFILENAME", item.file},
                                               {"ZTRASHEDSTATE", item.trashed},
                                               {"ZDATECREATED", 600000000.0 + static_cast<double>(pk)},
                                               {"ZMODIFICATIONDATE", 600000000.0}});
            db.close();
        }
        for (const auto& item : roll)
            scan.backup.addFile(kCameraRoll, std::string("Media/DCIM/100APPLE/") + item.file, *item.bytes);

        ASSERT_EQ(scan.run(), MediaSniffer::Outcome::Finished);
        EXPECT_EQ(scan.record.PhotosCount.load(), 4);  // as the contents alone tell
        EXPECT_EQ(scan.record.VideosCount.load(), 2);
        auto device = std::make_shared<DeviceInfo>();
        device->setBackupLocation(scan.backup.folder().string());
        scan.record.deviceInfo.set(device);
        scan.record.RecoverType = 1;
        DcimService().RecoverFromIOSBackup(testsupport::ContextFor(scan.record));

        const auto names = [](const auto& list, auto name) {
            std::multiset<std::string> found;
            for (const auto& item : list.snapshot()) found.insert(((*item).*name)().value_or(""));
            return found;
        };
        EXPECT_EQ(names(scan.record.Photos, &Photo::PhotoName),
                  (std::multiset<std::string>{"IMG_0001.HEIC", "IMG_0002.JPG", "IMG_0003.PNG"}));
        EXPECT_EQ(names(scan.record.DeletedPhotos, &Photo::PhotoName),
                  (std::multiset<std::string>{"IMG_0006.JPG"}));
        EXPECT_EQ(names(scan.record.Videos, &Video::VideoName),
                  (std::multiset<std::string>{"IMG_0004.MOV", "IMG_0005.MP4"}));
        EXPECT_TRUE(scan.record.DeletedVideos.empty());
        EXPECT_EQ(scan.record.PhotosCount.load(), 3);
        EXPECT_EQ(scan.record.DeletedPhotosCount.load(), 1);
        EXPECT_EQ(scan.record.VideosCount.load(), 2);
        EXPECT_EQ(scan.record.DeletedVideosCount.load(), 0);
        PhotoBrowserLists::rebuild(scan.record);
        EXPECT_EQ(scan.record.AllPhotos.size(), 4u);
        EXPECT_EQ(scan.record._AllVideos.size(), 2u);
        // Each names the backup's own file.
        for (const auto& photo : scan.record.AllPhotosContent.snapshot())
            EXPECT_EQ(photo->PhotoUrl()->rfind(scan.backup.folder().string(), 0), 0u) << *photo->PhotoUrl();
    }
}

// Pictures and films outside the photo library (saved from other apps, say) are known only to
// the backup's file list: they take the names the phone gave them, whichever list the backup
// has, two files of one name both keeping it. A file the list does not name is named by its
// number.
TEST(MediaSniffer, PhotosAndVideosTakeTheNamesOfTheBackupFileList) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"Media/DCIM/100APPLE/IMG_0007.JPG", kJfif},
        {"Media/DCIM/101APPLE/IMG_0007.JPG", kExif},  // the same name in another folder
        {"Media/DCIM/100APPLE/IMG_0008.PNG", kPng},
        {"Media/DCIM/100APPLE/IMG_0009.JPG", kJfif},  // not in the list
        {"Media/DCIM/100APPLE/IMG_0010.HEIC", kHeic},
        {"Media/DCIM/100APPLE/IMG_0011.MOV", kHevcQuickTime},
        {"Media/DCIM/100APPLE/IMG_0012.MP4", kMp4},
    };
    for (const bool database : {true, false}) {
        SCOPED_TRACE(database ? "Manifest.db" : "Manifest.mbdb");
        Scan scan;
        std::map<std::string, Bytes> backupFiles;
        for (const auto& [path, bytes] : files)
            backupFiles[scan.backup.addFile("CameraRollDomain", path, bytes).string()] = bytes;
        const std::vector<std::string> unlisted = {"Media/DCIM/100APPLE/IMG_0009.JPG"};
        if (database)
            scan.backup.writeManifestDb(unlisted);
        else
            scan.backup.writeManifestMbdb(unlisted);

        ASSERT_EQ(scan.run(), MediaSniffer::Outcome::Finished);

        std::multimap<std::string, Bytes> named;
        for (const auto& photo : scan.record.Photos.snapshot())
            named.emplace(*photo->PhotoName(), backupFiles.at(*photo->PhotoUrl()));
        for (const auto& video : scan.record.Videos.snapshot())
            named.emplace(*video->VideoName(), backupFiles.at(*video->VideoUrl()));
        ASSERT_EQ(named.size(), 7u);
        const auto only = [&](const std::string& name) {
            return named.count(name) == 1 ? named.find(name)->second : Bytes{};
        };
        EXPECT_EQ(only("IMG_0008.PNG"), kPng);
        EXPECT_EQ(only("IMG_0010.HEIC"), kHeic);
        EXPECT_EQ(only("IMG_0011.MOV"), kHevcQuickTime);
        EXPECT_EQ(only("IMG_0012.MP4"), kMp4);
        EXPECT_EQ(named.count("IMG_0007.JPG"), 2u);
        std::size_t numbered = 0;
        for (const auto& [name, bytes] : named)
            if (name.rfind("IMG_000", 0) != 0 && name.rfind("IMG_001", 0) != 0) {
                ++numbered;
                EXPECT_EQ(bytes, kJfif) << name;
                EXPECT_EQ(name.substr(name.size() - 4), ".JPG") << name;
            }
        EXPECT_EQ(numbered, 1u);
    }
}

// A phone name may be as long as a file name can be (255 bytes): the item keeps it.
TEST(MediaSniffer, APhotoKeepsAPhoneNameAsLongAsAFileNameCanBe) {
    Scan scan;
    std::set<std::string> names;
    for (const std::size_t length : {std::size_t{240}, std::size_t{244}, std::size_t{250}, std::size_t{255}}) {
        const std::string name = std::string(length - 4, 'a' + static_cast<char>(length % 26)) + ".JPG";
        names.insert(name);
        scan.backup.addFile("CameraRollDomain", "Media/DCIM/100APPLE/" + name, kJfif);
    }
    scan.backup.writeManifestMbdb();

    ASSERT_EQ(scan.run(), MediaSniffer::Outcome::Finished);

    std::set<std::string> listed;
    for (const auto& photo : scan.record.Photos.snapshot()) listed.insert(*photo->PhotoName());
    EXPECT_EQ(listed, names);
    EXPECT_EQ(Tree(scan.folder.path()).size(), 0u);
}

// A file list whose Files table is a view is not read (a view's rows are made by the file's
// own SQL, which may never end), nor one that is no SQLite file: the photos are listed under names
// of their numbers, and the list is named among the damaged databases in words, with no raw
// complaint of SQLite's in the log.
TEST(MediaSniffer, AFileListThatCannotBeReadIsNamedAndNotRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* says;
    };
    const Case cases[] = {
        {"its table a view",
         [](const fs::path& list) {
             sqlite3* manifest = nullptr;
             ASSERT_EQ(sqlite3_open(list.c_str(), &manifest), SQLITE_OK);
             const int changed = sqlite3_exec(
                 manifest, "ALTER TABLE Files RENAME TO ListedFiles; CREATE VIEW Files AS SELECT * FROM ListedFiles",
                 nullptr, nullptr, nullptr);
             sqlite3_close(manifest);
             ASSERT_EQ(changed, SQLITE_OK);
         },
         "its table Files is a view"},
        {"no SQLite file",
         [](const fs::path& list) {
             std::ofstream out(list, std::ios::trunc | std::ios::binary);
             out << std::string(8192, 'x');
         },
         "it is no database that can be read (file is not a database)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scan scan;
        scan.backup.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0007.JPG", kJfif);
        scan.backup.writeManifestDb();
        c.damage(scan.backup.folder() / "Manifest.db");

        const Log::Capture capture;
        ASSERT_EQ(scan.run(), MediaSniffer::Outcome::Finished);
        const std::string log = capture.text();

        const auto photos = scan.record.Photos.snapshot();
        ASSERT_EQ(photos.size(), 1u);
        EXPECT_EQ(*photos[0]->PhotoName(), "IMG_1.JPG");
        const auto problems = scan.record.DatabaseProblems.snapshot();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0]->fileName, "Manifest.db");
        EXPECT_NE(problems[0]->what.find(c.says), std::string::npos) << problems[0]->what;
        EXPECT_EQ(log.find("query failed"), std::string::npos) << log;
    }
}
