/*
 * Three Qt dialogs for getting data out: an export-options dialog, an export progress and summary
 * window, and a wizard that sends data to a device. ExportWindowController checks the chosen
 * folder, closes, and then calls one of the scope callbacks in Actions. ExportProgressWindow takes
 * progress() updates until finished() stores the ExportReport; it then draws a summary grouped by
 * outcome, and its Cancel button becomes OK. AppWindowController shows one frame at a time through
 * steps(). It runs the send on a worker, either through runTask or its own jthread, and ends in
 * sendEnded, which shows at most one alert and closes. Each class sets all its wording in
 * windowDidLoad.
 */
#include "ui/TransferWindows.h"

#include "app/MainThreadDispatcher.h"
#include "app/WindowTypes.h"
#include "config/LanguageConfig.h"
#include "export/ExportRun.h"
#include "records/BrimleyAppDelegate.h"
#include "ui/NamedWidgets.h"
#include "ui/TitleAdapters.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

using TitleAdapters::ApplyTitle;
using TitleAdapters::kWhite;
using TitleAdapters::SetText;
using TitleAdapters::ToQString;
namespace TH = TitleHelpers;

using NamedWidgets::Texts;
using NamedWidgets::Named;
using NamedWidgets::Label;

namespace {

// The names of the files of a list: all of them when few, else the first ones and how many
// more there are.
QString NamesOf(const QStringList& names) {
    // Takes at most kNamesShown names. If kNamesShown is 3, for example, the five names a to e
    // give "a, b, c" here and "a, b, c and 2 more" below.
    const QString shown = names.mid(0, ExportProgressWindow::kNamesShown).join(QStringLiteral(", "));
    if (names.size() <= ExportProgressWindow::kNamesShown) return shown;
    // {0} receives the shown names and {1} receives the count of the names left out.
    return QString::fromStdString(FillPlaceholders(
        Texts().ExportNamesAndMore().value_or("{0} and {1} more"),
        {shown.toStdString(), std::to_string(names.size() - ExportProgressWindow::kNamesShown)}));
}

}  // namespace

// ---- ExportWindowController ----

