#pragma once

#include <QAbstractListModel>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BrimleyAppDelegate;
class MainThreadDispatcher;
class Photo;
class Video;
class ScanLimits;

// Makes thumbnails off the main thread: one worker thread reads and scales the pictures asked
// for, newest request first, and hands each finished thumbnail to the main thread.
class ThumbnailLoader {
public:
    using Done = std::function<void(const QString& path, const QImage& thumbnail)>;
    // The budgets of the scan whose pictures are shown (its HEIF tiles); none: each picture's
    // own limits only.
    using Limits = std::function<std::shared_ptr<ScanLimits>()>;
    ThumbnailLoader(MainThreadDispatcher& dispatcher, int size, Limits limits = {});
    // Stops the worker; thumbnails not yet handed over are dropped.
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Any thread; `done` runs on the main thread. A path asked for twice is made once.
    void request(const QString& path, Done done);
    // How many thumbnails have been made (for tests).
    int made() const;
    // The thumbnail of a picture file, fitted into size x size pixels: read by the toolkit,
    // or, for a HEIF (HEIC) file, decoded by libheif. Null when the file gives none.
    static QImage ReadThumbnail(const QString& path, int size, ScanLimits* limits = nullptr);
    // The picture fitted into a frame of that size, centred on a clear ground: every cell of a
    // grid then holds a picture of the same size, a portrait one as a landscape one, and the
    // names below them stand in the same place.
    static QPixmap Framed(const QImage& picture, QSize frame);

private:
    void run(std::stop_token stop);

    MainThreadDispatcher& dispatcher_;
    const int size_;
    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::pair<QString, Done>> queue_;
    int made_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::jthread worker_;
};

// The items of the photo grid (AllPhotos) or of the video grid (_AllVideos), read afresh from
// the record at each reload and shown by the date the photo was taken (those without one
// after the others), then by name, numbers in names compared as numbers (IMG_4485 before
// IMG_11389); each item is checkable, its check being the record's tick. A deleted photo or
// video (one of DeletedPhotos or DeletedVideos) is marked as the lists mark deleted records.
class MediaGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Photos, Videos };
    MediaGridModel(BrimleyAppDelegate& record, Kind kind, ThumbnailLoader& thumbnails,
                   QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads the record's list again (under dcimLocked for the photos).
    void reload();
    Kind kind() const { return kind_; }
    // The item's file name and its tick.
    QString nameAt(int row) const;
    bool checkedAt(int row) const;
    // Whether the item is a deleted photo or video.
    bool deletedAt(int row) const;
    // The picture's file of a photo; empty for a video or a photo without one.
    QString pathAt(int row) const;
    // When a photo was taken, to the minute ("2024-08-01 14:05"); empty for a video or a photo
    // the library does not date.
    QString takenAt(int row) const;
    // The item's caption in the grid: its name, and below it when it was taken and whether it
    // was deleted.
    QString captionAt(int row) const;
    // Whether the row shows its own picture rather than the stand-in.
    bool pictureShownAt(int row) const { return pictures_.contains(pathAt(row)); }
    // Whether `a` comes before `b` with the numbers in them compared as numbers.
    static bool NameBefore(const QString& a, const QString& b);
    void setCheckedAt(int row, bool checked);

signals:
    // A single item's tick changed through the view.
    void itemTicked();

private:
    BrimleyAppDelegate& record_;
    const Kind kind_;
    ThumbnailLoader& thumbnails_;
    std::vector<std::shared_ptr<Photo>> photos_;
    std::vector<std::shared_ptr<Video>> videos_;
    // One flag per item: a deleted one.
    std::vector<char> deleted_;
    mutable QHash<QString, QPixmap> cache_;
    // The paths whose pictures have arrived.
    QSet<QString> pictures_;
    QPixmap placeholder_;
};

// A grid of thumbnails with a tick box per item. Every item takes the width of its cell, so that
// a name is shortened only when the cell is too narrow for it. A double-click on an item, or
// Enter, opens it (`open`).
class MediaGrid : public QListView {
public:
    MediaGrid(MediaGridModel* model, QWidget* parent = nullptr);
    MediaGridModel* mediaModel() const { return model_; }
    // The rows selected in the grid.
    std::vector<int> selectedRows() const;
    // Opens the item of the row.
    std::function<void(int row)> open;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    MediaGridModel* model_;
};
