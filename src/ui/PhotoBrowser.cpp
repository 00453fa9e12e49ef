/*
 * Builds a browsable grid of a backup record's photos or videos, with thumbnails loaded off the
 * main thread. ThumbnailLoader runs one worker thread that takes path requests newest first and
 * reads each picture scaled to a thumbnail size. Encrypted pictures are read from memory, HEIF
 * through HeifPicture, and the rest through QImageReader. Each result is posted back to the main
 * thread through the dispatcher, guarded by a shared alive flag. MediaGridModel snapshots, sorts
 * and flags the record's items, requests each photo's thumbnail once and caches it, showing a
 * placeholder until it arrives; MediaGrid is the icon-mode view over it that opens items through
 * its open callback.
 */
#include "ui/PhotoBrowser.h"

#include "app/MainThreadDispatcher.h"
#include "common/AppPaths.h"
#include "common/HeifPicture.h"
#include "common/RandomAccessReader.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Photo.h"
#include "records/Video.h"
#include "ui/DeletedMarks.h"
#include "ui/PhotoViewer.h"
#include "ui/TitleAdapters.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>

#include <mutex>

// ---- ThumbnailLoader ----

namespace {

// Whether the file starts as a HEIF picture (the HEIC photos of iOS 11 and later), which the
// toolkit's readers do not know.
bool IsHeifFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened is not treated as HEIF and falls through to the generic reader.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    std::array<std::uint8_t, 32> start{};
    const qint64 got = file.read(reinterpret_cast<char*>(start.data()), static_cast<qint64>(start.size()));
    // A short read is checked with its real length; zero bytes or a read error of -1 give false.
    return got > 0 && HeifPicture::LooksLikeHeif(start.data(), static_cast<std::size_t>(got));
}

}  // namespace

// Paths are tried in this order: one registered in ReaderFiles is read wholly from memory, a HEIF
// file on disk goes to HeifPicture, and anything else goes to QImageReader. The size is the
// longest side wanted, and run scales again whatever comes back larger.
QImage ThumbnailLoader::ReadThumbnail(const QString& path, int size, ScanLimits* limits) {
    // An encrypted backup's picture: its reader decrypts it into memory, never onto the disk.
    if (const std::shared_ptr<RandomAccessReader> file = ReaderFiles::find(path.toStdString())) {
        // The cap applies to every registered file, not only HEIF ones, because the whole file is
        // read into memory first.
        if (file->size() > HeifPicture::kMaxFileBytes) return {};
        std::optional<Bytes> bytes = ReaderFiles::read(*file, 0, static_cast<std::size_t>(file->size()));
        if (!bytes) return {};
        if (HeifPicture::LooksLikeHeif(bytes->data(), bytes->size())) {
            const HeifPicture picture = HeifPicture::Decode(bytes->data(), bytes->size(), size, path.toStdString(), limits);
            if (picture.empty()) return {};
            // The QImage only wraps picture's RGBA buffer, four bytes per pixel, so copy() takes a
            // deep copy before picture is destroyed on return.
            return QImage(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                          QImage::Format_RGBA8888)
                .copy();
        }
        QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        // The buffer reads data in place, so data must outlive reader; both live to the end of
        // this block.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // For example, a 4032x3024 photo at size 128 is read as 128x96; a picture within the size
        // on both sides is read as it is and never enlarged.
        if (full.isValid() && (full.width() > size || full.height() > size))
            reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
        return reader.read();
    }
    if (IsHeifFile(path)) {
        // Decoded by libheif, within its bounds; a file it refuses gives an empty thumbnail (and
        // a line in the log), as an unreadable picture of any other kind does.
        const HeifPicture picture = HeifPicture::DecodeFile(path.toStdString(), size, limits);
        if (picture.empty()) return {};
        return QImage(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBA8888)
            .copy();
    }
    // Pictures are scaled as they are read, so a big photo never lands whole in memory.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > size || full.height() > size))
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    return reader.read();
}

