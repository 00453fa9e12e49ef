// The results of a scan of a generated backup as the user meets them: the existing/deleted toggle
// and the screens' segments always drawn as the filter that is applied, whatever way a screen was
// opened.
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/ApplicationCore.h"
#include "app/DeviceRecoveryFlow.h"
#include "app/ScanWorker.h"
#include "config/LanguageConfig.h"
#include "demo-backup/DemoBackup.h"
#include "records/Photo.h"
#include "ui/ChatScreens.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"
#include "ui/PhotoBrowser.h"
#include "ui/RecordScreens.h"
#include "ui/TransferWindows.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace {

// The four numbers of a screen's count line: shown deleted, deleted, shown existing, existing.
struct Counts {
    // Each number starts at -1 and stays there when the caption does not give exactly four
    // numbers; checkAgrees rejects such a result by first requiring deleted and existing above
    // zero.
    int shownDeleted = -1, deleted = -1, shownExisting = -1, existing = -1;
    // Every record of both kinds is shown: with {3, 3, 17, 17} this holds, and with {3, 3, 0, 17}
    // it does not.
    bool all() const { return shownDeleted == deleted && shownExisting == existing; }
    // Every deleted record is shown and no existing one: {3, 3, 0, 17} holds.
    bool onlyDeleted() const { return shownDeleted == deleted && shownExisting == 0; }
    // Every existing record is shown and no deleted one: {0, 3, 17, 17} holds.
    bool onlyExisting() const { return shownDeleted == 0 && shownExisting == existing; }
};

// Reads every run of digits in the screen's caption, in order, and takes them as the four counts.
// For a caption such as "2 of 5 deleted, 10 of 30 existing" this gives {2, 5, 10, 30}.
Counts CountsOf(const ListScreen& screen) {
    Counts counts;
    std::vector<int> numbers;
    // \d+ matches a whole run, so "12" counts as one number, not as 1 and 2.
    auto it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(screen.caption->text());
    while (it.hasNext()) numbers.push_back(it.next().captured().toInt());
    // Three numbers, or five, leave every field at -1, so a caption with another layout cannot
    // pass as a filter result.
    if (numbers.size() == 4) counts = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return counts;
}

}  // namespace

// All slots share one fixture, one generated backup and one running application, and Qt Test runs
// them in the order they are declared. Later slots open result screens without scanning, so they
// rely on the scan made by everyScreenShowsWhatTheToggleSays. Several slots put the toggle, the
// segments or the search field back before they return.
class ResultsStateTest : public QObject {
    Q_OBJECT
    UiFixture f;
    // Holds the generated backup for the whole test case; the folder is removed when the test
    // object goes.
    QTemporaryDir dir;
    // Filled by initTestCase. Its folder, device name and rows, each with a key and a deleted
    // flag, give the searches and checks below their expected values.
    demo::DemoBackupContents contents;

    // Valid from f.start in initTestCase until the application is reset in cleanupTestCase.
    MainMenu& w() { return f.application->window(); }

    // Closes any report left open first, so that the report closed at the end is this scan's own.
    // A failed f.scan ends only this helper, through QVERIFY, and the calling slot goes on.
    void scan(DataType type) {
        if (w().dashboard()) w().dashboard()->close();
        QVERIFY(f.scan(contents.folder.string(), type));
        // Lets queued events run before the report is closed.
        QTest::qWait(50);
        w().dashboard()->close();
    }

    // Opens the language window through the menu, finds it by its class name and picks the entry
    // whose shown text is the language. findText gives -1 when that language is not listed, and
    // the check then fails.
    void chooseLanguage(const QString& language) {
        w().showLanWindow();
        auto* picker = static_cast<LangaugeWindowController*>(w().openDialog("LangaugeWindowController"));
        QVERIFY(picker);
        const int index = picker->selectLang->findText(language);
        QVERIFY(index >= 0);
        picker->selectLang->setCurrentIndex(index);
        // Applies the choice as the window's select button does.
        picker->btnSelectClicked();
    }

    // Reaches a screen from the icon bar or from the tab bar, so that both ways into it can be
    // tested.
    ListScreen* open(TabTag tab, bool iconBar) {
        if (iconBar)
            w().onAppsSelectionChanged(tab);
        else
            w().onTabSelectionChanged(tab);
        // Null when the screen now shown is not a list screen; checkAgrees turns that into a
        // failure.
        return dynamic_cast<ListScreen*>(w().viewController());
    }

