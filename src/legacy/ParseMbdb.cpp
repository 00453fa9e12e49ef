/*
 * Reads a backup file list record by record, from a mapped file or from bytes already in memory,
 * and hands each whole record to a visitor; the Process functions just gather what the visitor
 * gets into a vector. VisitRecords checks the header and then reads each record's strings and
 * fixed-width numbers through a RecordReader. The reader stops at the first field that runs past
 * the end and names it, so the list ends with the whole records before it. Each kept record also
 * gets its joined size, its raw key bytes, its properties, a kind taken from its mode and
 * extension, and its backup name. The index file of the older format is read on its own into
 * entries.
 */
#include "legacy/ParseMbdb.h"
#include "common/Log.h"
#include "legacy/LegacyText.h"

#include "common/SHA1Util.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <ostream>

namespace {

// "mbdb" and its two version bytes: the first record starts here, and index offsets are counted
// from here.
constexpr std::int64_t kHeaderSize = 6;
// The bytes of a property at the least: two empty strings, each FF FF or a zero length.
constexpr std::int64_t kSmallestProperty = 4;
// How many bytes of a mapped list are read before the pages behind them are given back.
constexpr std::size_t kReleaseStep = 4 << 20;

// Substring match, not equality, so ".sqlite-wal" holds ".sqlite" and counts as a database.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

// The extension of the path's last component, dot included; empty when it has none (a name
// whose only dot leads it, like ".profile", has none).
std::string ExtensionOf(const std::string& path) {
    // Trailing slashes are dropped first, so "dir/a.db/" still yields ".db"; a lone "/" is left as
    // it is.
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot));
    // Spaces inside the extension are removed, so "x. jpg" yields ".jpg".
    std::erase(extension, ' ');
    return extension;
}

std::int32_t RecordTypeOf(const MDFileInfo& info) {
    // Only modes whose top three bits are 100 (a regular file, 0x8000) are sorted by extension;
    // directories (0x4000) and symbolic links (0xA000) are type 1.
    if ((info.intMode & 0xE000) != 0x8000) return 1;
    const std::string extension = ExtensionOf(info.FileName);
    // The first test that matches wins, in the order database, picture, audio or video, property
    // list.
    if (ParseMbdb::isDBData(extension)) return 5;
    if (ParseMbdb::isPictureData(extension)) return 3;
    if (ParseMbdb::isVideoData(extension)) return 4;
    if (ParseMbdb::isPlistData(extension)) return 2;
    return 6;
}

// Reads one record at cursor into info; on failure names the field that ran short.
class RecordReader {
public:
    // Holds the caller's cursor by reference, so each successful read advances the record walk
    // itself.
    RecordReader(FileBytes bytes, std::int64_t& cursor) : bytes_(bytes), cursor_(cursor) {}

    bool text(std::string& field, const char* name) {
        auto value = mbdb::getstring(bytes_, cursor_);
        if (!value) return fail(name);
        field = std::move(*value);
        return true;
    }
    // Reads width bytes big-endian; a 4-byte value above 0x7FFFFFFF turns negative in the 32-bit
    // field.
    bool number(std::int32_t& field, int width, const char* name) {
        const auto value = mbdb::getint(bytes_, cursor_, width);
        if (!value) return fail(name);
        field = static_cast<std::int32_t>(*value);
        return true;
    }
    const char* failed() const { return failed_; }
    std::int64_t failedAt() const { return failedAt_; }

private:
    // getint and getstring leave the cursor unmoved on failure, so failedAt is where the short
    // field begins. Because the reads are chained with &&, the first failure ends the chain.
    bool fail(const char* name) {
        failed_ = name;
        failedAt_ = cursor_;
        return false;
    }

    FileBytes bytes_;
    std::int64_t& cursor_;
    const char* failed_ = nullptr;
    std::int64_t failedAt_ = 0;
};

// A list that is not read: *status (when given) says why, in words that name the file.
bool Refused(Status* status, std::string text) {
    if (status) *status = Status::Corruption("Manifest.mbdb: " + std::move(text));
    return false;
}

// The list read up to a record that the end of the file cuts short: the records before it are
// whole and stay listed; the cut is named in *status and in the log.
bool CutShort(std::size_t count, Status* status, std::string text) {
    // Returns true: a cut list still counts as read, and only *status tells the two apart.
    std::string reason = "Manifest.mbdb: " + std::move(text) + "; the " + std::to_string(count) +
                         " records before it are listed";
    Log::Line(Log::Level::Warning) << reason;
    if (status) *status = Status::Corruption(std::move(reason));
    return true;
}