ExportWindowController::ExportWindowController(Actions actions, QWidget* parent)
    : SmallDialog(parent, "ExportWindowController"), actions_(std::move(actions)) {
    // Only builds and lays out the widgets here. Every visible text is set afterwards in
    // windowDidLoad.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    lblHead = Label(this, "lblHead");
    lblHead->setProperty("heading", true);
    // Short captions beside a field: one line each, never squeezed into two.
    lblChooseFormat = Label(this, "lblChooseFormat", false);
    comboBox = Named(new QComboBox(this), "comboBox");
    // The chosen item, dot included, is passed unchanged as the extension to the export callbacks.
    comboBox->addItems({QStringLiteral(".csv"), QStringLiteral(".txt")});
    lblBrowse = Label(this, "lblBrowse");
    lblLocation = Label(this, "lblLocation", false);
    // A folder is chosen with Browse or typed here.
    location = Named(new QLineEdit(this), "location");
    location->setMinimumWidth(320);
    btnBrowse = Named(new QPushButton(this), "btnBrowse");
    cell1 = Named(new QRadioButton(this), "cell1");
    cell2 = Named(new QRadioButton(this), "cell2");
    cell3 = Named(new QRadioButton(this), "cell3");
    // Groups the three scope choices so that exactly one stays checked. The group is parented to
    // the dialog and goes with it.
    auto* scopes = new QButtonGroup(this);
    for (QRadioButton* cell : {cell1, cell2, cell3}) scopes->addButton(cell);
    // With nothing changed, the export covers all data.
    cell3->setChecked(true);
    lblhint = Label(this, "lblhint");
    lblhint->setProperty("dim", true);
    btnExport = Named(new QPushButton(this), "btnExport");
    btnExport->setProperty("primary", true);
    // Return in the dialog triggers Export.
    btnExport->setDefault(true);

    auto* format = new QHBoxLayout;
    format->addWidget(lblChooseFormat);
    format->addWidget(comboBox);
    format->addStretch();
    auto* where = new QHBoxLayout;
    where->addWidget(lblLocation);
    where->addWidget(location, 1);
    where->addWidget(btnBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExport);
    layout->addWidget(lblHead);
    layout->addLayout(format);
    layout->addWidget(lblBrowse);
    layout->addLayout(where);
    for (QRadioButton* cell : {cell1, cell2, cell3}) layout->addWidget(cell);
    layout->addWidget(lblhint);
    layout->addLayout(buttons);
    connect(btnBrowse, &QPushButton::clicked, this, [this] { browse(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { finalexport(); });
    // Must run after every widget above exists, because it writes into all of them.
    windowDidLoad();
}

// Fills each label, radio button and button from LanguageConfig. The tooltips repeat the button
// words.
void ExportWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    setWindowTitle(ToQString(texts.ExportDialogWindowTitle()));
    SetText(lblHead, texts.ExportDialogWindowTitle());
    SetText(lblChooseFormat, texts.ExportDialogWindowChooseFileFormat());
    SetText(lblBrowse, texts.ExportDialogWindowChooseWhereYouWantToSaveTheFiles());
    SetText(lblhint, texts.ExportDialogWindowPhotosAndVideosInformationText());
    SetText(lblLocation, texts.ExportDialogWindowLocation());
    ApplyTitle(btnBrowse, TH::setButtonTitleFor(texts.CommonBrowse(), kWhite));
    btnBrowse->setToolTip(ToQString(texts.CommonBrowse()));
    cell1->setText(ToQString(texts.ExportDialogWindowExportSelectedDataOnly()));
    cell2->setText(ToQString(texts.ExportDialogWindowExportAllDataFromCurrentTab()));
    cell3->setText(ToQString(texts.ExportDialogWindowExportAllData()));
    ApplyTitle(btnExport, TH::setButtonTitleForWithPadding(texts.CommonExport(), kWhite, 14.0f, 8));
    btnExport->setToolTip(ToQString(texts.CommonExport()));
}

void ExportWindowController::browse() {
    // Without a chooser callback the result is empty, and the field keeps its text.
    const QString folder = actions_.chooseFolder ? actions_.chooseFolder() : QString();
    // The folder panel has closed: the keyboard is this dialog's again (Escape closes it).
    raise();
    activateWindow();
    // An empty result means no folder was picked. A refused folder leaves the field as it was and
    // shows the refusal reason.
    if (folder.isEmpty() || refused(folder)) return;
    location->setText(folder);
}

// Returns true when the refusal callback gives a non-empty reason. That reason is shown in an
// alert with a single OK button. With no refusal callback, nothing is refused.
bool ExportWindowController::refused(const QString& folder) {
    const QString why = actions_.refusal ? actions_.refusal(folder) : QString();
    if (why.isEmpty()) return false;
    if (actions_.alert) actions_.alert({why.toStdString(), "", {Texts().CommonOK().value_or("OK")}});
    return true;
}

// Checks, in this order: a location is given, it is an existing absolute folder, and it is not
// refused. Only after all three does it publish the event, close and start the export.
void ExportWindowController::finalexport() {
    if (location->text().trimmed().isEmpty()) {
        if (actions_.alert)
            actions_.alert({Texts().ExportChooseLocation().value_or(
                                "Please choose where you wish to export by clicking the \"Browse\" button."),
                            "", {Texts().CommonClose().value_or("Close")}});
        return;
    }
    // A typed location must be what the folder panel would give: a folder that exists, named
    // by its whole path ("~" standing for the home folder).
    QString typed = location->text().trimmed();
    // Only "~" alone or "~/…" is expanded. For example, "~/Exports" becomes the home path plus
    // "/Exports", while "~other" is left to fail the absolute check.
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/"))) typed = QDir::homePath() + typed.mid(1);
    const QFileInfo folder(typed);
    // A relative path is rejected even if it exists relative to the working folder. A path to a
    // file, or a path that does not exist, fails isDir.
    if (!folder.isAbsolute() || !folder.isDir()) {
        if (actions_.alert)
            actions_.alert({Texts().ExportNoFolderThere().value_or("There is no folder at this location."),
                            typed.toStdString(), {"Close"}});
        location->setFocus();
        return;
    }
    // Removes ".", "..", doubled and trailing slashes: "/a/b/../c/" becomes "/a/c". The refusal
    // check and the export therefore both see one normalised path.
    const QString where = QDir::cleanPath(folder.absoluteFilePath());
    // A backup folder is only ever read: the dialog stays open for another folder.
    if (refused(where)) {
        location->setFocus();
        return;
    }
    // The button event is published only for an export that actually starts.
    if (actions_.publishButtonEvent) actions_.publishButtonEvent("Export");
    const QString extension = comboBox->currentText();
    // The dialog closes first: the scope may open panels of its own.
    close();
    // The button group keeps one choice checked, so exactly one of these branches runs.
    if (cell3->isChecked()) {
        if (actions_.exportAll) actions_.exportAll(where, extension);
    } else if (cell2->isChecked()) {
        if (actions_.exportCurrentTab) actions_.exportCurrentTab(where, extension);
    } else if (cell1->isChecked()) {
        if (actions_.exportTicked) actions_.exportTicked(where, extension);
    }
}

// ---- ExportProgressWindow ----

ExportProgressWindow::ExportProgressWindow(std::function<void()> cancel, QWidget* parent)
    : SmallDialog(parent, "ExportingDialogWindow"), cancel_(std::move(cancel)) {
    // Starts as a busy indicator with Cancel. finished() switches it to a summary with OK and,
    // when the folder exists, an Open folder button.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    lblWait = Label(this, "lblWait");
    lblWait->setProperty("heading", true);
    bar = Named(new QProgressBar(this), "bar");
    // A 0..0 range shows Qt's busy indicator until the first progress() call sets real steps.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    lblCurrent = Label(this, "lblCurrent");
    lblCurrent->setProperty("dim", true);
    lblSummary = Label(this, "lblSummary");
    // The summary text is selectable, so file names and reasons can be copied.
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Holds the summary, which can be longer than the screen. It stays hidden until finished().
    summaryArea = Named(new QScrollArea(this), "summaryArea");
    summaryArea->setWidget(lblSummary);
    summaryArea->setWidgetResizable(true);
    summaryArea->setFrameShape(QFrame::NoFrame);
    summaryArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summaryArea->hide();
    btnClose = Named(new QPushButton(this), "btnClose");
    btnOpenFolder = Named(new QPushButton(this), "btnOpenFolder");
    // Hidden until finished() knows whether the export folder exists.
    btnOpenFolder->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOpenFolder);
    buttons->addWidget(btnClose);
    // Uses report_.folder as stored by finished(). The button is only visible after that call.
    connect(btnOpenFolder, &QPushButton::clicked, this, [this] {
        Desktop::openOrTell(QUrl::fromLocalFile(QString::fromStdString(report_.folder)), this,
                            QString::fromStdString(report_.folder));
    });
    layout->addWidget(lblWait);
    layout->addWidget(bar);
    layout->addWidget(lblCurrent);
    layout->addWidget(summaryArea, 1);
    layout->addLayout(buttons);
    // While the export runs and a cancel callback exists, the first click only asks for a stop and
    // disables the button so the stop is not sent twice. finished() enables it again. After the
    // end, or with no cancel callback, the click closes the window.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        if (!finished_ && cancel_) {
            cancel_();
            btnClose->setEnabled(false);
            return;
        }
        close();
    });
    windowDidLoad();
    // Set after the texts so the width holds whatever the wording is.
    setMinimumWidth(460);
}

