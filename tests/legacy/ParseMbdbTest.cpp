// The file list of older backups: a Manifest.mbdb written here with a handful of files, and
// damaged copies of it.

#include "legacy/ParseMbdb.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// One manifest record's fields, in the order MbdbWriter writes them. An absent string differs from
// an empty one in the bytes: FF FF against a zero length. The defaults give user and group 501,
// flag 4 and no properties.
struct Entry {
    std::optional<std::string> domain, path, link, dataHash, key;
    std::uint16_t mode = 0x81A4;
    std::uint64_t inode = 0;
    std::uint32_t user = 501, group = 501, mtime = 0, atime = 0, ctime = 0;
    std::uint64_t size = 0;
    std::uint8_t flag = 4;
    std::vector<std::pair<std::string, std::string>> properties;
};

using Text = std::optional<std::string>;

// Sets only the five strings, so every number keeps Entry's default; callers change mode, size or
// times on the result afterwards.
Entry Make(Text domain, Text path, Text link, Text dataHash, Text key) {
    Entry entry;
    entry.domain = std::move(domain), entry.path = std::move(path), entry.link = std::move(link);
    entry.dataHash = std::move(dataHash), entry.key = std::move(key);
    return entry;
}

// Writes Manifest.mbdb bytes; an absent string is written as FF FF.
class MbdbWriter {
public:
    // The six-byte header, "mbdb" and the bytes 05 00, is why the first record begins at offset 6.
    MbdbWriter() { bytes_ = std::string("mbdb\x05\x00", 6); }
    // Lays the fields down in the parser's order: five strings, then mode (2 bytes), inode (8),
    // user and group (4 each), three times (4 each), size (8), flag (1) and property count (1),
    // then each name and value. The count is a single byte, so at most 255 pairs can be declared.
    // Each record's end offset is pushed, so boundaries()[k] is also where record k+1 starts.
    MbdbWriter& add(const Entry& e) {
        text(e.domain), text(e.path), text(e.link), text(e.dataHash), text(e.key);
        number(e.mode, 2), number(e.inode, 8), number(e.user, 4), number(e.group, 4);
        number(e.mtime, 4), number(e.atime, 4), number(e.ctime, 4), number(e.size, 8);
        number(e.flag, 1), number(e.properties.size(), 1);
        for (const auto& [name, value] : e.properties) text(name), text(value);
        boundaries_.push_back(bytes_.size());
        return *this;
    }
    const std::string& bytes() const { return bytes_; }
    // Where each record ends.
    const std::vector<std::size_t>& boundaries() const { return boundaries_; }

private:
    // Writes big-endian and keeps only the low width bytes: number(0x1234, 2) appends 12 then 34,
    // and number(0x1234, 1) appends only 34.
    void number(std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    // A present string is a two-byte big-endian length followed by its bytes, so "" becomes 00 00,
    // while an absent one is FF FF with nothing after it.
    void text(const std::optional<std::string>& value) {
        if (!value) return bytes_.append("\xff\xff", 2), void();
        number(value->size(), 2);
        bytes_ += *value;
    }
    std::string bytes_;
    std::vector<std::size_t> boundaries_;
};

// Views the string's bytes without writing a file; status may be null when a test needs only the
// records.
std::optional<ParseMbdb::Records> Parse(const std::string& bytes, Status* status = nullptr) {
    return ParseMbdb::ProcessMbdbData(FileBytes(std::string_view(bytes)), status);
}

// A handful of files as a phone of iOS 5 to 9 lists them.
MbdbWriter Manifest() {
    // The five records reach different parser paths: a database with non-text data-hash bytes and
    // a 64-bit inode and size, a folder, a photo with odd properties, a non-ASCII path with a key,
    // and a link.
    MbdbWriter writer;
    Entry sms = Make("HomeDomain", "Library/SMS/sms.db", std::nullopt, std::string("\x12\xff\x00\x9a", 4), std::nullopt);
    // The inode's two 32-bit halves come back as intUnknown2 = 1 and intUnknown3 = 2. The size
    // 0x100002000 comes back as intfileLen 0x2000, its low 32 bits.
    sms.inode = 0x0000000100000002ULL, sms.mtime = 1400000000, sms.atime = 1400000001;
    sms.ctime = 1400000002, sms.size = 0x100002000ULL;
    writer.add(sms);
    Entry folder = Make("HomeDomain", "Library/SMS", "", "", "");
    folder.mode = 0x41ED;
    writer.add(folder);
    Entry photo = Make("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", "", "", "");
    // The parser keeps two of these four pairs. The empty name is dropped, the repeated name keeps
    // its last value A2, and the invalid UTF-8 value is read as "<null>". intNumberofProps still
    // reports all four.
    photo.properties = {{"com.apple.assetsd.UUID", "A1"}, {"", "dropped"}, {"com.apple.assetsd.UUID", "A2"},
                        {"com.apple.assetsd.dbRebuildUuid", std::string("\xc3\x28", 2)}};
    writer.add(photo);
    Entry recording = Make("MediaDomain", "Media/Recordings/Stra\xc3\x9f" "e.m4a", "", std::nullopt, "key");
    writer.add(recording);
    Entry link = Make("HomeDomain", "Library/Link", "/var/mobile/Target", std::nullopt, std::nullopt);
    link.mode = 0xA1ED;
    writer.add(link);
    return writer;
}

}  // namespace

