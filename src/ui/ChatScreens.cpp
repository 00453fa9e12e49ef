/*
 * Builds the chat screens: text messages, WhatsApp chats, calls or FaceTime calls, and WhatsApp
 * messages grouped by partner. Each screen turns the chosen segment or a search into table rows.
 * Selecting a row fills the detail side; on the two chat screens that is a conversation in time
 * order with a deleted flag per message, drawn a block at a time by chatPage. Attachment files are
 * read once off the main thread, after which the shown chat draws again, and ChatPictureShelf
 * numbers each block's pictures so that page addresses lead back to files. ExportChatsOf writes
 * chats on a background thread, posts progress through the screen's dispatcher and ends with a
 * result box.
 */
#include "ui/ChatScreens.h"

#include "common/AppPaths.h"
#include "app/BackupDatabaseTable.h"
#include "app/MainThreadDispatcher.h"
#include "app/ScanInputs.h"
#include "common/BackupFiles.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/ShownText.h"
#include "ui/ChatPages.h"
#include "ui/ChatPrint.h"
#include "ui/Dialogs.h"
#include "ui/PhotoBrowser.h"
#include "ui/PhotoViewer.h"
#include "ui/ScreenHelpers.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>

using namespace ScreenHelpers;

namespace {

// Search text is lowered by the same ScreenText rule that lowers the records' texts, so the two
// compare alike.
std::string Lower(const QString& text) {
    return ScreenText::Lower(text.toStdString());
}

// The elements [begin, end) of a list (as far as it reaches).
template <class T>
std::vector<T> Slice(const std::vector<T>& list, std::size_t begin, std::size_t end) {
    // Both ends are clamped, so an out-of-range request gives a shorter or empty list instead of
    // reading past the end: with 5 elements, [3, 10) gives elements 3 and 4, and [7, 10) gives
    // none.
    end = std::min(end, list.size());
    begin = std::min(begin, end);
    return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(begin), list.begin() + static_cast<std::ptrdiff_t>(end));
}