// Runs both at construction and from finished(). finished_ decides whether it draws the running
// state or the end.
void ExportProgressWindow::windowDidLoad() {
    LanguageConfig& texts = Texts();
    setWindowTitle(ToQString(texts.ExportDialogWindowTitle()));
    // Once the export has ended, the heading says how it ended and the button closes.
    if (finished_)
        drawEnd();
    else
        SetText(lblWait, texts.ExportingDialogWindowViewPleaseWait());
    // The button reads Cancel while running and OK once finished_ is set.
    ApplyTitle(btnClose, TH::setButtonTitleFor(finished_ ? texts.CommonOK() : texts.CommonCancel(), kWhite));
}

void ExportProgressWindow::progress(const ExportProgress& p) {
    // Updates that arrive after finished() are dropped, so they cannot move the final bar.
    if (finished_) return;
    bar->setRange(0, static_cast<int>(p.steps));
    // The current step counts as not yet done. With 4 steps, step 1 shows 0/4 and step 4 shows
    // 3/4. When steps is 0, the range is 0..0 and the bar turns back into a busy indicator.
    bar->setValue(static_cast<int>(p.step > 0 ? p.step - 1 : 0));
    QString text = QString::fromStdString(p.name);
    // The item count is added only when the step reports items, for example "Contacts  (3 / 10)".
    if (p.items > 0) text += QStringLiteral("  (%1 / %2)").arg(p.item).arg(p.items);
    lblCurrent->setText(text);
}

// Stores the report before windowDidLoad, because drawEnd and the Open folder button both read
// report_.
void ExportProgressWindow::finished(const ExportReport& report) {
    finished_ = true;
    report_ = report;
    // The bar stays where the export got to: full only when everything planned is in place.
    if (report.complete()) {
        bar->setRange(0, 1);
        bar->setValue(1);
    } else {
        // Having at least 1 planned file keeps the division below away from zero.
        const std::size_t planned = std::max<std::size_t>(report.planned, 1);
        // Clamped so it never goes below zero. With 10 planned and 3 not reached, 7 were reached;
        // with 3 planned and 5 not reached, 0.
        const std::size_t reached = report.planned - std::min(report.planned, report.notReached());
        constexpr std::size_t kMost = 1'000'000;
        // Scaled into the bar's integer range, never showing the last part as reached.
        const std::size_t steps = std::min(planned, kMost);
        // With 3,000,000 planned and 1,500,000 reached, the bar shows 500,000 of 1,000,000. With
        // 10 planned and all 10 reached but some failed, the value is held to 9 of 10.
        const std::size_t value = std::min(reached * steps / planned, steps - 1);
        bar->setRange(0, static_cast<int>(steps));
        bar->setValue(static_cast<int>(value));
    }
    // The summary takes the place of the current-file line.
    lblCurrent->hide();
    summaryArea->show();
    // Where the files went, one click away.
    btnOpenFolder->setText(QStringLiteral("Open folder"));
    // Shown only when the report names a folder that exists as a directory at this moment.
    btnOpenFolder->setVisible(!report.folder.empty() && QFileInfo(QString::fromStdString(report.folder)).isDir());
    // With finished_ now set, this draws the end heading and summary and turns the button into OK.
    windowDidLoad();
    // Undoes the disabling done by a Cancel click.
    btnClose->setEnabled(true);
}

