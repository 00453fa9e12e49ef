/*
 * Tests UpdateCheck against a scripted user and a recording window. Each Fixture wires an
 * UpdateCheck to an inline dispatcher, a ScriptedUser and two lambdas that return a fixed
 * published version and a fixed download page, so a check runs to its end inside the call that
 * starts it. The record's Version label supplies the running version, and PresentScreen is the
 * screen the menu check returns to. Tests then compare the ordered notes of what the user was
 * told, alerted, asked and opened, and the window's recorded calls. Only the OnUpdateClick test
 * has to wait for notes, because that click returns before its check ends.
 */
#include "RecordingWindow.h"
#include "app/MainThreadDispatcher.h"
#include "app/UpdateCheck.h"
#include "config/ApplicationConfig.h"
#include "records/BrimleyAppDelegate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs every piece of work at once, on the calling thread.
class InlineDispatcher final : public MainThreadDispatcher {
public:
    // Running work at once keeps every check synchronous, so the notes and window texts are
    // complete when the call returns.
    void post(std::function<void()> work) override { work(); }
    // Always reports success, since the work has already run on this thread.
    bool postAndWait(std::function<void()> work) override {
        work();
        return true;
    }
    bool isMainThread() const override { return true; }
};

// Notes what the user is told and asked; answers the questions from a script.
class ScriptedUser final : public UpdateUser {
public:
    // Answers are taken front to back, one per askToUpdate, and once they run out every answer is
    // false, which counts as a cancel.
    explicit ScriptedUser(std::deque<bool> answers = {}) : answers_(std::move(answers)) {}

    void newVersionAvailable(const std::string& version, const OptString& page) override {
        note("told " + version + " " + page.value_or("-"));
    }
    void showAlert(const std::string& message) override { note("alert " + message); }
    // The question is noted before an answer is drawn, so a question without a scripted answer
    // still shows in the notes.
    bool askToUpdate(const std::string& message) override {
        note("asked " + message);
        std::lock_guard lock(mutex_);
        if (answers_.empty()) return false;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void openInBrowser(const std::string& address) override { note("opened " + address); }

    std::vector<std::string> notes() const {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    // Blocks until at least count notes exist; note() pushes and notifies under the same mutex, so
    // the wake-up cannot be missed.
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return notes_.size() >= count; });
    }

private:
    void note(std::string text) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(text));
        changed_.notify_all();
    }
    // It is mutable so that the const notes() can lock it, and it guards both answers and notes
    // because the menu check can call in from another thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<bool> answers_;
    std::vector<std::string> notes_;
};

const std::string kPage = "https://downloads.torvane.dev/latest";

// The fetch lambda ignores its stop_token and returns published unchanged, so an empty string
// stands for a feed that could not be read; page is the download page offered to the user.
struct Fixture {
    explicit Fixture(std::string published, std::deque<bool> answers = {}, OptString page = kPage)
        : user(std::move(answers)),
          check(
              record, window, dispatcher, user, [published](std::stop_token) { return published; },
              [page] { return page; }) {
        record.Version.set("TM640R v9.9.0.0");
        record.PresentScreen = 4;
    }
    BrimleyAppDelegate record;
    RecordingWindow window;
    InlineDispatcher dispatcher;
    ScriptedUser user;
    // It is declared last so that it is built after record, window, dispatcher and user, which its
    // constructor receives.
    UpdateCheck check;
};

TEST(UpdateCheckTest, VersionComparisons) {
    struct Row {
        const char* published;
        const char* running;
        bool newer;
    };
    // Parts compare as numbers, not as text: 9.10 beats 9.9 and 2.0 loses to 10.0. Missing
    // trailing parts count as zero, so 1.2.0 equals 1.2, and leading zeros do not count, so 1.02
    // equals 1.2. Surrounding newlines are ignored, letter suffixes still order (1.2b beats 1.2a),
    // a 21-digit part must not overflow, and an empty side is never newer.
    for (const Row& row :
         {Row{"9.10.0.0", "9.9.0.0", true}, Row{"1.10", "1.9", true},
          Row{"9.2.0.0", "9.2.0.0", false}, Row{"9.1.9.9", "9.2.0.0", false},
          Row{"1.2.0", "1.2", false}, Row{"1.2.1", "1.2", true}, Row{"2.0", "10.0", false},
          Row{"\n9.3\n", "9.2", true}, Row{"1.02", "1.2", false}, Row{"1.2b", "1.2a", true},
          Row{"100000000000000000000.0", "99999999999999999999.9", true}, Row{"", "1.0", false},
          Row{"1.0", "", false}})
        EXPECT_EQ(UpdateCheck::isNewerVersion(row.published, row.running), row.newer)
            << row.published << " against " << row.running;
}

TEST(UpdateCheckTest, RunningVersionFromTheLabel) {
    // The version is the text after the 'v', stopping at a trailing 'v'. A label without a 'v', or
    // no label at all, gives an empty string.
    EXPECT_EQ(UpdateCheck::runningVersion("TM640R v9.2.0.0"), "9.2.0.0");
    EXPECT_EQ(UpdateCheck::runningVersion("PB740R v1.0v"), "1.0");
    EXPECT_EQ(UpdateCheck::runningVersion("TM640R"), "");
    EXPECT_EQ(UpdateCheck::runningVersion(std::nullopt), "");
}

