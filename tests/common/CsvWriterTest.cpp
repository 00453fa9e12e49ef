#include "common/CsvWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "csv-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(CsvWriter, QuotesOnlyFieldsThatNeedIt) {
    struct Case {
        std::string field, encoded;
    } cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"line\xE2\x80\xA8sep", "\"line\xE2\x80\xA8sep\""},
        {"Grüße; 'quoted'", "Grüße; 'quoted'"},
        // Bytes that are no UTF-8 (a damaged file's text) are written as U+FFFD.
        {"Hello\xFF \xC3\xA9\xE2\x82", "Hello\xEF\xBF\xBD \xC3\xA9\xEF\xBF\xBD"},
        {"a,\xC0\xAF", "\"a,\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvWriter::EncodeField(c.field), c.encoded) << c.field;
}

TEST(CsvWriter, WritesLinesAndMovesTheFileIntoPlaceOnlyOnClose) {
    ScratchDir dir;
    const auto target = dir.path / "out.csv";
    {
        CsvWriter w(target.string());
        w.writeLineOfFields({"Name", std::nullopt, "x,y"});
        w.writeField(std::string("last"));
        w.writeLine();
        EXPECT_FALSE(std::filesystem::exists(target));
        ASSERT_TRUE(w.closeFile());
    }
    EXPECT_EQ(Slurp(target), "Name,,\"x,y\"\nlast\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    {  // An abandoned write leaves the earlier file untouched and no stray file.
        CsvWriter w(target.string());
        w.writeLineOfFields({"half"});
    }
    EXPECT_EQ(Slurp(target), "Name,,\"x,y\"\nlast\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(CsvWriter, UnwritableTargetIsAFailure) {
    CsvWriter w("/nonexistent-folder/out.csv");
    w.writeLineOfFields({"a"});
    EXPECT_FALSE(w.closeFile());
}

// A write that may only make a new file leaves anything under its name alone (a file, a link
// someone planted) and writes nothing through it; no temporary file stays behind.
TEST(CsvWriter, ANewFileOnlyWriteLeavesWhatIsThereAndFollowsNoLink) {
    ScratchDir dir;
    const auto victim = dir.path / "victim";
    std::ofstream(victim) << "keep";
    const auto target = dir.path / "out.csv";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        std::filesystem::remove(target);
        if (link)
            std::filesystem::create_symlink(victim, target);
        else
            std::ofstream(target) << "older";
        CsvWriter w(target.string(), CsvWriter::Placement::NewFileOnly);
        w.writeLineOfFields({"new"});
        EXPECT_FALSE(w.closeFile());
        EXPECT_EQ(Slurp(victim), "keep");
        EXPECT_EQ(Slurp(target), link ? "keep" : "older");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
    }
    // Where the name is free the file is written, also under the longest name there can be.
    const auto longName = dir.path / (std::string(251, 'n') + ".csv");
    CsvWriter w(longName.string(), CsvWriter::Placement::NewFileOnly);
    w.writeLineOfFields({"new"});
    ASSERT_TRUE(w.closeFile());
    EXPECT_EQ(Slurp(longName), "new\n");
}

// A killed export leaves its hidden temporary behind; the next export into that folder removes
// it, and only it: not one another export still holds, not one of another naming.
TEST(CsvWriter, AnExportRemovesTheTemporariesKilledExportsLeftInItsFolder) {
    ScratchDir dir;
    const auto write = [&](const std::string& name) {
        std::ofstream(dir.path / name) << "half";
        // Last written an hour ago, as a file of a run killed long before.
        const struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, (dir.path / name).c_str(), times, 0);
    };
    const struct {
        const char* name;
        bool stays;
    } cases[] = {
        {".SMS.csv.tmp-a1B2c3", false},
        {".IMG_0001.JPG.tmp-XyZ789", false},
        {".Held.csv.tmp-q1w2e3", true},  // another export writes it
        {".notes.tmp-abc", true},        // not six letters or digits
        {"SMS.csv.tmp-a1B2c3", true},    // not hidden
        {".SMS.csv.part-a1B2c3", true},  // another tag
        {".SMS.csv.tmp-a1B2c!", true},
    };
    for (const auto& c : cases) write(c.name);
    const int held = ::open((dir.path / ".Held.csv.tmp-q1w2e3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        CsvWriter w((dir.path / "Calls.csv").string());
        w.writeLineOfFields({"call"});
        ASSERT_TRUE(w.closeFile());
    }
    ::close(held);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir.path / c.name), c.stays) << c.name;
    EXPECT_EQ(Slurp(dir.path / "Calls.csv"), "call\n");
}
