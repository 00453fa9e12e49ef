/*
 * Drives scans of generated backup folders through the application's main window and checks what
 * the window then shows: which tabs are enabled, the report's counts, captions, list filtering and
 * search, photo export, language switching and stopping a scan. One fixture and one demo backup,
 * written once in initTestCase, serve every slot. QtTest runs the slots in declaration order, and
 * later slots read the records and window state that earlier scans left behind. Slots that need a
 * differently shaped backup write their own into a temporary directory that lives only for that
 * slot. cleanupTestCase drops the application before the fixture itself goes away.
 */
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/ApplicationCore.h"
#include "app/ScanWorker.h"
#include "config/LanguageConfig.h"
#include "demo-backup/DemoBackup.h"
#include "records/Photo.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"
#include "ui/OwnWidgets.h"
#include "ui/PhotoBrowser.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"
#include "ui/ChatScreens.h"
#include "ui/RecordScreens.h"
#include "ui/Screens.h"
#include "support/BackupBuilder.h"

#include <QRegularExpression>
#include <QMultiMap>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QApplication>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <set>

// A scan of a generated backup driven through the real window.
class ScanWindowTest : public QObject {
    Q_OBJECT
    UiFixture f;
    // Holds the shared demo backup; as a member it keeps the folder on disk for every slot and
    // removes it when the test object is destroyed.
    QTemporaryDir dir;
    // What WriteDemoBackup produced: the folder to scan, the device name the report must end with,
    // and the messages whose keys feed the search test.
    demo::DemoBackupContents contents;

    MainMenu& w() { return f.application->window(); }

    // Runs a scan that the fixture waits on. A failed QVERIFY here returns only from this helper,
    // so the calling slot goes on. The 50 ms wait processes events so that updates posted as the
    // scan ends reach the widgets before the caller checks them.
    void scan(DataType type) {
        QVERIFY(f.scan(contents.folder.string(), type));
        QTest::qWait(50);
    }

private slots:
    void initTestCase() {
        // The backup must exist before the fixture starts, because every scan slot reads
        // contents.folder.
        contents = demo::WriteDemoBackup(std::filesystem::path(dir.path().toStdString()) / "backup",
                                         UiFixture::SmallDemoBackup());
        f.start();
    }

    // A scan of every type must enable each icon-bar tab. The report pairs are (deleted,
    // existing): row 0 is SMS and row 2 is contacts. The check that the deleted SMS count is above
    // zero keeps the first comparison from passing on two empty counts.
    void scanOfEveryTypeFillsTheTabsAndTheReport() {
        scan(DataType::DataTypeAll);
        for (const UiTab& tab : UiTabs())
            if (IsIconBarTab(tab.tab))
                QVERIFY2(w().iconControl(tab.tab)->isEnabled(), tab.fallbackIcon);
        DashboardWindowController* report = w().dashboard();
        QCOMPARE(report->countsAt(0).first, QString::number(f.record.DeletedSMSCount.load()));
        QCOMPARE(report->countsAt(0).second, QString::number(f.record.SMSCount.load()));
        QVERIFY(f.record.DeletedSMSCount.load() > 0);
        QCOMPARE(report->countsAt(2).second, QString::number(f.record.ContactCount.load()));
        // Safari's deleted history is not searched: the report says so rather than "0".
        QCOMPARE(report->countsAt(8).first,
                 QString::fromStdString(*LanguageConfig::sharedObject().ScanReportDialogWindowDeletedNotSearched()));
        // The report's text ends with the device name the demo backup was written with.
        QVERIFY(report->scanReport->text().endsWith(QString::fromStdString(contents.deviceName)));
        QVERIFY(!w().stopRecovery->isVisible());
        QVERIFY(w().btnExport->isVisible());
        // Closed here so that later slots find no report left open from this scan.
        report->close();
    }

