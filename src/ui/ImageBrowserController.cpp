/*
 * Shows picture files as a zoomable, reorderable icon grid and exports the scan's photos into a
 * folder. openFiles starts a jthread that gathers items into _importedImages under importedMutex_,
 * then posts updateDatasource to the main thread, which appends them to _images and resets the
 * model. ImageBrowserModel reads the items only through the controller's count and item accessors,
 * asks for each thumbnail the first time it is shown, and caches it by path. Drags carry row
 * numbers that moveItemsAtIndexes applies. Work posted back from either thread first checks the
 * shared alive_ flag, which the destructor clears before joining both threads.
 */
#include "ui/ImageBrowserController.h"

#include "app/MainThreadDispatcher.h"
#include "common/Log.h"
#include "config/LanguageConfig.h"
#include "export/MediaExporter.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Photo.h"
#include "records/Video.h"
#include "ui/PhotoBrowser.h"
#include "ui/TitleAdapters.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace {

// Items moved inside the view travel as their row numbers under a type of our own, so that
// nothing dragged in from elsewhere is ever taken.
constexpr const char* kRowsMimeType = "application/x-torvane-browser-rows";
// Thumbnail width in pixels, and the zoom slider's starting value; heights are 3/4 of widths, so
// 128 gives 128×96.
constexpr int kThumbnail = 128;

}  // namespace

// ---- ImageBrowserModel ----

ImageBrowserModel::ImageBrowserModel(ImageBrowserController& controller, ThumbnailLoader& thumbnails)
    : QAbstractListModel(&controller), controller_(controller), thumbnails_(thumbnails) {}

int ImageBrowserModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows, so any valid parent has none.
    return parent.isValid() ? 0 : controller_.numberOfItemsInImageBrowser();
}

QVariant ImageBrowserModel::data(const QModelIndex& index, int role) const {
    // The controller returns null for a row outside _images, and every role then yields an empty
    // value.
    const myImageObject* item = controller_.imageBrowserItemAtIndex(index.row());
    if (!item) return {};
    const QString& path = item->imageRepresentation();
    if (role == Qt::DisplayRole) return QFileInfo(path).fileName();
    if (role == Qt::ToolTipRole) return path;
    // An icon, not a picture: the view fits it into its icon size, which the zoom sets, and a
    // portrait picture, framed like a landscape one, never reaches down over its name.
    if (role == Qt::DecorationRole) {
        // Icons are cached by path, so an item moved to another row keeps its thumbnail without a
        // new request.
        if (auto it = cache_.constFind(path); it != cache_.constEnd()) return QIcon(*it);
        // data() is const, hence the cast; the QPointer lets the callback see that the model was
        // destroyed before the thumbnail came back.
        QPointer<ImageBrowserModel> self(const_cast<ImageBrowserModel*>(this));
        thumbnails_.request(path, [self, path](const QString&, const QImage& thumbnail) {
            // A null thumbnail is not cached, so a later call for that path requests it again
            // while the blank stays shown.
            if (!self || thumbnail.isNull()) return;
            self->cache_.insert(path, ThumbnailLoader::Framed(thumbnail, QSize(kThumbnail, kThumbnail * 3 / 4)));
            const int rows = self->rowCount();
            // Which row shows the path is not looked up, so every row is marked changed; with no
            // rows nothing is emitted.
            if (rows > 0) emit self->dataChanged(self->index(0), self->index(rows - 1), {Qt::DecorationRole});
        });
        // Until the thumbnail is made, a blank of its size keeps the grid's cells in shape.
        QPixmap blank(kThumbnail, kThumbnail * 3 / 4);
        blank.fill(QColor(225, 229, 235));
        return QIcon(blank);
    }
    return {};
}

Qt::ItemFlags ImageBrowserModel::flags(const QModelIndex& index) const {
    // The root accepts drops too, so items can be dropped on the empty space after the last one.
    const Qt::ItemFlags base = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
    return index.isValid() ? base | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : base;
}

Qt::DropActions ImageBrowserModel::supportedDropActions() const {
    // Only moves are accepted; with the private MIME type this limits drops to reordering inside
    // the view.
    return Qt::MoveAction;
}

