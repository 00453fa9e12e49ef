// The run of the older carving path: its sequences by iOS version, the record tests and byte
// readers every routine shares, and the bounded reads of the serial-type helpers.

#include "common/Clock.h"
#include "legacy/Constants.h"
#include "legacy/LegacyRecovery.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/DeviceInfo.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Wraps the vector's data pointer and size as a FileBytes, so the vector must stay alive for as
// long as the view is read; every test here keeps it in scope for that long.
FileBytes View(const std::vector<std::uint8_t>& bytes) {
    return {bytes.data(), bytes.size()};
}

// Holds one recovery object over a fresh record and device, and logs each reporter call to `lines`
// in call order, so a test can compare the exact sequence of status lines and view switches.
struct LegacyRun {
    BrimleyAppDelegate record;
    DeviceInfo device;
    std::vector<std::string> lines;
    std::unique_ptr<LegacyRecovery> legacy;

    // The reporter lambdas capture `this`, so a LegacyRun must stay where it was built; after a
    // move they would write into the old object's `lines`. The default stop token never reports a
    // stop.
    explicit LegacyRun(int iosMajor = 9, int hostVersion = 0, std::stop_token stop = {}) {
        device.setIOSMajorVersion(iosMajor);
        LegacyReporter reporter;
        // A status call logs its code and text joined by a space, e.g. code 3 with "Recovering
        // Notes..." gives "3 Recovering Notes..."; a main view call logs "view N".
        reporter.updateStatus = [this](std::int32_t code, const std::string& text) {
            lines.push_back(std::to_string(code) + " " + text);
        };
        reporter.UpdateMainView = [this](std::int32_t tab) { lines.push_back("view " + std::to_string(tab)); };
        // `hostVersion` is passed through unchanged; the phone number test shows that 12 and 17
        // make GetPhoneNumber behave differently.
        legacy = std::make_unique<LegacyRecovery>(testsupport::ContextFor(record, device, stop), reporter,
                                                  hostVersion);
    }
};

// Builds an SMS with only its text and address set, used to seed `listSMS` for the duplicate
// checks.
std::shared_ptr<SMS> Message(const std::string& text, const std::string& address) {
    auto sms = std::make_shared<SMS>();
    sms->setMessage(text);
    sms->setAddress(address);
    return sms;
}

}  // namespace

// iOS 7 and 9 run the same six routines, each followed by a switch to view 1. iOS 6 runs six
// routines in its own order with no view switches, and 5, 4 and 0 run nothing. The trailing spaces
// after "WhatsApp message..." and "Calendar..." on the iOS 7 path are part of the expected lines
// and must match exactly.
TEST(LegacyDispatcher, EachVersionRunsItsSequenceWithItsStatusLines) {
    const std::vector<std::string> seven = {
        "3 Recovering Notes...",          "view 1", "3 Recovering CallHistory...",        "view 1",
        "3 Recovering WhatsApp message... ", "view 1", "3 Recovering Messages & iMessages...", "view 1",
        "3 Recovering Calendar... ",      "view 1", "3 Recovering Contacts...",             "view 1"};
    const std::vector<std::string> six = {"3 Recovering Text...",     "3 Recovering Notes...",
                                          "3 Recovering CallHistory...", "3 Recovering Calendar...",
                                          "3 Recovering WhatsApp message...", "3 Recovering Contacts..."};
    const struct {
        int version;
        std::vector<std::string> lines;
    } cases[] = {{9, seven}, {7, seven}, {6, six}, {5, {}}, {4, {}}, {0, {}}};
    for (const auto& c : cases) {
        LegacyRun run(c.version);
        run.legacy->RecoverDeletedDataNonSignatures();
        EXPECT_EQ(run.lines, c.lines) << "iOS " << c.version;
    }
}

TEST(LegacyDispatcher, OnlyTheSelectedTypeIsCarved) {
    const struct {
        int version;
        DataType type;
        std::vector<std::string> lines;
        bool calendarCleared;
    } cases[] = {
        {7, DataType::DataTypeSMS, {"3 Recovering Messages & iMessages...", "view 1"}, false},
        {7, DataType::DataTypeCalendar, {"3 Recovering Calendar... ", "view 1"}, true},
        {6, DataType::DataTypeSMS, {"3 Recovering Text..."}, false},
        {6, DataType::DataTypePhotosVideos, {}, false},
        {7, DataType::DataTypeAll, {}, true},
        {5, DataType::DataTypeSMS, {}, false},
    };
    for (const auto& c : cases) {
        LegacyRun run(c.version);
        // A deleted event listed before: only a calendar routine replaces the list.
        run.record.DeletedCalendar.append(std::make_shared<Calendar>());
        run.legacy->RecoverDeletedDataNonSignatures(c.type);
        // With DataTypeAll the lines are not compared, because the first test already checks the
        // full sequences.
        if (c.type != DataType::DataTypeAll) {
            EXPECT_EQ(run.lines, c.lines) << "iOS " << c.version;
        }
        // The seeded event is cleared only when a calendar routine ran: Calendar or All on iOS 7.
        // iOS 6 SMS, iOS 6 photos and iOS 5 leave it in place.
        EXPECT_EQ(run.record.DeletedCalendar.empty(), c.calendarCleared) << "iOS " << c.version;
    }
}

