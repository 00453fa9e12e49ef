// What `cmake --install` puts in place for the headless scanner.

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef TORVANE_CMAKE_COMMAND
#error "TORVANE_CMAKE_COMMAND names the cmake program"
#endif

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// The scanner the README tells how to run is installed with the program, runnable.
TEST(Install, InstallsTheHeadlessScanner) {
    testsupport::TempDir dir;
    const std::string command = Quoted(TORVANE_CMAKE_COMMAND) + " --install " + Quoted(TORVANE_APP_BUILD_DIR) +
                                " --prefix " + Quoted((dir / "prefix").string()) + " > " +
                                Quoted((dir / "install.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto scanner = dir / "prefix" / "bin" / "torvane-scan";
    struct stat info {};
    ASSERT_EQ(::stat(scanner.c_str(), &info), 0) << scanner;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    // Its chat printing module comes with it, and the installed scanner finds it: a run that
    // exports chats gets past loading it to the backup, which is missing.
    const std::string run = Quoted(scanner.string()) + " " + Quoted((dir / "no-backup").string()) +
                            " --export-chats " + Quoted((dir / "chats").string()) + " > " +
                            Quoted((dir / "run.log").string()) + " 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    std::ifstream log(dir / "run.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(WEXITSTATUS(status), 3) << said;
}
