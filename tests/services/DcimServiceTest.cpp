/*
 * Builds throwaway iOS backups and checks how DcimService sorts their photo library into existing
 * and recovered photos and videos. Each backup holds a SQLite photo library plus media and
 * thumbnail files. LibrarySchema describes the tables a library version uses, and SchemaText and
 * WriteLibrary turn it and a list of Asset rows into that database. Each test then points the
 * fixture's record and device at the folder through useBackup and runs RecoverFromIOSBackup. The
 * Listed helpers flatten the resulting shared lists into sorted values, so the order in which the
 * service appends items does not matter. The fixture's CountingWindow counts the refreshes the
 * service asks for, which several tests check.
 */
#include "services/DcimService.h"

#include "CountingWindow.h"
#include "database/SqliteConnection.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Dcmi.h"
#include "records/DeviceInfo.h"
#include "records/Photo.h"
#include "records/Video.h"
#include "support/BackupBuilder.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::ContextFor;

using testsupport::BackupBuilder;
using testsupport::BackupLayout;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

// Backup domains that hold the library and media files; kLibraryPath is the library's path inside
// its domain.
constexpr const char* kCameraRoll = "CameraRollDomain";
constexpr const char* kMedia = "MediaDomain";
constexpr const char* kLibraryPath = "Media/PhotoData/Photos.sqlite";
// Prefix that the thumbnail paths below extend with an asset's directory and file name.
constexpr const char* kThumbnails = "Media/PhotoData/Thumbnails/V2/";
// The device's identifier; a backup folder whose name starts with it counts as another backup of
// this device in the test of other backups.
constexpr const char* kDeviceId = "0123456789abcdef0123456789abcdef01234567";

// The first bytes of real files: a JFIF JPEG, a PNG with its IHDR chunk, a QuickTime film.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                     0x01, 0x01, 0x00, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00, 0xFF, 0xD9};
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D',
                    'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 6, 0,    0,   0};
const Bytes kQuickTime = {0, 0, 0,   0x14, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0,   0,
                          0, 0, 'q', 't',  ' ', ' ', 0,   0,   0,   8,   'm', 'o', 'o', 'v'};

// How a library keeps its album membership: the join table and its two columns.
struct LibrarySchema {
    // Passed to testsupport::LoadSchema; only "photos.sql" is ever rewritten by SchemaText.
    const char* schemaFile;
    const char* joinTable;  // nullptr: no join table (iOS 4) or one the statements ignore
    const char* albumColumn;
    const char* assetColumn;
    // When false, WriteLibrary writes no ZTRASHEDSTATE value, so an asset's trashed field is
    // dropped.
    bool hasTrashedState;
    bool iOS4Table;  // the assets are rows of table Photo
    // Only kIOS14 overrides it; iOS 4 rows go to table Photo whatever this holds.
    const char* assetTable = "ZGENERICASSET";
};

const LibrarySchema kIOS4 = {"photos-ios4.sql", nullptr, nullptr, nullptr, false, true};
const LibrarySchema kZ8 = {"photos-ios6.sql", "Z_8ASSETS", "Z_8ALBUMS", "Z_14ASSETS", false, false};
// kZ15 keeps photos.sql's own names, so SchemaText's replacements change nothing for it.
const LibrarySchema kZ15 = {"photos.sql", "Z_15ASSETS", "Z_15ALBUMS", "Z_22ASSETS", true, false};
const LibrarySchema kIOS10 = {"photos-ios10.sql", "Z_20ASSETS", "Z_20ALBUMS", "Z_27ASSETS", true, false};
// iOS 14 and later: the asset table is ZASSET; the album join tables are left out.
const LibrarySchema kIOS14 = {"photos-ios14.sql", nullptr, nullptr, nullptr, true, false, "ZASSET"};

// The iOS 9 library with its join table renamed to another model version's names.
LibrarySchema RenamedJoin(const char* table, const char* albums, const char* assets) {
    // Always built on photos.sql, so the result keeps the trashed column and SchemaText renames
    // its Z_15 and Z_22 names.
    return {"photos.sql", table, albums, assets, true, false};
}
const LibrarySchema kZ16 = RenamedJoin("Z_16ASSETS", "Z_16ALBUMS", "Z_23ASSETS");