// Centres the picture in a transparent pixmap of the frame's size, shrinking only what is too big.
// For example, a 96x128 picture in a 128x96 frame becomes 72x96 and is drawn at x = (128-72)/2 =
// 28, y = 0; a null picture gives the empty frame.
QPixmap ThumbnailLoader::Framed(const QImage& picture, QSize frame) {
    QPixmap framed(frame);
    framed.fill(Qt::transparent);
    if (picture.isNull()) return framed;
    const QImage fitted = picture.width() > frame.width() || picture.height() > frame.height()
                              ? picture.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : picture;
    QPainter painter(&framed);
    painter.drawImage(QPoint((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2), fitted);
    return framed;
}

// The worker thread starts running run as soon as the loader is built.
ThumbnailLoader::ThumbnailLoader(MainThreadDispatcher& dispatcher, int size, Limits limits)
    : dispatcher_(dispatcher), size_(size), limits_(std::move(limits)), worker_([this](std::stop_token stop) { run(stop); }) {}

// Stopping and waking lets a waiting worker leave its wait, and joining ensures no read is still
// under way. Clearing alive_ last makes callbacks already posted to the dispatcher, each holding
// its own copy of the pointer, do nothing once they run.
ThumbnailLoader::~ThumbnailLoader() {
    worker_.request_stop();
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    *alive_ = false;
}

void ThumbnailLoader::request(const QString& path, Done done) {
    {
        std::lock_guard lock(mutex_);
        // Pushing to the front while run pops from the front serves the newest request first.
        // Repeated paths are not merged here; the model asks only once per path.
        queue_.emplace_front(path, std::move(done));
    }
    wake_.notify_one();
}

int ThumbnailLoader::made() const {
    std::lock_guard lock(mutex_);
    // made_ counts every finished read, including those that gave a null image.
    return made_;
}

void ThumbnailLoader::run(std::stop_token stop) {
    for (;;) {
        std::pair<QString, Done> job;
        {
            std::unique_lock lock(mutex_);
            // The wait returns false only when a stop is requested with the queue empty; with jobs
            // left it returns true, and the check after the read ends the loop.
            if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // limits_ is called once per job, so each picture gets its own ScanLimits; with no
        // function set, the decoders get none.
        const std::shared_ptr<ScanLimits> limits = limits_ ? limits_() : nullptr;
        QImage image = ReadThumbnail(job.first, size_, limits.get());
        // Whichever path ReadThumbnail took, nothing larger than size_ on either side leaves the
        // worker.
        if (!image.isNull() && (image.width() > size_ || image.height() > size_))
            image = image.scaled(size_, size_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        {
            std::lock_guard lock(mutex_);
            ++made_;
        }
        // After a stop the finished image is dropped rather than posted.
        if (stop.stop_requested()) return;
        // The image goes by value into the posted call, so done runs on the main thread only while
        // the loader still exists.
        dispatcher_.post([alive = alive_, path = job.first, done = std::move(job.second), image] {
            if (*alive) done(path, image);
        });
    }
}

// ---- MediaGridModel ----

namespace {

// Cells are 4:3, so thumbnails and placeholders are 128x96.
constexpr int kThumbnail = 128;

QPixmap VideoPlaceholder() {
    QPixmap picture(kThumbnail, kThumbnail * 3 / 4);
    picture.fill(QColor(40, 48, 60));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(235, 235, 235));
    painter.setPen(Qt::NoPen);
    const int cx = picture.width() / 2;
    const int cy = picture.height() / 2;
    // On the 128x96 placeholder the centre is (64,48), giving a play triangle at (50,30), (50,66)
    // and (84,48).
    const QPoint triangle[] = {{cx - 14, cy - 18}, {cx - 14, cy + 18}, {cx + 20, cy}};
    painter.drawPolygon(triangle, 3);
    return picture;
}

QPixmap PhotoPlaceholder() {
    QPixmap picture(kThumbnail, kThumbnail * 3 / 4);
    picture.fill(QColor(225, 229, 235));
    return picture;
}

}  // namespace

MediaGridModel::MediaGridModel(BrimleyAppDelegate& record, Kind kind, ThumbnailLoader& thumbnails,
                               QObject* parent)
    : QAbstractListModel(parent),
      record_(record),
      kind_(kind),
      thumbnails_(thumbnails),
      placeholder_(kind == Kind::Videos ? VideoPlaceholder() : PhotoPlaceholder()) {}

namespace {

// One flag per item: whether it is one of the deleted ones.
template <class Item>
std::vector<char> DeletedFlags(const std::vector<std::shared_ptr<Item>>& items,
                               const std::vector<std::shared_ptr<Item>>& deleted) {
    // Items match by pointer, so a deleted entry counts only if it is the very same object as the
    // one in the full list.
    std::unordered_set<const Item*> known;
    for (const auto& item : deleted) known.insert(item.get());
    std::vector<char> flags;
    flags.reserve(items.size());
    for (const auto& item : items) flags.push_back(known.count(item.get()) ? 1 : 0);
    return flags;
}

}  // namespace

// For example, "IMG_9" comes before "IMG_10" because a one-digit run is shorter than a two-digit
// run, and "IMG" comes before "IMG_1" because it runs out first.
bool MediaGridModel::NameBefore(const QString& a, const QString& b) {
    // Runs of digits compare by their value, the rest letter by letter without case.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Leading zeros do not count: the longer run without them is the larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0')) ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0')) ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            // Two runs of equal length without leading zeros compare character by character in the
            // same order as their values.
            const int digits = QStringView(a).sliced(si, ei - si).compare(QStringView(b).sliced(sj, ej - sj));
            if (digits != 0) return digits < 0;
            i = ei;
            j = ej;
            continue;
        }
        // Letters are folded to one case a UTF-16 unit at a time.
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Names that differ only in case or leading zeros still stand in one fixed order.
    return a < b;
}

namespace {

// The grid's order: by the date taken (none after all dates), then by name.
template <class Item, class DateOf, class NameOf>
void SortForGrid(std::vector<std::shared_ptr<Item>>& items, DateOf dateOf, NameOf nameOf) {
    // Dates compare as text, which is in time order for a fixed-width form like the one takenAt
    // cuts. The stable sort keeps snapshot order only for items equal on every key.
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        const OptString da = dateOf(*a), db = dateOf(*b);
        // An item with a date comes before one without.
        if (da.has_value() != db.has_value()) return da.has_value();
        if (da && db && *da != *db) return *da < *db;
        return MediaGridModel::NameBefore(TitleAdapters::ToQString(nameOf(*a)), TitleAdapters::ToQString(nameOf(*b)));
    });
}

}  // namespace

