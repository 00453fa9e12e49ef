/*
 * Builds and drives the home page where a scan begins, in two modes: a connected device
 * (`selectedTab` 0) and a backup folder (`selectedTab` 1). The constructor builds both panels; the
 * mode buttons switch between them through `returnMainScreen` and `recoverFromMac`. In device
 * mode, `readConnectedDevice` asks a worker for the device and `deviceRead` takes the answer
 * before `fullRecover` or `fastRecover` starts. In backup mode, folders are read into `known_`,
 * shown in the table, and the selected row is copied through `_deviceInfo` into the shared
 * record's `deviceInfo` and `BACKUP_DIRECTORY`. Record fields `_RecoverType` (0 device, 1 backup)
 * and `_RecoverMode` tell the later scan what was chosen. `enableActions` locks the page's buttons
 * while work runs.
 */
#include "ui/HomeScreen.h"

#include "app/AnalyticsEvents.h"
#include "app/ApplicationCore.h"
#include "app/BackupFolderCheck.h"
#include "app/DeviceDetails.h"
#include "app/DeviceReading.h"
#include "app/DeviceRecoveryFlow.h"
#include "app/ScanWorker.h"
#include "config/LanguageConfig.h"
#include "device/AMDevice.h"
#include "device/MobileDeviceAccess.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "ui/BackupPasswordDialog.h"
#include "ui/MainMenu.h"
#include "ui/NamedWidgets.h"
#include "ui/TitleAdapters.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

using TitleAdapters::ApplyTitle;
using TitleAdapters::kWhite;
using TitleAdapters::SetText;
using TitleAdapters::ToQString;
namespace TH = TitleHelpers;

using NamedWidgets::Button;

namespace {

// Labels here do not wrap unless asked to.
QLabel* Label(QWidget* parent, const char* name, bool wrap = false) {
    // Forwards to the shared helper with wrapping off by default. Callers pass `true` for
    // multi-line texts such as messages.
    return NamedWidgets::Label(parent, name, wrap);
}

// The combo's items, in order, and the data type each stands for.
constexpr DataType kComboTypes[] = {
    DataType::DataTypeSMS,      DataType::DataTypeContacts,        DataType::DataTypeCallHistory,
    DataType::DataTypeNotes,    DataType::DataTypeInternetHistory, DataType::DataTypePhotosVideos,
    DataType::DataTypeWhatsApp, DataType::DataTypeCalendar,        DataType::DataTypeIMessage,
    DataType::DataTypeFaceTime, DataType::DataTypeApplications,    DataType::DataTypeAccounts,
    DataType::DataTypeMaps,     DataType::DataTypeDictionary,      DataType::DataTypeKeychain,
    DataType::DataTypeAll,
};
// Index of the last entry, `DataTypeAll` (15 of 16). `DataTypeAll` must stay last, because
// `fillDataTypeCombo` appends the "all" item after the fifteen named items.
constexpr int kAllIndex = static_cast<int>(std::size(kComboTypes)) - 1;

}  // namespace

// Order matters here. Both panels must be built before the tab order and the texts are set,
// because those steps use the panels' widgets. `setLanguageForOutlates` fills the combo before the
// index is set to "all".
InfoReaderViewController::InfoReaderViewController(MainMenu& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    setObjectName("InfoReaderViewController");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);

    auto* modes = new QHBoxLayout;
    btnIos = Button(this, "btnIos");
    btnItunes = Button(this, "btnItunes");
    // Both mode buttons are checkable, so `refreshModeButtons` can show which mode is current.
    for (QPushButton* mode : {btnIos, btnItunes}) {
        mode->setCheckable(true);
        mode->setProperty("mode", true);
        mode->setIconSize(QSize(28, 28));
        mode->setMinimumHeight(48);
        modes->addWidget(mode, 1);
    }
    connect(btnIos, &QPushButton::clicked, this, [this] { returnMainScreen(); });
    connect(btnItunes, &QPushButton::clicked, this, [this] { recoverFromMac(); });
    // Hover over either mode button swaps its picture through `eventFilter`.
    btnIos->installEventFilter(this);
    btnItunes->installEventFilter(this);
    layout->addLayout(modes);

    viewDataReader = buildDevicePanel();
    viewRegisteredDevices = buildBackupPanel();
    layout->addWidget(viewDataReader, 1);
    layout->addWidget(viewRegisteredDevices, 1);

    // The data-type choice serves both modes.
    auto* choice = new QHBoxLayout;
    scanLabel = Label(this, "scanLabel");
    dataTypeCombo = new QComboBox(this);
    dataTypeCombo->setObjectName("dataTypeCombo");
    dataTypeCombo->setMinimumWidth(260);
    choice->addStretch();
    choice->addWidget(scanLabel);
    choice->addWidget(dataTypeCombo);
    choice->addStretch();
    layout->addLayout(choice);
    // Tab walks the mode, the list, Browse, the data type and then the scan button.
    iTunesBackupTable->setTabKeyNavigation(false);
    QWidget::setTabOrder(btnBrowseBackup, dataTypeCombo);
    QWidget::setTabOrder(dataTypeCombo, iTunesBackupScanButton);
    // A focused button takes Enter itself.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);

    // Start-up.
    setLanguageForOutlates();
    // The name, serial and phone rows stay hidden until the disclosure button expands them.
    for (QWidget* hidden : {static_cast<QWidget*>(txtDisplayName), static_cast<QWidget*>(txtSerialNumber),
                            static_cast<QWidget*>(txtPhoneNumber), static_cast<QWidget*>(titleDisplayName),
                            static_cast<QWidget*>(titleSerialNumber), static_cast<QWidget*>(titlePhoneNumber),
                            static_cast<QWidget*>(txtTip2), static_cast<QWidget*>(img2)})
        hidden->hide();
    dataTypeCombo->setCurrentIndex(kAllIndex);
    viewRegisteredDevices->hide();
    progressBar->hide();
    progressCircle->hide();
    txtBackup->hide();
    // A device already connected shows at once (and is announced once); without one the
    // screen only looks disconnected: nothing has left.
    if (window_.record().isDeviceConnected) {
        deviceConnected();
    } else {
        showDisconnected();
    }
    // Always starts in device mode, whichever of the two branches ran.
    returnMainScreen();
    // Whether the device service answers is asked of the device list's own thread; the page
    // looks at its answer now and then.
    auto* serviceWatch = new QTimer(this);
    connect(serviceWatch, &QTimer::timeout, this, [this] { showServiceState(); });
    serviceWatch->start(500);
    showServiceState();
}

// Down only when the device access object exists, is subscribed, its multiplexer does not answer,
// and no device is connected. A connected device always counts as a running service.
bool InfoReaderViewController::deviceServiceDown() const {
    const auto access = window_.record().MobileDevice.get();
    return access && access->subscribed() && !access->multiplexerAnswers() && !window_.record().isDeviceConnected;
}

