// The export dialog on the results of a scan of a generated backup: where to, which scope, the
// ticked records flowing from the screens into the files, and what the export reports.
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/ApplicationCore.h"
#include "app/ScanWorker.h"
#include "common/AppPaths.h"
#include "demo-backup/DemoBackup.h"
#include "records/Contact.h"
#include "records/Photo.h"
#include "records/SMS.h"
#include "ui/ChatScreens.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"
#include "ui/PhotoBrowser.h"
#include "ui/RecordScreens.h"
#include "ui/TransferWindows.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Chooses the window's language in its language dialog.
void ChooseLanguage(MainMenu& window, const QString& language) {
    window.showLanWindow();
    auto* picker = static_cast<LangaugeWindowController*>(window.openDialog("LangaugeWindowController"));
    QVERIFY(picker);
    picker->selectLang->setCurrentIndex(picker->selectLang->findText(language));
    picker->btnSelectClicked();
}

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The one folder an export made inside the location.
fs::path OnlyFolder(const QString& location) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(location.toStdString()))
        if (entry.is_directory()) folders.push_back(entry.path());
    return folders.size() == 1 ? folders.front() : fs::path();
}

// Every file and folder below the folder, with each file's size.
std::set<std::pair<std::string, std::uintmax_t>> Contents(const fs::path& folder) {
    std::set<std::pair<std::string, std::uintmax_t>> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        seen.emplace(entry.path().string(), entry.is_regular_file() ? entry.file_size() : 0);
    return seen;
}

}  // namespace

class ExportDialogTest : public QObject {
    Q_OBJECT
    UiFixture f;
    QTemporaryDir dir;
    demo::DemoBackupContents contents;

    MainMenu& w() { return f.application->window(); }

    ExportWindowController* dialog() {
        w().Export();
        return static_cast<ExportWindowController*>(w().exportDialog());
    }

    // Starts an export of everything into the folder, held on its thread as its file number
    // `step` begins until `release` is kept; whether it got there.
    bool startHeldExport(const QString& folder, std::size_t step, std::promise<void>& release) {
        auto held = std::make_shared<std::atomic<bool>>(false);
        w().exportStepBegins = [held, step, released = release.get_future().share()](const ExportProgress& progress) {
            if (progress.step != step) return;
            *held = true;
            released.wait();
        };
        ExportWindowController* export_ = dialog();
        export_->location->setText(folder);
        export_->cell3->setChecked(true);
        export_->finalexport();
        return WaitFor([&] { return held->load(); });
    }

    void waitForExport() {
        QVERIFY(WaitFor([&] { return w().exportsRunning() == 0; }));
        QVERIFY(w().exportProgressWindow() && w().exportProgressWindow()->isFinished());
    }

private slots:
    void initTestCase() {
        demo::DemoBackupOptions options;
        options.messages = 30;
        options.contacts = 12;
        options.calls = 12;
        options.notes = 4;
        options.events = 4;
        options.whatsAppMessages = 10;
        options.visits = 4;
        options.photos = 2;
        contents = demo::WriteDemoBackup(fs::path(dir.path().toStdString()) / "backup", options);
        f.start();
        QVERIFY(f.scan(contents.folder.string(), DataType::DataTypeAll));
        w().dashboard()->close();
    }

    void exportNeedsALocation() {
        ExportWindowController* export_ = dialog();
        QVERIFY(export_ && export_->isVisible());
        QCOMPARE(export_->cell3->isChecked(), true);
        QString message;
        AnswerNextMessageBox(QStringLiteral("Close"), &message);
        export_->btnExport->click();
        QCOMPARE(message, QStringLiteral("Please choose where you wish to export by clicking the \"Browse\" button."));
        QVERIFY(export_->isVisible());
        // Browse fills the location from the folder panel.
        w().chooseFolder = [](const QString&) { return QStringLiteral("/chosen/folder"); };
        export_->btnBrowse->click();
        QCOMPARE(export_->location->text(), QStringLiteral("/chosen/folder"));
        export_->close();
    }

    // The short captions beside the format list and the location field stand on one line.
    void captionsStandOnOneLine() {
        ExportWindowController* export_ = dialog();
        QVERIFY(export_);
        QApplication::processEvents();
        for (QLabel* caption : {export_->lblChooseFormat, export_->lblLocation}) {
            const int needed = caption->fontMetrics().horizontalAdvance(caption->text());
            const int lines = caption->wordWrap() ? caption->heightForWidth(caption->width()) / caption->fontMetrics().lineSpacing() : 1;
            QVERIFY2(caption->width() >= needed && lines == 1,
                     qPrintable(QStringLiteral("%1: %2 < %3 or %4 lines").arg(caption->text()).arg(caption->width()).arg(needed).arg(lines)));
        }
        export_->close();
    }