// A stop requested before the call means no status line and no view switch is logged.
TEST(LegacyDispatcher, AStoppedScanRunsNoRoutine) {
    std::stop_source stop;
    stop.request_stop();
    LegacyRun run(9, 0, stop.get_token());
    run.legacy->RecoverDeletedDataNonSignatures();
    EXPECT_TRUE(run.lines.empty());
}

TEST(LegacyDatabase, AMissingOrEmptyFileReadsAsNothingAndClearsRecovering) {
    // The folder name carries the process id so that concurrent runs of the suite do not share
    // files.
    const fs::path dir = fs::temp_directory_path() / ("torvane-legacy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "empty").close();
    std::ofstream(dir / "full") << "SQLite format 3";
    Status status;
    // A missing path reports IOError with the path in its message, and a zero-length file reports
    // Corruption. A directory opens as empty, and a file holding only the 15-byte header text is
    // still mapped and readable.
    EXPECT_TRUE(MappedFile::open((dir / "missing").string(), &status).empty());
    EXPECT_EQ(status.code(), Status::Code::IOError);
    EXPECT_NE(status.message().find("missing"), std::string::npos);
    EXPECT_TRUE(MappedFile::open((dir / "empty").string(), &status).empty());
    EXPECT_EQ(status.code(), Status::Code::Corruption);
    EXPECT_TRUE(MappedFile::open(dir.string()).empty());
    const MappedFile full = MappedFile::open((dir / "full").string());
    EXPECT_EQ(full.bytes().text(0, 15), "SQLite format 3");

    // With the context's default setup, reading the Messages database gives no bytes, and
    // isRecovering is false again afterwards.
    LegacyRun run;
    EXPECT_TRUE(run.legacy->readDatabase(DatabaseRole::Messages).empty());
    EXPECT_FALSE(run.legacy->isRecovering.load());
    fs::remove_all(dir);
}

TEST(FileBytes, ReadsAreBoundedByTheEndOfTheData) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    const FileBytes view = View(bytes);
    EXPECT_EQ(view[2], 3);
    // Indexing past either end gives 0 rather than reading outside the three bytes.
    EXPECT_EQ(view[3], 0);
    EXPECT_EQ(view[-1], 0);
    EXPECT_TRUE(view.has(1, 2));
    EXPECT_FALSE(view.has(2, 2));
    // `has` must reject this length even though 1 + INT64_MAX does not fit a signed 64-bit sum.
    EXPECT_FALSE(view.has(1, INT64_MAX));
    EXPECT_TRUE(view.text(2, 5).empty());
    EXPECT_TRUE(view.from(4).empty());
}

// These are SQLite serial types. 5 and 6 are 6- and 8-byte integers, 8 and 9 are the constants 0
// and 1 with no bytes, and 10 and 11 are reserved. From 12 up, an even n is a BLOB of (n-12)/2
// bytes and an odd n a TEXT of (n-13)/2, e.g. 19 gives 3 and 20 gives 4.
TEST(Constants, SerialTypesVarintsAndIntegers) {
    const struct {
        std::int32_t type;
        const char* kind;
        const char* length;
    } types[] = {{0, "NULL", "0"},  {1, "INTEGER", "1"}, {5, "INTEGER", "6"}, {6, "INTEGER", "8"},
                 {7, "FLOAT", "8"}, {8, "0", "0"},       {9, "1", "0"},       {10, "RESERVED", "0"},
                 {11, "RESERVED", "0"}, {12, "BLOB", "0"}, {13, "TEXT", "0"}, {19, "TEXT", "3"},
                 {20, "BLOB", "4"}, {-1, "UNKNOWN", "0"}};
    for (const auto& t : types)
        EXPECT_EQ(Constants::getDataType(t.type), Constants::ColumnDescriptor(t.kind, t.length)) << t.type;

    const std::vector<std::uint8_t> b80 = {0x80, 0x05}, b81 = {0x81, 0x05}, b05 = {0x05}, bC8 = {0xC8};
    EXPECT_EQ(Constants::huffman_check(0, View(b80)), 1);
    EXPECT_EQ(Constants::huffman_check(0, View(b81)), 2);
    EXPECT_EQ(Constants::huffman_check(0, View(b05)), 1);
    // Two bytes combine as their low seven bits each: 0x81 0x05 gives (1 << 7) | 5 = 133. A single
    // 0xC8 is read whole as 200.
    EXPECT_EQ(Constants::huffman_calc(0, 2, View(b81)), 133);
    EXPECT_EQ(Constants::huffman_calc(0, 1, View(bC8)), 200);
    // A run of continuation bytes up to the end stops there.
    const std::vector<std::uint8_t> tail = {0x00, 0x90, 0x90, 0x90};
    // From offset 1 the three 0x90 bytes all have their high bit set, and the count ends at the
    // data's end with 3.
    EXPECT_EQ(Constants::huffman_check(1, View(tail)), 3);

    const std::vector<std::uint8_t> b012C = {0x01, 0x2C}, b07 = {0x07};
    // Bytes are read most significant first: 0x01 0x2C gives 256 + 44 = 300.
    EXPECT_EQ(Constants::big_endian(0, 2, View(b012C)), 300);
    EXPECT_EQ(Constants::big_endian(0, 1, View(b07)), 7);
    // Bytes past the end read as 0.
    EXPECT_EQ(Constants::big_endian(1, 2, View(b012C)), 0x2C00);
}