// Acts only when the down state flips. On a flip it rewrites the how-to line and the main message:
// service not running, device connected, or connect a device, in that order of precedence.
void InfoReaderViewController::showServiceState() {
    const bool down = deviceServiceDown();
    if (down == serviceDown_) return;
    serviceDown_ = down;
    LanguageConfig& texts = LanguageConfig::sharedObject();
    SetText(txtService, texts.DeviceServiceHowToStart());
    txtService->setVisible(down);
    if (down)
        SetText(txtMessage, texts.DeviceServiceNotRunning());
    else
        SetText(txtMessage, window_.record().isDeviceConnected ? texts.DeviceConnectedControlViewMainTextPart1()
                                                               : texts.ConnectDeviceControlViewTitle());
}

// Builds the device panel from top to bottom, with stretches above and below to centre it
// vertically. The busy indicators, the Cancel button and the service line start hidden;
// `showConnecting`, `doBackupFromDevice` and `showServiceState` show them.
QWidget* InfoReaderViewController::buildDevicePanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("viewDataReader");
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(10);
    imgPhone = Label(panel, "imgPhone");
    imgPhone->setAlignment(Qt::AlignCenter);
    txtMessage = Label(panel, "txtMessage", true);
    txtMessage->setAlignment(Qt::AlignCenter);
    txtMessage->setProperty("heading", true);
    txtService = Label(panel, "txtService", true);
    txtService->setAlignment(Qt::AlignCenter);
    txtService->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtService->hide();
    txtConnected = Label(panel, "txtConnected");
    txtDevice = Label(panel, "txtDevice");
    txtConnected->setProperty("good", true);
    auto* connectedRow = new QHBoxLayout;
    connectedRow->addStretch();
    connectedRow->addWidget(txtConnected);
    connectedRow->addWidget(txtDevice);
    connectedRow->addStretch();
    auto* tipRow = new QHBoxLayout;
    imgQuestion = Label(panel, "imgQuestion");
    imgQuestion->setPixmap(window_.icon("help").pixmap(18, 18));
    txtTip1 = Label(panel, "txtTip1");
    btnPleaseClickTip = Button(panel, "btnPleaseClickTip");
    btnPleaseClickTip->setProperty("link", true);
    btnPleaseClickTip->setCursor(Qt::PointingHandCursor);
    lblLine = Label(panel, "lblLine");
    tipRow->addStretch();
    tipRow->addWidget(imgQuestion);
    tipRow->addWidget(txtTip1);
    tipRow->addWidget(btnPleaseClickTip);
    tipRow->addWidget(lblLine);
    tipRow->addStretch();
    connect(btnPleaseClickTip, &QPushButton::clicked, this, [this] { window_.showHintPopup(); });
    auto* tip2Row = new QHBoxLayout;
    img2 = Label(panel, "img2");
    img2->setPixmap(window_.icon("help").pixmap(18, 18));
    txtTip2 = Label(panel, "txtTip2", true);
    tip2Row->addStretch();
    tip2Row->addWidget(img2);
    tip2Row->addWidget(txtTip2);
    tip2Row->addStretch();
    txtBackup = Label(panel, "txtBackup");
    txtBackup->setAlignment(Qt::AlignCenter);
    progressBar = new QProgressBar(panel);
    progressBar->setObjectName("progressBar");
    // A range of 0 to 0 makes Qt show a busy indicator with no percentage.
    progressBar->setRange(0, 0);
    progressBar->setTextVisible(false);
    progressCircle = new QProgressBar(panel);
    progressCircle->setObjectName("progressCircle");
    progressCircle->setRange(0, 0);
    progressCircle->setTextVisible(false);
    progressCircle->setMaximumWidth(60);
    btnDeviceRecover = Button(panel, "btnDeviceRecover");
    btnDeviceRecover->setProperty("primary", true);
    btnDeviceRecover->setMinimumSize(220, 44);
    connect(btnDeviceRecover, &QPushButton::clicked, this, [this] { deviceRecover(); });
    btnCancelConnect = Button(panel, "btnCancelConnect");
    btnCancelConnect->setMinimumSize(160, 36);
    btnCancelConnect->hide();
    connect(btnCancelConnect, &QPushButton::clicked, this, [this] { cancelConnecting(); });

    layout->addStretch();
    layout->addWidget(imgPhone);
    layout->addWidget(txtMessage);
    layout->addWidget(txtService);
    layout->addLayout(connectedRow);
    layout->addWidget(txtBackup);
    layout->addWidget(progressBar);
    layout->addWidget(progressCircle, 0, Qt::AlignHCenter);
    layout->addWidget(btnDeviceRecover, 0, Qt::AlignHCenter);
    layout->addWidget(btnCancelConnect, 0, Qt::AlignHCenter);
    layout->addLayout(tipRow);
    layout->addLayout(tip2Row);
    layout->addStretch();
    return panel;
}