struct Asset {
    // Also written as the asset column of each join row.
    std::int64_t pk;
    // nullopt becomes an SQL NULL column value in WriteLibrary.
    OptString directory;
    OptString file;
    // Any nonzero value marks the asset trashed, but only where the schema has the trashed column.
    std::int64_t trashed = 0;
    // WriteLibrary adds join rows for albums 1 through this count; 0 leaves the asset in no album,
    // and schemas without a join table ignore it.
    int albums = 1;  // rows in the join table
};

std::string SchemaText(const LibrarySchema& schema) {
    std::string text = testsupport::LoadSchema(schema.schemaFile);
    // Every other schema file, and photos.sql without a join table, is used as loaded.
    if (std::string(schema.schemaFile) != "photos.sql" || !schema.joinTable) return text;
    const auto replaceAll = [&](const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a replacement that contains the searched
        // name is never rescanned and the loop ends.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    // Column first: the table's new name may be the column's old number.
    replaceAll("Z_22ASSETS", schema.assetColumn);
    // Replacement is textual, so every occurrence of the old name in the schema text changes, not
    // just the table definition.
    replaceAll("Z_15ALBUMS", schema.albumColumn);
    replaceAll("Z_15ASSETS", schema.joinTable);
    return text;
}

// Writes a complete library file at path; any file already there is opened by FixtureDatabase as
// it stands.
void WriteLibrary(const std::filesystem::path& path, const LibrarySchema& schema,
                  const std::vector<Asset>& assets, const char* extraSql = nullptr) {
    FixtureDatabase db(path);
    db.exec(SchemaText(schema));
    // Runs after the schema and before the rows, so extra tables exist but stay empty.
    if (extraSql) db.exec(extraSql);
    for (const Asset& asset : assets) {
        const ColumnValue directory =
            asset.directory ? ColumnValue(*asset.directory) : ColumnValue();
        const ColumnValue file = asset.file ? ColumnValue(*asset.file) : ColumnValue();
        // iOS 4 libraries have no trashed state and no join table, hence the continue past both.
        if (schema.iOS4Table) {
            db.insert("Photo", {{"primaryKey", asset.pk},
                                {"directory", directory},
                                {"filename", file},
                                {"captureTime", 474539400.0},
                                {"recordModDate", 474539400.0}});
            continue;
        }
        testsupport::Row row = {{"Z_PK", asset.pk},
                                {"ZDIRECTORY", directory},
                                {"ZFILENAME", file},
                                {"ZDATECREATED", 474539400.0},
                                {"ZMODIFICATIONDATE", 474539460.0}};
        // Without this column the asset counts as not trashed, which is why kZ8 libraries never
        // list an asset as recovered.
        if (schema.hasTrashedState) row.emplace_back("ZTRASHEDSTATE", asset.trashed);
        db.insert(schema.assetTable, row);
        // The joinTable test in the condition skips album rows for schemas without one; asset 10
        // below, with 0 albums, gets none either.
        for (int album = 1; album <= asset.albums && schema.joinTable; ++album)
            db.insert(schema.joinTable,
                      {{schema.albumColumn, album}, {schema.assetColumn, asset.pk}});
    }
    // Closed before the service opens the same file.
    db.close();
}

// Where a backup without the file would keep it: directly in the folder.
std::string FlatPath(const std::filesystem::path& folder, const std::string& domain,
                     const std::string& relativePath) {
    // Tests expect this flat form for assets whose file was never added, in the sharded layout as
    // well.
    return (folder / BackupBuilder::BackupName(domain, relativePath)).string();
}

using NameAndPath = std::pair<std::string, std::string>;

// Pairs of name and path, "<absent>" for a missing value, sorted so that appending order is
// irrelevant.
std::vector<NameAndPath> Listed(const SharedList<Photo>& list) {
    std::vector<NameAndPath> result;
    for (const auto& photo : list.snapshot())
        result.emplace_back(photo->PhotoName().value_or("<absent>"),
                            photo->PhotoUrl().value_or("<absent>"));
    std::sort(result.begin(), result.end());
    return result;
}

struct ListedVideo {
    std::string name, path, image;
    bool operator==(const ListedVideo&) const = default;
    // Ordering looks at the name only, while equality compares all three fields.
    bool operator<(const ListedVideo& other) const { return name < other.name; }
};

std::vector<ListedVideo> Listed(const SharedList<Video>& list) {
    std::vector<ListedVideo> result;
    for (const auto& video : list.snapshot())
        result.push_back({video->VideoName().value_or("<absent>"),
                          video->VideoUrl().value_or("<absent>"),
                          video->VideoImage().value_or("<absent>")});
    std::sort(result.begin(), result.end());
    return result;
}

class DcimServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service reports its refreshes to this window, and the tests read window->photosUI.
        record.setWindow(window);
        // A scan of a chosen backup folder: the device's other backups are not looked at.
        record.RecoverType = 1;
        // Lets the service tell this device's other backups from another device's.
        device.setUniqueDeviceID(std::string(kDeviceId));
    }

    // Both the record and the device must point at the same folder before each run.
    void useBackup(const std::filesystem::path& folder) {
        record.BACKUP_DIRECTORY.set(folder.string());
        device.setBackupLocation(folder.string());
    }

    // Scratch folder for tests that do not make their own.
    TempDir dir;
    BrimleyAppDelegate record;
    std::shared_ptr<CountingWindow> window = std::make_shared<CountingWindow>();
    DeviceInfo device;
};

