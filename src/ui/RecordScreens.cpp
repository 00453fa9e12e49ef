/*
 * Builds the record pages of the results window: contacts, calendar, notes, web history, map
 * searches, messages, music, keychain and a separate database page. Each page sets its table's
 * columns as functions of a row, then loads rows from snapshots of the record's shared lists and
 * hands them to its base screen. Numbered and Joined give the rows their numbers, so deleted and
 * existing records can share one table. The segments, the toggle, the search field and the
 * tick-all box each rebuild the rows from fresh snapshots instead of changing the rows shown.
 * Header clicks on the web history and map pages reorder the record's own lists, so the new order
 * reaches whatever reads those lists.
 */
#include "ui/RecordScreens.h"

#include "app/SkypeDatabase.h"
#include "common/AppPaths.h"
#include "records/BrimleyAppDelegate.h"
#include "records/ShownText.h"
#include "ui/ChatPages.h"
#include "ui/DeletedMarks.h"
#include "ui/ScreenHelpers.h"
#include "ui/TitleAdapters.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QAction>
#include <QFormLayout>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>
#include <utility>

using TitleAdapters::ToQString;

using namespace ScreenHelpers;

namespace {

// Every search first passes the typed text through ScreenText::Lower, so each page's matching
// starts from the same form of it.
std::string Lower(const QString& text) {
    return ScreenText::Lower(text.toStdString());
}

}  // namespace

// ---- ContactViewController ----

ContactViewController::ContactViewController(ScreenHost host, QWidget* parent)
    : FindAndToggleScreen(std::move(host), QStringLiteral("ContactViewController"), parent, true) {
    // Each column has an identifier, a title key (or std::nullopt with a plain title after it) and
    // a function that reads the cell from the row's record.
    table_.columnList = {
        SlNoColumn<Contact>(),
        Text<Row>("FirstName", LanguageKey::colName, "",
                  [](const Row& r) -> OptString {
                      const Contact& c = *r.record;
                      // With both names, they are joined by a space; with one name, that one is
                      // used; with neither, the result is nullopt.
                      if (c.FirstName() && c.LastName()) return *c.FirstName() + " " + *c.LastName();
                      return c.FirstName() ? c.FirstName() : c.LastName();
                  }),
        Text<Row>("Organization", LanguageKey::colOrganization, "", [](const Row& r) { return r.record->Organization(); }),
        Text<Row>("ContactNo1", LanguageKey::colPhone, "", [this](const Row& r) { return number1(*r.record); }),
        Text<Row>("EmailAddress1", LanguageKey::colEmail, "", [](const Row& r) { return r.record->EmailAddress1(); }),
        Text<Row>("ContactHomePages", LanguageKey::colhomePage, "", [](const Row& r) -> OptString {
            // The first page entry that has an address is used; null entries and entries without a
            // HomePageUrl are passed over.
            for (const auto& page : std::as_const(*r.record).ContactHomePages())
                if (page && page->HomePageUrl()) return page->HomePageUrl();
            return std::nullopt;
        }),
    };
    addSegments(2);
    addTickAll();
    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("contactDetail"));
    auto* form = new QVBoxLayout(detail);
    form->setContentsMargins(16, 8, 8, 8);
    // Each detail label is selectable and is added to the column in the order of these calls, so
    // the pane reads top to bottom in that order.
    const auto label = [&](QLabel*& field, const char* name) {
        field = new QLabel(detail);
        field->setObjectName(QString::fromLatin1(name));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addWidget(field);
    };
    label(lblDeleted, "lblDeleted");
    lblDeleted->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(DeletedMarks::text().name()));
    label(lblName, "lblName");
    lblName->setProperty("heading", true);
    label(lblOrganization, "lblOrganization");
    // Six number fields and then three address fields, in the order in which showDetailOf fills
    // them by index.
    for (auto [field, name] : {std::pair{&lblContact1, "lblContact1"}, {&lblContact2, "lblContact2"},
                               {&lblContact3, "lblContact3"}, {&lblContact4, "lblContact4"},
                               {&lblContact5, "lblContact5"}, {&lblContact6, "lblContact6"},
                               {&lblEmail1, "lblEmail1"}, {&lblEmail2, "lblEmail2"}, {&lblEmail3, "lblEmail3"}})
        label(*field, name);
    form->addStretch();
    setDetail(detail, 300);
    setTable(&table_);
    // Waking: the deleted contacts, numbered, with segment 2.
    show(numbered(record_.DeletedContact.snapshot(), true, 1, false));
    setToolTip(QString());
    // The pane stays blank until a row is chosen.
    clearDetail();
    refreshIndexpath();
}

