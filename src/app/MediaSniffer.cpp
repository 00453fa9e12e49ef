#include "app/MediaSniffer.h"

#include "common/Log.h"
#include "common/RandomAccessReader.h"

#include "app/DataTypes.h"
#include "app/MainWindow.h"
#include "app/StatusLine.h"
#include "app/WindowTypes.h"
#include "app/WorkingFolder.h"
#include "common/BackupFiles.h"
#include "common/FileName.h"
#include "common/FileUtils.h"
#include "database/ManifestFiles.h"
#include "database/SqliteConnection.h"
#include "legacy/ParseMbdb.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Photo.h"
#include "records/SameFile.h"
#include "records/Video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace {

constexpr const char* kVideoThumbnail = "video-thumbnail.png";
// Looking at one backup file, and copying it when it is a picture or a film, weighs as much as
// reading this many bytes of a database (ScanProgress weighs the other parts in bytes).
constexpr double kWeightPerFile = 16.0 * 1024;

bool BytesAt(const std::uint8_t* bytes, std::size_t size, std::size_t offset,
             std::string_view expected) {
    if (offset + expected.size() > size) return false;
    return std::memcmp(bytes + offset, expected.data(), expected.size()) == 0;
}

bool ZeroAt(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
    return offset < size && bytes[offset] == 0;
}

// The phone's file names of a backup's files, by backup file name (the SHA-1 of the file's
// domain and relative path): from the file list of the backup, Manifest.db (iOS 10 and later,
// read-only) or Manifest.mbdb (iOS 5 to 9). Only the names of files the backup holds
// (`present`, by backup file name) are kept, and only names that can name a file in the working
// folder, so that what is kept is bounded by the backup's files whatever the list holds. Empty
// when the backup has neither list or they cannot be read; `problem` then says why when the list
// is there but is not what a backup's list is (its table a view, which is never read).
std::unordered_map<std::string, std::string> PhoneFileNames(const std::string& backupDirectory,
                                                            const std::unordered_set<std::string>& present,
                                                            std::string& problem) {
    std::unordered_map<std::string, std::string> names;
    const auto keep = [&](const std::string& backupName, const std::string& relativePath) {
        const std::string name = relativePath.substr(relativePath.find_last_of('/') + 1);
        if (backupName.empty() || name.empty() || name.front() == '.' || name.size() > kMaxFileNameBytes ||
            name.find('\0') != std::string::npos || !present.contains(backupName))
            return;
        names.emplace(backupName, name);
    };
    // An unlocked encrypted backup's list is read from its decrypted copy.
    const std::string database =
        BackupFiles::sourceOf(backupDirectory)
            ? BackupFiles::locate(backupDirectory, "Manifest.db").value_or(std::string())
            : backupDirectory + "/Manifest.db";
    if (!database.empty() && FileUtils::fileExistsAtPath(database)) {
        if (const auto manifest = SqliteConnection::OpenReadOnly(database); manifest && manifest->isOpen()) {
            if (const std::string why = manifest->schemaProblem(); !why.empty()) {
                problem = "it is no database that can be read (" + why +
                          "): photos are copied under working-copy names";
                return names;
            }
            if (manifest->hasView("Files")) {
                problem = "its table Files is a view, which is not read: photos are copied under working-copy names";
                return names;
            }
            auto rows = ManifestFilePaths(*manifest);
            while (rows.next()) {
                const OptString id = rows.stringForColumn("fileID");
                const OptString path = rows.stringForColumn("relativePath");
                if (id && path) keep(*id, *path);
            }
        }
        return names;
    }
    const std::string list = backupDirectory + "/Manifest.mbdb";
    if (FileUtils::fileExistsAtPath(list))
        ParseMbdb::VisitMbdbFile(list, [&](const std::shared_ptr<MDFileInfo>& record) {
            if (record) keep(record->strHash, record->FileName);
        });
    return names;
}

