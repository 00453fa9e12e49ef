#include "app/ScanWorker.h"
#include "common/Log.h"
#include "common/RandomAccessReader.h"

#include "app/AnalyticsEvents.h"
#include "app/BackupDatabaseTable.h"
#include "app/CrashHandling.h"
#include "app/DataTypes.h"
#include "app/DatabaseCheck.h"
#include "app/MainWindow.h"
#include "app/MediaSniffer.h"
#include "app/RecoveryWindowController.h"
#include "app/ScanClearing.h"
#include "app/ScanInputs.h"
#include "app/StatusLine.h"
#include "app/ScanNames.h"
#include "app/WindowTypes.h"
#include "app/WorkingFolder.h"
#include "common/BackupFiles.h"
#include "common/OnceEvent.h"
#include "common/WorkPool.h"
#include "database/ScanDatabaseFiles.h"
#include "database/SqliteConnection.h"
#include "records/BrimleyAppDelegate.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace {

// "%ld <what> Retreived", as the status line has always spelled it, in the chosen language.
std::string CountLine(std::size_t count, const char* what) {
    return RetrievedCountText(count, what);
}

// A window call of the closing steps: a failure is logged and the next step still runs.
template <class Call>
void Safely(const char* what, Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error(std::string("scan: ") + what + " failed: " + e.what());
    } catch (...) {
        Log::Error(std::string("scan: ") + what + " failed");
    }
}

// The database each recovery service reads, by which its parts are weighed; none for the
// photo library, which is weighed by kPhotoLibraryWeight.
struct ServiceDatabase {
    ServiceIndex service;
    std::optional<DatabaseRole> database;
};
constexpr ServiceDatabase kServiceDatabases[] = {
    {ServiceIndex::ServiceIndexMessages, DatabaseRole::Messages},
    {ServiceIndex::ServiceIndexPhotosVideos, std::nullopt},
    {ServiceIndex::ServiceIndexContacts, DatabaseRole::AddressBook},
    {ServiceIndex::ServiceIndexCallHistory, DatabaseRole::CallHistory},
    {ServiceIndex::ServiceIndexCalendar, DatabaseRole::Calendar},
    {ServiceIndex::ServiceIndexNotes, DatabaseRole::Notes},
    {ServiceIndex::ServiceIndexInternetHistory, DatabaseRole::InternetHistory},
    {ServiceIndex::ServiceIndexWhatsApp, DatabaseRole::WhatsApp},
};
// Carving walks every page of a database and tries each gap, reading its live rows takes one
// pass of queries: a carving part whose walks are not planned (ScanProgress::CarvingPlan)
// weighs this many times the bytes of its file.
constexpr double kCarvingCost = 4.0;
// The deleted-record step of the photos reads the photo library's rows only.
constexpr double kPhotoLibraryWeight = 256.0 * 1024;
// The least weight of a part, so that a missing or empty database still counts for a little.
constexpr double kLeastWeight = 4096.0;

// The bytes of the backup's file of that name; 0 when the backup lacks it.
double FileBytes(const std::string& backupFolder, const std::string& backupName) {
    if (backupName.empty()) return 0.0;
    const OptString path = BackupFiles::locate(backupFolder, backupName);
    if (!path) return 0.0;
    const std::optional<std::uint64_t> bytes = ReaderFiles::sizeOf(*path);
    return bytes ? static_cast<double>(*bytes) : 0.0;
}

// Sets the live reads' events when it goes: those waiting for the live rows go on, also after a
// stop or a failure.
class LiveReadsEnded {
public:
    explicit LiveReadsEnded(const RecoveryWindowController::LiveReads& live) : live_(live) {}
    ~LiveReadsEnded() {
        live_.messageKeys->set();
        live_.listed->set();
    }
    LiveReadsEnded(const LiveReadsEnded&) = delete;
    LiveReadsEnded& operator=(const LiveReadsEnded&) = delete;

private:
    const RecoveryWindowController::LiveReads& live_;
};

}  // namespace

