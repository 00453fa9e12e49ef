#include "app/MainWindowOnMainThread.h"

#include "records/BrimleyAppDelegate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

// What the callers and the pacing thread share: which refreshes wait, and when the last went.
struct MainWindowOnMainThread::Pacing {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool records = false;
    bool photos = false;
    std::chrono::steady_clock::time_point last{};

    // Under the lock: hands the waiting refreshes over, in one piece of work.
    void handOver(MainThreadDispatcher& dispatcher, const std::shared_ptr<MainWindowActions>& window) {
        if (!records && !photos) return;
        dispatcher.post([window, records = records, photos = photos] {
            if (records) window->updateUIfoundRecoveredData();
            if (photos) window->updatePhotosUI();
        });
        records = photos = false;
        last = std::chrono::steady_clock::now();
    }
};

MainWindowOnMainThread::MainWindowOnMainThread(MainThreadDispatcher& dispatcher,
                                               std::shared_ptr<MainWindowActions> window,
                                               BrimleyAppDelegate& record)
    : dispatcher_(dispatcher),
      window_(std::move(window)),
      record_(record),
      pacing_(std::make_shared<Pacing>()),
      pacer_([this](std::stop_token stop) {
          constexpr auto interval = std::chrono::milliseconds(1000 / kRefreshesPerSecond);
          Pacing& pacing = *pacing_;
          std::unique_lock lock(pacing.mutex);
          while (!stop.stop_requested()) {
              if (!pacing.wake.wait(lock, stop, [&] { return pacing.records || pacing.photos; })) return;
              // Not before the interval since the last one has passed; what comes meanwhile joins.
              pacing.wake.wait_until(lock, stop, pacing.last + interval, [] { return false; });
              if (stop.stop_requested()) return;
              pacing.handOver(dispatcher_, window_);
          }
      }) {}

MainWindowOnMainThread::~MainWindowOnMainThread() {
    pacer_.request_stop();
    if (pacer_.joinable()) pacer_.join();
}

void MainWindowOnMainThread::flushRefreshes() {
    std::lock_guard lock(pacing_->mutex);
    pacing_->handOver(dispatcher_, window_);
}

// The window object is held by the queued work, so it outlives every call handed over. On the
// main thread itself the call runs at once, so that calls made there reach the window in the
// order they were made (a waited call runs at once there too).
template <class Call>
void MainWindowOnMainThread::queued(Call call) {
    if (dispatcher_.isMainThread()) {
        call(*window_);
        return;
    }
    dispatcher_.post([window = window_, call = std::move(call)] { call(*window); });
}

template <class Call>
void MainWindowOnMainThread::waited(Call call) {
    dispatcher_.postAndWait([window = window_, call = std::move(call)] { call(*window); });
}

void MainWindowOnMainThread::showScreen(ScreenState state) {
    flushRefreshes();
    // Stored before the hand-over: the tab switch that a scan makes next tests it.
    record_.PresentScreen = ToCode(state);
    waited([state](MainWindowActions& w) { w.showScreen(state); });
}

void MainWindowOnMainThread::onAppsSelectionChanged(TabTag tab) {
    waited([tab](MainWindowActions& w) { w.onAppsSelectionChanged(tab); });
}

void MainWindowOnMainThread::toogleChanged() {
    waited([](MainWindowActions& w) { w.toogleChanged(); });
}

void MainWindowOnMainThread::updateUIfoundRecoveredData() {
    // Carving threads call this for every record they list. The window reads the counts when the
    // refresh runs, so one refresh shows every record listed before it: calls while one waits
    // add none, and the carving never waits for the window.
    {
        std::lock_guard lock(pacing_->mutex);
        if (pacing_->records) return;
        pacing_->records = true;
    }
    pacing_->wake.notify_one();
}

void MainWindowOnMainThread::updatePhotosUI() {
    {
        std::lock_guard lock(pacing_->mutex);
        if (pacing_->photos) return;
        pacing_->photos = true;
    }
    pacing_->wake.notify_one();
}

void MainWindowOnMainThread::updateStatus(std::int32_t code, const std::string& message) {
    queued([code, message](MainWindowActions& w) { w.updateStatus(code, message); });
}

