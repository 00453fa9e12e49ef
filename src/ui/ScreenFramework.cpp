/*
 * Ties the shown lists to Qt widgets. RecordTableModel presents a TableRows to a QTableView,
 * putting a tick column in front when the rows carry ticks and mapping every other section back to
 * a data column through dataColumn. ListScreen builds the tool row, the splitter and the table,
 * and sends selection changes, header clicks, ticks and cell clicks to its own hooks. Its
 * background work hands each result back to the main thread, guarded against a screen that has
 * gone. SegmentedControl offers three filter choices, and DetailPage and ChatView show HTML
 * details, the latter in blocks counted back from the newest message.
 */
#include "ui/ScreenFramework.h"

#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "ui/DeletedMarks.h"
#include "ui/QtDispatcher.h"
#include "ui/TitleAdapters.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>

using TitleAdapters::ToQString;

// ---- RecordTableModel ----

void RecordTableModel::setRows(TableRows* rows) {
    // The model keeps only the pointer, inside a reset, so the view drops its cached counts and
    // reads every cell again from the new list.
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

// For a list changed in place, such as rows reordered by RowTable::sortBy: the pointer stays, the
// view rereads everything.
void RecordTableModel::reset() {
    beginResetModel();
    endResetModel();
}

void RecordTableModel::ticksChanged() {
    // The empty-list test also keeps the code from forming index(-1, 0) below; a negative
    // tickColumn() means there is no tick section to refresh.
    if (!rows_ || rows_->size() == 0 || tickColumn() < 0) return;
    // One signal spans the tick section of every row and names only the check-state role, so texts
    // are not read again.
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_->size()) - 1, 0), {Qt::CheckStateRole});
}

std::optional<std::size_t> RecordTableModel::dataColumn(int section) const {
    if (!rows_ || section < 0) return std::nullopt;
    // With ticks, section 0 is the tick box and data columns start one later: section 3 gives
    // column 2, section 0 gives none.
    const int first = rows_->hasTicks() ? 1 : 0;
    if (section < first) return std::nullopt;
    const auto column = static_cast<std::size_t>(section - first);
    if (column >= rows_->columns()) return std::nullopt;
    return column;
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !rows_) return 0;
    // The data columns plus one section for the ticks, when the rows carry them.
    return static_cast<int>(rows_->columns()) + (rows_->hasTicks() ? 1 : 0);
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    // Rows past the list's end answer nothing, which covers a view that still asks about rows of a
    // list just replaced.
    if (!rows_ || !index.isValid() || static_cast<std::size_t>(index.row()) >= rows_->size())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (index.column() == tickColumn()) {
        if (role == Qt::CheckStateRole) return rows_->ticked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    const auto column = dataColumn(index.column());
    if (!column) return {};
    switch (role) {
        case Qt::DisplayRole: {
            const OptString text = rows_->cell(row, *column);
            if (!text) return QString();
            // One line per row: a text with line breaks shows them as blanks.
            QString shown = QString::fromStdString(*text);
            shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
            return shown;
        }
        case Qt::ToolTipRole: {
            const OptString text = rows_->cell(row, *column);
            // A tooltip only for texts longer than 40 bytes (std::string size counts bytes, not
            // characters), so short cells show none.
            return text && text->size() > 40 ? QString::fromStdString(*text) : QVariant();
        }
        case Qt::ForegroundRole:
            // Deleted rows take the colour from DeletedMarks in every data column; other rows keep
            // the view's colour.
            if (rows_->deleted(row)) return DeletedMarks::text();
            return {};
        case Qt::TextAlignmentRole:
            // Number columns are right-aligned.
            if (rows_->numeric(*column)) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

bool RecordTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check state of the tick section can be set; the cells stay read-only.
    if (!rows_ || role != Qt::CheckStateRole || index.column() != tickColumn()) return false;
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= rows_->size()) return false;
    // Any value other than Qt::Checked, a partial check included, unticks the row.
    rows_->setTicked(row, value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Lets ListScreen clear its tick-all box after a single row changes.
    emit rowTicked(index.row());
    return true;
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == tickColumn()) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The tick section and sections past the last column get an empty title rather than no value.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !rows_) return {};
    const auto column = dataColumn(section);
    if (!column) return QString();
    return QString::fromStdString(rows_->header(*column));
}

