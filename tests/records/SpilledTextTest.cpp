#include "common/SpillFile.h"
#include "records/Message.h"
#include "records/SMS.h"
#include "records/ShownText.h"

#include "support/FixtureDatabase.h"
#include "support/UnreadableSpill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using testsupport::TempDir;

namespace {

// A message whose body and time text tell the generation and number it was made with.
SMS MessageOf(int generation, int number) {
    SMS message;
    message.setMessage("body " + std::to_string(generation) + "/" + std::to_string(number));
    message.setLocalTime(std::to_string(number));
    return message;
}

void ExpectTextsOf(const SMS& message, int generation, int number) {
    EXPECT_EQ(message.Message(), "body " + std::to_string(generation) + "/" + std::to_string(number));
    EXPECT_EQ(message.LocalTime(), std::to_string(number));
}

const OptString kTexts[] = {std::nullopt,
                            std::string(),
                            std::string("Hello"),
                            std::string("a\0b", 3),
                            std::string(70000, 'x'),
                            std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"),
                            std::string("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")};

// Every text of the table set as each of a message's texts, read back from a copy.
void ExpectRoundTrips() {
    for (const auto& text : kTexts) {
        SMS sms;
        sms.setMessage(text);
        sms.setLocalTime(text);
        sms.setGUID(text);
        const SMS copy = sms;
        sms.setMessage("replaced");
        EXPECT_EQ(copy.Message(), text);
        EXPECT_EQ(copy.LocalTime(), text);
        EXPECT_EQ(copy.GUID(), text);
        EXPECT_EQ(sms.Message(), OptString("replaced"));
    }
}

// Without a spill file (none could be opened in this process) messages keep their texts in
// memory, whole.
TEST(SpilledTextTest, WithoutASpillFileMessagesKeepTheirTextsInMemory) {
    if (SpillFile::ProcessFiles() != 0) GTEST_SKIP() << "this process has opened its spill file already";
    TempDir folder;
    EXPECT_FALSE(SpillFile::UseForProcess((folder / "missing").string()));
    EXPECT_FALSE(SpillFile::UseForProcess(""));
    SpillFile::StartProcessGeneration();
    EXPECT_EQ(SpillFile::ProcessFiles(), 0u);
    ExpectRoundTrips();
}

// With the process's spill file open, a message's body and time text go to the file, its GUID
// stays in the record, and messages made and copied on several threads at once read back
// their own texts.
TEST(SpilledTextTest, MessagesKeepTheirBodyAndTimeInTheProcessSpillFile) {
    TempDir folder;
    ASSERT_TRUE(SpillFile::UseForProcess(folder.path().string()));
    EXPECT_GE(SpillFile::ProcessFiles(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    const std::uint64_t before = SpillFile::ProcessBytes();
    SMS sms;
    sms.setMessage(std::string("the body"));
    sms.setLocalTime(std::string("2024-05-06 07:08:09"));
    sms.setGUID(std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    sms.setAddress(std::string("+4915112345678"));
    EXPECT_EQ(SpillFile::ProcessBytes() - before, std::string("the body2024-05-06 07:08:09").size());
    EXPECT_EQ(sms.Message(), OptString("the body"));
    EXPECT_EQ(sms.LocalTime(), OptString("2024-05-06 07:08:09"));
    ExpectRoundTrips();

    constexpr int kThreads = 4, kMessages = 3000;
    std::vector<std::vector<SMS>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i) {
                SMS message;
                message.setMessage("body " + std::to_string(t) + "/" + std::to_string(i));
                message.setLocalTime(std::to_string(i));
                made[t].push_back(message);
            }
            for (int i = 0; i < kMessages; ++i)
                ASSERT_EQ(made[t][i].Message(), "body " + std::to_string(t) + "/" + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kMessages; i += 97) {
            EXPECT_EQ(made[t][i].Message(), "body " + std::to_string(t) + "/" + std::to_string(i));
            EXPECT_EQ(made[t][i].LocalTime(), std::to_string(i));
        }
}

// A carved message hands its texts, its body included, to the spill file once it is listed:
// each reads back as it was set, absent and empty told apart, a text set afterwards brings the
// others back with it, and a copy keeps its own.
TEST(SpilledTextTest, AListedMessageReadsItsSpilledTextsBack) {
    TempDir folder;
    ASSERT_TRUE(SpillFile::UseForProcess(folder.path().string()));
    for (const auto& text : kTexts) {
        Message message;
        message.setGuid(std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
        message.setDate(text);
        message.setAccountGuid(std::string());
        message.setId(std::string("id"));
        message.setText(text);
        const std::uint64_t before = SpillFile::ProcessBytes();
        message.spillTexts();
        EXPECT_GT(SpillFile::ProcessBytes(), before);
        // Put out again unchanged (a record spilled while it waits, then listed), it is not
        // written twice.
        const std::uint64_t once = SpillFile::ProcessBytes();
        message.spillTexts();
        EXPECT_EQ(SpillFile::ProcessBytes(), once);
        EXPECT_EQ(message.Guid(), OptString("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
        EXPECT_EQ(message.Date(), text);
        EXPECT_EQ(message.Text(), text);
        EXPECT_EQ(message.AccountGuid(), OptString(std::string()));
        EXPECT_EQ(message.Id(), OptString("id"));
        EXPECT_EQ(message.ContactFullName(), std::nullopt);
        EXPECT_EQ(message.DateRead(), std::nullopt);

        const Message copy = message;
        message.setContactFullName(std::string("Anna Schmidt"));
        EXPECT_EQ(message.ContactFullName(), OptString("Anna Schmidt"));
        EXPECT_EQ(message.Date(), text);
        EXPECT_EQ(message.Id(), OptString("id"));
        message.spillTexts();
        EXPECT_EQ(message.ContactFullName(), OptString("Anna Schmidt"));
        EXPECT_EQ(message.Guid(), OptString("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
        EXPECT_EQ(copy.ContactFullName(), std::nullopt);
        EXPECT_EQ(copy.Date(), text);
        EXPECT_EQ(copy.Text(), text);
        message.setText(std::string("edited"));
        message.spillTexts();
        EXPECT_EQ(message.Text(), OptString("edited"));
        EXPECT_EQ(copy.Text(), text);
    }
    // A message without texts puts nothing into the file.
    Message empty;
    const std::uint64_t before = SpillFile::ProcessBytes();
    empty.spillTexts();
    EXPECT_EQ(SpillFile::ProcessBytes(), before);
    EXPECT_EQ(empty.Guid(), std::nullopt);
}

// A new generation (a new scan) puts its texts in a new file; the old file stays, its texts
// readable, while a message holds one of them, and closes with the last one, its bytes given
// back. While every place of the table is held, the current file stays, and places freed take
// new files again.
TEST(SpilledTextTest, AnOldGenerationsFileClosesWithTheLastMessageHoldingItsTexts) {
    TempDir folder;
    ASSERT_TRUE(SpillFile::UseForProcess(folder.path().string()));
    SpillFile::StartProcessGeneration();
    const std::size_t files = SpillFile::ProcessFiles();
    SpillFile::StartProcessGeneration();
    EXPECT_EQ(SpillFile::ProcessFiles(), files) << "a file without texts stays current";

    std::vector<SMS> first;
    for (int i = 0; i < 1000; ++i) first.push_back(MessageOf(0, i));
    SMS kept = first[7];
    SpillFile::StartProcessGeneration();
    std::vector<SMS> second;
    for (int i = 0; i < 1000; ++i) second.push_back(MessageOf(1, i));
    EXPECT_EQ(SpillFile::ProcessFiles(), files + 1);
    first.clear();
    EXPECT_EQ(SpillFile::ProcessFiles(), files + 1);
    ExpectTextsOf(kept, 0, 7);
    const std::uint64_t bytes = SpillFile::ProcessBytes();
    SMS moved = std::move(kept);
    kept = moved;
    moved = SMS();
    ExpectTextsOf(kept, 0, 7);
    kept = SMS();
    EXPECT_EQ(SpillFile::ProcessFiles(), files);
    EXPECT_LT(SpillFile::ProcessBytes(), bytes);
    for (int i = 0; i < 1000; i += 37) ExpectTextsOf(second[i], 1, i);

    // More generations than the table has places, each leaving a message behind.
    std::vector<SMS> left;
    for (int generation = 2; generation < 2 + 2 * int(SpillFile::kProcessFiles); ++generation) {
        SpillFile::StartProcessGeneration();
        left.push_back(MessageOf(generation, generation));
        EXPECT_LE(SpillFile::ProcessFiles(), SpillFile::kProcessFiles);
    }
    EXPECT_EQ(SpillFile::ProcessFiles(), SpillFile::kProcessFiles);
    for (std::size_t i = 0; i < left.size(); ++i) ExpectTextsOf(left[i], int(i) + 2, int(i) + 2);
    second.clear();
    left.erase(left.begin(), left.begin() + 5);
    SpillFile::StartProcessGeneration();
    left.push_back(MessageOf(99, 99));
    for (std::size_t i = 0; i + 1 < left.size(); ++i) ExpectTextsOf(left[i], int(i) + 7, int(i) + 7);
    ExpectTextsOf(left.back(), 99, 99);
    left.clear();
    SpillFile::StartProcessGeneration();
    EXPECT_EQ(SpillFile::ProcessFiles(), files);
    EXPECT_EQ(SpillFile::ProcessBytes(), 0u);
}

// Messages made, copied and let go on several threads while generations start, closing files
// under them, all read back their own texts; once they are gone, one file is left.
TEST(SpilledTextTest, MessagesOnSeveralThreadsKeepTheirTextsWhileGenerationsStart) {
    TempDir folder;
    ASSERT_TRUE(SpillFile::UseForProcess(folder.path().string()));
    SpillFile::StartProcessGeneration();
    const std::size_t files = SpillFile::ProcessFiles();

    constexpr int kThreads = 4, kMessages = 4000;
    std::atomic<int> working{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<SMS> kept;
            for (int i = 0; i < kMessages; ++i) {
                SMS message = MessageOf(t, i);
                const SMS copy = message;
                if (i % 3 == 0) kept.push_back(copy);
                if (i % 500 == 499) kept.erase(kept.begin(), kept.begin() + kept.size() / 2);
                ExpectTextsOf(copy, t, i);
            }
            for (const SMS& message : kept) {
                const int number = std::stoi(*message.LocalTime());
                ExpectTextsOf(message, t, number);
            }
            --working;
        });
    while (working > 0) SpillFile::StartProcessGeneration();
    for (auto& thread : threads) thread.join();
    EXPECT_LE(SpillFile::ProcessFiles(), files + 1);
    SpillFile::StartProcessGeneration();
    EXPECT_EQ(SpillFile::ProcessFiles(), files);
}

// A text whose spill file can no longer give it back (the file cut short) reads through
// ShownText as the placeholder to draw, an empty text to sort and no text to search, whichever
// record kept it; a readable text, an empty one and an absent one read as they are.
TEST(SpilledTextTest, ShownTextStandsInForATextItsFileCannotGiveBack) {
    SMS readable;
    readable.setMessage(std::string("kept in memory"));
    testsupport::UnreadableSpill spill;
    SMS lost;
    lost.setMessage(std::string(70000, 'x'));
    lost.setLocalTime(std::string("2024-05-06 07:08:09"));
    lost.setGUID(std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    Message carved;
    carved.setText(std::string("carved body"));
    carved.setDate(std::string("2024-05-06 07:08:09"));
    carved.spillTexts();
    SMS empty;
    empty.setMessage(std::string());
    spill.cutShort();
    ASSERT_THROW(lost.Message(), SpillFile::Unreadable);

    const std::string placeholder(ShownText::kUnreadable);
    const struct {
        const char* what;
        std::function<OptString()> read;
        OptString display, sorting, search;
    } cases[] = {
        {"a spilled body", [&] { return lost.Message(); }, placeholder, "", std::nullopt},
        {"a spilled time", [&] { return lost.LocalTime(); }, placeholder, "", std::nullopt},
        {"a carved message's body", [&] { return carved.Text(); }, placeholder, "", std::nullopt},
        {"a carved message's date", [&] { return carved.Date(); }, placeholder, "", std::nullopt},
        {"a GUID, kept in the record", [&] { return lost.GUID(); },
         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
        {"a text in memory", [&] { return readable.Message(); }, "kept in memory", "kept in memory",
         "kept in memory"},
        {"an empty text", [&] { return empty.Message(); }, "", "", ""},
        {"an absent text", [&] { return readable.LocalTime(); }, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownText::ForDisplay(c.read), c.display);
        EXPECT_EQ(ShownText::ForSorting(c.read), c.sorting);
        EXPECT_EQ(ShownText::ForSearch(c.read), c.search);
    }
}

// A carved message hands its texts to the spill file once: its GUID stays in the record, a text
// it lacks reads as absent without the file, and the SMS it is listed as takes its body and time
// text from the file without writing them again or reading them back. A message whose texts are
// still in memory gives its SMS texts of its own, in the file.
TEST(SpilledTextTest, AListedMessagesSmsTakesItsSpilledTextsWithoutReadingThem) {
    testsupport::UnreadableSpill spill;
    const std::string guid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    Message carved;
    carved.setGuid(guid);
    carved.setText(std::string("carved body"));
    carved.setDate(std::string("2024-05-06 07:08:09"));
    carved.setId(std::string("id"));
    carved.setAccountGuid(std::string());
    const std::uint64_t before = SpillFile::ProcessBytes();
    carved.spillTexts();
    const std::uint64_t written = SpillFile::ProcessBytes();
    EXPECT_GT(written, before);
    SMS listed;
    listed.takeMessage(carved.TextHeld());
    listed.takeLocalTime(carved.DateHeld());
    EXPECT_EQ(SpillFile::ProcessBytes(), written);
    EXPECT_EQ(listed.Message(), OptString("carved body"));
    EXPECT_EQ(listed.LocalTime(), OptString("2024-05-06 07:08:09"));

    Message inMemory;
    inMemory.setText(std::string("not yet listed"));
    SMS other;
    other.takeMessage(inMemory.TextHeld());
    other.takeLocalTime(inMemory.DateHeld());
    EXPECT_EQ(SpillFile::ProcessBytes(), written + std::string("not yet listed").size());
    EXPECT_EQ(other.LocalTime(), std::nullopt);

    // From here the file gives nothing back: what still answers answers without it.
    spill.cutShort();
    EXPECT_EQ(carved.Guid(), OptString(guid));
    EXPECT_EQ(carved.Address(), std::nullopt);
    EXPECT_EQ(carved.ContactFullName(), std::nullopt);
    EXPECT_EQ(carved.DateRead(), std::nullopt);
    // An absent text set absent again brings nothing back.
    EXPECT_NO_THROW(carved.setAddress(std::nullopt));
    EXPECT_EQ(inMemory.Text(), OptString("not yet listed"));
    EXPECT_THROW(carved.Id(), SpillFile::Unreadable);
    EXPECT_THROW(carved.AccountGuid(), SpillFile::Unreadable);
    EXPECT_THROW(carved.Text(), SpillFile::Unreadable);
    EXPECT_THROW(listed.Message(), SpillFile::Unreadable);
    EXPECT_THROW(other.Message(), SpillFile::Unreadable);
}

}  // namespace
