/*
 * Builds and drives the program's frameless main window: a title bar, a banner, an icon bar and a
 * tab row for the data types, a search field with an only-deleted toggle, a content area, a scan
 * progress row and a footer. showScreen moves the window between the initial, loading, results and
 * home states and stores the state in the record's PresentScreen. On the results state, clicks on
 * the icon bar or the tab row go through onAppsSelectionChanged or onTabSelectionChanged to
 * openScreen. openScreen either puts one lazily made screen into childView or shows the photo and
 * video grids. The flags scanControlsShown_ and tabChosen_ decide whether a running scan or the
 * user picks the open tab, and record_.onlyRecovered holds the toggle's filter. Exports run on
 * their own threads through runTask and report back through the main-thread dispatcher, so attach
 * must supply the core and the recovery flow before scans or a new scan can start.
 */
#include "ui/MainMenu.h"

#include "app/AnalyticsEvents.h"
#include "app/ApplicationCore.h"
#include "app/ApplicationShutdown.h"
#include "app/DataTypes.h"
#include "app/DeviceBackup.h"
#include "app/DeviceRecoveryFlow.h"
#include "app/MainThreadDispatcher.h"
#include "app/PhotoBrowserLists.h"
#include "app/ScanClearing.h"
#include "app/ScanWorker.h"
#include "app/StatusLine.h"
#include "app/TimeOfUse.h"
#include "common/AppPaths.h"
#include "common/FreedMemory.h"
#include "config/ApplicationConfig.h"
#include "config/LanguageConfig.h"
#include "device/AMDevice.h"
#include "device/CompanionLibrary.h"
#include "device/MobileDeviceAccess.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/DeviceInfo.h"
#include "records/InternetHistory.h"
#include "records/Note.h"
#include "records/Photo.h"
#include "records/SMS.h"
#include "records/Video.h"
#include "records/WhatsApp.h"
#include "ui/BannerView.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/NamedWidgets.h"
#include "ui/OwnWidgets.h"
#include "ui/PhotoBrowser.h"
#include "ui/Screens.h"
#include "ui/TitleAdapters.h"
#include "ui/ToolkitTexts.h"
#include "ui/WindowStartup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QScopeGuard>
#include <QShortcut>
#include <QStackedLayout>
#include <QUrl>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using TitleAdapters::ToQString;

using NamedWidgets::Texts;
using NamedWidgets::Named;

namespace {

// Wraps a new QFrame child in Named under the given name; the names passed here (boxMenu,
// boxIcons, boxTabItems, boxProcess, boxFooter) are the ones the style sheet's QFrame# rules
// select.
QFrame* Box(QWidget* parent, const char* name) {
    return Named(new QFrame(parent), name);
}

// Tab leaves tables and text pages instead of walking their cells and links, so that every
// control of a screen is reached from the keyboard.
void LetTabLeaveViews(QWidget* root) {
    // Without the second loop a QTextEdit would type a tab character on Tab and keep the focus
    // inside the page.
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) view->setTabKeyNavigation(false);
    for (QTextEdit* page : root->findChildren<QTextEdit*>()) page->setTabChangesFocus(true);
}

// Puts the controls of the view, in their own order, right after `after` in the window's tab
// order.
void PlaceInTabOrder(QWidget* after, QWidget* view) {
    // The tab-focusable descendants are collected first and reordered afterwards, because
    // setTabOrder rewires the very focus chain this loop walks. The walk ends when the chain
    // returns to view or runs out, and the cap of 10000 bounds it should the chain never come
    // back.
    std::vector<QWidget*> controls;
    for (QWidget* w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain()) {
        if (!view->isAncestorOf(w)) continue;
        if (w->focusPolicy() & Qt::TabFocus) controls.push_back(w);
        if (controls.size() > 10000) break;
    }
    // Each control is chained after the one before it: with after = changeView and controls a, b,
    // c, Tab then goes changeView, a, b, c.
    for (QWidget* control : controls) {
        QWidget::setTabOrder(after, control);
        after = control;
    }
}

}  // namespace

// Widgets are built in a fixed order: title bar, banner, the main area with the icon bar, tab row,
// content, progress row and footer, then the floating menu, the style and the key handling.
// buildContent and buildProgressAndFooter add to viewMainWindow's layout, so they must run after
// that layout exists.
MainMenu::MainMenu(BrimleyAppDelegate& record, AnalyticsEvents& analytics,
                   MainThreadDispatcher& dispatcher)
    : QWidget(nullptr), record_(record), analytics_(analytics), dispatcher_(dispatcher) {
    setObjectName("MainMenu");
    // A window of our own drawing: its title bar, close and minimise buttons are ours.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Torvane"));
    setWindowIcon(icon("torvane"));
    resize(1120, 780);
    setMinimumSize(980, 700);
    // The thumbnail loader has to exist before buildContent, whose two grid models hold a
    // reference to *thumbnails_. Its callback reads the record's scan limits anew each time it is
    // asked.
    thumbnails_ = std::make_unique<ThumbnailLoader>(dispatcher_, 128, [this] { return record_.scanLimits.get(); });
    // Later handed to WindowStartup::mainPanelImage to look for the panel image beside the
    // program.
    programFolder = QApplication::applicationDirPath();

    // A thin border around the content takes the pointer for resizing at the edges.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kResizeMargin, kResizeMargin, kResizeMargin, kResizeMargin);
    root->setSpacing(0);
    // Mouse tracking delivers pointer moves even with no button held, which the resizing border
    // relies on.
    setMouseTracking(true);
    buildTitleBar();
    root->addWidget(titleBar);
    webview = new BannerView(dispatcher_, this);
    webview->setFixedHeight(64);
    // Shown once a page has loaded.
    webview->hide();
    root->addWidget(webview);
    viewMainWindow = Named(new QWidget(this), "viewMainWindow");
    viewMainWindow->setAttribute(Qt::WA_StyledBackground);
    auto* main = new QVBoxLayout(viewMainWindow);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // Stretch 1 gives the main area every pixel the title bar and the banner leave over.
    root->addWidget(viewMainWindow, 1);
    buildIconBar();
    main->addWidget(boxIcons);
    buildTabItems();
    main->addWidget(boxTabItems);
    buildContent();
    buildProgressAndFooter();
    // boxMenu is a child of the window but sits in no layout; it floats over the content wherever
    // MenuPressed moves it.
    buildMenu();
    // The sheet is set on the window itself, so its selectors reach every child, including screens
    // put into childView later.
    applyStyle();
    // This covers the views that exist now; putIntoChildView repeats it for each screen added
    // later.
    LetTabLeaveViews(this);

    // Ticks once a second while a scan runs: showScreen(ScreenResults) starts it, stopCountdown
    // and the destructor stop it.
    countdownTimer.setInterval(1000);
    connect(&countdownTimer, &QTimer::timeout, this, [this] { timerRun(); });

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        // A hidden field (during a scan, on the grids, on the device and dashboard screens) keeps
        // the Find key from moving the focus to nothing visible.
        if (_searchField->isVisible()) _searchField->setFocus();
    });
    // Ctrl+M and Ctrl+H both call Hide; Ctrl+Alt+H calls HideOthers, and F10 opens or closes the
    // menu as its button does.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_M), QKeySequence(Qt::CTRL | Qt::Key_H)}) {
        auto* minimise = new QShortcut(keys, this);
        connect(minimise, &QShortcut::activated, this, [this] { Hide(); });
    }
    auto* others = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H), this);
    connect(others, &QShortcut::activated, this, [this] { HideOthers(); });
    auto* menu = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menu, &QShortcut::activated, this, [this] { MenuPressed(); });

    // A panel opened from a dialog belongs to that dialog, so the focus goes back to it.
    chooseFolder = [this](const QString& message) {
        const QPointer<QWidget> owner = panelOwner();
        // QFileDialog::getExistingDirectory returns an empty string when cancelled, and the caller
        // gets that string as it is. The owner is held as a QPointer so that a dialog closed
        // meanwhile is not raised afterwards.
        const QString folder = QFileDialog::getExistingDirectory(owner, message, QDir::homePath());
        returnFocusTo(owner);
        return folder;
    };
    chooseSaveFile = [this](const QString& folder, const QString& proposedName) {
        const QPointer<QWidget> owner = panelOwner();
        QFileDialog panel(owner);
        // The scope guard hands the focus back on every way out of this lambda, including after
        // exec returns.
        const auto back = qScopeGuard([this, owner] { returnFocusTo(owner); });
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setDirectory(folder);
        panel.selectFile(proposedName);
        // An empty string means cancelled or nothing chosen; otherwise the first selected path is
        // returned.
        return panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty() ? panel.selectedFiles().front()
                                                                                     : QString();
    };
    // Every icon tab starts disabled and unselected; updateTabButtons enables tabs once the record
    // has something for them.
    setAllButtonDisable();
}

// Stopping the timer first keeps timerRun from running while members go. Each task thread still in
// tasks_ is then joined, so no task thread is still running when thumbnails_ and the other members
// are destroyed.
MainMenu::~MainMenu() {
    countdownTimer.stop();
    // The export's thread reads the record and reports to this window: it ends first.
    exportRun_.reset();
    for (auto& [id, task] : tasks_)
        if (task.joinable()) task.join();
    thumbnails_.reset();
}

// Only stores the pointers; the window owns none of them. With core_ null, mobileSyncFolder falls
// back to the data directory, timerRun reads an empty progress and startScan does nothing. With
// flow_ null, a new-scan choice does nothing, and with timeOfUse_ null windowStartup loads no
// banner.
void MainMenu::attach(ApplicationCore& core, DeviceRecoveryFlow& flow, ApplicationShutdown* shutdown,
                      TimeOfUse* timeOfUse) {
    core_ = &core;
    flow_ = &flow;
    shutdown_ = shutdown;
    timeOfUse_ = timeOfUse;
}