// Only when `normalised` is true is normalise applied to each non-null contact before numbering;
// the callers pass true for existing contacts only. `first` starts the count: with 3 deleted
// contacts, showSegment passes 4 for the existing ones, so their numbers follow on from the
// deleted ones.
std::vector<ContactViewController::Row> ContactViewController::numbered(
    const std::vector<std::shared_ptr<Contact>>& list, bool deleted, std::int32_t first, bool normalised) {
    if (normalised)
        for (const auto& c : list)
            if (c) normalise(*c);
    return Numbered(list, deleted, first);
}

void ContactViewController::show(std::vector<Row> rows) {
    table_.rows = std::move(rows);
    reloadTable();
    // ShownCounts reads the rows actually shown, so a search changes the shown numbers of the
    // caption while the two list totals stay as they are.
    const auto [deleted, existing] = ShownCounts(table_);
    setCaption(LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsContact, deleted,
               record_.DeletedContact.size(), existing, record_.ContactContent.size());
}

void ContactViewController::toggleChanged() {
    segmentsShowAll();
}

void ContactViewController::toggleBack() {
    segmentsShowDeleted();
}

void ContactViewController::showSegment() {
    clearDetail();
    const auto deleted = record_.DeletedContact.snapshot();
    const auto existing = record_.ContactContent.snapshot();
    const auto d = static_cast<std::int32_t>(deleted.size());
    // Segment 0 shows the deleted contacts and then the existing ones, numbered from d + 1 (with 3
    // deleted, the existing start at 4); segment 1 shows the existing alone and segment 2 the
    // deleted alone, each from 1. Any other value leaves the rows as they were.
    switch (segmentedControl->selectedSegment()) {
        case 0: show(Joined(numbered(deleted, true, 1, false), numbered(existing, false, d + 1, true))); break;
        case 1: show(numbered(existing, false, 1, true)); break;
        case 2: show(numbered(deleted, true, 1, false)); break;
        default: break;
    }
    // The search field is cleared because the rows now shown are the segment's whole list, not a
    // search result.
    host_.clearSearchField();
    refreshIndexpath();
}

// True when any of the five fields holds the text. number1 comes in as an argument because the
// screen works it out; it is not a field of the contact.
bool ContactViewController::matchName(const std::string& text, const Contact& c, const OptString& number1) {
    return ScreenText::FieldHolds(c.FirstName(), text) || ScreenText::FieldHolds(c.LastName(), text) ||
           ScreenText::FieldHolds(c.Organization(), text) || ScreenText::FieldHolds(number1, text) ||
           ScreenText::FieldHolds(c.EmailAddress1(), text);
}

void ContactViewController::find(const QString& field) {
    const std::string text = Lower(field);
    const auto deleted = record_.DeletedContact.snapshot();
    const auto existing = record_.ContactContent.snapshot();
    // The rows in the order and with the numbers the filter shows without a search.
    const auto d = static_cast<std::int32_t>(deleted.size());
    std::vector<Row> covered;
    // The rows are built exactly as showSegment builds them, so a found row keeps the number it
    // has in the list without a search.
    switch (segmentedControl->selectedSegment()) {
        case 0: covered = Joined(numbered(deleted, true, 1, false), numbered(existing, false, d + 1, true)); break;
        case 1: covered = numbered(existing, false, 1, true); break;
        case 2: covered = numbered(deleted, true, 1, false); break;
        default: break;
    }
    // An empty search shows the whole segment. Otherwise only matching rows stay, and their
    // numbers are not changed: a match numbered 5 is still shown as 5.
    if (!text.empty())
        std::erase_if(covered, [&](const Row& r) { return !matchName(text, *r.record, number1(*r.record)); });
    show(std::move(covered));
    refreshIndexpath();
}

void ContactViewController::checkAllClicked(bool on) {
    const auto deleted = record_.DeletedContact.snapshot();
    const auto existing = record_.ContactContent.snapshot();
    const int segment = segmentedControl->selectedSegment();
    // The ticks follow the segment: 0 ticks both lists, 1 only the existing contacts and 2 only
    // the deleted ones. Existing contacts are normalised after their ticks change.
    if (segment == 0 || segment == 1) {
        SetTicks(existing, on);
        for (const auto& c : existing)
            if (c) normalise(*c);
    }
    if (segment == 0 || segment == 2) SetTicks(deleted, on);
    // The list shown then is those lists, numbered as they were.
    if (segment == 0) show(Joined(Numbered(existing, false, 0, false), Numbered(deleted, true, 0, false)));
    if (segment == 1) show(Numbered(existing, false, 0, false));
    if (segment == 2) show(Numbered(deleted, true, 0, false));
}