// Turns an entry's errno into a short reason. Each reason has an English fallback when
// LanguageConfig gives none. Codes that mean the same to the user, such as EACCES and EPERM, share
// one text, so drawEnd groups them on one line.
QString ExportProgressWindow::WhyNotWritten(const ExportEntry& entry) {
    LanguageConfig& texts = Texts();
    const auto said = [](const OptString& text, const char* fallback) {
        return QString::fromStdString(text.value_or(fallback));
    };
    switch (entry.error) {
        // An error of 0 means no write call failed. A non-empty cause then says the source could
        // not be had.
        case 0:
            // The write was never tried: the backup gave nothing to copy.
            if (!entry.cause.empty())
                return said(texts.ExportWhySourceMissing(), "its file is missing from the backup or cannot be read");
            return said(texts.ExportWhyUnknown(), "the write failed");
        case EACCES:
        case EPERM: return said(texts.ExportWhyPermission(), "no permission to write there");
        case EROFS: return said(texts.ExportWhyReadOnly(), "the file system is read-only");
        case ENOSPC:
        case EDQUOT: return said(texts.ExportWhyNoSpace(), "no space left on the disk");
        case ENOENT:
        case ENOTDIR: return said(texts.ExportWhyNoFolder(), "the folder does not exist or takes no new files");
        case EEXIST:
        case EISDIR: return said(texts.ExportWhyNameTaken(), "something of that name is there already");
        case ENAMETOOLONG: return said(texts.ExportWhyNameTooLong(), "the name is too long for the file system");
        case EIO: return said(texts.ExportWhyDiskError(), "the disk reported a read or write error");
        // Any other code is given in the system's own words, for example strerror(EBUSY) placed
        // into {0}.
        default:
            return QString::fromStdString(FillPlaceholders(
                texts.ExportWhyOther().value_or("the system refused the write: {0}"), {std::strerror(entry.error)}));
    }
}

// Counts written files and their records, collects skipped names, and groups failures by reason
// text. It then builds the summary: a stop note, the written count, then unwritten, not-reached,
// skipped and failed lines, each only when non-empty.
void ExportProgressWindow::drawEnd() {
    const ExportReport& report = report_;
    std::size_t written = 0, records = 0;
    QStringList skipped;
    // The files not written, by their reason, the reasons in the order the export met them.
    std::vector<std::pair<QString, QStringList>> failed;
    for (const ExportEntry& entry : report.entries) {
        // Keeps the part after the last '/'. When there is no '/', find_last_of gives npos, npos +
        // 1 wraps to 0, and the whole path is kept.
        const QString name = QString::fromStdString(entry.path.substr(entry.path.find_last_of('/') + 1));
        switch (entry.status) {
            case ExportStatus::Written:
                ++written;
                records += entry.records;
                break;
            case ExportStatus::Failed: {
                const QString why = WhyNotWritten(entry);
                // Failures are grouped by the reason's wording, not by errno. A new reason is
                // appended, so reasons keep the order the export first met them.
                auto same = std::find_if(failed.begin(), failed.end(), [&](const auto& f) { return f.first == why; });
                if (same == failed.end()) same = failed.insert(failed.end(), {why, {}});
                same->second << name;
                break;
            }
            case ExportStatus::AlreadyThere: skipped << name; break;
            // Any other status is neither counted nor listed.
            default: break;
        }
    }
    LanguageConfig& texts = Texts();
    const auto said = [](const OptString& text, const char* fallback,
                         std::initializer_list<std::string> values = {}) {
        return QString::fromStdString(FillPlaceholders(text.value_or(fallback), values));
    };
    QString summary;
    if (report.cancelled)
        summary += said(texts.ExportStoppedBeforeTheEnd(), "The export was stopped before the end.") + "\n";
    const std::string files = std::to_string(written), items = std::to_string(records);
    // A folder that could not be made received nothing: the summary does not say "into" it.
    const bool intoFolder = !report.folder.empty() && (report.folderMade || written > 0);
    summary += !intoFolder
                   ? said(texts.ExportFilesWritten(), "{0} file(s) written ({1} records and files).", {files, items})
                   : said(texts.ExportFilesWrittenInto(), "{0} file(s) written ({1} records and files) into\n{2}.",
                          {files, items, report.folder});
    // What the export planned and did not reach: stopped, or its records gone meanwhile.
    if (const std::size_t missing = report.notReached(); missing > 0)
        summary += "\n" + said(texts.ExportPlannedNotWritten(), "{0} of the {1} planned file(s) were not written.",
                                {std::to_string(missing), std::to_string(report.planned)});
    // Each file a stop left unwritten, by name: none has to be guessed.
    if (!report.notReachedNames.empty()) {
        QStringList names;
        for (const std::string& name : report.notReachedNames) names << QString::fromStdString(name);
        summary += "\n" + said(texts.ExportNotWrittenBecause(), "Not written ({0}): {1}.",
                                {"the export was stopped before them", names.join(QStringLiteral(", ")).toStdString()});
    }
    // Skipped files are shortened through NamesOf to the first few names plus a count.
    if (!skipped.isEmpty())
        summary += "\n" + said(texts.ExportLeftAsTheyWere(), "Left as they were (already there): {0}.",
                                {NamesOf(skipped).toStdString()});
    for (const auto& [why, names] : failed)
        summary += "\n" + said(texts.ExportNotWrittenBecause(), "Not written ({0}): {1}.",
                                {why.toStdString(), NamesOf(names).toStdString()});
    // The heading follows report.complete(), the same test that filled the bar.
    lblWait->setText(report.complete() ? said(texts.ExportComplete(), "Export Complete")
                                       : said(texts.ExportIncomplete(), "The export is incomplete"));
    lblSummary->setText(summary);
    // Must come after setText, because the needed height depends on the wrapped summary.
    fitSummary();
}

