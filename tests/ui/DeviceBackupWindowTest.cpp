#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/DeviceBackup.h"
#include "app/ScanWorker.h"
#include "config/LanguageConfig.h"
#include "demo-backup/DemoBackup.h"
#include "device/MobileDeviceAccess.h"
#include "device/DeviceTestSupport.h"
#include "records/BrimleyAppDelegate.h"
#include "support/DeviceSimulator.h"
#include "support/EncryptedBackupBuilder.h"
#include "ui/BackupPasswordDialog.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"
#include "ui/TorvaneApplication.h"
#include "app/DeviceRecoveryFlow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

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

constexpr const char* kUdid = "d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4";

}  // namespace

// A backup of the connected device that is followed by no scan, started from the home screen's
// start button with the simulated device and the stand-in backup tool: whatever ended it, the
// window is back on a home screen that can start again.
class DeviceBackupWindowTest : public QObject {
    Q_OBJECT
    DeviceSimulator simulator;
    UiFixture f;
    QTemporaryDir dir;
    fs::path root;

    MainMenu& w() { return f.application->window(); }
    InfoReaderViewController* home() { return w().homeScreen(); }

private slots:
    void initTestCase() {
        root = dir.path().toStdString();
        demo::DemoBackupOptions small;
        small.messages = 6;
        small.contacts = 4;
        demo::WriteDemoBackup(root / "whole", small);
        demo::WriteDemoBackup(root / "without-info", small);
        fs::remove(root / "without-info" / "Info.plist");
        PointMultiplexerAt(simulator.socketPath());
        simulator.attach(TestPhone(kUdid, "Anna's iPhone"));
        f.start(std::nullopt, true);
        QVERIFY(WaitFor([&] { return f.record.isDeviceConnected.load(); }, 20000));
    }

