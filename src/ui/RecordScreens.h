#pragma once

#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/Contact.h"
#include "records/InternetHistory.h"
#include "records/KeyChain.h"
#include "records/MapHistory.h"
#include "records/Music.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "records/Skype.h"
#include "ui/ScreenFramework.h"
#include "ui/ScreenHelpers.h"
#include "ui/ScreenText.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <set>

#include <unordered_map>

// The screens of one list of records each: contacts, calendar events, notes, the browser
// history, map searches, iMessages, music and the keychain; and the Skype screen.

// The address-book contacts, existing and deleted, with the segmented filter.
class ContactViewController : public FindAndToggleScreen<RecordListScreen<Contact>> {
public:
    ContactViewController(ScreenHost host, QWidget* parent = nullptr);

    void find(const QString& text) override;
    void toggleChanged() override;
    void toggleBack() override;
    static bool matchName(const std::string& lowerText, const Contact& contact, const OptString& number1);

    // The first number as the screen shows and searches it (filled in the record from the
    // second or third number once the contact has been normalised).
    OptString number1(const Contact& contact) const { return contact.ContactNo1(); }

    QLabel *lblName, *lblContact1, *lblContact2, *lblContact3, *lblContact4, *lblContact5,
        *lblContact6, *lblEmail1, *lblEmail2, *lblEmail3;
    // The deleted mark (shown for a deleted contact) and the organisation.
    QLabel *lblDeleted, *lblOrganization;

protected:
    void showDetailOf(std::size_t row) override;
    void clearDetail() override;
    void checkAllClicked(bool on) override;
    void showSegment() override;

private:
    void normalise(Contact& contact) { contact.setContactNo1Number(); }
    std::vector<Row> numbered(const std::vector<std::shared_ptr<Contact>>& list, bool deleted,
                              std::int32_t first, bool normalised);
    void show(std::vector<Row> rows);
};

// A list of one kind of records beside a page of the selected one, with the tick-all box: the
// deleted records, or with the show-all flag the deleted then the existing ones. The flag is set
// once the screen is made, so that a search covers both lists from the start.
template <class R>
class RecordPageScreen : public FindAndToggleScreen<RecordListScreen<R>> {
public:
    using Row = RecordRow<R>;

    void find(const QString& text) override {
        const std::string lower = ScreenText::Lower(text.toStdString());
        std::vector<Row> rows = covered(showAll, renumberOnFind_);
        if (!lower.empty()) std::erase_if(rows, [&](const Row& r) { return !holds(lower, *r.record); });
        show(std::move(rows));
        this->refreshIndexpath();
    }
    void toggleChanged() override { showAnew(true); }
    void toggleBack() override { showAnew(false); }

    bool showAll = false;
    DetailPage* webView = nullptr;

protected:
    using List = SharedList<R> BrimleyAppDelegate::*;
    using Page = std::string (*)(const R&, bool);
    struct Design {
        List deleted;
        List existing;
        LanguageKey caption;
        Page page;
        // Whether a search numbers the rows it finds anew (else they keep the last numbers).
        bool renumberOnFind;
    };
    RecordPageScreen(ScreenHost host, const QString& objectName, QWidget* parent, const Design& design)
        : FindAndToggleScreen<RecordListScreen<R>>(std::move(host), objectName, parent, true),
          deleted_(this->record_.*design.deleted), existing_(this->record_.*design.existing),
          caption_(design.caption), page_(design.page), renumberOnFind_(design.renumberOnFind) {}

    // The frame around the columns the screen has set, showing the deleted records.
    void build() {
        this->addTickAll();
        webView = new DetailPage(this->host_.openAddress, this);
        this->setDetail(webView);
        this->setTable(&this->table_);
        show(ScreenHelpers::Numbered(deleted_.snapshot(), true, 1));
        showAll = true;
        this->refreshIndexpath();
    }
    // Whether a record's fields, in lower case, hold the lower-case text.
    virtual bool holds(const std::string& lowerText, const R& record) const = 0;
    // What a screen does to the rows of both lists before they show; by default nothing.
    virtual void beforeShowingAll(const std::vector<Row>& /*rows*/) {}

