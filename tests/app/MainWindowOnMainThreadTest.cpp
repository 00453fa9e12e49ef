/*
 * Tests that calls made on a main-window proxy from worker threads reach the wrapped window on the
 * dispatcher's thread, in the order they were made, and that count refreshes from many threads are
 * thinned out. Each test builds a record, a HeadlessDispatcher and a recording window, then wraps
 * the window in MainWindowOnMainThread. It installs the proxy on the record with setWindow, so
 * calls made through the record also pass through the proxy. A jthread runs the dispatcher until
 * it is stopped, and the callers are joined before the dispatcher is stopped. The last test checks
 * the status line's text for each code.
 */
#include "app/HeadlessDispatcher.h"
#include "app/MainWindowOnMainThread.h"
#include "app/StatusLine.h"
#include "records/BrimleyAppDelegate.h"

#include "RecordingWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// A window whose tab switch can be held back, to show that a waiting call really waits.
class SlowTabWindow : public RecordingWindow {
public:
    std::atomic<bool> switched{false};
    void onAppsSelectionChanged(TabTag t) override {
        // The delay means a proxy that only posts this call would return before switched is true,
        // so waitedForTab tells a waiting call from a posted one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RecordingWindow::onAppsSelectionChanged(t);
        switched = true;
    }
};

}  // namespace

TEST(MainWindowOnMainThread, EveryCallFromAWorkerRunsOnTheMainThreadInOrder) {
    BrimleyAppDelegate record;
    HeadlessDispatcher dispatcher;
    auto window = std::make_shared<SlowTabWindow>();
    auto proxy = std::make_shared<MainWindowOnMainThread>(dispatcher, window, record);
    record.setWindow(proxy);

    // Written by the main thread and read only after both threads have been joined at the end of
    // the scope.
    std::thread::id mainId;
    bool waitedForTab = false;
    {
        std::jthread main([&](std::stop_token token) {
            mainId = std::this_thread::get_id();
            dispatcher.run(token);
        });
        std::jthread worker([&] {
            proxy->showScreen(ScreenState::ScreenResults);
            proxy->updateStatus(0, "SMS");
            proxy->onTabSelectionChanged(TabTag::TabTagSMS);
            proxy->onAppsSelectionChanged(TabTag::TabTagSMS);
            // True only if the proxy's onAppsSelectionChanged returned after the window's override
            // had finished.
            waitedForTab = window->switched.load();
            record.updateUIfoundRecoveredData();  // what a carving thread calls
            // The expected list has no entry for this call: a code the status line has no text for
            // must not reach the window.
            proxy->updateStatus(9, "ignored");
            proxy->OpenDashboard();
        });
        worker.join();
        dispatcher.stop();
    }

    EXPECT_TRUE(waitedForTab);
    EXPECT_EQ(record.PresentScreen.load(), 3);
    EXPECT_EQ(window->texts(),
              (std::vector<std::string>{"showScreen 3", "updateStatus Retrieving SMS",
                                        "onTabSelectionChanged 100", "onAppsSelectionChanged 100",
                                        "updateUIfoundRecoveredData", "OpenDashboard"}));
    // Each recorded call carries the id of the thread it ran on, and every one must be the
    // dispatcher's.
    for (const auto& call : window->calls()) EXPECT_EQ(call.thread, mainId) << call.text;
}

// Carving threads ask for a refresh of the counts with every record they list; the window is
// refreshed at most ten times a second however many ask, and the last request still arrives.
TEST(MainWindowOnMainThread, RefreshesReachTheWindowAtMostTenTimesASecond) {
    BrimleyAppDelegate record;
    HeadlessDispatcher dispatcher;
    auto window = std::make_shared<RecordingWindow>();
    auto proxy = std::make_shared<MainWindowOnMainThread>(dispatcher, window, record);
    record.setWindow(proxy);
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (const std::string& text : window->texts()) n += text == what;
        return n;
    };

    std::chrono::steady_clock::duration span{};
    std::size_t asked = 0;
    {
        std::jthread main([&](std::stop_token token) { dispatcher.run(token); });
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::jthread> carvers;
        std::atomic<std::size_t> calls{0};
        for (int t = 0; t < 4; ++t)
            carvers.emplace_back([&] {
                while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
                    record.updateUIfoundRecoveredData();
                    proxy->updatePhotosUI();
                    ++calls;
                }
            });
        // Clearing the vector joins each jthread, so all four carvers have stopped by now, about
        // 500 ms after start.
        carvers.clear();
        asked = calls.load();
        // The last request is handed over after the interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        proxy->OpenDashboard();
        // Waits for an empty task on the main thread, which acts as a barrier behind the calls
        // queued before it, so span covers them.
        dispatcher.postAndWait([] {});
        span = std::chrono::steady_clock::now() - start;
        dispatcher.stop();
    }
    // Whole tenths of a second in the span: for example, 812 ms gives 8.
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(span).count() / 100;
    EXPECT_GT(asked, 1000u);
    EXPECT_GE(count("updateUIfoundRecoveredData"), 1u);
    // The extra one allows a refresh at the very start, so 812 ms permits at most 9.
    EXPECT_LE(count("updateUIfoundRecoveredData"), static_cast<std::size_t>(tenths + 1));
    EXPECT_GE(count("updatePhotosUI"), 1u);
    EXPECT_LE(count("updatePhotosUI"), static_cast<std::size_t>(tenths + 1));
    // Nothing waits behind the report.
    EXPECT_EQ(window->texts().back(), "OpenDashboard");
}

TEST(StatusLineText, EachCodeHasItsText) {
    const struct {
        int code;
        const char* message;
        OptString line;
    } cases[] = {
        {0, "SMS", "Retrieving SMS"},
        {1, "Photos & Videos... ", "Recovering Photos & Videos... "},
        {2, "anything", "Recovering\u2026 please note this may take a few minutes."},
        {3, "12 SMS Retreived", "12 SMS Retreived"},
        {4, "disk full", "Error: disk full"},
        {5, "x", std::nullopt},
        {-1, "x", std::nullopt},
    };
    // Codes 3 and 4 pass the message through, 4 with an "Error: " prefix, while codes 5 and -1
    // give no line.
    for (const auto& c : cases) EXPECT_EQ(StatusLineText(c.code, c.message), c.line) << c.code;
}