// ---- SegmentedControl ----

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("segmentedControl"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // Three segments: 0 shows existing and deleted records, 1 existing only, 2 deleted only, as
    // retitle labels them.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        button->setCheckable(true);
        button->setProperty("segment", true);
        button->setFocusPolicy(Qt::StrongFocus);
        // The chosen segment is grey whether or not it has the focus: the focus ring only
        // changes the frame.
        button->setStyleSheet(QStringLiteral(
            "QToolButton { background: #ffffff; color: #1f2a36; border: 1px solid #b8c4cf; padding: 3px 8px; }"
            "QToolButton:hover { background: #eef2f5; }"
            "QToolButton:checked { background: #d3d8de; }"
            "QToolButton:focus { border: 2px solid #2ba0e1; padding: 2px 7px; }"));
        // The ids equal the indexes in buttons_, so checkedId answers the segment number.
        group_->addButton(button, i);
        row->addWidget(button);
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    // idClicked follows user clicks; setSelectedSegment checks a button through setChecked and
    // does not emit segmentChosen.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit segmentChosen(id); });
    retitle();
}

void SegmentedControl::retitle() {
    LanguageConfig& texts = LanguageConfig::sharedObject();
    const QString existing = ToQString(texts.ScanReportDialogWindowTableHeaderExisting());
    const QString deleted = ToQString(texts.ScanReportDialogWindowTableHeaderDeleted());
    buttons_[0]->setText(existing + QStringLiteral(" + ") + deleted);
    buttons_[1]->setText(existing);
    buttons_[2]->setText(deleted);
}

int SegmentedControl::selectedSegment() const {
    // -1 while no segment is checked, as after construction until setSelectedSegment.
    return group_->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment) {
    // Numbers outside 0 to 2 are ignored and leave the current choice.
    if (segment >= 0 && segment < 3) buttons_[static_cast<std::size_t>(segment)]->setChecked(true);
}

// ---- ListScreen ----

std::stop_source ListScreen::runInBackground(ScreenHost::Work work, std::function<void()> done) {
    // The host's runner does the work; done is wrapped with a QPointer so it is skipped once the
    // screen has been destroyed.
    if (host_.runExport) {
        QPointer<ListScreen> screen(this);
        return host_.runExport(std::move(work), [screen, done = std::move(done)] {
            if (screen && done) done();
        });
    }
    return runOwn(std::move(work), std::move(done));
}

std::stop_source ListScreen::runOwn(ScreenHost::Work work, std::function<void()> done) {
    // The result goes to the main thread through the window's dispatcher, whose lock orders the
    // hand-over; the guard, made and read on the main thread only, drops it when the screen has
    // gone (the screen joins this thread before it goes, and its own dispatcher after).
    MainThreadDispatcher* toMain = &dispatcher();
    auto screen = std::make_shared<const QPointer<ListScreen>>(this);
    // Each job gets its own thread in background_; done is posted after work returns whether or
    // not a stop was requested, so work should check the token itself.
    background_.emplace_back([toMain, screen, work = std::move(work), done = std::move(done)](std::stop_token stop) {
        work(stop);
        toMain->post([screen, done] {
            if (*screen && done) done();
        });
    });
    // The caller can ask this job to stop through the returned source.
    return background_.back().get_stop_source();
}

MainThreadDispatcher& ListScreen::dispatcher() {
    // The host's dispatcher is preferred; an own QtDispatcher is made only on first need and then
    // reused.
    if (host_.dispatcher) return *host_.dispatcher;
    if (!ownDispatcher_) ownDispatcher_ = std::make_unique<QtDispatcher>();
    return *ownDispatcher_;
}