// The loads of one scan: each type's reading of its rows is a job of the process's WorkPool,
// started in the table's order under the scan's stop. The scan's thread waits for them in that
// order and runs a load itself that no pool thread has taken yet, so the loads make progress
// however busy the pool is. The rows read are the same whatever the number of threads; only the
// order in which the files are read differs.
class ScanWorker::LiveLoads {
public:
    LiveLoads(ScanWorker& worker, DataType type, const ScanContext& context)
        : worker_(worker), context_(context) {
        for (const DataTypeDescriptor& descriptor : DataTypes())
            if (descriptor.loadExisting && descriptor.dataType &&
                RunsStep(type, *descriptor.dataType))
                loads_.emplace_back(&descriptor);
        for (LiveLoad& load : loads_) load.job = WorkPool::Shared().start([this, &load] { run(load); });
    }
    // Waits for the loads under way; those not begun are left out once the scan has stopped.
    ~LiveLoads() {
        for (LiveLoad& load : loads_) load.job = WorkPool::Job();
    }
    LiveLoads(const LiveLoads&) = delete;
    LiveLoads& operator=(const LiveLoads&) = delete;

    std::deque<LiveLoad>& loads() { return loads_; }

private:
    void run(LiveLoad& load) {
        if (worker_.cancelled(context_.stop)) return;
        // A stop ends the query the load is running, on whichever thread runs it.
        const SqliteStopScope sqliteStop(context_.stop);
        const DataTypeDescriptor& descriptor = *load.descriptor;
        const std::string part = ScanProgress::LivePart(descriptor.name);
        worker_.progress_.begin(part, StatusLineText(0, descriptor.statusName).value_or(""));
        // A long table moves the part as its rows are read.
        ScanContext own = context_;
        own.rowProgress = [this, &part](std::int64_t read, std::int64_t expected) {
            if (expected > 0)
                worker_.progress_.advance(part, static_cast<double>(read) / static_cast<double>(expected));
        };
        try {
            load.count = descriptor.loadExisting(own);
        } catch (...) {
            worker_.progress_.end(part);
            throw;
        }
        worker_.progress_.end(part);
    }

    ScanWorker& worker_;
    const ScanContext& context_;
    // Each load's job waits for it when the load goes.
    std::deque<LiveLoad> loads_;
};

ScanWorker::ScanWorker(BrimleyAppDelegate& record, MainWindowActions& window,
                       WorkingFolder& workingFolder, AnalyticsEvents& analytics,
                       CoreConfiguration configuration)
    : record_(record),
      window_(window),
      workingFolder_(workingFolder),
      analytics_(analytics),
      configuration_(std::move(configuration)) {}

ScanWorker::~ScanWorker() {
    std::jthread thread;
    {
        std::lock_guard lock(startMutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        thread.request_stop();
        if (auto controller = record_.recoveryWindowController.get()) controller->cancelScan();
        thread.join();
    }
}

bool ScanWorker::start(std::shared_ptr<const dataTypeHolder> holder, std::function<void()> ended) {
    std::lock_guard lock(startMutex_);
    if (running_.load()) return false;
    // The previous scan has ended; collect its thread before replacing it.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::jthread(
        [this, holder = std::move(holder), ended = std::move(ended)](std::stop_token stop) {
            // A stop ends the query the scan is running, however long its table (or its view).
            const SqliteStopScope sqliteStop(stop);
            RunAtTaskBoundary("the scan", &analytics_, [&] {
                ExploreBackupDirectoryWithDataType(holder ? *holder : dataTypeHolder{}, stop);
            });
            if (ended) Safely("the end of the scan", ended);
            running_ = false;
            running_.notify_all();
        });
    return true;
}

void ScanWorker::wait() {
    while (running_.load()) running_.wait(true);
}

bool ScanWorker::cancelled(const std::stop_token& stop) const {
    return record_.IsCancelFlag.load() || stop.stop_requested();
}