TEST(ParseMbdb, ReadsEveryRecordWithItsBackupName) {
    const MbdbWriter writer = Manifest();
    Status status;
    const auto records = Parse(writer.bytes(), &status);
    ASSERT_TRUE(records) << status.ToString();
    EXPECT_TRUE(status.ok()) << status.ToString();
    ASSERT_EQ(records->size(), 5u);

    const MDFileInfo& sms = *(*records)[0];
    EXPECT_EQ(sms.intStartOffset, 6);
    EXPECT_EQ(sms.Domain, "HomeDomain");
    EXPECT_EQ(sms.FileName, "Library/SMS/sms.db");
    EXPECT_EQ(sms.strlinkTarget, "");
    // The four data-hash bytes, among them FF and 00, are reported as "<null>" rather than as
    // text.
    EXPECT_EQ(sms.strDataHash, "<null>");
    EXPECT_EQ(sms.strUnknown1, "");
    // The backup name is the 40-hex-digit digest of "domain-path". ParseMbdb::digest gives the
    // same value for "HomeDomain-Library/SMS/sms.db".
    EXPECT_EQ(sms.strHash, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_EQ(sms.intMode, 0x81A4);
    EXPECT_EQ(sms.intUnknown2, 1);
    EXPECT_EQ(sms.intUnknown3, 2);
    EXPECT_EQ(sms.intUserID, 501);
    EXPECT_EQ(sms.intGroupID, 501);
    EXPECT_EQ(sms.intmTime, 1400000000);
    EXPECT_EQ(sms.intaTime, 1400000001);
    EXPECT_EQ(sms.intcTime, 1400000002);
    EXPECT_EQ(sms.intfileLen, 0x2000);
    EXPECT_EQ(sms.intflag, 4);
    EXPECT_EQ(sms.intNumberofProps, 0);
    // A record with no properties holds no map at all, not an empty one.
    EXPECT_FALSE(sms.dicProperties);
    EXPECT_EQ(sms.RecordType, 5);

    EXPECT_EQ((*records)[1]->RecordType, 1);
    // Each record's start offset is the previous record's end, so the second record starts at the
    // first boundary.
    EXPECT_EQ((*records)[1]->intStartOffset, static_cast<std::int32_t>(writer.boundaries()[0]));

    const MDFileInfo& photo = *(*records)[2];
    EXPECT_EQ(photo.strHash, "343e26971dfe9c395c425c0ccf799df63ae6261e");
    EXPECT_EQ(photo.RecordType, 3);
    EXPECT_EQ(photo.intNumberofProps, 4);
    ASSERT_TRUE(photo.dicProperties);
    EXPECT_EQ(*photo.dicProperties, (std::map<std::string, std::string>{
                                        {"com.apple.assetsd.UUID", "A2"},
                                        {"com.apple.assetsd.dbRebuildUuid", "<null>"}}));

    // The name of a file with a non-ASCII path is hashed over its UTF-8 bytes.
    EXPECT_EQ((*records)[3]->strHash, "42dd0c38db811f7ebb40c5f3583e752a3fd0aae1");
    EXPECT_EQ((*records)[3]->RecordType, 4);
    EXPECT_EQ((*records)[3]->strUnknown1, "key");

    EXPECT_EQ((*records)[4]->strlinkTarget, "/var/mobile/Target");
    EXPECT_EQ((*records)[4]->RecordType, 1);
}

// The mode decides first, then the last extension, without regard to case. "IMG_3.jpg.db" is a
// database (5), not a photo. A folder or link mode gives 1 even for "sms.db". Names with no known
// extension, such as "Cookies" or ".profile", give 6.
TEST(ParseMbdb, RecordTypeByModeAndExtension) {
    const struct {
        const char* path;
        std::uint16_t mode;
        std::int32_t type;
    } cases[] = {
        {"Library/AddressBook/AddressBook.sqlitedb", 0x81A4, 5},
        {"Library/Notes/notes.DB", 0x81A4, 5},
        {"Library/Calendar/Extras.cd", 0x81A4, 5},
        {"Media/DCIM/IMG_1.jpeg", 0x81A4, 3},
        {"Media/DCIM/IMG_2.JPG", 0x81A4, 3},
        {"Media/DCIM/IMG_3.jpg.db", 0x81A4, 5},
        {"Media/Recordings/a.MOV", 0x81A4, 4},
        {"Library/Preferences/com.apple.x.plist", 0x81A4, 2},
        {"Library/Preferences/odd. plist", 0x81A4, 2},
        {"Library/Cookies/Cookies", 0x81A4, 6},
        {"Library/.profile", 0x81A4, 6},
        {"Library/Cookies/a.txt", 0x81A4, 6},
        {"Library/SMS/sms.db", 0x41ED, 1},
        {"Library/SMS/sms.db", 0xA1ED, 1},
    };
    MbdbWriter writer;
    for (const auto& c : cases) {
        Entry entry = Make("HomeDomain", c.path, "", "", "");
        entry.mode = c.mode;
        writer.add(entry);
    }
    const auto records = Parse(writer.bytes());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), std::size(cases));
    for (std::size_t i = 0; i < records->size(); ++i)
        EXPECT_EQ((*records)[i]->RecordType, cases[i].type) << cases[i].path << " " << cases[i].mode;
}