TEST_F(DcimServiceTest, SortsTheLibraryIntoExistingAndRecoveredItemsInBothLayouts) {
    // The same expectations must hold for both layouts, except for the paths the builder returns.
    for (BackupLayout layout : {BackupLayout::Flat, BackupLayout::Sharded}) {
        SCOPED_TRACE(layout == BackupLayout::Flat ? "flat" : "sharded");
        TempDir backupDir;
        const auto& folder = backupDir.path();
        BackupBuilder backup(folder, layout);
        // Expected sorting: trashed DCIM assets are recovered; IMG_0100 in PhotoStreamsData is
        // listed as existing although trashed; the Sync and Other assets are recovered although
        // untrashed; IMG_0009, in two albums, appears once; IMG_0010, in no album, and asset 11,
        // with no file name, appear nowhere.
        WriteLibrary(backup.pathFor(kCameraRoll, kLibraryPath), kZ16,
                     {
                         {1, "DCIM/100APPLE", "IMG_0001.JPG", 0},
                         {2, "DCIM/100APPLE", "IMG_0002.PNG", 1},
                         {3, "DCIM/100APPLE", "IMG_0003.MOV", 1},
                         {4, "DCIM/100APPLE", "IMG_0004.MOV", 0},
                         {5, "PhotoStreamsData/1234/100APPLE", "IMG_0005.MOV", 0},
                         {6, "PhotoStreamsData/1234/100APPLE", "IMG_0100.JPG", 1},
                         {7, "PhotoData/Sync/100SYNCF", "IMG_0200.JPG", 0},
                         {8, "PhotoData/Other", "IMG_0300.JPG", 0},
                         {9, "DCIM/100APPLE", "IMG_0009.JPG", 0, 2},
                         {10, "DCIM/100APPLE", "IMG_0010.JPG", 0, 0},
                         {11, "DCIM/100APPLE", std::nullopt, 1},
                     });
        // Returns the path where the builder put the file, the value the service is expected to
        // report.
        const auto stored = [&](const char* domain, const std::string& relative,
                                const Bytes& bytes) {
            return backup.addFile(domain, relative, bytes).string();
        };
        const std::string jpeg1 = stored(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", kJpeg);
        const std::string png2 = stored(kCameraRoll, "Media/DCIM/100APPLE/IMG_0002.PNG", kPng);
        const std::string mov3 =
            stored(kCameraRoll, "Media/DCIM/100APPLE/IMG_0003.MOV", kQuickTime);
        const std::string mov4 =
            stored(kCameraRoll, "Media/DCIM/100APPLE/IMG_0004.MOV", kQuickTime);
        const std::string mov5 =
            stored(kMedia, "Media/PhotoStreamsData/1234/100APPLE/IMG_0005.MOV", kQuickTime);
        const std::string jpeg100 =
            stored(kMedia, "Media/PhotoStreamsData/1234/100APPLE/IMG_0100.JPG", kJpeg);
        const std::string jpeg200 =
            stored(kMedia, "Media/PhotoData/Sync/100SYNCF/IMG_0200.JPG", kJpeg);
        // Thumbnails: the first numbered one found wins; a film without one has its ".THM".
        const std::string thumb3 = stored(
            kCameraRoll, std::string(kThumbnails) + "DCIM/100APPLE/IMG_0003.MOV/5005.JPG", kJpeg);
        // Stored as well, yet 5005 is the expected thumbnail, so 5002 ranks below 5005.
        stored(kCameraRoll, std::string(kThumbnails) + "DCIM/100APPLE/IMG_0003.MOV/5002.JPG",
               kJpeg);
        const std::string thm4 =
            stored(kCameraRoll, std::string(kThumbnails) + "DCIM/100APPLE/IMG_0004.THM", kJpeg);
        useBackup(folder);
        // The fixture's record lives through both layouts, so its lists and counters are emptied
        // before each run.
        record.Photos.clear();
        record.DeletedPhotos.clear();
        record.DeletedVideos.clear();
        record.Videos.clear();
        record.PhotosCount = record.DeletedPhotosCount = record.DeletedVideosCount = 0;
        record.VideosCount = 0;
        // Reset so the refresh check counts only this layout's run.
        window->photosUI = 0;
        // Prepares the record's lists before the service adds to them.
        DcimService::initialiseArrays(record);

        DcimService service;
        service.RecoverFromIOSBackup(ContextFor(record, device));

        EXPECT_EQ(
            Listed(record.Photos),
            (std::vector<NameAndPath>{
                {"IMG_0001.JPG", jpeg1},
                {"IMG_0009.JPG", FlatPath(folder, kCameraRoll, "Media/DCIM/100APPLE/IMG_0009.JPG")},
                {"IMG_0100.JPG", jpeg100},
            }));
        EXPECT_EQ(Listed(record.DeletedPhotos),
                  (std::vector<NameAndPath>{
                      {"IMG_0002.PNG", png2},
                      {"IMG_0200.JPG", jpeg200},
                      {"IMG_0300.JPG",
                       FlatPath(folder, kCameraRoll, "Media/PhotoData/Other/IMG_0300.JPG")},
                  }));
        // Films as the library has them: deleted when in the trash, existing otherwise.
        EXPECT_EQ(Listed(record.DeletedVideos), (std::vector<ListedVideo>{{"IMG_0003.MOV", mov3, thumb3}}));
        EXPECT_EQ(Listed(record.Videos),
                  (std::vector<ListedVideo>{
                      {"IMG_0004.MOV", mov4, thm4},
                      {"IMG_0005.MOV", mov5, DcimService::kStockVideoThumbnail},
                  }));
        // Each All list must hold the same items as the list shown for its kind.
        EXPECT_EQ(record.AllPhotosContent.snapshot(), record.Photos.snapshot());
        EXPECT_EQ(record.AllDeletedPhotos.snapshot(), record.DeletedPhotos.snapshot());
        EXPECT_EQ(record.AllDeletedVideos.snapshot(), record.DeletedVideos.snapshot());
        EXPECT_EQ(record.PhotosCount.load(), 3);
        EXPECT_EQ(record.DeletedPhotosCount.load(), 3);
        EXPECT_EQ(record.DeletedVideosCount.load(), 1);
        EXPECT_EQ(record.VideosCount.load(), 2);
        EXPECT_EQ(record.AllVideosContent.snapshot(), record.Videos.snapshot());
        EXPECT_EQ(window->photosUI.load(), 1);  // fewer than 13 items: only the closing refresh
        // The run must release the photos lock when it finishes.
        EXPECT_FALSE(record.photosLocked.isTaken());
    }
}

TEST_F(DcimServiceTest, SchemaDecidesStatementDomainAndTrashedState) {
    struct Case {
        const char* label;
        LibrarySchema schema;
        const char* extraTable;  // created besides the schema's own tables
        PhotoDbSchema expected;
        bool listedAsRecovered;  // the asset is trashed where the column exists
    };
    // Every case writes one asset with trashed 1; the Z_11 and Z_6 libraries keep the trashed
    // column yet expect it among existing photos, so only Z_16, Z_17 and Unknown list it as
    // recovered.
    const Case cases[] = {
        {"iOS 4 Photo table", kIOS4, nullptr, PhotoDbSchema::Photo, false},
        {"Z_8ASSETS", kZ8, nullptr, PhotoDbSchema::Z_8ASSETS, false},
        {"Z_11ASSETS", RenamedJoin("Z_11ASSETS", "Z_11ALBUMS", "Z_17ASSETS"), nullptr,
         PhotoDbSchema::Z_11ASSETS, false},
        {"Z_6ASSETS", RenamedJoin("Z_6ASSETS", "Z_6ALBUMS", "Z_11ASSETS"), nullptr,
         PhotoDbSchema::Z_6ASSETS, false},
        {"Z_16ASSETS", kZ16, nullptr, PhotoDbSchema::Z_16ASSETS, true},
        {"Z_17ASSETS", RenamedJoin("Z_17ASSETS", "Z_17ALBUMS", "Z_24ASSETS"), nullptr,
         PhotoDbSchema::Z_17ASSETS, true},
        {"unknown join table of iOS 9.3", kZ15, nullptr, PhotoDbSchema::Unknown, true},
        {"unknown join table of iOS 10", kIOS10, nullptr, PhotoDbSchema::Unknown, true},
        {"ZASSET of iOS 14 and later", kIOS14, nullptr, PhotoDbSchema::Unknown, true},
        {"Z_8ASSETS wins over Z_16ASSETS", kZ8,
         "CREATE TABLE Z_16ASSETS (Z_16ALBUMS INTEGER, Z_23ASSETS INTEGER)",
         PhotoDbSchema::Z_8ASSETS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir backupDir;
        BackupBuilder backup(backupDir.path());
        // The iOS 4 library sits in the media domain, the later ones in the camera roll's.
        const char* domain = c.schema.iOS4Table ? kMedia : kCameraRoll;
        const auto library = backup.pathFor(domain, kLibraryPath);
        WriteLibrary(library, c.schema, {{1, "DCIM/100APPLE", "IMG_0001.JPG", 1}}, c.extraTable);
        useBackup(backupDir.path());
        DcimService service;
        record.Photos.clear();
        record.DeletedPhotos.clear();
        window->photosUI = 0;

        // The detected schema is checked on the library file directly, before the service runs.
        EXPECT_EQ(
            GetPhotoDBFileType(*SqliteConnection::OpenReadOnly(library.string())),
            c.expected);
        service.RecoverFromIOSBackup(ContextFor(record, device));

        // The iOS 4 library names its files in the media domain, the others in the camera roll's.
        const std::string path =
            FlatPath(backupDir.path(), domain, "Media/DCIM/100APPLE/IMG_0001.JPG");
        const std::vector<NameAndPath> one = {{"IMG_0001.JPG", path}};
        EXPECT_EQ(Listed(record.DeletedPhotos),
                  c.listedAsRecovered ? one : std::vector<NameAndPath>{});
        EXPECT_EQ(Listed(record.Photos), c.listedAsRecovered ? std::vector<NameAndPath>{} : one);
        // The window count is reset at the start of each case, so each run shows exactly one
        // refresh.
        EXPECT_EQ(window->photosUI.load(), 1);
    }
}

TEST_F(DcimServiceTest, ThumbnailIsTheFirstOneTheBackupHolds) {
    struct Case {
        const char* label;
        PhotoDbSchema schema;
        const char* file;
        bool video;
        std::vector<std::pair<const char*, const char*>> storedThumbnails;  // domain, path
        int expectedIndex;  // into storedThumbnails; -1: none found
    };
    // v2 is the thumbnail folder the cases use by default; old is the folder used by the "old:"
    // case.
    const std::string v2 = "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/";
    const std::string old = "Media/PhotoData/100APPLE/DCIM/100APPLE/";
    const std::string v2Jpg = v2 + "IMG_0001.JPG/";
    const Case cases[] = {
        {"5003 first",
         PhotoDbSchema::Z_17ASSETS,
         "IMG_0001.JPG",
         false,
         {{kCameraRoll, "5002.JPG"}, {kCameraRoll, "5003.JPG"}},
         1},
        {"5004 before 5005 and 5002",
         PhotoDbSchema::Z_16ASSETS,
         "IMG_0001.JPG",
         false,
         {{kCameraRoll, "5002.JPG"}, {kCameraRoll, "5005.JPG"}, {kCameraRoll, "5004.JPG"}},
         2},
        {"older libraries keep them under 100APPLE",
         PhotoDbSchema::Z_8ASSETS,
         "IMG_0001.JPG",
         false,
         {{kCameraRoll, "old:5002.JPG"}},
         0},
        {"iOS 4 in the media domain",
         PhotoDbSchema::Photo,
         "IMG_0001.JPG",
         false,
         {{kMedia, "5005.JPG"}, {kCameraRoll, "5003.JPG"}},
         0},
        {"synced photos in the camera roll's V2 folder",
         PhotoDbSchema::SyncedThumbnails,
         "IMG_0001.JPG",
         false,
         {{kMedia, "5003.JPG"}, {kCameraRoll, "5002.JPG"}},
         1},
        {"a film's companion THM",
         PhotoDbSchema::Z_16ASSETS,
         "IMG_0001.MOV",
         true,
         {{kCameraRoll, "thm:IMG_0001.THM"}},
         0},
        {"a film without thumbnail",
         PhotoDbSchema::Z_16ASSETS,
         "IMG_0001.MOV",
         true,
         {{kMedia, "5003.JPG"}},
         -1},
        {"a photo without thumbnail", PhotoDbSchema::Z_16ASSETS, "IMG_0001.JPG", false, {}, -1},
    };
    for (BackupLayout layout : {BackupLayout::Flat, BackupLayout::Sharded}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) +
                         (layout == BackupLayout::Flat ? " flat" : " sharded"));
            TempDir backupDir;
            BackupBuilder backup(backupDir.path(), layout);
            std::vector<std::string> stored;
            for (const auto& [domain, where] : c.storedThumbnails) {
                const std::string name = where;
                std::string relative;
                // rfind at position 0 tests for a prefix: "old:" puts the file under the old
                // folder, "thm:" next to the film in V2, and a plain name in the item's own V2
                // folder.
                if (name.rfind("old:", 0) == 0)
                    relative = old + "IMG_0001.JPG/" + name.substr(4);
                else if (name.rfind("thm:", 0) == 0)
                    relative = v2 + name.substr(4);
                else
                    relative = v2 + c.file + "/" + name;
                stored.push_back(backup.addFile(domain, relative, kJpeg).string());
            }
            // Never stored: a photo without any thumbnail is expected to get this item path back.
            const std::string itemPath = (backupDir / "item").string();
            // Expected result: the stored file at expectedIndex; with none found, the stock film
            // image for videos and the item path for photos.
            const std::string expected = c.expectedIndex >= 0
                                             ? stored[static_cast<std::size_t>(c.expectedIndex)]
                                         : c.video ? DcimService::kStockVideoThumbnail
                                                   : itemPath;
            // Across the cases, the iOS 4 schema takes the media-domain file over the camera
            // roll's, and SyncedThumbnails takes the camera roll's over the media domain's.
            EXPECT_EQ(
                DcimService::ResolveThumbnailPath(c.schema, c.file, "DCIM/100APPLE",
                                                  backupDir.path().string(), c.video, itemPath),
                expected);
        }
    }
}

