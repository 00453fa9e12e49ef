/*
 * Gives the application's window callbacks a terminal form: statuses, alerts, the device name and
 * the scan report all become text lines passed through writeLines, which strips control characters
 * and, under outMutex_, clears the progress line before the text and redraws it after, so the
 * progress stays last. A ticker thread, started when the results screen shows and stopped by the
 * countdown's end, the dashboard or destruction, prints the elapsed time and the record's counts
 * every interval. Alerts and backup unlocking are answered by policies set from another thread and
 * copied under policyMutex_ before each use.
 */
#include "app/HeadlessWindow.h"

#include "app/PhotoBrowserLists.h"
#include "app/ScanReport.h"
#include "app/StatusLine.h"
#include "common/TerminalText.h"
#include "records/BrimleyAppDelegate.h"

#include <cstdio>

namespace {

// Clears the line the cursor stands on (a carriage return, then "erase to end of line").
constexpr const char* kClearLine = "\r\x1b[K";

// The longest status line printed; a longer one is cut.
constexpr std::size_t kStatusLineBytes = 2000;

// Minutes and seconds, truncated, with minutes never folded into hours: 125.9 s gives "2:05", 3725
// s gives "62:05".
std::string Elapsed(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

HeadlessWindow::HeadlessWindow(BrimleyAppDelegate& record, std::ostream& out, Options options)
    : record_(record), out_(out), options_(options) {}

HeadlessWindow::~HeadlessWindow() {
    stopProgress();
}

// Must not be called with outMutex_ held, since it takes that lock itself.
void HeadlessWindow::writeLines(const std::string& lines) {
    // Much of what is printed comes from the backup: no control character of it reaches the
    // terminal.
    const std::string clean = TerminalLines(lines);
    std::lock_guard lock(outMutex_);
    // The progress line has no newline, so it is erased first, and redrawn after the text to stay
    // the bottom line.
    if (progressShown_) out_ << kClearLine;
    out_ << clean;
    if (progressShown_) out_ << progressText();
    out_.flush();
}

void HeadlessWindow::updateStatus(std::int32_t code, const std::string& message) {
    // When StatusLineText gives nothing, nothing is printed and lastStatus_, the progress line's
    // tail, stays as it was.
    const OptString text = StatusLineText(code, message);
    if (!text) return;
    // One line, of a length a terminal shows.
    const std::string line = TerminalText(*text, kStatusLineBytes);
    {
        std::lock_guard lock(outMutex_);
        // A step that says itself again (one line per table of a type, as its carvers start) is
        // printed once.
        if (line == lastStatus_) return;
        lastStatus_ = line;
    }
    // The lock is released first because writeLines takes outMutex_ again itself.
    writeLines(line + "\n");
}

void HeadlessWindow::newVersionAvailable(const std::string& version,
                                         const OptString& downloadPage) {
    writeLines("A newer version of Torvane is available: " + version +
               (downloadPage && !downloadPage->empty() ? " (" + *downloadPage + ")" : "") + "\n");
}

void HeadlessWindow::showAlert(const std::string& message) {
    writeLines(message + "\n");
}

// Never agrees to update: the message is only printed.
bool HeadlessWindow::askToUpdate(const std::string& message) {
    writeLines(message + "\n");
    return false;
}

void HeadlessWindow::openInBrowser(const std::string& address) {
    writeLines("Download page: " + address + "\n");
}

void HeadlessWindow::updateDisplayName(const std::string& name) {
    if (!name.empty()) writeLines("Device: " + TerminalText(name) + "\n");
}

void HeadlessWindow::showScreen(ScreenState state) {
    // Other screens neither start nor stop the progress ticker.
    if (state == ScreenState::ScreenResults) startProgress();
}

void HeadlessWindow::stopCountdown() {
    stopProgress();
}

void HeadlessWindow::OpenDashboard() {
    // Stopping the ticker first clears the progress line, so no tick lands in the middle of the
    // report.
    stopProgress();
    ScanReport report = ScanReport::fromRecord(record_);
    report.title = TerminalText(report.title);
    // A scan the user stopped is not said to be complete.
    writeLines((record_.IsCancelFlag ? "\nScan stopped\n" : "\nScan completed\n") + report.text());
    ++reportsShown_;
}

void HeadlessWindow::updatePhotosUI() {
    PhotoBrowserLists::rebuild(record_);
}

void HeadlessWindow::runAlert(const AlertRequest& alert, std::function<void(std::size_t)> answered) {
    std::string buttons;
    // Buttons are joined in order, e.g. {"Ok", "Cancel"} gives "[Ok / Cancel]".
    for (const std::string& b : alert.buttons) buttons += (buttons.empty() ? "" : " / ") + b;
    AlertPolicy policy;
    {
        std::lock_guard lock(policyMutex_);
        // Copied under the lock and called outside it, so a slow policy does not hold
        // policyMutex_.
        policy = alertPolicy_;
    }
    const std::optional<std::size_t> answer = policy ? policy(alert) : std::nullopt;
    std::string lines = alert.message + " [" + buttons + "]\n";
    if (answer && *answer < alert.buttons.size()) lines += "  -> " + alert.buttons[*answer] + "\n";
    writeLines(lines);
    // With no policy, no answer or an index past the last button, the alert is only printed and
    // answered is never called.
    if (answer && *answer < alert.buttons.size()) answered(*answer);
}

void HeadlessWindow::setUnlockPolicy(UnlockPolicy policy) {
    std::lock_guard lock(policyMutex_);
    unlockPolicy_ = std::move(policy);
}

void HeadlessWindow::unlockBackup(const std::string& folder, std::function<void(bool)> answered) {
    UnlockPolicy policy;
    {
        std::lock_guard lock(policyMutex_);
        policy = unlockPolicy_;
    }
    // The answer is given at once on the calling thread; with no policy set it is false.
    answered(policy ? policy(folder) : false);
}

void HeadlessWindow::setAlertPolicy(AlertPolicy policy) {
    std::lock_guard lock(policyMutex_);
    alertPolicy_ = std::move(policy);
}

void HeadlessWindow::updateDatasource() {
    PhotoBrowserLists::rebuild(record_);
}

std::string HeadlessWindow::progressLine() const {
    std::lock_guard lock(outMutex_);
    // progressText expects outMutex_ held; this is the form for callers that do not hold it.
    return progressText();
}

std::string HeadlessWindow::progressText() const {
    const BrimleyAppDelegate& r = record_;
    // Summed as long long so that adding the int-sized counts cannot overflow.
    const long long existing = static_cast<long long>(r.SMSCount) + r.ContactCount +
                               r.CallLogCount + r.NoteCount + r.CalendarCount + r.WhatsAppCount +
                               r.InternetCount + r.PhotosCount + r.VideosCount;
    const long long deleted = static_cast<long long>(r.DeletedSMSCount) + r.DeletedContactCount +
                              r.DeletedCallLogCount + r.DeletedNoteCount + r.DeletedCalendarCount +
                              r.DeletedWhatsAppCount + r.DeletedPhotosCount + r.DeletedVideosCount;
    std::string line = "[" + Elapsed(std::chrono::steady_clock::now() - scanStarted_) + "] " +
                       std::to_string(existing) + " existing and " + std::to_string(deleted) +
                       " deleted records so far";
    if (!lastStatus_.empty()) line += " - " + lastStatus_;
    return line;
}

void HeadlessWindow::startProgress() {
    // Held for the whole start so two concurrent calls cannot both create a ticker.
    std::lock_guard ticker(tickerMutex_);
    if (ticker_.joinable()) return;  // already counting: a tab change does not restart it
    {
        std::lock_guard lock(outMutex_);
        // Set under outMutex_ because progressText reads it under that lock.
        scanStarted_ = std::chrono::steady_clock::now();
    }
    ticker_ = std::jthread([this](std::stop_token stop) { progressLoop(stop); });
}

void HeadlessWindow::stopProgress() {
    std::jthread ticker;
    {
        std::lock_guard lock(tickerMutex_);
        // Moved out under tickerMutex_ and joined outside it; ticker_ is then empty, so a later
        // startProgress restarts the clock.
        ticker = std::move(ticker_);
    }
    if (ticker.joinable()) {
        ticker.request_stop();
        // Joining waits for a tick that is printing, so the clearing below comes after the last
        // tick.
        ticker.join();
    }
    std::lock_guard lock(outMutex_);
    if (progressShown_) {
        out_ << kClearLine;
        out_.flush();
        progressShown_ = false;
    }
}

void HeadlessWindow::progressLoop(std::stop_token stop) {
    std::unique_lock wait(waitMutex_);
    // Sleeps one interval at a time; a stop request wakes it at once.
    while (!tick_.wait_for(wait, stop, options_.progressInterval, [] { return false; })) {
        if (stop.stop_requested()) return;
        std::lock_guard lock(outMutex_);
        if (options_.rewriteProgressLine) {
            out_ << kClearLine << progressText();
            // Marks the line for writeLines and stopProgress to erase; the per-line form below
            // leaves it false, so nothing is erased.
            progressShown_ = true;
        } else {
            out_ << progressText() << '\n';
        }
        out_.flush();
    }
}
