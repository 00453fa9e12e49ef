#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/BackupUnlock.h"
#include "app/WorkingFolder.h"
#include "support/EncryptedBackupBuilder.h"
#include "ui/BackupPasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

// The window asks for an encrypted backup's password, unlocks it off the main thread and scans
// it as it scans the plain twin; a wrong password is asked for again, Cancel goes home.
class EncryptedBackupWindowTest : public QObject {
    Q_OBJECT
    UiFixture f;
    QTemporaryDir folder;

    std::filesystem::path plain() const { return std::filesystem::path(folder.path().toStdString()) / "plain"; }
    std::filesystem::path encrypted() const { return std::filesystem::path(folder.path().toStdString()) / "encrypted"; }

    BackupPasswordDialog* waitForDialog() {
        BackupPasswordDialog* dialog = nullptr;
        WaitFor([&] {
            dialog = f.application->window().findChild<BackupPasswordDialog*>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    void type(BackupPasswordDialog* dialog, const std::string& password) {
        dialog->passwordField()->setText(QString::fromStdString(password));
        QVERIFY(dialog->passwordField()->echoMode() == QLineEdit::Password);
        dialog->unlockButton()->click();
    }
    // The private folders below the working base other than the core's own working folder.
    std::size_t otherWorkingFolders() {
        const std::string base = f.application->core().workingBase();
        std::size_t others = 0;
        for (const auto& entry : std::filesystem::directory_iterator(base))
            if (entry.is_directory() && entry.path().string() != f.application->core().workingFolder().path()) ++others;
        return others;
    }

private slots:
    void initTestCase() {
        f.start();
        demo::DemoBackupOptions options = UiFixture::SmallDemoBackup();
        options.iOS10Layout = true;
        demo::WriteDemoBackup(plain(), options);
        testsupport::EncryptBackup(plain(), encrypted());
    }

    void aWrongPasswordIsAskedForAgainAndTheRightOneScans() {
        QVERIFY(f.scan(plain().string(), DataType::DataTypeCallHistory));
        const std::size_t calls = f.record.AllCallLogContent.size();
        const std::size_t deleted = f.record.AllDeletedCallLog.size();
        QVERIFY(calls > 0);

        f.startScan(encrypted().string(), DataType::DataTypeCallHistory);
        BackupPasswordDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        type(dialog, "not the password");
        QVERIFY(WaitFor([&] { return dialog->messageLabel()->isVisible(); }));
        QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("The password is wrong. Please enter it again."));
        QVERIFY(dialog->passwordField()->isEnabled());
        QVERIFY(dialog->passwordField()->text().isEmpty());
        QPointer<BackupPasswordDialog> gone(dialog);
        type(dialog, testsupport::EncryptionSettings{}.password);
        // The window answers while the keys are derived.
        QVERIFY(dialog->unlocking());
        QVERIFY(f.waitForReport());
        QVERIFY(WaitFor([&] { return gone.isNull(); }));
        QCOMPARE(f.record.AllCallLogContent.size(), calls);
        QCOMPARE(f.record.AllDeletedCallLog.size(), deleted);
        QVERIFY(f.application->core().unlockedBackup());
        // Another backup in its place takes the decrypted files away.
        f.application->core().setUnlockedBackup(nullptr);
        QCOMPARE(otherWorkingFolders(), std::size_t(0));
    }

    void enterUnlocksAndIsNotTakenForCancelWhileUnlocking() {
        f.startScan(encrypted().string(), DataType::DataTypeCallHistory);
        BackupPasswordDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        QPointer<BackupPasswordDialog> gone(dialog);
        dialog->activateWindow();
        dialog->passwordField()->setFocus();
        QTest::keyClicks(dialog->passwordField(), QString::fromStdString(testsupport::EncryptionSettings{}.password));
        QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->unlocking());
        // The field and Unlock wait disabled; Unlock stays the default button, and Cancel, where
        // the focus may have gone, never becomes one.
        QVERIFY(!dialog->passwordField()->isEnabled());
        QVERIFY(!dialog->unlockButton()->isEnabled());
        QVERIFY(dialog->unlockButton()->isDefault());
        QVERIFY(!dialog->cancelButton()->isDefault());
        QVERIFY(!dialog->cancelButton()->autoDefault());
        // A key press given to Cancel itself (the focus moved there) cancels nothing either.
        QTest::keyClick(dialog->cancelButton(), Qt::Key_Return);
        QVERIFY(!gone.isNull() && dialog->isVisible());
        QVERIFY(dialog->unlocking() || f.application->core().unlockedBackup());
        // An impatient second Enter, wherever the focus went meanwhile, cancels nothing.
        QWidget* focused = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(focused, Qt::Key_Enter);
        QVERIFY(!gone.isNull() && dialog->isVisible());
        QVERIFY(f.waitForReport());
        QVERIFY(WaitFor([&] { return gone.isNull(); }));
        QVERIFY(f.application->core().unlockedBackup());
        QVERIFY(f.record.AllCallLogContent.size() > 0);
        f.application->core().setUnlockedBackup(nullptr);
        QCOMPARE(otherWorkingFolders(), std::size_t(0));
    }

    // An encrypted backup of iOS 9 (Manifest.mbdb kept plain, files in the folder) is asked for
    // and scanned the same way, and gives what its plain twin gives.
    void anEncryptedBackupOfIOS9ScansAsItsPlainTwin() {
        const std::filesystem::path root(folder.path().toStdString());
        demo::WriteDemoBackup(root / "plain-ios9", UiFixture::SmallDemoBackup());
        testsupport::EncryptionSettings settings;
        settings.era = testsupport::EncryptionSettings::Era::IOS5To9;
        testsupport::EncryptBackup(root / "plain-ios9", root / "encrypted-ios9", settings);
        QVERIFY(f.scan((root / "plain-ios9").string(), DataType::DataTypeCallHistory));
        const std::size_t calls = f.record.AllCallLogContent.size();
        const std::size_t deleted = f.record.AllDeletedCallLog.size();
        QVERIFY(calls > 0);

        f.startScan((root / "encrypted-ios9").string(), DataType::DataTypeCallHistory);
        BackupPasswordDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        QPointer<BackupPasswordDialog> gone(dialog);
        type(dialog, settings.password);
        QVERIFY(f.waitForReport());
        QVERIFY(WaitFor([&] { return gone.isNull(); }));
        QCOMPARE(f.record.AllCallLogContent.size(), calls);
        QCOMPARE(f.record.AllDeletedCallLog.size(), deleted);
        QVERIFY(f.application->core().unlockedBackup());
        f.application->core().setUnlockedBackup(nullptr);
        QCOMPARE(otherWorkingFolders(), std::size_t(0));
    }

    // A backup whose file list decrypts to no database cannot be opened whatever the password:
    // the dialog says why in the unlocking's own words and asks again.
    void aDamagedBackupIsNamedWithItsReason() {
        const std::filesystem::path damaged = std::filesystem::path(folder.path().toStdString()) / "damaged";
        std::filesystem::copy(encrypted(), damaged, std::filesystem::copy_options::recursive);
        const std::filesystem::path list = damaged / "Manifest.db";
        QVERIFY(std::filesystem::exists(list));
        const auto size = std::filesystem::file_size(list);
        std::filesystem::resize_file(list, 0);
        std::filesystem::resize_file(list, size);  // as long as before, every byte zero
        f.startScan(damaged.string(), DataType::DataTypeCallHistory);
        BackupPasswordDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        QPointer<BackupPasswordDialog> gone(dialog);
        type(dialog, testsupport::EncryptionSettings{}.password);
        QVERIFY(WaitFor([&] { return dialog->messageLabel()->isVisible(); }));
        const QString shown = dialog->messageLabel()->text();
        QVERIFY2(shown.startsWith(QStringLiteral("The encrypted backup cannot be opened. (its Manifest.db is damaged: "
                                                 "once decrypted, ")),
                 qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral(")")));
        QVERIFY(dialog->passwordField()->isEnabled());
        QVERIFY(!f.application->core().unlockedBackup());
        dialog->cancelButton()->click();
        QVERIFY(WaitFor([&] { return gone.isNull(); }));
        QCOMPARE(otherWorkingFolders(), std::size_t(0));
    }

    void cancelGoesHomeAndLeavesNoDecryptedFile() {
        f.startScan(encrypted().string(), DataType::DataTypeCallHistory);
        BackupPasswordDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        QPointer<BackupPasswordDialog> gone(dialog);
        type(dialog, testsupport::EncryptionSettings{}.password);
        dialog->cancelButton()->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(f.application->window().homeScreen()->isVisible());
        QVERIFY(WaitFor([&] { return gone.isNull(); }));
        QVERIFY(!f.application->core().unlockedBackup());
        QVERIFY(!f.application->core().scanWorker().isRunning());
        QCOMPARE(otherWorkingFolders(), std::size_t(0));
    }
};

TORVANE_UI_TEST(EncryptedBackupWindowTest)
#include "EncryptedBackupWindowTest.moc"
