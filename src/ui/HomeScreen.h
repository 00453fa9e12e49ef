#pragma once

#include "app/DeviceReading.h"
#include "app/KnownDevices.h"
#include "records/DeviceInfo.h"
#include "records/DataType.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

class MainMenu;
class DeviceInfo;

// The home screen: where every recovery starts. In device mode it shows the connected device
// (or the prompt to connect one) and backs the device up before the scan; in backup-folder
// mode it lists the backups in the MobileSync folder, lets the user browse for another one,
// and scans the chosen backup. Both modes share the list of known devices and the details
// panel. Main thread only.
class InfoReaderViewController : public QWidget {
public:
    explicit InfoReaderViewController(MainMenu& window, QWidget* parent = nullptr);

    // ---- Device mode ----
    void deviceConnected();
    void deviceDisconnected();
    // Start Scan in device mode: reads the device off the main thread (the page shows that it
    // is connecting, with Cancel), then backs it up and scans it.
    void deviceRecover();
    // Cancel while the device is read: the page is ready to start again.
    void cancelConnecting();
    // Whether the page waits for the device's answer.
    bool connecting() const { return connecting_; }
    void fullRecover();
    void fastRecover();
    void doBackupFromDevice();
    void setDataTypeHolder();
    static DataType convertToDataTypefromSelection(int index);
    // The combo's item of a data type (that of all types for one it does not list).
    static int selectionOfDataType(DataType type);
    // What the window says of a folder that holds no usable backup, in the chosen language.
    static std::string NotABackupMessage();
    void backUpFromDeviceComplete();
    void enableActions(bool enable);
    void returnMainScreen();
    void updateUI();
    void showRecoverView();
    // Reads the connected device and shows it with the known devices, ready for a fast or full
    // recovery; without a device, says that none was found.
    void recoverFromDevice();

    // ---- Backup-folder mode ----
    void recoverFromMac();
    // The browse choice; with a folder given, that folder as if chosen in the panel.
    void findBackup(const QString& chosen = QString());
    void reloadData();
    // Selects the row (the first when it is not one) and shows its backup.
    void setTableSelection(int row = 0);
    void showDeviceInfo();
    void expandInfo(bool on);
    void tableViewSelectionDidChange();

    // ---- Texts ----
    void setLanguageForOutlates();

    // ---- Hover pictures of the two mode buttons ("btnIos", "btnItunes") ----
    void mouseEntered(const QString& button);
    void mouseExited(const QString& button);
    // The picture a mode button shows (its file name).
    static QString modePicture(const QPushButton* button);

    int selectedTab = 0;
    const DeviceInfo* deviceInfo() const { return _deviceInfo.get(); }
    const KnownDevices& knownDevices() const { return known_; }

    // Outlets.
    QWidget *viewDataReader, *viewRegisteredDevices;
    // txtService says how to start the device service while it does not answer.
    QLabel *imgPhone, *txtService, *txtMessage, *txtConnected, *txtDevice, *txtTip1, *txtTip2, *img2,
        *imgQuestion, *lblLine, *scanLabel, *txtBackup, *txtSelect1, *txtSelect2,
        *lblSelectBackupFromList, *lblSelectBackupFromHDD, *iTunesBackupNoFilesMessage;
    // txtModel: the model by its name and the system it runs ("iPhone 15 · iOS 18.1").
    QLabel *txtDeviceID, *txtDeviceName, *txtModel, *txtDisplayName, *txtSerialNumber, *txtIMEI,
        *txtPhoneNumber, *titleDeviceID, *titleDeviceName, *titleModel, *titleDisplayName,
        *titleSerialNumber, *titleIMEI, *titlePhoneNumber;
    QPushButton *btnPleaseClickTip, *btnDeviceRecover, *btnFast, *btnFull, *btnFindBackup,
        *btnBrowseBackup, *iTunesBackupScanButton, *btnIos, *btnItunes, *btnCancelConnect;
    QToolButton* btnDisclosure;
    QComboBox* dataTypeCombo;
    QProgressBar *progressBar, *progressCircle;
    QTableWidget* iTunesBackupTable;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter (or Return) presses the shown scan button of the mode, unless a button has focus.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // That no device was found, with the "Close" button.
    void alertDeviceNotFound(const std::string& message);
    QWidget* buildDevicePanel();
    // Reads the connected device off the main thread and then runs `then` with whether its
    // details are usable (a failure said already); without a device says so. Whether it reads.
    bool readConnectedDevice(std::function<void(bool)> then);
    void deviceRead(DeviceReading::Result result, const std::function<void(bool)>& then);
    void showConnecting(bool on);
    // Whether the device service (usbmuxd) is listened to and does not answer.
    bool deviceServiceDown() const;
    // The page says so while it does not answer.
    void showServiceState();
    // The look without a connected device (deviceDisconnected without its event).
    void showDisconnected();
    // The title bar names the device the page is about: on the Connect page the connected
    // device (nothing without one), on the backup page the backup chosen.
    void showNameInTitle();
    void setModePicture(QPushButton* button, const QString& picture);
    QWidget* buildBackupPanel();
    void fillDataTypeCombo();
    // After a reading of the device (false) or of a backup folder (true): the list rules.
    void afterReading(bool fromBackup);
    void refreshTable();
    void refreshModeButtons();
    // Checks the backup before its scan starts; false, with the reason shown, when it cannot be
    // scanned.
    bool backupCanBeScanned(DataType type);

    MainMenu& window_;
    std::shared_ptr<const DeviceInfo> _deviceInfo;
    KnownDevices known_;
    bool fillingTable_ = false;
    bool connecting_ = false;
    bool serviceDown_ = false;
};