// `a` is taken by value and extended, so neither argument changes; b's pointers follow a's, and
// the records themselves are shared, not copied.
template <class T>
std::vector<std::shared_ptr<T>> Concatenated(std::vector<std::shared_ptr<T>> a,
                                             const std::vector<std::shared_ptr<T>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The path of one of the backup's databases, when the backup has it.
std::string DatabasePath(const BrimleyAppDelegate& record, const Guarded<std::string>& name) {
    // An empty path stands for a database the backup lacks, since locate's empty result falls back
    // to an empty string.
    return BackupFiles::locate(record.BACKUP_DIRECTORY.get(), name.get()).value_or(std::string());
}

// The WhatsApp chat database's partner names, with the app group's pairs of ids beside it.
WhatsAppPartnerNames WhatsAppNamesOf(const BrimleyAppDelegate& record) {
    // Either path is empty when the backup lacks that file; the linked-ids file is looked up by
    // its fixed name, not by a record field.
    return WhatsAppPartnerNames(
        DatabasePath(record, record.WHATSAPP_DATABASE),
        BackupFiles::locate(record.BACKUP_DIRECTORY.get(), BackupDatabaseNames::kWhatsAppLinkedIds).value_or(""));
}

// The id a message's address goes by as a chat (a contact's linked id and number's id are one).
OptString ChatIdOf(const WhatsAppPartnerNames& names, const OptString& id) {
    // A message without an id stays without one; any other id goes through chatIdOf, so a
    // contact's linked id and its number's id come out as the same key.
    return id ? OptString(names.chatIdOf(*id)) : std::nullopt;
}

// A second table beside the screen's first, on a model of its own.
QTableView* SecondTable(QWidget* parent, RecordTableModel*& model, const char* name) {
    // The model is made as the table's child and handed back through `model`, so the caller fills
    // it while the table owns it. Rows are chosen one at a time, never edited, and kept at a fixed
    // 24 pixels high.
    auto* table = new QTableView(parent);
    table->setObjectName(QString::fromLatin1(name));
    model = new RecordTableModel(table);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultSectionSize(130);
    return table;
}

// The chat export's button at the start of a screen's tools: its items export the chat shown,
// the ticked chats or every chat; a checkable item adds a PDF of each.
namespace {
// A text of the chat export in the window's language.
QString ChatText(const OptString& text, const char* english) {
    // Falls back to the English text given here whenever the language configuration has no entry
    // for it.
    return QString::fromStdString(text.value_or(english));
}
}  // namespace

// The "This chat" item sends a ChatChoice holding the shown chat's address, "Ticked chats" one
// asking for the ticked chats, and "All chats" a default ChatChoice. The PDF item only holds a
// check; ExportChatsOf reads it when an export starts.
ChatExportControl AddChatExport(QWidget* tools, const std::function<void(const ChatChoice&)>& exportChats,
                                const std::function<std::optional<std::string>()>& shown) {
    ChatExportControl control;
    control.button = new QToolButton(tools);
    control.button->setObjectName(QStringLiteral("exportChatsButton"));
    control.button->setText(ChatText(LanguageConfig::sharedObject().ChatExportButton(), "Export chats"));
    control.button->setAccessibleName(control.button->text());
    control.button->setToolTip(
        ChatText(LanguageConfig::sharedObject().ChatExportTip(), "Keep chats as pages, with their attachments and their deleted messages in place"));
    control.button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(control.button);
    QAction* current = menu->addAction(ChatText(LanguageConfig::sharedObject().ChatExportThisChat(), "This chat…"));
    current->setObjectName(QStringLiteral("exportShownChat"));
    // The shown chat is read again at the click, so a chat that was closed after the menu opened
    // exports nothing.
    QObject::connect(current, &QAction::triggered, control.button, [exportChats, shown] {
        if (const auto address = shown()) exportChats(ChatChoice{false, address});
    });
    // The item is enabled afresh each time the menu opens, and only while a chat is shown.
    QObject::connect(menu, &QMenu::aboutToShow, control.button, [current, shown] { current->setEnabled(shown().has_value()); });
    QAction* ticked = menu->addAction(ChatText(LanguageConfig::sharedObject().ChatExportTickedChats(), "Ticked chats…"));
    ticked->setObjectName(QStringLiteral("exportTickedChats"));
    QObject::connect(ticked, &QAction::triggered, control.button, [exportChats] { exportChats(ChatChoice{true, std::nullopt}); });
    QAction* all = menu->addAction(ChatText(LanguageConfig::sharedObject().ChatExportAllChats(), "All chats…"));
    all->setObjectName(QStringLiteral("exportAllChats"));
    QObject::connect(all, &QAction::triggered, control.button, [exportChats] { exportChats(ChatChoice{}); });
    menu->addSeparator();
    control.pdf = menu->addAction(ChatText(LanguageConfig::sharedObject().ChatExportAlsoPdf(), "Also as PDF"));
    control.pdf->setObjectName(QStringLiteral("exportChatsPdf"));
    control.pdf->setCheckable(true);
    control.button->setMenu(menu);
    // The tools widget's layout must be a QHBoxLayout: it is cast without a check.
    static_cast<QHBoxLayout*>(tools->layout())->addWidget(control.button);
    return control;
}

// Says how an export went: the chats written, the folder, each file not written, and whether
// it was stopped first.
void SayChatExportResult(QWidget* screen, ChatExportControl& control, const QString& folder,
                         const std::vector<ExportEntry>& entries, bool stopped) {
    // Only written HTML files that are not media count as chats: entries for chat.html, chat.pdf
    // and a media JPEG, all written, count 1. A failed entry is listed as its path, followed by ":
    // " and its cause when there is one.
    std::size_t pages = 0;
    QStringList failed;
    for (const ExportEntry& entry : entries) {
        if (entry.status == ExportStatus::Written && !entry.media && entry.path.ends_with(".html")) ++pages;
        if (entry.status == ExportStatus::Failed)
            failed << QString::fromStdString(entry.path) +
                          (entry.cause.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(entry.cause));
    }
    // A result box still open from an earlier export closes, so one box shows at a time.
    if (control.result) control.result->close();
    // Anything failed or a stop turns the box into a warning titled as incomplete; otherwise it is
    // an information box.
    const bool complete = failed.isEmpty() && !stopped;
    LanguageConfig& texts = LanguageConfig::sharedObject();
    auto* box = new QMessageBox(complete ? QMessageBox::Information : QMessageBox::Warning,
                                QString::fromStdString(complete ? texts.ExportComplete().value_or("Export Complete")
                                                                : texts.ExportIncomplete().value_or("The export is incomplete")),
                                QString(), QMessageBox::Ok, screen);
    box->setObjectName(QStringLiteral("chatExportResult"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QString text = pages == 0 ? ChatText(LanguageConfig::sharedObject().ChatExportNoChat(), "No chat was exported")
                              : ChatText(LanguageConfig::sharedObject().ChatExportCount(), "{0} chat(s) exported").replace(QStringLiteral("{0}"), QString::number(pages));
    // The stop notice comes before the count, as in "The export was stopped. 3 chat(s) exported".
    if (stopped) text = ChatText(LanguageConfig::sharedObject().ChatExportStopped(), "The export was stopped.") + QStringLiteral(" ") + text;
    box->setText(text);
    // Rich text, so that names with markup characters show as they are.
    QString details = QStringLiteral("<p>") + ChatText(LanguageConfig::sharedObject().ChatExportInto(), "Into {0}").toHtmlEscaped().replace(QStringLiteral("{0}"), folder.toHtmlEscaped()) + QStringLiteral("</p>");
    // Each failed file becomes one list item, escaped like the folder, so a path or cause with
    // markup characters shows as text.
    if (!failed.isEmpty()) {
        details += QStringLiteral("<p>") + ChatText(LanguageConfig::sharedObject().ChatExportNotWritten(), "Not written:").toHtmlEscaped() + QStringLiteral("</p><ul>");
        for (const QString& line : failed) details += QStringLiteral("<li>") + line.toHtmlEscaped() + QStringLiteral("</li>");
        details += QStringLiteral("</ul>");
    }
    box->setInformativeText(details);
    QPushButton* open = box->addButton(ChatText(LanguageConfig::sharedObject().ChatExportOpenFolder(), "Open folder"), QMessageBox::ActionRole);
    open->setObjectName(QStringLiteral("openFolderButton"));
    QObject::connect(open, &QPushButton::clicked, box,
                     [folder, box] { Desktop::openOrTell(QUrl::fromLocalFile(folder), box, folder); });
    control.result = box;
    // The box deletes itself on close. Its pointer is cleared only while it is still the current
    // one, so a newer box kept in control.result is not forgotten when an older one goes. The
    // connection dies with the screen, which bounds the use of the captured `control`.
    QObject::connect(box, &QObject::destroyed, screen, [&control, box] {
        if (control.result == box) control.result = nullptr;
    });
    // open() shows the box without waiting for it, so the screen stays usable while the result is
    // shown.
    box->open();
}

// Asks for the folder and writes the chats off the main thread, with a progress window whose
// Stop ends the export after the chat being written; then says how it went.
void ExportChatsOf(ListScreen* screen, const ScreenHost& host, BrimleyAppDelegate& record, ChatExportControl& control,
                   ChatSource source, const ChatChoice& choice) {
    // While an export runs, asking again starts nothing and only brings its progress window to the
    // front.
    if (control.running()) {
        control.progress->raise();
        return;
    }
    // A host that supplies chooseChatFolder replaces the folder dialog; an empty answer, such as a
    // cancelled dialog, ends here without starting anything.
    const QString folder = host.chooseChatFolder
                               ? host.chooseChatFolder()
                               : QFileDialog::getExistingDirectory(screen, ChatText(LanguageConfig::sharedObject().ChatExportChooseFolder(), "Export chats into"));
    if (folder.isEmpty()) return;
    auto* progress = new QProgressDialog(screen);
    progress->setObjectName(QStringLiteral("chatExportProgress"));
    progress->setWindowTitle(ChatText(LanguageConfig::sharedObject().ChatExportButton(), "Export chats"));
    progress->setLabelText(ChatText(LanguageConfig::sharedObject().ChatExportReading(), "Reading the chats…"));
    progress->setCancelButtonText(ChatText(LanguageConfig::sharedObject().ChatExportStop(), "Stop"));
    // With a range of 0 to 0 the window shows a busy bar until the first progress report sets a
    // real range.
    progress->setRange(0, 0);
    // With auto-close and auto-reset off, the window stays when its value reaches the maximum;
    // only `done` removes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // A minimum duration of 0 shows the window at once instead of after Qt's usual delay.
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::NonModal);
    control.progress = progress;
    // The button stays disabled until `done` turns it back on, which keeps a second export from
    // starting through the menu.
    control.button->setEnabled(false);
    // Filled on the export's thread, read on the main thread once it has ended.
    struct Outcome {
        std::vector<ExportEntry> entries;
        bool stopped = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // The progress window is guarded on the main thread only: the export's thread hands the
    // guard on without reading it, through the screen's dispatcher, whose lock orders the
    // hand-over.
    const auto window = std::make_shared<const QPointer<QProgressDialog>>(progress);
    // The PDF choice is read here on the main thread, so the worker never touches the menu action.
    const bool pdf = control.pdf && control.pdf->isChecked();
    MainThreadDispatcher* dispatcher = &screen->dispatcher();
    // The record is captured by reference and must outlive the export; the folder is converted to
    // a std::string here so the worker uses no Qt string.
    auto work = [&record, folder = folder.toStdString(), source, choice, pdf, outcome, window,
                 dispatcher](std::stop_token stop) {
        ChatExport::Options options = ChatPrint::Options(pdf);
        // Each report is posted to the main thread. The guarded pointer is checked there, because
        // the window may be gone by then. Counts are clamped to INT_MAX because the window takes
        // ints. The label counts from one: done 2 of total 5 with title "Ann" reads "Chat 3 of 5:
        // Ann".
        options.progress = [window, dispatcher](std::size_t done, std::size_t total, const std::string& title) {
            dispatcher->post([window, done, total, title] {
                QProgressDialog* shown = *window;
                if (!shown) return;
                shown->setRange(0, static_cast<int>(std::min<std::size_t>(total, INT_MAX)));
                shown->setValue(static_cast<int>(std::min<std::size_t>(done, INT_MAX)));
                if (!title.empty())
                    shown->setLabelText(QString::fromStdString(FillPlaceholders(
                        LanguageConfig::sharedObject().ChatExportProgress().value_or("Chat {0} of {1}: {2}"),
                        {std::to_string(done + 1), std::to_string(total), title})));
            });
        };
        // The export covers this screen's source only and watches the stop token between chats.
        outcome->entries = ExportChats(record, folder, {source}, choice, options, stop);
        // The stop is read after ExportChats returns, so an export stopped during its last chat is
        // still reported as stopped.
        outcome->stopped = stop.stop_requested();
    };
    // Runs after the work has ended. The window is deleted later instead of at once, the pointer
    // is cleared so running() no longer sees an export, and the button is re-enabled before the
    // result shows.
    auto done = [screen, &control, folder, outcome] {
        if (control.progress) control.progress->deleteLater();
        control.progress = nullptr;
        control.button->setEnabled(true);
        SayChatExportResult(screen, control, folder, outcome->entries, outcome->stopped);
    };
    // What runInBackground returns is kept in control.stop, so that Stop can ask the worker to
    // end.
    control.stop = screen->runInBackground(std::move(work), std::move(done));
    // Stop only asks the worker to end and changes the label; the window stays until `done`
    // removes it.
    QObject::connect(progress, &QProgressDialog::canceled, screen, [&control] {
        control.stop.request_stop();
        if (control.progress) control.progress->setLabelText(ChatText(LanguageConfig::sharedObject().ChatExportStopping(), "Stopping after this chat…"));
    });
    progress->show();
}

}  // namespace

namespace {

using FileIndex = std::unordered_map<std::string, std::vector<AttachmentFile>>;

// Reads a chat screen's files once (`asked` tells whether they were asked for): `read` off the
// main thread through the screen's own runner `run`, then `done` with them on the main thread.
template <class Run>
void ReadFilesOnce(bool& asked, Run run, std::function<FileIndex(std::stop_token)> read,
                   std::function<void(std::shared_ptr<const FileIndex>)> done) {
    // The flag is set before the read starts, so a call made while files are still being read
    // starts no second read.
    if (asked) return;
    asked = true;
    // The work and the completion are separate callables: the work fills this shared slot, and the
    // completion hands its content on.
    auto result = std::make_shared<std::shared_ptr<const FileIndex>>();
    run([result, read = std::move(read)](std::stop_token stop) {
            *result = std::make_shared<const FileIndex>(read(std::move(stop)));
        },
        [result, done = std::move(done)] { done(*result); });
}

}  // namespace

// ---- ChatPictureShelf ----

ChatPictureShelf::ChatPictureShelf(QWidget* owner, DetailPage* page, std::function<MainThreadDispatcher&()> dispatcher)
    : owner_(owner), page_(page), dispatcher_(std::move(dispatcher)) {}

ChatPictureShelf::~ChatPictureShelf() = default;

// Every attachment keeps its name. One with a path that the export treats as a picture or HEIF
// also gets the next picture index: the third picture numbered since the shelf last emptied gets
// the thumbnail and photo addresses ending in 2. Its deleted flag goes along to the photo viewer.
// Indices run across every message of a block, not per message.
std::vector<ChatPages::Attachment> ChatPictureShelf::shown(const std::vector<AttachmentFile>& files, bool deleted) {
    std::vector<ChatPages::Attachment> attachments;
    for (const AttachmentFile& file : files) {
        ChatPages::Attachment shown{file.name, {}, {}};
        const ChatAttachment asExported{file.name, file.mimeType, file.path};
        if (file.path && (ChatExport::IsPicture(asExported) || ChatExport::IsHeif(asExported))) {
            const std::string index = std::to_string(pictures_.size());
            shown.thumbnail = "torvane-thumbnail:" + index;
            shown.link = "torvane-photo:" + index;
            pictures_.push_back({QString::fromStdString(*file.path), QString::fromStdString(file.name), deleted});
        }
        attachments.push_back(std::move(shown));
    }
    return attachments;
}

// The address's path is the number after the colon. A number that is not a number or is out of
// range gives an empty image. Thumbnails are cached by file path, and the loader is made on the
// first request. A file already asked for and not yet arrived gives an empty image instead of a
// second request.
QImage ChatPictureShelf::thumbnailOf(const QUrl& address) {
    bool ok = false;
    const int index = address.path().toInt(&ok);
    if (!ok || index < 0 || static_cast<std::size_t>(index) >= pictures_.size()) return {};
    const std::string path = pictures_[static_cast<std::size_t>(index)].path.toStdString();
    if (const auto it = made_.find(path); it != made_.end()) return it->second;
    if (!asked_.insert(path).second) return {};
    // Made on the loader's thread (HEIC by libheif); the page draws again when it arrives.
    if (!thumbnails_) thumbnails_ = std::make_unique<ThumbnailLoader>(dispatcher_(), 2 * DetailPage::kThumbnailSide);
    thumbnails_->request(QString::fromStdString(path), [this, path](const QString&, const QImage& picture) {
        // An empty result is cached too, so a file that cannot be read is never asked for again
        // and causes no redraw.
        made_[path] = picture;
        if (picture.isNull() || relayoutPending_) return;
        // Many arrivals within one turn of the event loop cause a single pictureArrived on the
        // next turn, instead of one page layout per picture.
        relayoutPending_ = true;
        QTimer::singleShot(0, owner_, [this] {
            relayoutPending_ = false;
            page_->pictureArrived();
        });
    });
    return {};
}

// 14 is the length of the photo prefix. Any address with that prefix counts as handled, even one
// without a valid number, so it never reaches the host's opener; an index too large for the shelf
// is turned away by open.
bool ChatPictureShelf::openLink(const QString& address) {
    if (!address.startsWith(QLatin1String("torvane-photo:"))) return false;
    bool ok = false;
    const int index = address.mid(14).toInt(&ok);
    if (ok && index >= 0) open(static_cast<std::size_t>(index));
    return true;
}

// The viewer gets every picture on the shelf and starts at `index`, so the user can page through
// the whole block. Any viewer already open is closed and replaced, and the new one deletes itself
// when closed.
void ChatPictureShelf::open(std::size_t index) {
    if (index >= pictures_.size()) return;
    std::vector<PhotoViewer::Item> items;
    for (const Picture& picture : pictures_) items.push_back({picture.path, picture.name, QString(), picture.deleted});
    if (viewer_) {
        viewer_->close();
        viewer_->deleteLater();
    }
    auto* viewer = new PhotoViewer(std::move(items), static_cast<int>(index), dispatcher_(), owner_);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer_ = viewer;
    viewer->show();
    viewer->raise();
}

PhotoViewer* ChatPictureShelf::viewer() const {
    return static_cast<PhotoViewer*>(viewer_.data());
}

// ---- SMSViewController ----

namespace {

// The chat view of a chat screen, kMostBubbles bubbles a block, with the shelf of its pictures:
// a thumbnail's link opens the photo viewer; other links open as the window opens them.
ChatView* NewChatView(ListScreen* screen, const ScreenHost& host, std::unique_ptr<ChatPictureShelf>& pictures) {
    // The view is made before the shelf because the shelf needs the view's page. Both lambdas
    // reach the shelf through the screen's unique_ptr by reference, so they see the shelf set just
    // below, and any later one.
    auto* view = new ChatView(
        [&pictures, &host](const QString& address) {
            // A link the shelf does not take goes to the host's opener, if the host has one, and
            // is otherwise dropped.
            if (!pictures->openLink(address) && host.openAddress) host.openAddress(address);
        },
        screen);
    view->blockSize = SMSViewController::kMostBubbles;
    pictures = std::make_unique<ChatPictureShelf>(screen, view->page,
                                                  [screen]() -> MainThreadDispatcher& { return screen->dispatcher(); });
    view->page->thumbnail = [&pictures](const QUrl& address) { return pictures->thumbnailOf(address); };
    return view;
}

}  // namespace

SMSViewController::SMSViewController(ScreenHost host, QWidget* parent)
    : FindAndToggleScreen(std::move(host), QStringLiteral("SMSViewController"), parent) {
    using R = ConversationRow;
    table_.columnList = {
        Text<R>("name", LanguageKey::colName, "", [](const R& r) { return OptString(r.name); }),
        Text<R>("contact", LanguageKey::colPhone, "", [](const R& r) { return OptString(r.contact); }),
        // As the phone lists its chats: the newest message and its time.
        Text<R>("lastText", std::nullopt, "Last message", [](const R& r) { return r.lastText; }),
        Text<R>("lastTime", LanguageKey::colDate, "", [](const R& r) { return r.lastTime; }, ColumnKind::Date),
        Text<R>("email", LanguageKey::colEmail, "", [](const R& r) { return r.email; }),
    };
    table_.tickOf = [](const R& r) { return r.check; };
    table_.setTickOf = [](R& r, bool on) { r.check = on; };
    table_.deletedOf = [](const R& r) { return r.deleted; };
    addSegments(2);
    addTickAll();
    checkAll->setObjectName(QStringLiteral("checkAllButton"));
    // The chat view and its page are stored before setDetail, and the export's shown-chat function
    // returns shownAddress_, which is empty while no chat is shown, so "This chat" is then
    // disabled.
    chatView = NewChatView(this, host_, pictures_);
    webView = chatView->page;
    setDetail(chatView, 460);
    setTable(&table_);
    chatExport = AddChatExport(tools(), [this](const ChatChoice& choice) { exportChats(choice); },
                               [this] { return shownAddress_; });
    setToolTip(QString());
    // The rows are built by the first toggle or search.
    showAllSms = true;
    clearDetail();
    refreshIndexpath();
}

// Exports from the messages source; the choice's ticked option covers messages ticked through this
// screen's index.
void SMSViewController::exportChats(const ChatChoice& choice) {
    ExportChatsOf(this, host_, record_, chatExport, ChatSource::Messages, choice);
}

// The index is rebuilt only when it has never been built or when the stamp of any of the four
// lists differs from the one kept, for example after a scan adds a deleted message. Existing and
// deleted contacts are passed together to name the addresses.
void SMSViewController::index() {
    const auto existing = record_.SMSContent.snapshot();
    const auto deleted = record_.DeletedSMS.snapshot();
    const auto contacts = record_.ContactContent.snapshot();
    const auto deletedContacts = record_.DeletedContact.snapshot();
    const ListStamp now[4] = {ListStamp::Of(existing), ListStamp::Of(deleted), ListStamp::Of(contacts),
                              ListStamp::Of(deletedContacts)};
    if (indexed_ && std::equal(std::begin(now), std::end(now), std::begin(stamps_))) return;
    index_ = ConversationIndex(existing, deleted, Concatenated(contacts, deletedContacts));
    std::copy(std::begin(now), std::end(now), std::begin(stamps_));
    indexed_ = true;
}

// working_ keeps one flag per indexed message for the rows now shown. The caption's totals come
// from the whole index: with 10 messages, 7 existing, and 4 working of which 1 is deleted, it
// shows 1 of 3 deleted and 3 of 7 existing.
void SMSViewController::bindRows(const std::vector<char>& working) {
    working_ = working;
    table_.rows = index_.rows(working_);
    const int segment = segmentedControl->selectedSegment();
    // A row shows ticked while every message of its address that a tick reaches is ticked.
    for (ConversationRow& row : table_.rows)
        row.check = !row.contact.empty() && index_.addressTicked(row.contact, segment);
    reloadTable();
    std::size_t deleted = 0, existing = 0;
    for (std::size_t i = 0; i < working_.size(); ++i)
        if (working_[i]) (index_.isDeleted(i) ? deleted : existing) += 1;
    setCaption(LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsMessage, deleted,
               index_.size() - index_.existingCount(), existing, index_.existingCount());
}

void SMSViewController::toggleChanged() {
    segmentsShowAll();
}

void SMSViewController::toggleBack() {
    segmentsShowDeleted();
}

// The detail is cleared first, so the page never shows a chat from the previous segment. Segment 0
// sets showAllSms, and the search field is emptied because the rows no longer follow it.
void SMSViewController::showSegment() {
    clearDetail();
    const int segment = segmentedControl->selectedSegment();
    showAllSms = segment == 0;
    index();
    bindRows(index_.segmentList(segment));
    host_.clearSearchField();
    refreshIndexpath();
}

// The search runs only within the selected segment's messages; empty text shows the whole segment.
// The chat on the detail side is left as it was.
void SMSViewController::find(const QString& field) {
    const std::string text = Lower(field);
    index();
    const std::vector<char> working = index_.segmentList(segmentedControl->selectedSegment());
    bindRows(text.empty() ? working : index_.search(working, text));
    refreshIndexpath();
}

// Resetting the shown address also disables the export menu's "This chat" item.
void SMSViewController::clearDetail() {
    conversation_.clear();
    conversationDeleted_.clear();
    shownAddress_.reset();
    chatView->show(0, {});
}

// Rows of the chat table go through myRowChange; any other row draws its address's messages, with
// the index filling in the deleted flags.
void SMSViewController::showDetailOf(std::size_t row) {
    if (row >= table_.rows.size()) return;
    if (table_.rows[row].chatRow) return myRowChange(row);
    shownAddress_ = table_.rows[row].contact;
    std::vector<char> deleted;
    auto messages = index_.conversation(table_.rows[row], working_, &deleted);
    conversation(std::move(messages), std::move(deleted));
}

void SMSViewController::conversation(std::vector<std::shared_ptr<SMS>> messages, std::vector<char> deleted) {
    conversation_ = std::move(messages);
    // A caller that gives no flags, such as myRowChange, gets zeros padded to the message count,
    // so every message then draws as not deleted.
    deleted.resize(conversation_.size(), 0);
    // The page runs in time order, existing and deleted messages alike.
    ChatPages::InTimeOrder(conversation_, deleted, [](const SMS& m) {
        return ShownText::ForSorting([&] { return m.LocalTime(); });
    });
    conversationDeleted_ = std::move(deleted);
    // A conversation of many thousand messages would take the page long to lay out: it is
    // drawn a block at a time.
    chatView->show(conversation_.size(), [this](std::size_t begin, std::size_t end) { return chatPage(begin, end); });
    // The files the messages carry are read once, off the main thread; the chat shown then
    // draws again with them.
    ReadFilesOnce(
        filesAsked_, [this](auto work, auto done) { return runOwn(std::move(work), std::move(done)); },
        [source = host_.messageFiles, &record = record_](std::stop_token stop) {
            // A host's messageFiles replaces the reading from the scanned backup; the stop token
            // reaches the scan context.
            return source ? source() : ChatAttachments::MessageFiles(ScanContextOf(record, stop));
        },
        [this](std::shared_ptr<const FileIndex> files) {
            files_ = std::move(files);
            // The files redraw whichever chat is shown when they arrive, which may not be the one
            // that asked for them; with no chat shown nothing is drawn.
            if (!conversation_.empty())
                chatView->show(conversation_.size(),
                               [this](std::size_t begin, std::size_t end) { return chatPage(begin, end); });
        });
}

SMSViewController::~SMSViewController() = default;

// Builds the page for messages [begin, end) of the shown chat. The shelf is cleared before this
// block's pictures are numbered, so a page's picture addresses count within that block. Until the
// files have arrived the page has no attachments. A message's deleted flag is read at its position
// in the whole chat: in block [200, 400), the sixth message uses flag 205.
std::string SMSViewController::chatPage(std::size_t begin, std::size_t end) {
    const auto messages = Slice(conversation_, begin, end);
    pictures_->clear();
    std::vector<std::vector<ChatPages::Attachment>> attachments;
    if (files_) {
        attachments.resize(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Messages are matched to their files by GUID; a message without one, or without an
            // entry, shows no attachment.
            const OptString guid = messages[i] ? messages[i]->GUID() : std::nullopt;
            const auto it = guid ? files_->find(*guid) : files_->end();
            if (it == files_->end()) continue;
            attachments[i] = pictures_->shown(
                it->second, begin + i < conversationDeleted_.size() && conversationDeleted_[begin + i] != 0);
        }
    }
    return ChatPages::SmsConversation(messages, Slice(conversationDeleted_, begin, end), attachments);
}

void SMSViewController::openPicture(std::size_t index) {
    pictures_->open(index);
}

PhotoViewer* SMSViewController::photoViewer() const {
    return pictures_->viewer();
}

// A row matches when its name, its address or its email holds the text.
bool SMSViewController::matchName(const std::string& text, const ConversationRow& row) {
    return ScreenText::FieldHolds(OptString(row.name), text) || ScreenText::FieldHolds(OptString(row.contact), text) ||
           ScreenText::FieldHolds(row.email, text);
}

// The messages the current rows stand for, in index order; flags beyond the index's size are
// ignored.
std::vector<std::shared_ptr<SMS>> SMSViewController::workingMessages() const {
    std::vector<std::shared_ptr<SMS>> messages;
    for (std::size_t i = 0; i < working_.size() && i < index_.size(); ++i)
        if (working_[i]) messages.push_back(index_.message(i));
    return messages;
}

// An empty answer from the chat table leaves the rows as they were.
void SMSViewController::myDisplay() {
    auto rows = chatTable_.myDisplay();
    if (!rows) return;
    table_.rows = std::move(*rows);
    reloadTable();
}

void SMSViewController::processChatMessageJoin() {
    chatTable_.processChatMessageJoin();
}

void SMSViewController::myRowChange(std::size_t row) {
    if (row >= table_.rows.size()) return;
    // The chat table is given the working messages first, so it only sees what the current segment
    // and search allow.
    chatTable_.arrSMSRecords = workingMessages();
    if (auto messages = chatTable_.myRowChange(table_.rows[row])) conversation(std::move(*messages));
}

// The ticks go to the rows on screen and, through the index, to every message of the selected
// segment, including those the search hides.
void SMSViewController::checkAllClicked(bool on) {
    for (ConversationRow& row : table_.rows) row.check = on;
    index_.tickAll(segmentedControl->selectedSegment(), on);
    model->ticksChanged();
}

void SMSViewController::rowTicked(std::size_t row) {
    if (row >= table_.rows.size()) return;
    const ConversationRow& r = table_.rows[row];
    // Every message of the address, not only those of the current search.
    index_.tickAddress(r.contact, segmentedControl->selectedSegment(), r.check);
}

// ---- WhatsAppViewController ----

WhatsAppViewController::WhatsAppViewController(ScreenHost host, QWidget* parent)
    : FindAndToggleScreen(std::move(host), QStringLiteral("WhatsAppView"), parent, true) {
    // A chat's name and number come from the screen's naming, not straight from the record.
    table_.columnList = {
        Text<Row>("ContactName", LanguageKey::colChats, "", [this](const Row& r) { return ContactName(*r.record); }),
        // A group chat has no number of its own: its messages carry their members'.
        Text<Row>("PhoneNo", LanguageKey::colPhone, "",
                  [this](const Row& r) { return r.record->InGroup() ? OptString() : PhoneNo(*r.record); }),
    };
    // The tick lives in the record itself, so every list holding that record sees it.
    table_.setTickOf = [](Row& r, bool on) { r.record->setIsChecked(on ? 1 : 0); };
    addSegments(0);
    addTickAll();
    checkAll->setObjectName(QStringLiteral("checkAllButton"));
    chatView = NewChatView(this, host_, pictures_);
    webView = chatView->page;
    setDetail(chatView, 460);
    setTable(&table_);
    chatExport = AddChatExport(tools(), [this](const ChatChoice& choice) { exportChats(choice); },
                               [this] { return shownAddress_; });
    refreshIndexpath();
}

WhatsAppViewController::~WhatsAppViewController() = default;

void WhatsAppViewController::exportChats(const ChatChoice& choice) {
    ExportChatsOf(this, host_, record_, chatExport, ChatSource::WhatsApp, choice);
}

// The names are read on first use and kept; a host's whatsAppNames replaces the backup's
// databases.
const WhatsAppPartnerNames& WhatsAppViewController::names() {
    if (!namesRead_) {
        names_ = host_.whatsAppNames ? host_.whatsAppNames() : WhatsAppNamesOf(record_);
        namesRead_ = true;
    }
    return names_;
}

void WhatsAppViewController::name(WhatsApp& r) {
    // Every grouping names the records it walks again, in the records themselves.
    names().name(r);
}

// One row per chat id: a record opens a row under its sender's id, or under its receiver's when it
// has no sender, unless either id has already opened one. Records with neither id give no row.
// With A from x, B to x and C from y, the rows are A and C. Each record walked is named on the
// way.
std::vector<std::shared_ptr<WhatsApp>> WhatsAppViewController::getGroupWhatsApp(
    const std::vector<std::shared_ptr<WhatsApp>>& records) {
    std::unordered_set<std::string> groups;
    std::vector<std::shared_ptr<WhatsApp>> rows;
    for (const auto& r : records) {
        if (!r) continue;
        name(*r);
        // A contact's two ids (its number's and a linked one) make one chat.
        const OptString from = ChatIdOf(names(), r->FromMsgID());
        const OptString to = ChatIdOf(names(), r->ToMsgID());
        if ((from && groups.count(*from)) || (to && groups.count(*to))) continue;
        if (from) {
            groups.insert(*from);
            rows.push_back(r);
        } else if (to) {
            groups.insert(*to);
            rows.push_back(r);
        }
    }
    return rows;
}

std::vector<std::shared_ptr<WhatsApp>> WhatsAppViewController::checkForDuplicatesfromArray(
    const std::vector<std::shared_ptr<WhatsApp>>& records) {
    // Only a second copy of one message goes: the same time, text, sender and receiver.
    std::unordered_set<std::string> seen;
    std::vector<std::shared_ptr<WhatsApp>> kept;
    for (const auto& r : records) {
        if (!r) continue;
        // A record without a date is always kept; only dated records are compared by their message
        // key, and the first copy is the one kept.
        if (r->MessageDate() && !seen.insert(WhatsApp::MessageKey(*r)).second) continue;
        kept.push_back(r);
    }
    return kept;
}

// Rows sharing a contact name collapse into the first one; unnamed rows are all kept. The rows
// must not be null, as getGroupWhatsApp never gives null ones.
std::vector<std::shared_ptr<WhatsApp>> WhatsAppViewController::checkForDuplicatesfromArrayGroups(
    const std::vector<std::shared_ptr<WhatsApp>>& rows) const {
    std::unordered_set<std::string> names;
    std::vector<std::shared_ptr<WhatsApp>> kept;
    for (const auto& r : rows) {
        const OptString name = ContactName(*r);
        if (name && !names.insert(*name).second) continue;
        kept.push_back(r);
    }
    return kept;
}

// Segment 0 is existing and deleted messages together, 1 existing only and 2 deleted only; any
// other segment gives nothing.
std::vector<std::shared_ptr<WhatsApp>> WhatsAppViewController::covered() const {
    switch (segmentedControl->selectedSegment()) {
        case 0: return Concatenated(record_.WhatsAppContent.snapshot(), record_.DeletedWhatsApp.snapshot());
        case 1: return record_.WhatsAppContent.snapshot();
        case 2: return record_.DeletedWhatsApp.snapshot();
        default: return {};
    }
}

void WhatsAppViewController::show(const std::vector<std::shared_ptr<WhatsApp>>& rows,
                                  const std::vector<std::shared_ptr<WhatsApp>>& messages) {
    // Deleted is decided by record identity, meaning whether the same object sits in the deleted
    // list, not by comparing content.
    std::unordered_set<const WhatsApp*> deleted;
    for (const auto& r : record_.DeletedWhatsApp.snapshot()) deleted.insert(r.get());
    table_.rows.clear();
    for (const auto& r : rows) table_.rows.push_back({r, deleted.count(r.get()) != 0});
    reloadTable();
    // The count line counts messages, as it says, not the chats they make.
    std::size_t shownDeleted = 0, shownExisting = 0;
    for (const auto& m : messages)
        if (m) (deleted.count(m.get()) ? shownDeleted : shownExisting) += 1;
    setCaption(LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsWhatsapp, shownDeleted,
               record_.DeletedWhatsApp.size(), shownExisting, record_.WhatsAppContent.size());
}

void WhatsAppViewController::setTableSelection() {
    // The page is drawn again even when row 0 was selected already.
    if (table_.rows.empty())
        clearDetail();
    else
        selectRow(0);
}

void WhatsAppViewController::toggleChanged() {
    segmentsShowAll();
}

void WhatsAppViewController::toggleBack() {
    // The deleted chats, every deleted message taking part: two messages of one time are two
    // messages here. The filter's name stays that of the last segment chosen.
    segmentedControl->setSelectedSegment(2);
    const auto deleted = record_.DeletedWhatsApp.snapshot();
    showChats(checkForDuplicatesfromArrayGroups(getGroupWhatsApp(deleted)), deleted);
}

// `type` names the filter for the segment chosen. Duplicate messages go first; the rows are then
// grouped by chat and merged by name, while the caption counts the deduplicated messages.
void WhatsAppViewController::showSegment() {
    std::vector<std::shared_ptr<WhatsApp>> list;
    switch (segmentedControl->selectedSegment()) {
        case 0:
            type = "Both";
            list = Concatenated(record_.WhatsAppContent.snapshot(), record_.DeletedWhatsApp.snapshot());
            break;
        case 1:
            type = "Retreived";
            list = record_.WhatsAppContent.snapshot();
            break;
        case 2:
            type = "Recovered";
            list = record_.DeletedWhatsApp.snapshot();
            break;
        default: break;
    }
    list = checkForDuplicatesfromArray(list);
    showChats(checkForDuplicatesfromArrayGroups(getGroupWhatsApp(list)), list);
}

void WhatsAppViewController::showChats(const std::vector<std::shared_ptr<WhatsApp>>& rows,
                                       const std::vector<std::shared_ptr<WhatsApp>>& messages) {
    // The rows are shown first, because selecting row 0 needs them, and selecting it draws that
    // chat.
    show(rows, messages);
    setTableSelection();
    host_.clearSearchField();
    refreshIndexpath();
}

// The lowered text cached by find is used when the record has one; otherwise the record's text is
// checked directly.
bool WhatsAppViewController::matchName(const std::string& text, const WhatsApp& r) const {
    const auto lowered = lowerTexts_.find(&r);
    const bool inText = lowered != lowerTexts_.end() ? lowered->second.find(text) != std::string::npos
                                                     : ScreenText::FieldHolds(r.zText(), text);
    return inText || ScreenText::FieldHolds(ContactName(r), text) || ScreenText::FieldHolds(PhoneNo(r), text);
}

// Unlike showSegment, no duplicates are removed and no rows are merged by name, so a search can
// list chats that showSegment would merge. Empty text lists the whole segment.
void WhatsAppViewController::find(const QString& field) {
    const std::string text = Lower(field);
    std::vector<std::shared_ptr<WhatsApp>> records = covered();
    if (!text.empty()) {
        // The texts in lower case are kept from one search to the next.
        for (const auto& r : records)
            if (r && r->zText() && !lowerTexts_.count(r.get())) lowerTexts_[r.get()] = ScreenText::Lower(*r->zText());
        std::erase_if(records, [&](const auto& r) { return !r || !matchName(text, *r); });
    }
    show(getGroupWhatsApp(records), records);
    refreshIndexpath();
}

void WhatsAppViewController::clearDetail() {
    conversation_.clear();
    conversationDeleted_.clear();
    shownAddress_.reset();
    chatView->show(0, {});
}

// Each message's deleted flag is whether the same record sits in the deleted list.
void WhatsAppViewController::conversation(std::vector<std::shared_ptr<WhatsApp>> messages) {
    conversation_ = std::move(messages);
    std::unordered_set<const WhatsApp*> deletedOnes;
    for (const auto& r : record_.DeletedWhatsApp.snapshot()) deletedOnes.insert(r.get());
    std::vector<char> deleted;
    deleted.reserve(conversation_.size());
    for (const auto& m : conversation_) deleted.push_back(deletedOnes.count(m.get()) ? 1 : 0);
    // The page runs in time order, carved messages among the others where their time puts them.
    ChatPages::InTimeOrder(conversation_, deleted, [](const WhatsApp& m) { return m.MessageDate(); });
    conversationDeleted_ = std::move(deleted);
    showConversation();
    // The media of the chat database are read once, off the main thread; the chat shown then
    // draws again with them.
    ReadFilesOnce(
        filesAsked_, [this](auto work, auto done) { return runOwn(std::move(work), std::move(done)); },
        [source = host_.whatsAppFiles, &record = record_](std::stop_token stop) {
            // A host's whatsAppFiles replaces the reading of the chat database's media from the
            // backup.
            return source ? source() : ChatAttachments::WhatsAppFiles(ScanContextOf(record, stop));
        },
        [this](std::shared_ptr<const FileIndex> files) {
            files_ = std::move(files);
            if (!conversation_.empty()) showConversation();
        });
}

void WhatsAppViewController::showConversation() {
    chatView->show(conversation_.size(), [this](std::size_t begin, std::size_t end) { return chatPage(begin, end); });
}

// Same block scheme as the messages page, except that files are found by the message's date and
// chat rather than by a GUID, and the page lies over the background picture from the resources
// folder.
std::string WhatsAppViewController::chatPage(std::size_t begin, std::size_t end) {
    const auto messages = Slice(conversation_, begin, end);
    pictures_->clear();
    std::vector<std::vector<ChatPages::Attachment>> attachments;
    if (files_) {
        attachments.resize(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (!messages[i]) continue;
            const auto it = files_->find(ChatAttachments::WhatsAppKey(messages[i]->MessageDate(), WhatsAppChatOf(*messages[i])));
            if (it == files_->end()) continue;
            attachments[i] = pictures_->shown(
                it->second, begin + i < conversationDeleted_.size() && conversationDeleted_[begin + i] != 0);
        }
    }
    return ChatPages::WhatsAppConversation(messages, AppPaths::resourcesDirectory() + "/whats-app-bg.jpg",
                                           Slice(conversationDeleted_, begin, end), attachments);
}

// Gathers the chat's messages from the selected segment: a message belongs when its contact name
// matches the chat's name, when its sender id equals that name, or when its sender's or receiver's
// chat id equals the chat's key. names_ is used as names() left it during grouping.
std::vector<std::shared_ptr<WhatsApp>> WhatsAppViewController::messagesOf(const WhatsApp& chat) const {
    const OptString name = ContactName(chat);
    // The chat's key: its sender, or for a chat the owner began its receiver.
    // A contact's two ids (its number's and a linked one) are one key.
    const OptString key = ChatIdOf(names_, chat.FromMsgID() ? chat.FromMsgID() : chat.ToMsgID());
    std::vector<std::shared_ptr<WhatsApp>> messages;
    for (const auto& r : covered())
        if (r && (SameText(ContactName(*r), name) || SameText(r->FromMsgID(), name) ||
                  SameText(ChatIdOf(names_, r->FromMsgID()), key) || SameText(ChatIdOf(names_, r->ToMsgID()), key)))
            messages.push_back(r);
    return messages;
}

void WhatsAppViewController::showDetailOf(std::size_t row) {
    if (row >= table_.rows.size()) return;
    const WhatsApp& chat = *table_.rows[row].record;
    const OptString from = chat.FromMsgID();
    // The address kept for the export is the sender id when it is non-empty, otherwise the
    // receiver id, otherwise an empty string.
    shownAddress_ = from && !from->empty() ? *from : chat.ToMsgID().value_or("");
    conversation(messagesOf(chat));
}

// The rows' records and every message of the selected segment take the tick, the latter through
// SetTicks.
void WhatsAppViewController::checkAllClicked(bool on) {
    for (const Row& row : table_.rows) row.record->setIsChecked(on ? 1 : 0);
    model->ticksChanged();
    SetTicks(covered(), on);
}

void WhatsAppViewController::rowTicked(std::size_t row) {
    if (row >= table_.rows.size()) return;
    const WhatsApp& chat = *table_.rows[row].record;
    const bool tick = chat.isChecked() != 0;
    // The tick reaches every message its page shows, those of the partners merged into the
    // row by name too.
    std::vector<std::shared_ptr<WhatsApp>> collected = messagesOf(chat);
    for (const auto& r : collected) r->setIsChecked(tick ? 1 : 0);
    model->ticksChanged();
    // The ticked row's chat is shown afterwards, with the messages it ticked.
    conversation(std::move(collected));
}

// ---- CallLogViewController ----

CallLogViewController::CallLogViewController(ScreenHost host, QWidget* parent)
    : CallLogViewController(std::move(host), false, parent) {}

// `faceTime` chooses which lists the screen reads, its object name, whether calls can be ticked or
// sorted, and whether the caption has a text key.
CallLogViewController::CallLogViewController(ScreenHost host, bool faceTime, QWidget* parent)
    : FindAndToggleScreen(std::move(host), faceTime ? QStringLiteral("FaceTimeViewController") : QStringLiteral("CallLogViewController"),
                 parent),
      faceTime_(faceTime) {
    using G = GroupRow;
    groupTable_.columnList = {
        Text<G>("ContactName", LanguageKey::colName, "", [](const G& g) { return g.ContactName; }),
        Text<G>("Address", LanguageKey::colcontact, "", [](const G& g) { return OptString(g.Address); }),
    };
    groupTable_.deletedOf = [](const G& g) { return g.deleted; };
    calls_.columnList = {
        SlNoColumn<CallLog>(),
        Text<Row>("ContactName", LanguageKey::colName, "", [this](const Row& r) { return ContactName(*r.record); }),
        Text<Row>("Address", LanguageKey::colPhone, "", [this](const Row& r) { return Address(*r.record); }),
        Text<Row>("LocalTime", LanguageKey::colDate, "", [](const Row& r) { return r.record->LocalTime(); }, ColumnKind::Date),
        Text<Row>("CallType", LanguageKey::colType, "", [](const Row& r) { return ScreenText::ShownCallType(r.record->CallType()); }),
        Number<Row>("CallDuration", "", [](const Row& r) { return r.record->CallDuration(); }),
    };
    // The duration column gets its title key here, since Number takes none.
    calls_.columnList.back().title = LanguageKey::colDuration;
    RecordBasics(calls_, !faceTime_);
    addSegments(2);
    if (!faceTime_) addTickAll();
    m_table->setProperty("tag", 1);
    m_table_retreived = SecondTable(this, callsModel_, "m_table_retreived");
    setTableOf(m_table_retreived, callsModel_, &calls_);
    // Ticking a single call unchecks the tick-all button, which then no longer stands for every
    // row.
    connect(callsModel_, &RecordTableModel::rowTicked, this, [this](int) {
        if (checkAll) checkAll->setChecked(false);
    });
    // On the FaceTime screen a header click sorts the calls, with HeaderClickAscending choosing
    // the direction from the identifier clicked before.
    connect(m_table_retreived->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (const auto column = callsModel_->dataColumn(section)) {
            if (!faceTime_) {
                // The call screen does not sort; it only keeps its columns in place.
                m_table_retreived->horizontalHeader()->setSectionsMovable(false);
                return;
            }
            const bool ascending = HeaderClickAscending(identifier, calls_.identifier(*column));
            calls_.sortBy(*column, ascending);
            callsModel_->reset();
        }
    });
    setDetail(m_table_retreived, 560);
    // The address list starts at 360 pixels and the calls at 640.
    splitter->setSizes({360, 640});
    setTable(&groupTable_);
    // Waking: the deleted calls, numbered; no address is selected, so the calls table shows
    // them all.
    getGroupCallLog(Numbered(deletedList().snapshot(), true, 1));
    showCalls(grouped_);
}

SharedList<CallLog>& CallLogViewController::existingList() const {
    return faceTime_ ? record_.faceTimeContent : record_.CallLogContent;
}

SharedList<CallLog>& CallLogViewController::deletedList() const {
    return faceTime_ ? record_.DeletedFaceTime : record_.DeletedCallLog;
}

const AddressBookNames& CallLogViewController::names() {
    if (!namesRead_) {
        names_ = host_.addressBook ? host_.addressBook()
                                   : AddressBookNames(DatabasePath(record_, record_.ADDRESSBOOK_DATABASE));
        namesRead_ = true;
    }
    return names_;
}

// The fills write into the shared records: Full fills every unknown field, Name only the contact
// name, and None nothing. The rows are then numbered with the given deleted flag.
std::vector<CallLogViewController::Row> CallLogViewController::filled(
    const std::vector<std::shared_ptr<CallLog>>& list, bool deleted, Fill fill) {
    // The fills go into the records themselves (locked fields: the export may be reading them).
    for (const auto& call : list) {
        if (!call || fill == Fill::None) continue;
        if (fill == Fill::Full)
            call->fillUnknowns();
        else
            call->fillContactName();
    }
    return Numbered(list, deleted, 0, false);
}

// Calls are grouped by address in first-seen order. Each call's serial number is set, in the
// record itself, to its place within its group, so the third call to one number gets 3. Calls
// without an address join no group but stay in grouped_ and in the caption's counts.
void CallLogViewController::getGroupCallLog(std::vector<Row> calls) {
    groups_.clear();
    std::unordered_map<std::string, std::size_t> at;
    for (const Row& r : calls) {
        const OptString address = Address(*r.record);
        if (!address) continue;
        auto [it, added] = at.emplace(*address, groups_.size());
        if (added) groups_.push_back({*address, {}});
        auto& members = groups_[it->second].second;
        members.push_back(r);
        r.record->setSlNo(static_cast<std::int32_t>(members.size()));
    }
    grouped_ = std::move(calls);
    // Names from the address book, read once; the shared database objects stay untouched.
    const AddressBookNames& book = names();
    groupTable_.rows.clear();
    for (const auto& [address, members] : groups_) {
        GroupRow row{address, std::nullopt, members.front().record->PhoneNumber(), true};
        // An address counts as deleted only when every one of its calls is deleted.
        for (const Row& member : members) row.deleted = row.deleted && member.deleted;
        // The name its calls show (one name per call, given by the scan's naming step); calls
        // not named yet take the address book's.
        for (const Row& member : members)
            if (const OptString name = member.record->ContactName();
                name && !name->empty() && *name != address) {
                row.ContactName = name;
                break;
            }
        // When no call carries a usable name, the address book supplies one, and the address
        // itself stands in when it has none; with the book not open, the name stays empty.
        if (!row.ContactName && book.isOpen()) {
            std::string name = book.nameFor(address);
            row.ContactName = name.empty() ? address : name;
        }
        groupTable_.rows.push_back(std::move(row));
    }
    reloadTable();
    std::size_t deleted = 0;
    for (const Row& r : grouped_) deleted += r.deleted;
    // The FaceTime screen passes no text key; the counts compare the calls listed with the full
    // existing and deleted lists.
    setCaption(faceTime_ ? std::nullopt
                         : std::optional(LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsCall),
               deleted, deletedList().size(), grouped_.size() - deleted, existingList().size());
}

void CallLogViewController::showCalls(std::vector<Row> calls) {
    calls_.rows = std::move(calls);
    callsModel_->reset();
}

void CallLogViewController::showDetailOf(std::size_t row) {
    // Group rows and groups_ are built in the same order, so the row number picks its group
    // directly.
    if (row < groups_.size()) showCalls(groups_[row].second);
}

void CallLogViewController::clearDetail() {
    showCalls({});
}

void CallLogViewController::toggleChanged() {
    segmentsShowAll();
}

void CallLogViewController::toggleBack() {
    segmentsShowDeleted();
}

// On the call screen, segment 0 fills deleted calls fully and existing ones by name only, segment
// 1 fills existing calls fully and segment 2 names deleted ones. On the FaceTime screen nothing is
// filled, and for segment 0 the deleted calls are passed one more than the count of existing
// calls, such as 5 after 4.
void CallLogViewController::showSegment() {
    const auto existing = existingList().snapshot();
    const auto deleted = deletedList().snapshot();
    std::vector<Row> list;
    const int segment = segmentedControl->selectedSegment();
    if (!faceTime_) {
        if (segment == 0) list = Joined(filled(deleted, true, Fill::Full), filled(existing, false, Fill::Name));
        if (segment == 1) list = filled(existing, false, Fill::Full);
        if (segment == 2) list = filled(deleted, true, Fill::Name);
    } else {
        const auto e = static_cast<std::int32_t>(existing.size());
        if (segment == 0) list = Joined(Numbered(existing, false, 0, false), Numbered(deleted, true, e + 1));
        if (segment == 1) list = Numbered(existing, false, 0, false);
        if (segment == 2) list = Numbered(deleted, true, 1);
    }
    getGroupCallLog(std::move(list));
    if (faceTime_) {
        // The FaceTime screen lists every call at once and leaves the search field alone.
        showCalls(grouped_);
        return;
    }
    host_.clearSearchField();
    refreshIndexpath();
    // With no address left, the calls table is emptied so that it does not keep calls from before.
    if (groupTable_.rows.empty()) showCalls({});
}

// The duration matches on its decimal digits, so 125 seconds matches "12".
bool CallLogViewController::matchName(const std::string& text, const CallLog& c) const {
    return ScreenText::FieldHolds(ContactName(c), text) || ScreenText::FieldHolds(Address(c), text) ||
           ScreenText::FieldHolds(c.PhoneNumber(), text) || ScreenText::FieldHolds(c.LocalTime(), text) ||
           ScreenText::FieldHolds(ScreenText::ShownCallType(c.CallType()), text) ||
           std::to_string(c.CallDuration()).find(text) != std::string::npos ||
           ScreenText::FieldHolds(c.CallMode(), text);
}

void CallLogViewController::find(const QString& field) {
    const std::string text = Lower(field);
    // The FaceTime search moves the selection to the next matching address instead of filtering
    // the list.
    if (faceTime_) {
        // Find-next over the addresses, by name, then by number.
        if (text.empty()) return;
        selectNext(groupTable_.rows.size(), [&](std::size_t i) {
            return ScreenText::FieldHolds(groupTable_.rows[i].ContactName, text) ||
                   ScreenText::FieldHolds(groupTable_.rows[i].PhoneNumber, text);
        });
        return;
    }
    std::vector<Row> covered;
    switch (segmentedControl->selectedSegment()) {
        case 0: covered = Joined(Numbered(deletedList().snapshot(), true, 0, false),
                                 Numbered(existingList().snapshot(), false, 0, false)); break;
        case 1: covered = Numbered(existingList().snapshot(), false, 0, false); break;
        case 2: covered = Numbered(deletedList().snapshot(), true, 0, false); break;
        default: break;
    }
    // The call search filters the segment's calls and groups again; empty text restores the whole
    // segment.
    if (!text.empty()) std::erase_if(covered, [&](const Row& r) { return !matchName(text, *r.record); });
    getGroupCallLog(std::move(covered));
    refreshIndexpath();
    if (groupTable_.rows.empty()) showCalls({});
}

// Only the calls shown in the calls table take the tick, not every call of the segment.
void CallLogViewController::checkAllClicked(bool on) {
    for (const Row& r : calls_.rows) r.record->setIsChecked(on ? 1 : 0);
    callsModel_->ticksChanged();
}

void CallLogViewController::headerClicked(std::size_t) {
    // The address table keeps its order; only its columns stay in place.
    allowColumnReordering(false);
}

// ---- WhatAppRecViewController ----

WhatAppRecViewController::WhatAppRecViewController(ScreenHost host, QWidget* parent)
    : ListScreen(std::move(host), QStringLiteral("WhatAppRecViewController"), parent) {
    using G = GroupRow;
    groupTable_.columnList = {
        Text<G>("ContactName", LanguageKey::colName, "", [](const G& g) { return g.ContactName; }),
        Text<G>("PhoneNumber", LanguageKey::colPhone, "", [](const G& g) { return g.PhoneNumber; }),
    };
    messages_.columnList = {
        Text<Row>("MessageDate", LanguageKey::colDate, "", [](const Row& r) { return r.record->MessageDate(); }, ColumnKind::Date),
        Text<Row>("zText", std::nullopt, "Message", [](const Row& r) { return r.record->zText(); }),
    };
    RecordBasics(messages_, false);
    addSegments(0);
    // The messages table uses the same object name as the call screen's second table.
    messagesTable_ = SecondTable(this, messagesModel_, "m_table_retreived");
    setTableOf(messagesTable_, messagesModel_, &messages_);
    // A header click sorts the messages, choosing the direction from the identifier clicked
    // before, and locks the columns in place.
    connect(messagesTable_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (const auto column = messagesModel_->dataColumn(section)) {
            const bool ascending = HeaderClickAscending(identifier, messages_.identifier(*column));
            messages_.sortBy(*column, ascending);
            messagesTable_->horizontalHeader()->setSectionsMovable(false);
            messagesModel_->reset();
        }
    });
    setDetail(messagesTable_, 560);
    setTable(&groupTable_);
    const auto existing = record_.WhatsAppContent.snapshot();
    // The screen opens on existing and deleted messages together, with no row selected, so the
    // messages table shows them all.
    group(Joined(Numbered(existing, false, 0, false), Numbered(record_.DeletedWhatsApp.snapshot(), true, 0, false)));
}

