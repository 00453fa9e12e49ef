/*
 * Opens addresses for the windows and builds the application's small dialogs: about, manual,
 * language, share, feedback, rating, connection hints, new-scan confirmation and the scan report.
 * The Desktop functions pass every address through open, which refuses invalid and placeholder web
 * addresses and then calls the opener installed with setOpener, or QDesktopServices when none is
 * installed; openOrTell adds an information box that explains a failure and can show the address
 * to copy. Each dialog constructor makes its widgets and layout, calls windowDidLoad to set the
 * texts from LanguageConfig, and only then connects buttons or fills values that depend on those
 * texts. The scan report dialog fills its table from ScanReport once, keeps the rows that need a
 * translated note, and writes those notes in windowDidLoad.
 */
#include "ui/Dialogs.h"

#include "app/AnalyticsEvents.h"
#include "app/ScanReport.h"
#include "common/AppPaths.h"
#include "common/ApplicationDetailsUtil.h"
#include "common/Log.h"
#include "config/ApplicationConfig.h"
#include "config/HttpGet.h"
#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "ui/NamedWidgets.h"
#include "ui/OwnWidgets.h"
#include "ui/TitleAdapters.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include <mutex>

using TitleAdapters::ApplyTitle;
using TitleAdapters::kBlue;
using TitleAdapters::kWhite;
using TitleAdapters::SetText;
using TitleAdapters::ToQString;
namespace TH = TitleHelpers;

using NamedWidgets::Texts;
using NamedWidgets::Label;
using NamedWidgets::Button;

namespace {

// Guards gOpener. setOpener writes it under this lock and open copies it under the same lock, so
// the opener itself runs without the lock held.
std::mutex gOpenerMutex;
// Empty until setOpener installs one; while it is empty, open falls back to
// QDesktopServices::openUrl.
Desktop::Opener gOpener;

// The product's web address at the end of the recommendation mail.
constexpr const char* kProductAddress = "https://www.example.com/torvane";

// Whether a line begins a list item: "- ", "* ", "\u2022 ", "1. " or "1) ".
bool BeginsListItem(const QString& line) {
    // Trimming lets indented markers count. It also means a bare "-" with nothing after it is not
    // an item, because the trailing space is removed.
    const QString text = line.trimmed();
    // Counts the leading digits so a numbered marker can be told from text that only starts with a
    // number. For example, "12) item" gives 2 digits and the marker ") ", while "3.5 kg" gives
    // ".5" and is no item.
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit()) ++digits;
    const QString marker = digits > 0 ? text.mid(digits, 2) : text.left(2);
    if (digits > 0) return marker == QLatin1String(". ") || marker == QLatin1String(") ");
    return marker == QLatin1String("- ") || marker == QLatin1String("* ") || marker == QStringLiteral("\u2022 ");
}

// A plain text file wrapped at a fixed width, as one line per paragraph, so that the view
// wraps it to its own width: lines are joined within a paragraph; blank lines and list items
// start anew.
QString JoinWrappedLines(const QString& text) {
    QString joined;
    bool open = false;  // the last line added may be continued
    // Splits on '\n' only; the chop below strips the '\r' of CRLF files so that lines ending in it
    // still compare as blank.
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const bool blank = line.trimmed().isEmpty();
        // Joins a line to the one before only when both hold text and this line does not start a
        // list item. For example, "A\nb\n\nC" becomes "A b\n\nC".
        if (open && !blank && !BeginsListItem(line))
            joined += QLatin1Char(' ') + line.trimmed();
        else
            joined += (joined.isEmpty() && !open ? QString() : QStringLiteral("\n")) + line;
        // A blank line closes the paragraph, so the next line starts on a line of its own.
        open = !blank;
    }
    return joined;
}

}  // namespace

// ---- Desktop ----

namespace Desktop {

// Replaces the opener for every later call to open, from any thread; an empty opener restores the
// desktop default.
void setOpener(Opener opener) {
    std::lock_guard lock(gOpenerMutex);
    gOpener = std::move(opener);
}

bool open(const QUrl& address) {
    // Refuses malformed or empty addresses before any opener sees them; parsing in StrictMode
    // makes a malformed string invalid here.
    if (!address.isValid() || address.isEmpty()) return false;
    const QString scheme = address.scheme();
    // Only http and https addresses are checked against IsPlaceholderAddress, so local files and
    // mail addresses always go on to the opener.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        IsPlaceholderAddress(address.toString().toStdString())) {
        Log::Warning("window: not opening the placeholder address " +
                     address.toString().toStdString());
        return false;
    }
    Opener opener;
    {
        std::lock_guard lock(gOpenerMutex);
        opener = gOpener;
    }
    const bool opened = opener ? opener(address) : QDesktopServices::openUrl(address);
    // A failure is logged here as well as returned, so silent callers such as openConfigured still
    // leave a trace.
    if (!opened) Log::Warning("window: nothing opened " + address.toString().toStdString());
    return opened;
}

// Tells whether an address can be shown as a link: a local file counts only if it exists as a
// regular file, and a web address needs a host, an http or https scheme and no placeholder. Any
// other scheme, mailto included, gives false.
bool leadsToAPage(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (url.isValid() && url.isLocalFile()) return QFileInfo(url.toLocalFile()).isFile();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !IsPlaceholderAddress(url.toString().toStdString());
}

// Returns true only when the address opened; otherwise it shows a blocking box and returns false.
// The box's reason follows the same order of tests as open: invalid or empty, then placeholder web
// address, then nothing took it.
bool openOrTell(const QUrl& address, QWidget* parent, const QString& toCopy) {
    if (open(address)) return true;
    LanguageConfig& texts = LanguageConfig::sharedObject();
    // Why not: no address, one that leads nowhere, or no program that took it.
    QString text;
    const QString scheme = address.scheme();
    if (!address.isValid() || address.isEmpty())
        text = ToQString(texts.DesktopNoAddress().value_or("The page could not be opened: no address is set up for it."));
    else if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
             IsPlaceholderAddress(address.toString().toStdString()))
        text = QString::fromStdString(FillPlaceholders(
            texts.DesktopPageNotOpened().value_or(
                "The page could not be opened: {0} is a placeholder address that leads to no page."),
            {address.toString().toStdString()}));
    else {
        // Only the last case offers toCopy, because in the other two cases no usable address
        // exists to copy.
        text = ToQString(texts.DesktopNothingOpened());
        if (!toCopy.isEmpty())
            text += QStringLiteral("\n\n") + ToQString(texts.DesktopCopyTheAddress()) + QStringLiteral("\n") + toCopy;
    }
    QMessageBox box(QMessageBox::Information, ToQString(texts.DesktopNotOpenedTitle().value_or("Page Not Opened")), text,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("nothingOpened"));
    // The address is there to be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // exec blocks until the user closes the box, so the caller goes on only after the message has
    // been read.
    box.exec();
    // Once the box is gone, the parent window is raised and activated again, provided it is still
    // shown.
    if (parent && parent->isVisible()) {
        parent->raise();
        parent->activateWindow();
    }
    return false;
}