void ScanWorker::btnCancleClicked(bool stopConfirmed) {
    if (!stopConfirmed) {
        analytics_.PublishButtonEvent("Stop Scanning cancelled dialog");
        record_.IsCancelFlag = false;
        return;
    }
    record_.IsCancelFlag = true;
    if (auto controller = record_.recoveryWindowController.get()) controller->cancelScan();
    {
        // Also a deleted-record run that is about to start is cancelled.
        std::lock_guard lock(startMutex_);
        if (thread_.joinable()) thread_.request_stop();
    }
    analytics_.PublishButtonEvent("Stop Scanning");
}

void ScanWorker::clearData() {
    if (auto controller = record_.recoveryWindowController.get()) controller->ClearData();
    ClearScanResults(record_, window_, &workingFolder_);
    ClearDeviceDetails(record_, window_);
}

template <class Step>
bool ScanWorker::runStep(const char* name, Step step) {
    try {
        return step();
    } catch (const std::exception& e) {
        Log::Error(std::string("scan: reading ") + name + " failed: " + e.what());
        Safely("the status line", [&] {
            window_.updateStatus(4, std::string("reading ") + name + " failed: " + e.what());
        });
    } catch (...) {
        Log::Error(std::string("scan: reading ") + name + " failed");
        Safely("the status line",
               [&] { window_.updateStatus(4, std::string("reading ") + name + " failed"); });
    }
    return true;
}

void ScanWorker::ExploreBackupDirectoryWithDataType(const dataTypeHolder& holder,
                                                    std::stop_token stop) {
    const DataType type = holder.dataType();
    record_.scannedDataType.set(type);
    progress_.start(ScanProgress::Clock::now());
    const bool ran = runStep("the backup", [&] {
        // The results of the previous scan go; the details of the backup about to be read,
        // which the caller has just filled in, stay.
        ClearScanResults(record_, window_, &workingFolder_);
        record_.IsCancelFlag = false;

        window_.showScanControls();
        record_.stopLoading = false;

        record_.DeletedSMSCount = 0;
        record_.DeletedContactCount = 0;
        record_.DeletedCallLogCount = 0;
        record_.DeletedNoteCount = 0;
        record_.DeletedCalendarCount = 0;
        record_.DeletedWhatsAppCount = 0;
        record_.DeletediMessageCount = 0;
        record_.DeletedFaceTimeCount = 0;
        record_._currentlyAddedPhotos = 0;
        record_._currentlyAddedDeletedPhotos = 0;
        record_.mCurrentDeletedAdded = 0;
        record_.mCurrentPhotosAdded = 0;
        return true;
    });
    if (ran && !cancelled(stop)) scanSteps(type, stop);
    // The deleted-record run has ended on every way out of the steps; it reports to no scan now.
    if (const auto controller = record_.recoveryWindowController.get()) controller->reportTo(nullptr);
    // A stop asked for before the first step above has had its flag cleared there; the
    // report still tells that the scan was stopped.
    if (stop.stop_requested()) record_.IsCancelFlag = true;
    // What was read, also of a cancelled scan, is named before it is reported and exported.
    if (ran)
        runStep("the names", [&] {
            // Named also after a stop: the names are read to their end.
            const SqliteStopScope unstoppable{std::stop_token()};
            NameScanResults(record_, ScanContextOf(record_));
            return true;
        });
    closingSteps();
}

