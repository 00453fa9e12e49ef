#pragma once

#include "app/ChatSources.h"
#include "database/PartnerNames.h"
#include "records/CallLog.h"
#include "records/SMS.h"
#include "records/SharedList.h"
#include "records/WhatsApp.h"
#include "export/Conversations.h"
#include "ui/ChatPages.h"
#include "app/ChatTable.h"
#include "ui/ScreenFramework.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

// The screens that show conversations and calls by partner: messages, WhatsApp chats, the
// call history (and FaceTime calls), and the calls-style view of WhatsApp messages.

class PhotoViewer;
class QMessageBox;
class QProgressDialog;
class ThumbnailLoader;
class QToolButton;

// The pictures a chat page shows, in the page's order: each message's picture files become
// thumbnails (made off the main thread; the page draws again as they arrive) linked to the
// photo viewer, which steps through the page's other pictures. Main thread only.
class ChatPictureShelf {
public:
    struct Picture {
        QString path;
        QString name;
        // Carried by a deleted message.
        bool deleted = false;
    };
    ChatPictureShelf(QWidget* owner, DetailPage* page, std::function<MainThreadDispatcher&()> dispatcher);
    ~ChatPictureShelf();
    // A new page is being made: its pictures are listed from scratch.
    void clear() { pictures_.clear(); }
    // The files of a message as its bubble shows them; its pictures join the list.
    std::vector<ChatPages::Attachment> shown(const std::vector<AttachmentFile>& files, bool deleted);
    // The thumbnail of a page address ("torvane-thumbnail:3"); none until it is made.
    QImage thumbnailOf(const QUrl& address);
    // Opens the viewer for a link of the page ("torvane-photo:3"); false for any other link.
    bool openLink(const QString& address);
    void open(std::size_t index);
    const std::vector<Picture>& pictures() const { return pictures_; }
    PhotoViewer* viewer() const;

private:
    QWidget* owner_;
    DetailPage* page_;
    std::function<MainThreadDispatcher&()> dispatcher_;
    std::vector<Picture> pictures_;
    std::unique_ptr<ThumbnailLoader> thumbnails_;
    std::unordered_map<std::string, QImage> made_;
    std::unordered_set<std::string> asked_;
    bool relayoutPending_ = false;
    QPointer<QDialog> viewer_;
};

// The button of the chat screens that keeps chats as pages (ChatExport): the chat shown, the
// ticked chats or all of them, into a folder the user picks, as HTML pages and, when chosen,
// PDF files too. The export runs off the main thread, with a progress window whose Stop ends
// it after the chat being written; its result is said in a box that can open the folder.
struct ChatExportControl {
    QToolButton* button = nullptr;
    QAction* pdf = nullptr;
    // The box that said the last result, while it is open.
    QMessageBox* result = nullptr;
    // The progress window of the running export, while one runs.
    QProgressDialog* progress = nullptr;
    // Stops the running export.
    std::stop_source stop;
    bool running() const { return progress != nullptr; }
};

// The records a list held when a screen last read it, to tell whether it changed since.
struct ListStamp {
    std::size_t size = 0;
    const void* front = nullptr;
    const void* back = nullptr;
    template <class T>
    static ListStamp Of(const std::vector<std::shared_ptr<T>>& list) {
        return {list.size(), list.empty() ? nullptr : list.front().get(),
                list.empty() ? nullptr : list.back().get()};
    }
    bool operator==(const ListStamp&) const = default;
};

// The messages as conversations: one row per address, named after the contact whose number
// matches it, and the chat page of the selected row. The existing/deleted toggle chooses the
// messages (all, or the deleted ones); the segmented control chooses which messages a tick
// reaches.
class SMSViewController : public FindAndToggleScreen<ListScreen> {
public:
    SMSViewController(ScreenHost host, QWidget* parent = nullptr);

    void find(const QString& text) override;
    void toggleChanged() override;
    void toggleBack() override;

    bool showAllSms = true;
    // The chat page and the bar that walks its blocks.
    ChatView* chatView = nullptr;
    DetailPage* webView = nullptr;
    QCheckBox* checkAllButton() const { return checkAll; }
    const RowTable<ConversationRow>& shown() const { return table_; }
    // The messages the chat page shows now.
    const std::vector<std::shared_ptr<SMS>>& conversationShown() const { return conversation_; }
    // The most bubbles a chat page draws at once; a longer conversation is shown a block at a
    // time, the newest first.
    static constexpr std::size_t kMostBubbles = 3000;