const WhatsAppPartnerNames& WhatAppRecViewController::names() {
    if (!namesRead_) {
        names_ = host_.whatsAppNames ? host_.whatsAppNames() : WhatsAppNamesOf(record_);
        namesRead_ = true;
    }
    return names_;
}

// Partners are keyed by chat id in first-seen order; messages without either id are left out of
// the groups but still listed in the messages table until a row is chosen.
void WhatAppRecViewController::group(std::vector<Row> list) {
    // The partner of a message: its sender, or for the owner's messages its receiver.
    groups_.clear();
    std::unordered_map<std::string, std::size_t> at;
    for (const Row& r : list) {
        // A contact's two ids (its number's and a linked one) are one partner.
        const OptString partner =
            ChatIdOf(names(), r.record->FromMsgID() ? r.record->FromMsgID() : r.record->ToMsgID());
        if (!partner) continue;
        auto [it, added] = at.emplace(*partner, groups_.size());
        if (added) groups_.push_back({*partner, {}});
        groups_[it->second].second.push_back(r);
    }
    grouped_ = std::move(list);
    groupTable_.rows.clear();
    for (const auto& [partner, members] : groups_) {
        OptString name = names().nameFor(partner);
        const OptString phone = members.front().record->PhoneNo();
        // The name falls back to the first message's number, and to "Unknown" when that is empty
        // as well.
        if (!name || name->empty()) name = phone && !phone->empty() ? phone : OptString("Unknown");
        groupTable_.rows.push_back({partner, name, phone});
    }
    reloadTable();
    messages_.rows = grouped_;
    messagesModel_->reset();
}