// At start-up a newer version is announced without a question and without a screen change.
TEST(UpdateCheckTest, StartUpTellsWithoutAsking) {
    {
        Fixture f("9.10.0.0");
        f.check.checkForAutoUpdate({});
        EXPECT_EQ(f.user.notes(), (std::vector<std::string>{"told 9.10.0.0 " + kPage}));
        EXPECT_TRUE(f.window.texts().empty());
    }
    // An equal version, an unreadable (empty) feed and an older version all stay silent at
    // start-up, with no alert either.
    for (const char* published : {"9.9.0.0", "", "9.8"}) {
        Fixture f(published);
        f.check.checkForAutoUpdate({});
        EXPECT_TRUE(f.user.notes().empty()) << published;
        EXPECT_TRUE(f.window.texts().empty()) << published;
    }
}

// Without a connection the menu's check says so, not that the server is busy.
TEST(UpdateCheckTest, OfflineSaysThereIsNoConnection) {
    Fixture f("");
    // connected is a replaceable member; while it returns false, an empty feed is reported as no
    // connection rather than a busy server.
    f.check.connected = [] { return false; };
    f.check.checkUpdate({});
    EXPECT_EQ(f.user.notes(), (std::vector<std::string>{std::string("alert ") + UpdateCheck::kNoConnection}));
    Fixture online("");
    online.check.connected = [] { return true; };
    online.check.checkUpdate({});
    EXPECT_EQ(online.user.notes(), (std::vector<std::string>{std::string("alert ") + UpdateCheck::kServerBusy}));
}

// A feed at a placeholder address, or at none, has no server to reach: when it cannot be
// read, the user hears there is no connection, never that the server is busy.
TEST(UpdateCheckTest, APlaceholderFeedIsNeverReachable) {
    // The shared config is global, so it is saved here and restored after the loop; a failing
    // EXPECT does not abort, so the restore always runs.
    const ApplicationConfig before = ApplicationConfig::sharedObject();
    for (const OptString& feed : {OptString("https://updates.example.com/torvane/feed.xml"),
                                  OptString("http://feed.invalid/appcast.xml"), OptString()}) {
        SCOPED_TRACE(feed.value_or("(none)"));
        // connected keeps its default here, yet each of these feeds must still give kNoConnection.
        ApplicationConfig::updateSharedObject([&](ApplicationConfig& config) { config.updateUrl = feed; });
        Fixture f("");
        f.check.checkUpdate({});
        EXPECT_EQ(f.user.notes(), (std::vector<std::string>{std::string("alert ") + UpdateCheck::kNoConnection}));
    }
    ApplicationConfig::setSharedObject(before);
}

// From the menu: the busy screen while the feed is read, one of the alerts, the screen of before.
TEST(UpdateCheckTest, TheMenuAsks) {
    struct Row {
        const char* why;
        const char* published;
        std::deque<bool> answers;
        OptString page;
        std::vector<std::string> notes;
    };
    const std::string asked = std::string("asked ") + UpdateCheck::kNewVersion;
    for (const Row& row : {
             Row{"no feed", "", {}, kPage, {std::string("alert ") + UpdateCheck::kNoConnection}},
             Row{"up to date",
                 "9.9.0.0",
                 {},
                 kPage,
                 {std::string("alert ") + UpdateCheck::kUpToDate}},
             Row{"newer, cancelled", "9.10.0.0", {false}, kPage, {asked}},
             Row{"newer, update", "9.10.0.0", {true}, kPage, {asked, "opened " + kPage}},
             // Without a usable download page the question stays until it is cancelled.
             Row{"newer, no page",
                 "9.10.0.0",
                 {true, false},
                 std::string("file:///bin/sh"),
                 {asked, asked}},
         }) {
        SCOPED_TRACE(row.why);
        Fixture f(row.published, row.answers, row.page);
        f.check.checkUpdate({});
        EXPECT_EQ(f.user.notes(), row.notes);
        // Every row, whatever its outcome, shows screen 2 and the checking status before the feed
        // is read, then returns to the screen 4 the fixture set.
        EXPECT_EQ(f.window.texts(),
                  (std::vector<std::string>{"showScreen 2", "updateStatus Checking for update.",
                                            "showScreen 4"}));
    }
}

// Over the results the check shows no other screen and does not enter them again.
TEST(UpdateCheckTest, TheResultsStayWhileTheMenuChecks) {
    Fixture f("");
    // Starting from the results screen, the busy screen is skipped and PresentScreen must be
    // unchanged afterwards.
    f.record.PresentScreen = ToCode(ScreenState::ScreenResults);
    f.check.checkUpdate({});
    EXPECT_EQ(f.user.notes(), (std::vector<std::string>{std::string("alert ") + UpdateCheck::kNoConnection}));
    EXPECT_EQ(f.window.texts(), (std::vector<std::string>{"updateStatus Checking for update."}));
    EXPECT_EQ(f.record.PresentScreen, ToCode(ScreenState::ScreenResults));
}

TEST(UpdateCheckTest, TheMenuChecksOnAThreadOfItsOwn) {
    // One yes is scripted; waitFor(2) waits for the question and then the opened page.
    Fixture f("9.10.0.0", {true});
    f.check.OnUpdateClick();
    f.user.waitFor(2);
    EXPECT_EQ(f.user.notes().back(), "opened " + kPage);
}

}  // namespace