TEST(LegacyReaders, ByteReaders) {
    // The signed byte 0x81 (-127) still contributes only its low seven bits: (1 << 7) | 5 = 133.
    EXPECT_EQ(LegacyRecovery::GetValue(static_cast<std::int8_t>(0x81), 0x05), 133);
    const std::vector<std::uint8_t> dword = {1, 2, 3, 4};
    // Bytes are read most significant first, so two bytes give 0x0102 = 258. From offset 3 only
    // 0x04 exists, and the three missing bytes read as 0, giving 0x04000000.
    EXPECT_EQ(LegacyRecovery::GetDwordFromBuffer(View(dword), 0, 4), 0x01020304u);
    EXPECT_EQ(LegacyRecovery::GetDwordFromBuffer(View(dword), 0, 2), 258u);
    EXPECT_EQ(LegacyRecovery::GetDwordFromBuffer(View(dword), 0, 1), 0u);
    EXPECT_EQ(LegacyRecovery::GetDwordFromBuffer(View(dword), 3, 4), 0x04000000u);

    const std::vector<std::uint8_t> text = {'a', 0, 'b', 0, 0}, zeros = {0, 0}, none = {'a', 0, 'b'};
    EXPECT_EQ(LegacyRecovery::GetTheLengthOfTheStringBytes(View(text), 0), 5);
    EXPECT_EQ(LegacyRecovery::GetTheLengthOfTheStringBytes(View(zeros), 0), 2);
    EXPECT_EQ(LegacyRecovery::GetTheLengthOfTheStringBytes(View(none), 0), 3);
    EXPECT_EQ(LegacyRecovery::GetTheLengthOfTheStringBytes(View(none), 99), 3);

    const std::string twoDigits = "12", plus = "+1234abc";
    // Two digits are too few and give no number. The read stops at the first non-digit ("+1234")
    // or at the given length ("+12").
    EXPECT_FALSE(LegacyRecovery::GetValidPhno(FileBytes(twoDigits), 0, 2));
    EXPECT_EQ(LegacyRecovery::GetValidPhno(FileBytes(plus), 0, 8), "+1234");
    EXPECT_EQ(LegacyRecovery::GetValidPhno(FileBytes(plus), 0, 3), "+12");
}

TEST(LegacyReaders, DatesKeepTheirYearHoweverOldOrNew) {
    // The time zone and the current time are both pinned, so the results do not depend on the
    // host.
    Clock::ScopedTimeZone zone("Europe/Berlin");
    // 2026-06-15 12:00:00 UTC.
    Clock::ScopedNow now(Date(sys_days(year(2026) / 6 / 15).time_since_epoch() + hours(12)));
    const auto seconds = [](int y, unsigned m, unsigned d, int h) {
        return duration_cast<std::chrono::seconds>((sys_days(year(y) / m / d) + hours(h)).time_since_epoch())
            .count();
    };
    // Berlin is UTC+1 in March and UTC+2 in July, so 10:00 UTC prints as 11:00 or 12:00. Dates
    // twenty years before and four years after the pinned now keep their year.
    EXPECT_EQ(LegacyRecovery::GetDateFromInteger(seconds(2006, 3, 4, 10)), "2006-03-04 11:00:00");
    EXPECT_EQ(LegacyRecovery::GetDateFromInteger(seconds(2026, 3, 4, 10)), "2026-03-04 11:00:00");
    EXPECT_EQ(LegacyRecovery::GetDateFromInteger(seconds(2016, 3, 4, 10)), "2016-03-04 11:00:00");
    EXPECT_EQ(LegacyRecovery::GetDateFromInteger(seconds(2030, 7, 1, 10)), "2030-07-01 12:00:00");
}

