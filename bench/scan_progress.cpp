// scan_progress: what the window's countdown shows over a whole scan, second by second: the
// bar's share and the remaining time, read from the scan's progress as the window reads it
// (ScanCountdown on ScanWorker::progress()), beside the part the status line names.
//
//   scan_progress large [--messages N]     a backup with one large messages database
//                                          (tools/large-backup, 300,000 messages by default)
//   scan_progress demo [--scale N]         the demo backup with N times its records (1000)
//   scan_progress BACKUP_FOLDER            a backup of your own
//   options: --fast (a fast scan; a full one by default), --interval MS (1000),
//            --delete-every-other (the large backup with every other message deleted)
//
// Each line: seconds since the scan began, the bar in percent, the deleted messages listed so
// far, the remaining time as the label says it (or "-" while there is no estimate yet) and the
// running part's status.

#include "BenchBackup.h"
#include "app/AnalyticsEvents.h"
#include "app/ApplicationCore.h"
#include "app/DeviceDetails.h"
#include "app/HeadlessDispatcher.h"
#include "app/MainWindow.h"
#include "app/ScanCountdown.h"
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

int main(int argc, char** argv) {
    torvane::bench::BenchScanArguments arguments;
    if (argc > 1) arguments.what = argv[1];
    int intervalMs = 1000;
    for (int i = 2; i < argc; ++i) {
        if (arguments.take(argc, argv, i)) continue;
        if (std::string(argv[i]) == "--interval" && i + 1 < argc) {
            intervalMs = std::atoi(argv[++i]);
        } else {
            std::cerr << "Usage: scan_progress large|demo|BACKUP_FOLDER [--messages N] "
                         "[--delete-every-other] [--scale N] [--fast] [--interval MS]\n";
            return 2;
        }
    }
    const bool fast = arguments.fast;

    testsupport::TempDir dir;
    const std::filesystem::path folder = arguments.backup(dir.path());

    testsupport::TempDir work;
    BrimleyAppDelegate record;
    HeadlessDispatcher dispatcher;
    NoAnalytics analytics;
    ApplicationCore core(record, dispatcher, std::make_shared<SilentMainWindow>(), analytics,
                         CoreConfiguration::defaults(), work.path().string().c_str());
    dispatcher.post([&] {
        core.applicationDidFinishLaunching();
        record.BACKUP_DIRECTORY.set(folder.string());
        record._RecoverType = 0;
        record._RecoverMode = fast ? 0 : 1;
        core.deviceDetails().getInfoFromBackup();
    });
    dispatcher.post([&] { dispatcher.stop(); });
    dispatcher.run();
    core.waitForSignatures();

    std::atomic<bool> done{false};
    const auto started = ScanProgress::Clock::now();
    std::jthread sampler([&] {
        ScanCountdown countdown;
        countdown.start();
        std::string label = "-";
        for (int tick = 1; !done; ++tick) {
            const auto next = started + std::chrono::milliseconds(intervalMs) * tick;
            while (!done && ScanProgress::Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto now = ScanProgress::Clock::now();
            const ScanProgress& progress = core.scanWorker().progress();
            const auto shown = countdown.timerRun(progress, now);
            if (shown.label) label = *shown.label;
            std::printf("%6.1f s  bar %5.1f %%  deleted %7d  %-40s %s\n",
                        std::chrono::duration<double>(now - started).count(),
                        100.0 * shown.bar / ScanCountdown::kBarMaximum,
                        record.DeletedSMSCount.load(), label.c_str(),
                        progress.runningStatus().value_or("").c_str());
            std::fflush(stdout);
        }
    });
    core.scanWorker().ExploreBackupDirectoryWithDataType(dataTypeHolder(DataType::DataTypeAll));
    done = true;
    sampler.join();
    std::printf("%6.1f s  the scan has ended: %d existing and %d deleted messages\n",
                std::chrono::duration<double>(ScanProgress::Clock::now() - started).count(),
                record.SMSCount.load(), record.DeletedSMSCount.load());
    return 0;
}
