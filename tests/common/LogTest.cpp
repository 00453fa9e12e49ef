/*
 * Checks the logging front end. Whether a line comes from Warning, Printf or the streaming Line,
 * the sink receives one entry with its level and no trailing newline. A Capture acts as the sink
 * while it lives and restores the earlier sink when it ends. Lines written from several threads
 * arrive whole, and the stderr sink adds the newline back itself. Tests that change the sink keep
 * what SetSink returned and set it back, so later tests see the sink they expect.
 */
#include "common/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

TEST(LogTest, LinesReachTheCaptureWithTheirLevelAndWithoutNewline) {
    Log::Capture capture;
    Log::Warning("cannot read Manifest.plist\n");
    Log::Printf(Log::Level::Error, "torvane: %s: %d", "sms.db", 7);
    // std::hex stays in effect for the rest of the stream, so 255 arrives as "ff". The temporary
    // Line must have delivered its entry by the next statement, because entries() is read right
    // after.
    Log::Line(Log::Level::Info) << "status " << std::hex << 255;
    const std::vector<Log::Capture::Entry> entries = capture.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, Log::Level::Warning);
    EXPECT_EQ(entries[0].line, "cannot read Manifest.plist");
    EXPECT_EQ(entries[1].level, Log::Level::Error);
    EXPECT_EQ(entries[1].line, "torvane: sms.db: 7");
    EXPECT_EQ(entries[2].level, Log::Level::Info);
    EXPECT_EQ(entries[2].line, "status ff");
    // text() joins the entries' lines and ends each with a newline, the same form the stderr sink
    // writes.
    EXPECT_EQ(capture.text(), "cannot read Manifest.plist\ntorvane: sms.db: 7\nstatus ff\n");
}

TEST(LogTest, WithoutASinkLinesAreDroppedAndACaptureSetsTheOldSinkBack) {
    std::vector<std::string> seen;
    // SetSink returns the sink it replaces; keeping it lets the test put it back at the end.
    const Log::Sink before =
        Log::SetSink([&seen](Log::Level, std::string_view line) { seen.emplace_back(line); });
    {
        Log::Capture capture;
        // While the capture lives the earlier sink sees nothing, so seen stays empty here.
        Log::Warning("only in the capture");
        EXPECT_EQ(capture.text(), "only in the capture\n");
    }
    Log::Warning("back at the sink");
    // A null sink drops lines, so "dropped" must never reach seen.
    Log::SetSink(nullptr);
    Log::Warning("dropped");
    Log::SetSink(before);
    EXPECT_EQ(seen, std::vector<std::string>{"back at the sink"});
}

TEST(LogTest, LinesOfManyThreadsArriveWholeAndAllOfThem) {
    Log::Capture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    {
        // A jthread joins when destroyed, so leaving this block waits for all four writers before
        // entries() is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    Log::Line(Log::Level::Warning) << "thread " << t << " line " << i;
            });
    }
    const std::vector<Log::Capture::Entry> entries = capture.entries();
    // 4 threads times 200 lines gives 800 entries, none lost and none split.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        // Each thread's lines come whole and in the order that thread wrote them.
        int next = 0;
        const std::string prefix = "thread " + std::to_string(t) + " line ";
        for (const Log::Capture::Entry& entry : entries) {
            // Entries of other threads are skipped. Threads may interleave with each other; only
            // each thread's own order is checked.
            if (entry.line.starts_with(prefix)) {
                EXPECT_EQ(entry.line, prefix + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, kLines);
    }
}

TEST(LogTest, TheStderrSinkWritesEachLineWithANewline) {
    const Log::Sink before = Log::SetSink(Log::StderrSink());
    // gtest's internal capture holds stderr until GetCapturedStderr, which is read before the old
    // sink is restored.
    testing::internal::CaptureStderr();
    Log::Warning("torvane: the backup has no sms.db");
    // The newline passed to Printf is dropped and the sink adds one back, so no blank line appears
    // in the output.
    Log::Printf(Log::Level::Error, "torvane: %s\n", "cannot open database");
    const std::string written = testing::internal::GetCapturedStderr();
    Log::SetSink(before);
    EXPECT_EQ(written, "torvane: the backup has no sms.db\ntorvane: cannot open database\n");
}