    void showDetailOf(std::size_t row) override {
        const auto& rows = this->table_.rows;
        if (row < rows.size()) webView->loadHTMLString(page_(*rows[row].record, rows[row].deleted));
    }
    void clearDetail() override { webView->loadHTMLString(""); }
    void checkAllClicked(bool on) override {
        const auto existing = showAll ? existing_.snapshot() : decltype(existing_.snapshot()){};
        show(ScreenHelpers::TickAll(existing, deleted_.snapshot(), showAll, on));
    }

private:
    // The deleted records, then the existing ones with `withExisting`: numbered from 1 on
    // through both, or keeping the numbers they have.
    std::vector<Row> covered(bool withExisting, bool renumber) const {
        const auto deleted = deleted_.snapshot();
        std::vector<Row> rows = ScreenHelpers::Numbered(deleted, true, renumber ? 1 : 0, renumber);
        if (withExisting)
            rows = ScreenHelpers::Joined(
                std::move(rows), ScreenHelpers::Numbered(existing_.snapshot(), false,
                                                         renumber ? static_cast<std::int32_t>(deleted.size()) + 1 : 0,
                                                         renumber));
        return rows;
    }
    void showAnew(bool withExisting) {
        clearDetail();
        showAll = withExisting;
        std::vector<Row> rows = covered(withExisting, true);
        if (withExisting) beforeShowingAll(rows);
        show(std::move(rows));
        this->host_.clearSearchField();
        this->refreshIndexpath();
    }
    void show(std::vector<Row> rows) {
        this->table_.rows = std::move(rows);
        this->reloadTable();
        const auto [deleted, existing] = ScreenHelpers::ShownCounts(this->table_);
        this->setCaption(caption_, deleted, deleted_.size(), existing, existing_.size());
    }

    SharedList<R>& deleted_;
    SharedList<R>& existing_;
    const LanguageKey caption_;
    const Page page_;
    const bool renumberOnFind_;
};

// Calendar events, existing and deleted, with the show-all flag and an event page.
class CalendarViewController : public RecordPageScreen<Calendar> {
public:
    CalendarViewController(ScreenHost host, QWidget* parent = nullptr);
    static bool matchName(const std::string& lowerText, const Calendar& event);

protected:
    bool holds(const std::string& lowerText, const Calendar& event) const override {
        return matchName(lowerText, event);
    }
};

// Notes, existing and deleted, with the show-all flag, a one-line short title and a note page.
class NoteViewController : public RecordPageScreen<Note> {
public:
    NoteViewController(ScreenHost host, QWidget* parent = nullptr);
    static bool matchName(const std::string& lowerText, const Note& note);
    // The short title of a text: trimmed, the first 20 characters and "..." when longer, the
    // text itself otherwise; line breaks as blanks.
    static std::string ShortTitle(const OptString& summary) { return Note::ShortTitle(summary); }
    // The note's short title, as the record holds it.
    OptString SortTitle(const Note& note) const { return note.SortTitle(); }

    static constexpr int charToHide = Note::kShortTitleLength;

protected:
    bool holds(const std::string& lowerText, const Note& note) const override { return matchName(lowerText, note); }
    // Each note gets its short title, in the record; one it has already stays.
    void beforeShowingAll(const std::vector<Row>& rows) override {
        for (const Row& r : rows) r.record->setShortTitle();
    }
};

// The browser history: the whole list or nothing; a click on a web address opens it.
class InternetHistoryViewController : public FindAndToggleScreen<RecordListScreen<InternetHistory>> {
public:
    InternetHistoryViewController(ScreenHost host, QWidget* parent = nullptr);