    void tickedExportWithNothingTickedSaysSo() {
        QTemporaryDir out;
        ExportWindowController* export_ = dialog();
        export_->location->setText(out.path());
        export_->cell1->setChecked(true);
        QString message;
        AnswerNextMessageBox(QString(), &message);
        export_->finalexport();
        QVERIFY(message.startsWith(QStringLiteral("Nothing is ticked")));
        QVERIFY(fs::is_empty(out.path().toStdString()));
        QVERIFY(f.saw("button Export"));
    }

    void ticksMadeOnTheScreensAreWhatTheTickedExportWrites() {
        // One existing contact, ticked on the contacts screen.
        w().onAppsSelectionChanged(TabTag::TabTagContacts);
        auto* contacts = dynamic_cast<ContactViewController*>(w().viewController());
        QVERIFY(contacts);
        contacts->segmentedControl->setSelectedSegment(1);
        contacts->toggleChanged();
        contacts->model->setData(contacts->model->index(2, 0), Qt::Checked, Qt::CheckStateRole);
        const auto ticked = contacts->shown().rows[2].record;
        // One conversation, ticked on the messages screen for every segment.
        w().onAppsSelectionChanged(TabTag::TabTagSMS);
        auto* messages = dynamic_cast<SMSViewController*>(w().viewController());
        QVERIFY(messages);
        messages->segmentedControl->setSelectedSegment(0);
        messages->toggleChanged();
        const std::string address = messages->shown().rows.front().contact;
        messages->model->setData(messages->model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        std::size_t ofAddress = 0;
        for (auto* list : {&f.record.SMSContent, &f.record.DeletedSMS})
            for (const auto& m : list->snapshot()) ofAddress += m->Address() == OptString(address);
        // The tick survives a search and a trip to another tab.
        w()._searchField->setText(QStringLiteral("zzzz-no-such-text"));
        w().onAppsSelectionChanged(TabTag::TabTagNotes);
        w().onAppsSelectionChanged(TabTag::TabTagContacts);
        QCOMPARE(ticked->isChecked(), 1);

        QTemporaryDir out;
        ExportWindowController* export_ = dialog();
        export_->location->setText(out.path());
        export_->cell1->setChecked(true);
        export_->finalexport();
        waitForExport();
        const fs::path folder = OnlyFolder(out.path());
        QVERIFY(!folder.empty());
        const auto contactLines = Lines(folder / "Addressbook.csv");
        QCOMPARE(contactLines.size(), std::size_t{1});
        QVERIFY(contactLines[0].find(*ticked->FirstName()) != std::string::npos);
        QCOMPARE(Lines(folder / "SMS.csv").size(), ofAddress);
        for (const char* absent : {"Apps.csv", "Map.csv", "Calendar.csv", "Call history.csv"})
            QVERIFY2(!fs::exists(folder / absent), absent);
        ExportProgressWindow* report = w().exportProgressWindow();
        QVERIFY(report->lblSummary->text().contains(QString::fromStdString(folder.string())));
        // The report comes first, with the folder one click away; the rating never covers it.
        QVERIFY(report->btnOpenFolder->isVisible());
        QList<QUrl> opened;
        Desktop::setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        report->btnOpenFolder->click();
        Desktop::setOpener({});
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
        QTest::qWait(300);
        QVERIFY(!w().openDialog("StarFeedbackWindow"));
        report->close();
        QVERIFY(WaitFor([&] { return w().openDialog("StarFeedbackWindow") != nullptr; }, 5000));
        QCOMPARE(static_cast<StarFeedbackWindow*>(w().openDialog("StarFeedbackWindow"))->completeLabel->text(),
                 QStringLiteral("Export Complete"));
        w().openDialog("StarFeedbackWindow")->close();
    }

    void everythingGoesIntoADatedFolder() {
        QTemporaryDir out;
        ExportWindowController* export_ = dialog();
        export_->location->setText(out.path());
        export_->comboBox->setCurrentText(QStringLiteral(".txt"));
        export_->cell3->setChecked(true);
        export_->finalexport();
        QVERIFY(!export_->isVisible());
        waitForExport();
        const fs::path folder = OnlyFolder(out.path());
        QVERIFY(folder.filename().string().rfind(contents.deviceName + " - ", 0) == 0);
        for (const char* file : {"SMS.txt", "Addressbook.txt", "Call history.txt", "Notes.txt", "Calendar.txt",
                                 "Internet history.txt", "WhatsApp.txt", "Photos"})
            QVERIFY2(fs::exists(folder / file), file);
        QCOMPARE(Lines(folder / "SMS.txt").size(), f.record.SMSContent.size() + f.record.DeletedSMS.size());
        QVERIFY(w().exportProgressWindow()->lblWait->text() == QStringLiteral("Export Complete"));
        w().exportProgressWindow()->close();
        for (QDialog* rating : w().findChildren<QDialog*>(QStringLiteral("StarFeedbackWindow"))) rating->close();
    }

    void theCurrentTabGoesIntoOneFileNamedInASavePanel() {
        QTemporaryDir out;
        QString proposedFolder, proposedName;
        w().chooseSaveFile = [&](const QString& folder, const QString& name) {
            proposedFolder = folder;
            proposedName = name;
            return QDir(out.path()).filePath(QStringLiteral("contacts.csv"));
        };
        w().onAppsSelectionChanged(TabTag::TabTagContacts);
        ExportWindowController* export_ = dialog();
        export_->location->setText(out.path());
        export_->cell2->setChecked(true);
        export_->finalexport();
        QCOMPARE(proposedName, QStringLiteral("Addressbook.csv"));
        // The panel opens in the folder chosen in the dialog.
        QCOMPARE(proposedFolder, out.path());
        // Every contact, ticked or not.
        const std::size_t contacts = f.record.ContactContent.size() + f.record.DeletedContact.size();
        QCOMPARE(Lines(fs::path(out.path().toStdString()) / "contacts.csv").size(), contacts);
        // Said as the other exports say it: what was written, and where.
        ExportProgressWindow* report = w().exportProgressWindow();
        QVERIFY(report && report->isVisible() && report->isFinished());
        QCOMPARE(report->lblWait->text(), QStringLiteral("Export Complete"));
        QVERIFY2(report->lblSummary->text().contains(QStringLiteral("1 file(s) written (%1 records").arg(contacts)) &&
                     report->lblSummary->text().contains(out.path()),
                 qPrintable(report->lblSummary->text()));
        report->close();
        QVERIFY(w().openDialog("StarFeedbackWindow"));
        w().openDialog("StarFeedbackWindow")->close();
        // The WhatsApp tab proposes no name; a cancelled panel writes nothing and says so, and
        // no completion is reported.
        w().onAppsSelectionChanged(TabTag::TabTagWhatsApp);
        w().chooseSaveFile = [&](const QString&, const QString& name) {
            proposedName = name;
            return QString();
        };
        QString said;
        AnswerNextMessageBox(QString(), &said);
        w().OnExportClick(out.path(), QStringLiteral(".csv"));
        QCOMPARE(proposedName, QString());
        QCOMPARE(said, QStringLiteral("Nothing was exported."));
        QVERIFY(!w().openDialog("StarFeedbackWindow"));
        for (QDialog* rating : w().findChildren<QDialog*>(QStringLiteral("StarFeedbackWindow"))) rating->close();
    }

    // A backup folder is only ever read: an export into it, into a folder inside it, or into
    // either reached through a link, typed or chosen, is refused with the reason, and nothing
    // is written.
    void nothingIsExportedIntoTheBackupFolder() {
        QTemporaryDir links;
        const fs::path backup = contents.folder;
        fs::create_directory(backup / "inner");
        fs::create_directory_symlink(backup, fs::path(links.path().toStdString()) / "to-backup");
        const QString link = QDir(links.path()).filePath(QStringLiteral("to-backup"));
        const auto before = Contents(backup);
        const QString backupPath = QString::fromStdString(backup.string());
        struct Case {
            const char* what;
            QString folder;
            bool browse;  // chosen in the folder panel, else typed
        };
        const Case cases[] = {
            {"the backup folder, typed", backupPath, false},
            {"the backup folder with a trailing slash", backupPath + QLatin1Char('/'), false},
            {"a folder inside it", backupPath + QStringLiteral("/inner"), false},
            {"the backup through a link", link, false},
            {"a folder inside it through a link", link + QStringLiteral("/inner"), false},
            {"the backup folder, chosen with Browse", backupPath, true},
            {"a folder inside it, chosen with Browse", link + QStringLiteral("/inner"), true},
        };
        for (const Case& c : cases) {
            ExportWindowController* export_ = dialog();
            export_->cell3->setChecked(true);
            QString said;
            AnswerNextMessageBox(QString(), &said);
            if (c.browse) {
                // Refused as it is chosen: the location stays empty.
                w().chooseFolder = [&](const QString&) { return c.folder; };
                export_->btnBrowse->click();
                QVERIFY2(export_->location->text().isEmpty(), c.what);
            } else {
                export_->location->setText(c.folder);
                export_->finalexport();
            }
            QVERIFY2(said.contains(QStringLiteral("only ever reads a backup folder")) && said.contains(backupPath),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.what), said)));
            QVERIFY2(export_->isVisible(), c.what);
            QCOMPARE(w().exportsRunning(), 0);
            export_->close();
        }
        // The current tab's file, saved into the backup in the save panel.
        w().onAppsSelectionChanged(TabTag::TabTagContacts);
        w().chooseSaveFile = [&](const QString&, const QString&) { return link + QStringLiteral("/contacts.csv"); };
        QString said;
        AnswerNextMessageBox(QString(), &said);
        w().OnExportClick(QDir::tempPath(), QStringLiteral(".csv"));
        QVERIFY2(said.contains(QStringLiteral("only ever reads a backup folder")), qPrintable(said));
        // The photo page's own export.
        w().onAppsSelectionChanged(TabTag::TabTagPhotos);
        w().photoGrid()->mediaModel()->setCheckedAt(0, true);
        w().chooseFolder = [&](const QString&) { return backupPath; };
        said.clear();
        AnswerNextMessageBox(QString(), &said);
        w().exportPhotos();
        QVERIFY2(said.contains(QStringLiteral("only ever reads a backup folder")), qPrintable(said));
        w().photoGrid()->mediaModel()->setCheckedAt(0, false);
        QVERIFY(WaitFor([&] { return w().exportsRunning() == 0; }));
        QVERIFY(Contents(backup) == before);
        fs::remove(backup / "inner");
    }

    // The rating follows an export of everything only when it wrote every planned file, and
    // opens over the export's report. Stopped with the report's Cancel, the report says what
    // was written and no rating opens.
    void theRatingFollowsOnlyACompleteExport() {
        for (const bool cancel : {true, false}) {
            std::promise<void> release;
            QTemporaryDir out;
            QVERIFY(startHeldExport(out.path(), 3, release));
            ExportProgressWindow* report = w().exportProgressWindow();
            QVERIFY(report);
            if (cancel) report->btnClose->click();
            release.set_value();
            waitForExport();
            w().exportStepBegins = nullptr;
            QApplication::processEvents();
            QCOMPARE(report->lblWait->text(), cancel ? QStringLiteral("The export is incomplete") : QStringLiteral("Export Complete"));
            // The bar shows how far the export got: full only when it wrote everything.
            if (cancel)
                QVERIFY2(report->bar->value() > 0 && report->bar->value() < report->bar->maximum(),
                         qPrintable(QStringLiteral("%1 of %2").arg(report->bar->value()).arg(report->bar->maximum())));
            else
                QCOMPARE(report->bar->value(), report->bar->maximum());
            // Never over the report: the rating waits until it is closed.
            QVERIFY(!w().openDialog("StarFeedbackWindow"));
            if (cancel) {
                QVERIFY2(report->lblSummary->text().startsWith(QStringLiteral("The export was stopped before the end.\n3 file(s) written")),
                         qPrintable(report->lblSummary->text()));
            }
            report->close();
            QDialog* rating = w().openDialog("StarFeedbackWindow");
            if (cancel) {
                QVERIFY(!rating);
            } else {
                QVERIFY(rating);
                QVERIFY(WaitFor([&] { return QApplication::activeWindow() == rating; }, 5000));
            }
            for (QDialog* open : w().findChildren<QDialog*>(QStringLiteral("StarFeedbackWindow"))) open->close();
        }
    }

    // An export that writes nothing, or not everything, names the reason of each file it did
    // not write, and its bar stays where the export got to.
    void anIncompleteExportSaysWhyEachFileWasNotWritten() {
        QTemporaryDir out;
        const auto photos = f.record.AllPhotos.snapshot();
        QVERIFY(photos.size() >= 2);
        const std::shared_ptr<Photo> lost = photos.front();
        const OptString lostUrl = lost->PhotoUrl();
        const QString lostName = QString::fromStdString(lost->PhotoName().value_or(""));
        const QString folderName = QString::fromStdString(contents.deviceName + " - ");
        const struct {
            const char* what;
            std::function<void()> start;
            QString said;     // the reason and the start of the first name
            bool anyWritten;  // whether the bar moved at all
        } cases[] = {
            {"everything into /proc", [&] { w().OnExportAllClick(QStringLiteral("/proc"), QStringLiteral(".csv")); },
             QStringLiteral("Not written (the folder does not exist or takes no new files): ") + folderName, false},
            {"the contacts into /proc",
             [&] {
                 w().chooseSaveFile = [](const QString&, const QString&) { return QStringLiteral("/proc/contacts.csv"); };
                 w().onAppsSelectionChanged(TabTag::TabTagContacts);
                 w().OnExportClick(QStringLiteral("/proc"), QStringLiteral(".csv"));
             },
             QStringLiteral("Not written (the folder does not exist or takes no new files): contacts.csv."), false},
            {"everything, a photo's file gone",
             [&] {
                 lost->setPhotoUrl((fs::path(out.path().toStdString()) / "gone" / "IMG.JPG").string());
                 w().OnExportAllClick(out.path(), QStringLiteral(".csv"));
             },
             QStringLiteral("Not written (its file is missing from the backup or cannot be read): ") + lostName, true},
        };
        for (const auto& c : cases) {
            c.start();
            waitForExport();
            lost->setPhotoUrl(lostUrl);
            ExportProgressWindow* report = w().exportProgressWindow();
            QVERIFY2(report && report->isFinished(), c.what);
            QCOMPARE(report->lblWait->text(), QStringLiteral("The export is incomplete"));
            QVERIFY2(report->lblSummary->text().contains(c.said), qPrintable(report->lblSummary->text()));
            QVERIFY2(report->bar->value() < report->bar->maximum() && (report->bar->value() > 0) == c.anyWritten,
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(c.what).arg(report->bar->value()).arg(report->bar->maximum())));
            QVERIFY(!w().openDialog("StarFeedbackWindow"));
            report->close();
        }
    }

    // The reasons are said in the user's language.
    void theReasonsAreSaidInTheUsersLanguage() {
        const struct {
            int error;
            const char* english;
            const char* german;
        } cases[] = {
            {EACCES, "no permission to write there", "keine Berechtigung, dort zu schreiben"},
            {EROFS, "the file system is read-only", "das Dateisystem ist schreibgeschützt"},
            {ENOSPC, "no space left on the disk", "kein Platz mehr auf dem Datenträger"},
            {ENAMETOOLONG, "the name is too long for the file system", "der Name ist zu lang für das Dateisystem"},
        };
        for (const QString& language : {QStringLiteral("Deutsch"), QStringLiteral("English")}) {
            ChooseLanguage(w(), language);
            for (const auto& c : cases) {
                ExportEntry entry("/out/SMS.csv", ExportStatus::Failed, 0, false, {}, c.error);
                QCOMPARE(ExportProgressWindow::WhyNotWritten(entry),
                         QString::fromUtf8(language == QLatin1String("English") ? c.english : c.german));
            }
        }
        // A copy whose source the backup lacks says so, not a write's failure.
        ExportEntry missing("/out/Photos/IMG.JPG", ExportStatus::Failed, 0, true, "its file is missing");
        QCOMPARE(ExportProgressWindow::WhyNotWritten(missing),
                 QStringLiteral("its file is missing from the backup or cannot be read"));
    }

    // The question whether to stop a running export or wait for it closes by itself when the
    // export ends, and the new scan then starts as after "Wait".
    void theExportQuestionClosesWhenTheExportEnds() {
        if (f.record.PresentScreen.load() != ToCode(ScreenState::ScreenResults)) {
            QVERIFY(f.scan(contents.folder.string(), DataType::DataTypeAll));
            w().dashboard()->close();
        }
        std::promise<void> release;
        QTemporaryDir out;
        QVERIFY(startHeldExport(out.path(), 2, release));
        w().btnNewScan->click();
        auto* question = static_cast<Notification1WindowController*>(w().openDialog("Notification1WindowController"));
        QVERIFY(question);
        QPointer<QMessageBox> asked;
        OnNextMessageBox([&](QMessageBox* box) {
            asked = box;
            release.set_value();  // the export goes on to its end; nobody answers
        });
        question->btnOk->click();
        QVERIFY(asked.isNull() || !asked->isVisible());
        QVERIFY(WaitFor([&] { return w().exportsRunning() == 0; }));
        w().exportStepBegins = nullptr;
        QVERIFY(WaitFor([&] { return f.record.PresentScreen.load() == ToCode(ScreenState::ScreenHome); }));
        QApplication::processEvents();
        if (ExportProgressWindow* report = w().exportProgressWindow()) report->close();
    }

    // A new scan asked for while an export writes (the footer's Start Scan and its question's
    // OK) never empties the results under it: the user stops the export, waits for it, or starts
    // nothing, and the results go only after the export's end. Every file written is whole; the
    // report says "Export Complete" only when every planned file was written, and the rating
    // follows no export that a new scan replaces.
    void aNewScanWaitsForTheExportItWouldCut() {
        const struct {
            const char* answer;
            bool newScan;
            const char* heading;
        } cases[] = {{"Cancel", false, "Export Complete"},
                     {"Wait", true, "Export Complete"},
                     {"Stop the Export", true, "The export is incomplete"}};
        for (const auto& c : cases) {
            if (f.record.PresentScreen.load() != ToCode(ScreenState::ScreenResults)) {
                QVERIFY(f.scan(contents.folder.string(), DataType::DataTypeAll));
                w().dashboard()->close();
            }
            // Each file holds one line per record, existing and deleted.
            const std::map<std::string, std::size_t> whole = {
                {"SMS.csv", f.record.SMSContent.size() + f.record.DeletedSMS.size()},
                {"Addressbook.csv", f.record.ContactContent.size() + f.record.DeletedContact.size()},
                {"Call history.csv", f.record.CallLogContent.size() + f.record.DeletedCallLog.size()}};
            // The export is held as it begins its second file, the address book.
            std::promise<void> release;
            QTemporaryDir out;
            QVERIFY2(startHeldExport(out.path(), 2, release), c.answer);
            w().btnNewScan->click();
            auto* question = static_cast<Notification1WindowController*>(w().openDialog("Notification1WindowController"));
            QVERIFY2(question, c.answer);
            QString said;
            AnswerNextMessageBox(QString::fromLatin1(c.answer), &said);
            question->btnOk->click();
            QCOMPARE(said, QStringLiteral("An export is still running."));
            // Nothing has gone while the export still runs.
            QTest::qWait(100);
            QVERIFY2(!f.record.ContactContent.empty() && !f.record.CallLogContent.empty(), c.answer);
            QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenResults));
            release.set_value();
            QVERIFY(WaitFor([&] { return w().exportsRunning() == 0; }));
            w().exportStepBegins = nullptr;
            const auto home = [&] { return f.record.PresentScreen.load() == ToCode(ScreenState::ScreenHome); };
            QVERIFY2(c.newScan ? WaitFor(home) : !home(), c.answer);
            QApplication::processEvents();
            ExportProgressWindow* report = w().exportProgressWindow();
            QVERIFY2(report && report->isFinished(), c.answer);
            QCOMPARE(report->lblWait->text(), QString::fromLatin1(c.heading));
            const fs::path folder = OnlyFolder(out.path());
            for (const auto& [name, lines] : whole)
                if (fs::exists(folder / name))
                    QVERIFY2(Lines(folder / name).size() == lines, qPrintable(QString::fromStdString(name) + QLatin1Char(' ') + c.answer));
            const bool stopped = std::string_view(c.answer) == "Stop the Export";
            // Stopped after the address book: the files before it are there, none after.
            for (const auto& [name, lines] : whole)
                QVERIFY2(fs::exists(folder / name) == (!stopped || name == "SMS.csv" || name == "Addressbook.csv"),
                         qPrintable(QString::fromStdString(name) + QLatin1Char(' ') + c.answer));
            if (stopped)
                QVERIFY2(report->lblSummary->text().contains(QStringLiteral("planned file(s) were not written")),
                         qPrintable(report->lblSummary->text()));
            // The rating only after an export that stays with its results, once its report is
            // closed.
            QVERIFY(!w().openDialog("StarFeedbackWindow"));
            report->close();
            QCOMPARE(w().openDialog("StarFeedbackWindow") != nullptr, !c.newScan);
            for (QDialog* rating : w().findChildren<QDialog*>(QStringLiteral("StarFeedbackWindow"))) rating->close();
        }
    }

    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(ExportDialogTest)
#include "ExportDialogTest.moc"