// All twelve labels are emptied, lblDeleted among them, so a row that lacks a field never shows
// the field of the row shown before it.
void ContactViewController::clearDetail() {
    for (QLabel* l : {lblDeleted, lblName, lblOrganization, lblContact1, lblContact2, lblContact3, lblContact4,
                      lblContact5, lblContact6, lblEmail1, lblEmail2, lblEmail3})
        l->setText(QString());
}

void ContactViewController::showDetailOf(std::size_t row) {
    clearDetail();
    // A row past the end of the table leaves the pane cleared.
    if (row >= table_.rows.size()) return;
    const Contact& c = *table_.rows[row].record;
    if (table_.rows[row].deleted)
        lblDeleted->setText(ToQString(LanguageConfig::sharedObject().ScanReportDialogWindowTableHeaderDeleted().value_or("Deleted")));
    lblOrganization->setText(ToQString(c.Organization()));
    // The name follows the same rule as the name column: both names joined, or whichever one
    // exists.
    if (c.FirstName() && c.LastName())
        lblName->setText(ToQString(*c.FirstName() + " " + *c.LastName()));
    else if (c.FirstName())
        lblName->setText(ToQString(c.FirstName()));
    else if (c.LastName())
        lblName->setText(ToQString(c.LastName()));
    // numbers[i], numberLabels[i] and numberFields[i] go together by index: the first number is
    // labelled Home and the sixth Home Fax.
    const OptString numbers[] = {number1(c), c.ContactNo2(), c.ContactNo3(), c.ContactNo4(), c.ContactNo5(), c.ContactNo6()};
    LanguageConfig& texts = LanguageConfig::sharedObject();
    const std::string numberLabels[] = {
        texts.ContactLabelHome().value_or("Home"),     texts.ContactLabelWork().value_or("Work"),
        texts.ContactLabeliPhone().value_or("iPhone"), texts.ContactLabelMobile().value_or("Mobile"),
        texts.ContactLabelMain().value_or("Main"),     texts.ContactLabelHomeFax().value_or("Home Fax")};
    // A contact carved from the search table knows its numbers but not what kind each is.
    const bool kindsKnown = !c.C15Phone().has_value();
    QLabel* numberFields[] = {lblContact1, lblContact2, lblContact3, lblContact4, lblContact5, lblContact6};
    // A field without a number (or address) shows nothing, not its kind alone.
    for (int i = 0; i < 6; ++i)
        if (numbers[i] && !numbers[i]->empty())
            numberFields[i]->setText(kindsKnown ? ToQString(numberLabels[i]) + QLatin1Char(' ') + ToQString(numbers[i])
                                                : ToQString(numbers[i]));
    // The three addresses follow the same scheme, but always with their kind, since kindsKnown
    // applies only to the numbers.
    const OptString mails[] = {c.EmailAddress1(), c.EmailAddress2(), c.EmailAddress3()};
    const std::string mailLabels[] = {texts.ContactLabelHomeEmail().value_or("Home Email"),
                                      texts.ContactLabelWorkEmail().value_or("Work Email"),
                                      texts.ContactLabelOther().value_or("Other")};
    QLabel* mailFields[] = {lblEmail1, lblEmail2, lblEmail3};
    for (int i = 0; i < 3; ++i)
        if (mails[i] && !mails[i]->empty()) mailFields[i]->setText(ToQString(mailLabels[i]) + QLatin1Char(' ') + ToQString(mails[i]));
}

// ---- CalendarViewController ----