void MainWindowOnMainThread::updateDisplayName(const std::string& name) {
    queued([name](MainWindowActions& w) { w.updateDisplayName(name); });
}

void MainWindowOnMainThread::onTabSelectionChanged(TabTag tab) {
    queued([tab](MainWindowActions& w) { w.onTabSelectionChanged(tab); });
}

void MainWindowOnMainThread::markTabButtonSelected(TabTag tab) {
    queued([tab](MainWindowActions& w) { w.markTabButtonSelected(tab); });
}

void MainWindowOnMainThread::updateTabButtons() {
    queued([](MainWindowActions& w) { w.updateTabButtons(); });
}

void MainWindowOnMainThread::refreshTabButtons() {
    queued([](MainWindowActions& w) { w.refreshTabButtons(); });
}

void MainWindowOnMainThread::setTabButtonTitle() {
    queued([](MainWindowActions& w) { w.setTabButtonTitle(); });
}

void MainWindowOnMainThread::removeSelection() {
    queued([](MainWindowActions& w) { w.removeSelection(); });
}

void MainWindowOnMainThread::UpdateMainView() {
    queued([](MainWindowActions& w) { w.UpdateMainView(); });
}

void MainWindowOnMainThread::redrawScreen(TabTag tab) {
    // The refreshes that wait go first: the end of a scan asks for one and then for this redraw,
    // and must not leave it waiting for a main thread that stops with the scan.
    flushRefreshes();
    queued([tab](MainWindowActions& w) { w.redrawScreen(tab); });
}

void MainWindowOnMainThread::updateDatasource() {
    queued([](MainWindowActions& w) { w.updateDatasource(); });
}

void MainWindowOnMainThread::showScanControls() {
    queued([](MainWindowActions& w) { w.showScanControls(); });
}

void MainWindowOnMainThread::showResultsLayout() {
    queued([](MainWindowActions& w) { w.showResultsLayout(); });
}

void MainWindowOnMainThread::restoreControlsAfterScan(bool restoreAvailable) {
    flushRefreshes();
    queued(
        [restoreAvailable](MainWindowActions& w) { w.restoreControlsAfterScan(restoreAvailable); });
}

void MainWindowOnMainThread::stopCountdown() {
    flushRefreshes();
    queued([](MainWindowActions& w) { w.stopCountdown(); });
}

void MainWindowOnMainThread::OpenDashboard() {
    flushRefreshes();
    queued([](MainWindowActions& w) { w.OpenDashboard(); });
}

void MainWindowOnMainThread::clearScreens() {
    flushRefreshes();
    queued([](MainWindowActions& w) { w.clearScreens(); });
}

void MainWindowOnMainThread::runAlert(const AlertRequest& alert,
                                      std::function<void(std::size_t)> answered) {
    queued([alert, answered = std::move(answered)](MainWindowActions& w) { w.runAlert(alert, answered); });
}

void MainWindowOnMainThread::returnMainScreen() {
    queued([](MainWindowActions& w) { w.returnMainScreen(); });
}

void MainWindowOnMainThread::unlockBackup(const std::string& folder, std::function<void(bool)> answered) {
    queued([folder, answered = std::move(answered)](MainWindowActions& w) { w.unlockBackup(folder, answered); });
}

void MainWindowOnMainThread::backUpFromDeviceComplete() {
    queued([](MainWindowActions& w) { w.backUpFromDeviceComplete(); });
}

void MainWindowOnMainThread::deviceConnected() {
    queued([](MainWindowActions& w) { w.deviceConnected(); });
}

void MainWindowOnMainThread::deviceDisconnected() {
    queued([](MainWindowActions& w) { w.deviceDisconnected(); });
}

void MainWindowOnMainThread::recoverFromMac() {
    queued([](MainWindowActions& w) { w.recoverFromMac(); });
}

void MainWindowOnMainThread::showRecoverView() {
    queued([](MainWindowActions& w) { w.showRecoverView(); });
}

void MainWindowOnMainThread::fullRecover() {
    queued([](MainWindowActions& w) { w.fullRecover(); });
}

void MainWindowOnMainThread::setAllButtonDisable() {
    queued([](MainWindowActions& w) { w.setAllButtonDisable(); });
}

void MainWindowOnMainThread::hideImageView() {
    queued([](MainWindowActions& w) { w.hideImageView(); });
}
