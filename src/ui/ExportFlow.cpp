// The export to the computer: the export dialog, and its three scopes (everything, the ticked
// records, the current tab) with the progress window of a running export.
#include "ui/MainMenu.h"

#include "app/AnalyticsEvents.h"
#include "app/BackupFolderCheck.h"
#include "app/DataTypes.h"
#include "app/MainThreadDispatcher.h"
#include "common/Log.h"
#include "config/LanguageConfig.h"
#include "export/ExportRun.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/DeviceInfo.h"
#include "records/InternetHistory.h"
#include "records/Note.h"
#include "records/Photo.h"
#include "records/SMS.h"
#include "records/Video.h"
#include "records/WhatsApp.h"
#include "ui/Dialogs.h"
#include "ui/Screens.h"
#include "ui/TitleAdapters.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <utility>

// ---- The export dialog and its scopes ----

QString MainMenu::backupFolderRefusal(const QString& folder) const {
    // Returns an empty string when `exportInsideBackup` reports nothing for the pair, and callers
    // read that empty result as "go ahead". Otherwise `{0}` in the translated text becomes the
    // chosen folder and `{1}` the backup folder read from `BACKUP_DIRECTORY`. The built-in English
    // text is used when no translation exists. The export dialog receives this same function as
    // its `refusal` action, so the dialog and the direct checks give the same answer.
    const std::string backup = record_.BACKUP_DIRECTORY.get();
    if (BackupFolderCheck::exportInsideBackup(backup, folder.toStdString()).empty()) return {};
    return QString::fromStdString(FillPlaceholders(
        LanguageConfig::sharedObject().ExportIntoBackupFolder().value_or(
            "{0} is the backup folder {1} or lies inside it. Torvane only ever reads a backup folder: choose "
            "another folder for the export."),
        {folder.toStdString(), backup}));
}

// Returns true when the caller must stop. The user is told why, in an alert with a single OK
// button. False means the folder may be written.
bool MainMenu::refuseBackupFolder(const QString& folder) {
    const QString why = backupFolderRefusal(folder);
    if (why.isEmpty()) return false;
    alert({why.toStdString(), "", {LanguageConfig::sharedObject().CommonOK().value_or("OK")}});
    return true;
}

// Opens the export dialog as a single window held in `exportWindow`. Its three scope buttons lead
// to three handlers: everything to `OnExportAllClick`, the ticked records to
// `OnExportTickedClick`, and the current tab to `OnExportClick`. Each handler receives the folder
// and the extension the dialog chose.
void MainMenu::Export() {
    hideMenus();
    ExportWindowController::Actions actions;
    actions.chooseFolder = [this] {
        return chooseFolder(TitleAdapters::ToQString(
            LanguageConfig::sharedObject().PanelChooseExportFolder().value_or("Choose a Directory to Export Data.")));
    };
    actions.exportAll = [this](const QString& location, const QString& extension) {
        OnExportAllClick(location, extension);
    };
    actions.exportTicked = [this](const QString& location, const QString& extension) {
        OnExportTickedClick(location, extension);
    };
    actions.exportCurrentTab = [this](const QString& location, const QString& extension) {
        OnExportClick(location, extension);
    };
    actions.alert = [this](const AlertRequest& request) { alert(request); };
    actions.publishButtonEvent = [this](const std::string& button) { analytics_.PublishButtonEvent(button); };
    // The dialog gets the same refusal text that `refuseBackupFolder` shows, so it can check a
    // folder with this window's rules.
    actions.refusal = [this](const QString& folder) { return backupFolderRefusal(folder); };
    openSingle<ExportWindowController>(exportWindow, std::move(actions), this);
}

