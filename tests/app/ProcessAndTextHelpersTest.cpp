/*
 * Tests the child-process runner, the os-release reader and the byte scans against cases whose
 * expected values are written out beside them. The runThisCmd tests start real programs under /bin
 * and /usr/bin and check only what comes back on standard output. That covers how arguments are
 * passed, what the child reads as input, what a failure or an exit status gives, the size cap on
 * output, and which variables reach the child. The other two tests run fixed tables, printing the
 * case's text or name with any failure.
 */
#include "app/ByteScans.h"
#include "app/ChildProcess.h"
#include "app/HostSystemVersion.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(RunThisCmd, ArgumentsReachTheProgramUntouchedByAnyShell) {
    // The arguments hold shell metacharacters. Echo printing them verbatim, joined by single
    // spaces, shows that no shell expanded or split them. With no arguments, echo prints only its
    // newline.
    EXPECT_EQ(ChildProcess::runThisCmd("/bin/echo", {"a b", "$(id)", ";", "*", "'q'"}),
              "a b $(id) ; * 'q'\n");
    EXPECT_EQ(ChildProcess::runThisCmd("/bin/echo", {}), "\n");
}

TEST(RunThisCmd, TheChildReadsAnEmptyInputAndFailuresGiveNothing) {
    // With no file, cat reads standard input, so the call returning at all, and returning empty,
    // shows the child gets an input already at its end.
    EXPECT_EQ(ChildProcess::runThisCmd("/bin/cat", {}), "");  // sees the end at once
    EXPECT_EQ(ChildProcess::runThisCmd("/nonexistent/program", {"x"}), "");
    // Only standard output comes back: the text written to stderr and the exit status 3 leave no
    // trace in the result.
    EXPECT_EQ(ChildProcess::runThisCmd("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"}),
              "out");
}

TEST(RunThisCmd, OutputBeyondTheLimitIsDroppedWithoutStallingTheChild) {
    // Head writes twenty million zero bytes. The result is cut at exactly kMaxOutputBytes, and the
    // call returning shows the child was not left blocked on unread output.
    const std::string text =
        ChildProcess::runThisCmd("/usr/bin/head", {"-c", "20000000", "/dev/zero"});
    EXPECT_EQ(text.size(), ChildProcess::kMaxOutputBytes);
}

// A child gets what a tool needs of the environment, and never the backup password, not even when
// the list of further variables names it.
TEST(RunThisCmd, TheChildStartsWithoutTheProgramsSettingsOrSecrets) {
    ::setenv("TORVANE_BACKUP_PASSWORD", "s3cret-of-the-backup", 1);
    ::setenv("TORVANE_SOME_SETTING", "kept to itself", 1);
    ::setenv("TORVANE_WANTED_BY_THE_TOOL", "passed", 1);
    ::setenv("TORVANE_CHILD_ENVIRONMENT", "TORVANE_WANTED_BY_THE_TOOL,TORVANE_BACKUP_PASSWORD", 1);
    ::setenv("LC_TIME", "de_DE.UTF-8", 1);
    // Env prints its whole environment as NAME=value lines. The variables are unset straight
    // after, before any check, so later tests never see them.
    const std::string environment = ChildProcess::runThisCmd("/usr/bin/env", {});
    for (const char* name : {"TORVANE_BACKUP_PASSWORD", "TORVANE_SOME_SETTING", "TORVANE_WANTED_BY_THE_TOOL",
                             "TORVANE_CHILD_ENVIRONMENT", "LC_TIME"})
        ::unsetenv(name);
    EXPECT_EQ(environment.find("s3cret-of-the-backup"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("kept to itself"), std::string::npos) << environment;
    // The named variable arrives, and LC_TIME arrives without being named. The password variable
    // stays out even though TORVANE_CHILD_ENVIRONMENT lists it.
    EXPECT_NE(environment.find("TORVANE_WANTED_BY_THE_TOOL=passed\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("LC_TIME=de_DE.UTF-8\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("PATH="), std::string::npos) << environment;
}

TEST(HostSystemVersion, ReadsNameAndVersionFromOsRelease) {
    const struct {
        const char* text;
        const char* name;
        const char* version;
        int major, minor;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\nID=debian\n",
         "Debian GNU/Linux", "12", 12, 0},
        {"NAME=Ubuntu\nVERSION_ID='22.04'\n", "Ubuntu", "22.04", 22, 4},
        {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux", "", 0, 0},
        {"NAME=\"Odd \\\"quoted\\\"\"\nVERSION_ID=3.x\n", "Odd \"quoted\"", "3.x", 3, 0},
        {"", "", "", 0, 0},
    };
    for (const auto& c : cases) {
        // The table covers double quotes, single quotes, escaped quotes inside a value, a missing
        // VERSION_ID and empty text. For example, '22.04' gives major 22 and minor 4, '3.x' gives
        // 3 and 0, and a missing version gives an empty string with 0 and 0.
        const HostSystemVersion v = HostSystemVersion::fromOsRelease(c.text);
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.version, c.version);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
    }
    // Whatever the host, it has a name, and the old single figure is major plus minor.
    const HostSystemVersion host = HostSystemVersion::current();
    EXPECT_FALSE(host.name.empty());
    // For the Ubuntu case above, this figure would be 22 + 4 = 26.
    EXPECT_EQ(getOSXVersion(), host.major + host.minor);
}

TEST(ByteScans, StopAtTheirByteAndNeverLeaveTheBuffer) {
    // The results are end positions in the buffer, not counts from the start. From 0, text's zero
    // sits at index 2, so the scan ends at 3. From 3 there is no zero, so it ends at the buffer's
    // end, 4. In digits, the slash at index 3 stops the scan at 3, while starting at 4 runs to the
    // end, 5. A start outside the buffer, 5 or -1, gives -1.
    const Bytes text{0x41, 0x42, 0x00, 0x43};
    const Bytes digits{'1', '2', 'A', '/', '9'};
    const struct {
        const char* name;
        std::int64_t got;
        std::int64_t expected;
    } cases[] = {
        {"string end after the zero", GetTheLengthOfTheStringBytes(text, 0), 3},
        {"string without a zero", GetTheLengthOfTheStringBytes(text, 3), 4},
        {"string start past the end", GetTheLengthOfTheStringBytes(text, 5), -1},
        {"string negative start", GetTheLengthOfTheStringBytes(text, -1), -1},
        {"digits up to the slash", GetTheDictionaryStringLengthfromBytes(digits, 0), 3},
        {"digits from the end", GetTheDictionaryStringLengthfromBytes(digits, 4), 5},
        {"digits of nothing", GetTheDictionaryStringLengthfromBytes({}, 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}
