/*
 * UI tests for the home screen, run against one UiFixture application that is started once and
 * reset at the end. All slots share that window and its record, so they run in sequence on the
 * same state. The tests write demo backups with DemoBackup or BackupBuilder, call the screen's
 * actions directly, and check table rows, labels and visibility. Modal message boxes are answered
 * in advance with AnswerNextMessageBox, which also captures their text.
 */
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "common/AppPaths.h"
#include "demo-backup/DemoBackup.h"
#include "records/DeviceInfo.h"
#include "support/BackupBuilder.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

class HomeScreenTest : public QObject {
    Q_OBJECT
    UiFixture f;

private slots:
    void initTestCase() { f.start(); }

    void listsTheBackupsInTheBackupFolder() {
        MainMenu& w = f.application->window();
        const std::filesystem::path folder(w.mobileSyncFolder());
        // A stray folder sits beside the backup, and only the backup may produce a table row.
        std::filesystem::create_directories(folder / "not-a-backup");
        demo::DemoBackupOptions small;
        small.messages = 4;
        small.photos = 1;
        // The backup folder name is 40 'a' characters; later tests use 'b' for a second backup.
        const auto contents = demo::WriteDemoBackup(folder / std::string(40, 'a'), small);
        w.showScreen(ScreenState::ScreenHome);
        // recoverFromMac rescans the folder and switches to tab 1.
        w.homeScreen()->recoverFromMac();
        InfoReaderViewController* home = w.homeScreen();
        QCOMPARE(home->selectedTab, 1);
        QCOMPARE(home->iTunesBackupTable->rowCount(), 1);
        QCOMPARE(home->iTunesBackupTable->item(0, 0)->text(), QString::fromStdString(contents.deviceName));
        QVERIFY(home->iTunesBackupScanButton->isVisible());
        QVERIFY(!home->iTunesBackupNoFilesMessage->isVisible());
        // Checks that the fixture recorded this message while the screen switched.
        QVERIFY(f.saw("message RecoverFromITunesScreen"));
        QCOMPARE(home->txtDeviceName->text(), QString::fromStdString(contents.deviceName));
        // The model by its name and the system it runs, from the backup's Info.plist.
        QCOMPARE(home->txtModel->text(), QString::fromUtf8("iPhone 6s \u00B7 iOS 9.3.5"));
        QVERIFY(home->txtModel->isVisibleTo(home) && home->titleModel->isVisibleTo(home));
        QCOMPARE(home->titleModel->text(), QStringLiteral("Type"));
        // After the folder is deleted, a rescan empties the table and shows the no-files message.
        std::filesystem::remove_all(folder);
        home->recoverFromMac();
        QCOMPARE(home->iTunesBackupTable->rowCount(), 0);
        QVERIFY(home->iTunesBackupNoFilesMessage->isVisible());
    }

    void refusesAFolderThatIsNoBackup() {
        MainMenu& w = f.application->window();
        QTemporaryDir plain;
        QString message;
        // Set up before findBackup, so the modal box it raises is answered with OK and its text is
        // captured.
        AnswerNextMessageBox(QStringLiteral("OK"), &message);
        w.homeScreen()->findBackup(plain.path());
        QCOMPARE(message, QStringLiteral("The folder you selected does not contain available iTunes "
                                         "backup files or has been corrupted!"));
        QVERIFY(!w.homeScreen()->deviceInfo());
        // The refused folder is still stored as the backup directory, even though no device info
        // is loaded.
        QCOMPARE(f.record.BACKUP_DIRECTORY.get(), plain.path().toStdString());
    }

    void deviceModeWithoutADevice() {
        MainMenu& w = f.application->window();
        InfoReaderViewController* home = w.homeScreen();
        // returnMainScreen selects tab 0, the device mode. With no device attached, deviceRecover
        // raises the "not found" box.
        home->returnMainScreen();
        QCOMPARE(home->selectedTab, 0);
        QVERIFY(home->viewDataReader->isVisible());
        QVERIFY(!home->btnDeviceRecover->isVisible());
        QVERIFY(home->txtTip1->isVisible());
        QString message;
        AnswerNextMessageBox(QStringLiteral("Close"), &message);
        home->deviceRecover();
        QCOMPARE(message, QStringLiteral("Device not Found, please reconnect"));
        // A selection of -1 maps to every type; selection 5 maps to photos and videos.
        QCOMPARE(InfoReaderViewController::convertToDataTypefromSelection(-1), DataType::DataTypeAll);
        QCOMPARE(InfoReaderViewController::convertToDataTypefromSelection(5), DataType::DataTypePhotosVideos);
    }

