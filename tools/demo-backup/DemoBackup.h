#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A realistic iOS 9 backup of an imaginary iPhone, for trying Torvane out and for end-to-end
// tests: messages, contacts, call history, notes, calendar events, WhatsApp chats, Safari
// history, photos and a video, each database built from the real iOS schemas. Some rows of
// every database were deleted afterwards and still lie in the file's free space, as they do on
// a phone; notes deleted on the phone sit in the "Recently Deleted" folder.
//
// Or the backup of an iPhone of today (iOS 18): files in the two-digit sub-folders with
// Manifest.db; messages whose words are only in attributedBody and messages in "Recently
// Deleted"; a note store of today's model with a locked note and "Recently Deleted" notes; a
// photo library of HEIC photos, a JPEG and an MP4 film, one photo in its trash; address book,
// calls and calendar of their current schemas, each with deleted rows; the accounts store and
// the maps store with removed rows in their free space, the keyboard's text replacements with
// removed ones still marked, and the installed applications in Info.plist.
//
// The backup is the same for the same options: names, texts and times come from a fixed seed.
namespace demo {

struct DemoBackupOptions {
    // The iOS release of the phone: 9 (the default) or 18.
    int iOSVersion = 9;
    std::uint32_t seed = 20160901;
    int messages = 160;
    int contacts = 60;
    int calls = 90;
    int notes = 24;
    int events = 48;
    int whatsAppMessages = 90;
    int visits = 40;
    // Photos of the camera roll, listed in the photo library; one more video. With any, a
    // WhatsApp chat carries a photo too.
    int photos = 6;
    // Further camera pictures outside the library, to make the backup larger.
    int extraPhotos = 0;
    // The files in the two-digit sub-folders and listed in Manifest.db, as iOS 10 and later
    // keep them (the layout an encrypted backup has), in place of iOS 9's flat folder and
    // Manifest.mbdb.
    bool iOS10Layout = false;

    // Multiplies the count of every kind of record (not the photos) by n.
    void scale(int n) {
        for (int* count : {&messages, &contacts, &calls, &notes, &events, &whatsAppMessages, &visits})
            *count *= n;
    }
};

// One row the backup was built with, named by the text that shows it in the exported file of
// its type, and whether it was deleted.
struct DemoRow {
    std::string key;
    bool deleted = false;
    // Deleted on the phone but kept in "Recently Deleted", whole (iOS 18 backup only).
    bool recentlyDeleted = false;
};

struct DemoBackupContents {
    std::filesystem::path folder;
    std::string deviceName;
    // Key: the message text.
    std::vector<DemoRow> messages;
    // Key: first and last name, with one blank between.
    std::vector<DemoRow> contacts;
    // Key: the number called or calling.
    std::vector<DemoRow> calls;
    // Key: the note's title.
    std::vector<DemoRow> notes;
    // Key: the event's title.
    std::vector<DemoRow> events;
    // Key: the message text.
    std::vector<DemoRow> whatsAppMessages;
    // Key: the page's address. Browser history is never deleted here.
    std::vector<DemoRow> visits;
    int photos = 0;
    int videos = 0;
    // Of the photos, those in the photo library's "Recently Deleted" (iOS 18 backup only).
    int trashedPhotos = 0;
    // Of the photos, the HEIC ones (iOS 18 backup only).
    int heicPhotos = 0;
};

// Writes the backup into `folder`, which is created when missing; a backup already there is
// replaced. Throws std::runtime_error when a file cannot be written.
DemoBackupContents WriteDemoBackup(const std::filesystem::path& folder,
                                   const DemoBackupOptions& options = {});

// A small picture file: a baseline JPEG (JFIF) or a PNG, width and height multiples of 8, in
// colours taken from the seed.
std::vector<std::uint8_t> DemoJpeg(int width, int height, std::uint32_t seed);
std::vector<std::uint8_t> DemoPng(int width, int height, std::uint32_t seed);
// The start of a QuickTime film: its file-type box and an empty movie box.
std::vector<std::uint8_t> DemoQuickTimeHeader();
// A HEIC photo (HEVC, encoded with libheif) of that size, in colours taken from the seed.
// Throws std::runtime_error when libheif has no HEVC encoder.
std::vector<std::uint8_t> DemoHeic(int width, int height, std::uint32_t seed);
// The start of an MP4 film: its file-type box (mp42) and empty movie and data boxes.
std::vector<std::uint8_t> DemoMp4Header();

// The iOS versions WriteDemoBackup can write.
inline bool IsDemoIOSVersion(int version) {
    return version == 9 || version == 18;
}

namespace detail {
// Makes `folder` an empty folder marked as the demo's; a demo backup already there is removed.
// Throws when the folder holds anything else.
void PrepareFolder(const std::filesystem::path& folder);
// The iOS 18 backup (options.iOSVersion 18) into a prepared folder.
DemoBackupContents WriteModernBackup(const std::filesystem::path& folder, const DemoBackupOptions& options);
}  // namespace detail

}  // namespace demo