void WhatAppRecViewController::toggleChanged() {
    segmentsShowAll();
}

void WhatAppRecViewController::showSegment() {
    const auto existing = record_.WhatsAppContent.snapshot();
    const auto deleted = record_.DeletedWhatsApp.snapshot();
    switch (segmentedControl->selectedSegment()) {
        case 0: group(Joined(Numbered(existing, false, 0, false), Numbered(deleted, true, 0, false))); break;
        case 1: group(Numbered(existing, false, 0, false)); break;
        case 2: group(Numbered(deleted, true, 0, false)); break;
        default: break;
    }
}

// Moves the selection to the next partner whose name or number holds the text; empty text does
// nothing.
void WhatAppRecViewController::find(const QString& field) {
    const std::string text = Lower(field);
    if (text.empty()) return;
    selectNext(groupTable_.rows.size(), [&](std::size_t i) {
        return ScreenText::FieldHolds(groupTable_.rows[i].ContactName, text) ||
               ScreenText::FieldHolds(groupTable_.rows[i].PhoneNumber, text);
    });
}

void WhatAppRecViewController::showDetailOf(std::size_t row) {
    // Group rows follow the order of groups_, so the row number picks its messages directly.
    if (row >= groups_.size()) return;
    messages_.rows = groups_[row].second;
    messagesModel_->reset();
}

void WhatAppRecViewController::clearDetail() {
    messages_.rows.clear();
    messagesModel_->reset();
}

// A header click on the partner list only locks its columns in place.
void WhatAppRecViewController::headerClicked(std::size_t) {
    allowColumnReordering(false);
}