// Builds the backup panel. The list of known backups sits on the left (grid column 0, stretch 3),
// the details of the chosen one on the right (column 1, stretch 2, spanning the table and its "no
// backups" line). Browse is below the list; Fast and Start Scan are below the details.
QWidget* InfoReaderViewController::buildBackupPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("viewRegisteredDevices");
    auto* layout = new QGridLayout(panel);
    layout->setHorizontalSpacing(18);
    lblSelectBackupFromList = Label(panel, "lblSelectBackupFromList");
    lblSelectBackupFromList->setProperty("heading", true);
    iTunesBackupTable = new QTableWidget(0, 3, panel);
    iTunesBackupTable->setObjectName("iTunesBackupTable");
    iTunesBackupTable->verticalHeader()->setVisible(false);
    // Every column shows whole at the window's smallest size, in every language: the serial
    // number and the date take what their texts and captions need, the name the rest (elided
    // when it must be).
    QHeaderView* columns = iTunesBackupTable->horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    columns->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    iTunesBackupTable->setWordWrap(false);
    iTunesBackupTable->setTextElideMode(Qt::ElideRight);
    iTunesBackupTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    iTunesBackupTable->setSelectionMode(QAbstractItemView::SingleSelection);
    iTunesBackupTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Selecting a row is the only way the details follow the list. `fillingTable_` mutes this
    // handler while the code itself selects rows.
    connect(iTunesBackupTable, &QTableWidget::itemSelectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    iTunesBackupNoFilesMessage = Label(panel, "iTunesBackupNoFilesMessage", true);
    iTunesBackupNoFilesMessage->setAlignment(Qt::AlignCenter);

    auto* details = new QWidget(panel);
    details->setObjectName("detailsPanel");
    auto* form = new QGridLayout(details);
    // Adds one title–value pair at grid row `at`. The title goes in column 0 and the value in
    // column 1, where it wraps and can be selected with the mouse.
    const auto row = [&](QLabel*& title, QLabel*& value, const char* titleName, const char* name, int at) {
        title = Label(details, titleName);
        title->setProperty("dim", true);
        value = Label(details, name, true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addWidget(title, at, 0, Qt::AlignTop);
        form->addWidget(value, at, 1);
    };
    row(titleDeviceName, txtDeviceName, "titleDeviceName", "txtDeviceName", 0);
    row(titleModel, txtModel, "titleModel", "txtModel", 1);
    row(titleDeviceID, txtDeviceID, "titleDeviceID", "txtDeviceID", 2);
    row(titleIMEI, txtIMEI, "titleIMEI", "txtIMEI", 3);
    // Rows 4 to 6 form the part that `expandInfo` shows and hides.
    row(titleDisplayName, txtDisplayName, "titleDisplayName", "txtDisplayName", 4);
    row(titleSerialNumber, txtSerialNumber, "titleSerialNumber", "txtSerialNumber", 5);
    row(titlePhoneNumber, txtPhoneNumber, "titlePhoneNumber", "txtPhoneNumber", 6);
    btnDisclosure = new QToolButton(details);
    btnDisclosure->setObjectName("btnDisclosure");
    btnDisclosure->setCheckable(true);
    btnDisclosure->setArrowType(Qt::RightArrow);
    btnDisclosure->setAutoRaise(true);
    connect(btnDisclosure, &QToolButton::toggled, this, [this](bool on) { expandInfo(on); });
    form->addWidget(btnDisclosure, 7, 0);
    // The stretch on row 8 keeps the rows packed at the top of the details.
    form->setRowStretch(8, 1);
    form->setColumnStretch(1, 1);

    lblSelectBackupFromHDD = Label(panel, "lblSelectBackupFromHDD");
    btnBrowseBackup = Button(panel, "btnBrowseBackup");
    // `findBackup` copies this tag into `_RecoverMode`, so a backup opened with Browse gets mode
    // 1.
    btnBrowseBackup->setProperty("tag", 1);
    // `btnFindBackup` and `btnFull` are further names for the Browse and Start Scan buttons.
    // Hiding or enabling one name acts on the same widget.
    btnFindBackup = btnBrowseBackup;
    txtSelect1 = Label(panel, "txtSelect1");
    txtSelect2 = Label(panel, "txtSelect2");
    connect(btnBrowseBackup, &QPushButton::clicked, this, [this] { findBackup(); });
    iTunesBackupScanButton = Button(panel, "iTunesBackupScanButton");
    iTunesBackupScanButton->setProperty("primary", true);
    iTunesBackupScanButton->setMinimumSize(200, 40);
    connect(iTunesBackupScanButton, &QPushButton::clicked, this, [this] { fullRecover(); });
    btnFull = iTunesBackupScanButton;
    // Fast recovery: the databases only, without photos and videos. Shown with the details of
    // a device or backup.
    btnFast = Button(panel, "btnFast");
    btnFast->setMinimumHeight(40);
    btnFast->hide();
    connect(btnFast, &QPushButton::clicked, this, [this] { fastRecover(); });
    // Rows inside the grid set their own spacing: the grid's differs across and down, so it
    // gives them none.
    auto* scanButtons = new QHBoxLayout;
    scanButtons->setSpacing(10);
    scanButtons->addStretch();
    scanButtons->addWidget(btnFast);
    scanButtons->addWidget(iTunesBackupScanButton);

    auto* browse = new QHBoxLayout;
    browse->setSpacing(10);
    browse->addWidget(lblSelectBackupFromHDD);
    browse->addWidget(btnBrowseBackup);
    browse->addStretch();

    layout->addWidget(lblSelectBackupFromList, 0, 0, 1, 2);
    layout->addWidget(iTunesBackupTable, 1, 0);
    layout->addWidget(iTunesBackupNoFilesMessage, 2, 0);
    layout->addWidget(details, 1, 1, 2, 1);
    layout->addLayout(browse, 3, 0);
    layout->addLayout(scanButtons, 3, 1);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    layout->setRowStretch(1, 1);
    return panel;
}

// Rebuilds the items in the order of `kComboTypes`: fifteen named types, then "all". `clear()`
// loses the selection, so the index is saved first and restored at the end. On the first fill the
// combo is empty, `current` is -1, and the index becomes `kAllIndex`, 15.
void InfoReaderViewController::fillDataTypeCombo() {
    LanguageConfig& texts = LanguageConfig::sharedObject();
    const int current = dataTypeCombo->currentIndex();
    const QString photosVideos = ToQString(texts.CommonPhotos()) + " / " + ToQString(texts.CommonVideos());
    const QStringList items = {ToQString(texts.CommonMessages()), ToQString(texts.CommonContacts()),
                               ToQString(texts.CommonCalls()),    ToQString(texts.CommonNotes()),
                               ToQString(texts.CommonSafari()),   photosVideos,
                               ToQString(texts.CommonWhatsApp()), ToQString(texts.CommonCalendar()),
                               ToQString(texts.TabIMessage()),    ToQString(texts.TabFaceTime()),
                               ToQString(texts.TabApplications()), ToQString(texts.TabAccounts()),
                               ToQString(texts.TabMaps()),        ToQString(texts.TabUserDictionary()),
                               ToQString(texts.TabKeychain())};
    dataTypeCombo->clear();
    dataTypeCombo->addItems(items);
    // The scan of every type says so in a few words; its tip names each type.
    const QString all = ToQString(texts.HomeAllDataTypes());
    dataTypeCombo->addItem(all);
    // Only the "all" item gets a tooltip: the fifteen names joined with commas.
    dataTypeCombo->setItemData(kAllIndex, items.join(QStringLiteral(", ")), Qt::ToolTipRole);
    // Every item stands whole, in the box and in its list, in every language.
    dataTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    int widest = 0;
    for (const QString& item : items + QStringList{all})
        widest = std::max(widest, dataTypeCombo->fontMetrics().horizontalAdvance(item));
    // The popup list is widened to the widest text plus 24 px, so long translations show whole in
    // the open list as well.
    dataTypeCombo->view()->setMinimumWidth(widest + 24);
    dataTypeCombo->setCurrentIndex(current < 0 ? kAllIndex : current);
}

// Writes every text on the page from the current language, then refills the combo, which keeps the
// chosen type. The main message uses the same precedence as `showServiceState`. While connecting,
// `txtBackup` keeps the connecting text instead of the start-scan text.
void InfoReaderViewController::setLanguageForOutlates() {
    LanguageConfig& texts = LanguageConfig::sharedObject();
    SetText(txtMessage, serviceDown_                            ? texts.DeviceServiceNotRunning()
                        : window_.record().isDeviceConnected ? texts.DeviceConnectedControlViewMainTextPart1()
                                                             : texts.ConnectDeviceControlViewTitle());
    SetText(txtService, texts.DeviceServiceHowToStart());
    SetText(txtConnected, texts.DeviceConnectedControlViewConnected());
    SetText(txtTip1, texts.ConnectDeviceControlViewIfConnectedDeviceNotRecognized());
    SetText(lblLine, texts.ConnectDeviceControlViewIfConnectedDeviceNotRecognized1());
    SetText(txtTip2, texts.ConnectDeviceControlViewIfConnectedDeviceNotRecognized1());
    StyledTitle click = TH::setButtonTitleFor(texts.ConnectDeviceControlViewClickHere(),
                                              TitleColor{43, 160, 225, 255}, 16.0f, true);
    ApplyTitle(btnPleaseClickTip, click);
    TitleAdapters::SizeAsSentence(btnPleaseClickTip, txtTip1);
    SetText(txtBackup, texts.StartDeviceScan());
    SetText(lblSelectBackupFromList, texts.ChooseIOSBackupControlViewTitle());
    SetText(lblSelectBackupFromHDD, texts.ChooseIOSBackupControlViewSelectBackupManualyText());
    ApplyTitle(btnBrowseBackup, TH::setButtonTitleFor(texts.CommonBrowse(), kWhite));
    btnBrowseBackup->setToolTip(ToQString(texts.CommonBrowse()));
    ApplyTitle(iTunesBackupScanButton, TH::setButtonTitleFor(texts.CommonStartScan(), kWhite, 16.0f));
    iTunesBackupScanButton->setToolTip(ToQString(texts.CommonStartScan()));
    ApplyTitle(btnFast, TH::setButtonTitleFor(texts.CommonFastScan(), kWhite, 13.0f));
    btnFast->setToolTip(ToQString(texts.CommonFastScan()));
    iTunesBackupNoFilesMessage->setText(
        ToQString(texts.ChooseIOSBackupControlViewNoBackupsFoundMainTextPart1()) + " " +
        ToQString(texts.ChooseIOSBackupControlViewNoBackupsFoundMainTextPart2()));
    ApplyTitle(btnDeviceRecover, TH::setButtonTitleFor(texts.CommonStartScan(), kWhite, 20.0f));
    btnCancelConnect->setText(ToQString(texts.CommonCancel()));
    if (connecting_) SetText(txtBackup, texts.DeviceConnecting());
    btnDeviceRecover->setToolTip(ToQString(texts.CommonStartScan()));
    TitleAdapters::ApplyHeaderTitle(iTunesBackupTable, 0, texts.colName());
    TitleAdapters::ApplyHeaderTitle(iTunesBackupTable, 1, texts.colSerialnumber());
    TitleAdapters::ApplyHeaderTitle(iTunesBackupTable, 2, texts.colLastbackupDate());
    SetText(titleDeviceName, texts.colName());
    SetText(titleModel, texts.colType());
    SetText(titleSerialNumber, texts.colSerialnumber());
    SetText(titlePhoneNumber, texts.colPhone());
    titleDeviceID->setText(QStringLiteral("UDID"));
    titleIMEI->setText(QStringLiteral("IMEI"));
    titleDisplayName->setText(ToQString(texts.colName()) + QStringLiteral(" (iCloud)"));
    SetText(scanLabel, texts.CommonStartScan());
    btnIos->setText(ToQString(texts.ConnectDeviceControlViewTitle()));
    btnItunes->setText(ToQString(texts.ChooseIOSBackupControlViewTitle()));
    fillDataTypeCombo();
}

// Enter starts the scan of the current mode: the backup scan button in mode 1, the device scan
// button otherwise. This happens only when that button is visible and enabled; any other key, or a
// hidden or disabled button, goes to the default handling.
void InfoReaderViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton* scan = selectedTab == 1 ? iTunesBackupScanButton : btnDeviceRecover;
        if (scan->isVisible() && scan->isEnabled()) {
            scan->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---- Device mode ----

void InfoReaderViewController::deviceConnected() {
    // A device that answers means the service runs, so `serviceDown_` is cleared here without
    // waiting for the next poll. The tips are hidden, the device's name is shown, and the data
    // type resets to "all".
    imgPhone->setPixmap(window_.icon("iphone-connected").pixmap(110, 110));
    for (QWidget* w : std::initializer_list<QWidget*>{txtTip1, txtTip2, lblLine, btnPleaseClickTip, imgQuestion, img2})
        w->hide();
    serviceDown_ = false;
    txtService->hide();
    SetText(txtMessage, LanguageConfig::sharedObject().DeviceConnectedControlViewMainTextPart1());
    txtConnected->show();
    txtDevice->show();
    const auto device = window_.record().mDevice.get();
    txtDevice->setText(device ? ToQString(device->deviceName()) : QString());
    showNameInTitle();
    btnDeviceRecover->show();
    scanLabel->show();
    dataTypeCombo->show();
    dataTypeCombo->setCurrentIndex(kAllIndex);
    window_.analytics().publishMessageEvent("DeviceConnectedScreen");
}

void InfoReaderViewController::deviceDisconnected() {
    showDisconnected();
    window_.analytics().publishMessageEvent("ConnectYourDeviceScreen");
}

// Turns the device panel back to its connect-a-device look without an analytics event. In backup
// mode (`selectedTab` 1) the data-type choice stays visible, because it serves that mode too.
void InfoReaderViewController::showDisconnected() {
    imgPhone->setPixmap(window_.icon("connect-iphone").pixmap(110, 110));
    for (QWidget* w : std::initializer_list<QWidget*>{txtConnected, txtTip2, img2, txtDevice, btnDeviceRecover})
        w->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{txtTip1, lblLine, btnPleaseClickTip, imgQuestion}) w->show();
    SetText(txtMessage, serviceDown_ ? LanguageConfig::sharedObject().DeviceServiceNotRunning()
                                     : LanguageConfig::sharedObject().ConnectDeviceControlViewTitle());
    showNameInTitle();
    dataTypeCombo->setCurrentIndex(kAllIndex);
    if (selectedTab == 0) {
        scanLabel->hide();
        dataTypeCombo->hide();
    }
}

// Off the home screen it does nothing. In device mode the title shows the connected device's name,
// or stays empty. In backup mode it shows the selected backup's display name when that is longer
// than two characters, else its device name. With no selection, or no name, the title is empty.
// For example, a display name "Al" has length 2, so the device name is shown.
void InfoReaderViewController::showNameInTitle() {
    BrimleyAppDelegate& record = window_.record();
    // Elsewhere the title names the device whose records are shown, whatever comes or goes.
    if (record.PresentScreen != ToCode(ScreenState::ScreenHome)) return;
    if (selectedTab == 0) {
        const auto device = record.isDeviceConnected ? record.mDevice.get() : nullptr;
        window_.updateDisplayName(device ? device->deviceName().value_or("") : std::string());
        return;
    }
    if (!_deviceInfo || !_deviceInfo->DeviceName()) return window_.updateDisplayName("");
    const OptString& display = _deviceInfo->DisplayName();
    window_.updateDisplayName(display && display->size() > 2 ? *display : *_deviceInfo->DeviceName());
}

// A connection in progress is cancelled first, so its result cannot change the page after the
// switch. `selectedTab` is set to 0 before `refreshModeButtons` and `showNameInTitle`, because
// both read it.
void InfoReaderViewController::returnMainScreen() {
    if (connecting_) cancelConnecting();
    selectedTab = 0;
    window_.hideMenus();
    refreshModeButtons();
    showNameInTitle();
    btnItunes->setEnabled(true);
    viewRegisteredDevices->hide();
    progressCircle->hide();
    progressBar->hide();
    txtBackup->hide();
    btnDeviceRecover->setEnabled(true);
    if (window_.record().isDeviceConnected) {
        dataTypeCombo->setEnabled(true);
        scanLabel->show();
        dataTypeCombo->show();
        btnDeviceRecover->show();
        for (QWidget* w : std::initializer_list<QWidget*>{txtTip2, txtTip1, lblLine, img2, imgQuestion}) w->hide();
        btnPleaseClickTip->hide();
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{txtTip2, img2, scanLabel, dataTypeCombo}) w->hide();
        for (QWidget* w : std::initializer_list<QWidget*>{txtTip1, lblLine, imgQuestion}) w->show();
    }
    viewDataReader->show();
}

