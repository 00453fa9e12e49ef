/*
 * Points a recovery at a backup file and starts it. With no file given, a dialog opened in the
 * window's mobile sync folder asks for a .plist; the folder holding the chosen file becomes the
 * record's backup directory. If device details are read from that backup, the scan starts with the
 * holder's data type; otherwise the user is asked whether to go on. Returns whether a recovery
 * went ahead.
 */
#include "ui/MacRecovery.h"

#include "app/ApplicationCore.h"
#include "app/DeviceBackup.h"
#include "app/DeviceDetails.h"
#include "app/DeviceRecoveryFlow.h"
#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DataType.h"
#include "ui/MainMenu.h"
#include "ui/TitleAdapters.h"

#include <QFileDialog>
#include <QFileInfo>

using TitleAdapters::ToQString;

bool MacRecovery(MainMenu& window, std::int32_t tag, const QString& chosenFile) {
    QString file = chosenFile;
    if (file.isEmpty()) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        QFileDialog panel(&window,
                          ToQString(texts.PanelChooseBackupFile().value_or(
                              "Choose a .plist file from one of your Backup folders to Recover data")),
                          QString::fromStdString(window.mobileSyncFolder()));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setNameFilter(ToQString(texts.PanelBackupFiles().value_or("Backup files")) +
                            QStringLiteral(" (Info.plist Manifest.plist *.plist)"));
        panel.setLabelText(QFileDialog::FileName, ToQString(texts.PanelFileName().value_or("File Name")));
        // Cancelling, or accepting with nothing selected, returns false before the record is
        // touched.
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return false;
        file = panel.selectedFiles().front();
    }
    const QFileInfo chosen(file);
    // A folder or a path that doesn't exist is refused.
    if (!chosen.isFile()) return false;

    BrimleyAppDelegate& record = window.record();
    // From here the record is changed even if reading the backup fails below.
    record.BACKUP_DIRECTORY.set(chosen.absolutePath().toStdString());
    record._RecoverMode = tag;
    record.RecoverType = 1;
    // The source is a backup folder: a new scan goes back to the backup choice.
    record._RecoverType = 1;
    if (window.core().deviceDetails().getInfoFromBackup()) {
        window.showScreen(ScreenState::ScreenInitialLoading);
        const auto holder = record.holder.get();
        window.startScan(holder ? holder->dataType() : DataType::DataTypeAll);
        return true;
    }
    LanguageConfig& texts = LanguageConfig::sharedObject();
    const std::size_t answer =
        window.alert({texts.AlertBackupFilesMissing().value_or(DeviceBackup::kMissingFilesQuestion), "",
                      {texts.CommonYes().value_or("Yes"), texts.CommonNo().value_or("No")}});
    // Index 0 is Yes; any other answer returns false.
    if (answer != 0) return false;
    window.flow().deviceBackup().continueToRecover();
    return true;
}