void ScanWorker::scanSteps(DataType type, const std::stop_token& stop) {
    const bool prepared = runStep("the backup", [&] {
        setupDataBase(record_);
        planParts(type);
        // Waits: the tab switches below test the screen state.
        window_.showScreen(ScreenState::ScreenResults);
        window_.removeSelection();
        window_.updateTabButtons();
        record_.buttonType = ToCode(ButtonTypeFor(type));
        window_.showResultsLayout();
        openScanTab();
        return true;
    });
    if (!prepared) return;

    if (!runStep("photos and videos", [&] {
            MediaSniffer media(record_, window_, workingFolder_);
            media.reportTo(&progress_);
            return media.run(type, stop) == MediaSniffer::Outcome::Finished;
        }))
        return;
    if (cancelled(stop)) return;

    // From here on the databases are read; those with a write-ahead log in the backup are read
    // from private copies in the working folder, which the media step has just emptied.
    record_.backupFiles.set(std::make_shared<ScanDatabaseFiles>(workingFolder_.path(), record_.BACKUP_DIRECTORY.get()));
    // The scan's inputs, as they stand now that the database names are chosen.
    const ScanContext context = ScanContextOf(record_, stop);
    clearDeletedRecords();
    // The deleted-record run begins with the live reads: the messages' walks run beside them
    // and wait for the live rows only to decide what they found; every other service starts
    // once the live rows are read (RecoveryWindowController::BeginDeletedData). The older
    // carving path runs after them.
    const auto controller = record_.recoveryWindowController.get();
    const RecoveryWindowController::LiveReads live{std::make_shared<OnceEvent>(),
                                                   std::make_shared<OnceEvent>()};
    std::unique_ptr<RecoveryWindowController::Run> run;
    {
        // However the live reads end, those waiting for them go on once they have.
        const LiveReadsEnded ended(live);
        ScanContext reading = context;
        reading.liveMessageKeys = live.messageKeys;
        // The types' existing rows are read side by side (each type reads its own file into its
        // own lists), and beside the check of the databases, which reads every page of each
        // file once more and changes nothing the loads read; the window hears of them in the
        // table's order, as each is waited for.
        LiveLoads loads(*this, type, reading);
        if (controller && !controller->legacyCarving())
            runStep("deleted records", [&] {
                controller->reportTo(&progress_);
                run = controller->BeginDeletedData(type, stop, live);
                return true;
            });
        // Damaged databases are said before their rows are: the check is waited for first.
        // They are read (and carved) all the same, as far as they go.
        runStep("the databases", [&] {
            CheckDatabases(type, context, window_, controller && controller->legacyCarving());
            return true;
        });
        if (cancelled(stop)) return;
        for (LiveLoad& load : loads.loads()) {
            if (!runStep(load.descriptor->name, [&] { return loadExisting(load, type, context); }))
                return;
            if (cancelled(stop)) return;
        }
        // The status line tells of the carving again after the count lines; each service that
        // starts now names itself.
        if (run)
            runStep("deleted records", [&] {
                window_.updateStatus(3, ScanProgress::kDeletedRecordsStatus);
                return true;
            });
    }
    if (!runStep("deleted records", [&] { return recoverDeletedRecords(type, stop, std::move(run)); }))
        return;
    // The types that list their deleted records after the run: those shown apart from the type
    // they are read with (also what a stopped run found), and those carved from small files of
    // their own.
    for (const DataTypeDescriptor& descriptor : DataTypes())
        if (descriptor.listDeleted && descriptor.dataType && RunsStep(type, *descriptor.dataType))
            runStep(descriptor.name, [&] {
                descriptor.listDeleted(context);
                return true;
            });
    if (cancelled(stop)) return;

    record_.DeletedWhatsAppCount = static_cast<std::int32_t>(record_.DeletedWhatsApp.size());
}

void ScanWorker::planParts(DataType type) {
    const std::string folder = record_.BACKUP_DIRECTORY.get();
    const bool carves = record_.recoveryWindowController.get() != nullptr;
    for (const DataTypeDescriptor& descriptor : DataTypes()) {
        if (!descriptor.dataType || !RunsStep(type, *descriptor.dataType)) continue;
        double bytes = 0.0;
        bool library = false;
        for (const ServiceDatabase& entry : kServiceDatabases)
            if (descriptor.service == entry.service) {
                library = !entry.database;
                if (entry.database) bytes = FileBytes(folder, record_.databaseName(*entry.database).get());
            }
        if (descriptor.loadExisting)
            progress_.plan(ScanProgress::LivePart(descriptor.name), std::max(bytes, kLeastWeight));
        if (descriptor.service && carves && RunsInMode(record_._RecoverMode.load(), *descriptor.dataType)) {
            // A service whose walks are known is weighed by them.
            const double planned = ScanProgress::CarvingPlan(*descriptor.service).cost();
            const double cost = planned > 0.0 ? planned : kCarvingCost;
            progress_.plan(ScanProgress::DeletedPart(descriptor.name),
                           library ? kPhotoLibraryWeight : std::max(cost * bytes, kLeastWeight));
        }
    }
}