std::string MainMenu::mobileSyncFolder() const {
    // With a core the folder comes from the backup settings in its configuration; without one it
    // is the data directory plus /MobileSync/Backup.
    return core_ ? DeviceBackupSettings::fromConfiguration(core_->configuration()).mobileSyncFolder
                 : AppPaths::dataDirectory() + "/MobileSync/Backup";
}

QIcon MainMenu::icon(const QString& name) const {
    // Icons are SVG files under resources/icons. A name that is some tab's fallbackIcon prefers
    // the theme icon named by that tab's themeIcon and uses the file only when the theme has none.
    // Any other name, such as toggle-on, is loaded from the file alone.
    const QString file = QString::fromStdString(AppPaths::resourcesDirectory()) + "/icons/" + name + ".svg";
    for (const UiTab& tab : UiTabs())
        if (name == QLatin1String(tab.fallbackIcon))
            return QIcon::fromTheme(QString::fromLatin1(tab.themeIcon), QIcon(file));
    return QIcon(file);
}

// ---- Building the window ----

void MainMenu::buildMenu() {
    // Builds the popup menu's entries in the order menuEntries also lists them, and that order is
    // the one menuKey walks.
    boxMenu = Box(this, "boxMenu");
    auto* layout = new QVBoxLayout(boxMenu);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    // Every entry hides the menu before its action runs, so the focus is back on the menu button
    // when the action opens a window. Its key presses are filtered here and handled by menuKey.
    const auto entry = [&](const char* name, std::function<void()> action) {
        auto* button = Named(new QPushButton(boxMenu), name);
        button->setProperty("menuEntry", true);
        connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
            hideMenus();
            action();
        });
        // Its keys: see menuKey.
        button->installEventFilter(this);
        layout->addWidget(button);
        return button;
    };
    btnHelpMenu = entry("btnHelpMenu", [this] { OnSupportClick(); });
    btnShare = entry("btnShare", [this] { ShareBtnInMenu(); });
    btnFeedBack = entry("btnFeedBack", [this] { FeedbackBtnInMenu(); });
    btnAbout = entry("btnAbout", [this] { AboutWindow(); });
    btnuserGuide = entry("btnuserGuide", [this] { GuideBtnInMenu(); });
    btnChangLanguage = entry("btnChangLanguage", [this] { showLanWindow(); });
    btnUpdate = entry("btnUpdate", [this] { OnUpdateClick(); });
    // Help leads to the configured page or the installed README: left out when neither is there.
    btnHelpMenu->setVisible(Desktop::leadsToAPage(QString::fromStdString(record_.SupportURL.get())));
    boxMenu->hide();
}

// Only tabs that have a caption get a column in the icon bar: an SMNSbutton over a caption label,
// each column stretched equally. All four of the button's images use the same fallback icon name,
// which imageForName resolves through icon().
void MainMenu::buildIconBar() {
    boxIcons = Box(viewMainWindow, "boxIcons");
    auto* bar = new QHBoxLayout(boxIcons);
    bar->setContentsMargins(16, 8, 16, 6);
    bar->setSpacing(4);
    for (const UiTab& tab : UiTabs()) {
        if (!tab.caption) continue;
        auto* column = new QWidget(boxIcons);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto* control = new SMNSbutton(column);
        // The control's object name and tag use IconControlTag, while the caption's name uses
        // ToCode; both come from the same TabTag.
        control->setObjectName(QStringLiteral("iconControl%1").arg(IconControlTag(tab.tab)));
        control->setProperty("tag", IconControlTag(tab.tab));
        auto* caption = new QLabel(column);
        caption->setObjectName(QStringLiteral("caption%1").arg(ToCode(tab.tab)));
        caption->setAlignment(Qt::AlignCenter);
        control->textField = caption;
        control->parentview = boxIcons;
        const QString image = QString::fromLatin1(tab.fallbackIcon);
        control->defaultImage = control->hoverImage = control->selectedImage = control->disableImage = image;
        control->imageForName = [this](const QString& name) { return icon(name); };
        layout->addWidget(control, 0, Qt::AlignHCenter);
        layout->addWidget(caption);
        bar->addWidget(column, 1);
        iconControls_[tab.tab] = control;
        captions_[tab.tab] = caption;
        const TabTag t = tab.tab;
        connect(control, &QToolButton::clicked, this, [this, t] {
            // Marking the click as the user's choice makes scanChoosesTab false, so a running scan
            // no longer swaps the tab away from the one clicked.
            tabChosen_ = true;
            onAppsSelectionChanged(t);
        });
    }
}

// Every tab gets a tab-row button, and the captioned ones are made too but hidden and left out of
// the row. tabButtons_ therefore holds all tabs, and tabButton finds a button even for an icon-bar
// tab.
void MainMenu::buildTabItems() {
    boxTabItems = Box(viewMainWindow, "boxTabItems");
    auto* row = new QHBoxLayout(boxTabItems);
    row->setContentsMargins(16, 6, 16, 6);
    for (const UiTab& tab : UiTabs()) {
        auto* button = new QToolButton(boxTabItems);
        button->setObjectName(QStringLiteral("tabButton%1").arg(ToCode(tab.tab)));
        button->setProperty("tag", ToCode(tab.tab));
        button->setIcon(icon(QString::fromLatin1(tab.fallbackIcon)));
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        // The style sheet draws a button with bordered = true as not open; openScreen sets the
        // open tab's button to false.
        button->setProperty("bordered", true);
        tabButtons_[tab.tab] = button;
        const TabTag t = tab.tab;
        connect(button, &QToolButton::clicked, this, [this, t] {
            tabChosen_ = true;
            onTabSelectionChanged(t);
        });
        // The icon bar holds the nine data types; their tab buttons stay in the background.
        if (tab.caption) {
            button->hide();
            continue;
        }
        row->addWidget(button);
    }
    row->addStretch();
    _searchField = Named(new QLineEdit(boxTabItems), "_searchField");
    _searchField->setClearButtonEnabled(true);
    _searchField->setMinimumWidth(220);
    // clearingSearch_ stops clearSearchField's own clearing from running a search for an empty
    // text on the screen being left.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!clearingSearch_) search(text);
    });
    // The label and the toggle are always shown or hidden together by showToggle.
    showonlydeleteddata = Named(new QLabel(boxTabItems), "showonlydeleteddata");
    changeView = Named(new QToolButton(boxTabItems), "changeView");
    // Its checked state is set by drawToggle from record_.onlyRecovered; a click flips the filter
    // through toogleChanged.
    changeView->setCheckable(true);
    changeView->setIconSize(QSize(40, 22));
    changeView->setAutoRaise(true);
    changeView->setFocusPolicy(Qt::StrongFocus);
    connect(changeView, &QToolButton::clicked, this, [this] { toogleChanged(); });
    row->addWidget(_searchField);
    row->addSpacing(12);
    row->addWidget(showonlydeleteddata);
    row->addWidget(changeView);
}

// The content column stacks the recovery panel image, the loading view, the status line, the
// progress indicator, the photo and video grids and childView; showScreen shows only those of the
// current state. childView holds one screen at a time, put there by putIntoChildView.
void MainMenu::buildContent() {
    auto* content = Named(new QWidget(viewMainWindow), "content");
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    imgRecoveryPanel = Named(new QLabel(content), "imgRecoveryPanel");
    imgRecoveryPanel->setAlignment(Qt::AlignCenter);
    viewRecovery = Named(new QWidget(content), "viewRecovery");
    auto* recovery = new QVBoxLayout(viewRecovery);
    auto* loading = Named(new QLabel(viewRecovery), "loadingText");
    loading->setAlignment(Qt::AlignCenter);
    loading->setProperty("heading", true);
    recovery->addStretch();
    recovery->addWidget(loading);
    recovery->addStretch();
    lblStatusBar = Named(new QLabel(content), "lblStatusBar");
    lblStatusBar->setAlignment(Qt::AlignCenter);
    progressIndicator = Named(new QProgressBar(content), "progressIndicator");
    // A range of 0 to 1 with no value draws an empty bar; showScreen switches it to 0 to 0, Qt's
    // busy animation, on the initial screens.
    progressIndicator->setRange(0, 1);
    progressIndicator->setTextVisible(false);
    progressIndicator->setMaximumWidth(320);

    imageView = Named(new QWidget(content), "imageView");
    auto* media = new QVBoxLayout(imageView);
    media->setContentsMargins(16, 4, 16, 4);
    auto* header = new QHBoxLayout;
    camera = Named(new QPushButton(imageView), "camera");
    otherPictures = Named(new QPushButton(imageView), "otherPictures");
    tickAllCameraPhoto_ = Named(new QCheckBox(imageView), "tickAllCameraPhoto");
    btnExportPhotos = Named(new QPushButton(imageView), "btnExportPhotos");
    connect(tickAllCameraPhoto_, &QCheckBox::clicked, this, [this](bool on) { tickAllCameraPhoto(on); });
    connect(btnExportPhotos, &QPushButton::clicked, this, [this] { exportPhotos(); });
    lblPhotoCaption = Named(new QLabel(imageView), "lblPhotoCaption");
    header->addWidget(camera);
    header->addWidget(otherPictures);
    header->addSpacing(12);
    header->addWidget(lblPhotoCaption);
    header->addStretch();
    header->addWidget(tickAllCameraPhoto_);
    header->addWidget(btnExportPhotos);
    media->addLayout(header);
    // Both grid models read the record and share the one thumbnail loader built in the
    // constructor.
    photoModel_ = new MediaGridModel(record_, MediaGridModel::Kind::Photos, *thumbnails_, this);
    videoModel_ = new MediaGridModel(record_, MediaGridModel::Kind::Videos, *thumbnails_, this);
    scrollViewPhoto3 = Named(new MediaGrid(photoModel_, imageView), "scrollViewPhoto3");
    scrollViewVideo = Named(new MediaGrid(videoModel_, imageView), "scrollViewVideo");
    // Only the photo grid opens an item when it is activated; the video grid has no open handler.
    scrollViewPhoto3->open = [this](int row) { openPhoto(row); };
    for (MediaGridModel* model : {photoModel_, videoModel_})
        connect(model, &MediaGridModel::itemTicked, this, [this] { tickAllCameraPhoto_->setChecked(false); });
    media->addWidget(scrollViewPhoto3, 1);
    media->addWidget(scrollViewVideo, 1);
    scrollViewVideo->hide();

    childView = Named(new QWidget(content), "childView");
    auto* child = new QVBoxLayout(childView);
    child->setContentsMargins(0, 0, 0, 0);
    txtInformation = Named(new QLabel(content), "txtInformation");
    txtInformation->hide();

    layout->addWidget(imgRecoveryPanel, 1);
    layout->addWidget(viewRecovery, 1);
    layout->addWidget(lblStatusBar);
    layout->addWidget(progressIndicator, 0, Qt::AlignHCenter);
    layout->addWidget(imageView, 1);
    layout->addWidget(childView, 1);
    // The layout is the QVBoxLayout the constructor made for viewMainWindow, hence the cast.
    static_cast<QVBoxLayout*>(viewMainWindow->layout())->addWidget(content, 1);
}