QStringList ImageBrowserModel::mimeTypes() const {
    return {QString::fromLatin1(kRowsMimeType)};
}

QMimeData* ImageBrowserModel::mimeData(const QModelIndexList& indexes) const {
    QStringList rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid()) rows << QString::number(index.row());
    auto* data = new QMimeData;
    // Rows are joined as Latin-1 text, e.g. rows 4, 1 and 7 become "4,1,7"; invalid indexes were
    // skipped above.
    data->setData(QString::fromLatin1(kRowsMimeType), rows.join(QLatin1Char(',')).toLatin1());
    return data;
}

bool ImageBrowserModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                        const QModelIndex&) const {
    return data && action == Qt::MoveAction && data->hasFormat(QString::fromLatin1(kRowsMimeType));
}

bool ImageBrowserModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    std::vector<int> rows;
    // Parts that are not numbers are dropped; order and duplicates are left to moveItemsAtIndexes,
    // which sorts and dedupes them.
    for (const QString& part : QString::fromLatin1(data->data(QString::fromLatin1(kRowsMimeType))).split(QLatin1Char(','))) {
        bool ok = false;
        const int at = part.toInt(&ok);
        if (ok) rows.push_back(at);
    }
    int destination = row;
    // A row of -1 means the drop fell on an item or outside the items: on an item the moved ones
    // go before it, elsewhere after the last.
    if (destination < 0) destination = parent.isValid() ? parent.row() : rowCount();
    // Taken out and put back here, so the view must not remove anything afterwards.
    controller_.moveItemsAtIndexes(std::move(rows), destination);
    return false;
}

bool ImageBrowserModel::removeRows(int, int, const QModelIndex&) {
    // Refusing removal here and returning false from dropMimeData keep the view from deleting rows
    // that the controller has already moved.
    return false;
}

void ImageBrowserModel::reload() {
    // A full reset rather than per-row signals: the view asks again for every row and its
    // selection is dropped.
    beginResetModel();
    endResetModel();
}

// ---- ImageBrowserController ----

