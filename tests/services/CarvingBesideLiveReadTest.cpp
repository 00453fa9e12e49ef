// The message walk run beside the live read of its file, as a scan runs them: the walk begins
// before the live rows are read, its records wait for the live keys, which the live read hands
// over before it lists its rows, and the deleted messages reach the window while the rows are
// still being listed. What it lists is what a walk after the live read lists, in its order.

#include "services/MessageRecoverers.h"

#include "MessageContactFixtures.h"
#include "common/OnceEvent.h"
#include "database/DAOs.h"
#include "database/FMDBUtils.h"
#include "database/LiveMessageKeys.h"
#include "records/BrimleyAppDelegate.h"
#include "records/MainWindowRefresh.h"
#include "records/SMS.h"

#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The window's side of a listing: counts the deleted records it was told of.
class ListedRecords final : public MainWindowRefresh {
public:
    void updateUIfoundRecoveredData() override {
        {
            std::lock_guard lock(mutex_);
            ++listed_;
        }
        changed_.notify_all();
    }
    void updatePhotosUI() override {}
    // Waits until a record has been listed; false when none is within the limit, which only
    // keeps a broken run from hanging.
    bool waitForFirst(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return listed_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int listed_ = 0;
};

// sms.db of iOS 9 in the backup: one conversation of more live messages than the live read
// reports its progress after (so that a test can hold it there), and runs of messages deleted
// side by side, as the phone deletes a stretch of a conversation.
struct Fixture {
    std::filesystem::path path;
    std::set<std::string> deletedGuids;
    // The deleted messages whose record bytes the closed file still holds.
    std::set<std::string> recoverableGuids;
};

Fixture BuildFixture(testsupport::BackupBuilder& backup) {
    Fixture fixture;
    auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios9.sql", {1024});
    fixture.path = db.path();
    db.exec("BEGIN");
    const std::int64_t handle =
        db.insert("handle", {{"id", "+4915112345678"}, {"country", "de"}, {"service", "SMS"}});
    const std::int64_t chat = db.insert("chat", {{"guid", "SMS;-;+4915112345678"},
                                                 {"style", std::int64_t{45}},
                                                 {"state", std::int64_t{3}},
                                                 {"chat_identifier", "+4915112345678"},
                                                 {"service_name", "SMS"}});
    db.insert("chat_handle_join", {{"chat_id", chat}, {"handle_id", handle}});
    constexpr int kMessages = 4400;
    struct Written {
        std::int64_t rowId;
        std::string guid;
        Bytes tail;
        bool deleted;
    };
    std::vector<Written> written;
    for (int i = 0; i < kMessages; ++i) {
        char guid[40];
        std::snprintf(guid, sizeof guid, "6A1F0C2E-%04X-4A5B-9C3D-%012X", i, 0x5E1A0000 + i);
        const std::int64_t rowId = db.insert(
            "message", {{"guid", std::string(guid)},
                        {"text", "Message " + std::to_string(i) + ": see you at the station"},
                        {"handle_id", handle},
                        {"service", "SMS"},
                        {"date", std::int64_t{470000000} + i * 613},
                        {"is_from_me", std::int64_t{i % 2}},
                        {"is_delivered", std::int64_t{1}},
                        {"is_finished", std::int64_t{1}}});
        db.insert("chat_message_join", {{"chat_id", chat}, {"message_id", rowId}});
        // Three stretches of a conversation deleted, and the newest message.
        const bool deleted = (i >= 700 && i < 706) || (i >= 2100 && i < 2108) ||
                             (i >= 3900 && i < 3904) || i == kMessages - 1;
        written.push_back({rowId, guid, {}, deleted});
    }
    db.exec("COMMIT");
    for (Written& message : written)
        if (message.deleted)
            message.tail = testsupport::RecordTail(
                testsupport::ReadStoredRow(db.handle(), "message", message.rowId));
    // As on the device: removing a message's link to its chat removes the message.
    for (const Written& message : written) {
        if (!message.deleted) continue;
        db.deleteWhere("chat_message_join", "message_id = " + std::to_string(message.rowId));
        db.deleteRow("message", message.rowId);
    }
    db.close();
    const Bytes bytes = testsupport::FileBytes(fixture.path);
    for (const Written& message : written) {
        if (!message.deleted) continue;
        fixture.deletedGuids.insert(message.guid);
        if (testsupport::ContainsBytes(bytes, message.tail)) fixture.recoverableGuids.insert(message.guid);
    }
    return fixture;
}

std::vector<std::string> ListedGuids(const BrimleyAppDelegate& record) {
    std::vector<std::string> guids;
    for (const auto& sms : record.DeletedSMS.snapshot()) guids.push_back(sms->GUID().value_or("-"));
    return guids;
}

}  // namespace

TEST(CarvingBesideLiveRead, DeletedMessagesReachTheWindowWhileTheLiveRowsAreListed) {
    testsupport::TempDir dir;
    testsupport::BackupBuilder backup(dir.path());
    const Fixture fixture = BuildFixture(backup);
    ASSERT_GE(fixture.recoverableGuids.size(), 8u);

    // A walk after the live read, as the older path of the scan runs them.
    BrimleyAppDelegate after;
    msgtest::PrepareRecord(after, dir.path());
    LiveMessageKeys::Clear();
    msgtest::ReadLiveMessages(after, fixture.path);
    MessagesSQLiteRecovery(testsupport::ContextFor(after)).DoRecoveryPath(fixture.path.string());

    // The walk begun first, the live read beside it, held after its first rows until the window
    // has heard of a deleted message.
    BrimleyAppDelegate beside;
    msgtest::PrepareRecord(beside, dir.path());
    const auto window = std::make_shared<ListedRecords>();
    beside.setWindow(window);
    LiveMessageKeys::Clear();
    ScanContext context = testsupport::ContextFor(beside);
    context.liveMessageKeys = std::make_shared<OnceEvent>();
    context.liveRowsListed = std::make_shared<OnceEvent>();
    bool listedWhileReading = false;
    bool held = false;
    std::jthread liveRead([&] {
        ScanContext reading = context;
        reading.rowProgress = [&](std::int64_t, std::int64_t) {
            if (held) return;
            held = true;
            listedWhileReading = window->waitForFirst(1min);
        };
        DAOs daos(std::make_shared<FMDBUtils>(fixture.path.string()), reading);
        ASSERT_TRUE(daos.dbUtils()->openDatabase());
        EXPECT_TRUE(daos.GetSMS());
        // As the scan does once the live reads have ended.
        context.liveMessageKeys->set();
        context.liveRowsListed->set();
    });
    MessagesSQLiteRecovery(context).DoRecoveryPath(fixture.path.string());
    liveRead.join();

    EXPECT_TRUE(held);
    EXPECT_TRUE(listedWhileReading);
    EXPECT_EQ(ListedGuids(beside), ListedGuids(after));
    // Checked against the file's bytes: every deleted message whose record the file still holds
    // is listed, and nothing else.
    const std::vector<std::string> listed = ListedGuids(beside);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), fixture.recoverableGuids);
}