// The selected mode gets its "current" picture and the other mode its "active" picture.
void InfoReaderViewController::refreshModeButtons() {
    btnIos->setChecked(selectedTab == 0);
    btnItunes->setChecked(selectedTab == 1);
    if (selectedTab == 0) {
        setModePicture(btnItunes, QStringLiteral("itunes-active_03.png"));
        setModePicture(btnIos, QStringLiteral("iphone-current_03.png"));
    } else {
        setModePicture(btnItunes, QStringLiteral("itunes-current_03.png"));
        setModePicture(btnIos, QStringLiteral("iphone-active_03.png"));
    }
}

// The file name is kept in the `picture` property, where `modePicture` reads it back. The icon is
// loaded by the same name without a trailing ".png", so a name ending in ".png" loses its last
// four characters.
void InfoReaderViewController::setModePicture(QPushButton* button, const QString& picture) {
    button->setProperty("picture", picture);
    QString name = picture;
    if (name.endsWith(QLatin1String(".png"))) name.chop(4);
    button->setIcon(window_.icon(name));
}

QString InfoReaderViewController::modePicture(const QPushButton* button) {
    return button ? button->property("picture").toString() : QString();
}

// Hover gives each mode button its highlighted picture. `mouseExited` restores the picture that
// matches `selectedTab`.
void InfoReaderViewController::mouseEntered(const QString& button) {
    if (button == QLatin1String("btnIos"))
        setModePicture(btnIos, QStringLiteral("iphone-text-active-hover.png"));
    else if (button == QLatin1String("btnItunes"))
        setModePicture(btnItunes, QStringLiteral("itunes-current_03.png"));
}