ImageBrowserController::ImageBrowserController(BrimleyAppDelegate& record, MainThreadDispatcher& dispatcher,
                                               const QString& workingFolder, QWidget* parent)
    : SmallDialog(parent, "ImageBrowserController"),
      record_(record),
      dispatcher_(dispatcher),
      workingFolder_(workingFolder),
      thumbnails_(std::make_unique<ThumbnailLoader>(dispatcher, kThumbnail, [&record] { return record.scanLimits.get(); })) {
    setWindowTitle(QStringLiteral("Torvane"));
    auto* layout = new QVBoxLayout(this);
    _imageBrowser = new QListView(this);
    _imageBrowser->setObjectName(QStringLiteral("_imageBrowser"));
    _imageBrowser->setViewMode(QListView::IconMode);
    _imageBrowser->setResizeMode(QListView::Adjust);
    _imageBrowser->setMovement(QListView::Snap);
    _imageBrowser->setWordWrap(true);
    _imageBrowser->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // InternalMove with a default move action routes every drag within the view to the model's
    // drop methods.
    _imageBrowser->setDragDropMode(QAbstractItemView::InternalMove);
    _imageBrowser->setDefaultDropAction(Qt::MoveAction);
    model_ = new ImageBrowserModel(*this, *thumbnails_);
    _imageBrowser->setModel(model_);
    zoomSlider = new QSlider(Qt::Horizontal, this);
    zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    // Widths from 32 to 256 pixels; zoomSliderDidChange derives the icon height and the cell size
    // from the width.
    zoomSlider->setRange(32, 256);
    zoomSlider->setMaximumWidth(200);
    connect(zoomSlider, &QSlider::valueChanged, this, [this](int value) { zoomSliderDidChange(value); });
    btnExport = new QPushButton(TitleAdapters::ToQString(LanguageConfig::sharedObject().CommonExport()), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    connect(btnExport, &QPushButton::clicked, this, [this] { ExportPhotoClicked(); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(zoomSlider);
    bottom->addStretch();
    bottom->addWidget(btnExport);
    layout->addWidget(_imageBrowser, 1);
    layout->addLayout(bottom);
    zoomSlider->setValue(kThumbnail);
    // Called directly as well, so the sizes are set even when setValue emits no change.
    zoomSliderDidChange(kThumbnail);
    resize(760, 560);
}

ImageBrowserController::~ImageBrowserController() {
    // Cleared first, so callbacks already posted to the dispatcher do nothing once this object is
    // gone; each holds its own shared_ptr to the flag.
    alive_->store(false);
    loader_.request_stop();
    exporter_.request_stop();
    // Joining waits until a listing or a copy in progress sees the stop request, which both check
    // between entries.
    if (loader_.joinable()) loader_.join();
    if (exporter_.joinable()) exporter_.join();
}

QStringList ImageBrowserController::chooseFiles() const {
    QStringList entries;
    // The scan's photos and videos, existing and deleted, where the backup keeps them.
    const auto add = [&](const OptString& path) {
        if (path && !path->empty()) entries << QString::fromStdString(*path);
    };
    // isVideo picks the record's two video lists instead of its two photo lists.
    if (isVideo) {
        for (const auto* list : {&record_.AllVideosContent, &record_.AllDeletedVideos})
            for (const auto& video : list->snapshot()) add(video->VideoUrl());
    } else {
        for (const auto* list : {&record_.AllPhotosContent, &record_.AllDeletedPhotos})
            for (const auto& photo : list->snapshot()) add(photo->PhotoUrl());
    }
    // Only with no path in the record does the chooser fall back to the working folder.
    if (!entries.isEmpty()) return entries;
    const QString start = QDir(workingFolder_).filePath(isVideo ? QStringLiteral("Videos") : QStringLiteral("Photos"));
    if (workingFolder_.isEmpty()) return entries;
    // Entries come sorted by name, folders included; the loader passes recursive false, so a
    // folder listed here is expanded only one level.
    for (const QFileInfo& entry : QDir(start).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        entries << entry.absoluteFilePath();
    return entries;
}

void ImageBrowserController::openFiles() {
    _images.clear();
    {
        std::lock_guard lock(importedMutex_);
        _importedImages.clear();
    }
    model_->reload();
    // The chosen list is stored into the current mode's list, so a later opening reuses it instead
    // of asking the record again.
    QStringList& files = isVideo ? videoURLs : urls;
    if (files.isEmpty()) files = chooseFiles();
    if (urls.isEmpty() && videoURLs.isEmpty()) return;
    isOpened = true;
    // One loader at a time: a new opening replaces the one still listing.
    loader_.request_stop();
    if (loader_.joinable()) loader_.join();
    // Set on the main thread before the thread starts, so loading() stays true until the posted
    // updateDatasource has run.
    loading_ = true;
    // The paths are copied into the thread, so later edits to urls or videoURLs don't reach it.
    loader_ = std::jthread([this, paths = files](std::stop_token stop) { addImagesWithPaths(paths, stop); });
}

void ImageBrowserController::addImagesWithPaths(const QStringList& paths, std::stop_token stop) {
    for (const QString& path : paths) {
        if (stop.stop_requested()) break;
        addImagesWithPath(path, false, stop);
    }
    // Posted even after a stop, so the items gathered so far are shown and loading_ clears; alive
    // is a copy of the shared flag and outlives this object.
    dispatcher_.post([this, alive = alive_] {
        if (!alive->load()) return;
        updateDatasource();
        loading_ = false;
    });
}

void ImageBrowserController::addImagesWithPath(const QString& path, bool recursive, std::stop_token stop) {
    const QFileInfo info(path);
    // A path that is not a folder, including one that doesn't exist, becomes one item; nothing
    // checks that it is a picture.
    if (info.isDir()) {
        for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (stop.stop_requested()) return;
            if (recursive && entry.isDir())
                addImagesWithPath(entry.absoluteFilePath(), true, stop);
            else
                addAnImageWithPath(entry.absoluteFilePath());
        }
        return;
    }
    addAnImageWithPath(path);
}

void ImageBrowserController::addAnImageWithPath(const QString& path) {
    myImageObject item;
    item.setPath(path);
    // Taken per item; updateDatasource takes the same mutex to drain the list on the main thread.
    std::lock_guard lock(importedMutex_);
    _importedImages.push_back(std::move(item));
}

void ImageBrowserController::updateDatasource() {
    {
        std::lock_guard lock(importedMutex_);
        // Appended, not replaced: items already shown stay ahead of the new ones.
        _images.insert(_images.end(), _importedImages.begin(), _importedImages.end());
        _importedImages.clear();
    }
    model_->reload();
}

int ImageBrowserController::numberOfItemsInImageBrowser() const {
    return static_cast<int>(_images.size());
}

const myImageObject* ImageBrowserController::imageBrowserItemAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(_images.size())) return nullptr;
    return &_images[static_cast<std::size_t>(index)];
}

bool ImageBrowserController::moveItemsAtIndexes(std::vector<int> indexes, int destination) {
    const int count = static_cast<int>(_images.size());
    std::sort(indexes.begin(), indexes.end());
    // Sorted and deduplicated, so each item moves once and the loop below can walk from the
    // highest index down.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty()) return true;
    // Any out-of-range index or destination returns false before anything is changed.
    if (indexes.front() < 0 || indexes.back() >= count || destination < 0 || destination > count) return false;
    std::vector<myImageObject> moved;
    // Example with A B C D E, indexes {1,3}, destination 4 (before E): removing D, whose index 3
    // is below 4, makes it 3; removing B, index 1 below 3, makes it 2; A C E then gets B D at 2,
    // giving A C B D E.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < destination) --destination;
        // Inserted at the front while walking backward, so moved keeps the items' original order.
        moved.insert(moved.begin(), _images[static_cast<std::size_t>(*it)]);
        _images.erase(_images.begin() + *it);
    }
    _images.insert(_images.begin() + destination, moved.begin(), moved.end());
    model_->reload();
    return true;
}