// Why a list file could not be opened, its name before the reason: of the code the opening
// gave (IOError, or Corruption for an empty file).
Status NamingTheList(const std::string& name, const Status& opened, const std::string& path) {
    // The opening reported success yet gave no bytes, so an IOError is made up here.
    if (opened.ok()) return Status::IOError(name + "cannot read " + path);
    return opened.code() == Status::Code::Corruption ? Status::Corruption(name + opened.message())
                                                     : Status::IOError(name + opened.message());
}

}  // namespace

namespace mbdb {

// Each byte shifts the value left by eight, so 01 02 gives 258; with n above 4 only the last four
// bytes survive. n of 0 answers 0 and does not move the cursor.
std::optional<std::uint32_t> getint(FileBytes bytes, std::int64_t& cursor, int n) {
    if (n < 0 || !bytes.has(cursor, n)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | bytes[cursor + i];
    cursor += n;
    return value;
}

std::optional<std::string> getstring(FileBytes bytes, std::int64_t& cursor) {
    if (!bytes.has(cursor, 2)) return std::nullopt;
    if (bytes[cursor] == 0xFF && bytes[cursor + 1] == 0xFF) {
        cursor += 2;
        return std::string();
    }
    std::int64_t at = cursor;
    // The dereference cannot fail, since two bytes were checked above. FF FF never gets here, so
    // the longest string is 65534 bytes.
    const std::int64_t length = *getint(bytes, at, 2);
    const std::string_view raw = bytes.text(at, length);
    // A view shorter than the declared length means the string runs past the end, and the cursor
    // stays where it was.
    if (raw.size() != static_cast<std::size_t>(length)) return std::nullopt;
    // The cursor skips the whole declared length even when the text is cut at an embedded 00 byte.
    cursor = at + length;
    const std::string_view text = raw.substr(0, std::min(raw.find('\0'), raw.size()));
    // Invalid UTF-8 still consumes its bytes, so the walk stays aligned.
    if (!IsValidUtf8(text)) return std::string("<null>");
    return std::string(text);
}

void printArrary(FileBytes bytes, std::int64_t first, std::int64_t end, int mode, std::ostream& out) {
    // The range is clipped to the data, so out-of-range bounds print nothing rather than reading
    // outside it.
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, bytes.length());
    for (std::int64_t i = first; i < end; ++i) {
        std::array<char, 48> line{};
        const unsigned value = bytes[i];
        if (mode == 2)
            std::snprintf(line.data(), line.size(), "\nA[%lld] ==%x", static_cast<long long>(i), value);
        else if (mode == 3)
            std::snprintf(line.data(), line.size(), "\nA[%lld] ==%d", static_cast<long long>(i), value);
        else
            std::snprintf(line.data(), line.size(), "\nA[%lld] ==%c", static_cast<long long>(i), value);
        out << line.data();
    }
    out << "\n";
}

}  // namespace mbdb

namespace {
// Declared here so the public entry points below can use it before its definition.
bool VisitRecords(FileBytes bytes, const ParseMbdb::Visitor& visit, Status* status,
                  const std::function<void(std::int64_t)>& readUpTo);
}  // namespace

std::optional<ParseMbdb::Records> ParseMbdb::ProcessMbdbFile(const std::string& path, Status* status) {
    Records records;
    if (!VisitMbdbFile(path, [&](std::shared_ptr<MDFileInfo> info) { records.push_back(std::move(info)); }, status))
        return std::nullopt;
    return records;
}

bool ParseMbdb::VisitMbdbFile(const std::string& path, const Visitor& visit, Status* status) {
    Status opened;
    const MappedFile file = MappedFile::open(path, &opened);
    if (file.empty()) {
        if (status) *status = NamingTheList("Manifest.mbdb: ", opened, path);
        return false;
    }
    // The pages behind the records read are given back as the walk goes on.
    std::size_t released = 0;
    // Called after each record with the offset reached, so only pages of records already handed on
    // are given back.
    return VisitRecords(file.bytes(), visit, status, [&](std::int64_t done) {
        // Gives pages back only once kReleaseStep more bytes have been read since the last
        // release. With a 4 MiB step and the last release at 0, a cursor at 5 MiB releases the
        // first 5 MiB.
        if (static_cast<std::size_t>(done) - released < kReleaseStep) return;
        released = static_cast<std::size_t>(done);
        file.release(released);
    });
}

