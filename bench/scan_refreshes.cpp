// scan_refreshes: how often a whole scan wakes the window. The scan runs as the window runs it,
// its calls to the window handed to a main thread through the pacing the program uses; this
// counts the calls that reach the window, by kind, and the work handed to the main thread, beside
// the number of records listed.
//
//   scan_refreshes large [--messages N] [--delete-every-other]   one large messages database
//   scan_refreshes demo [--scale N]                                the demo backup (scale 1000)
//   scan_refreshes BACKUP_FOLDER                                   a backup of your own
//   options: --fast (a fast scan; a full one by default)

#include "BenchBackup.h"
#include "app/AnalyticsEvents.h"
#include "app/ApplicationCore.h"
#include "app/DeviceDetails.h"
#include "app/HeadlessDispatcher.h"
#include "app/MainWindow.h"
#include "app/ScanWorker.h"
#include "records/BrimleyAppDelegate.h"
#include "support/FixtureDatabase.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

// The main thread's queue, counting what is handed to it.
class CountingDispatcher final : public MainThreadDispatcher {
public:
    void post(std::function<void()> work) override {
        ++posted;
        inner.post(std::move(work));
    }
    bool postAndWait(std::function<void()> work) override {
        if (!inner.isMainThread()) ++waited;
        return inner.postAndWait(std::move(work));
    }
    bool isMainThread() const override { return inner.isMainThread(); }

    HeadlessDispatcher inner;
    std::atomic<long> posted{0}, waited{0};
};

// The window's side: each call counted by kind (they all arrive on the main thread).
class CountingWindow final : public SilentMainWindow {
public:
    void updateUIfoundRecoveredData() override { ++recordRefreshes; }
    void updatePhotosUI() override { ++photoRefreshes; }
    void updateStatus(std::int32_t, const std::string&) override { ++statusLines; }
    void refreshTabButtons() override { ++tabRefreshes; }
    void updateTabButtons() override { ++tabRefreshes; }
    void updateDatasource() override { ++other; }
    void redrawScreen(TabTag) override { ++other; }

    void reset() { recordRefreshes = photoRefreshes = statusLines = tabRefreshes = other = 0; }

    long recordRefreshes = 0, photoRefreshes = 0, statusLines = 0, tabRefreshes = 0, other = 0;
};

}  // namespace

int main(int argc, char** argv) {
    torvane::bench::BenchScanArguments arguments;
    if (argc > 1) arguments.what = argv[1];
    for (int i = 2; i < argc; ++i) {
        if (!arguments.take(argc, argv, i)) {
            std::cerr << "Usage: scan_refreshes large|demo|BACKUP_FOLDER [--messages N] "
                         "[--delete-every-other] [--scale N] [--fast]\n";
            return 2;
        }
    }
    const bool fast = arguments.fast;

    testsupport::TempDir dir;
    const std::filesystem::path folder = arguments.backup(dir.path());

    testsupport::TempDir work;
    BrimleyAppDelegate record;
    CountingDispatcher dispatcher;
    NoAnalytics analytics;
    auto window = std::make_shared<CountingWindow>();
    std::chrono::steady_clock::time_point started;
    double seconds = 0.0;
    long postedBefore = 0, waitedBefore = 0;
    {
        ApplicationCore core(record, dispatcher, window, analytics, CoreConfiguration::defaults(),
                             work.path().string().c_str());
        dispatcher.post([&] {
            core.applicationDidFinishLaunching();
            record.BACKUP_DIRECTORY.set(folder.string());
            record._RecoverType = 0;
            record._RecoverMode = fast ? 0 : 1;
            core.deviceDetails().getInfoFromBackup();
        });
        std::jthread scan([&] {
            core.waitForSignatures();
            // What start-up handed over is not the scan's.
            dispatcher.postAndWait([&] { window->reset(); });
            postedBefore = dispatcher.posted;
            waitedBefore = dispatcher.waited;
            started = std::chrono::steady_clock::now();
            core.scanWorker().ExploreBackupDirectoryWithDataType(dataTypeHolder(DataType::DataTypeAll));
            core.scanWorker().wait();
            // Whatever the scan queued has reached the window once this has run.
            dispatcher.postAndWait([] {});
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            dispatcher.inner.stop();
        });
        dispatcher.inner.run();
    }
    const long posted = dispatcher.posted - postedBefore;
    const long waited = dispatcher.waited - waitedBefore;
    const long records = record.SMSCount.load() + record.DeletedSMSCount.load() +
                         record.ContactCount.load() + record.DeletedContactCount.load() +
                         record.CallLogCount.load() + record.DeletedCallLogCount.load();
    std::printf("scan:                      %.2f s\n", seconds);
    std::printf("messages listed:           %d existing, %d deleted\n", record.SMSCount.load(),
                record.DeletedSMSCount.load());
    std::printf("messages, contacts, calls: %ld records\n", records);
    std::printf("window calls:              %ld record refreshes, %ld tab refreshes, %ld photo "
                "refreshes, %ld status lines, %ld other\n",
                window->recordRefreshes, window->tabRefreshes, window->photoRefreshes,
                window->statusLines, window->other);
    std::printf("main thread:               %ld calls queued, %ld waited for\n", posted, waited);
    std::printf("refreshes per second:      %.1f (record and tab refreshes over the scan's time)\n",
                seconds > 0 ? static_cast<double>(window->recordRefreshes + window->tabRefreshes) / seconds
                            : 0.0);
    return 0;
}
