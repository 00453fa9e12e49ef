// A fresh folder that cannot be made answers with an IOError that names the place and keeps the
// system's error number.
#include "common/SafeFiles.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

TEST(SafeFilesTest, AFolderThatCannotBeMadeIsAnIOErrorWithItsErrorNumber) {
    const testsupport::TempDir dir;
    const std::string file = (dir.path() / "a file").string();
    // A regular file serves as a parent folder, to give ENOTDIR.
    std::ofstream(file) << "x";
    const struct {
        const char* name;
        std::string parent;
        int errorNumber;
    } cases[] = {
        {"a parent that is not there", (dir.path() / "missing").string(), ENOENT},
        {"a parent that is a file", file, ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // made and number are outputs; starting them at OK and -1 shows that a failure overwrites
        // both.
        Status made = Status::OK();
        int number = -1;
        const auto folder =
            SafeFiles::CreateFreshFolder(c.parent, [](int n) { return "export " + std::to_string(n); }, &made, &number);
        EXPECT_FALSE(folder);
        EXPECT_EQ(made.code(), Status::Code::IOError);
        // rfind at position 0 is a prefix test: the message starts with the full path that was
        // tried, then ": " and the system's text.
        EXPECT_EQ(made.message().rfind(c.parent + "/export 1: ", 0), 0u) << made.message();
        // number receives the system's error number from the failed creation.
        EXPECT_EQ(number, c.errorNumber);
    }
}

TEST(SafeFilesTest, AFolderMadeIsASuccessAndTakesTheNextFreeName) {
    const testsupport::TempDir dir;
    const auto name = [](int n) { return "export " + std::to_string(n); };
    // The first call takes "export 1", so the second call must skip it.
    ASSERT_TRUE(SafeFiles::CreateFreshFolder(dir.path().string(), name));
    Status made = Status::IOError("not yet");
    int number = -1;
    const auto second = SafeFiles::CreateFreshFolder(dir.path().string(), name, &made, &number);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (dir.path() / "export 2").string());
    EXPECT_TRUE(made.ok());
    // On success the status output is set to OK and the error number output to 0.
    EXPECT_EQ(number, 0);
}