// The trimmed text is parsed and also given as the text to copy, so the box shows exactly what
// failed to open.
bool openOrTell(const QString& address, QWidget* parent) {
    return openOrTell(QUrl(address.trimmed(), QUrl::StrictMode), parent, address.trimmed());
}

bool open(const QString& address) {
    // Blank text is refused here before parsing, without the warning that open would log.
    if (address.trimmed().isEmpty()) return false;
    return open(QUrl(address.trimmed(), QUrl::StrictMode));
}

bool openConfigured(const std::optional<std::string>& configured) {
    // resolvedAddress turns the configured value into an address or nothing; nothing gives false
    // without any attempt to open.
    const OptString resolved = ApplicationConfig::resolvedAddress(configured);
    return resolved && open(QString::fromStdString(*resolved));
}

QUrl mailAddress(const QString& recipient, const QString& subject, const QString& body) {
    // Every part is escaped whole, "&", "=" and "?" included, so a body that holds them
    // arrives as it was written.
    const auto escaped = [](const QString& text) {
        // Encodes every reserved character; for example, a body "a&b=c" becomes "a%26b%3Dc", so
        // the query keeps exactly three parts.
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    // TolerantMode keeps the escapes already made instead of encoding them a second time. An empty
    // recipient gives "mailto:?SUBJECT=...", which leaves the recipient to the mail program.
    return QUrl(QStringLiteral("mailto:%1?SUBJECT=%2&BODY=%3")
                    .arg(escaped(recipient), escaped(subject), escaped(body)),
                QUrl::TolerantMode);
}

}  // namespace Desktop

// ---- Alerts ----

std::optional<std::size_t> AlertEscapeButton(const std::vector<std::string>& titles) {
    // A single button is always its own escape button, whatever its title.
    if (titles.size() == 1) return 0;
    LanguageConfig& texts = LanguageConfig::sharedObject();
    const QString cancel = ToQString(texts.CommonCancel()), no = ToQString(texts.CommonNo()),
                  close = ToQString(texts.CommonClose());
    // Returns the first title that equals, ignoring case and surrounding spaces, an English or
    // translated No, Cancel or Close. For example, {"Delete", " cancel"} gives 1, and no match
    // gives nullopt.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const QString title = QString::fromStdString(titles[i]).trimmed();
        for (const QString& declines :
             {QStringLiteral("No"), QStringLiteral("Cancel"), QStringLiteral("Close"), cancel, no, close})
            if (!declines.isEmpty() && title.compare(declines, Qt::CaseInsensitive) == 0) return i;
    }
    return std::nullopt;
}

// ---- SmallDialog ----

SmallDialog::SmallDialog(QWidget* parent, const char* name) : QDialog(parent) {
    // The object name is the one style sheets and lookups see; each subclass passes its own name.
    setObjectName(QString::fromLatin1(name));
    // Closing only hides the dialog, so whoever owns it can show the same object again and its
    // widgets remain valid.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
}

// ---- AboutWindow ----