// The progress row pairs a countdown label with progress2, whose range runs up to
// ScanCountdown::kBarMaximum and is filled by timerRun, and progress1, a busy bar with range 0 to
// 0. stopRecovery asks before stopping, through btnCancle.
void MainMenu::buildProgressAndFooter() {
    boxProcess = Box(viewMainWindow, "boxProcess");
    auto* process = new QHBoxLayout(boxProcess);
    process->setContentsMargins(16, 6, 16, 6);
    recoveringText = Named(new QLabel(boxProcess), "recoveringText");
    lblScanStatus = Named(new QLabel(boxProcess), "lblScanStatus");
    lblScanStatus->setMinimumWidth(200);
    Timer = Named(new QLabel(boxProcess), "Timer");
    progress2 = Named(new QProgressBar(boxProcess), "progress2");
    progress2->setRange(0, static_cast<int>(ScanCountdown::kBarMaximum));
    progress2->setTextVisible(false);
    progress2->setFixedWidth(160);
    progress1 = Named(new QProgressBar(boxProcess), "progress1");
    progress1->setRange(0, 0);
    progress1->setTextVisible(false);
    progress1->setFixedWidth(80);
    stopRecovery = Named(new QPushButton(boxProcess), "stopRecovery");
    stopRecovery->setProperty("danger", true);
    connect(stopRecovery, &QPushButton::clicked, this, [this] { btnCancle(); });
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(recoveringText);
    texts->addWidget(lblScanStatus);
    process->addLayout(texts, 1);
    process->addWidget(Timer);
    process->addWidget(progress2);
    process->addWidget(progress1);
    process->addWidget(stopRecovery);
    static_cast<QVBoxLayout*>(viewMainWindow->layout())->addWidget(boxProcess);

    boxFooter = Box(viewMainWindow, "boxFooter");
    auto* footer = new QHBoxLayout(boxFooter);
    footer->setContentsMargins(16, 8, 16, 10);
    btnNewScan = Named(new QPushButton(boxFooter), "btnNewScan");
    connect(btnNewScan, &QPushButton::clicked, this, [this] {
        // A _RecoverType of 0 opens the new-scan dialog through Notification2, which adds its
        // device message; any other value opens it plainly.
        if (record_._RecoverType == 0) Notification2(); else Notification1();
    });
    btnStart = Named(new QPushButton(boxFooter), "btnStart");
    connect(btnStart, &QPushButton::clicked, this, [this] {
        // Start does something only on the home screen and once the home controller exists; it
        // stays hidden until showStartButton.
        if (record_.PresentScreen == ToCode(ScreenState::ScreenHome) && infoReaderViewController)
            infoReaderViewController->fullRecover();
    });
    btnStart->hide();
    btnExport = Named(new QPushButton(boxFooter), "btnExport");
    btnExport->setProperty("primary", true);
    connect(btnExport, &QPushButton::clicked, this, [this] { Export(); });
    btnApp = Named(new QPushButton(boxFooter), "btnApp");
    connect(btnApp, &QPushButton::clicked, this, [this] { sendToApp(); });
    btnApp->hide();
    footer->addWidget(btnNewScan);
    footer->addStretch();
    footer->addWidget(btnApp);
    footer->addWidget(btnExport);
    static_cast<QVBoxLayout*>(viewMainWindow->layout())->addWidget(boxFooter);
    // Keeps Tab going from the app button to export, as they stand in the footer.
    QWidget::setTabOrder(btnApp, btnExport);
}