void MediaGridModel::reload() {
    // The reset lets views drop their old rows; cache_ is kept, keyed by path, so a reload does
    // not read thumbnails again.
    beginResetModel();
    if (kind_ == Kind::Photos) {
        {
            // The photo snapshot is taken under dcimLocked; the video snapshot below is not taken
            // under it.
            std::lock_guard grid(record_.dcimLocked);
            photos_ = record_.AllPhotos.snapshot();
        }
        // Null entries go before sorting, which dereferences every item.
        std::erase(photos_, nullptr);
        SortForGrid(photos_, [](const Photo& p) { return p.DateTaken(); }, [](const Photo& p) { return p.PhotoName(); });
        // The flags are computed after sorting, so flag i belongs to row i.
        deleted_ = DeletedFlags(photos_, record_.DeletedPhotos.snapshot());
    } else {
        videos_ = record_._AllVideos.snapshot();
        std::erase(videos_, nullptr);
        // Videos get no date here, so they are ordered by name alone.
        SortForGrid(videos_, [](const Video&) { return OptString(); }, [](const Video& v) { return v.VideoName(); });
        deleted_ = DeletedFlags(videos_, record_.DeletedVideos.snapshot());
    }
    endResetModel();
}

int MediaGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(kind_ == Kind::Photos ? photos_.size() : videos_.size());
}

QString MediaGridModel::nameAt(int row) const {
    if (row < 0 || row >= rowCount()) return QString();
    return kind_ == Kind::Photos ? TitleAdapters::ToQString(photos_[row]->PhotoName())
                                 : TitleAdapters::ToQString(videos_[row]->VideoName());
}

QString MediaGridModel::pathAt(int row) const {
    if (row < 0 || row >= rowCount()) return QString();
    // Only photos have a path; a video's empty path makes data() return the placeholder without
    // asking the loader.
    return kind_ == Kind::Photos ? TitleAdapters::ToQString(photos_[row]->PhotoUrl())
                                 : QString();
}

bool MediaGridModel::deletedAt(int row) const {
    // deleted_ is checked against its own size, so any row it lacks reads as not deleted.
    return row >= 0 && static_cast<std::size_t>(row) < deleted_.size() && deleted_[static_cast<std::size_t>(row)];
}

QString MediaGridModel::takenAt(int row) const {
    if (kind_ != Kind::Photos || row < 0 || static_cast<std::size_t>(row) >= photos_.size()) return {};
    const OptString taken = photos_[static_cast<std::size_t>(row)]->DateTaken();
    // "2024-08-01 14:05:09" to the minute.
    return taken ? QString::fromStdString(*taken).left(16) : QString();
}