namespace {

// A dialog's own close button, at the right of its last row.
QPushButton* AddCloseButton(QDialog* dialog, QBoxLayout* layout) {
    // The button has no text here; TitleCloseButton gives it its translated title once the owner
    // has loaded its texts.
    auto* button = new QPushButton(dialog);
    button->setObjectName(QStringLiteral("btnClose"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    layout->addLayout(row);
    // close only hides a SmallDialog, because WA_DeleteOnClose is off.
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::close);
    return button;
}

// The share buttons of a window: the three pages and the recommendation mail. Each says so
// when no browser or mail program opens, and gives the address to copy.
void ConnectShareButtons(QDialog* window, QPushButton* facebook, QPushButton* googlePlus, QPushButton* twitter,
                         QPushButton* mail) {
    // Pairs each button with a pointer to the ApplicationConfig member that holds its address.
    for (const auto& share : {std::pair{facebook, &ApplicationConfig::facebookUrl},
                              std::pair{googlePlus, &ApplicationConfig::googlePlusUrl},
                              std::pair{twitter, &ApplicationConfig::twitterUrl}})
        QObject::connect(share.first, &QPushButton::clicked, window, [window, address = share.second] {
            // Reads the shared configuration at click time, so an address changed after the window
            // was built is the one opened.
            Desktop::openOrTell(ToQString(ApplicationConfig::sharedObject().*address), window);
        });
    QObject::connect(mail, &QPushButton::clicked, window, [window] {
        // The product address is offered to copy, because without a mail program the recipient
        // could not otherwise see it.
        Desktop::openOrTell(ShareWindowController::recommendationMail(), window, QString::fromLatin1(kProductAddress));
    });
}

void TitleCloseButton(QPushButton* button) {
    const OptString text = LanguageConfig::sharedObject().CommonClose();
    // Falls back to "Close" when the language file has no entry, so the button never comes out
    // without a title.
    ApplyTitle(button, TH::setButtonTitleFor(text ? text : OptString("Close"), kWhite, 14.0f));
    // The tooltip copies whatever text ApplyTitle left on the button.
    button->setToolTip(button->text());
}

}  // namespace

AboutWindow::AboutWindow(BrimleyAppDelegate& record, QWidget* parent)
    : SmallDialog(parent, "AboutWindow") {
    auto* layout = new QVBoxLayout(this);
    lblAboutWindowTitle = Label(this, "lblAboutWindowTitle");
    lblAboutWindowTitle->setProperty("heading", true);
    imgLogo = Label(this, "imgLogo", false);
    lblProductName = Label(this, "lblProductName");
    auto* versionRow = new QHBoxLayout;
    lblAboutVersion = Label(this, "lblAboutVersion", false);
    buildVersion = Label(this, "buildVersion", false);
    versionRow->addWidget(lblAboutVersion);
    versionRow->addWidget(buildVersion);
    versionRow->addStretch();
    lblAboutDescriptionLine1 = Label(this, "lblAboutDescriptionLine1");
    lblAboutDescriptionLine2 = Label(this, "lblAboutDescriptionLine2");
    lblAboutDescriptionLine3 = Label(this, "lblAboutDescriptionLine3");
    lblAboutDescriptionLine4 = Label(this, "lblAboutDescriptionLine4");
    lblAboutPoweredBy = Label(this, "lblAboutPoweredBy");
    hyperlink1 = Label(this, "hyperlink1", false);
    hyperlink2 = Label(this, "hyperlink2", false);
    lblAboutCopyright = Label(this, "lblAboutCopyright");
    txtEULA = new QTextBrowser(this);
    txtEULA->setObjectName("txtEULA");
    txtEULA->setMinimumHeight(140);
    auto* top = new QHBoxLayout;
    top->addWidget(imgLogo);
    auto* titles = new QVBoxLayout;
    titles->addWidget(lblAboutWindowTitle);
    titles->addWidget(lblProductName);
    titles->addLayout(versionRow);
    top->addLayout(titles, 1);
    layout->addLayout(top);
    for (QLabel* line : {lblAboutDescriptionLine1, lblAboutDescriptionLine2,
                         lblAboutDescriptionLine3, lblAboutDescriptionLine4, lblAboutPoweredBy})
        layout->addWidget(line);
    layout->addWidget(hyperlink1);
    layout->addWidget(hyperlink2);
    layout->addWidget(txtEULA, 1);
    layout->addWidget(lblAboutCopyright);
    btnClose = AddCloseButton(this, layout);

    // One version: the application's, as the product line names it, with its build number.
    const OptString version = ApplicationConfig::sharedObject().applicationVersion;
    const std::string build = ApplicationDetailsUtil::getBuildNumber();
    // Joins version and build, for example "2.1" and "57" into "2.1 (57)"; with no version, only
    // the build stays. This must happen before windowDidLoad, because windowDidLoad reads
    // buildVersion's text into the version line.
    buildVersion->setText(version && !version->empty()
                              ? QString::fromStdString(*version + (build.empty() ? "" : " (" + build + ")"))
                              : QString::fromStdString(build));
    // The version line reads as one: the word and the number in one label.
    buildVersion->hide();
    windowDidLoad();
    const QString resources = QString::fromStdString(AppPaths::resourcesDirectory());
    imgLogo->setPixmap(QIcon(resources + "/icons/torvane.svg").pixmap(72, 72));
    // The product line comes from the record's Version, not from the configuration.
    lblProductName->setText(QString::fromStdString(record.Version.get()));
    // The project's pages as the configuration names them; a link with no page of its own
    // (none configured, or a placeholder) is left out.
    const ApplicationConfig configuration = ApplicationConfig::sharedObject();
    const struct {
        QLabel* label;
        OptString address;
    } links[] = {{hyperlink1, configuration.websiteUrl}, {hyperlink2, configuration.issuesUrl}};
    for (const auto& [link, address] : links) {
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Links are not opened by the label itself but through openOrTell, so a failure is
        // reported to the user.
        link->setOpenExternalLinks(false);
        connect(link, &QLabel::linkActivated, this, [this](const QString& url) { Desktop::openOrTell(url, this); });
        const QString page = ToQString(address).trimmed();
        // Visibility is decided first; isVisibleTo then reads the flag just set, even before the
        // window is shown, so a hidden link is left without text.
        link->setVisible(Desktop::leadsToAPage(page));
        link->setText(link->isVisibleTo(this) ? hyperlinkFromString(page, page) : QString());
    }
    resize(520, 560);
}

void AboutWindow::windowDidLoad() {
    LanguageConfig& texts = Texts();
    SetText(lblAboutCopyright, texts.AboutDialogCopyrightText());
    // Each sentence of the description comes in two parts: it stands in one label, wrapped
    // to the window's width.
    const auto sentence = [](const OptString& first, const OptString& second) {
        // Each part is trimmed, then the joined result is trimmed again, so a missing part leaves
        // no stray space. For example, ("Recover ", "") gives "Recover".
        return (ToQString(first).trimmed() + QLatin1Char(' ') + ToQString(second).trimmed()).trimmed();
    };
    lblAboutDescriptionLine1->setText(sentence(texts.AboutDialogMainTextPart1(), texts.AboutDialogMainTextPart2()));
    lblAboutDescriptionLine3->setText(
        sentence(texts.AboutDialogSubmainTextPart1(), texts.AboutDialogSubmainTextPart2()));
    // The second part of each sentence is now in labels 1 and 3, so labels 2 and 4 are emptied and
    // hidden.
    for (QLabel* line : {lblAboutDescriptionLine2, lblAboutDescriptionLine4}) {
        line->clear();
        line->hide();
    }
    SetText(lblAboutPoweredBy, texts.AboutDialogPoweredByTitle());
    // Uses the text set on buildVersion in the constructor; if the word "Version" is missing, the
    // line is only the number.
    lblAboutVersion->setText((ToQString(texts.CommonVersion()).trimmed() + QLatin1Char(' ') + buildVersion->text()).trimmed());
    SetText(lblAboutWindowTitle, texts.AboutDialogWindowTitle());
    setWindowTitle(ToQString(texts.AboutDialogWindowTitle()));
    TitleCloseButton(btnClose);
    const QString resources = QString::fromStdString(AppPaths::resourcesDirectory());
    // The licence in the chosen language where there is one ("TM-640_EULA-Deutsch.txt"),
    // else in English.
    const QString language = ToQString(ApplicationConfig::sharedObject().selectedLanguage);
    QFile eula(resources + "/TM-640_EULA-" + language + ".txt");
    // An empty language name, one holding a slash (which would reach another folder), or a missing
    // translated file falls back to the English licence.
    if (language.isEmpty() || language.contains(QLatin1Char('/')) || !eula.exists())
        eula.setFileName(resources + "/TM-640_EULA.txt");
    // If no file opens, the browser stays empty. The text is unwrapped so that it flows to the
    // browser's width.
    if (eula.open(QIODevice::ReadOnly)) txtEULA->setPlainText(JoinWrappedLines(QString::fromUtf8(eula.readAll())));
}

// ---- Manual ----

Manual::Manual(QWidget* parent) : SmallDialog(parent, "Manual") {
    auto* layout = new QVBoxLayout(this);
    page = new QTextBrowser(this);
    page->setObjectName("manualPage");
    // Links in the manual are not followed by the browser itself; a click leaves the shown page in
    // place.
    page->setOpenLinks(false);
    layout->addWidget(page);
    QFile file(QString::fromStdString(AppPaths::resourcesDirectory()) + "/manual/index.html");
    // If the file is missing or unreadable, the window shows an empty page.
    if (file.open(QIODevice::ReadOnly)) page->setHtml(QString::fromUtf8(file.readAll()));
    windowDidLoad();
    resize(640, 560);
}

void Manual::windowDidLoad() {
    setWindowTitle(ToQString(Texts().MenuItemUserGuide()));
}

// ---- LangaugeWindowController ----

LangaugeWindowController::LangaugeWindowController(std::function<void()> refresh, QWidget* parent)
    : SmallDialog(parent, "LangaugeWindowController"), refresh_(std::move(refresh)) {
    auto* layout = new QVBoxLayout(this);
    lblTitle = Label(this, "lblTitle");
    lblTitle->setProperty("heading", true);
    Lbltitle2 = Label(this, "Lbltitle2");
    selectLang = new QComboBox(this);
    selectLang->setObjectName("selectLang");
    btnSelect = Button(this, "btnSelect");
    layout->addWidget(lblTitle);
    layout->addWidget(Lbltitle2);
    layout->addWidget(selectLang);
    layout->addWidget(btnSelect, 0, Qt::AlignRight);

    // Texts are set before the list is filled; the list items are the raw language names from the
    // configuration.
    windowDidLoad();
    const ApplicationConfig config = ApplicationConfig::sharedObject();
    for (const std::string& language : config.languageArray)
        selectLang->addItem(QString::fromStdString(language));
    // Starts with no selection, so a saved language that is not in the list shows as none rather
    // than as the first entry.
    selectLang->setCurrentIndex(-1);
    for (std::size_t i = 0; i < config.languageArray.size(); ++i)
        if (config.selectedLanguage && config.languageArray[i] == *config.selectedLanguage) {
            selectLang->setCurrentIndex(static_cast<int>(i));
            break;
        }
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClicked(); });
    btnSelect->setDefault(true);
    resize(380, 180);
}

void LangaugeWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    SetText(lblTitle, texts.LanguageDialogWindowTitle1());
    SetText(Lbltitle2, texts.LanguageDialogWindowTitle2());
    setWindowTitle(ToQString(texts.LanguageDialogWindowTitle1()));
    ApplyTitle(btnSelect, TH::setButtonTitleFor(texts.CommonSelect(), kWhite));
    btnSelect->setToolTip(ToQString(texts.CommonSelect()));
}

void LangaugeWindowController::btnSelectClicked() {
    const int at = selectLang->currentIndex();
    const ApplicationConfig config = ApplicationConfig::sharedObject();
    // The range test also covers -1, the no-selection case; with nothing chosen, the window only
    // closes.
    if (at >= 0 && at < static_cast<int>(config.languageArray.size())) {
        // The choice is written to the file first and the shared configuration then reloads it
        // from there, so the file and memory agree.
        ApplicationConfig::writeSelectedLanguageInFile(config.languageArray[at]);
        ApplicationConfig::updateSharedObject(
            [](ApplicationConfig& shared) { shared.setSelectedLanguageFromFile(); });
        // The language texts are reloaded before refresh_ runs, so the caller re-titles its
        // windows with the new language.
        LanguageConfig::sharedObject().loadConfig();
        if (refresh_) refresh_();
    }
    close();
}

// ---- ShareWindowController ----

ShareWindowController::ShareWindowController(QWidget* parent)
    : SmallDialog(parent, "ShareWindowController") {
    auto* layout = new QGridLayout(this);
    lblShareWindowTitle = Label(this, "lblShareWindowTitle");
    lblShareWindowTitle->setProperty("heading", true);
    lblShareViaFacebook = Label(this, "lblShareViaFacebook");
    lblShareViaGooglePlus = Label(this, "lblShareViaGooglePlus");
    lblShareViaTwitter = Label(this, "lblShareViaTwitter");
    lblShareViaEmail = Label(this, "lblShareViaEmail");
    const QString icons = QString::fromStdString(AppPaths::resourcesDirectory()) + "/icons/";
    const auto shareButton = [&](const char* name, const char* icon) {
        QPushButton* button = Button(this, name);
        button->setIcon(QIcon(icons + icon));
        button->setIconSize(QSize(28, 28));
        button->setProperty("iconOnly", true);
        return button;
    };
    btnFacebook = shareButton("btnFacebook", "share-facebook.svg");
    btnGooglePlus = shareButton("btnGooglePlus", "share-googleplus.svg");
    btnTwitter = shareButton("btnTwitter", "share-twitter.svg");
    btnEmail = shareButton("btnEmail", "share-mail.svg");
    layout->addWidget(lblShareWindowTitle, 0, 0, 1, 2);
    int row = 1;
    // Google+ is left out of the grid, so the three rows are numbered 1 to 3 under the title.
    for (auto [label, button] : {std::pair{lblShareViaFacebook, btnFacebook},
                                 std::pair{lblShareViaTwitter, btnTwitter},
                                 std::pair{lblShareViaEmail, btnEmail}}) {
        layout->addWidget(button, row, 0);
        layout->addWidget(label, row, 1);
        ++row;
    }
    // Google+ is gone: it is offered no more.
    lblShareViaGooglePlus->hide();
    btnGooglePlus->hide();
    // The captions take the spare width; each button stays the size of its icon.
    layout->setColumnStretch(1, 1);
    windowDidLoad();
    // Connected after windowDidLoad; the hidden Google+ button is still connected, but nobody can
    // click it.
    ConnectShareButtons(this, btnFacebook, btnGooglePlus, btnTwitter, btnEmail);
    resize(400, 260);
}

void ShareWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    SetText(lblShareWindowTitle, texts.ShareDialogWindowTitle());
    SetText(lblShareViaFacebook, texts.ShareDialogWindowShareViaFacebook());
    SetText(lblShareViaGooglePlus, texts.ShareDialogWindowShareViaGooglePlus());
    SetText(lblShareViaTwitter, texts.ShareDialogWindowShareViaTwitter());
    SetText(lblShareViaEmail, texts.ShareDialogWindowShareViaEmail());
    setWindowTitle(ToQString(texts.ShareDialogWindowTitle()));
}

QUrl ShareWindowController::recommendationMail() {
    // No recipient is set, so the mail program asks for one; the product address fills {0} of the
    // body.
    return Desktop::mailAddress(
        QString(), QStringLiteral("Torvane"),
        QString::fromStdString(FillPlaceholders(
            Texts().ShareRecommendationMail().value_or("Hello, check out the Torvane software. it helped me recover my "
                                                       "deleted data(and restore it to my iOS device). You can find it "
                                                       "here: {0}."),
            {kProductAddress})));
}

// ---- FeedbackWindowController ----

FeedbackWindowController::FeedbackWindowController(QWidget* parent)
    : SmallDialog(parent, "FeedbackWindowController") {
    auto* layout = new QVBoxLayout(this);
    lblFeedbackTitle = Label(this, "lblFeedbackTitle");
    lblFeedbackTitle->setProperty("heading", true);
    lblFeedbackTitle1 = Label(this, "lblFeedbackTitle1");
    lblFeedbackTitle2 = Label(this, "lblFeedbackTitle2");
    comboBox = new QComboBox(this);
    comboBox->setObjectName("comboBox");
    // Editable, so the user can type a rating other than 1 to 5; whatever is in the field is sent
    // as written.
    comboBox->setEditable(true);
    // Items go from 5 down to 1, so the rating first shown is 5.
    for (int stars = 5; stars >= 1; --stars) comboBox->addItem(QString::number(stars));
    content = new QTextEdit(this);
    content->setObjectName("content");
    content->setAcceptRichText(false);
    content->setTabChangesFocus(true);
    btnSubmit = Button(this, "btnSubmit");
    auto* rating = new QHBoxLayout;
    rating->addWidget(lblFeedbackTitle1);
    rating->addWidget(comboBox);
    rating->addWidget(lblFeedbackTitle2, 1);
    layout->addWidget(lblFeedbackTitle);
    layout->addLayout(rating);
    layout->addWidget(content, 1);
    layout->addWidget(btnSubmit, 0, Qt::AlignRight);
    windowDidLoad();
    connect(btnSubmit, &QPushButton::clicked, this, [this] { submit(); });
    resize(460, 340);
}

void FeedbackWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    SetText(lblFeedbackTitle, texts.FeedbackDialogWindowTitle());
    SetText(lblFeedbackTitle1, texts.FeedbackDialogWindowRateExperiencePart1());
    SetText(lblFeedbackTitle2, texts.FeedbackDialogWindowRateExperiencePart2());
    content->setPlaceholderText(ToQString(texts.FeedbackDialogWindowPlaceHolderText()));
    ApplyTitle(btnSubmit, TH::setButtonTitleForWithPadding(
                              texts.FeedbackDialogWindowSubmitButtonTitle(), kWhite, 14.0f, 8));
    btnSubmit->setToolTip(ToQString(texts.FeedbackDialogWindowSubmitButtonTitle()));
    setWindowTitle(ToQString(texts.FeedbackDialogWindowTitle()));
}

void FeedbackWindowController::submit() {
    // Without a mail program the text stays here, and the message gives the address to send it to.
    const QString recipient = ToQString(ApplicationConfig::sharedObject().supportemail);
    // The subject carries the rating text directly after the colon, for example "My rating:5". The
    // recipient is given as the text to copy when no mail program opens.
    Desktop::openOrTell(Desktop::mailAddress(recipient, QStringLiteral("My rating:") + comboBox->currentText(),
                                             content->toPlainText()),
                        this, recipient);
}

// ---- StarFeedbackWindow ----

StarFeedbackWindow::StarFeedbackWindow(AnalyticsEvents& analytics, const QString& supportUrl,
                                       QWidget* parent)
    : SmallDialog(parent, "StarFeedbackWindow"), analytics_(analytics), supportUrl_(supportUrl) {
    auto* layout = new QVBoxLayout(this);
    completeLabel = Label(this, "completeLabel");
    completeLabel->setProperty("heading", true);
    completeLabel->setAlignment(Qt::AlignCenter);
    ThankyouLabel = Label(this, "ThankyouLabel");
    layout->addWidget(completeLabel);
    auto* starRow = new QHBoxLayout;
    starRow->addStretch();
    for (int k = 0; k < 5; ++k) {
        // The buttons are named Star1 to Star5, while stars[k] holds star k+1.
        stars[k] = Button(this, ("Star" + std::to_string(k + 1)).c_str());
        stars[k]->setProperty("iconOnly", true);
        stars[k]->setIconSize(QSize(32, 32));
        // k is captured by value, so each button reports its own star number, from 1 to 5.
        connect(stars[k], &QPushButton::clicked, this, [this, k] { starClicked(k + 1); });
        starRow->addWidget(stars[k]);
    }
    starRow->addStretch();
    layout->addLayout(starRow);
    const QString icons = QString::fromStdString(AppPaths::resourcesDirectory()) + "/icons/";
    auto* shareRow = new QHBoxLayout;
    shareRow->addStretch();
    const auto shareButton = [&](const char* name, const char* icon) {
        QPushButton* button = Button(this, name);
        button->setIcon(QIcon(icons + icon));
        button->setIconSize(QSize(28, 28));
        button->setProperty("iconOnly", true);
        shareRow->addWidget(button);
        return button;
    };
    facebook = shareButton("facebook", "share-facebook.svg");
    googlePlus = shareButton("googlePlus", "share-googleplus.svg");
    twitter = shareButton("twitter", "share-twitter.svg");
    mail = shareButton("mail", "share-mail.svg");
    shareRow->addStretch();
    layout->addLayout(shareRow);
    supportBtn = Button(this, "supportBtn");
    CloseButton = Button(this, "CloseButton");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(supportBtn);
    bottom->addStretch();
    bottom->addWidget(CloseButton);
    layout->addLayout(bottom);
    windowDidLoad();
    // The rating starts at five, so all stars are gold when the window opens.
    starsSelected = 5;
    supportBtn->hide();
    displayStars();
    // No button is the default: Enter rates nothing until the user moves to a star. The window
    // itself takes the focus first, so no star holds it when it opens.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseSelected(); });
    ConnectShareButtons(this, facebook, googlePlus, twitter, mail);
    connect(supportBtn, &QPushButton::clicked, this, [this] { Desktop::openOrTell(supportUrl_, this); });
    resize(380, 220);
}