    // While a scan runs, the photo caption counts the pictures found and calls none existing:
    // the photo library may yet tell that one of them was deleted. Once the scan has ended, it
    // tells them apart as the report does.
    void photoCaptionSplitsThePicturesOnlyOnceTheScanKnows() {
        // startScan does not wait, so the caption can be sampled while the scan runs.
        f.startScan(contents.folder.string(), DataType::DataTypeAll);
        QStringList whileScanning;
        // On each poll, while the stop button is shown (the scan is running), each caption not
        // seen before is recorded. Polling ends once the report is visible.
        QVERIFY(WaitFor([&] {
            const QString caption = w().lblPhotoCaption->text();
            if (!w().stopRecovery->isHidden() && !whileScanning.contains(caption)) whileScanning << caption;
            return w().dashboard() && w().dashboard()->isVisible();
        }));
        QVERIFY(f.waitForReport());
        for (const QString& caption : whileScanning)
            QVERIFY2(!caption.contains(QStringLiteral("existing")), qPrintable(caption));
        // Opens the photo tab with both lists shown, so that the caption's %1/%1 and %2/%2 should
        // equal report row 6 (photos) in full.
        w().onAppsSelectionChanged(TabTag::TabTagPhotos);
        w().setOnlyDeleted(false);
        const auto [deleted, existing] = w().dashboard()->countsAt(6);
        QVERIFY(deleted.toInt() > 0 && existing.toInt() > 0);
        QCOMPARE(w().lblPhotoCaption->text(),
                 QStringLiteral("Showing %1/%1 deleted photos & %2/%2 existing photos.").arg(deleted, existing));
        w().dashboard()->close();
    }

    // The messages of every conversation row of the messages screen, row by row.
    static std::vector<std::shared_ptr<SMS>> ShownMessages(SMSViewController& screen) {
        // Selects each conversation row in turn and gathers its page. Rows whose contact is empty
        // are skipped and add nothing. The screen is left with the last visited row selected.
        std::vector<std::shared_ptr<SMS>> messages;
        for (std::size_t row = 0; row < screen.shown().rows.size(); ++row) {
            if (screen.shown().rows[row].contact.empty()) continue;
            screen.selectRow(row);
            const auto& page = screen.conversationShown();
            messages.insert(messages.end(), page.begin(), page.end());
        }
        return messages;
    }

    // Relies on the record filled by the full scans of the earlier slots; nothing is scanned here.
    void searchAndToggleFilterTheOpenScreen() {
        w().onAppsSelectionChanged(TabTag::TabTagSMS);
        auto* screen = dynamic_cast<SMSViewController*>(w().viewController());
        QVERIFY(screen);
        // Turns the toggle over only if the screen is in deleted-only mode, so the counts below
        // cover both lists.
        if (!screen->showAllSms) w().toogleChanged();
        QVERIFY(screen->showAllSms);
        const int all = static_cast<int>(ShownMessages(*screen).size());
        // With both lists shown, the messages reached through all rows must equal existing plus
        // deleted, e.g. 40 + 6 = 46. On a mismatch, described() says why.
        const int listed = static_cast<int>(f.record.SMSContent.size() + f.record.DeletedSMS.size());
        QVERIFY2(all == listed, described(*screen, all).constData());
        // Row count remembered, so the screen can be checked to return to it after the toggle is
        // turned twice.
        const std::size_t allRows = screen->shown().rows.size();
        // The search term is the first eight characters of the first demo message's key. Every hit
        // must contain it, ignoring case, and the hits must be fewer than all.
        const QString word = QString::fromStdString(contents.messages.front().key).left(8);
        w()._searchField->setText(word);
        const auto found = ShownMessages(*screen);
        QVERIFY(!found.empty() && static_cast<int>(found.size()) < all);
        for (const auto& message : found)
            QVERIFY(QString::fromStdString(message->Message().value_or("")).contains(word, Qt::CaseInsensitive));
        w().toogleChanged();  // deleted records only; the search field is emptied
        QVERIFY(!screen->showAllSms);
        QVERIFY(w()._searchField->text().isEmpty());
        const auto deleted = ShownMessages(*screen);
        // In deleted-only mode, the pointer comparison below proves that each shown message is the
        // very object held in DeletedSMS, not an equal copy.
        QCOMPARE(deleted.size(), f.record.DeletedSMS.size());
        for (const auto& message : deleted)
            QVERIFY(f.record.DeletedSMS.any([&](const SMS& m) { return &m == message.get(); }));
        // Turning the toggle back must restore both the row count and every message.
        w().toogleChanged();
        QCOMPARE(screen->shown().rows.size(), allRows);
        QCOMPARE(static_cast<int>(ShownMessages(*screen).size()), all);
    }

private:
    // What the messages screen and the record hold, for a failure message: a list that comes
    // out short says whether the scan had ended, which filter was on and what the rows were.
    QByteArray described(SMSViewController& screen, int shownMessages) {
        // Counts the rows that have a contact, which are the rows ShownMessages visits, so the
        // message can be compared with what that helper reached.
        std::size_t addressed = 0;
        for (const auto& row : screen.shown().rows) addressed += row.contact.empty() ? 0 : 1;
        return QStringLiteral("%1 messages shown; listed: %2 existing, %3 deleted; open tab %4, scan running %5, "
                              "deleted only %6, segment %7, %8 rows (%9 with an address)")
            .arg(shownMessages)
            .arg(static_cast<qulonglong>(f.record.SMSContent.size()))
            .arg(static_cast<qulonglong>(f.record.DeletedSMS.size()))
            .arg(f.record.tabItem.load())
            .arg(f.application->core().scanWorker().isRunning() ? "yes" : "no")
            .arg(f.record.onlyRecovered.load() ? "on" : "off")
            .arg(screen.segmentedControl->selectedSegment())
            .arg(static_cast<qulonglong>(screen.shown().rows.size()))
            .arg(static_cast<qulonglong>(addressed))
            .toUtf8();
    }