namespace {

// Hands the export's progress from its thread to the window.
class WindowExportListener : public ExportListener {
public:
    // The window is held through a `QPointer`, so a window closed before the export ends leaves a
    // null pointer, which each posted lambda checks before use. The two callbacks are optional:
    // empty functions are skipped.
    WindowExportListener(MainThreadDispatcher& dispatcher, QPointer<ExportProgressWindow> window,
                         std::function<void(const ExportReport&)> done,
                         std::function<void(const ExportProgress&)> stepBegins)
        : dispatcher_(dispatcher), window_(std::move(window)), done_(std::move(done)),
          stepBegins_(std::move(stepBegins)) {}
    // Runs on the export's thread. `stepBegins_` is called there directly rather than posted, and
    // only for item 0, the first item of a step. The progress value itself is copied into the
    // lambda that the dispatcher runs on the main thread.
    void exportProgress(const ExportProgress& progress) override {
        if (stepBegins_ && progress.item == 0) stepBegins_(progress);
        dispatcher_.post([window = window_, progress] {
            if (window) window->progress(progress);
        });
    }
    // The report and the `done` callback are copied into the posted lambda, so they stay valid
    // after the listener is gone. The window shows the report before `done` runs, which re-enables
    // the export button and may start the rating.
    void exportFinished(const ExportReport& report) override {
        dispatcher_.post([window = window_, report, done = done_] {
            if (window) window->finished(report);
            if (done) done(report);
        });
    }

private:
    // Held by reference: the dispatcher must outlive the listener and every lambda it posts.
    MainThreadDispatcher& dispatcher_;
    QPointer<ExportProgressWindow> window_;
    std::function<void(const ExportReport&)> done_;
    std::function<void(const ExportProgress&)> stepBegins_;
};

}  // namespace

// The progress window slot is shared with `showExportReport`. The result is null once that window
// has been closed or was never opened.
ExportProgressWindow* MainMenu::exportProgressWindow() const {
    return static_cast<ExportProgressWindow*>(exportProgress.data());
}

// One `ExportRun` is created on first use and kept for every later folder export, so `isRunning`
// can refuse a second export while one still writes. A refused export changes nothing: no window
// opens and no counter moves.
void MainMenu::startFolderExport(ExportScope scope, const QString& location, const QString& extension) {
    if (!exportRun_) exportRun_ = std::make_unique<ExportRun>(record_, ExportFiles());
    if (exportRun_->isRunning()) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        alert({texts.ExportStillRunning().value_or("An export is still running."),
               texts.ExportWaitUntilFinished().value_or("Wait until it has finished, then export again."),
               {texts.CommonOK().value_or("OK")}});
        return;
    }
    // Closing or cancelling the progress window cancels the run. The `if` covers a window that
    // outlives `exportRun_`.
    auto* window = openSingle<ExportProgressWindow>(exportProgress, [this] {
        if (exportRun_) exportRun_->cancel();
    }, this);
    btnExport->setEnabled(false);
    // Every increment is matched by exactly one `exportEnded`: either in the `done` callback or,
    // when `start` fails, just below.
    ++exportsRunning_;
    auto listener = std::make_shared<WindowExportListener>(
        dispatcher_, QPointer<ExportProgressWindow>(window), [this](const ExportReport& report) {
            btnExport->setEnabled(true);
            if (!report.ok())
                Log::Line(Log::Level::Error)
                    << "export: " << report.failures().size() << " file(s) could not be written";
            // The rating follows only an export that wrote everything it planned, and none
            // that a new scan is about to replace.
            const bool newScanWaits = static_cast<bool>(afterExports_);
            exportEnded();
            if (report.complete() && !newScanWaits) rateAfterReport(QStringLiteral("Rating - Export to Computer"));
        }, exportStepBegins);
    // The fourth field, which `SaveCompleted` fills with the current tab, is 0 for the folder
    // scopes.
    ExportRequest request{scope, location.toStdString(), extension.toStdString(), 0};
    // A failed start is never reported through the listener, so the button and the counter are
    // restored here instead.
    if (!exportRun_->start(std::move(request), listener)) {
        btnExport->setEnabled(true);
        exportEnded();
    }
}