void InfoReaderViewController::mouseExited(const QString& button) {
    if (button == QLatin1String("btnIos"))
        setModePicture(btnIos, selectedTab == 0 ? QStringLiteral("iphone-current_03.png")
                                                : QStringLiteral("iphone-active_03.png"));
    else if (button == QLatin1String("btnItunes"))
        setModePicture(btnItunes, selectedTab == 1 ? QStringLiteral("itunes-current_03.png")
                                                   : QStringLiteral("itunes-active_03.png"));
}

// Passes every event on to the base filter, so hover handling never consumes an event.
bool InfoReaderViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btnIos || watched == btnItunes) {
        if (event->type() == QEvent::Enter) mouseEntered(watched->objectName());
        if (event->type() == QEvent::Leave) mouseExited(watched->objectName());
    }
    return QWidget::eventFilter(watched, event);
}

// `readConnectedDevice` sets `_RecoverType` to 0 before it reads. `fullRecover` therefore takes
// its device path once the read succeeds.
void InfoReaderViewController::deviceRecover() {
    readConnectedDevice([this](bool read) {
        if (!read) return;
        reloadData();
        fullRecover();
    });
}

// `_RecoverType` becomes 0 before any check, so even a refused read leaves the page in device
// mode. With no connected device, the method alerts, re-enables the actions and returns false
// without calling `then`. Otherwise it returns true at once, and `then` runs later from
// `deviceRead`.
bool InfoReaderViewController::readConnectedDevice(std::function<void(bool)> then) {
    BrimleyAppDelegate& record = window_.record();
    record._RecoverType = 0;
    const auto access = record.MobileDevice.get();
    if (!record.isDeviceConnected || !access || access->devices().empty()) {
        alertDeviceNotFound(
            LanguageConfig::sharedObject().AlertDeviceNotFound().value_or("Device not Found, please reconnect"));
        enableActions(true);
        return false;
    }
    // The device answers on a thread of its own: the page says that it is connecting and can
    // be left at any time.
    showConnecting(true);
    // The page may be destroyed before the worker answers. The weak pointer then drops the result
    // instead of calling a dead object.
    QPointer<InfoReaderViewController> self(this);
    window_.flow().deviceReading().start(window_.mobileSyncFolder(),
                                         [self, then = std::move(then)](DeviceReading::Result result) {
                                             if (self) self->deviceRead(result, then);
                                         });
    return true;
}

// The busy state is ended and the read device info passed to `known_` whatever the outcome. An
// unusable result calls `then(false)` after the alert. A usable result takes the record's
// `deviceInfo` as the page's selection and calls `then(true)`.
void InfoReaderViewController::deviceRead(DeviceReading::Result result, const std::function<void(bool)>& then) {
    showConnecting(false);
    afterReading(false);
    if (!result.usable) {
        // Trust is asked for only of a device that answered but gave no session.
        LanguageConfig& texts = LanguageConfig::sharedObject();
        const bool trust = result.sessionRefused;
        enableActions(true);
        if (trust) window_.analytics().publishMessageEvent("DeviceNotTrustedScreen");
        window_.alert({trust ? texts.AlertDeviceNotTrusted().value_or("Please enter the passcode on your device and "
                                                                      "set this device to Trust this computer.")
                             : texts.AlertDeviceUnreachable().value_or("The device cannot be reached."),
                       "",
                       {texts.CommonClose().value_or("Close")}});
        then(false);
        return;
    }
    _deviceInfo = window_.record().deviceInfo.get();
    then(true);
}

// Stops the worker's read and puts the page back to idle with its actions enabled.
void InfoReaderViewController::cancelConnecting() {
    window_.flow().deviceReading().cancel();
    showConnecting(false);
    enableActions(true);
}