// A folder path without trailing slashes, so that one "/" joins it to a name ("/" stays).
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool IsShardName(const std::string& name) {
    return name.size() == 2 && std::isxdigit(static_cast<unsigned char>(name[0])) &&
           std::isxdigit(static_cast<unsigned char>(name[1]));
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// An entry of the backup that may be read: no link, or a link that stays inside the backup.
bool MayRead(const std::string& backupDirectory, const std::string& path) {
    return !IsLink(path) || BackupFiles::staysInside(backupDirectory, path);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the close reports a failed write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens a file of the backup for reading; only regular files, and a FIFO cannot block us.
FileDescriptor OpenRegular(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        Log::Error("media scan: cannot open " + path + ": " + std::strerror(errno));
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileDescriptor(-1);
    return fd;
}

std::size_t ReadStart(int fd, std::uint8_t* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

namespace {

// The brands of an ISO base media file's type box (ISO/IEC 14496-12 'ftyp') that tell its kind:
// the HEIF image and image-sequence brands (ISO/IEC 23008-12), the MPEG-4 and iTunes film
// brands, and QuickTime's own.
struct Brand {
    std::string_view name;
    MediaKind kind;
};
constexpr std::array<Brand, 23> kBrands = {{
    {"heic", MediaKind::HeifImage}, {"heix", MediaKind::HeifImage}, {"heim", MediaKind::HeifImage},
    {"heis", MediaKind::HeifImage}, {"hevc", MediaKind::HeifImage}, {"hevx", MediaKind::HeifImage},
    {"hevm", MediaKind::HeifImage}, {"hevs", MediaKind::HeifImage}, {"mif1", MediaKind::HeifImage},
    {"msf1", MediaKind::HeifImage}, {"qt  ", MediaKind::QuickTimeFilm},
    {"isom", MediaKind::Mpeg4Film}, {"iso2", MediaKind::Mpeg4Film}, {"iso4", MediaKind::Mpeg4Film},
    {"iso5", MediaKind::Mpeg4Film}, {"iso6", MediaKind::Mpeg4Film}, {"mp41", MediaKind::Mpeg4Film},
    {"mp42", MediaKind::Mpeg4Film}, {"avc1", MediaKind::Mpeg4Film}, {"M4V ", MediaKind::M4vFilm},
    {"M4VH", MediaKind::M4vFilm},   {"M4VP", MediaKind::M4vFilm},   {"3gp4", MediaKind::Mpeg4Film},
}};

std::optional<MediaKind> KindOfBrand(const std::uint8_t* bytes) {
    const std::string_view brand(reinterpret_cast<const char*>(bytes), 4);
    for (const Brand& known : kBrands)
        if (known.name == brand) return known.kind;
    return std::nullopt;
}

// The kind an ISO base media file's type box names: its major brand, else the first of its
// compatible brands that is known, read only as far as the box and the bytes given reach.
std::optional<MediaKind> KindOfFileTypeBox(const std::uint8_t* bytes, std::size_t size) {
    if (!BytesAt(bytes, size, 4, "ftyp") || size < 12) return std::nullopt;
    const std::size_t box = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                            (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
    if (box < 12) return std::nullopt;
    if (const auto kind = KindOfBrand(bytes + 8)) return kind;
    const std::size_t end = std::min(box, size);
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (const auto kind = KindOfBrand(bytes + at)) return kind;
    return std::nullopt;
}

// Adds the item of a picture or a film, the number-th, to the list of all and the shown list:
// one object in both lists, so a tick shows in either.
template <class Item>
void AddToLists(BrimleyAppDelegate& record, const std::shared_ptr<Item>& item, SharedList<Item>& all,
                SharedList<Item>& shown, std::atomic<std::int32_t>& count, std::int32_t number) {
    std::lock_guard photos(record.photosLocked);
    all.append(item);
    shown.append(item);
    count = number;
}

}  // namespace

MediaKind SniffMediaKind(const std::uint8_t* bytes, std::size_t size) {
    if (BytesAt(bytes, size, 6, "JFIF") && ZeroAt(bytes, size, 10)) return MediaKind::JfifImage;
    if (BytesAt(bytes, size, 6, "Exif") && ZeroAt(bytes, size, 10) && ZeroAt(bytes, size, 11))
        return MediaKind::ExifImage;
    if (BytesAt(bytes, size, 1, "PNG")) return MediaKind::PngImage;
    // QuickTime's brand as it has always been told, whatever the box's size says.
    if (BytesAt(bytes, size, 4, "ftypqt")) return MediaKind::QuickTimeFilm;
    if (const auto kind = KindOfFileTypeBox(bytes, size)) return *kind;
    if (BytesAt(bytes, size, 0, "SQLite")) return MediaKind::SqliteFile;
    return MediaKind::Other;
}

bool IsPictureKind(MediaKind kind) {
    return kind == MediaKind::JfifImage || kind == MediaKind::ExifImage ||
           kind == MediaKind::PngImage || kind == MediaKind::HeifImage;
}

bool IsFilmKind(MediaKind kind) {
    return kind == MediaKind::QuickTimeFilm || kind == MediaKind::Mpeg4Film ||
           kind == MediaKind::M4vFilm;
}

const char* MediaSuffix(MediaKind kind) {
    switch (kind) {
        case MediaKind::JfifImage:
        case MediaKind::ExifImage:
            return "JPG";
        case MediaKind::PngImage:
            return "PNG";
        case MediaKind::HeifImage:
            return "HEIC";
        case MediaKind::QuickTimeFilm:
            return "MOV";
        case MediaKind::Mpeg4Film:
            return "MP4";
        case MediaKind::M4vFilm:
            return "M4V";
        case MediaKind::SqliteFile:
        case MediaKind::Other:
            break;
    }
    return "";
}

MediaSniffer::MediaSniffer(BrimleyAppDelegate& record, MainWindowActions& window,
                           WorkingFolder& folder)
    : record_(record), window_(window), folder_(folder) {}

bool MediaSniffer::cancelled(const std::stop_token& stop) const {
    return record_.IsCancelFlag.load() || stop.stop_requested();
}

std::vector<std::string> MediaSniffer::backupFiles(const std::string& backupDirectory) {
    std::vector<std::string> files;
    const auto names = FileUtils::getContentsofDirectory(backupDirectory);
    if (!names) return files;
    for (const std::string& name : *names) {
        const std::string path = backupDirectory + "/" + name;
        if (!MayRead(backupDirectory, path)) continue;
        if (!IsDirectory(path)) {
            files.push_back(path);
            continue;
        }
        if (!IsShardName(name)) continue;
        if (const auto inner = FileUtils::getContentsofDirectory(path))
            for (const std::string& file : *inner) {
                const std::string inside = path + "/" + file;
                if (MayRead(backupDirectory, inside) && !IsDirectory(inside))
                    files.push_back(inside);
            }
    }
    return files;
}

void MediaSniffer::emptyMediaLists() {
    std::lock_guard photos(record_.photosLocked);
    record_.Photos.clear();
    record_.AllDeletedPhotos.clear();
    record_.AllPhotosContent.clear();
    record_.AllDeletedVideos.clear();
    record_.AllVideosContent.clear();
    record_._AllVideos.clear();
    {
        std::lock_guard grid(record_.dcimLocked);
        record_.AllPhotos.clear();
    }
    record_.DeletedPhotos.clear();
    record_.DeletedVideos.clear();
    record_.Videos.clear();
    record_.Audios.clear();
    record_.DeletedVideosCount = 0;
    record_.DeletedPhotosCount = 0;
}

std::string MediaSniffer::listIfMedia(const std::string& path, const std::stop_token& stop,
                                      bool& stopped) {
    std::array<std::uint8_t, kMediaSniffBytes> start{};
    std::size_t got = 0;
    if (const std::shared_ptr<RandomAccessReader> reader = ReaderFiles::find(path)) {
        // An encrypted backup's file, read through its reader.
        const std::int64_t read = reader->readAt(0, start.data(), start.size());
        got = read > 0 ? static_cast<std::size_t>(read) : 0;
    } else {
        FileDescriptor file = OpenRegular(path);
        if (!file.valid()) return {};
        got = ReadStart(file.get(), start.data(), start.size());
    }
    if (got == 0) return {};
    if ((stopped = cancelled(stop))) return {};

    const MediaKind kind = SniffMediaKind(start.data(), got);
    if (!IsPictureKind(kind) && !IsFilmKind(kind)) return {};
    // The item is the backup's file itself; its key is the one the photo library's entry of
    // the same file has, which then takes its place.
    const std::string fileKey = SameFileKey(path);

    if (IsPictureKind(kind)) {
        const std::int32_t number = record_.PhotosCount.load() + 1;
        const std::string name = itemName(path, number, kind);
        auto item = std::make_shared<Photo>();
        item->setPhotoName(name);
        item->setPhotoUrl(path);
        item->setCopiedFrom(fileKey);
        item->setIsChecked(0);
        AddToLists(record_, item, record_.AllPhotosContent, record_.Photos, record_.PhotosCount, number);
        window_.updatePhotosUI();
        return name;
    }

    const std::int32_t number = record_.VideosCount.load() + 1;
    const std::string name = itemName(path, number, kind);
    auto item = std::make_shared<Video>();
    item->setVideoName(name);
    item->setVideoUrl(path);
    item->setCopiedFrom(fileKey);
    item->setVideoImage(kVideoThumbnail);
    item->setIsChecked(0);
    AddToLists(record_, item, record_.AllVideosContent, record_.Videos, record_.VideosCount, number);
    return name;
}

void MediaSniffer::reportFileListProblem(const std::string& what) {
    auto problem = std::make_shared<DatabaseProblem>();
    problem->database = "backup file list";
    problem->fileName = "Manifest.db";
    problem->what = what;
    const std::string line = "the " + problem->database + " (" + problem->fileName + ") is damaged: " + what;
    Log::Warning("scan: " + line);
    if (record_.DatabaseProblems.appendUnlessKey(problem, &DatabaseProblem::FileNameKey)) window_.updateStatus(4, line);
}

std::string MediaSniffer::itemName(const std::string& path, std::int32_t number,
                                   MediaKind kind) const {
    const auto listed = phoneNames_.find(path.substr(path.find_last_of('/') + 1));
    if (listed != phoneNames_.end()) return listed->second;
    return (IsFilmKind(kind) ? "MOV_" : "IMG_") + std::to_string(number) + "." + MediaSuffix(kind);
}

MediaSniffer::Outcome MediaSniffer::run(DataType dataType, std::stop_token stop) {
    if (!RunsStep(dataType, DataType::DataTypePhotosVideos)) return Outcome::Finished;

    if (!folder_.recreate())
        window_.updateStatus(4, "the working folder cannot be made" +
                                    (folder_.path().empty() ? std::string() : " " + folder_.path()));
    record_.PhotosCount = 0;
    record_.VideosCount = 0;

    if (record_._RecoverMode.load() == 1) {
        emptyMediaLists();
        if (cancelled(stop)) return Outcome::Cancelled;

        // Listed where the backup keeps them, with or without a working folder.
        const std::vector<std::string> files =
            backupFiles(WithoutTrailingSlashes(record_.BACKUP_DIRECTORY.get()));
        std::unordered_set<std::string> present;
        for (const std::string& file : files) present.insert(file.substr(file.find_last_of('/') + 1));
        std::string listProblem;
        phoneNames_ = PhoneFileNames(record_.BACKUP_DIRECTORY.get(), present, listProblem);
        if (!listProblem.empty()) reportFileListProblem(listProblem);
        if (!files.empty()) window_.updateStatus(1, "Photos & Videos... ");
        if (progress_) {
            progress_->plan(ScanProgress::kMediaPart, static_cast<double>(files.size()) * kWeightPerFile);
            progress_->begin(ScanProgress::kMediaPart, StatusLineText(1, "Photos & Videos... ").value_or(""));
        }
        // An unlocked encrypted backup: each file's kind is told from its first decrypted bytes,
        // and an image or a film gets a reader that decrypts it where it is read.
        const auto source = BackupFiles::sourceOf(record_.BACKUP_DIRECTORY.get());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (cancelled(stop)) return Outcome::Cancelled;
            bool stopped = false;
            std::string path = files[i];
            const std::string name = path.substr(path.find_last_of('/') + 1);
            if (source) {
                // Only an image or a film is kept: the kind is told by the first bytes.
                const std::optional<Bytes> start = source->readStart(name, kMediaSniffBytes);
                const MediaKind kind = start ? SniffMediaKind(start->data(), start->size()) : MediaKind::Other;
                const OptString plain =
                    IsPictureKind(kind) || IsFilmKind(kind) ? source->locate(name) : std::nullopt;
                path = plain.value_or(std::string());
            }
            // An encrypted backup's photo or film is listed at the name of its reader, which stays
            // while the results are shown: the screens and the export read it through that.
            const std::string listed = path.empty() ? std::string() : listIfMedia(path, stop, stopped);
            if (stopped || cancelled(stop)) return Outcome::Cancelled;
            if (!listed.empty()) window_.updateStatus(0, listed);
            if (progress_) progress_->advance(ScanProgress::kMediaPart, static_cast<double>(i + 1) / files.size());
        }
        if (progress_) progress_->end(ScanProgress::kMediaPart);
        window_.updateStatus(2, "");
        if (cancelled(stop)) return Outcome::Cancelled;
    }

    const TabTag tab = ButtonTypeFor(dataType);
    window_.markTabButtonSelected(TabTag::TabTagPhotos);
    window_.onTabSelectionChanged(tab);
    window_.onAppsSelectionChanged(tab);
    // All records, as the start of the scan left them: the toggle is turned off, not flipped.
    if (record_.onlyRecovered) window_.toogleChanged();
    window_.updateTabButtons();
    window_.refreshTabButtons();
    std::this_thread::yield();
    return Outcome::Finished;
}
