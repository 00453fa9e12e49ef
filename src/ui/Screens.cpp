/*
 * Builds the fixed results screens: a device form, a home summary of counts per data type, and a
 * generic table screen with three factory-made list tables. The device form and the summary read
 * the shared record each time update or Display is called. A RecordTableScreen pulls its rows from
 * a source callback into rows_ and then fill rebuilds the widget. A header click sorts rows_,
 * hands the new order back through the reorder callback so the shared lists follow the table, and
 * then refills. Find walks the rows from just after the current one and wraps around.
 */
#include "ui/Screens.h"

#include "ui/DeletedMarks.h"

#include "records/ProductTypes.h"

#include "config/LanguageConfig.h"
#include "records/Account.h"
#include "records/Application.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "records/DynamicDictionary.h"
#include "ui/TitleAdapters.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using TitleAdapters::ToQString;

// ---- DeviceViewController ----

DeviceViewController::DeviceViewController(BrimleyAppDelegate& record, QWidget* parent)
    : ResultsScreen(parent), record_(record) {
    setObjectName(QStringLiteral("deviceView"));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(40, 30, 40, 30);
    form->setVerticalSpacing(12);
    // The field pointer is passed by reference, so each call fills the matching member label and
    // adds a selectable row captioned with the title.
    const auto add = [&](QLabel*& field, const char* name, const QString& title) {
        field = new QLabel(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(title, field);
    };
    LanguageConfig& texts = LanguageConfig::sharedObject();
    add(txtDeviceName, "txtDeviceName", ToQString(texts.colName()));
    add(txtSerialNumber, "txtSerialNumber", ToQString(texts.colSerialnumber()));
    add(txtProductType, "txtProductType", ToQString(texts.colType()));
    add(txtUDID, "txtUDID", QStringLiteral("UDID"));
    add(txtOS, "txtOS", QStringLiteral("iOS"));
    add(txtFirmware, "txtFirmware", QStringLiteral("Firmware"));
    add(txtIMSI, "txtIMSI", QStringLiteral("IMSI"));
    add(txtIMEI, "txtIMEI", QStringLiteral("IMEI"));
    add(txtICICD, "txtICICD", QStringLiteral("ICCID"));
}

// Every label and tooltip is cleared first, so values from an earlier record never survive when
// the new record lacks them.
void DeviceViewController::update() {
    for (QLabel* label : {txtDeviceName, txtSerialNumber, txtProductType, txtUDID, txtOS,
                          txtFirmware, txtIMSI, txtIMEI, txtICICD})
        label->setText(QString());
    txtProductType->setToolTip(QString());
    const auto info = record_.deviceInfo.get();
    // Without device info all labels are empty, so showFilledRows hides every row.
    if (!info) return showFilledRows();
    txtDeviceName->setText(ToQString(info->DeviceName()));
    txtSerialNumber->setText(ToQString(info->SerialNumber()));
    // The friendly product name is shown, and the raw stored code is kept in the tooltip.
    if (const OptString& type = info->ProductType()) {
        txtProductType->setText(QString::fromStdString(ProductTypeShown(*type)));
        txtProductType->setToolTip(QString::fromStdString(*type));
    }
    txtUDID->setText(ToQString(info->UniqueDeviceID()));
    txtOS->setText(ToQString(info->ProductVersion()));
    if (info->FirmwareVersion()) txtFirmware->setText(ToQString(info->FirmwareVersion()));
    if (info->IMSI()) txtIMSI->setText(ToQString(info->IMSI()));
    if (info->IMEI()) txtIMEI->setText(ToQString(info->IMEI()));
    if (info->ICICD()) txtICICD->setText(ToQString(info->ICICD()));
    showFilledRows();
}

// The static_cast relies on layout() being the QFormLayout made in the constructor.
void DeviceViewController::showFilledRows() {
    // A value the device or backup did not give has no row: no caption stands over nothing.
    auto* form = static_cast<QFormLayout*>(layout());
    for (QLabel* label : {txtDeviceName, txtSerialNumber, txtProductType, txtUDID, txtOS, txtFirmware, txtIMSI,
                          txtIMEI, txtICICD})
        form->setRowVisible(label, !label->text().isEmpty());
}

// ---- HomeViewController ----

namespace {

// One row of the home summary. It holds the tab its button opens, the caption key, and two
// accessors to the record's atomic counters, so the table can stay constant and still serve any
// record.
struct SummaryRow {
    TabTag tab;
    LanguageKey caption;
    const std::atomic<std::int32_t>* (*existing)(const BrimleyAppDelegate&);
    const std::atomic<std::int32_t>* (*deleted)(const BrimleyAppDelegate&);
};

// This order sets both the grid's row order and the index each entry gets in counts_, which
// Display depends on.
const SummaryRow kSummaryRows[] = {
    {TabTag::TabTagSMS, LanguageKey::CommonMessages,
     [](const BrimleyAppDelegate& r) { return &r.SMSCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedSMSCount; }},
    {TabTag::TabTagContacts, LanguageKey::CommonContacts,
     [](const BrimleyAppDelegate& r) { return &r.ContactCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedContactCount; }},
    {TabTag::TabTagCalls, LanguageKey::CommonCalls,
     [](const BrimleyAppDelegate& r) { return &r.CallLogCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedCallLogCount; }},
    {TabTag::TabTagCalendar, LanguageKey::CommonCalendar,
     [](const BrimleyAppDelegate& r) { return &r.CalendarCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedCalendarCount; }},
    {TabTag::TabTagNotes, LanguageKey::CommonNotes,
     [](const BrimleyAppDelegate& r) { return &r.NoteCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedNoteCount; }},
    {TabTag::TabTagInternet, LanguageKey::CommonSafari,
     [](const BrimleyAppDelegate& r) { return &r.InternetCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedInternetCount; }},
    {TabTag::TabTagPhotos, LanguageKey::CommonPhotos,
     [](const BrimleyAppDelegate& r) { return &r.PhotosCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedPhotosCount; }},
    {TabTag::TabTagVideos, LanguageKey::CommonVideos,
     [](const BrimleyAppDelegate& r) { return &r.VideosCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedVideosCount; }},
    {TabTag::TabTagWhatsApp, LanguageKey::CommonWhatsApp,
     [](const BrimleyAppDelegate& r) { return &r.WhatsAppCount; },
     [](const BrimleyAppDelegate& r) { return &r.DeletedWhatsAppCount; }},
};

}  // namespace

// Row 0 holds the headers and each summary takes one row from row 1. With nine summaries those are
// rows 1 to 9, the totals go in row 10 and row 11 stretches, which pushes the grid to the top.
// Stretching column 3 keeps the grid to the left.
HomeViewController::HomeViewController(BrimleyAppDelegate& record, std::function<void(TabTag)> open,
                                       QWidget* parent)
    : ResultsScreen(parent), record_(record), open_(std::move(open)) {
    setObjectName(QStringLiteral("homeViewController"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(40, 24, 40, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    LanguageConfig& texts = LanguageConfig::sharedObject();
    txtRetrieved = new QLabel(ToQString(texts.ScanReportDialogWindowTableHeaderExisting()), this);
    txtRecovered = new QLabel(ToQString(texts.ScanReportDialogWindowTableHeaderDeleted()), this);
    auto* found = new QLabel(ToQString(texts.ScanReportDialogWindowTableHeaderDataFound()), this);
    for (QLabel* header : {found, txtRetrieved, txtRecovered}) header->setObjectName("summaryHeader");
    grid->addWidget(found, 0, 0);
    grid->addWidget(txtRetrieved, 0, 1, Qt::AlignRight);
    grid->addWidget(txtRecovered, 0, 2, Qt::AlignRight);
    int row = 1;
    for (const SummaryRow& summary : kSummaryRows) {
        auto* button = new QPushButton(ToQString(texts.text(summary.caption)), this);
        button->setObjectName(QStringLiteral("summaryOpen%1").arg(ToCode(summary.tab)));
        button->setProperty("flat", true);
        const TabTag tab = summary.tab;
        // The tab is captured by value, so each button opens its own tab through open_.
        connect(button, &QPushButton::clicked, this, [this, tab] { open_(tab); });
        auto* existing = new QLabel(this);
        auto* deleted = new QLabel(this);
        grid->addWidget(button, row, 0);
        grid->addWidget(existing, row, 1, Qt::AlignRight);
        grid->addWidget(deleted, row, 2, Qt::AlignRight);
        // counts_ pairs each tab with its existing and deleted labels, in kSummaryRows order.
        counts_.push_back({tab, {existing, deleted}});
        ++row;
    }
    txtTotalRetrieved = new QLabel(this);
    txtTotalRecovered = new QLabel(this);
    grid->addWidget(txtTotalRetrieved, row, 1, Qt::AlignRight);
    grid->addWidget(txtTotalRecovered, row, 2, Qt::AlignRight);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(3, 1);
}

// Each counter is loaded once per call. The totals are long long, so the sum of nine int32 counts
// cannot overflow.
void HomeViewController::Display() {
    long long totalExisting = 0;
    long long totalDeleted = 0;
    std::size_t i = 0;
    for (const SummaryRow& summary : kSummaryRows) {
        const std::int32_t existing = summary.existing(record_)->load();
        const std::int32_t deleted = summary.deleted(record_)->load();
        totalExisting += existing;
        totalDeleted += deleted;
        // The index i matches counts_ because the constructor pushed its entries in this same loop
        // order.
        counts_[i].second[0]->setText(QString::number(existing));
        counts_[i].second[1]->setText(QString::number(deleted));
        ++i;
    }
    // Totals are shown in bold through rich text.
    txtTotalRetrieved->setText(QStringLiteral("<b>%1</b>").arg(totalExisting));
    txtTotalRecovered->setText(QStringLiteral("<b>%1</b>").arg(totalDeleted));
}

// Returns what the row shows now, such as "12 / 3", so it reflects the last Display. A tab missing
// from the table gives an empty string.
QString HomeViewController::countText(TabTag tab) const {
    for (const auto& [t, labels] : counts_)
        if (t == tab) return labels[0]->text() + QStringLiteral(" / ") + labels[1]->text();
    return QString();
}

// ---- RecordTableScreen ----

RecordTableScreen::RecordTableScreen(std::vector<QString> columnKeys,
                                     std::function<std::vector<Row>()> rows, QWidget* parent, Reorder reorder)
    : ResultsScreen(parent), source_(std::move(rows)), reorder_(std::move(reorder)) {
    // The table opens read-only with whole-row single selection. The header's clicks drive
    // sorting, and reload at the end fills the table at once.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    m_table = new QTableWidget(0, static_cast<int>(columnKeys.size()), this);
    m_table->setObjectName(QStringLiteral("m_table"));
    m_table->setHorizontalHeaderLabels(QStringList(columnKeys.begin(), columnKeys.end()));
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { sortByColumn(column); });
    layout->addWidget(m_table);
    reload();
}

void RecordTableScreen::reload() {
    // Without a source, the table is simply empty.
    rows_ = source_ ? source_() : std::vector<Row>{};
    fill();
}

void RecordTableScreen::fill() {
    // Every item is rebuilt on each fill. Columns beyond a row's cells get empty text, and deleted
    // rows take the deleted text colour.
    m_table->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
        for (int c = 0; c < m_table->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(c < static_cast<int>(rows_[r].cells.size()) ? rows_[r].cells[c]
                                                                                          : QString());
            if (rows_[r].deleted) item->setForeground(DeletedMarks::text());
            m_table->setItem(r, c, item);
        }
    // Every column but the last (which takes the rest of the width) as wide as what it shows, so
    // that an address or a bundle identifier is not cut short.
    for (int c = 0; c + 1 < m_table->columnCount(); ++c) m_table->resizeColumnToContents(c);
}

namespace {

// Cells that both hold whole numbers compare by value ("9" before "10"), others as text.
bool CellLess(const QString& x, const QString& y) {
    // Whole numbers compare by value only when both cells parse. For example, "9" against "10"
    // gives 9 < 10, but "9" against "abc" compares as text.
    bool xNumber = false;
    bool yNumber = false;
    const qlonglong a = x.toLongLong(&xNumber);
    const qlonglong b = y.toLongLong(&yNumber);
    if (xNumber && yNumber) return a < b;
    return x < y;
}

}  // namespace

// A click on the column sorted last sorts it descending, and any other column sorts ascending. The
// stable sort keeps the earlier order among equal cells.
void RecordTableScreen::sortByColumn(int column) {
    const bool descending = column == identifier_;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        const QString x = column < static_cast<int>(a.cells.size()) ? a.cells[column] : QString();
        const QString y = column < static_cast<int>(b.cells.size()) ? b.cells[column] : QString();
        return descending ? CellLess(y, x) : CellLess(x, y);
    });
    identifier_ = column;
    // The reorder callback receives the records in the new order, so the shared lists follow what
    // the table shows.
    if (reorder_) {
        std::vector<std::shared_ptr<void>> order;
        order.reserve(rows_.size());
        for (const Row& row : rows_) order.push_back(row.record);
        reorder_(order);
    }
    fill();
}

// The beep flag is reset on every call. An empty search clears it and does nothing more.
void RecordTableScreen::find(const QString& text) {
    beeped_ = false;
    const QString needle = text.toLower();
    if (needle.isEmpty()) return;
    const int count = static_cast<int>(rows_.size());
    const int current = m_table->currentRow();
    const auto matches = [&](int i) { return matchName(needle, rows_[i]); };
    int found = -1;
    // With no current row the search runs from the top. Otherwise it runs after the current row
    // and then wraps up to and including that row: with 5 rows and current 3 it checks 4, then 0
    // to 3.
    if (current < 0) {
        for (int i = 0; i < count && found < 0; ++i)
            if (matches(i)) found = i;
    } else {
        for (int i = current + 1; i < count && found < 0; ++i)
            if (matches(i)) found = i;
        for (int i = 0; i <= current && i < count && found < 0; ++i)
            if (matches(i)) found = i;
    }
    if (found < 0) {
        beeped_ = true;
        QApplication::beep();
        return;
    }
    // The found row becomes the only selection, with its first cell current, and is scrolled into
    // view.
    m_table->clearSelection();
    m_table->setCurrentCell(found, 0);
    m_table->selectRow(found);
    m_table->scrollToItem(m_table->item(found, 0));
}

bool RecordTableScreen::matchName(const QString& text, const Row& record) {
    // Both sides are lowered, so the match ignores case. A row with empty search text never
    // matches.
    return !record.searched.isEmpty() && record.searched.toLower().contains(text.toLower());
}

namespace {

QString Text(const OptString& text) {
    return ToQString(text);
}

QString NameHeader() {
    return ToQString(LanguageConfig::sharedObject().colName());
}

QString Header(LanguageKey key) {
    return ToQString(LanguageConfig::sharedObject().text(key));
}

// A pointer to a const getter of T that returns an OptString. The list tables read every cell
// through one of these.
template <class T>
using TextField = const OptString& (T::*)() const;

// A further column of a list table: its header and the field it shows.
template <class T>
struct ListColumn {
    QString header;
    TextField<T> field;
};

// A table of the list's records, followed by those of the list of deleted ones where there is
// one: their row number, one named field, which find searches, and the further columns.
template <class T>
RecordTableScreen* ListTable(SharedList<T>& list, TextField<T> field, const char* name, QWidget* parent,
                             std::vector<ListColumn<T>> more = {}, SharedList<T>* deleted = nullptr) {
    // The headers are "#", the name column, and then the further columns in the order given.
    std::vector<QString> headers{QStringLiteral("#"), NameHeader()};
    for (const ListColumn<T>& column : more) headers.push_back(column.header);
    auto* screen = new RecordTableScreen(
        headers,
        [&list, field, more, deleted] {
            std::vector<RecordTableScreen::Row> rows;
            // Existing records come first and deleted ones follow. A missing deleted list is
            // skipped, and entries that are null are dropped.
            for (SharedList<T>* shown : {&list, deleted}) {
                if (!shown) continue;
                for (const auto& entry : shown->snapshot())
                    if (entry) {
                        std::vector<QString> cells{QString::number(entry->SlNo()), Text(((*entry).*field)())};
                        for (const ListColumn<T>& column : more)
                            cells.push_back(Text(((*entry).*(column.field))()));
                        // The named field is also the row's search text. The row is flagged
                        // deleted only when it came from the deleted list.
                        rows.push_back({cells, Text(((*entry).*field)()), entry, shown == deleted});
                    }
            }
            return rows;
        },
        parent,
        [&list, deleted](const std::vector<std::shared_ptr<void>>& records) {
            std::vector<std::shared_ptr<T>> order;
            order.reserve(records.size());
            for (const auto& entry : records) order.push_back(std::static_pointer_cast<T>(entry));
            list.reorder(order);
            if (deleted) deleted->reorder(order);
        });
    screen->setObjectName(QString::fromLatin1(name));
    return screen;
}

}  // namespace

// Applications have no deleted list, so every row shows in the normal colour.
RecordTableScreen* ApplicationViewController(BrimleyAppDelegate& record, QWidget* parent) {
    return ListTable(record.ApplicationContent, &Application::ApplicationName, "applicationView", parent,
                     {{Header(LanguageKey::colBundleIdentifier), &Application::BundleIdentifer},
                      {Header(LanguageKey::colVersion), &Application::BundleVersion},
                      {Header(LanguageKey::colSeller), &Application::Seller},
                      {Header(LanguageKey::colPurchaseDate), &Application::PurchaseDate}});
}

// The account table shows description, type and date, and appends the deleted accounts in the
// deleted colour.
RecordTableScreen* AccountViewController(BrimleyAppDelegate& record, QWidget* parent) {
    return ListTable(record.AccountContent, &Account::Username, "accountView", parent,
                     {{Header(LanguageKey::colDescription), &Account::AccountDescription},
                      {Header(LanguageKey::colAccountType), &Account::ClassName},
                      {Header(LanguageKey::colDate), &Account::CreatedDate}},
                     &record.DeletedAccount);
}

// User dictionary entries are named by their key, with a phrase column, and the deleted entries
// are appended.
RecordTableScreen* UserDataViewController(BrimleyAppDelegate& record, QWidget* parent) {
    return ListTable(record.UserDictContent, &DynamicDictionary::UserKey, "userDataView", parent,
                     {{Header(LanguageKey::colPhrase), &DynamicDictionary::Phrase}}, &record.DeletedUserDict);
}