CalendarViewController::CalendarViewController(ScreenHost host, QWidget* parent)
    : RecordPageScreen(std::move(host), QStringLiteral("CalendarViewController"), parent,
                       {&BrimleyAppDelegate::DeletedCalendar, &BrimleyAppDelegate::CalendarContent,
                        LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsCalendar,
                        &ChatPages::CalendarPage, true}) {
    // The calendar's lists, caption key and page function were given to RecordPageScreen above;
    // build() makes the rest of the page from them and these columns.
    table_.columnList = {
        SlNoColumn<Calendar>(),
        Text<Row>("Summary", LanguageKey::colTitle, "", [](const Row& r) { return r.record->Summary(); }),
        Text<Row>("Location", LanguageKey::colLocation, "", [](const Row& r) { return r.record->Location(); }),
        Text<Row>("StartDate", LanguageKey::colstart, "", [](const Row& r) { return r.record->StartDate(); }, ColumnKind::Date),
        Text<Row>("EndDate", LanguageKey::colEnd, "", [](const Row& r) { return r.record->EndDate(); }, ColumnKind::Date),
        Text<Row>("Description", LanguageKey::colNotes, "", [](const Row& r) { return r.record->Description(); }),
    };
    build();
}

// The dates are searched as text, just like the summary, the location and the description.
bool CalendarViewController::matchName(const std::string& text, const Calendar& e) {
    return ScreenText::FieldHolds(e.Summary(), text) || ScreenText::FieldHolds(e.Location(), text) ||
           ScreenText::FieldHolds(e.Description(), text) || ScreenText::FieldHolds(e.StartDate(), text) ||
           ScreenText::FieldHolds(e.EndDate(), text);
}

// ---- NoteViewController ----

NoteViewController::NoteViewController(ScreenHost host, QWidget* parent)
    : RecordPageScreen(std::move(host), QStringLiteral("NoteViewController"), parent,
                       {&BrimleyAppDelegate::DeletedNotes, &BrimleyAppDelegate::NotesContent,
                        LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsNotes,
                        &ChatPages::NotePage, false}) {
    table_.columnList = {
        SlNoColumn<Note>(),
        Text<Row>("Title", LanguageKey::colTitle, "", [](const Row& r) { return r.record->Title(); }),
        Text<Row>("CreatedDate", LanguageKey::colDate, "", [](const Row& r) { return r.record->CreatedDate(); },
                  ColumnKind::Date),
        Text<Row>("SortTitle", LanguageKey::colNotes, "", [](const Row& r) -> OptString {
            // The short form of the note's text; its title has a column of its own.
            return ShortTitle(ChatPages::NoteText(*r.record));
        }),
    };
    build();
}

// The search covers the Summary, the creation date and the Title.
bool NoteViewController::matchName(const std::string& text, const Note& n) {
    return ScreenText::FieldHolds(n.Summary(), text) || ScreenText::FieldHolds(n.CreatedDate(), text) ||
           ScreenText::FieldHolds(n.Title(), text);
}

// ---- InternetHistoryViewController ----

InternetHistoryViewController::InternetHistoryViewController(ScreenHost host, QWidget* parent)
    : FindAndToggleScreen(std::move(host), QStringLiteral("InternetHistoryViewController"), parent, true) {
    table_.columnList = {
        SlNoColumn<InternetHistory>(),
        Text<Row>("Title", LanguageKey::colTitle, "", [](const Row& r) { return r.record->ShownTitle(); }),
        Text<Row>("Url", LanguageKey::colURL, "", [](const Row& r) { return r.record->Url(); }),
        Text<Row>("LastVisitedDate", LanguageKey::colLASTVisit, "",
                  [](const Row& r) { return r.record->LastVisitedDate(); }, ColumnKind::Date),
        Number<Row>("VisitCount", "", [](const Row& r) { return r.record->VisitCount(); }),
    };
    // Number<Row> is given no title key, so the last column's title is set once the list is built.
    table_.columnList.back().title = LanguageKey::colVisitedNo;
    addTickAll();
    setTable(&table_);
    m_table->setCursor(Qt::PointingHandCursor);
    // The address takes the spare width; the visit count keeps a number's width.
    m_table->horizontalHeader()->setStretchLastSection(false);
    // The columns are counted from the end of the model's columns: −1 is the visit count, −2 the
    // last visit and −3 the address.
    m_table->horizontalHeader()->setSectionResizeMode(model->columnCount() - 3, QHeaderView::Stretch);
    m_table->setColumnWidth(model->columnCount() - 1, 80);
    show(whole(), true);
    refreshIndexpath();
}

// A fresh snapshot is taken each time, so the order that headerClicked writes into the list shows
// the next time the whole list is shown.
std::vector<InternetHistoryViewController::Row> InternetHistoryViewController::whole() {
    return Numbered(record_.InternetContent.snapshot(), false, 0, false);
}