    void aBackupWithoutAScanEndsOnAWorkingHomeScreen_data() {
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("button");
        QTest::newRow("the tool fails") << "3" << "whole" << DeviceBackup::kBackupFailedMessage << "Close";
        QTest::newRow("cancel at the passcode question")
            << "1" << "whole" << DeviceBackup::kPasscodeQuestion << "Cancel";
        QTest::newRow("no to the missing description files")
            << "0" << "without-info" << DeviceBackup::kMissingFilesQuestion << "No";
    }
    void aBackupWithoutAScanEndsOnAWorkingHomeScreen() {
        QFETCH(QString, statuses);
        QFETCH(QString, source);
        QFETCH(QString, alert);
        QFETCH(QString, button);
        SetStandIn("STATUSES", statuses.toStdString());
        SetStandIn("SOURCE", root / source.toStdString());
        const fs::path log = root / ("tool-" + source.toStdString() + "-" + statuses.toStdString() + ".log");
        SetStandIn("LOG", log);

        fs::remove_all(fs::path(w().mobileSyncFolder()) / kUdid);  // what an earlier row's tool wrote
        w().showScreen(ScreenState::ScreenHome);
        home()->returnMainScreen();
        QVERIFY(home()->btnDeviceRecover->isVisible());
        QString seen;
        AnswerNextMessageBox(button, &seen);
        home()->btnDeviceRecover->click();
        QVERIFY(home()->connecting());  // reading the device, then backing it up
        QVERIFY(!home()->btnItunes->isEnabled());
        QVERIFY(WaitFor([&] { return !seen.isEmpty(); }));
        QCOMPARE(seen, alert);
        QVERIFY(WaitFor([&] { return home()->isVisible(); }, 5000));

        // The home screen as before the backup: device mode, the start button and the data
        // type ready, both mode buttons usable, nothing of the backup shown, no countdown.
        QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenHome));
        QVERIFY(!w().countdownRunning());
        QCOMPARE(home()->selectedTab, 0);
        QVERIFY(home()->btnDeviceRecover->isVisible());
        QVERIFY(home()->btnDeviceRecover->isEnabled());
        QVERIFY(home()->dataTypeCombo->isVisible());
        QVERIFY(home()->btnIos->isEnabled());
        QVERIFY(home()->btnItunes->isEnabled());
        QVERIFY(!home()->progressBar->isVisible());
        QVERIFY(!home()->progressCircle->isVisible());
        QVERIFY(!home()->txtBackup->isVisible());
        QVERIFY(!f.application->core().scanWorker().isRunning());
        // The backup-folder mode opens and the device mode comes back.
        home()->btnItunes->click();
        QCOMPARE(home()->selectedTab, 1);
        home()->btnIos->click();
        QCOMPARE(home()->selectedTab, 0);
    }

    // A phone that encrypts its backups: the fresh backup's password is asked for; Cancel goes
    // home without a scan, the password unlocks and scans it.
    void anEncryptedDeviceBackupAsksForItsPassword() {
        demo::DemoBackupOptions small;
        small.messages = 6;
        small.contacts = 4;
        small.photos = 1;
        small.iOS10Layout = true;
        demo::WriteDemoBackup(root / "plain-ios10", small);
        testsupport::EncryptBackup(root / "plain-ios10", root / "encrypted");
        SetStandIn("STATUSES", "0");
        SetStandIn("SOURCE", root / "encrypted");
        SetStandIn("LOG", root / "tool-encrypted.log");
        const auto backUp = [&]() -> BackupPasswordDialog* {
            fs::remove_all(fs::path(w().mobileSyncFolder()) / kUdid);
            w().showScreen(ScreenState::ScreenHome);
            home()->returnMainScreen();
            home()->btnDeviceRecover->click();
            BackupPasswordDialog* dialog = nullptr;
            WaitFor([&] {
                dialog = w().findChild<BackupPasswordDialog*>();
                return dialog && dialog->isVisible();
            });
            return dialog;
        };
        BackupPasswordDialog* dialog = backUp();
        QVERIFY(dialog);
        dialog->cancelButton()->click();
        QVERIFY(WaitFor([&] { return home()->isVisible() && home()->btnDeviceRecover->isEnabled(); }, 5000));
        QVERIFY(!f.application->core().scanWorker().isRunning());

        dialog = backUp();
        QVERIFY(dialog);
        dialog->passwordField()->setText(QString::fromStdString(testsupport::EncryptionSettings{}.password));
        dialog->unlockButton()->click();
        QVERIFY(f.waitForReport());
        QVERIFY(f.record.AllSMSContent.size() > 0);
        f.application->core().setUnlockedBackup(nullptr);
    }

    // In German, a backup that the tool ends with a failure: the alert says in German what
    // happened and what to do, the tool's own words are its details, and behind it the page no
    // longer shows the backup's animation nor a piece of a sentence.
    void aFailedBackupIsToldInTheChosenLanguage() {
        ChooseLanguage(w(), QStringLiteral("Deutsch"));
        LanguageConfig& texts = LanguageConfig::sharedObject();
        SetStandIn("STATUSES", "255");
        SetStandIn("SOURCE", root / "whole");
        fs::remove_all(fs::path(w().mobileSyncFolder()) / kUdid);
        w().showScreen(ScreenState::ScreenHome);
        home()->returnMainScreen();
        QStringList said;
        QString details;
        bool busyBehind = true;
        QStringList fragments;
        OnNextMessageBox([&](QMessageBox* box) {
            said = QStringList{box->text(), box->informativeText()};
            details = box->detailedText();
            busyBehind = home()->progressBar->isVisible() || home()->progressCircle->isVisible();
            for (QLabel* label : home()->findChildren<QLabel*>())
                if (label->isVisible() && label->text() == QString::fromStdString(
                                              texts.ConnectDeviceControlViewIfConnectedDeviceNotRecognized1().value_or("-")))
                    fragments << label->objectName();
            box->buttons().front()->click();
        });
        home()->btnDeviceRecover->click();
        QVERIFY(WaitFor([&] { return !said.isEmpty(); }));
        QCOMPARE(said.value(0), QString::fromStdString(texts.AlertDeviceBackupFailed().value_or("-")));
        QCOMPARE(said.value(1), QString::fromStdString(texts.AlertDeviceBackupFailedHint().value_or("-")));
        QVERIFY(said.value(1) != QString::fromLatin1(DeviceBackup::kBackupFailedHint));
        QVERIFY2(details.contains(QStringLiteral("Backup Failed.")), qPrintable(details));
        QVERIFY(!busyBehind);
        QVERIFY2(fragments.isEmpty(), qPrintable(fragments.join(',')));
        QVERIFY(WaitFor([&] { return home()->btnDeviceRecover->isVisible() && home()->btnDeviceRecover->isEnabled(); }));
        ChooseLanguage(w(), QStringLiteral("English"));
    }

    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(DeviceBackupWindowTest)

