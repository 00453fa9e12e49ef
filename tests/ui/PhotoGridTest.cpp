// The photo and video grid of the results: which items it marks as deleted.
#include "UiTestSupport.h"
#include "app/PhotoBrowserLists.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Photo.h"
#include "records/Video.h"
#include "ui/PhotoBrowser.h"
#include "ui/QtDispatcher.h"
#include "ui/ScreenFramework.h"

#include "support/HeicFile.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

std::shared_ptr<Photo> PhotoFile(const QString& folder, const QString& name, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(90, 150, 220));
    const QString path = folder + QLatin1Char('/') + name;
    picture.save(path);
    auto photo = std::make_shared<Photo>();
    photo->setPhotoName(name.toStdString());
    photo->setPhotoUrl(path.toStdString());
    return photo;
}

std::shared_ptr<Video> VideoNamed(const char* name) {
    auto video = std::make_shared<Video>();
    video->setVideoName(std::string(name));
    return video;
}

}  // namespace

class PhotoGridTest : public QObject {
    Q_OBJECT
    QtDispatcher dispatcher;
    QTemporaryDir folder;

private slots:
    // Deleted photos and videos stand apart in the grid: their names in the colour of the
    // lists' deleted rows, their cells on a pale red ground; the existing ones are unmarked.
    void deletedItemsAreMarkedAsTheListsMarkDeletedRows() {
        BrimleyAppDelegate record;
        record.Photos.append(PhotoFile(folder.path(), "IMG_0001.JPG", {64, 48}));
        record.Photos.append(PhotoFile(folder.path(), "IMG_0002.JPG", {64, 48}));
        record.DeletedPhotos.append(PhotoFile(folder.path(), "IMG_0003.JPG", {64, 48}));
        record.Videos.append(VideoNamed("IMG_0010.MOV"));
        record.DeletedVideos.append(VideoNamed("IMG_0011.MOV"));
        PhotoBrowserLists::rebuild(record);
        ThumbnailLoader thumbnails(dispatcher, 128);

        // The colour the lists draw a deleted row in.
        RowTable<RecordRow<Photo>> rows;
        rows.columnList = {{"PhotoName", std::nullopt, "Name", ColumnKind::Text,
                            [](const RecordRow<Photo>& r) { return r.record->PhotoName(); }, {}}};
        rows.deletedOf = [](const RecordRow<Photo>& r) { return r.deleted; };
        rows.rows = {{record.DeletedPhotos.snapshot().front(), true}};
        RecordTableModel table;
        table.setRows(&rows);
        const QVariant listColour = table.data(table.index(0, 0), Qt::ForegroundRole);
        QVERIFY(listColour.isValid());

        const struct {
            MediaGridModel::Kind kind;
            std::vector<bool> deleted;
        } cases[] = {
            {MediaGridModel::Kind::Photos, {false, false, true}},
            {MediaGridModel::Kind::Videos, {false, true}},
        };
        for (const auto& c : cases) {
            MediaGridModel model(record, c.kind, thumbnails);
            model.reload();
            QCOMPARE(model.rowCount(), int(c.deleted.size()));
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row);
                QCOMPARE(model.deletedAt(row), bool(c.deleted[std::size_t(row)]));
                QCOMPARE(model.data(index, Qt::ForegroundRole), c.deleted[std::size_t(row)] ? listColour : QVariant());
                QCOMPARE(model.data(index, Qt::BackgroundRole).isValid(), bool(c.deleted[std::size_t(row)]));
            }
        }

        // Drawn: the deleted photo's cell shows the ground below its tick box, the others not.
        MediaGridModel model(record, MediaGridModel::Kind::Photos, thumbnails);
        model.reload();
        MediaGrid grid(&model);
        grid.resize(800, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QImage drawn = grid.viewport()->grab().toImage();
        const QColor ground = model.data(model.index(2), Qt::BackgroundRole).value<QColor>();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QRect cell = grid.visualRect(model.index(row));
            const QPoint beside = cell.bottomLeft() + QPoint(3, -3);
            QCOMPARE(drawn.pixelColor(beside) == ground, model.deletedAt(row));
        }

        // Only the deleted ones listed: every item marked.
        PhotoBrowserLists::rebuild(record, true);
        model.reload();
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.deletedAt(0));
    }

    // The grid stands in the order the photos were taken, the photos of one time and those
    // without a date by name, numbers in names compared as numbers; a tick set on a row is
    // the tick of the photo that row shows.
    void theGridIsInTheOrderThePhotosWereTakenThenByName() {
        BrimleyAppDelegate record;
        const struct {
            const char* name;
            const char* taken;  // nullptr: none
            bool deleted;
        } photos[] = {
            {"IMG_11389.JPG", "2024-03-02 10:00:00", false}, {"IMG_4485.JPG", "2024-03-02 10:00:00", true},
            {"IMG_10.JPG", nullptr, false},                   {"IMG_0002.JPG", "2023-12-31 23:59:59", false},
            {"img_9.JPG", nullptr, true},                     {"IMG_0001.JPG", "2024-03-02 09:59:59", false},
        };
        for (const auto& p : photos) {
            auto photo = PhotoFile(folder.path(), QString::fromLatin1(p.name), {32, 24});
            if (p.taken) photo->setDateTaken(std::string(p.taken));
            (p.deleted ? record.DeletedPhotos : record.Photos).append(photo);
        }
        PhotoBrowserLists::rebuild(record);
        ThumbnailLoader thumbnails(dispatcher, 128);
        MediaGridModel model(record, MediaGridModel::Kind::Photos, thumbnails);
        model.reload();
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row) shown << model.nameAt(row);
        QCOMPARE(shown, QStringList({"IMG_0002.JPG", "IMG_0001.JPG", "IMG_4485.JPG", "IMG_11389.JPG", "img_9.JPG",
                                     "IMG_10.JPG"}));
        QVERIFY(model.deletedAt(2) && model.deletedAt(4) && !model.deletedAt(3));
        model.setCheckedAt(2, true);
        QCOMPARE(record.DeletedPhotos.snapshot().front()->isChecked(), 1);
    }

    // A portrait photo's thumbnail stays within the picture's part of its cell, as a landscape
    // one does: it never reaches down over the name below it.
    void portraitThumbnailsNeverCoverTheirNames() {
        BrimleyAppDelegate record;
        record.Photos.append(PhotoFile(folder.path(), "IMG_0001.PNG", {60, 200}));
        record.Photos.append(PhotoFile(folder.path(), "IMG_0002.PNG", {200, 60}));
        PhotoBrowserLists::rebuild(record);
        ThumbnailLoader thumbnails(dispatcher, 128);
        MediaGridModel model(record, MediaGridModel::Kind::Photos, thumbnails);
        model.reload();
        MediaGrid grid(&model);
        grid.resize(600, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        for (int row = 0; row < model.rowCount(); ++row) model.data(model.index(row), Qt::DecorationRole);
        QTRY_VERIFY_WITH_TIMEOUT(model.pictureShownAt(0) && model.pictureShownAt(1), 20000);
        QApplication::processEvents();
        const QImage drawn = grid.viewport()->grab().toImage();
        const QColor photo(90, 150, 220);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QPixmap decoration = model.data(model.index(row), Qt::DecorationRole).value<QPixmap>();
            QVERIFY2(decoration.height() <= grid.iconSize().height() && decoration.width() <= grid.iconSize().width(),
                     qPrintable(model.nameAt(row)));
            // The lowest line of the cell that shows the photo lies above the name's line.
            const QRect cell = grid.visualRect(model.index(row));
            int lowest = -1;
            for (int y = cell.top(); y <= cell.bottom() && y < drawn.height(); ++y)
                for (int x = cell.left(); x <= cell.right() && x < drawn.width(); ++x)
                    if (drawn.pixelColor(x, y) == photo) lowest = y;
            QVERIFY2(lowest >= 0, qPrintable(model.nameAt(row)));
            const int nameTop = cell.bottom() - grid.fontMetrics().height() - 2;
            QVERIFY2(lowest < nameTop, qPrintable(QStringLiteral("%1: photo down to %2, name from %3")
                                                      .arg(model.nameAt(row)).arg(lowest).arg(nameTop)));
        }
    }

    // A HEIC photo, which the toolkit cannot read, shows its own picture in the grid, as a JPEG
    // beside it does; the backup's file is read where it lies, under its backup name without a
    // suffix.
    void aHeicPhotoShowsItsPicture() {
        if (!testsupport::CanEncodeHeic()) QSKIP("libheif has no HEVC encoder here");
        const std::vector<std::uint8_t> heic = testsupport::EncodeHeic(320, 240, 40, 170, 60, 160);
        QVERIFY(!heic.empty());
        const QString path = folder.path() + QStringLiteral("/8a3c0f5b1d2e4f60718293a4b5c6d7e8f9012345");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(heic.data()), static_cast<qint64>(heic.size()));
        }
        BrimleyAppDelegate record;
        auto photo = std::make_shared<Photo>();
        photo->setPhotoName(std::string("IMG_0001.HEIC"));
        photo->setPhotoUrl(path.toStdString());
        record.Photos.append(photo);
        record.Photos.append(PhotoFile(folder.path(), "IMG_0002.JPG", {64, 48}));
        PhotoBrowserLists::rebuild(record);
        ThumbnailLoader thumbnails(dispatcher, 128);
        MediaGridModel model(record, MediaGridModel::Kind::Photos, thumbnails);
        model.reload();
        QCOMPARE(model.rowCount(), 2);
        const auto centre = [&](int row) {
            const QImage image = model.data(model.index(row), Qt::DecorationRole).value<QPixmap>().toImage();
            return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        };
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
                   std::abs(a.blue() - b.blue()) <= 12;
        };
        int heicRow = model.nameAt(0) == QStringLiteral("IMG_0001.HEIC") ? 0 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(near(centre(heicRow), QColor(40, 170, 60)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(near(centre(1 - heicRow), QColor(90, 150, 220)), 20000);
        const QImage shown = model.data(model.index(heicRow), Qt::DecorationRole).value<QPixmap>().toImage();
        QCOMPARE(shown.size(), QSize(128, 96));
    }
};

TORVANE_UI_TEST(PhotoGridTest)
#include "PhotoGridTest.moc"