void InternetHistoryViewController::show(std::vector<Row> rows, bool isWhole) {
    table_.rows = std::move(rows);
    // showingWhole_ tells headerClicked whether the rows on screen are the whole history and may
    // be replaced by the new order.
    showingWhole_ = isWhole;
    reloadTable();
    // This page lists no deleted entries, so both deleted numbers of the caption are 0.
    setCaption(LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsSafari, 0, 0,
               table_.rows.size(), record_.InternetContent.size());
}

void InternetHistoryViewController::toggleChanged() {
    show(whole(), true);
    host_.clearSearchField();
    refreshIndexpath();
}

void InternetHistoryViewController::toggleBack() {
    // The toggle's other state shows an empty table and clears the search.
    show({}, false);
    host_.clearSearchField();
    refreshIndexpath();
}

bool InternetHistoryViewController::matchName(const std::string& text, const InternetHistory& page) {
    return ScreenText::FieldHolds(page.ShownTitle(), text) || ScreenText::FieldHolds(page.Url(), text);
}

// A search here filters the whole history, whatever the toggle showed, and marks the result as not
// whole, so a header click leaves its rows as they are.
void InternetHistoryViewController::find(const QString& field) {
    const std::string text = Lower(field);
    std::vector<Row> rows = whole();
    if (!text.empty()) std::erase_if(rows, [&](const Row& r) { return !matchName(text, *r.record); });
    show(std::move(rows), false);
    refreshIndexpath();
}

// Every history entry is ticked or unticked, not only those a search shows, and the whole list is
// then shown again.
void InternetHistoryViewController::checkAllClicked(bool on) {
    SetTicks(record_.InternetContent.snapshot(), on);
    show(whole(), true);
}

void InternetHistoryViewController::headerClicked(std::size_t column) {
    // The history itself is put in order, so that the export writes it in that order; a search
    // result shown now keeps its order until the whole history is shown again.
    RowTable<Row> sorted;
    sorted.columnList = table_.columnList;
    sorted.rows = whole();
    const bool ascending = HeaderClickAscending(identifier, sorted.identifier(column));
    sorted.sortBy(column, ascending);
    // reorder writes the sorted records into the shared list, which whole() reads from then on.
    record_.InternetContent.reorder(RecordsOf(sorted.rows));
    allowColumnReordering(false);
    if (showingWhole_) show(whole(), true);
    showSortIndicator(column, ascending);
}

bool InternetHistoryViewController::validateUrl(const std::string& text) {
    // The pattern "(http|https)://((\w)*|([0-9]*)|([-|_])*)+([\.|/]((\w)*|([0-9]*)|([-|_])*))+"
    // matched as a whole, decided without backtracking: after the scheme come only word
    // characters, "-", "_", "|", "." and "/", and at least one ".", "/" or "|".
    std::string_view rest;
    if (text.rfind("http://", 0) == 0)
        rest = std::string_view(text).substr(7);
    else if (text.rfind("https://", 0) == 0)
        rest = std::string_view(text).substr(8);
    else
        return false;
    // The rest is turned into UTF-16 so that char32At and U16_LENGTH take a surrogate pair as one
    // code point, and a character past U+FFFF is tested whole.
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(
        icu::StringPiece(rest.data(), static_cast<std::int32_t>(rest.size())));
    bool separator = false;
    for (std::int32_t i = 0; i < units.length();) {
        const UChar32 c = units.char32At(i);
        i += U16_LENGTH(c);
        if (c == '.' || c == '/' || c == '|') {
            separator = true;
            continue;
        }
        if (c == '-' || c == '_') continue;
        // ICU's \w: letters, marks, decimal digits, connector punctuation, the joiners.
        const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_M_MASK) ||
                          u_charType(c) == U_DECIMAL_DIGIT_NUMBER ||
                          u_charType(c) == U_CONNECTOR_PUNCTUATION || c == 0x200C || c == 0x200D;
        if (!word) return false;
    }
    return separator;
}

void InternetHistoryViewController::cellClicked(std::size_t row, std::size_t column) {
    const OptString text = table_.cell(row, column);
    // Any cell may be clicked, but only text that passes validateUrl as a whole is opened, and
    // only when the host supplied openAddress.
    if (text && validateUrl(*text) && host_.openAddress) host_.openAddress(QString::fromStdString(*text));
}

// ---- MapHistoryViewController ----

