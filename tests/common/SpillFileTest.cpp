#include "common/SpillFile.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// A text of that size, different for every seed, so that a text read from a wrong place shows.
std::string TextOf(std::size_t seed, std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (seed * 7 + i * 13) % 26);
    return text;
}

// A file of the folder opened with the given flags, for a SpillFile to take over.
int Descriptor(const TempDir& folder, int flags) {
    const fs::path path = folder / "file";
    std::ofstream(path).flush();
    return ::open(path.c_str(), flags | O_CLOEXEC);
}

// Texts of every size (empty ones, ones that fill the buffer, ones longer than it) appended from
// several threads at once come back whole from every thread, and the file has no name in its
// folder from the moment it is made.
TEST(SpillFileTest, TextsRoundTripFromSeveralThreads) {
    TempDir folder;
    const auto file = SpillFile::Create(folder.path().string());
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::is_empty(folder.path()));

    constexpr std::size_t kThreads = 4, kTexts = 70;
    const std::size_t sizes[] = {0, 1, 36, 200, 5000, 70000, 300 * 1024};
    std::vector<std::vector<std::pair<std::uint64_t, std::string>>> placed(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < kTexts; ++i) {
                std::string text = TextOf(t * kTexts + i, sizes[(t + i) % std::size(sizes)]);
                const auto at = file->append(text);
                ASSERT_TRUE(at);
                placed[t].emplace_back(*at, std::move(text));
                // A text just written reads back at once, whether in the buffer or the file.
                const auto& [where, written] = placed[t].back();
                ASSERT_EQ(file->read(where, written.size()), written);
            }
        });
    for (auto& thread : threads) thread.join();
    std::uint64_t total = 0;
    for (const auto& texts : placed)
        for (const auto& [at, text] : texts) {
            EXPECT_EQ(file->read(at, text.size()), text);
            total += text.size();
        }
    EXPECT_EQ(file->size(), total);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Small texts read back in any order (on forward, backward, every third, mixed with texts the
// buffer still holds) come back whole, and those of a file made after another one ended (often
// at its address) are that file's, never what a reader kept of the one before.
TEST(SpillFileTest, SmallTextsReadBackInAnyOrderFromAnyFile) {
    TempDir folder;
    for (std::size_t round = 0; round < 3; ++round) {
        const auto file = SpillFile::Create(folder.path().string());
        ASSERT_TRUE(file);
        std::vector<std::pair<std::uint64_t, std::string>> placed;
        for (std::size_t i = 0; i < 20000; ++i) {
            std::string text = TextOf(round * 100000 + i, 1 + (i * 37 + round) % 90);
            const auto at = file->append(text);
            ASSERT_TRUE(at);
            placed.emplace_back(*at, std::move(text));
        }
        const auto check = [&](std::size_t i) {
            const auto& [at, text] = placed[i];
            ASSERT_EQ(file->read(at, text.size()), text) << "round " << round << ", text " << i;
        };
        for (std::size_t i = 0; i < placed.size(); ++i) check(i);
        for (std::size_t i = placed.size(); i-- > 0;) check(i);
        for (std::size_t i = 0; i < placed.size(); i += 3) check(i);
        for (std::size_t i = 0; i < placed.size(); ++i) check((i * 7919) % placed.size());
    }
}

TEST(SpillFileTest, AFolderThatCannotTakeTheFileGivesNone) {
    TempDir folder;
    std::ofstream(folder / "plain").flush();
    for (const fs::path& where : {folder / "missing", folder / "plain", fs::path()})
        EXPECT_FALSE(SpillFile::Create(where.string())) << where;
}

// When the file takes no more (here it cannot be written at all), the texts already handed out
// are still read back whole from the buffer, and every later text is refused, so that its record
// keeps it in memory.
TEST(SpillFileTest, AFailedWriteKeepsEveryTextHandedOutAndRefusesTheRest) {
    TempDir folder;
    const int descriptor = Descriptor(folder, O_RDONLY);
    ASSERT_GE(descriptor, 0);
    SpillFile file(descriptor);
    std::vector<std::pair<std::uint64_t, std::string>> placed;
    for (std::size_t i = 0;; ++i) {
        std::string text = TextOf(i, 10000);
        const auto at = file.append(text);
        if (!at) break;
        placed.emplace_back(*at, std::move(text));
        ASSERT_LT(i, 1000u) << "the write never failed";
    }
    ASSERT_FALSE(placed.empty());
    for (const auto& [at, text] : placed) EXPECT_EQ(file.read(at, text.size()), text);
    EXPECT_FALSE(file.append("later"));
    EXPECT_FALSE(file.append(TextOf(1, 400 * 1024)));
    EXPECT_FALSE(file.append(""));
}

// A text the file cannot give back, or a place it never handed out, throws: never a wrong or
// partial text.
TEST(SpillFileTest, AFailedReadThrowsRatherThanAnswerAWrongText) {
    TempDir folder;
    const int descriptor = Descriptor(folder, O_WRONLY);
    ASSERT_GE(descriptor, 0);
    SpillFile file(descriptor);
    const std::string long1 = TextOf(1, 300 * 1024);
    const auto at = file.append(long1);
    ASSERT_TRUE(at);
    EXPECT_THROW(file.read(*at, long1.size()), SpillFile::Unreadable);
    const auto buffered = file.append("short");
    ASSERT_TRUE(buffered);
    EXPECT_EQ(file.read(*buffered, 5), "short");
    EXPECT_THROW(file.read(*buffered, 6), SpillFile::Unreadable);
    EXPECT_THROW(file.read(file.size() + 10, 1), SpillFile::Unreadable);
    EXPECT_THROW(file.read(~std::uint64_t{0} - 1, 4), SpillFile::Unreadable);
}

}  // namespace