    void find(const QString& text) override;
    void toggleChanged() override;
    void toggleBack() override;
    static bool matchName(const std::string& lowerText, const InternetHistory& page);
    // Whether the text is a web address: "http" or "https", "://", then word characters,
    // hyphens, underscores and bars, with at least one dot, slash or bar among them.
    static bool validateUrl(const std::string& text);

protected:
    void headerClicked(std::size_t column) override;
    void checkAllClicked(bool on) override;
    void cellClicked(std::size_t row, std::size_t column) override;

private:
    // The whole history, in the list's order (which header clicks set).
    std::vector<Row> whole();
    void show(std::vector<Row> rows, bool whole);

    bool showingWhole_ = false;
};

// Map searches: one list, no filter, a find that steps to the next match.
class MapHistoryViewController : public RecordListScreen<MapHistory> {
public:
    MapHistoryViewController(ScreenHost host, QWidget* parent = nullptr);
    bool respondsToFind() const override { return true; }
    void find(const QString& text) override;

protected:
    void headerClicked(std::size_t column) override;
};

// iMessages, existing and deleted: the segmented filter and a find that steps to the next match.
class iMessageViewController : public FindAndToggleScreen<RecordListScreen<SMS>> {
public:
    iMessageViewController(ScreenHost host, QWidget* parent = nullptr);
    void find(const QString& text) override;
    void toggleChanged() override;
    void toggleBack() override;
    static bool matchName(const std::string& lowerText, const SMS& message);

protected:
    void showSegment() override;
};

// Audio files and keychain entries: lists filled when the screen is made, sortable. No tab
// shows them.
class MusicViewController : public RecordListScreen<Music> {
public:
    MusicViewController(ScreenHost host, QWidget* parent = nullptr);
};

// The keychain of an encrypted backup: every item with its kind, account, server or service,
// protocol and dates; the items bound to the phone as locked. A secret is masked until the user
// asks for the selected item's (the "Show secret" button, or the same action of the table's
// context menu), and
// goes into the export only when the user ticks "Export the secrets too" and confirms it.
class KeyChainViewController : public RecordListScreen<KeyChain> {
public:
    KeyChainViewController(ScreenHost host, QWidget* parent = nullptr);

    // What the secret column shows in place of a secret not asked for.
    static constexpr const char* kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    // Shows (or masks again) the secret of the row.
    void toggleSecret(std::size_t row);
    bool secretShown(const KeyChain& item) const { return revealed_.contains(&item); }
    // The question before the secrets are exported; true: export them. Tests answer it.
    std::function<bool()> confirmSecretExport;
    QPushButton* showSecretButton = nullptr;
    QCheckBox* exportSecretsBox = nullptr;

private:
    void exportSecretsToggled(bool on);
    std::set<const KeyChain*> revealed_;
};

// Skype contacts and a dialog page. No scan reads Skype data: the screen reads the contacts of
// one Skype database of the user's own (main.db in the data folder's "Skype" folder) on a
// connection of its own, and lists them; its dialog page is built by conversation().
class SkypeViewController : public ResultsScreen {
public:
    SkypeViewController(ScreenHost host, QWidget* parent = nullptr);
    // Reads the contacts of the database at the path; false when it does not open or is no
    // Skype database.
    bool skypeDatabase(const std::string& path);
    // Shows the dialog page of _tableViewContents.
    void conversation();
    // The account drawn as the owner's on the page.
    static constexpr const char* kOwnAccount = "torvane.owner";
    static std::string DefaultDatabasePath();

    std::optional<std::vector<std::shared_ptr<Skype>>> dataSource;
    std::vector<std::shared_ptr<Skype>> _tableViewContents;
    QTreeWidget* skypeNameOutlineView = nullptr;
    QTableWidget* tblConversation = nullptr;
    DetailPage* webView = nullptr;

private:
    ScreenHost host_;
};