// While connecting, everything that could start a second action is disabled and Cancel takes the
// focus, so Enter cancels. The device scan button shows again only when the connection ends and a
// device is still connected.
void InfoReaderViewController::showConnecting(bool on) {
    connecting_ = on;
    LanguageConfig& texts = LanguageConfig::sharedObject();
    SetText(txtBackup, on ? texts.DeviceConnecting() : texts.StartDeviceScan());
    txtBackup->setVisible(on);
    progressCircle->setVisible(on);
    btnCancelConnect->setVisible(on);
    btnDeviceRecover->setVisible(!on && window_.record().isDeviceConnected);
    btnDeviceRecover->setEnabled(!on);
    btnItunes->setEnabled(!on);
    dataTypeCombo->setEnabled(!on);
    if (on) {
        enableActions(false);
        btnCancelConnect->setFocus();
    }
}

void InfoReaderViewController::alertDeviceNotFound(const std::string& message) {
    window_.alert({message, "", {LanguageConfig::sharedObject().CommonClose().value_or("Close")}});
}

std::string InfoReaderViewController::NotABackupMessage() {
    return LanguageConfig::sharedObject().BackupFolderNotABackup().value_or(
        "The folder you selected does not contain available iTunes backup files or has been corrupted!");
}

// Any index outside the table, including -1 from an empty combo, means "all".
DataType InfoReaderViewController::convertToDataTypefromSelection(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kComboTypes))) return DataType::DataTypeAll;
    return kComboTypes[index];
}

// The inverse of `convertToDataTypefromSelection`. A type not in `kComboTypes` selects "all".
int InfoReaderViewController::selectionOfDataType(DataType type) {
    for (int index = 0; index < static_cast<int>(std::size(kComboTypes)); ++index)
        if (kComboTypes[index] == type) return index;
    return kAllIndex;
}

// Two checks in order. `beforeReading` looks at the folder alone. Only if that passes does
// `afterReading` judge it with the read details. A backup counts as read only when its info has a
// non-empty `ProductVersion`; with no info, an empty `DeviceInfo` is passed. A "not a backup"
// problem uses the shared message, any other problem the check's own text. On failure the actions
// are re-enabled and false is returned.
bool InfoReaderViewController::backupCanBeScanned(DataType type) {
    BrimleyAppDelegate& record = window_.record();
    const std::string folder = record.BACKUP_DIRECTORY.get();
    BackupFolderCheck check = BackupFolderCheck::beforeReading(folder);
    if (check.ok()) {
        const auto details = record.deviceInfo.get();
        const bool usable = details && details->ProductVersion() && !details->ProductVersion()->empty();
        check = BackupFolderCheck::afterReading(folder, usable, details ? *details : DeviceInfo{}, type);
    }
    if (check.ok()) return true;
    window_.alert({check.problem == BackupFolderCheck::Problem::NotABackup ? NotABackupMessage() : check.message, "",
                   {LanguageConfig::sharedObject().CommonOK().value_or("OK")}});
    enableActions(true);
    return false;
}

// Needs a selected device or backup first. In backup mode (`_RecoverType` not 0), a locked backup
// hands control to the password dialog. That dialog calls this method again once unlocked, or
// re-enables the actions on Cancel. After the checks, `_RecoverMode` becomes 1 and the scan starts
// on the results screen. In device mode, a connected device is backed up first through
// `doBackupFromDevice`.
void InfoReaderViewController::fullRecover() {
    window_.hideMenus();
    BrimleyAppDelegate& record = window_.record();
    if (!_deviceInfo) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        window_.alert({texts.AlertTitle().value_or("Alert"),
                       texts.AlertSelectDevice().value_or("Please select a device to scan!"),
                       {texts.CommonOK().value_or("OK")}});
        return;
    }
    if (record._RecoverType != 0) {
        const DataType type = convertToDataTypefromSelection(dataTypeCombo->currentIndex());
        // An encrypted backup is unlocked with its password first; Cancel stays home.
        if (BackupPasswordDialog::askIfLocked(window_, this, [this] { fullRecover(); }, [this] { enableActions(true); }))
            return;
        if (!backupCanBeScanned(type)) return;
        record._RecoverMode = 1;
        // The results screen first: the scan's own first steps then find it in place.
        window_.showScreen(ScreenState::ScreenResults);
        enableActions(false);
        window_.startScan(type);
        return;
    } else {
        const auto info = record.deviceInfo.get();
        if (info && info->Connected()) {
            doBackupFromDevice();
            return;
        }
    }
    window_.showScreen(ScreenState::ScreenResults);
    enableActions(false);
}

// The fast scan skips photos and videos. With a connected device in device mode, it stores the
// chosen type in the shared holder and starts the device backup agent under the device's ID.
// Otherwise it scans the selected backup after the same password and folder checks as
// `fullRecover`. Both paths set `_RecoverMode` to 0 and open the initial-loading screen rather
// than the results screen.
void InfoReaderViewController::fastRecover() {
    BrimleyAppDelegate& record = window_.record();
    const DataType type = convertToDataTypefromSelection(dataTypeCombo->currentIndex());
    const auto info = record.deviceInfo.get();
    if (info && info->Connected() && record._RecoverType == 0) {
        record._RecoverMode = 0;
        window_.showScreen(ScreenState::ScreenInitialLoading);
        if (auto holder = record.holder.get()) holder->setDataType(type);
        // Writes the type again, creating the holder when none exists yet. The line above only
        // updates an existing holder.
        setDataTypeHolder();
        window_.flow().deviceBackup().BackupAgent(info->UniqueDeviceID().value_or(""));
        enableActions(false);
        return;
    }
    if (BackupPasswordDialog::askIfLocked(window_, this, [this] { fastRecover(); }, [this] { enableActions(true); }))
        return;
    if (!backupCanBeScanned(type)) return;
    record._RecoverMode = 0;
    window_.showScreen(ScreenState::ScreenInitialLoading);
    window_.startScan(type);
    enableActions(false);
}

// Does nothing unless a connected device is selected in device mode. It switches the device panel
// to its busy look, hides the data-type choice, stores the chosen type and starts the backup
// agent. `backUpFromDeviceComplete` takes over when the backup is done.
void InfoReaderViewController::doBackupFromDevice() {
    BrimleyAppDelegate& record = window_.record();
    const auto info = record.deviceInfo.get();
    if (!info || !info->Connected() || record._RecoverType != 0) return;
    btnDeviceRecover->hide();
    progressBar->show();
    progressCircle->show();
    txtBackup->show();
    for (QWidget* w : std::initializer_list<QWidget*>{txtTip1, lblLine, imgQuestion, btnPleaseClickTip}) w->hide();
    btnDeviceRecover->setEnabled(false);
    btnItunes->setEnabled(false);
    scanLabel->hide();
    dataTypeCombo->hide();
    enableActions(false);
    setDataTypeHolder();
    window_.flow().deviceBackup().BackupAgent(info->UniqueDeviceID().value_or(""));
}