ListScreen::ListScreen(ScreenHost host, const QString& objectName, QWidget* parent)
    : ResultsScreen(parent), host_(std::move(host)), record_(*host_.record) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 6);
    layout->setSpacing(6);
    tools_ = new QWidget(this);
    auto* tools = new QHBoxLayout(tools_);
    tools->setContentsMargins(0, 0, 0, 0);
    caption = new QLabel(tools_);
    caption->setObjectName(QStringLiteral("screenCaption"));
    caption->setProperty("dim", true);
    // A counter longer than the room beside the filter (a long language, large counts) takes a
    // second line rather than being cut.
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch 1 gives the caption all spare room in the tool row.
    tools->addWidget(caption, 1);
    layout->addWidget(tools_);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    m_table = new QTableView(splitter);
    m_table->setObjectName(QStringLiteral("m_table"));
    model = new RecordTableModel(m_table);
    m_table->setModel(model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setVisible(false);
    // Fixed row heights: a long list lays out without measuring every row.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setDefaultSectionSize(150);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    splitter->addWidget(m_table);
    layout->addWidget(splitter, 1);

    // The selection model exists only after setModel, so this connection must follow it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // A click on the tick section maps to no column and sorts nothing.
        if (const auto column = model->dataColumn(section)) headerClicked(*column);
    });
    connect(model, &RecordTableModel::rowTicked, this, [this](int row) {
        // Ticking a single row means not all are ticked any longer, so the tick-all box is
        // cleared.
        if (checkAll) checkAll->setChecked(false);
        rowTicked(static_cast<std::size_t>(row));
    });
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (const auto column = model->dataColumn(index.column()))
            cellClicked(static_cast<std::size_t>(index.row()), *column);
    });
}

void ListScreen::addSegments(int selected) {
    segmentedControl = new SegmentedControl(tools_);
    segmentedControl->setSelectedSegment(selected);
    // The segments come first in the tool row, before the caption.
    static_cast<QHBoxLayout*>(tools_->layout())->insertWidget(0, segmentedControl);
    // Tab reaches the filter before the list.
    QWidget::setTabOrder(segmentedControl->segment(2), m_table);
    connect(segmentedControl, &SegmentedControl::segmentChosen, this, [this](int segment) {
        // The host is told only whether the deleted-only segment was chosen.
        if (host_.filterChosen) host_.filterChosen(segment == 2);
        showSegment();
    });
}

void ListScreen::segmentsShowAll() {
    // Show all leaves an existing-only choice as it is and only turns deleted-only into both
    // kinds.
    if (segmentedControl->selectedSegment() == 2) segmentedControl->setSelectedSegment(0);
    showSegment();
}

void ListScreen::segmentsShowDeleted() {
    segmentedControl->setSelectedSegment(2);
    showSegment();
}

void ListScreen::addTickAll(bool withText) {
    checkAll = new QCheckBox(tools_);
    checkAll->setObjectName(QStringLiteral("checkAll"));
    if (withText) checkAll->setText(ToQString(LanguageConfig::sharedObject().CommonSelect()));
    auto* tools = static_cast<QHBoxLayout*>(tools_->layout());
    // With segments the order becomes segments, 12 px gap, tick-all box, caption, since the
    // spacing is inserted at the same place and pushes the box right; without segments a zero gap
    // goes first.
    tools->insertWidget(segmentedControl ? 1 : 0, checkAll);
    tools->insertSpacing(segmentedControl ? 1 : 0, segmentedControl ? 12 : 0);
    QWidget::setTabOrder(checkAll, m_table);
    connect(checkAll, &QCheckBox::clicked, this, [this](bool on) { tickAll(on); });
}

void ListScreen::tickAll(bool on) {
    checkAllClicked(on);
    // The list keeps showing what the search field says; the ticks may reach records that the
    // search hides, and the count line then says how many are ticked and how many shown.
    const QString text = host_.searchText ? host_.searchText() : QString();
    // Without search text, a screen that takes no find, or any rows, the ticks alone are enough.
    if (text.isEmpty() || !respondsToFind() || !model->rows()) return;
    // Counted before find narrows the list again: with 120 rows whole and 30 left by the search
    // the note reads "120 ticked, 30 shown".
    const std::size_t whole = model->rows()->size();
    find(text);
    const std::size_t shown = model->rows() ? model->rows()->size() : 0;
    // Unticking, or a search that hides nothing, adds no note.
    if (!on || shown >= whole) return;
    const std::string note = FillPlaceholders(
        LanguageConfig::sharedObject().ListTickedAndShown().value_or("{0} ticked, {1} shown"),
        {std::to_string(whole), std::to_string(shown)});
    // The note is joined to the counter find has written, after a middle dot.
    caption->setText(caption->text().isEmpty() ? QString::fromStdString(note)
                                               : caption->text() + QStringLiteral(" · ") + QString::fromStdString(note));
}