void StarFeedbackWindow::windowDidLoad() {
    LanguageConfig& texts = Texts();
    ApplyTitle(supportBtn, TH::setButtonTitleFor(texts.MenuItemHelp(), kWhite));
    ApplyTitle(CloseButton, TH::setButtonTitleFor(texts.CommonOK(), kWhite));
    // The window title must be set before the heading falls back to it below.
    setWindowTitle(ToQString(texts.RatingDialogWindowTitle().value_or("Rate Torvane")));
    // The heading says what has just been done; after anything else it asks for the rating.
    if (mixpanelMsg == QLatin1String("Rating - Export to Computer"))
        completeLabel->setText(ToQString(texts.ExportComplete().value_or("Export Complete")));
    else if (mixpanelMsg == QLatin1String("Rating - Export to device"))
        completeLabel->setText(ToQString(texts.SendComplete().value_or("Sent to the Device")));
    else
        completeLabel->setText(windowTitle());
}

void StarFeedbackWindow::keyPressEvent(QKeyEvent* event) {
    // Enter presses the button the user moved to, and nothing else.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only an enabled push button with the focus is clicked. Enter is accepted in every case,
        // so QDialog's default-button handling never runs.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) button->click();
        event->accept();
        return;
    }
    // All other keys, Escape included, keep QDialog's handling; Escape closes without publishing a
    // rating.
    SmallDialog::keyPressEvent(event);
}

void StarFeedbackWindow::starClicked(int k) {
    starsSelected = k;
    // Four or five stars offer the share buttons; three or fewer show the support button instead.
    // For example, a rating of 3 hides the share buttons and shows support.
    const bool high = k >= 4;
    displaySocialMedia(high);
    supportBtn->setVisible(!high);
    displayStars();
}

void StarFeedbackWindow::displayStars() {
    const QString icons = QString::fromStdString(AppPaths::resourcesDirectory()) + "/icons/";
    // Star k turns gold when starsSelected is at least k; for example, a rating of 3 makes stars 1
    // to 3 gold and 4 and 5 clear.
    for (int k = 5; k >= 1; --k) {
        const bool gold = starsSelected >= k;
        stars[k - 1]->setIcon(QIcon(icons + (gold ? "star-gold.svg" : "star-clear.svg")));
        stars[k - 1]->setProperty("gold", gold);
    }
}

void StarFeedbackWindow::displaySocialMedia(bool show) {
    for (QPushButton* button : {facebook, twitter, mail}) button->setVisible(show);
    // Google+ is gone: it is offered no more.
    googlePlus->hide();
}

void StarFeedbackWindow::CloseSelected() {
    // The rating is published only through this button; closing with Escape or the title bar
    // publishes nothing.
    analytics_.publishRatingEvent(mixpanelMsg.toStdString(), starsSelected);
    close();
}

// ---- showHintWindowController ----

showHintWindowController::showHintWindowController(QWidget* parent)
    : SmallDialog(parent, "showHintWindowController") {
    auto* layout = new QVBoxLayout(this);
    txthead = Label(this, "txthead");
    txthead->setProperty("heading", true);
    txt1 = Label(this, "txt1");
    txt2 = Label(this, "txt2");
    txthint1 = Label(this, "txthint1");
    txthint2 = Label(this, "txthint2");
    txthint3 = Label(this, "txthint3", false);
    txthint4 = Label(this, "txthint4");
    btn1 = Button(this, "btn1");
    btn1->setProperty("link", true);
    btn1->setCursor(Qt::PointingHandCursor);
    txthint5 = Label(this, "txthint5", true);
    // The device-service hint can be selected with the mouse so its text can be copied.
    txthint5->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* label : {txthead, txt1, txt2, txthint1, txthint2, txthint5}) layout->addWidget(label);
    // "Install the latest <device support software>" with the link on the software's name,
    // then the rest of the sentence.
    auto* install = new QHBoxLayout;
    install->setSpacing(4);
    install->addWidget(txthint3);
    install->addWidget(btn1);
    install->addStretch();
    layout->addLayout(install);
    layout->addWidget(txthint4);
    layout->addStretch();
    btnClose = AddCloseButton(this, layout);
    windowDidLoad();
    connect(btn1, &QPushButton::clicked, this, [this] {
        // The address is resolved when the button is clicked, and the trimmed text is also offered
        // for copying if nothing opens.
        const QString address =
            ToQString(ApplicationConfig::resolvedAddress(ApplicationConfig::sharedObject().iTunesDownload)).trimmed();
        Desktop::openOrTell(QUrl(address, QUrl::StrictMode), this, address);
    });
    resize(480, 300);
}

bool showHintWindowController::hasSupportLink() {
    // True only for a resolved, non-empty address that is not a placeholder; windowDidLoad uses it
    // to choose which sentence to show.
    const OptString address = ApplicationConfig::resolvedAddress(ApplicationConfig::sharedObject().iTunesDownload);
    return address && !address->empty() && !IsPlaceholderAddress(*address);
}

void showHintWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    SetText(txthead, texts.ConnectingDeviceTroubleshootingDialogWindowTitle());
    SetText(txt1, texts.ConnectingDeviceTroubleshootingDialogWindowMainTextTitlePart1());
    SetText(txt2, texts.ConnectingDeviceTroubleshootingDialogWindowMainTextTitlePart2());
    SetText(txthint1, texts.ConnectingDeviceTroubleshootingDialogWindowUseAnotherUSBPort());
    SetText(txthint2, texts.ConnectingDeviceTroubleshootingDialogWindowTryAnotherUSBCable());
    SetText(txthint3, texts.ConnectingDeviceTroubleshootingDialogWindowInstallLatestITunesPart1());
    ApplyTitle(btn1, TH::setButtonTitleForWithPadding(
                         texts.ConnectingDeviceTroubleshootingDialogWindowInstallLatestITunesPart2(),
                         kBlue, 13.0f, 0));
    TitleAdapters::SizeAsSentence(btn1, txthint3);
    btn1->setToolTip(ToQString(texts.ConnectingDeviceTroubleshootingDialogWindowInstallLatestITunesPart2()));
    SetText(txthint5, texts.HintDeviceService());
    // The software's link shows only where it leads somewhere; without it the sentence is only
    // what is left to do on the device.
    const bool link = hasSupportLink();
    txthint3->setVisible(link);
    btn1->setVisible(link);
    if (link)
        SetText(txthint4, texts.ConnectingDeviceTroubleshootingDialogWindowInstallLatestITunesPart3());
    else
        SetText(txthint4, texts.HintUnlockAndTrust());
    setWindowTitle(ToQString(texts.ConnectingDeviceTroubleshootingDialogWindowTitle()));
    TitleCloseButton(btnClose);
}

// ---- Notification1WindowController ----

Notification1WindowController::Notification1WindowController(std::function<void(bool)> okAction,
                                                             QWidget* parent)
    : SmallDialog(parent, "Notification1WindowController"), ok_(std::move(okAction)) {
    auto* layout = new QVBoxLayout(this);
    lblHead = Label(this, "lblHead");
    lblHead->setProperty("heading", true);
    lblConfirmation = Label(this, "lblConfirmation");
    Message = Label(this, "Message");
    Message->hide();
    btnOk = Button(this, "btnOk");
    btnCancel = Button(this, "btnCancel");
    layout->addWidget(lblHead);
    layout->addWidget(lblConfirmation);
    layout->addWidget(Message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);
    windowDidLoad();
    connect(btnOk, &QPushButton::clicked, this, [this] { ok(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancel(); });
    btnOk->setDefault(true);
    // The window is sized only after the texts are in, because its height depends on how the
    // wrapped labels break.
    fitToText();
}

void Notification1WindowController::fitToText() {
    constexpr int kWidth = 440;
    // activate brings the layout up to date with the current label texts before it is measured.
    layout()->activate();
    // The height comes from the width-dependent layout for 440 pixels when the layout has one;
    // otherwise it comes from the size hint.
    resize(kWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : sizeHint().height());
}

void Notification1WindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    const QString title = ToQString(texts.NewScanTitle().value_or("Start a New Scan"));
    setWindowTitle(title);
    lblHead->setText(title);
    SetText(lblConfirmation, texts.Notification1WindowAlert());
    // When texts are loaded again, the device message is restored if it was showing, rather than
    // the generic confirmation.
    if (isDeviceCurrently) settingDeviceMessage();
    ApplyTitle(btnOk, TH::setButtonTitleFor(texts.CommonOK(), kWhite, 14.0f));
    btnOk->setToolTip(ToQString(texts.CommonOK()));
    ApplyTitle(btnCancel, TH::setButtonTitleForWithPadding(texts.CommonCancel(), kWhite, 14.0f, 8));
    btnCancel->setToolTip(ToQString(texts.CommonCancel()));
}

void Notification1WindowController::settingDeviceMessage() {
    settingMessage(ToQString(Texts().Notification1WindowDeviceAlert().value_or(
        "Are you sure you want to start a new Device scan? Your current scanning results won't be saved.")));
}

void Notification1WindowController::settingMessage(const QString& text) {
    // Sets the flag that ok passes to the callback, and swaps the generic confirmation for this
    // text; the window is then resized to fit.
    isDeviceCurrently = true;
    Message->setText(text);
    Message->show();
    lblConfirmation->hide();
    fitToText();
}

void Notification1WindowController::ok() {
    // The flag is read before close, and the callback runs after the window has been hidden, with
    // whether the device message was the one confirmed.
    const bool device = isDeviceCurrently;
    close();
    if (ok_) ok_(device);
}

void Notification1WindowController::cancel() {
    // Cancel calls no callback.
    close();
}

// ---- DashboardWindowController ----

namespace {

// The report's rows, in the order of their places in a whole report.
constexpr LanguageKey kReportCaptions[] = {
    LanguageKey::CommonMessages, LanguageKey::CommonWhatsApp, LanguageKey::CommonContacts,
    LanguageKey::CommonCalls,    LanguageKey::CommonCalendar, LanguageKey::CommonNotes,
    LanguageKey::CommonPhotos,   LanguageKey::CommonVideos,   LanguageKey::CommonSafari,
    LanguageKey::TabIMessage,    LanguageKey::TabFaceTime,    LanguageKey::TabApplications,
    LanguageKey::TabAccounts,    LanguageKey::TabMaps,     LanguageKey::TabUserDictionary,
    LanguageKey::TabKeychain};

}  // namespace