// Creates the holder on first use and stores it in the record, so the scan that follows can read
// the type chosen in the combo.
void InfoReaderViewController::setDataTypeHolder() {
    const DataType type = convertToDataTypefromSelection(dataTypeCombo->currentIndex());
    BrimleyAppDelegate& record = window_.record();
    auto holder = record.holder.get();
    if (!holder) {
        holder = std::make_shared<dataTypeHolder>();
        record.holder.set(holder);
    }
    holder->setDataType(type);
}

// Sets `_RecoverMode` to 1, then resets the page to device mode before leaving for the results.
// Coming home later then shows an idle page.
void InfoReaderViewController::backUpFromDeviceComplete() {
    window_.record()._RecoverMode = 1;
    returnMainScreen();
    window_.showScreen(ScreenState::ScreenResults);
    enableActions(false);
}

// `btnFull` is the backup Start Scan button. The backup-mode button and the combo are not in this
// list; `showConnecting` locks them.
void InfoReaderViewController::enableActions(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{btnFast, btnFull, iTunesBackupTable, btnIos, btnDeviceRecover})
        w->setEnabled(enable);
}

void InfoReaderViewController::updateUI() {
    showDeviceInfo();
    showNameInTitle();
}

// Shows only the device panel, hiding the backup panel and the data-type choice.
void InfoReaderViewController::showRecoverView() {
    for (QWidget* w : std::initializer_list<QWidget*>{viewRegisteredDevices, btnFindBackup, txtSelect1, txtSelect2, scanLabel, dataTypeCombo})
        w->hide();
    viewDataReader->show();
}

// Alerts and stays put when no device is connected. Otherwise, after the read, it shows the backup
// panel, hides the device panel and the data-type choice, and lists the device with the known
// backups.
void InfoReaderViewController::recoverFromDevice() {
    window_.analytics().publishMessageEvent("RecoverFromDeviceScreen");
    const auto access = window_.record().MobileDevice.get();
    if (!window_.record().isDeviceConnected || !access || access->devices().empty()) {
        window_.record()._RecoverType = 0;
        alertDeviceNotFound(LanguageConfig::sharedObject().AlertRecoverFromDeviceNotFound().value_or(
            "Device not Found, please Reconnect"));
        enableActions(true);
        return;
    }
    readConnectedDevice([this](bool read) {
        if (!read) return;
        viewRegisteredDevices->show();
        for (QWidget* w : std::initializer_list<QWidget*>{viewDataReader, btnFindBackup, txtSelect1, txtSelect2,
                                                          scanLabel, dataTypeCombo})
            w->hide();
        reloadData();
    });
}

// ---- Backup-folder mode ----

void InfoReaderViewController::afterReading(bool fromBackup) {
    BrimleyAppDelegate& record = window_.record();
    const auto info = record.deviceInfo.get();
    if (info) known_.afterReading(*info, fromBackup, record.BACKUP_DIRECTORY.get());
}

// Switches to backup mode and reads each listed folder that `isRead` accepts. Each such folder is
// made the current `BACKUP_DIRECTORY` so that `getInfoFromBackup` reads it. A folder whose read
// throws is skipped. A failed read re-enables the actions and the loop goes on.
void InfoReaderViewController::recoverFromMac() {
    selectedTab = 1;
    window_.hideMenus();
    // The backup chosen last (the one just scanned) stays chosen when it is listed again.
    const OptString chosen = _deviceInfo ? _deviceInfo->UniqueDeviceID() : std::nullopt;
    BrimleyAppDelegate& record = window_.record();
    // The trailing slash lets each listed name be appended directly.
    const std::string folder = window_.mobileSyncFolder() + "/";
    const std::vector<std::string> names = BackupFolderListing::list(folder);
    known_.keepListed(names, folder);
    record._RecoverType = 1;
    window_.analytics().publishMessageEvent("RecoverFromITunesScreen");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!BackupFolderListing::isRead(names, i)) continue;
        record.BACKUP_DIRECTORY.set(folder + names[i]);
        bool read = false;
        try {
            read = window_.core().deviceDetails().getInfoFromBackup();
        } catch (const std::exception&) {
            continue;
        }
        afterReading(true);
        if (!read) enableActions(true);
    }
    refreshModeButtons();
    for (QWidget* w : std::initializer_list<QWidget*>{viewRegisteredDevices, btnFindBackup, txtSelect1, txtSelect2, scanLabel, dataTypeCombo})
        w->show();
    dataTypeCombo->setEnabled(true);
    viewDataReader->hide();
    reloadData();
    // The remembered backup is selected again. When it is not listed, `indexOf` gives a row that
    // `setTableSelection` turns into 0.
    setTableSelection(known_.indexOf(chosen));
}

// A non-empty `chosen` skips the folder dialog. The dialog opens in the sync folder and lets the
// user pick directories only; closing it or choosing nothing changes nothing. A chosen folder
// becomes `BACKUP_DIRECTORY` with `_RecoverType` 1 and `_RecoverMode` from the Browse button's
// tag, before it is read.
void InfoReaderViewController::findBackup(const QString& chosen) {
    QString path = chosen;
    if (path.isEmpty()) {
        LanguageConfig& texts = LanguageConfig::sharedObject();
        QFileDialog dialog(window(), ToQString(texts.PanelChooseBackupFolder().value_or("Choose a Backup folder to Recover data")),
                           QString::fromStdString(window_.mobileSyncFolder()));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::FileName, ToQString(texts.PanelFileName().value_or("File Name")));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        path = dialog.selectedFiles().first();
    }
    // A folder that is not there is named as such, not as a broken backup.
    if (!QFileInfo(path).isDir()) {
        window_.alert({FillPlaceholders(LanguageConfig::sharedObject().BackupFolderDoesNotExist().value_or(
                                            "The folder {0} does not exist."),
                                        {path.toStdString()}),
                       "",
                       {LanguageConfig::sharedObject().CommonOK().value_or("OK")}});
        enableActions(true);
        return;
    }
    BrimleyAppDelegate& record = window_.record();
    record.BACKUP_DIRECTORY.set(path.toStdString());
    record._RecoverMode = btnBrowseBackup->property("tag").toInt();
    record._RecoverType = 1;
    // Unlike in `recoverFromMac`, the read is not wrapped in a `try` here. Its info is recorded by
    // `afterReading` whether or not the read succeeded.
    const bool read = window_.core().deviceDetails().getInfoFromBackup();
    afterReading(true);
    if (read) {
        selectedTab = 1;
        refreshModeButtons();
        viewRegisteredDevices->show();
        for (QWidget* w : std::initializer_list<QWidget*>{btnFindBackup, txtSelect1, txtSelect2, scanLabel, dataTypeCombo})
            w->show();
        dataTypeCombo->setEnabled(true);
        viewDataReader->hide();
        reloadData();
        return;
    }
    // On failure the table is refreshed and the selection dropped. `fullRecover` then asks the
    // user to select a device instead of scanning the broken folder.
    reloadData();
    _deviceInfo.reset();
    window_.alert({NotABackupMessage(), "", {LanguageConfig::sharedObject().CommonOK().value_or("OK")}});
    enableActions(true);
}