    // The toggle is drawn as the open screen filters, and the screen's segments agree with it.
    void checkAgrees(ListScreen* screen, const char* what) {
        QVERIFY2(screen, what);
        // The toggle's drawn state must match the record's onlyRecovered flag, and not only the
        // screen.
        const bool on = w().changeView->isChecked();
        QCOMPARE(on, f.record.onlyRecovered.load());
        const Counts counts = CountsOf(*screen);
        // Both kinds must be present, so that showing only deleted or only existing records
        // differs from showing all. This also rejects the -1 of a caption that could not be read.
        QVERIFY2(counts.deleted > 0 && counts.existing > 0,
                 qPrintable(QString::fromLatin1(what) + ": " + screen->caption->text()));
        // On means deleted only. Off covers two segments: "All" (every record) and "Existing"
        // (segment 1, only existing records).
        if (on)
            QVERIFY2(counts.onlyDeleted(), qPrintable(QString::fromLatin1(what) + ": " + screen->caption->text()));
        else
            QVERIFY2(counts.all() || (screen->segmentedControl && screen->segmentedControl->selectedSegment() == 1 &&
                                      counts.onlyExisting()),
                     qPrintable(QString::fromLatin1(what) + ": " + screen->caption->text()));
        // Segment 2 is "Deleted"; it is chosen exactly when the toggle is on.
        if (screen->segmentedControl) QCOMPARE(screen->segmentedControl->selectedSegment() == 2, on);
    }

    // Screens with existing and deleted records in the demo backup, and a count line.
    static constexpr TabTag kFiltered[] = {TabTag::TabTagSMS, TabTag::TabTagContacts, TabTag::TabTagCalls,
                                           TabTag::TabTagNotes, TabTag::TabTagCalendar, TabTag::TabTagWhatsApp};

private slots:
    void initTestCase() {
        // The fixture's small backup is the base; only the contacts are raised.
        demo::DemoBackupOptions options = UiFixture::SmallDemoBackup();
        // Enough contacts for some to be deleted.
        options.contacts = 40;
        // The backup is written under "backup" inside the temporary folder, and contents describes
        // what was written.
        contents = demo::WriteDemoBackup(std::filesystem::path(dir.path().toStdString()) / "backup", options);
        // With the menu's update check (the shipped feed's address is a placeholder: nothing is
        // fetched, and the check finds no connection).
        f.start(std::nullopt, false, [](TorvaneApplication::Options& o) { o.updateCheck = true; });
    }

    void everyScreenShowsWhatTheToggleSays() {
        // A scan of every type fills each screen in kFiltered with both kinds of records.
        scan(DataType::DataTypeAll);
        // A scan ends showing all records, the toggle drawn off.
        QVERIFY(!f.record.onlyRecovered);
        QVERIFY(!w().changeView->isChecked());
        // Whichever way a screen is first opened, it shows what the toggle says.
        for (TabTag tab : kFiltered) checkAgrees(open(tab, tab == TabTag::TabTagSMS || tab == TabTag::TabTagNotes), "first opening, all");
        // The first pass opened SMS and Notes from the icon bar and the rest from the tab bar.
        // This pass opens SMS from the tab bar and the others from the icon bar, so every screen
        // but Notes is reached both ways.
        for (TabTag tab : kFiltered) checkAgrees(open(tab, tab != TabTag::TabTagSMS), "second opening, all");
        // One click: deleted records only, drawn on, on the open screen and on each opened next.
        w().changeView->click();
        QVERIFY(w().changeView->isChecked());
        // With the toggle on, every screen is opened again from the icon bar and then from the tab
        // bar.
        for (TabTag tab : kFiltered) checkAgrees(open(tab, true), "deleted only");
        for (TabTag tab : kFiltered) checkAgrees(open(tab, false), "deleted only, tab path");
        w().changeView->click();
        QVERIFY(!w().changeView->isChecked());
        // The screen still open is WhatsApp, last opened from the tab bar; it must go back to
        // showing all records.
        checkAgrees(dynamic_cast<ListScreen*>(w().viewController()), "clicked back");
    }