// The device service (usbmuxd) does not run: the Connect page says so and how to start it,
// and once the service answers and a device is there, the page shows the device.
class DeviceServiceWindowTest : public QObject {
    Q_OBJECT
    UiFixture f;

    MainMenu& w() { return f.application->window(); }
    InfoReaderViewController* home() { return w().homeScreen(); }

private slots:
    void thePageSaysTheServiceIsNotRunning() {
        PointMultiplexerAt("");
        f.start(std::nullopt, true);
        w().showScreen(ScreenState::ScreenHome);
        home()->returnMainScreen();
        LanguageConfig& texts = LanguageConfig::sharedObject();
        QVERIFY(WaitFor([&] { return home()->txtService->isVisible(); }, 10000));
        QCOMPARE(home()->txtMessage->text(), QString::fromStdString(texts.DeviceServiceNotRunning().value_or("-")));
        QCOMPARE(home()->txtService->text(), QString::fromStdString(texts.DeviceServiceHowToStart().value_or("-")));
        QVERIFY(home()->txtService->text().contains(QStringLiteral("usbmuxd")));

        // The service starts where the program looks for it.
        DeviceSimulator simulator;
        PointMultiplexerAt(simulator.socketPath());
        simulator.attach(TestPhone(kUdid, "Anna's iPhone"));
        QVERIFY(WaitFor([&] { return f.record.isDeviceConnected.load(); }, 30000));
        QVERIFY(WaitFor([&] { return !home()->txtService->isVisible(); }, 5000));
        QCOMPARE(home()->txtMessage->text(),
                 QString::fromStdString(texts.DeviceConnectedControlViewMainTextPart1().value_or("-")));
        QVERIFY(home()->btnDeviceRecover->isVisible());
        f.application.reset();
    }
};

TORVANE_UI_TEST(DeviceServiceWindowTest)
// The device multiplexer ends while a device is listed: the device leaves the Connect page as
// soon as the multiplexer is found gone, and Start Scan says that no device is there rather
// than asking for the device's trust.
class DeviceGoneWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<DeviceSimulator> simulator = std::make_unique<DeviceSimulator>();
    UiFixture f;

    MainMenu& w() { return f.application->window(); }
    InfoReaderViewController* home() { return w().homeScreen(); }

