/*
 * Tests for the shared record types: the recovery flags and fields of baseRecoveryObject, step
 * selection by DataType, and DeviceInfo. The DeviceInfo tests cover version parsing, the ten-line
 * CSV export, the model text and the export file name. The last test checks TextSlot and
 * SharedRecordText across absent, empty, short and long texts. The export tests write into a
 * TempDir and read the result back through ReadFile.
 */
#include "records/BaseRecoveryObject.h"
#include "records/DataType.h"
#include "records/DeviceInfo.h"
#include "records/RecordFields.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Reads the file in binary mode so the expected text, including each newline, is compared byte for
// byte.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(BaseRecoveryObject, FlagsAreIndependentAndNotRecoveredFollowsIsRecovered) {
    baseRecoveryObject r;
    EXPECT_FALSE(r.Recovered());
    EXPECT_TRUE(r.NotRecovered());
    EXPECT_EQ(r.RowId(), 0);
    EXPECT_FALSE(r.Text().has_value());

    // NotRecovered follows only the IsRecovered flag: setting Recovered to true leaves
    // NotRecovered true, and once IsRecovered is set, clearing Recovered does not change it.
    r.setRecovered(true);
    EXPECT_TRUE(r.NotRecovered());
    r.setIsRecovered(true);
    r.setRecovered(false);
    EXPECT_FALSE(r.NotRecovered());

    // The smallest int64 value is stored and returned unchanged.
    r.setRowId(INT64_MIN);
    EXPECT_EQ(r.RowId(), INT64_MIN);
    // An empty text stays distinct from an absent one, and setting nullopt clears it again.
    r.setText("");
    EXPECT_EQ(r.Text(), "");
    r.setText(std::nullopt);
    EXPECT_FALSE(r.Text().has_value());
}

TEST(DataType, AllRunsEveryStepOtherwiseOnlyItsOwn) {
    EXPECT_TRUE(RunsStep(DataType::DataTypeAll, DataType::DataTypeNotes));
    EXPECT_TRUE(RunsStep(DataType::DataTypeInternetHistory, DataType::DataTypeInternetHistory));
    EXPECT_FALSE(RunsStep(DataType::DataTypeInternetHistory, DataType::DataTypeSMS));
    // An unrecognised code such as 42 does not select the SMS step.
    EXPECT_FALSE(RunsStep(DataTypeFromCode(42), DataType::DataTypeSMS));
    dataTypeHolder h;
    h.setDataType(DataType::DataTypeCalendar);
    // The holder keeps the DataType it is given, and Calendar maps to code 8.
    EXPECT_EQ(ToCode(h.dataType()), 8);
}

TEST(DeviceInfo, VersionNumbersFromProductVersion) {
    struct Case {
        OptString version;
        int major, minor;
    } cases[] = {
        {"9.3.5", 9, 3}, {"10", 10, 7}, {"0.4", 5, 4}, {std::nullopt, 5, 7}, {"12.1", 12, 1},
        {"abc", 5, 7},
    };
    for (const auto& c : cases) {
        DeviceInfo d;
        // Presetting 5.7 shows which parts a version string leaves alone: "10" sets only the
        // major, "0.4" sets only the minor, and an absent or non-numeric string changes neither.
        d.setIOSMajorVersion(5);
        d.setIOSMinorVersion(7);
        d.applyVersionNumbers(c.version);
        EXPECT_EQ(d.iOSMajorVersion(), c.major) << c.version.value_or("(absent)");
        EXPECT_EQ(d.iOSMinorVersion(), c.minor) << c.version.value_or("(absent)");
    }
}

TEST(DeviceInfo, InformationFileHasTenLabelledLines) {
    testsupport::TempDir dir;
    const auto path = dir / "info.csv";
    DeviceInfo empty;
    // A default DeviceInfo still writes every label, each followed by a comma and an empty value.
    ASSERT_TRUE(empty.exportDeviceInfo(path.string()));
    EXPECT_EQ(ReadFile(path),
              "Device Name,\nSerial Number,\nProduct Type,\nUnique DeviceID,\nProduct Version,\n"
              "Firmware Version,\nIMSI,\nIMEI,\nICICD,\nModel,\n");

    DeviceInfo d;
    // A name with a comma and quotes is expected to be wrapped in quotes, with each inner quote
    // doubled.
    d.setDeviceName("Anna's \"work\", phone");
    d.setIMEI("3520990");
    ASSERT_TRUE(d.exportDeviceInfo(path.string()));  // overwrites, does not append
    const auto text = ReadFile(path);
    // rfind at position 0 tests for a prefix, so the device name must be on the first line.
    EXPECT_EQ(text.rfind("Device Name,\"Anna's \"\"work\"\", phone\"\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nIMEI,3520990\n"), std::string::npos);
    // Quoting keeps the embedded comma from adding a line; the file still has ten newlines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);

    // The model by its name beside the product type the backup gives.
    d.setProductType("iPhone15,4");
    d.setProductVersion("18.1");
    ASSERT_TRUE(d.exportDeviceInfo(path.string()));
    const auto named = ReadFile(path);
    // A product type holds a comma, so it is quoted, while the version "18.1" is written bare.
    EXPECT_NE(named.find("\nProduct Type,\"iPhone15,4\"\n"), std::string::npos) << named;
    EXPECT_NE(named.find("\nProduct Version,18.1\n"), std::string::npos) << named;
    // The Model line carries ModelShown's text: the known name, a two-byte separator, then the
    // system and version.
    EXPECT_TRUE(named.ends_with("\nModel,iPhone 15 \xC2\xB7 iOS 18.1\n")) << named;
}