std::optional<ParseMbdb::Records> ParseMbdb::ProcessMbdbData(FileBytes bytes, Status* status) {
    Records records;
    if (!VisitMbdbData(bytes, [&](std::shared_ptr<MDFileInfo> info) { records.push_back(std::move(info)); }, status))
        return std::nullopt;
    return records;
}

bool ParseMbdb::VisitMbdbData(FileBytes bytes, const Visitor& visit, Status* status) {
    // An empty callback: bytes in memory have no pages to give back.
    return VisitRecords(bytes, visit, status, {});
}

namespace {

bool VisitRecords(FileBytes bytes, const ParseMbdb::Visitor& visit, Status* status,
                  const std::function<void(std::int64_t)>& readUpTo) {
    // Set to OK first, so a later CutShort or Refused is the only thing that changes it.
    if (status) *status = Status::OK();
    if (bytes.empty()) return Refused(status, "the file is empty");
    // A file shorter than four bytes yields a shorter text and fails this test too.
    if (bytes.text(0, 4) != "mbdb") return Refused(status, "no \"mbdb\" header: not a backup file list");
    if (!bytes.has(0, kHeaderSize)) return Refused(status, "the file ends inside its header");
    std::size_t count = 0;
    std::int64_t cursor = kHeaderSize;
    // Any bytes after the last whole record start another record, which then ends the list through
    // CutShort.
    while (cursor < bytes.length()) {
        auto info = std::make_shared<MDFileInfo>();
        info->intStartOffset = static_cast<std::int32_t>(cursor);
        const std::int64_t start = cursor;
        RecordReader read(bytes, cursor);
        // Builds the cut message from the record's start and the offset where its reader failed.
        const auto endsInside = [&](const std::string& field) {
            return "the record at offset " + std::to_string(start) + " ends inside its " + field +
                   " (at offset " + std::to_string(read.failedAt()) + ", the file has " +
                   std::to_string(bytes.length()) + " bytes)";
        };
        std::int32_t highSize = 0;
        const bool stringsRead =
            read.text(info->Domain, "domain") && read.text(info->FileName, "path") &&
            read.text(info->strlinkTarget, "link target") && read.text(info->strDataHash, "data hash");
        // Where the encryption key field begins and ends.
        const std::int64_t keyAt = cursor;
        // The key is read as text like the other strings. keyAt and keyEnd keep its span so its
        // raw bytes can be copied below.
        const bool keyRead = stringsRead && read.text(info->strUnknown1, "encryption key");
        const std::int64_t keyEnd = cursor;
        // The 8-byte inode and the 8-byte size are each read as two 4-byte halves.
        const bool whole =
            keyRead && read.number(info->intMode, 2, "mode") &&
            read.number(info->intUnknown2, 4, "inode number") &&
            read.number(info->intUnknown3, 4, "inode number") &&
            read.number(info->intUserID, 4, "user id") && read.number(info->intGroupID, 4, "group id") &&
            read.number(info->intmTime, 4, "modification time") &&
            read.number(info->intaTime, 4, "access time") && read.number(info->intcTime, 4, "change time") &&
            read.number(highSize, 4, "file length") && read.number(info->intfileLen, 4, "file length") &&
            read.number(info->intflag, 1, "flag") && read.number(info->intNumberofProps, 1, "property count");
        if (!whole) return CutShort(count, status, endsInside(read.failed()));
        // Joins the halves through uint32 so a negative low half does not sign-extend; a high half
        // of 1 and a low half of 0 give 4294967296.
        info->size = (std::uint64_t(static_cast<std::uint32_t>(highSize)) << 32) |
                     static_cast<std::uint32_t>(info->intfileLen);
        // The key's bytes as they stand (getstring has read them whole, so they are there).
        if (!(bytes[keyAt] == 0xFF && bytes[keyAt + 1] == 0xFF)) {
            // Skips the 2-byte length; getstring already proved these bytes are there.
            const std::string_view key = bytes.text(keyAt + 2, keyEnd - keyAt - 2);
            info->encryptionKey.emplace(key.begin(), key.end());
        }
        if (info->intNumberofProps > 0) {
            const std::int64_t left = bytes.length() - cursor;
            // Each property takes at least four bytes, so 3 properties with 10 bytes left (12 >
            // 10) are refused before anything is read. The count is one byte, so the product
            // cannot overflow.
            if (info->intNumberofProps * kSmallestProperty > left)
                return CutShort(count, status,
                                "the record at offset " + std::to_string(start) + " declares " +
                                    std::to_string(info->intNumberofProps) + " properties, more than the " +
                                    std::to_string(left) + " bytes left in the file can hold");
            info->dicProperties.emplace();
            for (std::int32_t i = 0; i < info->intNumberofProps; ++i) {
                std::string name;
                std::string value;
                if (!read.text(name, "property name") || !read.text(value, "property value"))
                    return CutShort(count, status,
                                    endsInside(std::string(read.failed()) + " " + std::to_string(i + 1)));
                // Properties with empty names are dropped, and a repeated name keeps its last
                // value.
                if (!name.empty()) (*info->dicProperties)[name] = std::move(value);
            }
        }
        info->RecordType = RecordTypeOf(*info);
        // The backup name is the SHA-1 of domain, "-" and path.
        info->strHash = ParseMbdb::digest(info->Domain + "-" + info->FileName);
        visit(std::move(info));
        ++count;
        // Reports progress only after the visitor has taken the record.
        if (readUpTo) readUpTo(cursor);
    }
    return true;
}

}  // namespace