void ExportProgressWindow::fitSummary() {
    // The summary takes more lines than the progress did: the window grows to show them all,
    // as long as it stays on the screen with its button; beyond that the summary scrolls.
    summaryArea->setMinimumHeight(0);
    layout()->activate();
    const QMargins margins = layout()->contentsMargins();
    // At least 1, so heightForWidth never gets zero or a negative width.
    const int textWidth = std::max(1, width() - margins.left() - margins.right());
    // The height the wrapped text needs at the window's inner width, plus the area's frame (zero
    // with NoFrame).
    const int text = lblSummary->heightForWidth(textWidth) + 2 * summaryArea->frameWidth();
    const QLayoutItem* area = layout()->itemAt(layout()->indexOf(summaryArea));
    // The height of everything except the summary area: the heading, bar and button row.
    const int others = std::max(0, layout()->totalSizeHint().height() - area->sizeHint().height());
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    // Room for the window's frame and title, which its height leaves out.
    constexpr int kFrame = 64;
    // For example, a 900 px screen less 64 and 120 for the other rows leaves 716 px for the
    // summary. Without any screen, the full text height is allowed.
    const int room = shownOn ? shownOn->availableGeometry().height() - kFrame - others : text;
    // A 1,000 px summary with 716 px of room gets 716 and scrolls. A 200 px summary gets all 200.
    summaryArea->setMinimumHeight(std::max(0, std::min(text, room)));
    layout()->activate();
    const int needed = others + summaryArea->minimumHeight();
    // The window only grows here and is never shrunk.
    if (height() < needed) resize(width(), needed);
    // Moves the window up until its bottom edge is on the screen, but never above the top of the
    // available area.
    if (shownOn && frameGeometry().bottom() > shownOn->availableGeometry().bottom())
        move(x(), std::max(shownOn->availableGeometry().top(), shownOn->availableGeometry().bottom() - frameGeometry().height()));
}

// ---- AppWindowController ----