    // Whether a conversation row's name, address or e-mail address, in lower case, holds the
    // lower-case text.
    static bool matchName(const std::string& lowerText, const ConversationRow& row);
    // The listing by the chats of the messages database: one row per chat, read on a query
    // object of the screen's own (the shared one stays with the scan); a selected row then
    // shows the messages of the working list joined to its chat (myRowChange).
    void myDisplay();
    void processChatMessageJoin();
    void myRowChange(std::size_t row);
    ChatTable& chatTable() { return chatTable_; }
    ChatExportControl chatExport;
    // Exports the chats the choice names, as the button's items do.
    void exportChats(const ChatChoice& choice);
    // A picture the chat page shows, in the page's order.
    using ChatPicture = ChatPictureShelf::Picture;
    const std::vector<ChatPicture>& chatPictures() const { return pictures_->pictures(); }
    // Whether the files of the messages have been read (they are read off the main thread when
    // the first chat shows).
    bool attachmentsRead() const { return files_ != nullptr; }
    // Opens the photo viewer at a picture of the chat page, stepping through the page's others.
    void openPicture(std::size_t index);
    PhotoViewer* photoViewer() const;
    ~SMSViewController() override;

protected:
    void showDetailOf(std::size_t row) override;
    void clearDetail() override;
    void headerClicked(std::size_t column) override { sortTable(table_, column); }
    void checkAllClicked(bool on) override;
    void rowTicked(std::size_t row) override;
    void showSegment() override;

private:
    // Reads the lists again when they changed since the index was built.
    void index();
    void bindRows(const std::vector<char>& working);
    // Shows the messages as a chat page in time order; `deleted` marks the deleted ones
    // (none marked when it is empty).
    void conversation(std::vector<std::shared_ptr<SMS>> messages, std::vector<char> deleted = {});
    // The working list's messages, in order, for the chat listing.
    std::vector<std::shared_ptr<SMS>> workingMessages() const;

    ConversationIndex index_;
    // The address of the chat the page shows.
    std::optional<std::string> shownAddress_;
    std::vector<char> working_;
    RowTable<ConversationRow> table_;
    std::vector<std::shared_ptr<SMS>> conversation_;
    std::vector<char> conversationDeleted_;
    ListStamp stamps_[4];
    bool indexed_ = false;
    ChatTable chatTable_{record_};
    // The page of messages [begin, end) of the chat shown, its pictures listed in pictures_.
    std::string chatPage(std::size_t begin, std::size_t end);
    using FileIndex = std::unordered_map<std::string, std::vector<AttachmentFile>>;
    std::shared_ptr<const FileIndex> files_;
    bool filesAsked_ = false;
    std::unique_ptr<ChatPictureShelf> pictures_;
};

// WhatsApp messages as chats: one row per partner (the first message of the chat), named from
// the chat database, and the chat page of the selected row.
class WhatsAppViewController : public FindAndToggleScreen<RecordListScreen<WhatsApp>> {
public:
    WhatsAppViewController(ScreenHost host, QWidget* parent = nullptr);

    void find(const QString& text) override;
    void toggleChanged() override;
    void toggleBack() override;

    // The partner name the screen gave a message, and its phone number, as the record holds them.
    OptString ContactName(const WhatsApp& message) const { return message.ContactName(); }
    OptString PhoneNo(const WhatsApp& message) const { return message.PhoneNo(); }
    // Grouping: the chat rows of the records, in order, naming every record on the way.
    std::vector<std::shared_ptr<WhatsApp>> getGroupWhatsApp(const std::vector<std::shared_ptr<WhatsApp>>& records);
    static std::vector<std::shared_ptr<WhatsApp>> checkForDuplicatesfromArray(
        const std::vector<std::shared_ptr<WhatsApp>>& records);
    std::vector<std::shared_ptr<WhatsApp>> checkForDuplicatesfromArrayGroups(
        const std::vector<std::shared_ptr<WhatsApp>>& rows) const;
    bool matchName(const std::string& lowerText, const WhatsApp& message) const;

    std::string type;
    ChatView* chatView = nullptr;
    DetailPage* webView = nullptr;
    const std::vector<std::shared_ptr<WhatsApp>>& conversationShown() const { return conversation_; }
    ChatExportControl chatExport;
    void exportChats(const ChatChoice& choice);
    const std::vector<ChatPictureShelf::Picture>& chatPictures() const { return pictures_->pictures(); }
    // Whether the chat database's media have been read (off the main thread, when the first
    // chat shows).
    bool attachmentsRead() const { return files_ != nullptr; }
    PhotoViewer* photoViewer() const { return pictures_->viewer(); }
    ~WhatsAppViewController() override;

protected:
    void showDetailOf(std::size_t row) override;
    void clearDetail() override;
    void checkAllClicked(bool on) override;
    void rowTicked(std::size_t row) override;
    void showSegment() override;

private:
    std::vector<std::shared_ptr<WhatsApp>> covered() const;
    // The messages of the covered lists that a chat row stands for: those of its name (the
    // partners merged into it by name among them), and those to or from its partner.
    std::vector<std::shared_ptr<WhatsApp>> messagesOf(const WhatsApp& chat) const;
    void name(WhatsApp& message);
    // Shows the chat rows; the count line counts the messages they were made from.
    void show(const std::vector<std::shared_ptr<WhatsApp>>& rows,
              const std::vector<std::shared_ptr<WhatsApp>>& messages);
    // Shows the chat rows as a filter's result: the first selected, the search field emptied.
    void showChats(const std::vector<std::shared_ptr<WhatsApp>>& rows,
                   const std::vector<std::shared_ptr<WhatsApp>>& messages);
    void setTableSelection();
    void conversation(std::vector<std::shared_ptr<WhatsApp>> messages);
    const WhatsAppPartnerNames& names();

