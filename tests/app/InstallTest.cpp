// What `cmake --install` puts in place for the headless scanner.

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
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
}