    // Shows every record of both lists on the screen of the tab, and answers the screen.
    template <class Screen>
    Screen* showAll(TabTag tab) {
        // Returns null when the tab's screen is not of type Screen; callers QVERIFY the result.
        w().onAppsSelectionChanged(tab);
        auto* screen = dynamic_cast<Screen*>(w().viewController());
        if (!screen) return nullptr;
        // The only-recovered filter belongs to the window as a whole; turning it off here affects
        // every tab afterwards.
        if (f.record.onlyRecovered) w().toogleChanged();
        // Screens with a segmented control are set to segment 0, and toggleChanged is called so
        // the screen applies that choice. Screens without one are left as they are.
        if (screen->segmentedControl) {
            screen->segmentedControl->setSelectedSegment(0);
            screen->toggleChanged();
        }
        return screen;
    }

    template <class Table>
    static std::pair<std::size_t, std::size_t> DeletedAndExisting(const Table& table) {
        std::size_t deleted = 0;
        for (std::size_t i = 0; i < table.size(); ++i) deleted += table.deleted(i);
        return {deleted, table.size() - deleted};
    }

    // Reads the display text of each horizontal header in column order.
    static QStringList Headers(ListScreen& screen) {
        QStringList headers;
        for (int c = 0; c < screen.model->columnCount(); ++c)
            headers << screen.model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return headers;
    }

private slots:
    void everyScreenListsTheScansExistingAndDeletedRecords() {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        // A missing text becomes an empty string, so it compares equal to an empty header.
        const auto title = [](const OptString& text) { return QString::fromStdString(text.value_or("")); };
        // Arguments come in as (existing, deleted) and go out as (deleted, existing), matching
        // DeletedAndExisting.
        const auto both = [](const auto& existing, const auto& deleted) {
            return std::pair<std::size_t, std::size_t>{deleted.size(), existing.size()};
        };

        auto* contacts = showAll<ContactViewController>(TabTag::TabTagContacts);
        QVERIFY(contacts);
        QCOMPARE(DeletedAndExisting(contacts->shown()), both(f.record.ContactContent, f.record.DeletedContact));
        QCOMPARE(Headers(*contacts),
                 (QStringList{QString(), QStringLiteral("#"), title(texts.colName()), title(texts.colOrganization()),
                              title(texts.colPhone()), title(texts.colEmail()), title(texts.colhomePage())}));

        auto* calendar = showAll<CalendarViewController>(TabTag::TabTagCalendar);
        QVERIFY(calendar);
        QCOMPARE(DeletedAndExisting(calendar->shown()), both(f.record.CalendarContent, f.record.DeletedCalendar));
        // The first two calendar columns are not compared; only the named columns from the title
        // onward are.
        QCOMPARE(Headers(*calendar).mid(2), (QStringList{title(texts.colTitle()), title(texts.colLocation()),
                                                         title(texts.colstart()), title(texts.colEnd()),
                                                         title(texts.colNotes())}));

        auto* notes = showAll<NoteViewController>(TabTag::TabTagNotes);
        QVERIFY(notes);
        QCOMPARE(DeletedAndExisting(notes->shown()), both(f.record.NotesContent, f.record.DeletedNotes));
        // Deleted records are among them, marked as such.
        QVERIFY(DeletedAndExisting(calendar->shown()).first + DeletedAndExisting(notes->shown()).first > 0);

        auto* internet = showAll<InternetHistoryViewController>(TabTag::TabTagInternet);
        QVERIFY(internet);
        QCOMPARE(internet->shown().size(), f.record.InternetContent.size());

        auto* calls = showAll<CallLogViewController>(TabTag::TabTagCalls);
        QVERIFY(calls);
        // Call logs are grouped. Selecting each group and adding up its calls must reach every
        // existing and deleted call exactly once in total.
        std::size_t grouped = 0;
        for (std::size_t row = 0; row < calls->groupRows().size(); ++row) {
            calls->selectRow(row);
            grouped += calls->calls().size();
        }
        QCOMPARE(grouped, f.record.CallLogContent.size() + f.record.DeletedCallLog.size());

        auto* whatsApp = showAll<WhatsAppViewController>(TabTag::TabTagWhatsApp);
        QVERIFY(whatsApp);
        QVERIFY(whatsApp->shown().size() > 0);
        // Each chat row's deleted flag must agree with whether its record object is found, by
        // address, in DeletedWhatsApp.
        for (std::size_t row = 0; row < whatsApp->shown().size(); ++row) {
            const auto& chat = whatsApp->shown().rows[row];
            const bool listedDeleted = f.record.DeletedWhatsApp.any([&](const WhatsApp& m) { return &m == chat.record.get(); });
            QCOMPARE(chat.deleted, listedDeleted);
        }
        QCOMPARE(Headers(*whatsApp).mid(1), (QStringList{title(texts.colChats()), title(texts.colPhone())}));
    }

