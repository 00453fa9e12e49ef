#pragma once

#include "common/Types.h"
#include "export/Exporter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// A chat as the phone shows it, kept as one page per chat: the partner's name on top, a header
// for each day, the messages in time order as bubbles (the partner's on the left, the owner's on
// the right) with their time, the attachments shown inline from copies beside the page, and
// each deleted message (carved from free space, or kept in Recently Deleted) in its place,
// marked in words as well as by colour. A page holds no script and nothing it has to fetch: it
// opens offline, from the folder it was written to.

// A file a message carries.
struct ChatAttachment {
    // Its name as the phone gives it ("IMG_0042.HEIC").
    std::string fileName;
    // Its media type where the database names one ("image/heic"); empty otherwise.
    std::string mimeType;
    // Where to read it (the backup's file, or the decrypted copy of an encrypted backup's);
    // none when the backup lacks it.
    OptString sourcePath;
};

struct ChatEntry {
    // The local wall time of the message (LocalDateKey of its time text); none when its time
    // does not read as one (a carved message whose time was lost).
    std::optional<std::int64_t> when;
    // The message's time as the lists show it.
    OptString timeText;
    OptString text;
    // In a group chat, who of its members wrote a received message.
    OptString sender;
    bool fromOwner = false;
    // Carved from free space, or in Recently Deleted.
    bool deleted = false;
    std::vector<ChatAttachment> attachments;
};

struct ChatThread {
    // The partner's name as the address book has it, else the address.
    std::string title;
    // The partner's address (number, e-mail address or user id); may be empty.
    std::string address;
    std::vector<ChatEntry> entries;
};

// What a page links to for one attachment, relative to the page's folder.
struct ChatAttachmentLink {
    // The copy beside the page ("Anna_files/IMG_0042.HEIC"); empty when none was written.
    std::string href;
    // A picture any browser shows, where the copy is not one ("Anna_files/IMG_0042.jpg");
    // the copy itself for pictures that are; empty for files that are no pictures.
    std::string picture;
    std::string fileName;
    std::string mimeType;
};

namespace ChatExport {

// The words that mark a deleted message on a page.
inline constexpr const char* kDeletedMark = "Deleted \xE2\x80\x94 recovered";

// Puts the entries in time order, oldest first; undated entries after the dated ones, in the
// order they had.
void InTimeOrder(ChatThread& chat);

// A day header's text: "Wednesday, 26 November 2025".
std::string DayText(std::int64_t when);

// The page of a chat whose entries are in time order. `links` holds, per entry, one link per
// attachment (missing ones count as not written). Every text of the chat is escaped.
std::string Page(const ChatThread& chat, const std::vector<std::vector<ChatAttachmentLink>>& links = {});

// Whether a file is a HEIF picture (by its media type or its name), which browsers do not show.
bool IsHeif(const ChatAttachment& attachment);
// Whether a file is a picture a browser shows as it is.
bool IsPicture(const ChatAttachment& attachment);

// Writes a HEIF picture at `source` as a JPEG file at `target`; false when it cannot.
using PictureConverter = std::function<bool(const std::string& source, const std::string& target)>;
// Writes the page (its HTML, with pictures found relative to `folder`) as a PDF file at
// `target`; false when it cannot.
using PdfWriter =
    std::function<bool(const std::string& html, const std::string& folder, const std::string& target)>;

struct Options {
    // HEIF pictures also as JPEG beside them; none: only the HEIF copy.
    PictureConverter heifToJpeg;
    // A PDF of each chat beside its page; none: no PDF.
    PdfWriter pdf;
    // Told before each chat is written (`done` chats of `total` written so far, the next one's
    // title) and once more when all are (`done` == `total`, no title); on the writing thread.
    std::function<void(std::size_t done, std::size_t total, const std::string& title)> progress;
};

// Writes each chat into the folder (made when missing): "<title>.html", its attachments in
// "<title>_files/", and with Options::pdf "<title>.pdf". Chats of one title take numbered names
// ("<title> (2).html"). Pages and PDFs are written to a temporary name and renamed into place
// (an older page of the name is replaced); an attachment whose copy is there already is left
// as it is. Every page, PDF and attachment is one entry; a failed one says why.
std::vector<ExportEntry> Write(const std::string& folder, std::vector<ChatThread> chats,
                               const Options& options = {}, std::stop_token stop = {});

}  // namespace ChatExport