    std::string chatPage(std::size_t begin, std::size_t end);
    void showConversation();

    std::vector<std::shared_ptr<WhatsApp>> conversation_;
    std::vector<char> conversationDeleted_;
    std::optional<std::string> shownAddress_;
    using FileIndex = std::unordered_map<std::string, std::vector<AttachmentFile>>;
    std::shared_ptr<const FileIndex> files_;
    bool filesAsked_ = false;
    std::unique_ptr<ChatPictureShelf> pictures_;
    std::unordered_map<const WhatsApp*, std::string> lowerTexts_;
    WhatsAppPartnerNames names_;
    bool namesRead_ = false;
};

// The call history: the addresses with the name the address book gives each, and the calls of
// the selected address. FaceTimeViewController is the same design over the FaceTime lists.
class CallLogViewController : public FindAndToggleScreen<ListScreen> {
public:
    using Row = RecordRow<CallLog>;
    struct GroupRow {
        std::string Address;
        OptString ContactName;
        // The number its calls were recorded with (the first call's), which find-next also matches.
        OptString PhoneNumber;
        // Every call of the address is a deleted one.
        bool deleted = false;
    };
    CallLogViewController(ScreenHost host, QWidget* parent = nullptr);

    void find(const QString& text) override;
    void toggleChanged() override;
    void toggleBack() override;

    // The name and address of a call as the screen shows them: the record's, after its fills.
    OptString ContactName(const CallLog& call) const { return call.ContactName(); }
    OptString Address(const CallLog& call) const { return call.Address(); }
    bool matchName(const std::string& lowerText, const CallLog& call) const;
    void getGroupCallLog(std::vector<Row> calls);

    QTableView* m_table_retreived = nullptr;
    const RowTable<GroupRow>& groupRows() const { return groupTable_; }
    const RowTable<Row>& calls() const { return calls_; }

protected:
    CallLogViewController(ScreenHost host, bool faceTime, QWidget* parent);
    void showDetailOf(std::size_t row) override;
    void clearDetail() override;
    void headerClicked(std::size_t column) override;
    void checkAllClicked(bool on) override;
    void showSegment() override;

    SharedList<CallLog>& existingList() const;
    SharedList<CallLog>& deletedList() const;

private:
    void build();
    enum class Fill { None, Name, Full };
    std::vector<Row> filled(const std::vector<std::shared_ptr<CallLog>>& list, bool deleted, Fill fill);
    void showCalls(std::vector<Row> calls);
    const AddressBookNames& names();

    const bool faceTime_;
    RowTable<GroupRow> groupTable_;
    RowTable<Row> calls_;
    RecordTableModel* callsModel_ = nullptr;
    std::vector<Row> grouped_;
    std::vector<std::pair<std::string, std::vector<Row>>> groups_;
    AddressBookNames names_;
    bool namesRead_ = false;
};

class FaceTimeViewController : public CallLogViewController {
public:
    FaceTimeViewController(ScreenHost host, QWidget* parent = nullptr)
        : CallLogViewController(std::move(host), true, parent) {}
};

// The calls-style view of the WhatsApp messages: the partners, and the messages of the selected
// one. No tab shows it.
class WhatAppRecViewController : public ListScreen {
public:
    using Row = RecordRow<WhatsApp>;
    struct GroupRow {
        std::string Address;
        OptString ContactName;
        OptString PhoneNumber;
    };
    WhatAppRecViewController(ScreenHost host, QWidget* parent = nullptr);
    bool respondsToFind() const override { return true; }
    bool respondsToToggleChanged() const override { return true; }
    void find(const QString& text) override;
    void toggleChanged() override;
    const RowTable<GroupRow>& groupRows() const { return groupTable_; }
    const RowTable<Row>& messages() const { return messages_; }

protected:
    void showDetailOf(std::size_t row) override;
    void clearDetail() override;
    void headerClicked(std::size_t column) override;
    void showSegment() override;

private:
    void group(std::vector<Row> list);
    const WhatsAppPartnerNames& names();

    RowTable<GroupRow> groupTable_;
    RowTable<Row> messages_;
    RecordTableModel* messagesModel_ = nullptr;
    QTableView* messagesTable_ = nullptr;
    std::vector<Row> grouped_;
    std::vector<std::pair<std::string, std::vector<Row>>> groups_;
    WhatsAppPartnerNames names_;
    bool namesRead_ = false;
};
