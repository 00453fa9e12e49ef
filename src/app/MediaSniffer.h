#pragma once

#include "app/ScanProgress.h"
#include "records/DataType.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class BrimleyAppDelegate;
class MainWindowActions;
class WorkingFolder;

// What a file is, told from its first bytes; the numbers are those the kinds have always had.
enum class MediaKind : std::int32_t {
    PngImage = 0,
    JfifImage = 1,
    ExifImage = 2,
    QuickTimeFilm = 4,
    SqliteFile = 6,
    Other = 8,
    // An ISO base media file whose brand is a HEIF image or image sequence (HEIC).
    HeifImage = 9,
    // An ISO base media file whose brand is an MPEG-4 film (.MP4, .M4V).
    Mpeg4Film = 10,
    // As Mpeg4Film, of iTunes' M4V brands.
    M4vFilm = 11,
};

// How many leading bytes decide the kind: the file type box of an ISO base media file with
// its major brand and the first four compatible brands.
inline constexpr std::size_t kMediaSniffBytes = 32;

// Whether files of the kind are pictures, and films.
bool IsPictureKind(MediaKind kind);
bool IsFilmKind(MediaKind kind);
// The suffix of a file of the kind, as the phone writes it ("JPG", "PNG", "HEIC", "MOV",
// "MP4", "M4V"); empty for the other kinds.
const char* MediaSuffix(MediaKind kind);

// The kind of a file that starts with these bytes. A test that reaches past the bytes given
// does not match, so a short file matches only the tests that lie wholly within it.
MediaKind SniffMediaKind(const std::uint8_t* bytes, std::size_t size);

// The photo and video step of a scan: recreates the working folder and, in a full recovery,
// lists every image and film of the backup folder (found by its first bytes, in the folder
// itself and in its two-digit sub-folders) as a Photo or Video of the record, under
// photosLocked. Nothing is copied: an item names its file where the backup keeps it, so the
// grid, its thumbnails and the export read it there, and a camera roll of any size needs no
// room in the working folder. An item takes the file name the phone gave it where the backup's
// file list (Manifest.db or Manifest.mbdb) names the file, else a name of its number with the
// suffix of its kind. PhotosCount and VideosCount hold the number of items listed so far.
class MediaSniffer {
public:
    enum class Outcome { Finished, Cancelled };

    MediaSniffer(BrimleyAppDelegate& record, MainWindowActions& window, WorkingFolder& folder);

    // Runs the step when the data type covers photos and videos (all types, or photos and
    // videos); otherwise does nothing. Cancelled when the record's IsCancelFlag or the stop
    // token was seen between two files: the scan then goes straight to its closing steps.
    Outcome run(DataType dataType, std::stop_token stop = {});
    // Where the copying reports how far it has got (ScanProgress::kMediaPart, weighed by the
    // number of files looked at); none: nowhere.
    void reportTo(ScanProgress* progress) { progress_ = progress; }

    // The files of a backup folder in the order the step reads them: the regular files of the
    // folder and of its sub-folders named by two hexadecimal digits, each folder sorted by name.
    static std::vector<std::string> backupFiles(const std::string& backupDirectory);

private:
    bool cancelled(const std::stop_token& stop) const;
    void emptyMediaLists();
    // Lists the file if it is an image or a film; returns the name it is listed under, if any.
    std::string listIfMedia(const std::string& path, const std::stop_token& stop, bool& stopped);
    // The name of an item: the file name the phone gave it where the backup's file list names
    // the file; otherwise IMG_<number> (pictures) or MOV_<number> (films) with the suffix of
    // its kind.
    std::string itemName(const std::string& path, std::int32_t number, MediaKind kind) const;
    // Names the backup's file list among the damaged databases, with what is wrong with it.
    void reportFileListProblem(const std::string& what);

    BrimleyAppDelegate& record_;
    MainWindowActions& window_;
    WorkingFolder& folder_;
    ScanProgress* progress_ = nullptr;
    // The phone's file names of the backup's files, by backup file name.
    std::unordered_map<std::string, std::string> phoneNames_;
};