AppWindowController::AppWindowController(Services services, QWidget* parent)
    : SmallDialog(parent, "AppWindowController"), services_(std::move(services)) {
    // Builds four stacked frames. steps() decides which ones are visible, so each step's frame
    // replaces the previous one in place.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    // Each frame is added to the dialog's layout in creation order, with an empty vertical layout
    // that the steps below fill.
    const auto box = [&](const char* name) {
        auto* frame = Named(new QFrame(this), name);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(10);
        layout->addWidget(frame);
        return frame;
    };
    // The stretch pushes the button row to the bottom of its frame, and the row's own stretch
    // pushes the buttons right.
    const auto buttonRow = [](QFrame* frame, std::initializer_list<QPushButton*> buttons) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        for (QPushButton* b : buttons) row->addWidget(b);
        static_cast<QVBoxLayout*>(frame->layout())->addStretch();
        static_cast<QVBoxLayout*>(frame->layout())->addLayout(row);
    };

    // Step 1: what the send needs.
    boxStep1 = box("boxStep1");
    lblTop = Label(boxStep1, "lblTop");
    lblTop->setProperty("heading", true);
    auto* needs = new QHBoxLayout;
    lblThe = Named(new QLabel(boxStep1), "lblThe");
    lblBottom = Label(boxStep1, "lblBottom");
    lblBottom->setTextFormat(Qt::RichText);
    // Any link clicked in the sentence opens the store address. The link's target is not read.
    connect(lblBottom, &QLabel::linkActivated, this, [this] { getRestoreApp(); });
    // "The" begins the sentence in the same label, so that its wrapped lines start at the
    // left edge like the first; lblThe only holds the word.
    lblThe->hide();
    needs->addWidget(lblBottom, 1);
    btnCancel = Named(new QPushButton(boxStep1), "btnCancel");
    btnCancel->setMinimumWidth(150);
    btnNext1 = Named(new QPushButton(boxStep1), "btnNext1");
    btnNext1->setProperty("primary", true);
    static_cast<QVBoxLayout*>(boxStep1->layout())->addWidget(lblTop);
    static_cast<QVBoxLayout*>(boxStep1->layout())->addLayout(needs);
    buttonRow(boxStep1, {btnCancel, btnNext1});

    // Step 2: not reached by the steps of the wizard; it holds the second pair of buttons.
    boxStep2 = box("boxStep2");
    btnNext2 = Named(new QPushButton(boxStep2), "btnNext2");
    btnBack2 = Named(new QPushButton(boxStep2), "btnBack2");
    buttonRow(boxStep2, {btnBack2, btnNext2});

    // Step 3: what to send.
    boxStep3 = box("boxStep3");
    lblTop3 = Label(boxStep3, "lblTop3");
    lblTop3->setProperty("heading", true);
    cell1 = Named(new QRadioButton(boxStep3), "cell1");
    cell2 = Named(new QRadioButton(boxStep3), "cell2");
    cell3 = Named(new QRadioButton(boxStep3), "cell3");
    auto* scopes = new QButtonGroup(this);
    for (QRadioButton* cell : {cell1, cell2, cell3}) scopes->addButton(cell);
    // The default choice sends every kind, as kindsToSend shows.
    cell1->setChecked(true);
    btnBack = Named(new QPushButton(boxStep3), "btnBack");
    btnSend = Named(new QPushButton(boxStep3), "btnSend");
    btnSend->setProperty("primary", true);
    static_cast<QVBoxLayout*>(boxStep3->layout())->addWidget(lblTop3);
    for (QRadioButton* cell : {cell1, cell2, cell3}) static_cast<QVBoxLayout*>(boxStep3->layout())->addWidget(cell);
    buttonRow(boxStep3, {btnBack, btnSend});

    // Step 4: the send.
    boxStep4 = box("boxStep4");
    lblTop4 = Label(boxStep4, "lblTop4");
    lblTop4->setProperty("heading", true);
    lblLoading = Label(boxStep4, "lblLoading");
    progress = Named(new QProgressBar(boxStep4), "progress");
    // Range 0..1 shows a still bar. send() switches it to 0..0, a busy indicator, while the work
    // runs.
    progress->setRange(0, 1);
    progress->setTextVisible(false);
    progress->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{lblTop4, lblLoading, progress})
        static_cast<QVBoxLayout*>(boxStep4->layout())->addWidget(w);
    static_cast<QVBoxLayout*>(boxStep4->layout())->addStretch();

    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(btnNext1, &QPushButton::clicked, this, [this] { next1(); });
    connect(btnNext2, &QPushButton::clicked, this, [this] { next2(); });
    // Back from the choice leaves it (back2); the buttons of step 2 step as they are named.
    connect(btnBack, &QPushButton::clicked, this, [this] { back2(); });
    connect(btnBack2, &QPushButton::clicked, this, [this] { back1(); });
    connect(btnSend, &QPushButton::clicked, this, [this] { send(); });
    // Only step 1 is visible at first.
    steps(false, true, true, true);
    setMinimumSize(520, 300);
    windowDidLoad();
}

// Makes only the app's name in the sentence a link and HTML-escapes every part. For example, "The
// X app is needed" with the name "X" becomes "The " + link("X") + " app is needed". If the name is
// blank or not found (case-sensitive, first match), the whole sentence becomes the link.
QString AppWindowController::StoreLinkText(const QString& sentence, const QString& appName) {
    const auto link = [](const QString& words) {
        return QStringLiteral("<a href='store'>%1</a>").arg(words.toHtmlEscaped());
    };
    const qsizetype at = appName.trimmed().isEmpty() ? -1 : sentence.indexOf(appName.trimmed());
    if (at < 0) return link(sentence);
    // The trimmed name's length is used, matching the trimmed name that was searched for.
    const qsizetype end = at + appName.trimmed().size();
    return sentence.left(at).toHtmlEscaped() + link(sentence.mid(at, end - at)) + sentence.mid(end).toHtmlEscaped();
}

void AppWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    setWindowTitle(ToQString(texts.btnSendDataText()));
    SetText(lblLoading, texts.AppWindowControllerWait());
    ApplyTitle(btnCancel, TH::setButtonTitleForWithPadding(texts.CommonCancel(), kWhite, 14.0f, 8));
    btnCancel->setToolTip(ToQString(texts.CommonCancel()));
    SetText(lblTop, texts.AppWindowControllerScreen2Top());
    SetText(lblThe, texts.AppWindowControllerThe());
    // "The" and the rest are trimmed and joined with exactly one space, so neither text needs
    // spacing of its own.
    lblBottom->setText(StoreLinkText(ToQString(texts.AppWindowControllerThe()).trimmed() + QLatin1Char(' ') +
                                         ToQString(texts.AppWindowControllerScreen2Bottom()).trimmed(),
                                     ToQString(texts.AppWindowControllerAppName())));
    const auto button = [](QPushButton* b, const OptString& text) {
        ApplyTitle(b, TH::setButtonTitleFor(text, kWhite));
        b->setToolTip(ToQString(text));
    };
    button(btnNext1, texts.CommonNext());
    SetText(lblTop3, texts.AppWindowControllerScreen3Top());
    button(btnNext2, texts.CommonNext());
    button(btnBack, texts.CommonBack());
    SetText(lblTop4, texts.AppWindowControllerScreen4Top());
    button(btnSend, texts.CommonSend());
    button(btnBack2, texts.CommonBack());
    cell1->setText(ToQString(texts.AppWindowControllerScreen4Cell1()));
    cell2->setText(ToQString(texts.AppWindowControllerScreen4Cell2()));
    cell3->setText(ToQString(texts.AppWindowControllerScreen4Cell3()));
}

// Setting all four flags at once keeps a partly hidden state from showing between calls.
void AppWindowController::steps(std::optional<bool> one, std::optional<bool> two, std::optional<bool> three,
                                std::optional<bool> four) {
    // Each flag: hidden (true), shown (false), or left as it is.
    const std::pair<QFrame*, std::optional<bool>> boxes[] = {
        {boxStep1, one}, {boxStep2, two}, {boxStep3, three}, {boxStep4, four}};
    for (const auto& [frame, hidden] : boxes)
        if (hidden) frame->setHidden(*hidden);
}

void AppWindowController::next1() {
    // The folder is taken here and kept in appFolder. scheduledSend copies it into the worker when
    // the send starts.
    appFolder = SendToDevice::AppFolder(*services_.record);
    // Shows only the choice of what to send (step 3).
    steps(true, true, false, true);
}

void AppWindowController::next2() {
    steps(true, true, false, true);
}

void AppWindowController::back1() {
    // Shows step 1 and hides steps 2 and 4. Step 3 keeps its current visibility.
    steps(false, true, std::nullopt, true);
}

void AppWindowController::back2() {
    // Shows step 1 and hides steps 3 and 4. Step 2 keeps its current visibility.
    steps(false, std::nullopt, true, true);
}

void AppWindowController::getRestoreApp() {
    // Without a configured address the opener says that there is none.
    if (services_.openAddress) services_.openAddress(QString::fromStdString(services_.storeAddress.value_or("")));
}

void AppWindowController::send() {
    // Both a missing callback and a callback that returns false mean no device. The alert then
    // uses the Contacts wording, and the wizard stays on its step.
    if (!services_.firstDevice || !services_.firstDevice()) {
        if (services_.alert) services_.alert({SendFiles::NoDeviceMessage(SendKind::Contacts), "", {Texts().CommonOK().value_or("OK")}});
        return;
    }
    // Shows only the sending step with a busy bar. Send is disabled so a second click cannot start
    // another run.
    steps(true, true, true, false);
    progress->setRange(0, 0);
    progress->show();
    btnSend->setEnabled(false);
    // Because the window is the timer's context, the callback is dropped if the window is
    // destroyed before it fires.
    QTimer::singleShot(services_.delay, this, [this] { scheduledSend(); });
}

// The second choice maps the record's current tab to one kind, and a tab not listed gives none.
// The first choice gives every kind. The third choice also gives none, and scheduledSend then ends
// at once.
std::vector<SendKind> AppWindowController::kindsToSend() const {
    if (cell2->isChecked()) {
        // tabItem is read through load(), so it holds one value even if another thread writes it.
        switch (static_cast<TabTag>(services_.record->tabItem.load())) {
            case TabTag::TabTagSMS: return {SendKind::Messages};
            case TabTag::TabTagContacts: return {SendKind::Contacts};
            case TabTag::TabTagCalls: return {SendKind::CallHistory};
            case TabTag::TabTagNotes: return {SendKind::Notes};
            case TabTag::TabTagCalendar: return {SendKind::Calendar};
            case TabTag::TabTagWhatsApp: return {SendKind::WhatsApp};
            default: return {};
        }
    }
    if (cell1->isChecked()) return SendFiles::AllKinds();
    return {};
}