void MainMenu::applyStyle() {
    // One sheet for the whole window, keyed by object names and by dynamic properties such as
    // primary, danger, menuEntry, bordered and mode. A widget whose property changes after it was
    // styled must be unpolished and polished again before a property rule is applied anew, as
    // openScreen and removeSelection do for bordered.
    setStyleSheet(QStringLiteral(R"(
        QWidget#MainMenu { background: #17212b; }
        QWidget#viewMainWindow { background: #f4f6f9; }
        QWidget#titleBar { background: #17212b; }
        QWidget#titleBar QLabel { color: #e8edf2; }
        QLabel#lblProductName { font-size: 15pt; font-weight: bold; }
        QLabel#lblSKVersion { color: #8fa3b6; }
        QLabel#lblDisplayname { font-weight: bold; }
        QWidget#titleBar QToolButton { color: white; padding: 4px; border-radius: 4px; }
        QWidget#titleBar QToolButton:hover, QWidget#titleBar QToolButton:focus { background: #2b3b4b; }
        QTextBrowser#webview { background: #e6ecf2; border-bottom: 1px solid #cdd6df; }
        QFrame#boxIcons { background: #1f2a36; }
        QFrame#boxIcons QLabel { font-size: 9pt; }
        SMNSbutton { border: 2px solid transparent; border-radius: 8px; padding: 2px; }
        SMNSbutton[tabState="selected"] { background: #2f4254; }
        SMNSbutton:hover { background: #2a3a4a; }
        QFrame#boxTabItems { background: #e9eef3; border-bottom: 1px solid #d3dbe3; }
        QToolButton[bordered="true"] { border: 1px solid #b8c4cf; border-radius: 4px; padding: 3px; background: white; }
        QToolButton[bordered="false"] { border: none; padding: 4px; background: #cfe6f5; border-radius: 4px; }
        QFrame#boxProcess { background: #fff8e6; border-top: 1px solid #ecdcb0; }
        QFrame#boxFooter { background: #e9eef3; border-top: 1px solid #d3dbe3; }
        QFrame#boxMenu { background: #1f2a36; border: 1px solid #0e151c; border-radius: 6px; }
        QPushButton { background: #2b8fd0; border: 2px solid transparent; border-radius: 5px; padding: 6px 14px; color: white; min-height: 22px; }
        QPushButton:hover { background: #2ba0e1; }
        QPushButton:focus { outline: none; border: 3px solid #0b1f33; padding: 5px 13px; }
        QPushButton[primary="true"]:focus { background: #22b069; }
        QPushButton:disabled { background: #9fb3c4; color: #e8eef3; }
        QPushButton[primary="true"] { background: #1d9a5b; font-weight: bold; }
        QPushButton[primary="true"]:hover { background: #22b069; }
        QPushButton[danger="true"] { background: #c94a3b; }
        QPushButton[menuEntry="true"] { background: transparent; text-align: left; padding: 6px 18px; }
        QPushButton[menuEntry="true"]:hover, QPushButton[menuEntry="true"]:focus { background: #2b3b4b; }
        QPushButton[menuEntry="true"]:focus { border: 2px solid transparent; padding: 6px 18px; }
        QPushButton[link="true"] { background: transparent; padding: 0px; }
        QPushButton[iconOnly="true"] { background: transparent; padding: 2px; }
        QPushButton[mode="true"] { background: white; color: #1f2a36; border: 1px solid #b8c4cf; padding: 7px 15px; font-size: 11pt; }
        QPushButton[mode="true"]:checked { background: #d7ecfa; border: 2px solid #2b8fd0; padding: 6px 14px; font-weight: bold; }
        QPushButton[mode="true"]:focus { padding: 6px 14px; }
        QLabel[heading="true"] { font-size: 14pt; font-weight: bold; color: #1f2a36; }
        QLabel[good="true"] { color: #1d9a5b; font-weight: bold; }
        QLabel[dim="true"] { color: #5d6f80; }
        QLabel#lblStatusBar { font-size: 11pt; color: #1f2a36; }
        QLabel#Timer { color: #6b5a2b; }
        QProgressBar { border: 1px solid #b8c4cf; border-radius: 3px; background: white; max-height: 10px; }
        QProgressBar::chunk { background: #2ba0e1; }
        QToolButton:focus, QPushButton[mode="true"]:focus, QPushButton[link="true"]:focus,
        QPushButton[iconOnly="true"]:focus { border: 2px solid #2ba0e1; border-radius: 4px; }
        SMNSbutton:focus { border-radius: 8px; }
        QToolButton[bordered="true"]:focus, QToolButton[bordered="false"]:focus { padding: 2px; }
        QLineEdit:focus, QComboBox:focus, QAbstractItemView:focus, QTextBrowser:focus { border: 2px solid #2ba0e1; }
        QCheckBox:focus { color: #0d4a73; text-decoration: underline; }
    )"));
}

// ---- Screen states ----

void MainMenu::showScreen(ScreenState state) {
    // resultsAnew is true only when the results are entered from another state. A second call with
    // ScreenResults while already there clears nothing and leaves the open tab in place.
    const bool resultsAnew = state == ScreenState::ScreenResults &&
                             record_.PresentScreen != ToCode(ScreenState::ScreenResults);
    // The results are entered only as a scan begins: the last scan's screens, its open tab and
    // the tabs it offered go at once, so the new scan never opens or offers a tab of the last.
    if (resultsAnew) {
        clearScreens();
        for (auto& [tab, control] : iconControls_) {
            control->setIsSelected(false);
            control->setEnabled(false);
            control->refreshButtonView();
        }
    }
    // The state is stored before the range check, so a code outside 0 to 4 is still recorded while
    // no widget changes.
    record_.PresentScreen = ToCode(state);
    // The ratings of the results' exports do not outlast them.
    if (state != ScreenState::ScreenResults)
        for (const QPointer<QDialog>& rating : starRatings_)
            if (rating) rating->close();
    // Nor does the last scan's report: it goes when the user moves on to the home screen or to
    // the next scan, which opens a report of its own.
    if ((state != ScreenState::ScreenResults || resultsAnew) && dbWindow) dbWindow->close();
    const int s = ToCode(state);
    if (s < 0 || s >= 5) return;
    // Shows or hides the grid area and its two source buttons together.
    const auto photos = [&](bool show) {
        imageView->setVisible(show);
        camera->setVisible(show);
        otherPictures->setVisible(show);
    };
    switch (state) {
        case ScreenState::ScreenInitial:
        case ScreenState::ScreenInitialLoading:
            imgRecoveryPanel->show();
            viewRecovery->hide();
            lblStatusBar->show();
            progressIndicator->show();
            progressIndicator->setRange(0, 0);
            photos(false);
            // Only the loading variant disables Start; the plain initial screen leaves it as it
            // was.
            if (state == ScreenState::ScreenInitialLoading) btnStart->setEnabled(false);
            childView->hide();
            break;
        case ScreenState::ScreenLoading:
            imgRecoveryPanel->hide();
            viewRecovery->show();
            lblStatusBar->hide();
            progressIndicator->hide();
            progressIndicator->setRange(0, 1);
            photos(false);
            btnStart->setEnabled(false);
            childView->hide();
            break;
        case ScreenState::ScreenResults:
            // The countdown starts only when it is not already running, so entering the results
            // again keeps the elapsed time and the bar. It also sets isDoingRecovery, which
            // stopCountdown clears.
            if (!countdownTimer.isActive()) {
                countdown_.start();
                countdownTimer.start();
                record_.isDoingRecovery = true;
                progress2->setValue(0);
            }
            imgRecoveryPanel->hide();
            viewRecovery->hide();
            lblStatusBar->hide();
            progressIndicator->hide();
            progressIndicator->setRange(0, 1);
            btnStart->setEnabled(true);
            // The results open filtered to recovered records, and the toggle is drawn to match.
            record_.onlyRecovered = true;
            drawToggle();
            // The results area never shows the home screen.
            if (currentChild_ && currentChild_ == infoReaderViewController) takeFromChildView();
            // The photo and video grids take the whole page: no empty screen shares it.
            childView->setVisible(imageView->isHidden());
            for (QFrame* box : {boxIcons, boxTabItems, boxFooter}) box->show();
            childView->setMinimumHeight(0);
            break;
        // The home screen hides the icon bar, tab row, footer and progress row. It makes the home
        // controller once, keeps it for later visits, puts it into the child view and refreshes
        // it, and clears the device name in the title bar.
        case ScreenState::ScreenHome: {
            imgRecoveryPanel->hide();
            viewRecovery->hide();
            lblStatusBar->hide();
            progressIndicator->hide();
            progressIndicator->setRange(0, 1);
            photos(false);
            btnStart->setEnabled(true);
            for (QFrame* box : {boxIcons, boxTabItems, boxFooter, boxProcess}) box->hide();
            viewMainWindow->show();
            btnStart->setEnabled(true);
            takeFromChildView();
            if (!infoReaderViewController) infoReaderViewController = new InfoReaderViewController(*this, childView);
            putIntoChildView(infoReaderViewController);
            childView->show();
            infoReaderViewController->enableActions(true);
            lblDisplayname->clear();
            infoReaderViewController->updateUI();
            break;
        }
    }
}

void MainMenu::showStartButton() {
    // Enabled as well as shown, since the loading screens disable it.
    btnStart->setEnabled(true);
    btnStart->show();
}

void MainMenu::hideStartButton() {
    btnStart->hide();
}

void MainMenu::setAllButtonDisable() {
    // Unselects and disables every icon tab; refreshTabButtons then enables those that already
    // have records.
    for (auto& [tab, control] : iconControls_) {
        control->setEnabled(false);
        control->setIsSelected(false);
    }
    refreshTabButtons();
}

void MainMenu::hideImageView() {
    imageView->hide();
}

// ---- Status line and countdown ----

void MainMenu::updateStatus(std::int32_t code, const std::string& message) {
    // StatusLineText may return no text, and then both labels keep what they show. Otherwise the
    // same text goes to the status line of the initial screens and to the scan status in the
    // progress row.
    const OptString text = StatusLineText(code, message);
    if (!text) return;
    lblStatusBar->setText(QString::fromStdString(*text));
    lblScanStatus->setText(QString::fromStdString(*text));
}

void MainMenu::timerRun() {
    // Without a core the countdown is fed an empty progress that lives for the whole run.
    static const ScanProgress nothingYet;
    const ScanProgress& progress = core_ ? core_->scanWorker().progress() : nothingYet;
    const ScanCountdown::Tick tick =
        countdown_.timerRun(progress, ScanProgress::Clock::now(), !progress2->isHidden());
    if (tick.label) showCountdown(QString::fromStdString(*tick.label));
    progress2->setValue(static_cast<int>(tick.bar));
}

void MainMenu::showCountdown(const QString& text) {
    // The same text again returns here, so the relayout below runs only when the label really
    // changes.
    if (Timer->text() == text) return;
    Timer->setText(text);
    // The bar's row is laid out again at once for the new text: left to a layout request that
    // waits behind the scan's many updates, the label stayed as narrow as it was when empty and
    // showed only its first letter beside the bar.
    Timer->setMinimumWidth(Timer->sizeHint().width());
    if (QLayout* row = boxProcess->layout()) {
        row->invalidate();
        row->activate();
    }
}

// Hides the countdown, both bars, the recovering text and the stop button, and clears
// isDoingRecovery; the rest of the progress row is left to restoreControlsAfterScan.
void MainMenu::stopCountdown() {
    countdownTimer.stop();
    record_.isDoingRecovery = false;
    for (QWidget* w : std::initializer_list<QWidget*>{Timer, progress1, progress2, recoveringText, stopRecovery})
        w->hide();
}

// The name shown in the title bar; the home screen clears it.
void MainMenu::updateDisplayName(const std::string& name) {
    lblDisplayname->setText(QString::fromStdString(name));
}

// ---- Tab bar ----

void MainMenu::refreshTabButtons() {
    // Each control redraws first, and updateTabButtons then sets what is enabled from the record.
    for (auto& [tab, control] : iconControls_) control->refreshButtonView();
    updateTabButtons();
}

void MainMenu::updateTabButtons() {
    // Example: a tab opened before its first record arrives stays enabled while it is selected and
    // record_.tabItem holds its code, and it greys out once another tab is opened.
    for (auto& [tab, control] : iconControls_) {
        const UiTab* entry = UiTabFor(tab);
        // The open tab shows as chosen, also before anything was found for it.
        control->setEnabled(HasRecords(*entry, record_) || (control->isSelected && record_.tabItem == ToCode(tab)));
        control->refreshButtonView();
    }
    for (auto& [tab, button] : tabButtons_) {
        const UiTab* entry = UiTabFor(tab);
        // Captioned tabs' row buttons are hidden for good; only the icon bar shows them.
        if (entry->caption) continue;
        // Screens that no scan fills show only while they have something to show, rather
        // than standing grey for good.
        if (tab == TabTag::TabTagDashboard || tab == TabTag::TabTagDeviceInfo) {
            button->setEnabled(true);
        } else {
            const bool filled = HasRecords(*entry, record_);
            button->setEnabled(filled);
            button->setVisible(filled);
        }
    }
}

// Selection changes only when the control is one of the icon controls, so a null from iconControl,
// for a tab without one, leaves every selection as it was. The tab buttons are refreshed either
// way.
void MainMenu::setTabSelected(SMNSbutton* control) {
    bool known = false;
    for (auto& [tab, c] : iconControls_) known = known || c == control;
    if (known)
        for (auto& [tab, c] : iconControls_) c->setIsSelected(c == control);
    refreshTabButtons();
}

void MainMenu::markTabButtonSelected(TabTag tab) {
    // During a scan the tab marked is the one it shows, or the one the user chose.
    if (scanControlsShown_ && tabChosen_) return;
    if (scanChoosesTab()) tab = scanTab();
    auto it = iconControls_.find(tab);
    if (it == iconControls_.end()) return;
    // Enabled before it is selected, so it shows as chosen even while its data type has no records
    // yet.
    it->second->setEnabled(true);
    setTabSelected(it->second);
}

// Unselects every icon control and re-enables each by its records, then marks every row button as
// not open. The current screen is taken out of the child view at once. The deferred check can take
// a screen out again only if it was made current once more, is not the home screen, the results
// still show and no view controller has taken over.
void MainMenu::removeSelection() {
    for (auto& [tab, control] : iconControls_) {
        // A tab is offered when its data type has records, the photos and videos too.
        control->setIsSelected(false);
        control->setEnabled(HasRecords(*UiTabFor(tab), record_));
        control->refreshButtonView();
    }
    for (auto& [tab, button] : tabButtons_) {
        button->setProperty("bordered", true);
        // Repolishing makes the style sheet apply its bordered rule to the new value.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    // Taken out once the main thread runs its queue again, so a screen added right after is
    // added while the old one is still there.
    QTimer::singleShot(0, this, [this, old = QPointer<QWidget>(currentChild_)] {
        if (old && old == currentChild_ && old != infoReaderViewController &&
            record_.PresentScreen == ToCode(ScreenState::ScreenResults) && !viewController_)
            takeFromChildView();
    });
    if (currentChild_) takeFromChildView();
}

// ---- Screen switching ----

void MainMenu::putIntoChildView(QWidget* view) {
    // The screen already shown is only shown again; re-adding it would first take it out and
    // change the tab order for nothing.
    if (currentChild_ == view) {
        view->show();
        return;
    }
    // childView holds one screen at a time, so the old one goes before the new one is added.
    takeFromChildView();
    childView->layout()->addWidget(view);
    LetTabLeaveViews(view);
    // A screen comes after the search field and the toggle, before the footer.
    PlaceInTabOrder(changeView, view);
    view->show();
    currentChild_ = view;
}

void MainMenu::takeFromChildView() {
    // Nothing to do when the child view is empty.
    if (!currentChild_) return;
    childView->layout()->removeWidget(currentChild_);
    // Hidden and taken out of the layout, not deleted: screens_ still holds the screen, and the
    // home controller is kept for the next visit.
    currentChild_->hide();
    currentChild_ = nullptr;
}

ResultsScreen* MainMenu::screenOf(TabTag tab) const {
    // Null for a tab whose screen is not made yet or was cleared by clearScreens.
    auto it = screens_.find(tab);
    return it == screens_.end() ? nullptr : it->second.data();
}

SMNSbutton* MainMenu::iconControl(TabTag tab) const {
    auto it = iconControls_.find(tab);
    return it == iconControls_.end() ? nullptr : it->second;
}

QToolButton* MainMenu::tabButton(TabTag tab) const {
    auto it = tabButtons_.find(tab);
    return it == tabButtons_.end() ? nullptr : it->second;
}

// Each tab's screen is made once and kept in screens_ until clearScreens, or, for WhatsApp, until
// the tab row opens that screen again. The kind decides how it is made, and a data list comes from
// the entry's factory with a ScreenHost built for it. An unknown tab, a data list without a
// factory and the photo and video kinds give null, the last two because they use the grids
// instead. Every screen is a child of childView and starts hidden.
ResultsScreen* MainMenu::ensureScreen(TabTag tab) {
    if (ResultsScreen* existing = screenOf(tab)) return existing;
    const UiTab* entry = UiTabFor(tab);
    if (!entry) return nullptr;
    ResultsScreen* screen = nullptr;
    switch (entry->kind) {
        case ScreenKind::DataList:
            if (!entry->make) return nullptr;
            screen = entry->make(screenHost(), childView);
            break;
        case ScreenKind::DeviceDetails:
            screen = new DeviceViewController(record_, childView);
            break;
        case ScreenKind::Summary:
            // Links on the summary screen open a tab as the user's own choice, so a running scan
            // does not take it back.
            screen = new HomeViewController(record_, [this](TabTag t) {
                tabChosen_ = true;
                onTabSelectionChanged(t);
            }, childView);
            break;
        case ScreenKind::Applications:
            screen = ::ApplicationViewController(record_, childView);
            break;
        case ScreenKind::UserDictionary:
            screen = ::UserDataViewController(record_, childView);
            break;
        case ScreenKind::Accounts:
            screen = ::AccountViewController(record_, childView);
            break;
        case ScreenKind::PhotoBrowser:
        case ScreenKind::VideoBrowser:
            return nullptr;
    }
    screen->hide();
    screens_[tab] = screen;
    return screen;
}

// iconPath is true when the icon bar opened the tab, which marks its control selected, and false
// for the tab row, which marks its button open through the bordered property. Either way the tab's
// caption, when it has one, is colored.
void MainMenu::openScreen(TabTag tab, bool iconPath, SMNSbutton* control) {
    const UiTab* entry = UiTabFor(tab);
    if (!entry) return;
    const bool media = entry->kind == ScreenKind::PhotoBrowser || entry->kind == ScreenKind::VideoBrowser;
    imageView->setVisible(media);
    if (!iconPath) {
        if (QToolButton* button = tabButton(tab)) {
            button->setProperty("bordered", false);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    } else if (control) {
        control->setIsSelected(true);
    }
    if (auto it = captions_.find(tab); it != captions_.end())
        it->second->setStyleSheet(QStringLiteral("color: #3ccf6e;"));
    // For Skype, iMessage, and FaceTime opened from the tab row the screen is shown, but
    // viewController_, the search field and its visibility stay as they were. For example, a
    // search typed before opening the tab-row FaceTime still goes to the previous screen.
    const bool changesController = tab != TabTag::TabTagSkype && tab != TabTag::TabTagIMessage &&
                                   !(tab == TabTag::TabTagFaceTime && !iconPath);
    if (!media) {
        ResultsScreen* screen = ensureScreen(tab);
        if (screen) {
            // Table screens read their rows again each time they are opened.
            if (auto* table = dynamic_cast<RecordTableScreen*>(screen)) table->reload();
            putIntoChildView(screen);
            if (changesController) viewController_ = screen;
        }
        // The device details and the dashboard have nothing to search, so the field is hidden for
        // them.
        const bool searchShown = tab != TabTag::TabTagDeviceInfo && tab != TabTag::TabTagDashboard;
        if (changesController) {
            clearSearchField();
            _searchField->setVisible(searchShown);
        }
        if (tab == TabTag::TabTagDeviceInfo)
            if (auto* device = dynamic_cast<DeviceViewController*>(screen)) device->update();
        if (tab == TabTag::TabTagDashboard) {
            if (auto* summary = dynamic_cast<HomeViewController*>(screen)) summary->Display();
            if (iconPath) txtInformation->clear();
        }
        // Whichever way it was opened, the screen shows what the toggle says.
        if (screen) applyFilter(tab, screen);
        showToggle();
        childView->show();
        return;
    }
    // On the grid path no child screen is shown, and viewController_ goes null, so the toggle and
    // the filter act on the grids.
    takeFromChildView();
    childView->hide();
    clearSearchField();
    _searchField->hide();
    // Both grids are captioned with what they show.
    lblPhotoCaption->show();
    if (entry->kind == ScreenKind::PhotoBrowser) {
        scrollViewVideo->hide();
        scrollViewPhoto3->show();
    } else {
        scrollViewPhoto3->hide();
        scrollViewVideo->show();
    }
    showPhotoCaption();
    viewController_ = nullptr;
    applyFilter(tab, nullptr);
    drawToggle();
    showToggle();
}

// The first captioned tab in UiTabs order whose data type has records. If none has any, a scan of
// a single data type gives the tab in buttonType, and a scan of all types, or no scan, gives the
// first tab.
TabTag MainMenu::scanTab() const {
    for (const UiTab& tab : UiTabs())
        if (tab.caption && HasRecords(tab, record_)) return tab.tab;
    // Nothing found yet: a scan of one data type shows its own tab, a scan of all the first.
    const std::optional<DataType> scanned = record_.scannedDataType.get();
    if (scanned && *scanned != DataType::DataTypeAll) return static_cast<TabTag>(record_.buttonType.load());
    return UiTabs().front().tab;
}

bool MainMenu::scanChoosesTab() const {
    // True only while the scan controls show and the user has not clicked a tab since
    // showScanControls reset tabChosen_.
    return scanControlsShown_ && !tabChosen_;
}

void MainMenu::onAppsSelectionChanged(TabTag tab) {
    hideMenus();
    // The scan's own steps ask for its tab; while the user has chosen none, the window shows
    // the one with results.
    if (scanChoosesTab()) tab = scanTab();
    // Nothing happens off the results screen or when the tab is already open, so repeated calls
    // for the same tab are cheap.
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults) || record_.tabItem == ToCode(tab)) return;
    removeSelection();
    // tabItem is set before openScreen because showToggle, which openScreen calls, reads the open
    // tab from it.
    record_.tabItem = ToCode(tab);
    SMNSbutton* control = iconControl(tab);
    openScreen(tab, true, control);
    setTabSelected(control);
}

void MainMenu::onTabSelectionChanged(TabTag tab) {
    if (scanChoosesTab()) tab = scanTab();
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults) || record_.tabItem == ToCode(tab)) return;
    removeSelection();
    // The tab bar's WhatsApp button makes the chat screen anew each time.
    if (tab == TabTag::TabTagWhatsApp) {
        if (auto it = screens_.find(tab); it != screens_.end()) {
            if (it->second) {
                if (currentChild_ == it->second) takeFromChildView();
                // The old screen is taken out of the child view first and deleted later, so the
                // layout holds no pointer to it; ensureScreen then makes a new one.
                it->second->deleteLater();
            }
            screens_.erase(it);
        }
    }
    record_.tabItem = ToCode(tab);
    openScreen(tab, false, nullptr);
    if (SMNSbutton* control = iconControl(tab)) setTabSelected(control);
}

void MainMenu::updateUIfoundRecoveredData() {
    // Results that arrive on any other screen only fill the record; the tabs follow when the
    // results show.
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults)) return;
    // A tab the user opened stays open; otherwise the first tab with results is shown.
    if (!tabChosen_) onAppsSelectionChanged(scanTab());
    updateTabButtons();
}

void MainMenu::UpdateMainView() {
    // A tab the user opened during the scan stays open, showing what the scan found so far;
    // without a choice, the first tab with results.
    const auto open = static_cast<TabTag>(record_.tabItem.load());
    // Example: with no choice made, the Photos tab open and scanTab now giving Contacts, the
    // window switches to Contacts and returns. Otherwise the open tab is refreshed: the grids
    // rebuild their lists through applyFilter, and a screen goes through redrawScreen.
    if (!tabChosen_ && scanTab() != open) {
        onAppsSelectionChanged(scanTab());
        updateTabButtons();
        return;
    }
    if (open == TabTag::TabTagPhotos || open == TabTag::TabTagVideos)
        applyFilter(open, nullptr);
    else
        redrawScreen(open);
    updateTabButtons();
}

void MainMenu::redrawScreen(TabTag tab) {
    ResultsScreen* screen = screenOf(tab);
    // A tab whose screen is not made yet has nothing to redraw.
    if (!screen) return;
    // A screen that filters reads its lists again under the toggle's filter.
    if (screen->respondsToToggleBack() && screen->respondsToToggleChanged())
        applyFilter(tab, screen);
    else
        screen->redraw();
}

// Ends the last scan's screens: the search is cleared, viewController_ and tabItem are reset, and
// every made screen is deleted later. The home controller is kept out of this, both in the child
// view and because it is not in screens_.
void MainMenu::clearScreens() {
    clearSearchField();
    if (currentChild_ != infoReaderViewController) takeFromChildView();
    viewController_ = nullptr;
    const bool hadScreens = !screens_.empty();
    for (auto& [tab, screen] : screens_)
        if (screen) screen->deleteLater();
    screens_.clear();
    record_.tabItem = 0;
    showToggle();
    // The screens held the last scan's rows; once they are gone, what they took goes back to
    // the system, as the scan's own records do when it clears them.
    if (hadScreens)
        QTimer::singleShot(0, this, [] {
            // Runs the pending deferred deletions of the screens first, so ReleaseFreedMemory
            // comes after their memory was freed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ReleaseFreedMemory();
        });
}

// ---- Search and toggle ----

void MainMenu::clearSearchField() {
    // Not with the field's signals blocked: its clear button goes with the text only when the
    // field's own handler of the change runs.
    clearingSearch_ = true;
    // The field's textChanged still fires, but the flag makes its handler skip the search.
    _searchField->clear();
    clearingSearch_ = false;
}

void MainMenu::search(const QString& text) {
    // Search reaches only the screen that holds the toggle and answers find; the grids and other
    // screens ignore it.
    if (viewController_ && viewController_->respondsToFind()) viewController_->find(text);
}

// A screen is told toggleBack when only deleted records are wanted and toggleChanged otherwise,
// each only if it answers that call. Without a screen, the photo or video lists are rebuilt from
// the record under the filter, and the grids and caption are then refreshed. Any other tab without
// a screen is left as it is.
void MainMenu::applyFilter(TabTag tab, ResultsScreen* screen) {
    const bool onlyDeleted = record_.onlyRecovered;
    if (screen) {
        if (onlyDeleted && screen->respondsToToggleBack()) screen->toggleBack();
        if (!onlyDeleted && screen->respondsToToggleChanged()) screen->toggleChanged();
        return;
    }
    if (tab == TabTag::TabTagPhotos) {
        PhotoBrowserLists::updatePhotos(record_, onlyDeleted);
        reloadGrids();
        showPhotoCaption();
    } else if (tab == TabTag::TabTagVideos) {
        PhotoBrowserLists::updateVideos(record_, onlyDeleted);
        reloadGrids();
        showPhotoCaption();
    }
}

void MainMenu::drawToggle() {
    // Draws the toggle from the record only; applying the filter is left to setOnlyDeleted and
    // applyFilter.
    const bool onlyDeleted = record_.onlyRecovered;
    changeView->setChecked(onlyDeleted);
    changeView->setIcon(icon(onlyDeleted ? "toggle-on" : "toggle-off"));
}

void MainMenu::showToggle() {
    // The toggle shows for the grids when no screen holds the toggle, or for the shown screen when
    // it is viewController_ and answers both toggle calls; it is always hidden while the scan
    // controls show. Example: after the tab-row iMessage, viewController_ is still the previous
    // screen but currentChild_ is not, so the toggle hides.
    const UiTab* entry = UiTabFor(static_cast<TabTag>(record_.tabItem.load()));
    const bool grid = !viewController_ && entry &&
                      (entry->kind == ScreenKind::PhotoBrowser || entry->kind == ScreenKind::VideoBrowser);
    // A screen shown without taking the toggle over (the tab bar's iMessage, Skype, FaceTime)
    // is not reached by it.
    const bool screen = viewController_ && viewController_ == currentChild_ &&
                        viewController_->respondsToToggleBack() && viewController_->respondsToToggleChanged();
    const bool shown = (grid || screen) && !scanControlsShown_;
    changeView->setVisible(shown);
    showonlydeleteddata->setVisible(shown);
}

// Stores the filter, redraws the toggle and applies the filter to viewController_ when there is
// one, otherwise to an open photo or video grid. Any other open tab is left as it is.
void MainMenu::setOnlyDeleted(bool onlyDeleted) {
    record_.onlyRecovered = onlyDeleted;
    drawToggle();
    const auto tab = static_cast<TabTag>(record_.tabItem.load());
    if (viewController_)
        applyFilter(tab, viewController_);
    else if (tab == TabTag::TabTagPhotos || tab == TabTag::TabTagVideos)
        applyFilter(tab, nullptr);
}

void MainMenu::toogleChanged() {
    hideMenus();
    setOnlyDeleted(!record_.onlyRecovered);
}

void MainMenu::MenuPressed() {
    // A second press closes the open menu.
    if (boxMenu->isVisible()) {
        boxMenu->hide();
        return;
    }
    // Help leads to the configured page or the installed README: left out when neither is there.
    btnHelpMenu->setVisible(Desktop::leadsToAPage(QString::fromStdString(record_.SupportURL.get())));
    boxMenu->adjustSize();
    // The menu's right edge is lined up with btnMenu's bottom-right corner and held at x 0 or
    // more. For example, a corner at (1000, 40) and a menu 200 wide give a menu at (800, 42).
    const QPoint at = btnMenu->mapTo(this, QPoint(btnMenu->width(), btnMenu->height()));
    boxMenu->move(std::max(0, at.x() - boxMenu->width()), at.y() + 2);
    boxMenu->show();
    boxMenu->raise();
    // The first entry there is (Help may be left out).
    for (QPushButton* b : menuEntries())
        if (b->isVisibleTo(boxMenu) && b->isEnabled()) {
            b->setFocus();
            break;
        }
}

std::vector<QPushButton*> MainMenu::menuEntries() const {
    // The same order as buildMenu's layout; menuKey and MenuPressed walk it.
    return {btnHelpMenu, btnShare, btnFeedBack, btnAbout, btnuserGuide, btnChangLanguage, btnUpdate};
}

void MainMenu::hideMenus() {
    // The keyboard goes back to the menu button, not into whatever the focus chain reaches.
    const bool hadFocus = boxMenu->isVisible() && boxMenu->isAncestorOf(QApplication::focusWidget());
    boxMenu->hide();
    if (hadFocus && btnMenu->isVisible()) btnMenu->setFocus(Qt::OtherFocusReason);
}

// Returns true for keys it handles, so the event filter can swallow them; any other key goes on as
// usual.
bool MainMenu::menuKey(QPushButton* entry, QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Escape:
            hideMenus();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            entry->click();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Down:
        case Qt::Key_Up: {
            // The focus walks round the menu's entries; it never leaves the open menu.
            std::vector<QPushButton*> entries;
            for (QPushButton* b : menuEntries())
                if (b->isVisibleTo(boxMenu) && b->isEnabled()) entries.push_back(b);
            const auto at = std::find(entries.begin(), entries.end(), entry);
            // An entry not among the visible and enabled ones still takes the key, but the focus
            // does not move.
            if (entries.empty() || at == entries.end()) return true;
            // Shift+Tab may arrive as Backtab or as Tab with Shift held, so both count as going
            // back.
            const bool back = key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Up ||
                              (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
            const std::size_t i = static_cast<std::size_t>(at - entries.begin());
            // Wraps round both ways: with three entries, going back from index 0 gives (0 + 3 - 1)
            // % 3 = 2, and going forward from 2 gives 0.
            const std::size_t next = back ? (i + entries.size() - 1) % entries.size() : (i + 1) % entries.size();
            entries[next]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
        default:
            return false;
    }
}

AppWindowController* MainMenu::sendWizard() const {
    // Null when no send wizard is open; the cast relies on appWindow holding only an
    // AppWindowController.
    return static_cast<AppWindowController*>(appWindow.data());
}

// ---- The send to the device ----

void MainMenu::sendToApp() {
    // Gathers the wizard's services from the window and opens it. The hook adjustSendServices,
    // when set, may change them first.
    hideMenus();
    AppWindowController::Services services;
    services.record = &record_;
    services.dispatcher = &dispatcher_;
    // Gives the first device's udid, or an empty string when it has none; no device access or no
    // devices give nullopt.
    services.firstDevice = [this]() -> std::optional<std::string> {
        const auto access = record_.MobileDevice.get();
        if (!access) return std::nullopt;
        const auto devices = access->devices();
        if (devices.empty() || !devices.front()) return std::nullopt;
        return devices.front()->udid().value_or(std::string());
    };
    services.alert = [this](const AlertRequest& request) { alert(request); };
    services.publishButtonEvent = [this](const std::string& button) { analytics_.PublishButtonEvent(button); };
    services.rating = [this] {
        // The rating opens on a later turn of the event loop, not inside the wizard's own call.
        QTimer::singleShot(0, this, [this] { starFeedback(QStringLiteral("Rating - Export to device")); });
    };
    services.runTask = [this](ScreenHost::Work work, std::function<void()> done) {
        runTask(std::move(work), std::move(done));
    };
    // A link that opens nothing says so, over the wizard.
    services.openAddress = [this](const QString& address) {
        Desktop::openOrTell(QUrl(address.trimmed(), QUrl::StrictMode), sendWizard(), address.trimmed());
    };
    services.folder = AppPaths::workingDirectory() + "/send";
    // The wizard's files go under working/send, made a private directory first.
    AppPaths::ensurePrivateDirectory(services.folder);
    services.library = CompanionLibraryPath();
    const ApplicationConfig configuration = ApplicationConfig::sharedObject();
    services.configuredBundle = configuration.appBundleIdentifier;
    services.storeAddress = ApplicationConfig::resolvedAddress(configuration.appStoreURL);
    if (adjustSendServices) adjustSendServices(services);
    openSingle<AppWindowController>(appWindow, std::move(services), this);
}

// The callbacks a data-list screen uses to reach the window: its search text, clearing it, opening
// addresses, running exports through runTask, and setting the filter.
ScreenHost MainMenu::screenHost() {
    ScreenHost host;
    host.record = &record_;
    host.clearSearchField = [this] {
        clearSearchField();
    };
    host.searchText = [this] { return _searchField ? _searchField->text() : QString(); };
    host.openAddress = [](const QString& address) { Desktop::open(address); };
    host.dispatcher = &dispatcher_;
    // A chat export counts among the window's exports, as a copy of photos does: a new scan
    // waits for it, and stopping the exports stops it.
    host.runExport = [this](ScreenHost::Work work, std::function<void()> done) {
        return runTask(std::move(work), std::move(done));
    };
    // Sets the filter and redraws the toggle without applying it again; the screen that chose it
    // has already filtered itself.
    host.filterChosen = [this](bool onlyDeleted) {
        record_.onlyRecovered = onlyDeleted;
        drawToggle();
    };
    return host;
}

// Each task gets an id from nextTask_ and a thread that runs the work with its stop token and then
// posts the completion to the main thread. The completion joins and erases the task, calls
// exportEnded and then done. The returned stop source lets the caller ask the work to stop.
std::stop_source MainMenu::runTask(ScreenHost::Work work, std::function<void()> done) {
    ++exportsRunning_;
    const std::uint64_t id = nextTask_++;
    // Made and read on the main thread only: the end of a task that the window's going joined
    // finds no window.
    auto window = std::make_shared<const QPointer<MainMenu>>(this);
    // runTask runs on the main thread, so the posted completion cannot run before this emplace has
    // stored the thread under its id.
    auto [at, made] = tasks_.emplace(
        id, std::jthread([this, id, window, work = std::move(work), done = std::move(done)](std::stop_token stop) {
            work(stop);
            dispatcher_.post([this, id, window, done] {
                // A window already gone makes the completion do nothing, not even call done.
                if (!*window) return;
                // The task's thread has nothing left to do: it is collected now, not when the
                // window goes.
                if (auto it = tasks_.find(id); it != tasks_.end()) {
                    it->second.join();
                    tasks_.erase(it);
                }
                exportEnded();
                if (done) done();
            });
        }));
    return at->second.get_stop_source();
}

// ---- Scan controls ----

void MainMenu::startScan(DataType type) {
    // Without a core nothing starts. While exports still run, the start is handed to afterExports,
    // to be called again once they end.
    if (!core_) return;
    // The scan begins by emptying the results: an export still reading them ends first.
    if (exportsRunning_ > 0) return afterExports([this, type] { startScan(type); }, false);
    auto holder = std::make_shared<const dataTypeHolder>(type);
    // The worker refuses a second scan and the user is told so, with English fallbacks when the
    // language has no text.
    if (!core_->scanWorker().start(std::move(holder)))
        alert({Texts().AlertScanAlreadyRunning().value_or("A scan is already running."), "",
               {Texts().CommonOK().value_or("OK")}});
}

// Shows the progress row with a zeroed bar and an empty, unsized timer label. It sets
// scanControlsShown_ and clears tabChosen_, so the scan picks the tab until the user clicks one.
// Export, the toggle, Start, new scan and the app button are hidden, and the dashboard tab and the
// menu button are disabled for the scan.
void MainMenu::showScanControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{stopRecovery, recoveringText, progress1, progress2, Timer, lblScanStatus, boxProcess})
        w->show();
    progress2->setValue(0);
    Timer->clear();
    Timer->setMinimumWidth(0);
    scanControlsShown_ = true;
    tabChosen_ = false;
    showPhotoCaption();
    for (QWidget* w : std::initializer_list<QWidget*>{btnExport, changeView, showonlydeleteddata, btnStart, btnNewScan, btnApp})
        w->hide();
    if (QToolButton* dashboard = tabButton(TabTag::TabTagDashboard)) dashboard->setEnabled(false);
    btnMenu->setEnabled(false);
}

void MainMenu::showResultsLayout() {
    // Shows every area of the results and starts on the photo grid, not the video grid.
    for (QWidget* w : std::initializer_list<QWidget*>{boxFooter, boxProcess, boxIcons, boxTabItems, imageView})
        w->show();
    scrollViewPhoto3->show();
    scrollViewVideo->hide();
}

// Hands the window back after a scan. An open stop question is closed with Cancel and flagged, so
// btnCancle stops nothing afterwards. The countdown label and progress2 stay shown here until
// stopCountdown.
void MainMenu::restoreControlsAfterScan(bool restoreAvailable) {
    // The question whether to stop the scan has no more to ask.
    if (stopQuestion_) {
        scanEndedWhileAsking_ = true;
        stopQuestion_->done(QMessageBox::Cancel);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{stopRecovery, recoveringText, progress1, lblScanStatus})
        w->hide();
    scanControlsShown_ = false;
    // The scan has told existing and deleted pictures apart.
    showPhotoCaption();
    for (QWidget* w : std::initializer_list<QWidget*>{btnExport, btnNewScan})
        w->show();
    showToggle();
    // The app button shows only when the scan's result allows sending to the device.
    btnApp->setVisible(restoreAvailable);
    // The open screen shows every record the scan found, as the toggle filters them; a search
    // typed meanwhile stays.
    const QString searched = _searchField->text();
    setOnlyDeleted(record_.onlyRecovered);
    // Writing the saved text back runs textChanged, so the search is applied again to the
    // refiltered screen.
    if (!searched.isEmpty() && !_searchField->isHidden()) _searchField->setText(searched);
    if (QToolButton* dashboard = tabButton(TabTag::TabTagDashboard)) dashboard->setEnabled(true);
    btnMenu->setEnabled(true);
    boxProcess->hide();
}

void MainMenu::btnCancle() {
    // askToStopScanning may return because the scan ended while the question was open; it sets the
    // flag checked next.
    const bool stop = askToStopScanning();
    // A question the scan's end closed was not answered: there is nothing left to stop.
    if (scanEndedWhileAsking_) return;
    if (core_) core_->scanWorker().btnCancleClicked(stop);
}

// No is both the default and the Escape answer. If no scan runs when asked, no question shows and
// false comes back with the flag set. stopQuestion_ points at the box only while exec runs, so
// restoreControlsAfterScan can close it. True means Yes was clicked while the scan was still
// running.
bool MainMenu::askToStopScanning() {
    LanguageConfig& texts = Texts();
    QMessageBox question(QMessageBox::Question, ToQString(texts.StopScanningTitle().value_or("Stop Scanning")),
                         ToQString(texts.StopScanningDialogWindowMainText()), QMessageBox::NoButton, this);
    QPushButton* yes = question.addButton(ToQString(texts.CommonYes()), QMessageBox::YesRole);
    QPushButton* no = question.addButton(ToQString(texts.CommonNo()), QMessageBox::NoRole);
    question.setDefaultButton(no);
    question.setEscapeButton(no);
    question.setObjectName("stopQuestion");
    scanEndedWhileAsking_ = false;
    if (core_ && !core_->scanWorker().isRunning()) {
        scanEndedWhileAsking_ = true;
        return false;
    }
    stopQuestion_ = &question;
    question.exec();
    stopQuestion_ = nullptr;
    return !scanEndedWhileAsking_ && question.clickedButton() == yes;
}

// ---- Alerts ----

QWidget* MainMenu::panelOwner() const {
    // A modal widget is preferred over the active window.
    QWidget* active = QApplication::activeModalWidget();
    if (!active) active = QApplication::activeWindow();
    // With no owner, the window itself, or an owner that is hidden, panels belong to this window.
    if (!active || active == this || !active->isVisible()) return const_cast<MainMenu*>(this);
    // Only a window of ours: one whose chain of parents leads to this window.
    for (QWidget* w = active->parentWidget(); w; w = w->parentWidget())
        if (w == this) return active;
    return const_cast<MainMenu*>(this);
}

void MainMenu::returnFocusTo(QWidget* owner) {
    // Nothing to do for no owner, this window or a hidden owner.
    if (!owner || owner == this || !owner->isVisible()) return;
    owner->raise();
    owner->activateWindow();
}

// Shows a blocking message box over panelOwner and returns the index of the button clicked.
// Without buttons in the request an OK button is added, which is also the Escape answer. The
// declining button from AlertEscapeButton, if any, gets the reject role and answers Escape;
// otherwise no escape button is set.
std::size_t MainMenu::alert(const AlertRequest& request) {
    // An alert over a dialog belongs to it: once answered, the focus is back in the dialog.
    QWidget* owner = panelOwner();
    const auto back = qScopeGuard([this, owner = QPointer<QWidget>(owner)] { returnFocusTo(owner); });
    QMessageBox box(owner);
    box.setObjectName("alert");
    box.setWindowTitle(request.heading.empty() ? ToQString(Texts().AlertTitle().value_or("Alert"))
                                               : QString::fromStdString(request.heading));
    box.setText(QString::fromStdString(AlertShownText(request.message)));
    box.setInformativeText(QString::fromStdString(AlertShownText(request.informativeText)));
    box.setIcon(QMessageBox::Warning);
    if (!request.details.empty()) box.setDetailedText(QString::fromStdString(request.details));
    // Enter answers with the first button; Escape only ever declines.
    const std::optional<std::size_t> declines = AlertEscapeButton(request.buttons);
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        buttons.push_back(box.addButton(QString::fromStdString(AlertShownText(request.buttons[i])),
                                        i == declines ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    if (buttons.empty()) buttons.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(declines || request.buttons.empty() ? buttons[declines.value_or(0)] : nullptr);
    // While an export question is asked with two or more buttons, its second button is exposed
    // through exportQuestionWait_ for as long as the box is open.
    if (askingAboutExport_ && buttons.size() > 1) exportQuestionWait_ = buttons[1];
    box.exec();
    exportQuestionWait_ = nullptr;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    // Closed without a button: the declining answer, else none of the buttons.
    return declines.value_or(request.buttons.empty() ? 0 : buttons.size());
}

void MainMenu::runAlert(const AlertRequest& request, std::function<void(std::size_t)> answered) {
    const std::size_t answer = alert(request);
    // answered runs only for a request button's index, never for the added OK or for the
    // closed-without-a-button answer.
    if (answered && answer < request.buttons.size()) answered(answer);
}

// ---- Home screen forwarding ----

void MainMenu::returnMainScreen() {
    // Each of these forwards to the home controller and does nothing until showScreen(ScreenHome)
    // has made it.
    if (infoReaderViewController) infoReaderViewController->returnMainScreen();
}
void MainMenu::backUpFromDeviceComplete() {
    if (infoReaderViewController) infoReaderViewController->backUpFromDeviceComplete();
}
void MainMenu::deviceConnected() {
    if (infoReaderViewController) infoReaderViewController->deviceConnected();
}
void MainMenu::deviceDisconnected() {
    if (infoReaderViewController) infoReaderViewController->deviceDisconnected();
}
void MainMenu::recoverFromMac() {
    if (infoReaderViewController) infoReaderViewController->recoverFromMac();
}
void MainMenu::showRecoverView() {
    if (infoReaderViewController) infoReaderViewController->showRecoverView();
}
void MainMenu::fullRecover() {
    if (infoReaderViewController) infoReaderViewController->fullRecover();
}

void MainMenu::openBackupFolder(const QString& folder) {
    // Opening the home screen first makes the home controller this call needs.
    if (!infoReaderViewController) showScreen(ScreenState::ScreenHome);
    infoReaderViewController->findBackup(folder);
}

// ---- Openers ----

void MainMenu::AboutWindow() {
    hideMenus();
    // The menu is hidden first, as every menu action does, and the window opens through openSingle
    // into abtWindow.
    openSingle<::AboutWindow>(abtWindow, record_, this);
}

void MainMenu::OnManualClick() {
    openSingle<Manual>(manWindow, this);
}

void MainMenu::ShareBtnInMenu() {
    hideMenus();
    openSingle<ShareWindowController>(shareWindow, this);
}

void MainMenu::FeedbackBtnInMenu() {
    hideMenus();
    openSingle<FeedbackWindowController>(feedbackWindow, this);
    // The event is published after the window was asked to open.
    analytics_.publishMessageEvent("Feedback - Pressed");
}

// Rating windows are not single: each one is made anew and kept in starRatings_, so showScreen
// closes them all when the results are left.
void MainMenu::starFeedback(const QString& eventName) {
    auto* window = new StarFeedbackWindow(analytics_, QString::fromStdString(record_.SupportURL.get()), this);
    // Set before windowDidLoad, which builds the heading from it.
    window->mixpanelMsg = eventName;
    // Its heading says what has just been done.
    window->windowDidLoad();
    starRatings_.push_back(window);
    // Over the export's report that it follows, as every window the user opens.
    window->show();
    window->raise();
    window->activateWindow();
}

void MainMenu::showHintPopup() {
    auto* window = new showHintWindowController(this);
    // Kept in hints_; the window is a child of this one.
    hints_.push_back(window);
    window->show();
    analytics_.PublishButtonEvent("Connect Device - Button Troubleshooting");
}

void MainMenu::GuideBtnInMenu() {
    hideMenus();
    // The address comes from the shared configuration. When it opens nothing, openOrTell says so
    // over this window.
    const OptString guide = ApplicationConfig::resolvedAddress(ApplicationConfig::sharedObject().userGuideUrl);
    const QString address = ToQString(guide);
    Desktop::openOrTell(QUrl(address.trimmed(), QUrl::StrictMode), this, address);
}

void MainMenu::OnSupportClick() {
    hideMenus();
    // The same support address decides whether the Help entry shows at all.
    const QString address = QString::fromStdString(record_.SupportURL.get());
    Desktop::openOrTell(QUrl(address.trimmed(), QUrl::StrictMode), this, address);
}

// Any open new-scan dialog is closed and a new one opened. Its answer waits in afterExports until
// no export reads the results. Then the device choice calls homeDevicePressed and the backup
// choice homeBackupPressed, each publishing its event, and nothing happens without a flow.
void MainMenu::Notification1() {
    hideMenus();
    if (notification1Window) notification1Window->close();
    openSingle<Notification1WindowController>(notification1Window, [this](bool device) {
        // The results go only once no export reads them any more.
        afterExports([this, device] {
            if (!flow_) return;
            if (device) {
                flow_->homeDevicePressed();
                analytics_.PublishButtonEvent("Back to recovery from device");
            } else {
                flow_->homeBackupPressed();
                analytics_.PublishButtonEvent("Back to recovery from backups");
            }
        });
    }, this);
}

void MainMenu::Notification2() {
    // Opens the dialog as Notification1 does, then switches it to its device message if the dialog
    // is open.
    Notification1();
    if (auto* dialog = qobject_cast<QDialog*>(notification1Window.data()))
        static_cast<Notification1WindowController*>(dialog)->settingDeviceMessage();
}

void MainMenu::OpenDashboard() {
    hideMenus();
    // Opened through openSingle into dbWindow, which showScreen closes when the results are left
    // or a new scan begins.
    openSingle<DashboardWindowController>(dbWindow, record_, this);
}

QDialog* MainMenu::openDialog(const char* name) const {
    // The first visible dialog child with that object name, else null; hidden ones with the name
    // are passed over.
    for (QDialog* dialog : findChildren<QDialog*>(QString::fromLatin1(name)))
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

DashboardWindowController* MainMenu::dashboard() const {
    // Null when no dashboard is open.
    return static_cast<DashboardWindowController*>(dbWindow.data());
}

// ---- Window start-up and keys ----

void MainMenu::showMainPanelImage() {
    // Looks for a custom image in the program folder before the resources, scaled to 220 by 160;
    // customPanelImage records which was used.
    const WindowStartup::PanelImage panel = WindowStartup::mainPanelImage(
        programFolder, QString::fromStdString(AppPaths::resourcesDirectory()), QSize(220, 160));
    customPanelImage = panel.custom;
    imgRecoveryPanel->setPixmap(panel.pixmap);
}

void MainMenu::windowStartup() {
    // The toolkit texts are loaded before the menu names and tab titles that use them are set.
    ToolkitTexts::load();
    showMainPanelImage();
    setMenuItemsName();
    setTabButtonTitle();
    lblVersion->setText(QString::fromStdString(record_.Version.get()));
    lblProductName->setText(QString::fromStdString(record_.ProductName.get()));
    drawToggle();
    // The banner; its load also starts the time of use anew.
    if (timeOfUse_) {
        // The time of use restarts, and the banner address is built from the stored address and
        // the stored seconds, then saved back into the record.
        timeOfUse_->restart();
        const std::string address =
            BannerView::bannerAddress(record_.BannerURL.get(), timeOfUse_->storedSeconds());
        record_.BannerURL.set(address);
        // The banner stays hidden until it has loaded; only then is the time of use reported.
        webview->loadWebView(address, [this] {
            webview->show();
            if (timeOfUse_) timeOfUse_->reported();
        });
    }
    // Start-up always ends on the home screen, which makes the home controller.
    showScreen(ScreenState::ScreenHome);
}

// Enter on the results screen is handled here: a focused tool or push button is clicked, the
// search field takes Enter as the end of its search, and a focused list selects its current row.
// Only when none of these applies does Enter export, and only if Export shows and is enabled.
// Every other key, and Enter on other screens, goes to QWidget's handling.
void MainMenu::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && record_.PresentScreen == ToCode(ScreenState::ScreenResults)) {
        QWidget* focused = focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focused);
        if (button && (qobject_cast<QToolButton*>(button) || qobject_cast<QPushButton*>(button))) {
            button->click();
            return;
        }
        // Typing a search ends with Enter; it exports nothing.
        if (qobject_cast<QLineEdit*>(focused)) return;
        // On a list, Enter shows the current row's detail (it selects the row); on the photo
        // grid, whose selection the user makes, it does nothing. It exports nothing.
        for (QWidget* w = focused; w && w != this; w = w->parentWidget())
            if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
                const QModelIndex current = view->currentIndex();
                // Only a single-selection view whose current row is valid and not yet selected
                // gets a selection; the multi-selection grids keep theirs. Either way the key
                // stops at the view.
                if (view->selectionMode() == QAbstractItemView::SingleSelection && current.isValid() &&
                    view->selectionModel() &&
                    !view->selectionModel()->isSelected(current))
                    view->selectionModel()->select(
                        current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return;
            }
        if (btnExport->isVisible() && btnExport->isEnabled()) {
            btnExport->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