// Rebuilds the rows from `known_` in its order: name, serial, backup date. `fillingTable_` keeps
// the selection handler from reacting to the cleared selection and the new rows. The table owns
// each new item.
void InfoReaderViewController::refreshTable() {
    fillingTable_ = true;
    iTunesBackupTable->clearSelection();
    const auto& entries = known_.entries();
    iTunesBackupTable->setRowCount(static_cast<int>(entries.size()));
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const DeviceInfo& entry = entries[i];
        iTunesBackupTable->setItem(i, 0, new QTableWidgetItem(ToQString(entry.DeviceName())));
        iTunesBackupTable->setItem(i, 1, new QTableWidgetItem(ToQString(entry.SerialNumber())));
        iTunesBackupTable->setItem(i, 2, new QTableWidgetItem(ToQString(entry.BackupDate())));
    }
    fillingTable_ = false;
}

// After rebuilding, the row whose device ID matches the record's current device is selected. Its
// entry is copied with the current `Connected` flag carried over. Start Scan shows only when there
// are rows. Fast is only hidden here; `showDeviceInfo` shows it again.
void InfoReaderViewController::reloadData() {
    refreshTable();
    BrimleyAppDelegate& record = window_.record();
    const auto current = record.deviceInfo.get();
    if (current) {
        const int at = known_.indexOf(current->UniqueDeviceID());
        if (at >= 0) {
            auto entry = std::make_shared<DeviceInfo>(known_.entries()[at]);
            entry->setConnected(current->Connected());
            _deviceInfo = entry;
            // The row is selected with the handler muted, so the copy with the `Connected` flag is
            // the one shown rather than a plain copy of the list entry.
            fillingTable_ = true;
            iTunesBackupTable->selectRow(at);
            fillingTable_ = false;
            showDeviceInfo();
        }
    }
    window_.showStartButton();
    const bool rows = iTunesBackupTable->rowCount() > 0;
    iTunesBackupScanButton->setVisible(rows);
    if (!rows) btnFast->hide();
    iTunesBackupNoFilesMessage->setVisible(!rows);
}

// An empty table is left alone, and an out-of-range row becomes 0. The handler is also called
// directly, because selecting an already selected row emits no signal.
void InfoReaderViewController::setTableSelection(int row) {
    if (iTunesBackupTable->rowCount() < 1) return;
    if (row < 0 || row >= iTunesBackupTable->rowCount()) row = 0;
    iTunesBackupTable->selectRow(row);
    iTunesBackupTable->setFocus();
    tableViewSelectionDidChange();
}

// Uses the first selected row, or the current row when nothing is selected. A row outside
// `known_`, such as -1, is ignored. The entry is copied, so later changes to `_deviceInfo` do not
// touch the list.
void InfoReaderViewController::tableViewSelectionDidChange() {
    if (fillingTable_) return;
    const int row = iTunesBackupTable->currentRow();
    const auto selected = iTunesBackupTable->selectionModel()->selectedRows();
    const int at = selected.isEmpty() ? row : selected.first().row();
    if (at < 0 || at >= static_cast<int>(known_.size())) return;
    _deviceInfo = std::make_shared<DeviceInfo>(known_.entries()[at]);
    showDeviceInfo();
}

// Without a product version and a device name, nothing changes, not even the record. Otherwise the
// record gets its own copy of the selection, and the details, the title and `BACKUP_DIRECTORY`
// follow it.
void InfoReaderViewController::showDeviceInfo() {
    if (!_deviceInfo || !_deviceInfo->ProductVersion() || !_deviceInfo->DeviceName()) return;
    BrimleyAppDelegate& record = window_.record();
    // Edits to `_deviceInfo` after this point leave the record's copy unchanged.
    record.deviceInfo.set(std::make_shared<DeviceInfo>(*_deviceInfo));
    txtDeviceID->setText(ToQString(_deviceInfo->UniqueDeviceID()));
    txtDeviceName->setText(ToQString(_deviceInfo->DeviceName()));
    const OptString& display = _deviceInfo->DisplayName();
    if (display && display->size() > 2)
        txtDisplayName->setText(ToQString(display));
    else
        txtDisplayName->clear();
    showNameInTitle();
    // A backup that names neither its model nor its system has no row.
    const QString model = QString::fromStdString(_deviceInfo->ModelShown());
    txtModel->setText(model);
    txtModel->setVisible(!model.isEmpty());
    titleModel->setVisible(!model.isEmpty());
    // A backup without an IMEI (an iPod, an iPad without a modem, an older backup) has no row.
    const bool imei = _deviceInfo->IMEI() && !_deviceInfo->IMEI()->empty();
    txtIMEI->setText(imei ? ToQString(_deviceInfo->IMEI()) : QString());
    txtIMEI->setVisible(imei);
    titleIMEI->setVisible(imei);
    if (_deviceInfo->SerialNumber()) txtSerialNumber->setText(ToQString(_deviceInfo->SerialNumber()));
    if (_deviceInfo->PhoneNumber()) txtPhoneNumber->setText(ToQString(_deviceInfo->PhoneNumber()));
    // The backup read last stays the one scanned when it lies outside the MobileSync folder;
    // otherwise the device's folder there.
    const OptString& location = _deviceInfo->BackupLocation();
    // The `error_code` overload makes an unreadable or missing location count as "not a directory"
    // rather than throw.
    std::error_code error;
    if (location && !location->empty() && std::filesystem::is_directory(*location, error))
        record.BACKUP_DIRECTORY.set(*location);
    else {
        // The folder name is the device ID in lower case, as in "ABC1" becoming "abc1". An entry
        // without an ID points at the sync folder followed by "/".
        std::string id = _deviceInfo->UniqueDeviceID().value_or("");
        std::transform(id.begin(), id.end(), id.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        record.BACKUP_DIRECTORY.set(window_.mobileSyncFolder() + "/" + id);
    }
    btnFast->show();
    btnFull->show();
}

// Flips the disclosure arrow and shows or hides the three rows hidden at start-up, titles
// included.
void InfoReaderViewController::expandInfo(bool on) {
    btnDisclosure->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    for (QWidget* w : std::initializer_list<QWidget*>{txtDisplayName, txtSerialNumber, txtPhoneNumber, titleDisplayName, titleSerialNumber, titlePhoneNumber})
        w->setVisible(on);
}