// The model as people know it and the system it runs, from the backup's product type and version.
TEST(DeviceInfo, ModelShowsNameAndSystem) {
    // An unknown type shows as itself. A missing type or version drops the separator and shows
    // only the other part, and two empty or absent inputs give an empty text. An iPad on 17.4
    // shows iPadOS, while one on 12.5.7 shows iOS.
    const struct {
        OptString type, version;
        const char* shown;
    } cases[] = {
        {"iPhone15,4", "18.1", "iPhone 15 \xC2\xB7 iOS 18.1"},
        {"iPhone8,1", "9.3.5", "iPhone 6s \xC2\xB7 iOS 9.3.5"},
        {"iPad13,18", "17.4", "iPad (10th generation) \xC2\xB7 iPadOS 17.4"},
        {"iPad4,1", "12.5.7", "iPad Air \xC2\xB7 iOS 12.5.7"},
        {"iPod9,1", "15.8", "iPod touch (7th generation) \xC2\xB7 iOS 15.8"},
        {"iPhone99,1", "26.0", "iPhone99,1 \xC2\xB7 iOS 26.0"},
        {"iPhone15,4", std::nullopt, "iPhone 15"},
        {std::nullopt, "18.1", "iOS 18.1"},
        {"", "", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        DeviceInfo d;
        d.setProductType(c.type);
        d.setProductVersion(c.version);
        EXPECT_EQ(d.ModelShown(), c.shown) << c.type.value_or("(absent)") << " " << c.version.value_or("(absent)");
    }
}

TEST(DeviceInfo, FailedWriteIsReportedAndNameCannotLeaveTheFolder) {
    testsupport::TempDir dir;
    DeviceInfo d;
    // Exporting into a folder that does not exist returns false rather than succeeding.
    EXPECT_FALSE(d.exportDeviceInfo((dir / "missing" / "x.csv").string()));

    // The device name becomes the file name: slashes and a leading dot become underscores, while
    // other dots, apostrophes and spaces stay, and "_info.csv" is appended.
    d.setDeviceName("../../etc/passwd");
    EXPECT_EQ(d.InfoFileName(), "_._.._etc_passwd_info.csv");
    d.setDeviceName(".hidden");
    EXPECT_EQ(d.InfoFileName(), "_hidden_info.csv");
    d.setDeviceName("Anna's iPhone");
    EXPECT_EQ(d.InfoFileName(), "Anna's iPhone_info.csv");
}

// A text slot keeps absent, empty, inline and heap texts apart, around the inline limit, and a
// copy, a move, an assignment and a shared field's update carry the whole text.
TEST(TextSlot, KeepsTextsOfEveryLengthAcrossCopiesAndSharedUpdates) {
    // The lengths 14, 15 and 16 sit around the slot's inline limit, the three-byte text holds an
    // embedded NUL, and 70000 forces heap storage.
    const OptString cases[] = {std::nullopt,
                               std::string(),
                               std::string("a\0b", 3),
                               std::string(14, 'x'),
                               std::string(15, 'y'),
                               std::string(16, 'z'),
                               std::string("2015-03-04 12:34:56"),
                               std::string(70000, 'w')};
    for (const OptString& text : cases) {
        TextSlot slot(text);
        EXPECT_EQ(slot.get(), text);
        EXPECT_EQ(slot.has_value(), text.has_value());
        TextSlot copy(slot);
        TextSlot moved(std::move(slot));
        EXPECT_EQ(copy.get(), text);
        EXPECT_EQ(moved.get(), text);
        for (const OptString& other : cases) {
            // Each slot is assigned over every other case, so every pairing of absent, empty,
            // inline and heap storage is replaced.
            TextSlot assigned(other);
            assigned = copy;
            EXPECT_EQ(assigned.get(), text);
            SharedRecordText shared(other);
            shared = SharedRecordText(text);
            EXPECT_EQ(shared.load(), text);
            // update passes the held text to the callback and returns the text it leaves, which a
            // later load also sees.
            EXPECT_EQ(shared.update([&](OptString& value) { value = other; }), other);
            EXPECT_EQ(shared.load(), other);
        }
    }
}