MapHistoryViewController::MapHistoryViewController(ScreenHost host, QWidget* parent)
    : RecordListScreen(std::move(host), QStringLiteral("MapHistoryViewController"), parent, false) {
    table_.columnList = {
        SlNoColumn<MapHistory>(),
        Text<Row>("Query", std::nullopt, "Query", [](const Row& r) { return r.record->Query(); }),
        Text<Row>("Location", LanguageKey::colLocation, "", [](const Row& r) { return r.record->Location(); }),
        Text<Row>("Latitude", std::nullopt, "Latitude", [](const Row& r) { return r.record->Latitude(); }),
        Text<Row>("Longitude", std::nullopt, "Longitude", [](const Row& r) { return r.record->Longitude(); }),
        Text<Row>("Date", LanguageKey::colDate, "", [](const Row& r) { return r.record->Date(); }),
    };
    setTable(&table_);
    // The searches still in the history, then those carved from the store's free space.
    table_.rows = Joined(Numbered(record_.MapContent.snapshot(), false, 0, false),
                         Numbered(record_.DeletedMap.snapshot(), true, 0, false));
    reloadTable();
}

void MapHistoryViewController::headerClicked(std::size_t column) {
    // The searches themselves are put in order; the table shows them so.
    sortTable(table_, column, false);
    Rows<MapHistory> existing, deleted;
    // The sorted rows are split again by their deleted flag, so that each list receives its own
    // records in the new order, while the table keeps the mixed order it shows.
    for (const auto& row : table_.rows) (row.deleted ? deleted : existing).push_back(row);
    record_.MapContent.reorder(RecordsOf(existing));
    record_.DeletedMap.reorder(RecordsOf(deleted));
}

void MapHistoryViewController::find(const QString& field) {
    const std::string text = Lower(field);
    // Rows are not rebuilt here. An empty text does nothing; otherwise selectNext is handed a test
    // on each row's Query alone.
    if (text.empty()) return;
    selectNext(table_.rows.size(), [&](std::size_t i) {
        return ScreenText::FieldHolds(table_.rows[i].record->Query(), text);
    });
}

// ---- iMessageViewController ----

iMessageViewController::iMessageViewController(ScreenHost host, QWidget* parent)
    : FindAndToggleScreen(std::move(host), QStringLiteral("iMessageViewController"), parent, false) {
    table_.columnList = {
        SlNoColumn<SMS>(),
        Text<Row>("Address", LanguageKey::colcontact, "", [](const Row& r) { return r.record->Address(); }),
        Text<Row>("Message", std::nullopt, "Message", [](const Row& r) { return r.record->Message(); }),
        Text<Row>("LocalTime", LanguageKey::colDate, "", [](const Row& r) { return r.record->LocalTime(); },
                  ColumnKind::Date),
        Text<Row>("Type", LanguageKey::colType, "", [](const Row& r) { return r.record->Type(); }),
    };
    addSegments(2);
    setTable(&table_);
    // At the start only the deleted messages are shown, numbered from 1.
    table_.rows = Numbered(record_.DeletediMessage.snapshot(), true, 1);
    reloadTable();
}

void iMessageViewController::toggleChanged() {
    segmentsShowAll();
}

void iMessageViewController::toggleBack() {
    segmentsShowDeleted();
}

void iMessageViewController::showSegment() {
    const auto deleted = record_.DeletediMessage.snapshot();
    const auto existing = record_.iMessageContent.snapshot();
    switch (segmentedControl->selectedSegment()) {
        case 0:
            // In segment 0 the existing messages come first and the deleted ones are numbered on
            // from existing.size() + 1: with 10 existing messages, the first deleted one is 11.
            table_.rows = Joined(Numbered(existing, false, 0, false),
                                 Numbered(deleted, true, static_cast<std::int32_t>(existing.size()) + 1));
            break;
        case 1: table_.rows = Numbered(existing, false, 0, false); break;
        case 2: table_.rows = Numbered(deleted, true, 1); break;
        default: break;
    }
    reloadTable();
}

bool iMessageViewController::matchName(const std::string& text, const SMS& message) {
    // The body is searched in the form ShownText::ForSearch gives for the message, while the
    // address is searched as stored.
    const OptString body = ShownText::ForSearch([&] { return message.Message(); });
    return ScreenText::FieldHolds(body, text) || ScreenText::FieldHolds(message.Address(), text);
}

void iMessageViewController::find(const QString& field) {
    const std::string text = Lower(field);
    // As on the map page, an empty text does nothing and the rows are not rebuilt; selectNext is
    // given a test for each row.
    if (text.empty()) return;
    selectNext(table_.rows.size(),
               [&](std::size_t i) { return matchName(text, *table_.rows[i].record); });
}