TEST_F(DcimServiceTest, RefreshesEveryThirteenItemsAndListsAPhotoFileOnce) {
    std::vector<Asset> assets;
    // Fourteen photos and one film make 15 items, enough to cross the thirteen-item refresh once.
    for (std::int64_t pk = 1; pk <= 14; ++pk)
        assets.push_back({pk, "DCIM/100APPLE", "IMG_" + std::to_string(1000 + pk) + ".JPG"});
    assets.push_back({15, "DCIM/100APPLE", "IMG_2000.MOV"});
    BackupBuilder backup(dir.path());
    WriteLibrary(backup.pathFor(kCameraRoll, kLibraryPath), kZ8, assets);
    useBackup(dir.path());
    DcimService service;

    service.RecoverFromIOSBackup(ContextFor(record, device));
    // Refreshes come after the 13th item and once at the end; 15 items give 2.
    EXPECT_EQ(window->photosUI.load(), 2);  // after the 13th item and at the end
    EXPECT_EQ(record.Photos.size(), 14u);
    // A library without a trashed state has no film in the trash.
    EXPECT_EQ(record.Videos.size(), 1u);
    EXPECT_TRUE(record.DeletedVideos.empty());

    // A second run over the same backup: the photos are listed already, films are not tested.
    service.RecoverFromIOSBackup(ContextFor(record, device));
    EXPECT_EQ(window->photosUI.load(), 4);
    EXPECT_EQ(record.Photos.size(), 14u);
    EXPECT_EQ(record.PhotosCount.load(), 14);
    // The film is added a second time, while the photos stay at 14.
    EXPECT_EQ(record.Videos.size(), 2u);
    EXPECT_EQ(record.VideosCount.load(), 2);
    EXPECT_TRUE(record.DeletedVideos.empty());
}

