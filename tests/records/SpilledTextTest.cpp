#include "common/SpillFile.h"
#include "records/Message.h"
#include "records/SMS.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using testsupport::TempDir;

namespace {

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
    if (SpillFile::Process()) GTEST_SKIP() << "this process has opened its spill file already";
    TempDir folder;
    EXPECT_FALSE(SpillFile::UseForProcess((folder / "missing").string()));
    EXPECT_FALSE(SpillFile::UseForProcess(""));
    EXPECT_EQ(SpillFile::Process(), nullptr);
    ExpectRoundTrips();
}

// With the process's spill file open, a message's body and time text go to the file, its GUID
// stays in the record, and messages made and copied on several threads at once read back
// their own texts.
TEST(SpilledTextTest, MessagesKeepTheirBodyAndTimeInTheProcessSpillFile) {
    TempDir folder;
    ASSERT_TRUE(SpillFile::UseForProcess(folder.path().string()));
    SpillFile* file = SpillFile::Process();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    const std::uint64_t before = file->size();
    SMS sms;
    sms.setMessage(std::string("the body"));
    sms.setLocalTime(std::string("2024-05-06 07:08:09"));
    sms.setGUID(std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    sms.setAddress(std::string("+4915112345678"));
    EXPECT_EQ(file->size() - before, std::string("the body2024-05-06 07:08:09").size());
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
    SpillFile* file = SpillFile::Process();
    ASSERT_NE(file, nullptr);
    for (const auto& text : kTexts) {
        Message message;
        message.setGuid(std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
        message.setDate(text);
        message.setAccountGuid(std::string());
        message.setId(std::string("id"));
        message.setText(text);
        const std::uint64_t before = file->size();
        message.spillTexts();
        EXPECT_GT(file->size(), before);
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
    const std::uint64_t before = file->size();
    empty.spillTexts();
    EXPECT_EQ(file->size(), before);
    EXPECT_EQ(empty.Guid(), std::nullopt);
}

}  // namespace