    // Runs on the scan of the previous slot, which leaves the toggle off.
    void segmentsMoveTheToggleAndFilter() {
        for (TabTag tab : {TabTag::TabTagContacts, TabTag::TabTagSMS, TabTag::TabTagCalls, TabTag::TabTagWhatsApp}) {
            ListScreen* screen = open(tab, true);
            QVERIFY(screen && screen->segmentedControl);
            // Choosing "Deleted" turns the toggle on.
            screen->segmentedControl->segment(2)->click();
            QVERIFY(w().changeView->isChecked());
            checkAgrees(screen, "segment Deleted");
            // Choosing "Existing" turns the toggle off, yet the screen shows only existing
            // records, the case checkAgrees allows.
            screen->segmentedControl->segment(1)->click();
            QVERIFY(!w().changeView->isChecked());
            QVERIFY2(CountsOf(*screen).onlyExisting(), qPrintable(screen->caption->text()));
            checkAgrees(screen, "segment Existing");
            // The toggle turned on moves the segment to "Deleted"; off again, to both lists.
            w().changeView->click();
            // Turned on while "Existing" is chosen, the toggle moves the segment to "Deleted".
            checkAgrees(screen, "toggle on after Existing");
            w().changeView->click();
            // Turned off, the toggle returns to segment 0 (both lists), not to the "Existing"
            // chosen earlier.
            QCOMPARE(screen->segmentedControl->selectedSegment(), 0);
            checkAgrees(screen, "toggle off");
        }
    }