// Every prefix of the manifest must parse to the records lying wholly inside it. Its Corruption
// status must name the cut record and the field where the bytes ran out, and the set of named
// fields must cover every field kind.
TEST(ParseMbdb, ACutInAnyFieldKeepsTheWholeRecordsBeforeIt) {
    const MbdbWriter writer = Manifest();
    const std::string& whole = writer.bytes();
    const auto all = Parse(whole);
    ASSERT_TRUE(all);
    std::set<std::string> fields;
    // Cuts start at 7 because a cut at 6 leaves the bare header, which is a whole, empty list with
    // no boundary at 6.
    for (std::size_t cut = 7; cut < whole.size(); ++cut) {
        Status status;
        const auto records = Parse(whole.substr(0, cut), &status);
        ASSERT_TRUE(records) << "cut at " << cut;
        const std::string& error = status.message();
        // The records that end at or before the cut, each read as from the whole file.
        const auto before = static_cast<std::size_t>(
            std::upper_bound(writer.boundaries().begin(), writer.boundaries().end(), cut) -
            writer.boundaries().begin());
        // before counts the boundaries at or below the cut. A cut exactly at boundaries()[0] gives
        // 1 record and an ok status; one byte later it still gives 1 record, but with Corruption.
        ASSERT_EQ(records->size(), before) << "cut at " << cut;
        for (std::size_t i = 0; i < before; ++i) {
            EXPECT_EQ((*records)[i]->strHash, (*all)[i]->strHash);
            EXPECT_EQ((*records)[i]->dicProperties, (*all)[i]->dicProperties);
        }
        if (std::binary_search(writer.boundaries().begin(), writer.boundaries().end(), cut)) {
            EXPECT_TRUE(status.ok()) << cut << ": " << error;
            continue;
        }
        EXPECT_EQ(status.code(), Status::Code::Corruption) << cut;
        // The cut is reported, with where the cut record begins.
        const std::size_t start = before == 0 ? 6 : writer.boundaries()[before - 1];
        EXPECT_NE(error.find("the record at offset " + std::to_string(start) + " "), std::string::npos) << error;
        EXPECT_NE(error.find("the " + std::to_string(before) + " records before it are listed"), std::string::npos)
            << error;
        // Too few bytes left for the properties a record declares is found before they are read.
        if (error.find("declares ") != std::string::npos) {
            // A property count larger than the bytes left is reported with "declares" before any
            // property is read, so that message names no field.
            fields.insert("declared count");
            continue;
        }
        ASSERT_NE(error.find("ends inside its "), std::string::npos) << error;
        const auto from = error.find("its ") + 4;
        // The field name is the text between "its " and the following " (".
        fields.insert(error.substr(from, error.find(" (", from) - from));
    }
    // Property name and value 1 and 4 can only come from the photo, the one record with
    // properties; its fourth pair is its last.
    for (const char* field : {"domain", "path", "link target", "data hash", "encryption key", "mode",
                              "inode number", "user id", "group id", "modification time", "access time",
                              "change time", "file length", "flag", "property count", "property name 1",
                              "property value 1", "property name 4", "property value 4", "declared count"})
        EXPECT_TRUE(fields.count(field)) << field;
}