DashboardWindowController::DashboardWindowController(BrimleyAppDelegate& record, QWidget* parent)
    : SmallDialog(parent, "DashboardWindowController") {
    auto* layout = new QVBoxLayout(this);
    lblScanComplete = Label(this, "lblScanComplete");
    lblScanComplete->setProperty("heading", true);
    scanReport = Label(this, "scanReport");
    // One row per caption and three columns: caption, deleted count and existing count.
    table = new QTableWidget(static_cast<int>(std::size(kReportCaptions)), 3, this);
    table->setObjectName("reportTable");
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    lblNotSearched = Label(this, "lblNotSearched");
    lblNotSearched->setWordWrap(true);
    lblNotSearched->setTextFormat(Qt::PlainText);
    btnContinue = Button(this, "btnContinue");
    layout->addWidget(lblScanComplete);
    layout->addWidget(scanReport);
    layout->addWidget(table, 1);
    layout->addWidget(lblNotSearched);
    layout->addWidget(btnContinue, 0, Qt::AlignRight);

    // Every row keeps its own caption; the rows of data types the scan did not look for (those
    // a scan of one type leaves out, photos and videos in a fast scan) say so.
    const ScanReport report = ScanReport::fromRecord(record, ScanReport::Rows::All);
    stopped_ = report.stopped;
    // Every cell is made here, with "0" in the count columns. A row the report never names
    // therefore shows zeros, and later item() calls never find an empty cell.
    for (int row = 0; row < table->rowCount(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem);
        for (int column : {1, 2}) {
            auto* count = new QTableWidgetItem(QStringLiteral("0"));
            count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, count);
        }
    }
    for (const ScanReport::Row& row : report.rows) {
        // Report places outside the table are ignored rather than creating rows.
        if (row.place < 0 || row.place >= table->rowCount()) continue;
        if (!row.scanned) {
            // Across both columns: the scan did not look for these, so there are no counts.
            notScanned_.push_back(row.place);
            // The two count cells become one centred cell; windowDidLoad writes the translated
            // "not scanned" into it.
            table->setSpan(row.place, 1, 1, 2);
            table->item(row.place, 1)->setTextAlignment(Qt::AlignCenter);
            // Empties the covered cell so countsAt returns no stale "0" for it.
            table->item(row.place, 2)->setText(QString());
            continue;
        }
        // Column 1 holds the deleted count and column 2 the existing count. For a row whose
        // deleted records were not searched, windowDidLoad replaces this number with a note.
        table->item(row.place, 1)->setText(QString::number(row.deleted));
        table->item(row.place, 2)->setText(QString::number(row.existing));
        // Its deleted records are never searched: no count of them.
        if (!row.deletedSearched) deletedNotSearched_.push_back(row.place);
    }
    for (const std::string& line : report.notSearchedDatabases) notSearched_.append(QString::fromStdString(line));
    for (const std::string& line : report.leftOut) leftOut_.append(QString::fromStdString(line));
    // The note label appears only when there are databases that were not searched or data that was
    // left out.
    lblNotSearched->setVisible(!notSearched_.isEmpty() || !leftOut_.isEmpty());
    // Without device information, the device name stays empty.
    if (const auto device = record.deviceInfo.get()) deviceName_ = ToQString(device->DeviceName());
    windowDidLoad();
    connect(btnContinue, &QPushButton::clicked, this, [this] {
        // The owner window is taken before close, because keyboard focus must be moved to it
        // afterwards.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        close();
        // The keyboard goes on in the results, not on whatever the window's focus chain
        // begins with (the title bar's buttons).
        if (!owner) return;
        owner->activateWindow();
        // Gives the focus to the first item view that is visible, enabled and focusable; if there
        // is none, the focus stays where activation put it.
        for (QAbstractItemView* view : owner->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->isEnabled() && view->focusPolicy() != Qt::NoFocus) {
                view->setFocus(Qt::OtherFocusReason);
                return;
            }
    });
    btnContinue->setDefault(true);
    resize(440, 420);
}

void DashboardWindowController::windowDidLoad() {
    LanguageConfig& texts = Texts();
    // The heading says "stopped" or "completed" according to the stopped flag taken from the
    // report.
    SetText(lblScanComplete, stopped_ ? texts.ScanReportDialogWindowScanStopped()
                                      : texts.ScanReportDialogWindowScanCompleted());
    TitleAdapters::ApplyHeaderTitle(table, 0, texts.ScanReportDialogWindowTableHeaderDataFound());
    TitleAdapters::ApplyHeaderTitle(table, 1, texts.ScanReportDialogWindowTableHeaderDeleted());
    TitleAdapters::ApplyHeaderTitle(table, 2, texts.ScanReportDialogWindowTableHeaderExisting());
    ApplyTitle(btnContinue, TH::setButtonTitleFor(texts.CommonContinue(), kWhite));
    btnContinue->setToolTip(ToQString(texts.CommonContinue()));
    // Captions are indexed by row, which matches kReportCaptions because the table has exactly
    // that many rows.
    for (int row = 0; row < table->rowCount(); ++row)
        table->item(row, 0)->setText(ToQString(texts.text(kReportCaptions[row])));
    // A row appears in only one of the two lists, because rows that were not scanned skip the
    // deleted-search test; the two notes never overwrite each other.
    for (int row : notScanned_)
        table->item(row, 1)->setText(ToQString(texts.ScanReportDialogWindowNotScanned().value_or("not scanned")));
    for (int row : deletedNotSearched_)
        table->item(row, 1)->setText(
            ToQString(texts.ScanReportDialogWindowDeletedNotSearched().value_or("not searched")));
    // Reads "report title - device name"; with no device name, the line ends in " - ".
    scanReport->setText(QStringLiteral("%1 - %2").arg(ToQString(texts.ScanReportDialogWindowScanReport()), deviceName_));
    QStringList notes;
    if (!notSearched_.isEmpty())
        notes.append(ToQString(texts.ScanReportDialogWindowNotSearched()) + QStringLiteral("\n") +
                     notSearched_.join(QStringLiteral("\n")));
    // What the scan left out because a file asked for more than a phone's data can need.
    if (!leftOut_.isEmpty())
        notes.append(QStringLiteral("Left out (more than a phone's data can need):\n") +
                     leftOut_.join(QStringLiteral("\n")));
    // If there are no notes, the label keeps its text; it is hidden in that case.
    if (!notes.isEmpty()) lblNotSearched->setText(notes.join(QStringLiteral("\n")));
    setWindowTitle(ToQString(texts.ScanReportDialogWindowScanReport()));
}

// Returns the deleted and existing cell texts of a row, which can be a note instead of a number.
// An out-of-range row gives a pair of empty strings.
std::pair<QString, QString> DashboardWindowController::countsAt(int row) const {
    if (row < 0 || row >= table->rowCount()) return {};
    return {table->item(row, 1)->text(), table->item(row, 2)->text()};
}

// Returns the translated caption of a row, or an empty string for a row outside the table.
QString DashboardWindowController::captionAt(int row) const {
    if (row < 0 || row >= table->rowCount()) return {};
    return table->item(row, 0)->text();
}