TEST(LegacyTests, NoteTitlesAreDuplicatesByTheirMiddle) {
    LegacyRun run;
    auto note = std::make_shared<Note>();
    note->setTitle("xxThe shopping list for Saturday morning!!!yy");
    run.record.DeletedNotes.append(note);
    const struct {
        const char* title;
        bool duplicate;
    } cases[] = {
        {"xxThe shopping list for Saturday morning!!!yy", true},
        {"ABThe shopping list for XYZ", true},      // over 21: characters 2 to length - 3
        {"ABThe shopping list for", true},          // 23 characters, the middle is inside
        {"ABshopping list for S", true},            // 21: all but the first two characters
        {"ABshopping list for X", false},
        {"ABshopping list for Xyz", true},          // 23: the last three go too
        {"ABThe ", true},                           // 6 characters: "The "
        {"xxyy", false},                            // 4 or fewer: only the exact title
    };
    // Each candidate is compared against the single deleted note stored above, following the
    // length rules noted beside each case.
    for (const auto& c : cases) EXPECT_EQ(run.legacy->isDuplicateNotes(std::string(c.title)), c.duplicate) << c.title;
}

TEST(LegacyTests, ACarvedTextIsAnExistingMessageWhenItHoldsOneAndItsAddressClosely) {
    LegacyRun run;
    // The first entry, with an empty text, must not make every carved text a match.
    run.legacy->listSMS = {Message("", "+49123"), Message("See you at eight", "+4915112345678")};
    const std::string both = "See you at eight+4915112345678";
    const struct {
        std::string text;
        bool normal;
    } cases[] = {
        {both, false},                          // as long as the two together
        {both + "x", true},                     // one longer
        {both + std::string(18, 'x'), true},
        {both + std::string(19, 'x'), false},   // 19 longer
        {"See you at eight", false},            // without the address
    };
    // A carved text that starts with a listed message's text and address is an existing message
    // when it is 1 to 18 characters longer than the two together. Equal length, 19 or more extra
    // characters, or the text without its address are not.
    for (const auto& c : cases) EXPECT_EQ(run.legacy->isNormalSMS(c.text), c.normal) << c.text;
    EXPECT_TRUE(run.legacy->isIOS6NormalSMS(std::string("See you at eight"), std::nullopt));
    // With no address, the matching text alone is enough. An address that differs ("+1") makes it
    // not an existing message.
    EXPECT_FALSE(run.legacy->isIOS6NormalSMS(std::string("See you at eight"), std::string("+1")));
}

TEST(LegacyTests, CharacterSetsAndPhoneNumbers) {
    LegacyRun run(9, 12);
    // Letters and spaces pass and '+' fails, and the empty string passes.
    EXPECT_TRUE(run.legacy->isValidString(std::string("Anna Schmidt")));
    EXPECT_FALSE(run.legacy->isValidString(std::string("Anna+Schmidt")));
    EXPECT_TRUE(run.legacy->isValidString(std::string()));
    EXPECT_TRUE(LegacyRecovery::isValidChar(std::string("Where? \"Here\": 5$/10%")));
    // isValidChar accepts printable ASCII punctuation but rejects the UTF-8 bytes of "é".
    // isAsciiValue rejects the space, and the printable check ends at '~' (0x7E), rejecting 0x7F
    // and bytes from 0x80 up.
    EXPECT_FALSE(LegacyRecovery::isValidChar(std::string("café")));
    EXPECT_TRUE(LegacyRecovery::isAsciiValue('q'));
    EXPECT_FALSE(LegacyRecovery::isAsciiValue(' '));
    EXPECT_TRUE(LegacyRecovery::IsValidPritableAsciiCharacter('~'));
    EXPECT_FALSE(LegacyRecovery::IsValidPritableAsciiCharacter(0x7F));
    EXPECT_FALSE(LegacyRecovery::IsValidPritableAsciiCharacter(static_cast<std::int8_t>(0xC3)));

    // With host version 12, a number followed by more text is cut out of it. A number at the very
    // end, or no number at all, returns the whole input unchanged.
    EXPECT_EQ(run.legacy->GetPhoneNumber("call +1234567 today"), "+1234567");
    EXPECT_EQ(run.legacy->GetPhoneNumber("call +1234567"), "call +1234567");
    EXPECT_EQ(run.legacy->GetPhoneNumber("tel 0049123 x"), "0049123");
    EXPECT_EQ(run.legacy->GetPhoneNumber("1 (555) 123 x"), "1 (555) 123");
    EXPECT_EQ(run.legacy->GetPhoneNumber("no number here"), "no number here");
    LegacyRun newer(9, 17);
    // With host version 17, the input is returned unchanged even where version 12 extracted a
    // number.
    EXPECT_EQ(newer.legacy->GetPhoneNumber("call +1234567 today"), "call +1234567 today");
}