void ImageBrowserController::zoomSliderDidChange(int value) {
    _imageBrowser->setIconSize(QSize(value, value * 3 / 4));
    // For 128: icons 128×96 in cells 152×136, the extra room holding the wrapped name.
    _imageBrowser->setGridSize(QSize(value + 24, value * 3 / 4 + 40));
    _imageBrowser->viewport()->update();
}

void ImageBrowserController::RemoveCache() {
    if (!urls.isEmpty()) urls.clear();
}

void ImageBrowserController::ExportPhotoClicked() {
    const QString folder = QFileDialog::getExistingDirectory(this, TitleAdapters::ToQString(LanguageConfig::sharedObject().PanelChoosePhotosFolder().value_or("Choose a Directory to Export Photos")),
                                                             QDir::homePath());
    // Cancelling gives an empty path and exports nothing; no done callback is passed, so the count
    // is dropped.
    if (!folder.isEmpty()) SavePanelExportPhotoDismissed(folder);
}

void ImageBrowserController::SavePanelExportPhotoDismissed(const QString& folder, std::function<void(int)> done) {
    std::vector<std::string> sources;
    // Paths are read on the calling thread from a snapshot of record_.Photos; photos without a
    // path are skipped.
    for (const auto& photo : record_.Photos.snapshot())
        if (photo && photo->PhotoUrl()) sources.push_back(*photo->PhotoUrl());
    // A new export first stops and waits for any export still running.
    exporter_.request_stop();
    if (exporter_.joinable()) exporter_.join();
    exporter_ = std::jthread([this, folder = folder.toStdString(), sources = std::move(sources),
                              done = std::move(done)](std::stop_token stop) {
        int counter = 1;
        int copied = 0;
        for (const std::string& source : sources) {
            if (stop.stop_requested()) break;
            std::error_code error;
            // Files that are missing or not regular files are skipped without taking a number.
            if (!std::filesystem::is_regular_file(source, error)) continue;
            const std::string target = folder + "/IMG_" + std::to_string(counter) + ".jpg";
            // The number advances before the copy, so a failed copy leaves a gap: with sources a,
            // b, c and b failing, IMG_1 and IMG_3 are written and no IMG_2.
            ++counter;
            if (MediaExporter::CopyFileWithoutReplacing(source, target, stop) == ExportStatus::Written) ++copied;
            else
                Log::Error("photo browser: " + source + " was not copied to " + target);
        }
        // done runs on the main thread, and only while this window still exists.
        dispatcher_.post([alive = alive_, copied, done] {
            if (alive->load() && done) done(copied);
        });
    });
}