TEST(ParseMbdb, ALastRecordCutShortLosesNothingBeforeIt) {
    const MbdbWriter writer = Manifest();
    const std::string& whole = writer.bytes();
    // Four whole records and the first twenty bytes of the fifth.
    const std::size_t fourth = writer.boundaries()[3];
    Status status;
    const auto records = Parse(whole.substr(0, fourth + 20), &status);
    ASSERT_TRUE(records) << status.ToString();
    ASSERT_EQ(records->size(), 4u);
    EXPECT_EQ((*records)[0]->FileName, "Library/SMS/sms.db");
    EXPECT_EQ((*records)[0]->strHash, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    // The fourth record starts where the third ended, as in the whole file.
    EXPECT_EQ((*records)[3]->intStartOffset, static_cast<std::int32_t>(writer.boundaries()[2]));
    EXPECT_NE(status.message().find("the record at offset " + std::to_string(fourth)), std::string::npos)
        << status.ToString();

    // Read to its end, the same file reports nothing, whatever the status held before.
    ASSERT_TRUE(Parse(whole, &status));
    // A later full parse resets the same status to ok with an empty message; the earlier error
    // does not linger.
    EXPECT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(status.message(), "");
}

TEST(ParseMbdb, DamagedFilesGiveAClearError) {
    const std::string good = Manifest().bytes();
    std::string pastTheEnd = good;
    // Byte 6 is the high byte of the first domain's length. 7F there makes the length more than
    // 32000 bytes.
    pastTheEnd[6] = '\x7f';  // the first domain's length runs far past the end
    MbdbWriter manyProperties;
    Entry entry = Make("HomeDomain", "Library/a", "", "", "");
    entry.properties.assign(255, {"n", "v"});
    manyProperties.add(entry);
    // Each "n","v" pair takes 6 bytes: two 2-byte lengths and one character each. Removing all 255
    // pairs and adding 12 bytes back leaves two pairs, which are the 12 bytes the error names.
    std::string hugeCount = manyProperties.bytes().substr(0, manyProperties.bytes().size() - 255 * 6 + 12);

    const struct {
        const char* name;
        std::string bytes;
        const char* error;

        // Damage in the header refuses the file. Damage inside the first record still returns an
        // empty list beside the error.
        bool list;
    } cases[] = {
        {"empty", "", "empty", false},
        {"too short for a magic", "mbd", "no \"mbdb\" header", false},
        {"wrong magic", "mbdx" + good.substr(4), "no \"mbdb\" header", false},
        {"no version", "mbdb\x05", "ends inside its header", false},
        // A first record cut short: a list of no files, and the cut named.
        {"length past the end", pastTheEnd, "ends inside its domain", true},
        {"huge property count", hugeCount, "declares 255 properties, more than the 12 bytes left", true},
    };
    for (const auto& c : cases) {
        Status status;
        const auto records = Parse(c.bytes, &status);
        EXPECT_EQ(records.has_value(), c.list) << c.name;
        if (records) {
            EXPECT_TRUE(records->empty()) << c.name;
        }
        EXPECT_EQ(status.code(), Status::Code::Corruption) << c.name;
        EXPECT_NE(status.message().find(c.error), std::string::npos) << c.name << ": " << status.ToString();
    }
    // The header alone is a list of no files.
    const auto none = Parse(std::string("mbdb\x05\x00", 6));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ParseMbdb, ReadsTheFileAndNamesWhyNot) {
    testsupport::TempDir dir;
    std::ofstream(dir / "Manifest.mbdb", std::ios::binary) << Manifest().bytes();
    const auto records = ParseMbdb::ProcessMbdbFile((dir / "Manifest.mbdb").string());
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 5u);

    Status status;
    // A missing file gives IOError, with "Manifest.mbdb: " in its message even though the path
    // here ends in "missing". An existing empty file gives Corruption instead.
    EXPECT_FALSE(ParseMbdb::ProcessMbdbFile((dir / "missing").string(), &status));
    EXPECT_EQ(status.code(), Status::Code::IOError);
    EXPECT_NE(status.message().find("Manifest.mbdb: "), std::string::npos) << status.ToString();
    std::ofstream(dir / "empty").close();
    EXPECT_FALSE(ParseMbdb::ProcessMbdbFile((dir / "empty").string(), &status));
    EXPECT_EQ(status.code(), Status::Code::Corruption);
}

