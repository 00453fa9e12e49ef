// The library's small error type and the unlocking's result built on it.

#include "common/Status.h"
#include "common/UnlockResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(StatusTest, ASuccessHasNoMessageAndEachFailureKeepsItsCodeAndWords) {
    // A default-built Status is a success, the same as Status::OK().
    const Status ok;
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.code(), Status::Code::Ok);
    EXPECT_EQ(ok.message(), "");
    // A success prints as "OK", with no colon and no message.
    EXPECT_EQ(ok.ToString(), "OK");
    EXPECT_TRUE(Status::OK().ok());

    const struct {
        Status status;
        Status::Code code;
        const char* text;
    } cases[] = {
        {Status::Corruption("its Manifest.plist cannot be read"), Status::Code::Corruption,
         "Corruption: its Manifest.plist cannot be read"},
        {Status::NotSupported("its file list (Manifest.mbdb) is not read here"),
         Status::Code::NotSupported,
         "Not supported: its file list (Manifest.mbdb) is not read here"},
        {Status::IOError("it cannot be read: No such file or directory"), Status::Code::IOError,
         "IO error: it cannot be read: No such file or directory"},
        {Status::WrongPassword("the password is wrong"), Status::Code::WrongPassword,
         "Wrong password: the password is wrong"},
        {Status::Cancelled("the unlocking was stopped"), Status::Code::Cancelled,
         "Cancelled: the unlocking was stopped"},
        {Status::Busy("a backup is already running"), Status::Code::Busy,
         "Busy: a backup is already running"},
        // A failure without words is still a failure.
        {Status::Corruption(""), Status::Code::Corruption, "Corruption: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(c.status.ok());
        EXPECT_EQ(c.status.code(), c.code);
        EXPECT_EQ(c.status.ToString(), c.text);
        // ToString is NameOf(code), then ": ", then the message, even when the message is empty,
        // as the last case shows.
        EXPECT_EQ(std::string(Status::NameOf(c.code)) + ": " + c.status.message(), c.text);
    }
}

// Only a success that holds what it opened is an unlocked result; a failure holds nothing.
TEST(StatusTest, AnUnlockResultIsUnlockedOnlyWithWhatItOpened) {
    // Of takes a shared pointer; ok() needs that pointer to be non-null and the status to be a
    // success.
    const auto opened = UnlockResult<int>::Of(std::make_shared<int>(7));
    EXPECT_TRUE(opened.ok());
    ASSERT_NE(opened.unlocked, nullptr);
    EXPECT_EQ(*opened.unlocked, 7);

    // Failed keeps the status's code and message and leaves unlocked null.
    const auto wrong = UnlockResult<int>::Failed(Status::WrongPassword("the password is wrong"));
    EXPECT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.unlocked, nullptr);
    EXPECT_EQ(wrong.status.code(), Status::Code::WrongPassword);
    EXPECT_EQ(wrong.status.message(), "the password is wrong");

    // A result without a pointer is never ok, whether it is built by default or by Of(nullptr).
    EXPECT_FALSE(UnlockResult<int>{}.ok());                   // nothing opened
    EXPECT_FALSE(UnlockResult<int>::Of(nullptr).ok());
}