// ---- MusicViewController, KeyChainViewController ----

MusicViewController::MusicViewController(ScreenHost host, QWidget* parent)
    : RecordListScreen(std::move(host), QStringLiteral("MusicViewController"), parent, false) {
    table_.columnList = {
        SlNoColumn<Music>(),
        Text<Row>("FileName", LanguageKey::colName, "", [](const Row& r) { return r.record->FileName(); }),
        Text<Row>("FileID", std::nullopt, "File", [](const Row& r) { return r.record->FileID(); }),
    };
    setTable(&table_);
    table_.rows = Numbered(record_.Audios.snapshot(), false, 0, false);
    reloadTable();
}

KeyChainViewController::KeyChainViewController(ScreenHost host, QWidget* parent)
    : RecordListScreen(std::move(host), QStringLiteral("KeyChainViewController"), parent, false) {
    LanguageConfig& texts = LanguageConfig::sharedObject();
    // The locked text is read once, here, and the State column captures it by value.
    const OptString locked = texts.KeychainLocked().value_or("Locked (this device only)");
    table_.columnList = {
        SlNoColumn<KeyChain>(),
        Text<Row>("kind", std::nullopt, "Kind", [](const Row& r) { return r.record->kind(); }),
        Text<Row>("acct", std::nullopt, "Account", [](const Row& r) { return r.record->acct(); }),
        Text<Row>("srvr", std::nullopt, "Server or service", [](const Row& r) { return r.record->serverOrService(); }),
        Text<Row>("ptcl", std::nullopt, "Protocol", [](const Row& r) { return r.record->ptcl(); }),
        Text<Row>("secret", std::nullopt, "Secret",
                  [this](const Row& r) -> OptString {
                      // An entry without a secret gives an empty cell, not the mask. An entry with
                      // one shows kMask unless secretShown says that record's secret is revealed.
                      if (!r.record->secret()) return std::nullopt;
                      return secretShown(*r.record) ? r.record->secret() : OptString(kMask);
                  }),
        Text<Row>("state", std::nullopt, "State",
                  [locked](const Row& r) { return r.record->locked() ? locked : r.record->problem(); }),
        Text<Row>("cdat", std::nullopt, "Created", [](const Row& r) { return r.record->cdat(); }),
        Text<Row>("mdat", std::nullopt, "Modified", [](const Row& r) { return r.record->mdat(); }),
    };
    setTable(&table_);
    // Null entries are skipped. From listData, only the items that hold a non-null KeyChain are
    // taken.
    for (const auto& item : record_.KeychainContent.snapshot())
        if (item) table_.rows.push_back({item, false});
    // Items a list of the older kind still holds.
    for (const auto& item : record_.listData.snapshot())
        if (item)
            if (const auto* entry = std::get_if<std::shared_ptr<KeyChain>>(item.get()); entry && *entry)
                table_.rows.push_back({*entry, false});
    reloadTable();

    const auto showText = [] {
        return ToQString(LanguageConfig::sharedObject().KeychainShowSecret().value_or("Show secret"));
    };
    // The button and the context action do the same thing: toggle the secret of the selected row,
    // or nothing when no row is selected.
    showSecretButton = new QPushButton(showText(), tools());
    showSecretButton->setObjectName(QStringLiteral("showSecretButton"));
    connect(showSecretButton, &QPushButton::clicked, this, [this] {
        if (const auto row = selectedRow()) toggleSecret(*row);
    });
    auto* showAction = new QAction(showText(), m_table);
    showAction->setObjectName(QStringLiteral("showSecretAction"));
    connect(showAction, &QAction::triggered, this, [this] {
        if (const auto row = selectedRow()) toggleSecret(*row);
    });
    m_table->addAction(showAction);
    // ActionsContextMenu makes the table's context menu list the table's actions, here the single
    // show action.
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
    exportSecretsBox = new QCheckBox(
        ToQString(texts.KeychainExportSecrets().value_or("Export the secrets too")), tools());
    exportSecretsBox->setObjectName(QStringLiteral("exportSecretsBox"));
    // The box is set before its toggled signal is connected, so its starting state asks no
    // question.
    exportSecretsBox->setChecked(record_.exportKeychainSecrets.load());
    connect(exportSecretsBox, &QCheckBox::toggled, this, [this](bool on) { exportSecretsToggled(on); });
    // The cast holds only while tools() is laid out by a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(tools()->layout());
    row->addWidget(showSecretButton);
    row->addWidget(exportSecretsBox);
    // The question is kept as a replaceable function. exportSecretsToggled treats a missing
    // function as a refusal, and No is the default button.
    confirmSecretExport = [this] {
        const QString question = ToQString(LanguageConfig::sharedObject().KeychainExportSecretsQuestion().value_or(
            "The export will write every password, key and secret of the keychain in plain text into its file. "
            "Anyone who can read the file can use them. Export the secrets?"));
        return QMessageBox::question(this, ToQString(LanguageConfig::sharedObject().TabKeychain().value_or("Keychain")),
                                     question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
}

void KeyChainViewController::toggleSecret(std::size_t row) {
    if (row >= table_.rows.size()) return;
    const KeyChain* item = table_.rows[row].record.get();
    if (!item || !item->secret()) return;
    // revealed_ holds record pointers. erase returns 0 when the pointer is absent, so this line
    // flips the record between shown and hidden.
    if (!revealed_.erase(item)) revealed_.insert(item);
    const bool shown = revealed_.contains(item);
    LanguageConfig& texts = LanguageConfig::sharedObject();
    showSecretButton->setText(ToQString(shown ? texts.KeychainHideSecret().value_or("Hide secret")
                                              : texts.KeychainShowSecret().value_or("Show secret")));
    // The model is reset so every secret cell is drawn again, and the row is then selected again
    // so the button and the action keep acting on it.
    model->reset();
    selectRow(row);
}

void KeyChainViewController::exportSecretsToggled(bool on) {
    if (!on) {
        record_.exportKeychainSecrets = false;
        return;
    }
    // Ticking alone exports nothing: the user confirms first, or the box is cleared again.
    const bool confirmed = confirmSecretExport && confirmSecretExport();
    record_.exportKeychainSecrets = confirmed;
    if (!confirmed) {
        // The blocker keeps the unticking from calling exportSecretsToggled a second time.
        const QSignalBlocker quiet(exportSecretsBox);
        exportSecretsBox->setChecked(false);
    }
}

// ---- SkypeViewController ----

std::string SkypeViewController::DefaultDatabasePath() {
    return AppPaths::dataDirectory() + "/Skype/main.db";
}

SkypeViewController::SkypeViewController(ScreenHost host, QWidget* parent)
    : ResultsScreen(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("SkypeViewController"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    skypeNameOutlineView = new QTreeWidget(this);
    skypeNameOutlineView->setObjectName(QStringLiteral("skypeNameOutlineView"));
    skypeNameOutlineView->setHeaderLabels({ToQString(LanguageConfig::sharedObject().colName())});
    skypeNameOutlineView->setMaximumWidth(260);
    tblConversation = new QTableWidget(0, 2, this);
    tblConversation->setObjectName(QStringLiteral("tblConversation"));
    tblConversation->setHorizontalHeaderLabels(
        {ToQString(LanguageConfig::sharedObject().colName()), QStringLiteral("Message")});
    tblConversation->horizontalHeader()->setStretchLastSection(true);
    tblConversation->verticalHeader()->setVisible(false);
    tblConversation->setMaximumWidth(320);
    webView = new DetailPage(host_.openAddress, this);
    layout->addWidget(skypeNameOutlineView);
    layout->addWidget(tblConversation);
    layout->addWidget(webView, 1);
    // The default path is read at once. When it gives nothing, the list stays empty.
    skypeDatabase(DefaultDatabasePath());
}

bool SkypeViewController::skypeDatabase(const std::string& path) {
    // Read on a connection of its own: the shared database objects of the scan stay as they are.
    dataSource.reset();
    skypeNameOutlineView->clear();
    // A file that is no Skype database (or none at all) answers no query: nothing is listed.
    auto contacts = SkypeContactsOf(path);
    if (!contacts) return false;
    for (const auto& contact : *contacts)
        new QTreeWidgetItem(skypeNameOutlineView, {ToQString(contact->displayName())});
    // dataSource is replaced only after a successful read.
    dataSource = std::move(contacts);
    return true;
}

void SkypeViewController::conversation() {
    // The whole page is rebuilt on each call from _tableViewContents and kOwnAccount.
    webView->loadHTMLString(ChatPages::SkypeConversation(_tableViewContents, kOwnAccount));
}
