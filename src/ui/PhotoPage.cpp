// The photo and video page: the grids' reloads, the caption, the tick-all box, and the copies of
// the photos and videos into a folder.
#include "ui/MainMenu.h"

#include "app/MainThreadDispatcher.h"
#include "app/PhotoBrowserLists.h"
#include "common/Log.h"
#include "config/LanguageConfig.h"
#include "export/MediaExporter.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Photo.h"
#include "records/Video.h"
#include "ui/Dialogs.h"
#include "ui/NamedWidgets.h"
#include "ui/PhotoBrowser.h"
#include "ui/PhotoViewer.h"
#include "ui/TitleAdapters.h"

#include <QUrl>

#include <set>

using NamedWidgets::Texts;
using TitleAdapters::ToQString;

// ---- The photo and video grids ----

void MainMenu::reloadGrids() {
    photoModel_->reload();
    videoModel_->reload();
}

void MainMenu::openPhoto(int row) {
    if (row < 0 || row >= photoModel_->rowCount()) return;
    // The viewer steps through the photos in the grid's order.
    std::vector<PhotoViewer::Item> items;
    items.reserve(static_cast<std::size_t>(photoModel_->rowCount()));
    for (int i = 0; i < photoModel_->rowCount(); ++i)
        items.push_back({photoModel_->pathAt(i), photoModel_->nameAt(i), photoModel_->takenAt(i), photoModel_->deletedAt(i)});
    openSingle<PhotoViewer>(photoViewer, std::move(items), row, dispatcher_, this);
}

void MainMenu::updateDatasource() {
    // Many calls come while photos are copied: one reload serves them all.
    if (gridReloadPending_) return;
    gridReloadPending_ = true;
    QTimer::singleShot(150, this, [this] {
        gridReloadPending_ = false;
        reloadGrids();
    });
}

void MainMenu::updatePhotosUI() {
    // The lists are snapshots; the window never waits for a flag held by the scan.
    PhotoBrowserLists::updatePhotos(record_, record_.onlyRecovered);
    showPhotoCaption();
    updateDatasource();
}

namespace {

// How many of the items a grid shows are deleted, and how many exist.
template <class Item>
std::pair<std::size_t, std::size_t> ShownCounts(const SharedList<Item>& shown, const SharedList<Item>& deleted) {
    const auto deletedItems = deleted.snapshot();
    std::set<const Item*> isDeleted;
    for (const auto& item : deletedItems) isDeleted.insert(item.get());
    std::pair<std::size_t, std::size_t> counts;
    for (const auto& item : shown.snapshot()) ++(isDeleted.count(item.get()) ? counts.first : counts.second);
    return counts;
}

}  // namespace

void MainMenu::showPhotoCaption() {
    // The caption counts what the grid shows: with only deleted items shown, no existing one.
    const bool videos = scrollViewPhoto3->isHidden() && !scrollViewVideo->isHidden();
    const auto [shownDeleted, shownExisting] = videos ? ShownCounts(record_._AllVideos, record_.DeletedVideos)
                                                      : ShownCounts(record_.AllPhotos, record_.DeletedPhotos);
    LanguageConfig& texts = LanguageConfig::sharedObject();
    // While the scan runs, the photo library may yet tell of a copy listed as existing that it
    // was deleted: the caption counts what was found, and tells them apart once the scan ends.
    if (scanControlsShown_) {
        const OptString soFar = videos ? texts.PhotosListViewFoundSoFarVideos() : texts.PhotosListViewFoundSoFarPhoto();
        lblPhotoCaption->setText(QString::fromStdString(
            FillPlaceholders(soFar.value_or(""), {std::to_string(shownDeleted + shownExisting)})));
        return;
    }
    const OptString format = videos ? texts.PhotosListViewShowingXYDeletedItemsAndXYExistingItemsVideos()
                                    : texts.PhotosListViewShowingXYDeletedItemsAndXYExistingItemsPhoto();
    const std::int32_t deleted = videos ? record_.DeletedVideosCount.load() : record_.DeletedPhotosCount.load();
    const std::int32_t existing = videos ? record_.VideosCount.load() : record_.PhotosCount.load();
    lblPhotoCaption->setText(QString::fromStdString(FillPlaceholders(
        format.value_or(""), {std::to_string(shownDeleted), std::to_string(deleted), std::to_string(shownExisting),
                              std::to_string(existing)})));
}

void MainMenu::tickAllCameraPhoto(bool on) {
    MediaGridModel* model = nullptr;
    if (!scrollViewPhoto3->isHidden())
        model = photoModel_;
    else if (!scrollViewVideo->isHidden())
        model = videoModel_;
    if (!model) return;
    for (int row = 0; row < model->rowCount(); ++row) model->setCheckedAt(row, on);
}

