/*
 * Checks the main window's start-up placement and panel picture, the home screen's mode buttons
 * and device and backup recovery, the photo caption, opening backups through .plist files, and the
 * status menu. The tests run in one program with a shared fixture, so each test returns the window
 * to the home screen or closes what it opened. A demo backup written once in initTestCase is
 * scanned by several tests. A simulated device connection is started first, and one test attaches
 * and detaches a phone on it.
 */
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/ApplicationCore.h"
#include "app/DeviceBackup.h"
#include "app/ScanWorker.h"
#include "app/WorkingFolder.h"
#include "config/LanguageConfig.h"
#include "demo-backup/DemoBackup.h"
#include "device/DeviceTestSupport.h"
#include "device/MobileDeviceAccess.h"
#include "records/Photo.h"
#include "support/DeviceSimulator.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MacRecovery.h"
#include "ui/MainMenu.h"

#include <QToolButton>
#include "ui/StatusMenu.h"
#include "ui/WindowStartup.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace {

// The identifier the simulated phone is attached under and later detached by.
constexpr const char* kUdid = "b1b2b3b4b5b6b7b8b9b0b1b2b3b4b5b6b7b8b9b0";

// The language text for a key, or an empty string when the key has no text.
QString Text(LanguageKey key) {
    return QString::fromStdString(LanguageConfig::sharedObject().text(key).value_or(""));
}

}  // namespace

// The window's start-up (panel picture, place on the screen), the home screen's mode pictures,
// its fast recovery and device reading, the photo caption, opening a backup by its files and
// the status menu.
class WindowPartsTest : public QObject {
    Q_OBJECT
    DeviceSimulator simulator;
    // Declared after the simulator, so it is built after it and destroyed before it.
    UiFixture f;
    QTemporaryDir dir;
    demo::DemoBackupContents contents;

    MainMenu& w() { return f.application->window(); }
    InfoReaderViewController* home() { return w().homeScreen(); }

    // Waits for the scan's report and closes the dashboard that shows it. A failed check here
    // returns only from this helper, not from the calling test.
    void waitForTheScanAndItsReport() {
        QVERIFY(f.waitForReport());
        w().dashboard()->close();
    }

private slots:
    void initTestCase() {
        // A small backup: enough messages for the SMS count checks and three photos for the full
        // scan to list.
        demo::DemoBackupOptions options;
        options.messages = 6;
        options.contacts = 4;
        options.photos = 3;
        contents = demo::WriteDemoBackup(std::filesystem::path(dir.path().toStdString()) / "backup", options);
        // Done before the program starts, so the device access it builds uses the simulator's
        // socket.
        PointMultiplexerAt(simulator.socketPath());
        f.start(std::nullopt, true);
    }

    // The title bar's buttons, which show only icons, have names a screen reader says.
    void titleBarButtonsHaveNames() {
        // Each button must have a spoken name, and its tooltip must be that same name.
        for (QToolButton* button : {w().btnMenu, w().btnMinimise, w().btnMaximise, w().btnClose}) {
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
            QCOMPARE(button->toolTip(), button->accessibleName());
        }
    }

    // Without a device the home screen is built in its disconnected look, but no device has
    // left: nothing says so.
    void buildingTheHomeScreenSendsNoDepartureEvent() {
        QVERIFY(home());
        QVERIFY(!home()->btnDeviceRecover->isVisible());
        QVERIFY(home()->txtTip1->isVisible());
        QVERIFY(!f.saw("message ConnectYourDeviceScreen"));
        QVERIFY(!f.saw("message DeviceConnectedScreen"));
    }

    // The window's actual top-left corner must equal the centred position computed for its frame
    // size.
    void theWindowStartsCentredOnItsScreen() {
        QScreen* screen = w().screen();
        QVERIFY(screen);
        QCOMPARE(w().frameGeometry().topLeft(),
                 WindowStartup::centredPosition(w().frameGeometry().size(), screen->availableGeometry()));
        using WindowStartup::centredPosition;
        // (1920-800)/2 = 560 and (1080-600)/2 = 240.
        QCOMPARE(centredPosition(QSize(800, 600), QRect(0, 0, 1920, 1080)), QPoint(560, 240));
        // Offsets from the screen's origin: 100+(1000-800)/2 = 200 and 30+(800-600)/2 = 130.
        QCOMPARE(centredPosition(QSize(800, 600), QRect(100, 30, 1000, 800)), QPoint(200, 130));
        // Larger than the screen: the title bar stays reachable.
        QCOMPARE(centredPosition(QSize(1200, 900), QRect(0, 24, 1024, 744)), QPoint(0, 24));
    }