void ListScreen::setDetail(QWidget* detail, int width) {
    splitter->addWidget(detail);
    // List and detail share spare width 3 to 2, starting at 600 px for the list and the given
    // width for the detail.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({600, width});
}

std::optional<std::size_t> ListScreen::selectedRow() const {
    // Single selection: the first selected row is the only one.
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(rows.front().row());
}

void ListScreen::selectRow(std::size_t row) {
    // A row past the end is ignored and the selection stays.
    if (row >= static_cast<std::size_t>(model->rowCount())) return;
    // selecting_ keeps selectionChanged quiet while the selection is rebuilt, so showDetailOf runs
    // once, after the scroll.
    selecting_ = true;
    m_table->selectionModel()->clearSelection();
    const QModelIndex index = model->index(static_cast<int>(row), 0);
    m_table->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(index);
    selecting_ = false;
    showDetailOf(row);
}

void ListScreen::refreshIndexpath() {
    if (model->rowCount() > 0) {
        // After a new list the first row is selected and shown; an empty list clears the index and
        // the detail.
        selectRowIndexPath = 0;
        selectRow(0);
    } else {
        selectRowIndexPath.reset();
        clearDetail();
    }
}

void ListScreen::selectionChanged() {
    if (selecting_) return;
    if (const auto row = selectedRow())
        showDetailOf(*row);
    else
        clearDetail();
}

void ListScreen::setCaption(std::optional<LanguageKey> format, std::size_t shownDeleted,
                            std::size_t deleted, std::size_t shownExisting, std::size_t existing) {
    if (!format) {
        caption->clear();
        return;
    }
    // A format missing from the language config leaves an empty caption; {0} to {3} take shown
    // deleted, deleted, shown existing, existing in that order.
    const OptString text = LanguageConfig::sharedObject().text(*format);
    caption->setText(QString::fromStdString(FillPlaceholders(
        text.value_or(""), {std::to_string(shownDeleted), std::to_string(deleted),
                            std::to_string(shownExisting), std::to_string(existing)})));
}

void ListScreen::beep() {
    // beeped_ remembers that the screen has beeped.
    beeped_ = true;
    QApplication::beep();
}

void ListScreen::clickHeader(const std::string& id) {
    const int first = model->tickColumn() == 0 ? 1 : 0;
    if (!model->rows()) return;
    for (std::size_t c = 0; c < model->rows()->columns(); ++c)
        if (model->rows()->identifier(c) == id) {
            // Emitting the header's signal sends the click down the same path as a user click,
            // through the connection made in the constructor.
            emit m_table->horizontalHeader()->sectionClicked(static_cast<int>(c) + first);
            return;
        }
}

void ListScreen::showSortIndicator(std::size_t column, bool ascending) {
    // Data column 0 sits in section 1 when a tick section leads.
    const int first = model->tickColumn() == 0 ? 1 : 0;
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    m_table->horizontalHeader()->setSortIndicator(static_cast<int>(column) + first,
                                                  ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ListScreen::allowColumnReordering(bool allow) {
    m_table->horizontalHeader()->setSectionsMovable(allow);
}

// Works on any table and model pair: with ticks and a text and a number column the sections become
// 30, 170 and 64 px wide.
void ListScreen::setTableOf(QTableView* table, RecordTableModel* tableModel, TableRows* rows) {
    tableModel->setRows(rows);
    QHeaderView* header = table->horizontalHeader();
    int section = 0;
    if (tableModel->tickColumn() == 0) {
        // The tick section keeps its width; the others can still be dragged.
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->resizeSection(0, 30);
        ++section;
    }
    for (std::size_t column = 0; rows && column < rows->columns(); ++column, ++section)
        header->resizeSection(section, rows->numeric(column) ? 64 : 170);
}

// ---- DetailPage ----

DetailPage::DetailPage(std::function<void(const QString&)> openAddress, QWidget* parent)
    : QTextBrowser(parent) {
    setObjectName(QStringLiteral("webView"));
    // The browser follows no link itself; anchorClicked hands the address to openAddress.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, [open = std::move(openAddress)](const QUrl& url) {
        if (open) open(url.toString());
    });
}