    void photoGridListsExistingAndDeletedAndExportsTheTicked() {
        w().onAppsSelectionChanged(TabTag::TabTagPhotos);
        MediaGridModel* model = w().photoGrid()->mediaModel();
        // Snapshots are taken so the comparisons below work on fixed lists.
        const auto existing = f.record.Photos.snapshot();
        const auto deleted = f.record.DeletedPhotos.snapshot();
        QCOMPARE(model->rowCount(), static_cast<int>(existing.size() + deleted.size()));
        QVERIFY(!existing.empty() && !deleted.empty());
        // Every photo once, in the order they were taken, each deleted one marked as such.
        QMultiMap<QString, bool> listed, expected;
        // A multimap keeps photos that share a name. Comparing the two multimaps checks that each
        // name appears as often as expected with the same deleted flag, whatever the row order.
        for (const auto& photo : existing) expected.insert(QString::fromStdString(*photo->PhotoName()), false);
        for (const auto& photo : deleted) expected.insert(QString::fromStdString(*photo->PhotoName()), true);
        // After the loop, these hold the last existing row and the last deleted row. Neither stays
        // -1, because both lists were checked to be non-empty.
        int existingRow = -1, deletedRow = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            listed.insert(model->nameAt(row), model->deletedAt(row));
            (model->deletedAt(row) ? deletedRow : existingRow) = row;
        }
        QCOMPARE(listed, expected);
        // Everything is unticked first, so exactly one existing and one deleted photo are ticked
        // for export. The Photos subfolder must then hold exactly two files.
        w().tickAllCameraPhoto(false);
        model->setCheckedAt(existingRow, true);
        model->setCheckedAt(deletedRow, true);
        QTemporaryDir out;
        w().exportPhotosToDirectory(out.path());
        // Export runs in the background; the folder is read only after no export is running.
        QVERIFY(WaitFor([&] { return w().exportsRunning() == 0; }));
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out.path().toStdString() + "/Photos")) {
            (void)entry;
            ++files;
        }
        QCOMPARE(files, 2);
    }

    void languageSwitchRetitlesEveryView() {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        // Captured while the interface is still in English, so that the switch can be seen to
        // change the text and the later switch back to restore it.
        const QString englishAbout = QString::fromStdString(*texts.MenuItemAbout());
        w().showLanWindow();
        auto* picker = static_cast<LangaugeWindowController*>(w().openDialog("LangaugeWindowController"));
        QVERIFY(picker);
        // findText answers -1 when the entry is absent, which the next check catches.
        const int german = picker->selectLang->findText(QStringLiteral("Deutsch"));
        QVERIFY(german >= 0);
        picker->selectLang->setCurrentIndex(german);
        // After the selection, LanguageConfig answers in German. The buttons, icon captions,
        // search placeholder and home screen must show those same texts, proving each view was
        // retitled.
        picker->btnSelectClicked();
        const QString germanAbout = QString::fromStdString(*texts.MenuItemAbout());
        QVERIFY(germanAbout != englishAbout);
        QCOMPARE(w().btnAbout->text(), germanAbout);
        QCOMPARE(w().iconControl(TabTag::TabTagCalls)->textField->text(),
                 QString::fromStdString(*texts.CommonCalls()));
        QCOMPARE(w()._searchField->placeholderText(), QString::fromStdString(*texts.CommonSearch()));
        QCOMPARE(w().homeScreen()->btnItunes->text(),
                 QString::fromStdString(*texts.ChooseIOSBackupControlViewTitle()));
        // And back.
        w().showLanWindow();
        picker = static_cast<LangaugeWindowController*>(w().openDialog("LangaugeWindowController"));
        picker->selectLang->setCurrentIndex(picker->selectLang->findText(QStringLiteral("English")));
        picker->btnSelectClicked();
        QCOMPARE(w().btnAbout->text(), englishAbout);
    }

    void scanOfOneTypeEnablesOnlyItsTab() {
        // Closes any report left open by an earlier slot, so the report checked below is this
        // scan's.
        if (w().dashboard()) w().dashboard()->close();
        scan(DataType::DataTypeSMS);
        for (const UiTab& tab : UiTabs())
            if (IsIconBarTab(tab.tab))
                QCOMPARE(w().iconControl(tab.tab)->isEnabled(), tab.tab == TabTag::TabTagSMS);
        // The scanned type's tab becomes the current one.
        QCOMPARE(f.record.tabItem.load(), ToCode(TabTag::TabTagSMS));
        w().dashboard()->close();
    }

    void stopButtonConfirmationCancelsAndRestoresTheControls() {
        // Opening the folder may start work of its own, so the test waits until no scan runs
        // before starting the one it will stop.
        w().showScreen(ScreenState::ScreenHome);
        w().openBackupFolder(QString::fromStdString(contents.folder.string()));
        w().homeScreen()->dataTypeCombo->setCurrentIndex(InfoReaderViewController::selectionOfDataType(DataType::DataTypeAll));
        QVERIFY(WaitFor([&] { return !f.application->core().scanWorker().isRunning(); }));
        w().homeScreen()->fullRecover();
        QString question;
        // Arms a "Yes" answer before btnCancle opens its modal question, and captures the
        // question's text.
        AnswerNextMessageBox(QString::fromStdString(*LanguageConfig::sharedObject().CommonYes()), &question);
        w().btnCancle();
        QCOMPARE(question, QString::fromStdString(*LanguageConfig::sharedObject().StopScanningDialogWindowMainText()));
        // After "Yes", the scan must end and the report must still appear. The stop button is
        // hidden again and the export and new-scan buttons are shown.
        QVERIFY(WaitFor([&] { return !f.application->core().scanWorker().isRunning(); }));
        QVERIFY(WaitFor([&] { return w().dashboard() && w().dashboard()->isVisible(); }));
        QVERIFY(!w().stopRecovery->isVisible());
        QVERIFY(w().btnExport->isVisible());
        QVERIFY(w().btnNewScan->isVisible());
        QVERIFY(f.saw("button Stop Scanning"));
        w().dashboard()->close();
    }

    // "Do you want to stop scanning?" does not outlive the scan: when the scan ends while it
    // is open, it closes by itself, and nothing is stopped or said to be cancelled.
    void stopQuestionClosesWhenTheScanEnds() {
        w().showScreen(ScreenState::ScreenHome);
        w().openBackupFolder(QString::fromStdString(contents.folder.string()));
        w().homeScreen()->dataTypeCombo->setCurrentIndex(InfoReaderViewController::selectionOfDataType(DataType::DataTypeAll));
        QVERIFY(WaitFor([&] { return !f.application->core().scanWorker().isRunning(); }));
        // Counts both analytics events a stop question can produce, so the slot can check that
        // neither was added.
        const auto stops = [&] {
            const auto events = f.analytics.events();
            return std::count(events.begin(), events.end(), std::string("button Stop Scanning")) +
                   std::count(events.begin(), events.end(), std::string("button Stop Scanning cancelled dialog"));
        };
        const auto stopsBefore = stops();
        w().homeScreen()->fullRecover();
        QVERIFY(f.application->core().scanWorker().isRunning());
        // Left unanswered; should it stay open long after the scan, it is answered "Yes".
        bool leftOpen = false;
        QTimer late;
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget);
                    box && box->isVisible() && box->objectName() == QStringLiteral("stopQuestion")) {
                    leftOpen = true;
                    box->buttons().front()->click();
                }
        });
        // btnCancle blocks in the question's event loop, and timers still fire there. This one
        // polls every 100 ms for the question's title and, once no scan runs, arms the 5000 ms
        // single-shot timer a single time.
        QTimer watch;
        // The question's heading, seen while it is open.
        QString heading;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget);
                    box && box->isVisible() && box->objectName() == QStringLiteral("stopQuestion"))
                    heading = box->windowTitle();
            if (!f.application->core().scanWorker().isRunning() && !late.isActive() && !leftOpen) late.start(5000);
        });
        watch.start(100);
        // Returns only when the question has closed, whether by itself or through the late timer.
        w().btnCancle();
        watch.stop();
        QVERIFY(!leftOpen);
        QCOMPARE(heading, QStringLiteral("Stop Scanning"));
        QVERIFY(WaitFor([&] { return w().dashboard() && w().dashboard()->isVisible(); }));
        // Nothing was stopped, nor said to be kept running.
        QCOMPARE(stops(), stopsBefore);
        QVERIFY(!f.record.IsCancelFlag);
        w().dashboard()->close();
    }

    // A scan of a backup without photos, full and fast, with no tab chosen: the window never
    // opens the photo tab nor offers it, stays on the first tab with results to the end and
    // after the report, and the icon bar marks that tab. The fast scan's report says that it
    // did not look for photos and videos.
    void aScanShowsTheFirstTabWithResults() {
        QTemporaryDir other;
        demo::DemoBackupOptions options = UiFixture::SmallDemoBackup();
        // With photos set to 0, the full scan must report 0 and 0 photos. The fast scan must
        // report "not scanned" with an empty second count.
        options.photos = 0;
        const auto noPhotos = demo::WriteDemoBackup(std::filesystem::path(other.path().toStdString()) / "backup", options);
        const QString notScanned = QString::fromStdString(*LanguageConfig::sharedObject().ScanReportDialogWindowNotScanned());
        const struct {
            bool fast;
            std::pair<QString, QString> photoCounts;
        } scans[] = {{false, {QStringLiteral("0"), QStringLiteral("0")}}, {true, {notScanned, QString()}}};
        for (const auto& c : scans) {
            w().showScreen(ScreenState::ScreenHome);
            w().openBackupFolder(QString::fromStdString(noPhotos.folder.string()));
            w().homeScreen()->dataTypeCombo->setCurrentIndex(InfoReaderViewController::selectionOfDataType(DataType::DataTypeAll));
            if (c.fast)
                w().homeScreen()->fastRecover();
            else
                w().homeScreen()->fullRecover();
            // Records each tab that was current while the results screen was up, so any visit to
            // the photo tab during the scan is caught.
            std::set<std::int32_t> opened;
            bool photosOffered = false;
            QVERIFY(WaitFor([&] {
                if (f.record.PresentScreen == ToCode(ScreenState::ScreenResults)) opened.insert(f.record.tabItem.load());
                // Once true, it stays true: a photo tab that is enabled even briefly counts as
                // offered.
                photosOffered = photosOffered || w().iconControl(TabTag::TabTagPhotos)->isEnabled();
                return w().dashboard() && w().dashboard()->isVisible() && !f.application->core().scanWorker().isRunning();
            }));
            QVERIFY(f.record.Photos.empty() && f.record.DeletedPhotos.empty());
            QVERIFY2(!opened.count(ToCode(TabTag::TabTagPhotos)), c.fast ? "fast" : "full");
            QVERIFY(!photosOffered);
            QCOMPARE(w().dashboard()->countsAt(6), c.photoCounts);
            // Continuing past the report must keep SMS as the current tab, show its screen, and
            // mark only its icon as selected.
            w().dashboard()->btnContinue->click();
            QCOMPARE(f.record.tabItem.load(), ToCode(TabTag::TabTagSMS));
            QVERIFY(w().screenOf(TabTag::TabTagSMS)->isVisible());
            for (const UiTab& tab : UiTabs())
                if (IsIconBarTab(tab.tab))
                    QCOMPARE(w().iconControl(tab.tab)->stateName() == QLatin1String("selected"),
                             tab.tab == TabTag::TabTagSMS);
        }
    }

    // A chat database whose messages often share their second, across chats, with two
    // partners of one name and two that have none: the WhatsApp tab counts and reaches every
    // message, and the row of the partners merged by name shows and ticks all of theirs.
    void whatsAppTabReachesEveryMessage() {
        QTemporaryDir other;
        const std::filesystem::path folder = std::filesystem::path(other.path().toStdString()) / "backup";
        testsupport::BackupBuilder backup(folder);
        backup.writePlists();
        auto db = backup.addDatabase("AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
                                     "whatsapp-chatstorage.sql");
        // Two sessions of one name; the last two partners have no session and no number.
        const std::vector<std::pair<std::string, std::string>> partners = {
            {"4915100000001@s.whatsapp.net", "Anna Berg"}, {"4915100000002@s.whatsapp.net", "Familie"},
            {"4915100000003@s.whatsapp.net", "Familie"},   {"somebody", ""},
            {"someone else", ""}};
        // Only the first three partners get a chat session with Z_PK 1 to 3. The last two have
        // none, and they are the ones the screen is expected to show under "Unknown".
        for (std::size_t p = 0; p < 3; ++p)
            db.insert("ZWACHATSESSION", {{"Z_PK", static_cast<std::int64_t>(p) + 1},
                                         {"Z_ENT", 6},
                                         {"Z_OPT", 1},
                                         {"ZCONTACTJID", partners[p].first},
                                         {"ZPARTNERNAME", partners[p].second}});
        const int messages = 60;
        for (int i = 1; i <= messages; ++i) {
            // Partners rotate as i % 5: i = 1 goes to partner 1 and i = 5 to partner 0. Every
            // third message is sent by the user.
            const std::size_t p = static_cast<std::size_t>(i) % partners.size();
            const bool fromMe = i % 3 == 0;
            // Three messages to a second.
            const double at = 491702400.0 + (i / 3) * 60.0;
            testsupport::Row row = {{"Z_PK", i},
                                    {"Z_ENT", 9},
                                    {"Z_OPT", 2},
                                    {"ZISFROMME", fromMe ? 1 : 0},
                                    {"ZMESSAGESTATUS", fromMe ? 8 : 6},
                                    {"ZMESSAGETYPE", 0},
                                    {"ZSORT", i},
                                    {"ZMESSAGEDATE", at},
                                    {"ZSENTDATE", at},
                                    {"ZSTANZAID", "3EB0" + std::to_string(7100000000 + i) + "A1F2"},
                                    {"ZTEXT", "Message number " + std::to_string(i) + " of the day"}};
            if (p < 3) row.emplace_back("ZCHATSESSION", static_cast<std::int64_t>(p) + 1);
            // Sent messages name the partner as recipient and received ones as sender; the
            // partner-tick check below reads whichever field is set.
            row.emplace_back(fromMe ? "ZTOJID" : "ZFROMJID", partners[p].first);
            db.insert("ZWAMESSAGE", row);
        }
        // Deletes i = 4, 11, 18, 25, 32, 39, 46, 53 and 60: nine rows, so 60 - 9 = 51 messages
        // stay existing.
        for (int i = 4; i <= messages; i += 7) db.deleteRow("ZWAMESSAGE", i);
        // The database is closed before the manifest is written.
        db.close();
        backup.writeManifestMbdb();

        if (w().dashboard()) w().dashboard()->close();
        QVERIFY(f.scan(folder.string(), DataType::DataTypeWhatsApp));
        w().dashboard()->close();
        const auto existing = f.record.WhatsAppContent.snapshot();
        const auto deleted = f.record.DeletedWhatsApp.snapshot();
        // The deleted rows must be recovered as deleted messages, not lost.
        QCOMPARE(static_cast<int>(existing.size()), messages - 9);
        QVERIFY(!deleted.empty());

        auto* whatsApp = showAll<WhatsAppViewController>(TabTag::TabTagWhatsApp);
        QVERIFY(whatsApp);
        const QString caption = whatsApp->caption->text();
        QStringList counted;
        // Takes every run of digits in the caption. The expected order, deleted twice then
        // existing twice, matches a caption of the form shown/total deleted and shown/total
        // existing.
        for (auto it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(caption); it.hasNext();)
            counted << it.next().captured();
        QCOMPARE(counted, (QStringList{QString::number(deleted.size()), QString::number(deleted.size()),
                                       QString::number(existing.size()), QString::number(existing.size())}));
        // Every message is on the page of one row; the partners of one name share a row.
        std::set<const WhatsApp*> reached;
        std::optional<std::size_t> family, unknown;
        for (std::size_t row = 0; row < whatsApp->shown().size(); ++row) {
            const OptString name = whatsApp->ContactName(*whatsApp->shown().rows[row].record);
            QVERIFY(name);
            if (*name == "Familie") family = row;
            if (*name == "Unknown") unknown = row;
            whatsApp->selectRow(row);
            for (const auto& m : whatsApp->conversationShown()) reached.insert(m.get());
        }
        QCOMPARE(reached.size(), existing.size() + deleted.size());
        QVERIFY(family && unknown);
        // Ticking a merged row ticks the messages of every partner in it.
        for (std::size_t row : {*family, *unknown}) {
            whatsApp->model->setData(whatsApp->model->index(static_cast<int>(row), 0), Qt::Checked, Qt::CheckStateRole);
            const std::string name = *whatsApp->ContactName(*whatsApp->shown().rows[row].record);
            std::set<std::string> partnersTicked;
            for (const auto* list : {&existing, &deleted})
                for (const auto& m : *list)
                    if (m->ContactName() == OptString(name)) {
                        QVERIFY2(m->isChecked() == 1, m->zText().value_or("").c_str());
                        partnersTicked.insert(m->FromMsgID() ? *m->FromMsgID() : m->ToMsgID().value_or(""));
                    }
            QCOMPARE(partnersTicked.size(), std::size_t{2});
        }
    }

    // The application is released here, before the fixture and temporary directories that it uses
    // are destroyed.
    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(ScanWindowTest)
#include "ScanWindowTest.moc"
