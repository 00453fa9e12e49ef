// Starting the device backup tool: a tool that cannot start and a second start while one runs
// are answered with a status, not printed.
#include "app/BackupTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