void DetailPage::loadHTMLString(const std::string& html) {
    // The HTML is kept so pictureArrived can set it again.
    page_ = html;
    setHtml(QString::fromStdString(html));
}

QVariant DetailPage::loadResource(int type, const QUrl& name) {
    // Images in the thumbnail scheme come from the thumbnail callback; a null image gets a grey 4
    // to 3 placeholder kThumbnailSide wide.
    if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("torvane-thumbnail")) {
        const QImage picture = thumbnail ? thumbnail(name) : QImage();
        if (!picture.isNull()) return picture;
        // Its place, kept while the picture is made.
        QImage waiting(kThumbnailSide, kThumbnailSide * 3 / 4, QImage::Format_RGB32);
        waiting.fill(QColor(0xdd, 0xdd, 0xdd));
        return waiting;
    }
    return QTextBrowser::loadResource(type, name);
}

void DetailPage::pictureArrived() {
    // The document keeps the pictures it loaded: the page is set again, at the same place.
    const int at = verticalScrollBar()->value();
    setHtml(QString::fromStdString(page_));
    verticalScrollBar()->setValue(at);
}

ChatView::ChatView(std::function<void(const QString&)> openAddress, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 0);
    olderButton = new QPushButton(this);
    olderButton->setObjectName(QStringLiteral("olderMessages"));
    newerButton = new QPushButton(this);
    newerButton->setObjectName(QStringLiteral("newerMessages"));
    bar->addWidget(olderButton);
    bar->addStretch();
    bar->addWidget(newerButton);
    layout->addLayout(bar);
    page = new DetailPage(std::move(openAddress), this);
    layout->addWidget(page, 1);
    connect(olderButton, &QPushButton::clicked, this, [this] { older(); });
    connect(newerButton, &QPushButton::clicked, this, [this] { newer(); });
    // Both buttons stay hidden until draw shows the ones with messages to reach.
    olderButton->hide();
    newerButton->hide();
}

std::pair<std::size_t, std::size_t> ChatView::shownRange() const {
    // A blockSize of zero counts as 1 so the range still moves.
    const std::size_t size = std::max<std::size_t>(blockSize, 1);
    // Blocks are counted back from the newest: with 250 messages in blocks of 100, block 0 is
    // [150, 250), block 1 [50, 150), block 2 [0, 50); block 3 starts at 300, past the count, and
    // gives {0, 0}.
    const std::size_t newest = block_ * size;
    if (newest >= count_) return {0, 0};
    const std::size_t end = count_ - newest;
    return {end > size ? end - size : 0, end};
}

void ChatView::show(std::size_t count, PageOf page) {
    count_ = count;
    block_ = 0;
    pageOf_ = std::move(page);
    draw(false);
}

void ChatView::older() {
    // The oldest block is the one reaching index 0; going further is refused.
    if (shownRange().first == 0) return;
    ++block_;
    // The page goes on where the newer block began: its end is next to it.
    draw(true);
}

void ChatView::newer() {
    if (block_ == 0) return;
    --block_;
    draw(false);
}

void ChatView::draw(bool atEnd) {
    const auto [begin, end] = shownRange();
    // No messages or no page function shows an empty page.
    page->loadHTMLString(count_ && pageOf_ ? pageOf_(begin, end) : std::string());
    LanguageConfig& texts = LanguageConfig::sharedObject();
    olderButton->setText(QString::fromStdString(FillPlaceholders(
        texts.ChatPageOlderMessages().value_or("Show older messages ({0} more)"), {std::to_string(begin)})));
    newerButton->setText(QString::fromStdString(FillPlaceholders(
        texts.ChatPageNewerMessages().value_or("Show newer messages ({0} more)"), {std::to_string(count_ - end)})));
    olderButton->setVisible(begin > 0);
    newerButton->setVisible(end < count_);
    // Only for older blocks the cursor goes to the end, next to the block that was shown before.
    if (atEnd) page->moveCursor(QTextCursor::End);
}