    // "png" is a marker for writing a real picture, not the file's bytes. Other bytes are written
    // as they are, and an empty value writes no file.
    void thePanelPictureCanBeReplaced_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("custom");
        QTest::newRow("a readable picture") << QByteArray("png") << true;
        QTest::newRow("not a picture") << QByteArray("this is no picture") << false;
        QTest::newRow("no file") << QByteArray() << false;
    }
    void thePanelPictureCanBeReplaced() {
        QFETCH(QByteArray, file);
        QFETCH(bool, custom);
        QTemporaryDir program;
        const QString path = program.filePath(QString::fromLatin1(WindowStartup::kCustomPanelImage));
        // A solid colour, so the pixel in the middle shows whether this picture is the one
        // displayed.
        if (file == "png") {
            QImage picture(80, 40, QImage::Format_RGB32);
            picture.fill(QColor(200, 30, 40));
            QVERIFY(picture.save(path, "PNG"));
        } else if (!file.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        // The window looks for the custom picture in this folder.
        w().programFolder = program.path();
        w().showMainPanelImage();
        QCOMPARE(w().customPanelImage, custom);
        // A picture is shown in every case. When the file is missing or unreadable, the middle
        // pixel must differ from the custom colour.
        const QImage shown = w().imgRecoveryPanel->pixmap().toImage();
        QVERIFY(!shown.isNull());
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        QCOMPARE(middle == QColor(200, 30, 40), custom);
    }

    // Mode 0 is the device mode and mode 1 the backup mode. Hovering shows the button's hover
    // picture, and leaving shows its resting picture for the mode again.
    void theModeButtonsShowTheirHoverPictures_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("left");
        QTest::newRow("device button in device mode")
            << 0 << "btnIos" << "iphone-text-active-hover.png" << "iphone-current_03.png";
        QTest::newRow("device button in backup mode")
            << 1 << "btnIos" << "iphone-text-active-hover.png" << "iphone-active_03.png";
        QTest::newRow("backup button in device mode")
            << 0 << "btnItunes" << "itunes-current_03.png" << "itunes-active_03.png";
        QTest::newRow("backup button in backup mode")
            << 1 << "btnItunes" << "itunes-current_03.png" << "itunes-current_03.png";
    }
    void theModeButtonsShowTheirHoverPictures() {
        QFETCH(int, mode);
        QFETCH(QString, button);
        QFETCH(QString, entered);
        QFETCH(QString, left);
        // Sets the mode the row names before any picture is checked.
        if (mode == 0) home()->returnMainScreen(); else home()->recoverFromMac();
        QPushButton* control = button == QLatin1String("btnIos") ? home()->btnIos : home()->btnItunes;
        // At rest, the button of the current mode shows its "current" picture and the other button
        // its "active" one.
        QCOMPARE(InfoReaderViewController::modePicture(home()->btnIos),
                 mode == 0 ? QStringLiteral("iphone-current_03.png") : QStringLiteral("iphone-active_03.png"));
        QCOMPARE(InfoReaderViewController::modePicture(home()->btnItunes),
                 mode == 1 ? QStringLiteral("itunes-current_03.png") : QStringLiteral("itunes-active_03.png"));
        // The pointer's own events.
        QEvent enter(QEvent::Enter);
        // sendEvent delivers the event at once, so no real pointer movement is needed.
        QApplication::sendEvent(control, &enter);
        QCOMPARE(InfoReaderViewController::modePicture(control), entered);
        QVERIFY(!control->icon().isNull());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
        QCOMPARE(InfoReaderViewController::modePicture(control), left);
        // Back to device mode, so the next row and the next test start alike.
        home()->returnMainScreen();
    }

    void recoverFromDeviceWithoutADevice() {
        QString message;
        // The box is answered with Close, and its text is kept for the check below.
        AnswerNextMessageBox(QStringLiteral("Close"), &message);
        home()->recoverFromDevice();
        QCOMPARE(message, QStringLiteral("Device not Found, please Reconnect"));
        QVERIFY(f.saw("message RecoverFromDeviceScreen"));
        // Without a device no recovery type is set, and the button stays usable.
        QCOMPARE(f.record._RecoverType.load(), 0);
        QVERIFY(home()->btnDeviceRecover->isEnabled());
    }

    void recoverFromDeviceShowsTheDeviceReadyToScan() {
        // Attaching raises the connection flag from another thread, so the test polls for up to 20
        // seconds.
        simulator.attach(TestPhone(kUdid, "Anna's iPhone"));
        QVERIFY(WaitFor([&] { return f.record.isDeviceConnected.load(); }, 20000));
        QVERIFY(f.saw("message DeviceConnectedScreen"));
        home()->recoverFromDevice();
        // The device is read off the main thread; the page says that it connects meanwhile.
        QVERIFY(home()->connecting());
        QVERIFY(WaitFor([&] { return home()->viewRegisteredDevices->isVisible(); }, 20000));
        QVERIFY(!home()->viewDataReader->isVisible());
        QVERIFY(!home()->btnFindBackup->isVisible());
        QVERIFY(!home()->dataTypeCombo->isVisible());
        QCOMPARE(home()->txtDeviceName->text(), QStringLiteral("Anna's iPhone"));
        // The phone only has to appear in the first column of some row of the table.
        bool listed = false;
        for (int r = 0; r < home()->iTunesBackupTable->rowCount(); ++r)
            listed = listed || home()->iTunesBackupTable->item(r, 0)->text() == QStringLiteral("Anna's iPhone");
        QVERIFY(listed);
        QVERIFY(home()->btnFast->isVisible());
        QVERIFY(home()->btnFull->isVisible());
        // Detached again, so the later tests run without a device.
        simulator.detach(kUdid);
        QVERIFY(WaitFor([&] { return !f.record.isDeviceConnected.load(); }, 20000));
        QVERIFY(f.saw("message ConnectYourDeviceScreen"));
        home()->returnMainScreen();
    }

    // The fast recovery of a chosen backup reads the databases and examines no photo or video:
    // none is copied out of the backup's files, none is read from its photo library, and the
    // media lists stay empty.
    void fastRecoveryOfABackupCopiesNoPhotos() {
        w().showScreen(ScreenState::ScreenHome);
        w().openBackupFolder(QString::fromStdString(contents.folder.string()));
        QVERIFY(home()->btnFast->isVisible());
        QCOMPARE(home()->btnFast->text(), Text(LanguageKey::CommonFastScan));
        QCOMPARE(home()->btnFast->toolTip(), Text(LanguageKey::CommonFastScan));
        QVERIFY(home()->btnFast->isEnabled());
        // Chooses "all data" through the combo's index for that type.
        home()->dataTypeCombo->setCurrentIndex(InfoReaderViewController::selectionOfDataType(DataType::DataTypeAll));
        home()->btnFast->click();
        waitForTheScanAndItsReport();
        // The working folder's photo copies, which must stay empty after both scans.
        const QDir copies(QString::fromStdString(f.application->core().workingFolder().photosDirectory()));
        // 0 is checked here for the fast scan and 1 below for the full one.
        QCOMPARE(f.record._RecoverMode.load(), 0);
        QVERIFY(f.record.SMSCount.load() > 0);
        QVERIFY(copies.isEmpty());
        QCOMPARE(f.record.AllPhotos.size(), std::size_t{0});
        QCOMPARE(f.record.Photos.size(), std::size_t{0});
        QCOMPARE(f.record.DeletedPhotos.size(), std::size_t{0});
        QCOMPARE(f.record.Videos.size(), std::size_t{0});
        QCOMPARE(f.record._AllVideos.size(), std::size_t{0});
        // The full one lists them where the backup keeps them, and copies none.
        w().showScreen(ScreenState::ScreenHome);
        w().openBackupFolder(QString::fromStdString(contents.folder.string()));
        home()->btnFull->click();
        waitForTheScanAndItsReport();
        QCOMPARE(f.record._RecoverMode.load(), 1);
        QVERIFY(copies.isEmpty());
        QVERIFY(f.record.AllPhotos.size() > 0);
        for (const auto& photo : f.record.AllPhotos.snapshot())
            QVERIFY(photo->PhotoUrl()->rfind(contents.folder.string(), 0) == 0);
    }

    void thePhotoRefreshSetsTheCaption() {
        // One existing and two deleted photos in the lists. The found counts 4 and 3 are set
        // apart, so the caption shows shown/found as 2/3 and 1/4.
        std::vector<std::shared_ptr<Photo>> existing(1), deleted(2);
        for (auto& p : existing) p = std::make_shared<Photo>();
        for (auto& p : deleted) p = std::make_shared<Photo>();
        {
            // Both lists are replaced under the photos lock, so no reader sees one changed without
            // the other.
            std::lock_guard lock(f.record.photosLocked);
            f.record.Photos.replace(existing);
            f.record.DeletedPhotos.replace(deleted);
        }
        f.record.PhotosCount = 4;
        f.record.DeletedPhotosCount = 3;
        w().updatePhotosUI();
        QCOMPARE(w().lblPhotoCaption->text(), QStringLiteral("Showing 2/3 deleted photos & 1/4 existing photos."));
    }

    // A backup opened by its Info.plist is read and scanned at once.
    void openingABackupByItsInfoPlistScansIt() {
        const QString info = QString::fromStdString((contents.folder / "Info.plist").string());
        QVERIFY(QFileInfo::exists(info));
        // Cleared first, so the 1 checked after the scan can only come from opening the backup.
        f.record.RecoverType = 0;
        QVERIFY(MacRecovery(w(), 0, info));
        waitForTheScanAndItsReport();
        QCOMPARE(f.record.BACKUP_DIRECTORY.get(), contents.folder.string());
        QCOMPARE(f.record.RecoverType.load(), 1);
        QCOMPARE(f.record._RecoverMode.load(), 0);
        QVERIFY(f.record.SMSCount.load() > 0);
    }

    // A .plist file in a folder that is no backup: the question, and "No" starts nothing.
    void aPlistOutsideABackupAsksFirst() {
        QTemporaryDir plain;
        // A property-list name with content that is no property list, in a folder that is no
        // backup.
        const QString file = plain.filePath(QStringLiteral("Manifest.plist"));
        std::ofstream(file.toStdString()) << "not a property list";
        QString message;
        // "No" is queued before the call, and the question's text is kept for the check.
        AnswerNextMessageBox(QStringLiteral("No"), &message);
        QVERIFY(!MacRecovery(w(), 1, file));
        QCOMPARE(message, QString::fromLatin1(DeviceBackup::kMissingFilesQuestion));
        QVERIFY(!f.application->core().scanWorker().isRunning());
        // A file that is not there starts nothing and asks nothing.
        QVERIFY(!MacRecovery(w(), 1, plain.filePath(QStringLiteral("missing/Info.plist"))));
    }

    // Escape on that question declines: nothing starts.
    void escapeOnThePlistQuestionStartsNothing() {
        QTemporaryDir plain;
        const QString file = plain.filePath(QStringLiteral("Info.plist"));
        std::ofstream(file.toStdString()) << "not a property list";
        QString message;
        // Escape is pressed on the next box instead of a button being chosen.
        KeyOnNextMessageBox(Qt::Key_Escape, &message);
        QVERIFY(!MacRecovery(w(), 1, file));
        QCOMPARE(message, QString::fromLatin1(DeviceBackup::kMissingFilesQuestion));
        QVERIFY(!f.application->core().scanWorker().isRunning());
    }

    void theStatusMenuOffersTheWindowsEntries() {
        // The menu is deleted at the end of the test.
        QMenu* menu = buildStatusMenu(w());
        QStringList titles;
        // Separators are skipped, so exactly four titled entries must remain.
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) titles << action->text();
        QCOMPARE(titles.size(), 4);
        QCOMPARE(titles[0], QStringLiteral("Torvane"));
        // Only a prefix is checked, since the entry may carry more after the dialog title.
        QVERIFY(titles[1].startsWith(Text(LanguageKey::ChooseIOSBackupControlViewBrowseDialogTitle)));
        QCOMPARE(titles[2], Text(LanguageKey::MenuItemUserGuide));
        QCOMPARE(titles[3], Text(LanguageKey::MenuItemAbout));
        // The About entry is found by its object name and triggered directly.
        menu->findChild<QAction*>(QStringLiteral("statusAbout"))->trigger();
        QVERIFY(w().openDialog("AboutWindow"));
        w().openDialog("AboutWindow")->close();
        // The tray item exists exactly where the desktop has a tray.
        QSystemTrayIcon* item = activateStatusMenu(w());
        // The item exists if and only if the desktop has a tray. The test deletes the item it was
        // given.
        QCOMPARE(item != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
        delete item;
        delete menu;
    }

    // The program is torn down while the fixture and the simulator still exist.
    void cleanupTestCase() { f.application.reset(); }
};

// Defines the test's entry point. The moc include is needed because a Q_OBJECT class is declared
// in this .cpp file.
TORVANE_UI_TEST(WindowPartsTest)
#include "WindowPartsTest.moc"