// Must be called once per started folder export. It hands both follow-ups to the event loop with
// zero-delay timers, so they run after the caller's stack has unwound.
void MainMenu::exportEnded() {
    --exportsRunning_;
    // The question whether to stop the export or wait for it answers itself once it has ended.
    if (exportsRunning_ == 0 && exportQuestionWait_)
        QTimer::singleShot(0, this, [button = exportQuestionWait_] {
            // The button is a weak pointer: a question that was closed in the meantime leaves it
            // null, and no click happens.
            if (button) button->click();
        });
    // The end of a copy of photos may begin the copy of the videos: the new scan waits until
    // the window is back in its event loop with nothing running.
    if (afterExports_) QTimer::singleShot(0, this, [this] { runAfterExports(); });
}

// Several queued calls can arrive, one for each ending export. The guard lets only the call made
// when nothing is running and a scan is pending go through.
void MainMenu::runAfterExports() {
    if (exportsRunning_ > 0 || !afterExports_) return;
    // The export's thread has reported its end: it has nothing left but to say so.
    if (exportRun_) exportRun_->wait();
    // `std::exchange` empties the slot before the scan runs. The scan therefore runs once, and a
    // scan that itself calls `afterExports` can store a new action without it being overwritten.
    std::exchange(afterExports_, nullptr)();
}

// With no export running, the scan starts at once. Otherwise it is stored in `afterExports_` and
// started by `runAfterExports` when the last export ends. With `ask` false it waits without a
// question.
void MainMenu::afterExports(std::function<void()> newScan, bool ask) {
    if (exportsRunning_ == 0) {
        newScan();
        return;
    }
    if (ask) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        askingAboutExport_ = true;
        // The scope guard resets the flag on every way out of this block, including the early
        // return for Cancel.
        const auto asked = qScopeGuard([this] { askingAboutExport_ = false; });
        const std::size_t answer =
            alert({texts.ExportStillRunning().value_or("An export is still running."),
                   texts.ExportNewScanQuestion().value_or(
                       "A new scan empties the results that the export is writing. Stop the export, or wait "
                       "until it has finished: the new scan starts after it."),
                   {texts.ExportStopTheExport().value_or("Stop the Export"), texts.ExportWaitForIt().value_or("Wait"),
                    texts.CommonCancel().value_or("Cancel")}});
        // Answers are the button indexes 0 Stop, 1 Wait and 2 Cancel. Cancel drops `newScan`, so
        // no scan follows.
        if (answer > 1) return;
        if (answer == 0) {
            if (exportRun_) exportRun_->cancel();
            // Stop also asks every task in `tasks_` to stop through its stop request. The scan
            // then waits for them to end like any other export.
            for (auto& [id, task] : tasks_) task.request_stop();
        }
    }
    afterExports_ = std::move(newScan);
    // The exports may have ended while the question was open.
    runAfterExports();
}

// Ignored unless the results screen is shown, because only there do the records to export exist.
void MainMenu::OnExportAllClick(const QString& location, const QString& extension) {
    hideMenus();
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults)) return;
    startFolderExport(ExportScope::AllRecords, location, extension);
}

// Counts an item only when `isChecked()` is exactly 1. The `||` chain stops at the first list that
// holds a ticked item.
bool MainMenu::anythingTicked() const {
    const auto ticked = [](const auto& list) {
        return list.any([](const auto& item) { return item.isChecked() == 1; });
    };
    return ticked(record_.SMSContent) || ticked(record_.DeletedSMS) || ticked(record_.ContactContent) ||
           ticked(record_.DeletedContact) || ticked(record_.CallLogContent) || ticked(record_.DeletedCallLog) ||
           ticked(record_.NotesContent) || ticked(record_.DeletedNotes) || ticked(record_.CalendarContent) ||
           ticked(record_.DeletedCalendar) || ticked(record_.InternetContent) ||
           ticked(record_.WhatsAppContent) || ticked(record_.DeletedWhatsApp) || ticked(record_.AllPhotos) ||
           ticked(record_._AllVideos);
}