void ScanWorker::openScanTab() {
    const TabTag tab = static_cast<TabTag>(record_.buttonType.load());
    window_.onTabSelectionChanged(tab);
    window_.onAppsSelectionChanged(tab);
    // A scan shows all records: the toggle is turned off, never flipped back on by a second
    // opening of the tab. (The toggle is hidden while a scan runs, so only the scan moves it.)
    if (record_.onlyRecovered) window_.toogleChanged();
}

bool ScanWorker::loadExisting(LiveLoad& load, DataType type, const ScanContext& context) {
    const DataTypeDescriptor& descriptor = *load.descriptor;
    window_.updateStatus(0, descriptor.statusName);
    // Runs the load here when no pool thread has taken it yet; throws what it threw.
    load.job.wait();
    const std::size_t count = load.count;
    if (descriptor.redrawAfterLoad) window_.redrawScreen(descriptor.tab);
    window_.updateStatus(3, CountLine(count, descriptor.countName));
    if (cancelled(context.stop)) return false;
    if (type == descriptor.dataType) {
        window_.markTabButtonSelected(ButtonTypeFor(type));
        openScanTab();
        window_.refreshTabButtons();
    }
    std::this_thread::yield();
    return true;
}

void ScanWorker::clearDeletedRecords() {
    // The carving threads fill these afresh; the deleted notes that the note store's live step
    // lists (its "Recently Deleted" folder) stay, and so do the messages of the phone's Recently
    // Deleted that the messages' live step lists (all that AllDeletedSMS holds).
    record_.DeletedSMS.replace(record_.AllDeletedSMS.snapshot());
    record_.DeletedContact.clear();
    record_.DeletedCallLog.clear();
    record_.DeletedCalendar.clear();
    record_.DeletedWhatsApp.clear();
}

bool ScanWorker::recoverDeletedRecords(DataType type, const std::stop_token& stop,
                                       std::unique_ptr<RecoveryWindowController::Run> run) {
    // A run begun with the live reads holds the controller's phase until it has ended: the
    // record's hold of the controller is asked only after (the controller's end takes the phase
    // under that hold).
    const bool ranBeside = run != nullptr;
    if (run) {
        run->wait();
        run.reset();
    }
    const auto controller = record_.recoveryWindowController.get();
    if (!controller) {
        Log::Line(Log::Level::Warning)
            << "scan: no deleted-record run controller, deleted records are not recovered";
        return true;
    }
    if (!ranBeside) {
        window_.updateStatus(3, ScanProgress::kDeletedRecordsStatus);
        controller->reportTo(&progress_);
        controller->RecoverDeletedData(type, stop);
    }
    controller->reportTo(nullptr);
    return true;
}

void ScanWorker::closingSteps() {
    Safely("the photo browser", [&] { window_.updateDatasource(); });
    Safely("restoring the controls",
           [&] { window_.restoreControlsAfterScan(configuration_.RestoreAvailable); });
    Safely("stopping the countdown", [&] { window_.stopCountdown(); });
    Safely("the report event", [&] { analytics_.PublishReportInfosEvent(); });
    record_.hasDoneScan = true;
    Safely("opening the report", [&] { window_.OpenDashboard(); });
    Safely("the tab bar", [&] {
        window_.setTabButtonTitle();
        window_.updateTabButtons();
        window_.refreshTabButtons();
        window_.updateUIfoundRecoveredData();
        window_.redrawScreen(TabTag::TabTagNotes);
    });
}