TEST(ParseMbdb, StringsAndNumbersStopAtTheEnd) {
    // A three-byte string (a, a zero byte, b), then FF FF, then a length of 5 with only "ab" after
    // it.
    const std::string bytes("\x00\x03" "a\x00" "b" "\xff\xff" "\x00\x05" "ab", 11);
    const FileBytes view{std::string_view(bytes)};
    std::int64_t cursor = 0;
    // The string stops at its zero byte, but the cursor still moves past all three bytes, to 5.
    EXPECT_EQ(mbdb::getstring(view, cursor), "a");
    EXPECT_EQ(cursor, 5);
    // Here FF FF reads as an empty string and moves the cursor two bytes.
    EXPECT_EQ(mbdb::getstring(view, cursor), "");
    EXPECT_EQ(cursor, 7);
    // A length that runs past the end gives nothing and leaves the cursor at 7.
    EXPECT_FALSE(mbdb::getstring(view, cursor));
    EXPECT_EQ(cursor, 7);
    // The same two bytes read as a number give 5 and move the cursor to 9. The four bytes asked
    // for next are not there.
    EXPECT_EQ(mbdb::getint(view, cursor, 2), 5u);
    EXPECT_FALSE(mbdb::getint(view, cursor, 4));
    EXPECT_EQ(ParseMbdb::digest("HomeDomain-Library/SMS/sms.db"), "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
}

namespace {

// A list whose records are followed by nothing but zeros (every 50 bytes one empty record), and
// then its records again, read from a file several times the size that the reader keeps mapped:
// every record comes to the visitor in file order, whole, and held by no one else.
TEST(ParseMbdb, RecordsAreHandedOverOneByOneAndKeptByNoOne) {
    // Drops the six-byte header so the records can be appended again without a second header.
    const std::string records = Manifest().bytes().substr(6);
    // An all-zero record is 50 bytes: five zero-length strings (10), mode 2, inode 8, user and
    // group 8, times 12, size 8, flag 1 and count 1. So 5,000,000 zeros read as 100,000 empty
    // records.
    const std::string list = Manifest().bytes() + std::string(50 * 100000, '\0') + records;
    testsupport::TempDir dir;
    std::ofstream(dir / "Manifest.mbdb", std::ios::binary) << list;
    const auto expected = Parse(list);
    ASSERT_TRUE(expected);
    std::size_t visited = 0;
    Status status;
    ASSERT_TRUE(ParseMbdb::VisitMbdbFile(
        (dir / "Manifest.mbdb").string(),
        [&](std::shared_ptr<MDFileInfo> record) {
            // A failing ASSERT inside the visitor ends only that call, not the test.
            ASSERT_LT(visited, expected->size());
            const MDFileInfo& same = *(*expected)[visited++];
            EXPECT_EQ(record->strHash, same.strHash);
            EXPECT_EQ(record->intStartOffset, same.intStartOffset);
            // The reader holds no record it has handed over: what a reader does not keep is gone.
            EXPECT_EQ(record.use_count(), 1);
        },
        &status));
    EXPECT_TRUE(status.ok()) << status.ToString();
    // The count is the five records, then the 100,000 empty ones, then the same five again.
    EXPECT_EQ(visited, 2 * Manifest().boundaries().size() + 100000);
    EXPECT_EQ(visited, expected->size());
}

}  // namespace

// An encrypted backup's record: the key field's bytes (a little-endian class and a wrapped key,
// zero bytes and all) are kept as they stand, an absent field as none and an empty one as no
// bytes; the size is the whole 64-bit field and the flag the protection class.
TEST(ParseMbdb, AnEncryptedBackupsKeyAndSizeAreKeptWhole) {
    // A class of 3 as four little-endian bytes, three of them zero, followed by 40 bytes of
    // i*37+0x80, each cut to its low byte.
    std::string key("\x03\x00\x00\x00", 4);
    for (int i = 0; i < 40; ++i) key += static_cast<char>(i * 37 + 0x80);
    MbdbWriter writer;
    Entry sms = Make("HomeDomain", "Library/SMS/sms.db", "", "", key);
    sms.size = 0x100002000ULL;
    sms.flag = 3;
    writer.add(sms);
    Entry folder = Make("HomeDomain", "Library/SMS", "", "", std::nullopt);
    folder.mode = 0x41ED;
    writer.add(folder);
    writer.add(Make("HomeDomain", "Library/empty", "", "", ""));
    const auto records = Parse(writer.bytes());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    ASSERT_TRUE((*records)[0]->encryptionKey);
    EXPECT_EQ(*(*records)[0]->encryptionKey, Bytes(key.begin(), key.end()));
    // size keeps all 64 bits, while intfileLen keeps only the low 32 bits (0x2000).
    EXPECT_EQ((*records)[0]->size, 0x100002000ULL);
    EXPECT_EQ((*records)[0]->intfileLen, 0x2000);
    EXPECT_EQ((*records)[0]->intflag, 3);
    // A key written as absent gives no encryptionKey; an empty one, as record 2 shows, gives a
    // present but empty key.
    EXPECT_FALSE((*records)[1]->encryptionKey);
    ASSERT_TRUE((*records)[2]->encryptionKey);
    EXPECT_TRUE((*records)[2]->encryptionKey->empty());
}

// The index of iOS 4: each entry's 20-byte name as the backup name, its offset counted from the
// end of the list's header; an index that counts more entries than it holds, or has no header,
// is refused whole.
TEST(ParseMbdx, ReadsTheIndexAndRefusesOneThatLies) {
    // Builds an index: "mbdx", the bytes 02 00, a four-byte big-endian count, then 26 bytes per
    // entry. Each entry holds 20 name bytes starting at 0xa0 plus its position, a four-byte offset
    // and a two-byte mode. The count is written as given, so it can disagree with the entries.
    const auto index = [](std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::uint16_t>>& entries) {
        std::string bytes("mbdx\x02\x00", 6);
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(count >> shift);
        char name = 0;
        for (const auto& [offset, mode] : entries) {
            for (int i = 0; i < 20; ++i) bytes += static_cast<char>(0xa0 + name + i);
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(offset >> shift);
            bytes += static_cast<char>(mode >> 8);
            bytes += static_cast<char>(mode);
            ++name;
        }
        return bytes;
    };
    const std::string good = index(2, {{0, 0x81A4}, {0x1234, 0x41ED}});
    Status status;
    const auto entries = ParseMbdx::ReadMbdxData(FileBytes(std::string_view(good)), &status);
    ASSERT_TRUE(entries) << status.ToString();
    ASSERT_EQ(entries->size(), 2u);
    // The backup name is the 20 bytes in lowercase hex.
    EXPECT_EQ((*entries)[0].backupName, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    // Offsets are counted from the end of the six-byte list header, so a stored 0 becomes 6 and
    // 0x1234 becomes 0x1234 + 6.
    EXPECT_EQ((*entries)[0].recordOffset, 6);
    EXPECT_EQ((*entries)[0].mode, 0x81A4);
    EXPECT_EQ((*entries)[1].recordOffset, 0x1234 + 6);
    EXPECT_EQ((*entries)[1].mode, 0x41ED);

    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "no \"mbdx\" header"},
        {"a list in its place", std::string("mbdb\x05\x00", 6), "no \"mbdx\" header"},
        {"cut inside its count", good.substr(0, 8), "ends inside its header"},
        {"a count past the end", index(0xFFFFFFFF, {{0, 0x81A4}}), "counts 4294967295 records"},
        {"cut inside an entry", good.substr(0, good.size() - 1), "counts 2 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same status is reused; each refused read overwrites it.
        EXPECT_FALSE(ParseMbdx::ReadMbdxData(FileBytes(std::string_view(c.bytes)), &status));
        EXPECT_EQ(status.code(), Status::Code::Corruption);
        EXPECT_NE(status.message().find(c.error), std::string::npos) << status.ToString();
    }
}