QString MediaGridModel::captionAt(int row) const {
    // The caption is the name, plus a second line when the viewer's detail for the item is not
    // empty.
    PhotoViewer::Item item{QString(), nameAt(row), takenAt(row), deletedAt(row)};
    const QString detail = PhotoViewer::DetailOf(item);
    return detail.isEmpty() ? item.name : item.name + QLatin1Char('\n') + detail;
}

bool MediaGridModel::checkedAt(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    return (kind_ == Kind::Photos ? photos_[row]->isChecked() : videos_[row]->isChecked()) != 0;
}

void MediaGridModel::setCheckedAt(int row, bool checked) {
    if (row < 0 || row >= rowCount()) return;
    if (kind_ == Kind::Photos)
        photos_[row]->setIsChecked(checked ? 1 : 0);
    else
        videos_[row]->setIsChecked(checked ? 1 : 0);
    const QModelIndex at = index(row);
    // Only the check role is announced, so views do not ask again for the thumbnail.
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

QVariant MediaGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return captionAt(row);
        case Qt::CheckStateRole:
            return checkedAt(row) ? Qt::Checked : Qt::Unchecked;
        case Qt::ForegroundRole:
            return deletedAt(row) ? QVariant(DeletedMarks::text()) : QVariant();
        case Qt::BackgroundRole:
            return deletedAt(row) ? QVariant(DeletedMarks::ground()) : QVariant();
        case Qt::DecorationRole: {
            const QString path = pathAt(row);
            if (path.isEmpty()) return placeholder_;
            if (auto it = cache_.constFind(path); it != cache_.constEnd()) return *it;
            // Asked once; the placeholder shows until the thumbnail arrives.
            cache_.insert(path, placeholder_);
            // The loader's callback must update the cache and emit signals; it runs on the main
            // thread through the dispatcher.
            auto* self = const_cast<MediaGridModel*>(this);
            thumbnails_.request(path, [self, path](const QString&, const QImage& image) {
                // A failed read leaves the placeholder in the cache, so that path is not asked for
                // again.
                if (image.isNull()) return;
                self->cache_.insert(path, ThumbnailLoader::Framed(image, self->placeholder_.size()));
                self->pictures_.insert(path);
                // All rows are scanned because rows may have moved since the request was made.
                for (int i = 0; i < self->rowCount(); ++i)
                    if (self->pathAt(i) == path) {
                        const QModelIndex changed = self->index(i);
                        emit self->dataChanged(changed, changed, {Qt::DecorationRole});
                    }
            });
            return placeholder_;
        }
        default:
            return {};
    }
}

bool MediaGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid()) return false;
    // Any value other than Qt::Checked, including PartiallyChecked, unchecks the item.
    setCheckedAt(index.row(), value.toInt() == Qt::Checked);
    // itemTicked is emitted on every call with the check role, even when the state did not change.
    emit itemTicked();
    return true;
}

Qt::ItemFlags MediaGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// ---- MediaGrid ----

namespace {

// Sizes every item to its grid cell (less a pixel at each side), whatever its thumbnail and
// name, so that the view's items, which take the size of the first, have room for any name
// that fits a cell.
class CellSizedItems : public QStyledItemDelegate {
public:
    explicit CellSizedItems(QListView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize cell = view_->gridSize();
        if (!cell.isValid()) return QStyledItemDelegate::sizeHint(option, index);
        // With the grid of 156x156 set in MediaGrid, every item is 154x154.
        return cell - QSize(2, 2);
    }

private:
    QListView* view_;
};

}  // namespace

MediaGrid::MediaGrid(MediaGridModel* model, QWidget* parent) : QListView(parent), model_(model) {
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setIconSize(QSize(kThumbnail, kThumbnail * 3 / 4));
    // Room below each picture for its name and the line of when it was taken.
    setGridSize(QSize(kThumbnail + 28, kThumbnail * 3 / 4 + 60));
    setSpacing(6);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The delegate is parented to the view, which therefore owns it.
    setItemDelegate(new CellSizedItems(this));
    setModel(model);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // open is an optional callback; when it is unset, a double click does nothing.
        if (index.isValid() && open) open(index.row());
    });
}

void MediaGrid::keyPressEvent(QKeyEvent* event) {
    // Return or Enter opens the current item; any other key, or Enter with no current item or no
    // handler, goes to the list view as usual.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() && open) {
        open(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

std::vector<int> MediaGrid::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
    // The selection gives its indexes in no set order, so rows are returned in ascending order.
    std::sort(rows.begin(), rows.end());
    return rows;
}
