// Starting and stopping the device backup tool: a tool that cannot start and a second start
// while one runs are answered with a status, and a stop ends the reading of the tool's output.
#include "app/BackupTask.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(BackupTaskTest, AToolThatCannotStartIsAnIOErrorThatNamesIt) {
    BackupTask task;
    const Status launched = task.launch("/nonexistent/torvane-backup-tool", {"backup"}, {});
    EXPECT_EQ(launched.code(), Status::Code::IOError);
    EXPECT_EQ(launched.message().rfind("cannot start /nonexistent/torvane-backup-tool: ", 0), 0u)
        << launched.message();
    EXPECT_FALSE(task.isRunning());
}

TEST(BackupTaskTest, ASecondStartWhileTheToolRunsIsBusy) {
    BackupTask task;
    ASSERT_TRUE(task.launch("sleep", {"600"}, {}).ok());
    const Status again = task.launch("sleep", {"600"}, {});
    EXPECT_EQ(again.code(), Status::Code::Busy);
    EXPECT_EQ(again.message(), "a backup is already running");
    task.terminate(std::chrono::milliseconds(0));
    EXPECT_FALSE(task.isRunning());
}

// A tool that leaves a process of another session behind it which keeps the output pipe open:
// the tool's end alone never closes the pipe, so stopping the tool must also stop the reading.
TEST(BackupTaskTest, StoppingTheToolEndsTheReadingWhileAnotherProcessHoldsThePipe) {
    const fs::path folder = fs::temp_directory_path() / ("torvane-backup-task-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path holderPid = folder / "holder.pid";
    std::atomic<int> endedWith{-1};
    std::atomic<int> percent{-1};
    // The script writes the holder's number before its line: once the line is read, both are there.
    std::promise<void> lineRead;
    BackupTask task;
    const std::string script = "setsid sleep 600 & echo $! > '" + holderPid.string() +
                               "'; echo 'Backing up [==  ] 42%'; exec sleep 600";
    const Status launched = task.launch("sh", {"-c", script},
                                        {[&](int p) {
                                             if (percent.exchange(p) < 0) lineRead.set_value();
                                         }, [&](int status) { endedWith = status; }});
    ASSERT_TRUE(launched.ok()) << launched.message();
    ASSERT_EQ(lineRead.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    task.terminate(std::chrono::milliseconds(50));

    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(endedWith.load(), 128 + SIGTERM);
    EXPECT_EQ(percent.load(), 42);
    ASSERT_FALSE(task.lastLines().empty());
    EXPECT_EQ(task.lastLines().back(), "Backing up [==  ] 42%");

    std::ifstream in(holderPid);
    pid_t holder = 0;
    in >> holder;
    if (holder > 0) ::kill(holder, SIGKILL);
    fs::remove_all(folder);
}

}  // namespace