void MainMenu::updatePhotosSelections() {
    for (int row : scrollViewPhoto3->selectedRows()) photoModel_->setCheckedAt(row, true);
}

void MainMenu::copyMedia(const QString& folder, bool photos, bool onlyTicked, bool createWhenEmpty, CopyDone done) {
    std::vector<MediaExporter::Item> items;
    if (photos) {
        for (const auto& photo : record_.AllPhotos.snapshot())
            if (!onlyTicked || photo->isChecked() != 0)
                items.push_back({photo->PhotoUrl(), photo->PhotoName(), photo->DateTaken()});
    } else {
        for (const auto& video : record_._AllVideos.snapshot())
            if (!onlyTicked || video->isChecked() != 0) items.push_back({video->VideoUrl(), video->VideoName()});
    }
    auto result = std::make_shared<MediaExporter::Result>();
    runTask(
        [result, folder = folder.toStdString(), photos, items = std::move(items), createWhenEmpty](std::stop_token stop) {
            *result = MediaExporter::CopyInto(folder, photos ? "Photos" : "Videos", items, createWhenEmpty, stop);
        },
        [result, done = std::move(done)] {
            std::size_t failed = 0;
            for (const ExportEntry& entry : result->entries) failed += entry.status == ExportStatus::Failed;
            if (failed)
                Log::Error("export: " + std::to_string(failed) + " file(s) could not be copied");
            if (done) done(*result);
        });
}

void MainMenu::exportPhotosToDirectory(const QString& folder, CopyDone done) {
    copyMedia(folder, true, true, true, std::move(done));
}

void MainMenu::exportVideosToDirectory(const QString& folder, CopyDone done) {
    copyMedia(folder, false, true, true, std::move(done));
}

void MainMenu::exportAllPhotosToDirectory(const QString& folder, bool onlyTicked, CopyDone done) {
    // Photos selected in the grid count as ticked; without a ticked photo no folder is made.
    if (onlyTicked) updatePhotosSelections();
    copyMedia(folder, true, onlyTicked, !onlyTicked, std::move(done));
}

void MainMenu::exportAllVideosToDirectory(const QString& folder, bool onlyTicked, CopyDone done) {
    copyMedia(folder, false, onlyTicked, !onlyTicked, std::move(done));
}

QPointer<ExportProgressWindow> MainMenu::openCopyWindow() {
    // Its Cancel stops the copies that run.
    return openSingle<ExportProgressWindow>(exportProgress, [this] {
        for (auto& [id, task] : tasks_) task.request_stop();
    }, this);
}

void MainMenu::copiesEnded(const QString& folder, const std::vector<MediaExporter::Result>& results,
                           QPointer<ExportProgressWindow> window, bool openFolder) {
    ExportReport report;
    report.folder = folder.toStdString();
    report.folderMade = true;
    for (const MediaExporter::Result& result : results) {
        report.entries.insert(report.entries.end(), result.entries.begin(), result.entries.end());
        report.cancelled = report.cancelled || result.stopped;
        report.planned += result.planned;
    }
    // The window says what was copied, what was there already and what could not be: also
    // when no file browser shows the folder. A folder that received nothing is not opened.
    if (!window) window = openCopyWindow();
    window->finished(report);
    if (openFolder && report.written() > 0) Desktop::open(QUrl::fromLocalFile(folder));
}

void MainMenu::exportPhotos() {
    if (record_.PresentScreen != ToCode(ScreenState::ScreenResults)) return;
    // The button copies the ticked pictures: with none ticked it says so and writes nothing.
    updatePhotosSelections();
    const auto ticked = [](const auto& item) { return item.isChecked() == 1; };
    if (!record_.AllPhotos.any(ticked) && !record_._AllVideos.any(ticked)) {
        alert({Texts().PhotosNothingTicked().value_or("Nothing is ticked, so there is nothing to export."), "",
               {Texts().CommonOK().value_or("OK")}});
        return;
    }
    const QString folder =
        chooseFolder(ToQString(Texts().PanelChoosePhotosFolder().value_or("Choose a Directory to Export Photos")));
    if (folder.isEmpty() || refuseBackupFolder(folder)) return;
    // Only the kinds with a ticked item get their folder: ticked photos alone leave no empty
    // "Videos" beside "Photos".
    const QPointer<ExportProgressWindow> window = openCopyWindow();
    exportAllPhotosToDirectory(folder, true, [this, folder, window](const MediaExporter::Result& photos) {
        // Stopped in the photos: the videos are not begun.
        if (photos.stopped) return copiesEnded(folder, {photos}, window, true);
        exportAllVideosToDirectory(folder, true, [this, folder, window, photos](const MediaExporter::Result& videos) {
            copiesEnded(folder, {photos, videos}, window, true);
        });
    });
}