private slots:
    void initTestCase() {
        PointMultiplexerAt(simulator->socketPath());
        simulator->attach(TestPhone(kUdid, "Fake iPhone 1"));
        f.start(std::nullopt, true);
        QVERIFY(WaitFor([&] { return f.record.isDeviceConnected.load(); }, 20000));
    }

    // Start Scan with a device that the multiplexer lists but that cannot be read: trust is
    // asked for only when the device answered and refused a session.
    void aFailedReadingSaysWhy() {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        const struct {
            const char* what;
            bool connects, paired;
            OptString message;
        } cases[] = {
            {"no connection", false, true, texts.AlertDeviceUnreachable()},
            {"not trusted", true, false, texts.AlertDeviceNotTrusted()},
        };
        for (const auto& c : cases) {
            simulator->answerConnects(c.connects ? -1 : 0);
            simulator->withDevice(kUdid, [&](SimulatedDevice& d) { d.paired = c.paired; });
            w().showScreen(ScreenState::ScreenHome);
            QStringList shown;
            AnswerNextMessageBoxKeeping(&shown);
            home()->deviceRecover();
            QVERIFY2(WaitFor([&] { return !shown.isEmpty(); }), c.what);
            QCOMPARE(shown.front(), QString::fromStdString(c.message.value_or("-")));
        }
        simulator->answerConnects(-1);
        simulator->withDevice(kUdid, [](SimulatedDevice& d) { d.paired = true; });
    }

    // The title bar names the device whose data the window is about: after a scan of a backup,
    // the Connect page names the connected device there and not the backup's; the backup page
    // names the backup again.
    void theTitleNamesTheConnectedDeviceOnTheConnectPage() {
        QTemporaryDir dir;
        const demo::DemoBackupContents backup =
            demo::WriteDemoBackup(fs::path(dir.path().toStdString()) / "backup", UiFixture::SmallDemoBackup());
        QVERIFY(backup.deviceName != "Fake iPhone 1");
        QVERIFY(f.scan(backup.folder.string(), DataType::DataTypeAll));
        w().dashboard()->close();
        QCOMPARE(w().lblDisplayname->text(), QString::fromStdString(backup.deviceName));
        w().btnNewScan->click();
        auto* question = static_cast<Notification1WindowController*>(w().openDialog("Notification1WindowController"));
        QVERIFY(question);
        question->btnOk->click();
        QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenHome));
        home()->btnIos->click();
        QVERIFY(WaitFor([&] { return home()->txtDevice->isVisible(); }));
        QCOMPARE(w().lblDisplayname->text(), QStringLiteral("Fake iPhone 1"));
        // Back on the home screen from elsewhere, still in device mode.
        w().showScreen(ScreenState::ScreenHome);
        QCOMPARE(w().lblDisplayname->text(), QStringLiteral("Fake iPhone 1"));
        w().openBackupFolder(QString::fromStdString(backup.folder.string()));
        QCOMPARE(w().lblDisplayname->text(), QString::fromStdString(backup.deviceName));
        home()->btnIos->click();
        QCOMPARE(w().lblDisplayname->text(), QStringLiteral("Fake iPhone 1"));
    }

    // The multiplexer takes requests to connect to the device and answers none: Start Scan
    // leaves the window free, says at once that it is connecting and offers Cancel, which
    // makes the page ready again; the reading's late answer then shows nothing.
    void aSilentDeviceLeavesTheWindowFree() {
        w().showScreen(ScreenState::ScreenHome);
        home()->returnMainScreen();
        QVERIFY(home()->btnDeviceRecover->isVisible());
        simulator->answerConnects(0);
        QStringList boxes;
        QTimer boxWatch;  // a box that shows is noted and closed, so nothing waits for a hand
        QObject::connect(&boxWatch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->buttons().front()->click();
            }
        });
        boxWatch.start(20);

        home()->btnDeviceRecover->click();
        QVERIFY(boxes.isEmpty());
        QVERIFY(home()->connecting());
        QVERIFY(home()->txtBackup->isVisible());
        QCOMPARE(home()->txtBackup->text(),
                 QString::fromStdString(LanguageConfig::sharedObject().DeviceConnecting().value_or("-")));
        QVERIFY(home()->progressCircle->isVisible());
        QVERIFY(home()->btnCancelConnect->isVisible());
        QVERIFY(!home()->btnDeviceRecover->isVisible());
        QVERIFY(!home()->btnItunes->isEnabled());
        QVERIFY(w().flow().deviceReading().running());

        home()->btnCancelConnect->click();
        QVERIFY(!home()->connecting());
        QVERIFY(home()->btnDeviceRecover->isVisible());
        QVERIFY(home()->btnDeviceRecover->isEnabled());
        QVERIFY(home()->btnItunes->isEnabled());
        QVERIFY(!home()->progressCircle->isVisible());
        QVERIFY(!home()->btnCancelConnect->isVisible());
        QVERIFY(WaitFor([&] { return !w().flow().deviceReading().running(); }));
        QTest::qWait(100);  // the reading's answer, were it still wanted
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));
        QVERIFY(!home()->connecting());
        simulator->answerConnects(-1);
    }

    void aDeviceLeavesWithItsMultiplexer() {
        w().showScreen(ScreenState::ScreenHome);
        home()->returnMainScreen();
        QVERIFY(WaitFor([&] { return home()->txtDevice->isVisible(); }));
        QCOMPARE(home()->txtDevice->text(), QStringLiteral("Fake iPhone 1"));
        const auto access = f.record.MobileDevice.get();
        QVERIFY(access && access->multiplexerAnswers());

        simulator.reset();
        // The first device-list question that finds no multiplexer takes its devices away.
        QVERIFY(WaitFor([&] { return !access->multiplexerAnswers(); }));
        QVERIFY(WaitFor([&] { return !f.record.isDeviceConnected.load() && access->devices().empty(); }, 1000));
        QVERIFY(!home()->txtDevice->isVisible());
        QVERIFY(!home()->btnDeviceRecover->isVisible());
        // The device that left is named no more.
        QCOMPARE(w().lblDisplayname->text(), QString());
        QStringList shown;
        AnswerNextMessageBoxKeeping(&shown);
        home()->deviceRecover();
        QVERIFY(WaitFor([&] { return !shown.isEmpty(); }));
        QCOMPARE(shown.front(), QString::fromStdString(*LanguageConfig::sharedObject().AlertDeviceNotFound()));
    }

    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(DeviceGoneWindowTest)
#include "DeviceBackupWindowTest.moc"