// `updatePhotosSelections` must run before `anythingTicked`. Otherwise photos picked only in the
// grid would leave the check false and bring up the "nothing ticked" alert.
void MainMenu::OnExportTickedClick(const QString& location, const QString& extension) {
    hideMenus();
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults)) return;
    // The photos selected in the grid count as ticked.
    updatePhotosSelections();
    if (!anythingTicked()) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        alert({texts.ExportNothingTicked().value_or("Nothing is ticked, so there is nothing to export."),
               texts.ExportNothingTickedHint().value_or(
                   "Tick the records, photos or videos to export, or choose to export everything."),
               {texts.CommonOK().value_or("OK")}});
        return;
    }
    startFolderExport(ExportScope::TickedRecords, location, extension);
}

void MainMenu::OnExportClick(const QString& location, const QString& extension) {
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults)) return;
    exportStart(location, extension);
}

// Photos and videos are copied into the chosen folder, and `copiesEnded` reports the result. Every
// other tab is written to one file that the user names in a save dialog, and that export runs to
// its end before this method returns.
void MainMenu::exportStart(const QString& location, const QString& extension) {
    const auto tab = static_cast<TabTag>(record_.tabItem.load());
    // The photo and video pages export what their grid shows (with only deleted data shown,
    // only the deleted items).
    if (tab == TabTag::TabTagPhotos || tab == TabTag::TabTagVideos) {
        if (refuseBackupFolder(location)) return;
        // The copy window is kept as a weak pointer, so `copiesEnded` gets null when the window
        // was closed during the copy.
        const QPointer<ExportProgressWindow> window = openCopyWindow();
        const auto done = [this, location, window](const MediaExporter::Result& result) {
            copiesEnded(location, {result}, window, false);
        };
        if (tab == TabTag::TabTagPhotos)
            exportAllPhotosToDirectory(location, false, done);
        else
            exportAllVideosToDirectory(location, false, done);
        return;
    }
    // This temporary run serves only to propose a file name from the tab, the extension and the
    // device info. The export itself is done by `SaveCompleted`.
    const ExportRun run(record_, ExportFiles());
    const auto device = record_.deviceInfo.get();
    const std::string proposed = run.ProposedFileName(ToCode(tab), extension.toStdString(), device.get());
    const QString path = chooseSaveFile(location, QString::fromStdString(proposed));
    // An empty path means the save dialog was cancelled. Nothing is written, and an alert says so.
    if (path.isEmpty()) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        alert({texts.ExportNothingWasExported().value_or("Nothing was exported."),
               texts.ExportFileNotSaved().value_or("The file was not saved."),
               {texts.CommonOK().value_or("OK")}});
        return;
    }
    // The check uses the folder of the chosen file, because the save dialog may lead outside
    // `location`.
    if (refuseBackupFolder(QFileInfo(path).absolutePath())) return;
    if (SaveCompleted(path)) rateAfterReport(QStringLiteral("Rating - Export to Computer"));
}

// `run` returns only when the file is written, so the report is complete here. The extension is
// empty because `path` already names the file. The result is true only when `complete()` holds,
// and that decides whether the rating follows.
bool MainMenu::SaveCompleted(const QString& path) {
    const ExportRun run(record_, ExportFiles());
    ExportReport report = run.run({ExportScope::CurrentTab, path.toStdString(), "", record_.tabItem.load()});
    // What was written and where, or what could not be, as the other exports say it.
    report.folder = QFileInfo(path).absolutePath().toStdString();
    showExportReport(report);
    return report.complete();
}

// `Qt::SingleShotConnection` disconnects after the first `finished` signal. Closing the report
// therefore asks for a rating once, and later uses of the same window do not ask again.
void MainMenu::rateAfterReport(const QString& eventName) {
    // The report says where the files went: the rating waits until it has been read.
    ExportProgressWindow* report = exportProgressWindow();
    if (report && report->isVisible()) {
        connect(report, &QDialog::finished, this, [this, eventName] { starFeedback(eventName); },
                Qt::SingleShotConnection);
        return;
    }
    starFeedback(eventName);
}

// Opens the shared progress window without a cancel action, since nothing is running, and shows
// the report in it at once.
void MainMenu::showExportReport(const ExportReport& report) {
    auto* window = openSingle<ExportProgressWindow>(exportProgress, std::function<void()>(), this);
    window->finished(report);
}