namespace {

// "mbdx", two version bytes and the 4-byte count.
constexpr std::int64_t kMbdxHeader = 10;
// A 20-byte name, a 4-byte offset and a 2-byte mode.
constexpr std::int64_t kMbdxRecord = 26;

}  // namespace

std::optional<std::vector<ParseMbdx::Entry>> ParseMbdx::ReadMbdxFile(const std::string& path, Status* status) {
    Status opened;
    const MappedFile file = MappedFile::open(path, &opened);
    if (file.empty()) {
        if (status) *status = NamingTheList("Manifest.mbdx: ", opened, path);
        return std::nullopt;
    }
    return ReadMbdxData(file.bytes(), status);
}

std::optional<std::vector<ParseMbdx::Entry>> ParseMbdx::ReadMbdxData(FileBytes bytes, Status* status) {
    const auto fail = [&](const std::string& why) -> std::optional<std::vector<Entry>> {
        if (status) *status = Status::Corruption("Manifest.mbdx: " + why);
        return std::nullopt;
    };
    if (status) *status = Status::OK();
    if (bytes.text(0, 4) != "mbdx") return fail("no \"mbdx\" header: not a backup file index");
    if (!bytes.has(0, kMbdxHeader)) return fail("the file ends inside its header");
    // The count sits right after the magic and the version bytes.
    std::int64_t cursor = 6;
    const std::uint32_t count = *mbdb::getint(bytes, cursor, 4);
    // The count is checked against the file before anything is kept for it.
    if (static_cast<std::int64_t>(count) > (bytes.length() - kMbdxHeader) / kMbdxRecord)
        return fail("it counts " + std::to_string(count) + " records, more than its " +
                    std::to_string(bytes.length()) + " bytes hold");
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry;
        entry.backupName.reserve(40);
        for (int b = 0; b < 20; ++b) {
            const std::uint8_t byte = bytes[cursor + b];
            // Each byte becomes two lower-case hexadecimal characters, high nibble first.
            entry.backupName += kHex[byte >> 4];
            entry.backupName += kHex[byte & 0xF];
        }
        cursor += 20;
        // Adding the mbdb header size turns the offset into a position in the whole Manifest.mbdb
        // file.
        entry.recordOffset = static_cast<std::int64_t>(*mbdb::getint(bytes, cursor, 4)) + kHeaderSize;
        entry.mode = static_cast<std::uint16_t>(*mbdb::getint(bytes, cursor, 2));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ParseMbdb::digest(std::string_view text) {
    return SHA1Util::SHA1HashStringForUTF8String(text);
}

bool ParseMbdb::isDBData(std::string_view extension) {
    // ".cd" is matched exactly; the other database extensions are matched as substrings.
    return ContainsAny(extension, {".db", ".sqlite", ".DB", ".SQLITE"}) || extension == ".cd";
}

bool ParseMbdb::isPictureData(std::string_view extension) {
    return ContainsAny(extension, {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tiff", ".BMP", ".GIF",
                                   ".JPG", ".JPEG", ".PNG", ".TIFF"});
}

bool ParseMbdb::isVideoData(std::string_view extension) {
    return ContainsAny(extension, {".mp3", ".wav", ".mov", ".vob", ".avi", ".mp4", ".divx", ".aiff",
                                   ".caf", ".m4a", ".MP3", ".WAV", ".MOV", ".VOB", ".AVI", ".MP4",
                                   ".DIVX"});
}

bool ParseMbdb::isPlistData(std::string_view extension) {
    return ContainsAny(extension, {".plist", ".Plist", ".PLIST"});
}