void AppWindowController::scheduledSend() {
    const std::vector<SendKind> kinds = kindsToSend();
    if (kinds.empty()) {
        // No kinds: ends with libraryLoaded true so no library alert appears. anyKind is false, so
        // nothing is published, nothing counts as success, and no alert is shown before the window
        // closes.
        sendEnded({}, true, false);
        return;
    }
    SendToDevice::Inputs inputs;
    inputs.record = services_.record;
    inputs.folder = services_.folder;
    inputs.library = services_.library;
    inputs.configuredBundle = services_.configuredBundle;
    inputs.firstDevice = services_.firstDevice;
    // Becomes null when the window is destroyed, which lets `done` skip a wizard that is gone.
    QPointer<AppWindowController> self(this);
    MainThreadDispatcher* dispatcher = services_.dispatcher;
    struct Outcome {
        std::vector<SendToDevice::Delivery> deliveries;
        bool loaded = false;
    };
    // Shared by the worker, which fills it, and `done`, which reads it afterwards. Neither needs
    // the window to be alive.
    auto outcome = std::make_shared<Outcome>();
    // Everything the worker needs is copied in, including appFolder as it is at this moment, so
    // the worker never reads the window's members.
    auto work = [inputs = std::move(inputs), kinds, folder = appFolder, outcome,
                 afterEach = services_.afterEach](std::stop_token stop) mutable {
        SendToDevice sender(std::move(inputs));
        outcome->deliveries = sender.send(kinds, folder, stop, afterEach);
        outcome->loaded = sender.libraryLoaded();
    };
    auto done = [self, outcome] {
        if (self) self->sendEnded(std::move(outcome->deliveries), outcome->loaded, true);
    };
    // With runTask supplied, that callback decides how `work` and `done` are run.
    if (services_.runTask) {
        services_.runTask(std::move(work), std::move(done));
        return;
    }
    // No window runs it: a thread of the wizard's own, which the wizard stops and joins when it
    // goes; `done` finds the wizard gone then.
    sender_ = std::jthread([work = std::move(work), done = std::move(done), dispatcher](std::stop_token stop) mutable {
        work(stop);
        dispatcher->post(std::move(done));
    });
}

// Works out what reached the device, shows at most one alert chosen by priority (library, missed
// files, no device, success), calls the rating callback on success, and closes the window in every
// case.
void AppWindowController::sendEnded(std::vector<SendToDevice::Delivery> deliveries, bool libraryLoaded,
                                    bool anyKind) {
    deliveries_ = std::move(deliveries);
    sendFinished_ = true;
    progress->setRange(0, 1);
    progress->hide();
    if (anyKind && services_.publishButtonEvent) services_.publishButtonEvent("Send");
    // Say what did not arrive: no device, a library that did not load, files no companion
    // application took.
    std::string noDevice;
    std::vector<std::string> missed;
    for (const auto& d : deliveries_) {
        // Only the first no-device message is kept, so several undelivered kinds give one message.
        if (d.noDevice && noDevice.empty()) noDevice = SendFiles::NoDeviceMessage(d.kind);
        // A kind counts as missed only when a device was there and the delivery still failed.
        if (!d.noDevice && !d.delivered()) missed.push_back(SendFiles::FileName(d.kind));
    }
    // Said in words either way; the rating follows only a send that reached the device.
    std::vector<std::string> sent;
    for (const auto& d : deliveries_)
        if (d.delivered()) sent.push_back(SendFiles::FileName(d.kind));
    // Success needs at least one delivered file and nothing missed or without a device. For
    // example, two delivered kinds and one missed kind are not a success.
    const bool succeeded = anyKind && libraryLoaded && missed.empty() && noDevice.empty() && !sent.empty();
    const auto join = [](const std::vector<std::string>& names) {
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
        return joined;
    };
    if (services_.alert) {
        // Only the first branch that applies shows an alert. A run where nothing was attempted and
        // nothing failed shows none.
        if (!libraryLoaded) {
            services_.alert({Texts().SendLibraryNotLoaded().value_or(
                                 "The companion library could not be loaded; nothing was sent to the device."),
                             services_.library, {Texts().CommonOK().value_or("OK")}});
        } else if (!missed.empty()) {
            services_.alert({FillPlaceholders(Texts().SendFilesMissed().value_or(
                                                  "Some files did not reach the companion app on the device: {0}."),
                                              {join(missed)}),
                             Texts().SendFilesMissedHint().value_or(
                                 "Check that the companion app is installed and the device is connected and unlocked."),
                             {Texts().CommonOK().value_or("OK")}});
        } else if (!noDevice.empty()) {
            services_.alert({noDevice, "", {Texts().CommonOK().value_or("OK")}});
        } else if (succeeded) {
            services_.alert({Texts().SendSucceeded().value_or("The data was sent to the companion app on the device."),
                             join(sent), {Texts().CommonOK().value_or("OK")}});
        }
    }
    // Runs only after a fully successful send, after the alert has been shown.
    if (succeeded && services_.rating) services_.rating();
    close();
}