    // Every kind a scan reads can be chosen on its own, and the last entry, a scan of all of
    // them, says so in a few words and names each in its tip.
    void theScanTypeListOffersEveryKindAndNamesThemInItsLastEntry() {
        QComboBox* combo = f.application->window().homeScreen()->dataTypeCombo;
        // Each kind is paired with a word its combo text must contain. There are 15 kinds.
        const struct {
            DataType type;
            const char* caption;
        } kinds[] = {{DataType::DataTypeSMS, "Messages"},        {DataType::DataTypeContacts, "Contacts"},
                     {DataType::DataTypeCallHistory, "Calls"},   {DataType::DataTypeNotes, "Notes"},
                     {DataType::DataTypeInternetHistory, "Safari"}, {DataType::DataTypePhotosVideos, "Photos"},
                     {DataType::DataTypeWhatsApp, "WhatsApp"},  {DataType::DataTypeCalendar, "Calendar"},
                     {DataType::DataTypeIMessage, "iMessage"},  {DataType::DataTypeFaceTime, "FaceTime"},
                     {DataType::DataTypeApplications, "Applications"}, {DataType::DataTypeAccounts, "Accounts"},
                     {DataType::DataTypeMaps, "Maps"},          {DataType::DataTypeDictionary, "dictionary"},
                     {DataType::DataTypeKeychain, "Keychain"}};
        // One entry per kind plus the final "All data types" entry gives 16.
        QCOMPARE(combo->count(), static_cast<int>(std::size(kinds)) + 1);
        QCOMPARE(combo->itemText(combo->count() - 1), QStringLiteral("All data types"));
        const QString all = combo->itemData(combo->count() - 1, Qt::ToolTipRole).toString();
        QCOMPARE(InfoReaderViewController::convertToDataTypefromSelection(combo->count() - 1), DataType::DataTypeAll);
        for (const auto& kind : kinds) {
            // Converting a type to its selection and back must return the same type. The last
            // entry's tooltip must contain each kind's item text.
            const int at = InfoReaderViewController::selectionOfDataType(kind.type);
            QCOMPARE(InfoReaderViewController::convertToDataTypefromSelection(at), kind.type);
            QVERIFY2(combo->itemText(at).contains(QString::fromLatin1(kind.caption)), qPrintable(combo->itemText(at)));
            QVERIFY2(all.contains(combo->itemText(at)), qPrintable(all));
        }
    }

    // Two backups opened with Browse, the second one scanned: after "Start Scan" and OK the home
    // screen has that backup chosen still, so Enter scans it again, not the first one.
    void theBackupJustScannedStaysChosen() {
        MainMenu& w = f.application->window();
        QTemporaryDir backups;
        const std::filesystem::path folder(backups.path().toStdString());
        demo::DemoBackupOptions small = UiFixture::SmallDemoBackup();
        small.photos = 0;
        demo::WriteDemoBackup(folder / std::string(40, 'a'), small);
        // The second backup holds only plists written by BackupBuilder under a 40 'b' name, with a
        // newer model and system.
        testsupport::DeviceDetails other;
        other.deviceName = other.displayName = "Other iPhone";
        other.uniqueIdentifier = std::string(40, 'b');
        other.productType = "iPhone15,4";
        other.productVersion = "18.1";
        testsupport::BackupBuilder(folder / std::string(40, 'b')).writePlists(other);
        w.showScreen(ScreenState::ScreenHome);
        InfoReaderViewController* home = w.homeScreen();
        // Both folders are opened. The table gains two rows, and the details show the one opened
        // last.
        w.openBackupFolder(QString::fromStdString((folder / std::string(40, 'a')).string()));
        w.openBackupFolder(QString::fromStdString((folder / std::string(40, 'b')).string()));
        QCOMPARE(home->iTunesBackupTable->rowCount(), 2);
        QCOMPARE(home->txtDeviceName->text(), QStringLiteral("Other iPhone"));
        QCOMPARE(home->txtModel->text(), QString::fromUtf8("iPhone 15 \u00B7 iOS 18.1"));
        // Scans the second backup, waits for the report, then closes the dashboard before asking
        // to start over.
        home->fullRecover();
        QVERIFY(f.waitForReport());
        w.dashboard()->close();
        // "Start Scan", then OK.
        w.Notification1();
        // The dialog is looked up by object name and cast to its known type, then confirmed with
        // ok().
        auto* question = static_cast<Notification1WindowController*>(w.openDialog("Notification1WindowController"));
        QVERIFY(question);
        question->ok();
        QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenHome));
        QCOMPARE(home->iTunesBackupTable->rowCount(), 2);
        const auto chosen = home->iTunesBackupTable->selectionModel()->selectedRows();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(home->iTunesBackupTable->item(chosen.front().row(), 0)->text(), QStringLiteral("Other iPhone"));
        QCOMPARE(home->txtDeviceName->text(), QStringLiteral("Other iPhone"));
        // equivalent compares by file identity, so a differently spelled path to the same folder
        // still passes.
        QVERIFY(std::filesystem::equivalent(f.record.BACKUP_DIRECTORY.get(), folder / std::string(40, 'b')));
    }

    // Destroys the shared application after the last slot.
    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(HomeScreenTest)
#include "HomeScreenTest.moc"