TEST_F(DcimServiceTest, FromADeviceAlsoReadsItsOtherBackupsFilmsAsRecovered) {
    const std::filesystem::path current = dir / "backup";
    // The current backup has no photo library, so anything listed must come from the backups
    // inside it.
    BackupBuilder(current).addFile("HomeDomain", "Library/SMS/sms.db", Bytes{1});
    const auto otherBackup = [&](const std::string& name, BackupLayout layout) {
        const std::filesystem::path folder = current / name;
        BackupBuilder backup(folder, layout);
        WriteLibrary(backup.pathFor(kCameraRoll, kLibraryPath), kZ8,
                     {{1, "DCIM/100APPLE", "IMG_0001.JPG"}, {2, "DCIM/100APPLE", "IMG_0002.MOV"}});
        backup.addFile(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", kJpeg);
        return backup.addFile(kCameraRoll, "Media/DCIM/100APPLE/IMG_0002.MOV", kQuickTime).string();
    };
    // Named with this device's identifier and a suffix, so a run with RecoverType 0 reads it.
    const std::string film =
        otherBackup(std::string(kDeviceId) + "-20160901-100000", BackupLayout::Sharded);
    otherBackup("fedcba9876543210fedcba9876543210fedcba98", BackupLayout::Flat);  // another device
    useBackup(current);

    // RecoverType 1 scans only the chosen folder and finds nothing; 0 also reads this device's
    // other backup.
    for (std::int32_t recoverType : {1, 0}) {
        SCOPED_TRACE(recoverType);
        record.RecoverType = recoverType;
        DcimService service;
        service.RecoverFromIOSBackup(ContextFor(record, device));
        if (recoverType == 1) {
            EXPECT_TRUE(record.DeletedVideos.empty());
            continue;
        }
        // The other backup's film is listed as recovered, with the stock image because it has no
        // thumbnail.
        EXPECT_EQ(
            Listed(record.DeletedVideos),
            (std::vector<ListedVideo>{{"IMG_0002.MOV", film, DcimService::kStockVideoThumbnail}}));
        EXPECT_EQ(record.DeletedVideosCount.load(), 1);
        // Photos of another backup are not listed; their album still shows it had some.
        EXPECT_TRUE(record.Photos.empty());
        EXPECT_TRUE(record.DeletedPhotos.empty());
        // The albums still record that recovered items exist even though no photo is listed.
        EXPECT_TRUE(service.cameraRollPhotos().ContainsDeletedDcmis());
        EXPECT_TRUE(service.cameraRollVideos().ContainsDeletedDcmis());
    }
}

TEST_F(DcimServiceTest, UnreadableLibraryOrCancelledRunListsNothing) {
    BackupBuilder backup(dir.path());
    // Filler bytes where the camera roll's library should be, so that library cannot be opened.
    backup.addFile(kCameraRoll, kLibraryPath, Bytes(4096, 0xA5));
    WriteLibrary(backup.pathFor(kMedia, kLibraryPath), kIOS4,
                 {{1, "DCIM/100APPLE", "IMG_0001.JPG"}});
    useBackup(dir.path());
    std::stop_source stop;
    // Stop is requested before the run starts, so the run must list nothing and ask for no
    // refresh.
    stop.request_stop();

    DcimService().RecoverFromIOSBackup(ContextFor(record, device, stop.get_token()));
    EXPECT_TRUE(record.Photos.empty());
    EXPECT_EQ(window->photosUI.load(), 0);

    // Not cancelled: the damaged library gives nothing, the iOS 4 one its photo.
    DcimService().RecoverFromIOSBackup(ContextFor(record, device));
    EXPECT_EQ(record.Photos.size(), 1u);
    // The run without a stop request asks for two refreshes although only one photo is listed.
    EXPECT_EQ(window->photosUI.load(), 2);
}

}  // namespace