    // The chosen segment keeps its grey ground when a click gives it the focus ring; the
    // others stay white.
    void chosenSegmentStaysGreyWithTheFocus() {
        // Contacts has a segmented control, and this slot works on it alone.
        ListScreen* screen = open(TabTag::TabTagContacts, true);
        QVERIFY(screen && screen->segmentedControl);
        // A segment takes the focus only once the window is active.
        w().activateWindow();
        // The ground beside the text, inside any frame.
        const auto ground = [](QToolButton* segment) {
            // x = 4 at half height samples the segment's ground, clear of its text and inside any
            // frame.
            return segment->grab().toImage().pixelColor(4, segment->height() / 2);
        };
        // The focus arrives once the window is active, which a loaded machine may delay: the
        // window and the focus are asked for again while it is awaited, and a wait that ends
        // without them says where they are.
        const auto focusOn = [&](QWidget* widget) {
            // Asks again on each retry of QTRY, because activation can arrive late.
            if (!w().isActiveWindow()) w().activateWindow();
            if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
            return widget->hasFocus();
        };
        const auto where = [](const QToolButton* segment) {
            const QWidget* active = QApplication::activeWindow();
            const QWidget* focus = QApplication::focusWidget();
            return QStringLiteral("checked %1, active window %2, focus on %3")
                .arg(segment->isChecked())
                .arg(active ? QString::fromLatin1(active->metaObject()->className()) : QStringLiteral("none"))
                .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("none"));
        };
        // Starts with segment 1, so the first click changes the choice away from segment 0, which
        // the previous slot left chosen. Each segment is then chosen once.
        for (int chosen : {1, 0, 2}) {
            QToolButton* segment = screen->segmentedControl->segment(chosen);
            segment->setFocus(Qt::OtherFocusReason);
            QTest::mouseClick(segment, Qt::LeftButton);
            // Retries until the click has chosen the segment and the focus is on it; on failure,
            // where() reports the active window and the focus holder.
            QTRY_VERIFY2(segment->isChecked() && focusOn(segment), qPrintable(where(segment)));
            const QColor focused = ground(segment);
            // The next segment round the three: 1 gives 2, 0 gives 1, 2 gives 0.
            QToolButton* other = screen->segmentedControl->segment((chosen + 1) % 3);
            // With the focus moved away, the chosen segment's ground is compared with and without
            // the focus ring.
            other->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY2(focusOn(other), qPrintable(where(other)));
            QCOMPARE(ground(segment), focused);
            QVERIFY2(ground(other) != focused, qPrintable(focused.name()));
        }
        // Leaves "All" chosen for the slots that follow.
        screen->segmentedControl->segment(0)->click();
    }

    // A tab change empties the search field, and its clear button goes with the text.
    void emptiedSearchFieldLosesItsClearButton() {
        open(TabTag::TabTagContacts, true);
        QLineEdit* field = w()._searchField;
        QToolButton* clear = nullptr;
        // The clear button is found as a tool button inside the field that has an "opacity"
        // property; if several do, the last one is kept.
        for (QToolButton* button : field->findChildren<QToolButton*>())
            if (button->property("opacity").isValid()) clear = button;
        QVERIFY(clear);
        // It counts as shown only while visible and not fully faded, since its opacity can be
        // mid-fade.
        const auto shown = [&] { return clear->isVisible() && clear->property("opacity").toReal() > 0.0; };
        field->setText(QStringLiteral("a"));
        // Up to 5000 ms, which leaves room for any fade to end.
        QVERIFY(WaitFor(shown, 5000));
        // A change of screen from the icon bar must empty the field.
        open(TabTag::TabTagNotes, true);
        QVERIFY(field->text().isEmpty());
        QVERIFY(WaitFor([&] { return !shown(); }, 5000));
    }

    void searchCoversWhatTheToggleShows() {
        // The toggle must be off, as the earlier slots leave it, so that the existing record
        // searched for is in the list.
        QVERIFY(!f.record.onlyRecovered);
        for (auto [tab, rows] : {std::pair{TabTag::TabTagNotes, &contents.notes}, {TabTag::TabTagCalendar, &contents.events}}) {
            // A screen first opened from the tab bar, then searched for an existing record.
            w().onTabSelectionChanged(TabTag::TabTagDashboard);
            // Reached from the tab bar, after the dashboard, rather than from the icon bar.
            auto* screen = open(tab, false);
            QVERIFY(screen);
            // The first row of the backup that is not deleted.
            const auto existing = std::find_if(rows->begin(), rows->end(), [](const demo::DemoRow& r) { return !r.deleted; });
            QVERIFY(existing != rows->end());
            // The whole key is searched for, so at least one existing record must match.
            w()._searchField->setText(QString::fromStdString(existing->key));
            QVERIFY2(CountsOf(*screen).shownExisting >= 1, qPrintable(screen->caption->text()));
            // Clears the search so later slots start from full lists.
            w()._searchField->clear();
        }
    }

    // The list always shows what the search field says: ticking all keeps the found rows (the
    // count line then says how many are ticked and how many shown), and clearing the search
    // gives back the rows in the order and with the numbers they had.
    void tickAllKeepsTheSearchAndClearingItRestoresTheList() {
        // Opened from the icon bar; the slot also needs its tick-all button.
        ListScreen* screen = open(TabTag::TabTagContacts, true);
        QVERIFY(screen && screen->checkAll);
        // "All" chosen and no search, so the rows read next are the complete list.
        screen->segmentedControl->segment(0)->click();
        w()._searchField->clear();
        // Joins each row's cells with '|', in model order, so that comparing two lists checks both
        // the rows and their order.
        const auto shownRows = [&] {
            QStringList rows;
            const TableRows* table = screen->model->rows();
            // With no table, the list is read as empty.
            for (std::size_t r = 0; table && r < table->size(); ++r) {
                QString row;
                for (std::size_t c = 0; c < table->columns(); ++c)
                    row += QString::fromStdString(table->cell(r, c).value_or("")) + QLatin1Char('|');
                rows << row;
            }
            return rows;
        };
        const QStringList before = shownRows();
        QVERIFY(before.size() > 4);
        // The first contact whose key is not empty.
        const auto found = std::find_if(contents.contacts.begin(), contents.contacts.end(),
                                        [](const demo::DemoRow& r) { return !r.key.empty(); });
        QVERIFY(found != contents.contacts.end());
        // Takes the key's last word: a key of three words gives its third.
        const QString word = QString::fromStdString(found->key).section(QLatin1Char(' '), -1);
        w()._searchField->setText(word);
        const QStringList matching = shownRows();
        // The search must narrow the list without emptying it, or keeping the found rows would
        // prove nothing.
        QVERIFY(!matching.isEmpty() && matching.size() < before.size());

        screen->checkAll->click();
        QCOMPARE(w()._searchField->text(), word);
        QCOMPARE(shownRows(), matching);
        // Fills the note's placeholders with the size of the whole list first and of the found
        // rows second, so the caption must report the whole list as ticked while only the found
        // rows are shown.
        const std::string note = FillPlaceholders(*LanguageConfig::sharedObject().ListTickedAndShown(),
                                                  {std::to_string(before.size()), std::to_string(matching.size())});
        QVERIFY2(screen->caption->text().contains(QString::fromStdString(note)), qPrintable(screen->caption->text()));
        // A second click unticks, and the found rows still stand as they were.
        screen->checkAll->click();
        QCOMPARE(shownRows(), matching);

        w()._searchField->clear();
        // Clearing the search gives back exactly the rows read at the start, in the same order.
        QCOMPARE(shownRows(), before);
    }

    void photoGridFollowsTheToggle() {
        w().onAppsSelectionChanged(TabTag::TabTagPhotos);
        MediaGridModel* model = w().photoGrid()->mediaModel();
        // Every photo, existing and deleted, appears in the grid while the toggle is off.
        const int all = static_cast<int>(f.record.Photos.size() + f.record.DeletedPhotos.size());
        const int deleted = static_cast<int>(f.record.DeletedPhotos.size());
        // Both kinds must be present, or the two row counts would match.
        QVERIFY(deleted > 0 && deleted < all);
        QVERIFY(!w().changeView->isChecked());
        QCOMPARE(model->rowCount(), all);
        w().changeView->click();
        QVERIFY(w().changeView->isChecked());
        QCOMPARE(model->rowCount(), deleted);
        // Away and back: still deleted only, still drawn on.
        w().onAppsSelectionChanged(TabTag::TabTagContacts);
        // Coming back from Contacts must keep the deleted-only filter and the toggle drawn on.
        w().onAppsSelectionChanged(TabTag::TabTagPhotos);
        QVERIFY(w().changeView->isChecked());
        QCOMPARE(model->rowCount(), deleted);
        // Turning the toggle off restores the full grid.
        w().changeView->click();
        QCOMPARE(model->rowCount(), all);
    }

    // The menu's update check over the results leaves them as they were: the open photo grid,
    // the toggle and the screens opened next, and no countdown or recovery begins.
    void updateCheckLeavesTheResultsAsTheyWere() {
        w().onAppsSelectionChanged(TabTag::TabTagPhotos);
        MediaGridModel* model = w().photoGrid()->mediaModel();
        const int all = static_cast<int>(f.record.Photos.size() + f.record.DeletedPhotos.size());
        QVERIFY(!w().changeView->isChecked());
        QCOMPARE(model->rowCount(), all);
        // Kept so that it can be compared after the check.
        const QString caption = w().lblPhotoCaption->text();
        QVERIFY(!caption.isEmpty());
        QVERIFY(!w().countdownRunning() && !f.record.isDoingRecovery);

        // The wait below ends only once said holds text and the update check has stopped.
        QString said;
        AnswerNextMessageBox(QStringLiteral("OK"), &said);
        w().btnUpdate->click();
        UpdateCheck* check = f.application->core().updateCheck();
        QVERIFY(check);
        QVERIFY(WaitFor([&] { return !said.isEmpty() && !check->isRunning(); }));
        // Lets any updates queued by the end of the check run before the results are inspected.
        QApplication::processEvents();

        // The application is still on the results screen, with the photos tab current.
        QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenResults));
        QCOMPARE(f.record.tabItem.load(), ToCode(TabTag::TabTagPhotos));
        QVERIFY(w().photoGrid()->isVisible() && w().lblPhotoCaption->isVisible());
        QCOMPARE(w().lblPhotoCaption->text(), caption);
        QCOMPARE(w().photoGrid()->mediaModel()->rowCount(), all);
        QVERIFY(!w().changeView->isChecked());
        QVERIFY(!f.record.onlyRecovered);
        QVERIFY(!w().countdownRunning());
        QVERIFY(!f.record.isDoingRecovery);
        // List screens opened after the check still agree with the toggle.
        for (TabTag tab : {TabTag::TabTagSMS, TabTag::TabTagCalls}) checkAgrees(open(tab, true), "after the update check");
    }

    // The toggle is offered only where it filters: the record lists and the photo and video
    // grids, not the device details, the summary, the applications or the user dictionary.
    void toggleShownOnlyWhereItFilters() {
        struct Case {
            TabTag tab;
            bool iconBar;
            bool filters;
        };
        // Dashboard and device info are each reached both from the tab bar and from the icon bar;
        // the list and grid screens are mixed between the two.
        const Case cases[] = {
            {TabTag::TabTagDeviceInfo, false, false}, {TabTag::TabTagSMS, true, true},
            {TabTag::TabTagDashboard, false, false},  {TabTag::TabTagPhotos, true, true},
            {TabTag::TabTagApps, false, false},       {TabTag::TabTagContacts, true, true},
            {TabTag::TabTagDictionary, false, false}, {TabTag::TabTagVideos, true, true},
            {TabTag::TabTagDashboard, true, false},   {TabTag::TabTagInternet, false, true},
            {TabTag::TabTagDeviceInfo, true, false},  {TabTag::TabTagCalendar, false, true},
        };
        for (const Case& c : cases) {
            if (c.iconBar)
                w().onAppsSelectionChanged(c.tab);
            else
                w().onTabSelectionChanged(c.tab);
            // The tab asked for actually became current.
            QCOMPARE(f.record.tabItem.load(), ToCode(c.tab));
            const QString what = QStringLiteral("tab %1").arg(ToCode(c.tab));
            // The toggle and the showonlydeleteddata widget are hidden and shown together.
            QVERIFY2(w().changeView->isHidden() == !c.filters, qPrintable(what));
            QVERIFY2(w().showonlydeleteddata->isHidden() == !c.filters, qPrintable(what));
        }
    }

    void languageSwitchKeepsTheOpenScreenItsSearchAndFilter() {
        ListScreen* screen = open(TabTag::TabTagContacts, true);
        QVERIFY(screen);
        // "Existing" is chosen, so the count of deleted records shown must be zero.
        screen->segmentedControl->segment(1)->click();
        const auto existing = std::find_if(contents.contacts.begin(), contents.contacts.end(),
                                           [](const demo::DemoRow& r) { return !r.deleted; });
        // Takes the first word of an existing contact's key, so the search finds at least that
        // contact.
        const QString word = QString::fromStdString(existing->key).section(QLatin1Char(' '), 0, 0);
        w()._searchField->setText(word);
        const Counts before = CountsOf(*screen);
        QVERIFY(before.shownExisting >= 1 && before.shownDeleted == 0);
        chooseLanguage(QStringLiteral("Deutsch"));
        // After the switch, the open screen is still the contacts screen.
        auto* again = dynamic_cast<ContactViewController*>(w().viewController());
        QVERIFY(again);
        QVERIFY(!again->isHidden());
        // The segment chosen before the switch is still chosen.
        QCOMPARE(again->segmentedControl->selectedSegment(), 1);
        // Its label is now the current language's "Existing" header.
        QCOMPARE(again->segmentedControl->segment(1)->text(),
                 QString::fromStdString(*LanguageConfig::sharedObject().ScanReportDialogWindowTableHeaderExisting()));
        QCOMPARE(w()._searchField->text(), word);
        const Counts after = CountsOf(*again);
        // The same search in the same segment finds the same number of records.
        QCOMPARE(after.shownExisting, before.shownExisting);
        QCOMPARE(after.shownDeleted, 0);
        QVERIFY(!w().changeView->isChecked());
        // Switching back also keeps the search text; the field is cleared afterwards for later
        // slots.
        chooseLanguage(QStringLiteral("English"));
        QCOMPARE(w()._searchField->text(), word);
        w()._searchField->clear();
    }

    void languageSwitchOnTheHomeScreenRedrawsIt() {
        w().showScreen(ScreenState::ScreenHome);
        chooseLanguage(QStringLiteral("Deutsch"));
        InfoReaderViewController* home = w().homeScreen();
        QVERIFY(home && !home->isHidden());
        // The home screen is redrawn in place, still inside the main window's childView.
        QCOMPARE(home->parentWidget(), w().childView);
        QVERIFY(!w().childView->isHidden());
        // The backup button shows the current language's text after each switch.
        QCOMPARE(home->btnItunes->text(), QString::fromStdString(*LanguageConfig::sharedObject().ChooseIOSBackupControlViewTitle()));
        chooseLanguage(QStringLiteral("English"));
        QVERIFY(!home->isHidden());
        QCOMPARE(home->btnItunes->text(), QString::fromStdString(*LanguageConfig::sharedObject().ChooseIOSBackupControlViewTitle()));
    }

    // The small windows left open over a change of language take the new language's texts.
    void languageSwitchRetitlesTheOpenSmallWindows() {
        struct OpenWindow {
            const char* name;
            std::function<void()> open;
            std::optional<LanguageKey> title;
            // One text inside the window, and the key it shows.
            std::function<QString(QDialog*)> inside;
            // Compared with what texts gives for this key in the language current at the check.
            LanguageKey insideKey;
        };
        // Builds a reader for a child label found by its object name; the check then reads that
        // label's text.
        const auto label = [](const char* name) {
            return [name](QDialog* d) { return d->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
        };
        // One entry per window: how to open it, the key of its title (none for Notification1), and
        // one text inside it.
        const OpenWindow windows[] = {
            {"DashboardWindowController", [&] { w().OpenDashboard(); },
             LanguageKey::ScanReportDialogWindowScanReport,
             [](QDialog* d) { return static_cast<DashboardWindowController*>(d)->captionAt(0); },
             LanguageKey::CommonMessages},
            {"FeedbackWindowController", [&] { w().FeedbackBtnInMenu(); }, LanguageKey::FeedbackDialogWindowTitle,
             [](QDialog* d) { return static_cast<FeedbackWindowController*>(d)->content->placeholderText(); },
             LanguageKey::FeedbackDialogWindowPlaceHolderText},
            {"showHintWindowController", [&] { w().showHintPopup(); },
             LanguageKey::ConnectingDeviceTroubleshootingDialogWindowTitle, label("txthead"),
             LanguageKey::ConnectingDeviceTroubleshootingDialogWindowTitle},
            {"Notification1WindowController", [&] { w().Notification1(); }, std::nullopt, label("lblConfirmation"),
             LanguageKey::Notification1WindowAlert},
            {"AboutWindow", [&] { w().AboutWindow(); }, LanguageKey::AboutDialogWindowTitle,
             label("lblAboutCopyright"), LanguageKey::AboutDialogCopyrightText},
            {"ShareWindowController", [&] { w().ShareBtnInMenu(); }, LanguageKey::ShareDialogWindowTitle,
             label("lblShareViaEmail"), LanguageKey::ShareDialogWindowShareViaEmail},
            {"ExportWindowController", [&] { w().Export(); }, LanguageKey::ExportDialogWindowTitle,
             label("lblLocation"), LanguageKey::ExportDialogWindowLocation},
            {"AppWindowController", [&] { w().sendToApp(); }, LanguageKey::btnSendDataText, label("lblTop"),
             LanguageKey::AppWindowControllerScreen2Top},
        };
        // All windows are opened before the language changes, so each is checked while it stays
        // open.
        for (const OpenWindow& window : windows) window.open();
        const auto check = [&](const char* language) {
            const LanguageConfig& texts = LanguageConfig::sharedObject();
            for (const OpenWindow& window : windows) {
                const QString what = QString::fromLatin1(window.name) + QStringLiteral(" in ") + QString::fromLatin1(language);
                // Each window is found again by its class name.
                QDialog* dialog = w().openDialog(window.name);
                QVERIFY2(dialog, qPrintable(what));
                if (window.title)
                    QCOMPARE(dialog->windowTitle(), QString::fromStdString(texts.text(*window.title).value_or("")));
                QVERIFY2(window.inside(dialog) == QString::fromStdString(texts.text(window.insideKey).value_or("")),
                         qPrintable(what + QStringLiteral(": ") + window.inside(dialog)));
            }
        };
        chooseLanguage(QStringLiteral("Deutsch"));
        check("German");
        chooseLanguage(QStringLiteral("English"));
        check("English");
        // Closes every window still open, so later slots start without them.
        for (const OpenWindow& window : windows)
            if (QDialog* dialog = w().openDialog(window.name)) dialog->close();
    }

    // The end of an export speaks the chosen language, and follows a change made while it is open.
    void exportEndFollowsTheLanguage() {
        // A finished window needs no working callback here; it is parented to the main window.
        auto* window = new ExportProgressWindow([] {}, &w());
        ExportReport report;
        report.folder = "/tmp/out";
        // One file written and one failed, so the heading says the export is incomplete.
        report.entries = {{"/tmp/out/SMS.csv", ExportStatus::Written, 12},
                          {"/tmp/out/Notes.csv", ExportStatus::Failed, 0}};
        // The report arrives before the window is shown.
        window->finished(report);
        window->show();
        const auto check = [&](const char* heading, const char* summary) {
            QCOMPARE(window->lblWait->text(), QString::fromUtf8(heading));
            QVERIFY2(window->lblSummary->text().startsWith(QString::fromUtf8(summary)),
                     qPrintable(window->lblSummary->text()));
            QVERIFY(window->lblSummary->text().contains(QStringLiteral("/tmp/out")));
            QVERIFY(window->lblSummary->text().contains(QStringLiteral("Notes.csv")));
        };
        // English is the language chosen last by the earlier slots.
        check("The export is incomplete", "1 file(s) written (12 records and files) into\n/tmp/out.");
        chooseLanguage(QStringLiteral("Deutsch"));
        // The open window is redrawn in German after the switch.
        check("Der Export ist unvollständig", "1 Datei(en) geschrieben (12 Datensätze und Dateien) in\n/tmp/out.");
        chooseLanguage(QStringLiteral("English"));
        // Back in English, only the start of the summary is checked.
        check("The export is incomplete", "1 file(s) written");
        window->close();
        delete window;
    }

    // The end of an export compares what it wrote with what it planned: fewer files than
    // planned is incomplete even when none failed. A cut export of thousands of photos names
    // the first ones not written and counts the rest; the window stays on the screen with its
    // button, the summary scrolling.
    void exportEndComparesWithThePlanAndStaysOnTheScreen() {
        ExportReport whole;
        whole.folder = "/tmp/out";
        // Two files planned and two written: complete.
        whole.planned = 2;
        whole.entries = {{"/tmp/out/SMS.csv", ExportStatus::Written, 12}, {"/tmp/out/Addressbook.csv", ExportStatus::Written, 5}};
        ExportReport cut = whole;
        // Fifteen planned, but of the three entries only two are written: 15 - 2 = 13 files not
        // written.
        cut.planned = 15;
        cut.entries.push_back({"/tmp/out/Call history.csv", ExportStatus::NothingToWrite, 0});
        // A stopped export names the files it had not reached.
        cut.cancelled = true;
        cut.notReachedNames = {"Notes.csv", "Photos/IMG_0001.JPG"};
        ExportReport photos;
        photos.folder = "/tmp/out";
        // 30000 planned; entries 0 to 17999 are written and the rest fail. The first failure is
        // 10000 + 18000, IMG_28000.JPG; the summary names ten files, IMG_28000 to IMG_28009, and
        // counts the rest: 12000 - 10 = 11990 more.
        photos.planned = 30000;
        for (int i = 0; i < 30000; ++i)
            photos.entries.push_back({"/tmp/out/Photos/IMG_" + std::to_string(10000 + i) + ".JPG",
                                      i < 18000 ? ExportStatus::Written : ExportStatus::Failed, i < 18000 ? 1u : 0u, true});
        const struct {
            const char* what;
            // Refers to the reports above, which outlive this loop.
            const ExportReport& report;
            const char* heading;
            QStringList said;
        } cases[] = {
            {"everything planned", whole, "Export Complete", {QStringLiteral("2 file(s) written")}},
            {"files missing", cut, "The export is incomplete",
             {QStringLiteral("2 file(s) written"), QStringLiteral("13 of the 15 planned file(s) were not written."),
              QStringLiteral("Not written (the export was stopped before them): Notes.csv, Photos/IMG_0001.JPG.")}},
            {"thousands of photos not written", photos, "The export is incomplete",
             {QStringLiteral("18000 file(s) written"), QStringLiteral("Not written (the write failed): IMG_28000.JPG, IMG_28001.JPG"),
              QStringLiteral("IMG_28009.JPG and 11990 more.")}},
        };
        for (const auto& c : cases) {
            // A new window for each case, so that no summary is left from an earlier one.
            auto* window = new ExportProgressWindow([] {}, &w());
            window->show();
            window->finished(c.report);
            // Lets the window lay itself out before it is measured.
            QApplication::processEvents();
            QCOMPARE(window->lblWait->text(), QString::fromUtf8(c.heading));
            for (const QString& part : c.said)
                QVERIFY2(window->lblSummary->text().contains(part), qPrintable(QString::fromLatin1(c.what) + ": " + window->lblSummary->text()));
            // Even with thousands of names, the whole window must fit on the screen's available
            // area.
            const QRect screen = window->screen()->availableGeometry();
            QVERIFY2(screen.contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("%1: %2 px high").arg(QString::fromLatin1(c.what)).arg(window->frameGeometry().height())));
            QVERIFY(window->btnClose->isVisible());
            // The close button must lie inside the window, not cut off by a long summary.
            QVERIFY(window->rect().contains(QRect(window->btnClose->mapTo(window, QPoint()), window->btnClose->size())));
            window->close();
            delete window;
        }
    }

    void scanOfOneTypeShowsAllItsRecords() {
        // A scan of one type opens that type's screen.
        scan(DataType::DataTypeCallHistory);
        QCOMPARE(f.record.tabItem.load(), ToCode(TabTag::TabTagCalls));
        auto* calls = dynamic_cast<CallLogViewController*>(w().viewController());
        QVERIFY(calls);
        QVERIFY(!w().changeView->isChecked());
        const Counts counts = CountsOf(*calls);
        // After a scan of one type, all of its records are shown, both kinds present.
        QVERIFY2(counts.existing > 0 && counts.deleted > 0 && counts.all(), qPrintable(calls->caption->text()));
    }

    // "Start Scan" on the results, then the backup choice of its question.
    void newScanOfABrowsedBackupKeepsIt() {
        // Closes the report left open by the previous slot.
        if (w().dashboard()) w().dashboard()->close();
        QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenResults));
        // Runs the flow that the backup choice of Start Scan's question would run.
        f.application->flow().homeBackupPressed();
        InfoReaderViewController* home = w().homeScreen();
        QVERIFY(home && !home->isHidden());
        // The list holds one backup, the browsed one, and its empty-list message stays hidden.
        QCOMPARE(home->iTunesBackupTable->rowCount(), 1);
        QVERIFY(home->iTunesBackupNoFilesMessage->isHidden());
        QCOMPARE(home->iTunesBackupTable->item(0, 0)->text(), QString::fromStdString(contents.deviceName));
        QCOMPARE(w().lblDisplayname->text(), QString::fromStdString(contents.deviceName));
        // The backup folder in the record is still the demo backup's folder.
        QCOMPARE(std::filesystem::path(f.record.BACKUP_DIRECTORY.get()), contents.folder);
        // And it scans.
        home->dataTypeCombo->setCurrentIndex(2);
        home->fullRecover();
        QVERIFY(f.waitForReport());
        // The new scan found call records.
        QVERIFY(f.record.CallLogContent.size() > 0);
        w().dashboard()->close();
    }

    // The application goes before the fixture and the temporary folder are destroyed.
    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(ResultsStateTest)
#include "ResultsStateTest.moc"
