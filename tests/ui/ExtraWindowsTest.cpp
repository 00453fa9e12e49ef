/*
 * Qt UI tests for the device-form confirmation dialog, the decryption window, the DisableSubviews
 * helpers that switch controls on and off by widget type and tag, and the ImageBrowserController
 * picture browser. TaggedTree builds a fixed widget tree to disable against. WritePicture fills
 * temporary folders with small PNGs, and Paths reads back the file names the browser lists, in its
 * order. Each browser test builds a controller on a BrimleyAppDelegate record and the shared
 * dispatcher, calls openFiles, and polls until loading() turns false before checking anything. The
 * slots ending in _data feed rows to their same-named test through QFETCH.
 */
#include "UiTestSupport.h"
#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Photo.h"
#include "records/Video.h"
#include "ui/ExtraWindows.h"
#include "ui/ImageBrowserController.h"
#include "ui/OwnWidgets.h"
#include "ui/QtDispatcher.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <map>
#include <memory>

namespace {

// A view with controls at two depths: buttons tagged 3 to 6, tick boxes tagged 4 and 5, a text
// field tagged 4, and an untagged button.
struct TaggedTree {
    // root owns every control through Qt parenting, so they are all destroyed with the tree. The
    // map is keyed by object name, which makes iteration alphabetical.
    QWidget root;
    std::map<QString, QWidget*> controls;

    TaggedTree() {
        auto* inner = new QWidget(&root);
        auto* deeper = new QWidget(inner);
        // A negative tag leaves the "tag" property unset, so the untagged button has no tag at all
        // rather than a tag of -1.
        const auto add = [&](QWidget* control, const QString& name, int tag) {
            control->setObjectName(name);
            if (tag >= 0) control->setProperty("tag", tag);
            controls[name] = control;
        };
        add(new QPushButton(&root), QStringLiteral("button3"), 3);
        add(new QPushButton(inner), QStringLiteral("button4"), 4);
        add(new QPushButton(deeper), QStringLiteral("button5"), 5);
        add(new QPushButton(deeper), QStringLiteral("button6"), 6);
        add(new QCheckBox(inner), QStringLiteral("tick4"), 4);
        add(new QCheckBox(deeper), QStringLiteral("tick5"), 5);
        add(new QLineEdit(deeper), QStringLiteral("field4"), 4);
        add(new QPushButton(deeper), QStringLiteral("untagged"), -1);
    }
    // Names come out in map key order, for example button3, button6 for the "button list" row.
    // This is why each expected list in the data rows is written alphabetically.
    QStringList disabled() const {
        QStringList names;
        for (const auto& [name, control] : controls)
            if (!control->isEnabled()) names << name;
        return names;
    }
};

// Writes a 24 by 18 image in one colour. The format is passed explicitly, so the file is a PNG
// even when its name has no extension, as with the backup-named files in the scan test.
void WritePicture(const QString& path, QColor colour) {
    QImage image(24, 18, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

// Keeps only the file name of each item's imageRepresentation, so comparisons do not depend on the
// random temporary folder path.
QStringList Paths(const ImageBrowserController& browser) {
    QStringList paths;
    for (int i = 0; i < browser.numberOfItemsInImageBrowser(); ++i)
        paths << QFileInfo(browser.imageBrowserItemAtIndex(i)->imageRepresentation()).fileName();
    return paths;
}

}  // namespace

// The confirmation in its device form, the decryption window, the combined forms of disabling
// controls by type and tag, and the stand-alone picture browser.
class ExtraWindowsTest : public QObject {
    Q_OBJECT
    QtDispatcher dispatcher;

private slots:
    // Loads the language table once, before any slot, so the captions compared below resolve.
    void initTestCase() { LanguageConfig::sharedObject().loadConfig(); }

    // Cancel must hide the dialog without running the callback. OK hides it and runs the callback
    // exactly once. The inner scope destroys the dialog before the decryption window is built.
    void notification2AsksAndGoesBackToTheDevice() {
        int homeDevice = 0;
        {
            Notification2WindowController dialog([&] { ++homeDevice; }, nullptr);
            QCOMPARE(dialog.objectName(), QStringLiteral("Notification2WindowController"));
            QCOMPARE(dialog.lblConfirmation->text(),
                     QString::fromStdString(LanguageConfig::sharedObject().Notification1WindowAlert().value_or("?")));
            // Requires only that the OK caption appear within the button text, not that it match
            // exactly.
            QVERIFY(dialog.btnOk->text().contains(QString::fromStdString(LanguageConfig::sharedObject().CommonOK().value_or("?"))));
            dialog.show();
            dialog.btnCancel->click();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(homeDevice, 0);
            dialog.show();
            dialog.btnOk->click();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(homeDevice, 1);
        }
        DecryptionWindow decryption(nullptr);
        QCOMPARE(decryption.objectName(), QStringLiteral("DecryptionWindow"));
        decryption.show();
        QVERIFY(decryption.isVisible());
        QVERIFY(decryption.findChildren<QPushButton*>().isEmpty());
    }

    // Each row names one call form and the controls it should disable. A tag range of start 4 and
    // count 2 covers tags 4 and 5. Tag 9 in the "tick list" row matches nothing, so only tick5 is
    // expected. field4 and untagged never appear, because no form targets QLineEdit or tagless
    // controls.
    void disableByTypeAndTag_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("buttons in 4..5") << QStringLiteral("button range") << QStringList{"button4", "button5"};
        QTest::newRow("tick boxes in 4..5") << QStringLiteral("tick range") << QStringList{"tick4", "tick5"};
        QTest::newRow("buttons tagged 3 or 6") << QStringLiteral("button list") << QStringList{"button3", "button6"};
        QTest::newRow("tick boxes tagged 5 or 9") << QStringLiteral("tick list") << QStringList{"tick5"};
        QTest::newRow("empty range") << QStringLiteral("empty range") << QStringList{};
    }
    void disableByTypeAndTag() {
        QFETCH(QString, form);
        QFETCH(QStringList, disabled);
        using namespace DisableSubviews;
        TaggedTree tree;
        const auto apply = [&](bool disable) {
            // Only the requested type is touched: the range 4, 2 disables button4 and button5 but
            // not tick4 or field4. button5 lies two levels below root, so the search reaches
            // nested children.
            if (form == QLatin1String("button range")) disableSubviewsOfTypeInTagRange<QPushButton>(&tree.root, disable, 4, 2);
            if (form == QLatin1String("tick range")) disableSubviewsOfTypeInTagRange<QCheckBox>(&tree.root, disable, 4, 2);
            if (form == QLatin1String("button list")) disableSubviewsOfTypeWithTags<QPushButton>(&tree.root, disable, {3, 6});
            if (form == QLatin1String("tick list")) disableSubviewsOfTypeWithTags<QCheckBox>(&tree.root, disable, {5, 9});
            // A count of 0 selects no tags, so nothing is disabled.
            if (form == QLatin1String("empty range")) disableSubviewsOfTypeInTagRange<QPushButton>(&tree.root, disable, 4, 0);
        };
        // The same form is applied with false afterwards, and every control must come back
        // enabled.
        apply(true);
        QCOMPARE(tree.disabled(), disabled);
        apply(false);
        QVERIFY(tree.disabled().isEmpty());
    }

    void browserListsThePicturesOfTheWorkingFolder() {
        QTemporaryDir working;
        QVERIFY(QDir(working.path()).mkpath(QStringLiteral("Photos/inner")));
        QVERIFY(QDir(working.path()).mkpath(QStringLiteral("Videos")));
        const QString photos = working.filePath(QStringLiteral("Photos"));
        WritePicture(photos + "/b.png", Qt::red);
        WritePicture(photos + "/a.png", Qt::green);
        WritePicture(photos + "/c.png", Qt::blue);
        WritePicture(photos + "/inner/d.png", Qt::gray);
        // The record is empty here, so the browser reads pictures from the working folder's Photos
        // directory.
        BrimleyAppDelegate record;
        ImageBrowserController browser(record, dispatcher, working.path(), nullptr);
        QCOMPARE(browser._imageBrowser->viewMode(), QListView::IconMode);
        browser.openFiles();
        QVERIFY(browser.isOpened);
        // openFiles loads in the background; WaitFor polls for up to 20000 ms until loading ends.
        QVERIFY(WaitFor([&] { return !browser.loading(); }, 20000));
        // The chooser gives the folder's entries; a folder among them gives its own entries.
        QCOMPARE(Paths(browser), (QStringList{"a.png", "b.png", "c.png", "d.png"}));
        // The view's model must hold one row per listed item.
        QCOMPARE(browser._imageBrowser->model()->rowCount(), 4);
        // Indexes past the end and below zero both return null rather than an item.
        QVERIFY(!browser.imageBrowserItemAtIndex(4));
        QVERIFY(!browser.imageBrowserItemAtIndex(-1));
        // Opening again lists anew, no item twice.
        browser.openFiles();
        QVERIFY(WaitFor([&] { return !browser.loading(); }, 20000));
        QCOMPARE(browser.numberOfItemsInImageBrowser(), 4);
        // A folder without recursion: each entry one item, a folder too; with it, the files
        // of the folders inside.
        browser.addImagesWithPath(photos, false);
        browser.updateDatasource();
        QCOMPARE(Paths(browser).mid(4), (QStringList{"a.png", "b.png", "c.png", "inner"}));
        // With recursion, inner's d.png replaces the folder entry. The four new items follow the
        // first eight, so mid(8) is taken.
        browser.addImagesWithPath(photos, true);
        browser.updateDatasource();
        QCOMPARE(Paths(browser).mid(8), (QStringList{"a.png", "b.png", "c.png", "d.png"}));
        // Videos: an empty folder, nothing listed.
        browser.isVideo = true;
        browser.openFiles();
        QVERIFY(WaitFor([&] { return !browser.loading(); }, 20000));
        QCOMPARE(browser.numberOfItemsInImageBrowser(), 0);
        // RemoveCache must leave urls empty.
        browser.RemoveCache();
        QVERIFY(browser.urls.isEmpty());
        // A slider value of 64 sets the icon width to 64.
        browser.zoomSliderDidChange(64);
        QCOMPARE(browser._imageBrowser->iconSize().width(), 64);
    }

    // After a scan the browser shows the scan's photos, existing and deleted, read where the
    // backup keeps them (files named by their backup names), and its videos likewise; the
    // working folder holds none of them.
    void browserListsTheScansPicturesWhereTheBackupKeepsThem() {
        QTemporaryDir working, backup;
        // The backup files carry no extension. WritePicture still writes them as PNG.
        const QString kept = backup.filePath(QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"));
        const QString trashed = backup.filePath(QStringLiteral("1a1b2c3d4e5f60718293a4b5c6d7e8f901234567"));
        WritePicture(kept, Qt::red);
        WritePicture(trashed, Qt::blue);
        BrimleyAppDelegate record;
        const auto photo = [](const QString& path) {
            auto item = std::make_shared<Photo>();
            item->setPhotoUrl(path.toStdString());
            return item;
        };
        // The kept photo goes into AllPhotosContent and the trashed one into AllDeletedPhotos.
        // chooseFiles returns existing photos before deleted ones.
        record.AllPhotosContent.append(photo(kept));
        record.AllDeletedPhotos.append(photo(trashed));
        auto film = std::make_shared<Video>();
        // No file is written at the video's path; chooseFiles only reports the URL.
        film->setVideoUrl(backup.filePath(QStringLiteral("2a1b2c3d4e5f60718293a4b5c6d7e8f901234567")).toStdString());
        record.AllVideosContent.append(film);
        ImageBrowserController browser(record, dispatcher, working.path(), nullptr);
        QCOMPARE(browser.chooseFiles(), (QStringList{kept, trashed}));
        browser.openFiles();
        QVERIFY(WaitFor([&] { return !browser.loading(); }, 20000));
        QCOMPARE(Paths(browser), (QStringList{QFileInfo(kept).fileName(), QFileInfo(trashed).fileName()}));
        browser.isVideo = true;
        QCOMPARE(browser.chooseFiles(), QStringList{QString::fromStdString(*film->VideoUrl())});
    }

    // Five pictures a to e; the destination is a position in the original order. Worked example
    // for "two forward": a and c are taken out of abcde, leaving bde, and go in before e (position
    // 4), giving bdace. "onto itself" keeps abcde. "out of range" names index 5, which does not
    // exist, so nothing moves.
    void browserMovesItemsAndRefusesOtherDrops_data() {
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("order");
        QTest::newRow("two forward") << QList<int>{0, 2} << 4 << QStringLiteral("bdace");
        QTest::newRow("one back") << QList<int>{3} << 0 << QStringLiteral("dabce");
        QTest::newRow("to the end") << QList<int>{1} << 5 << QStringLiteral("acdeb");
        QTest::newRow("onto itself") << QList<int>{2} << 2 << QStringLiteral("abcde");
        QTest::newRow("out of range") << QList<int>{5} << 0 << QStringLiteral("abcde");
    }
    void browserMovesItemsAndRefusesOtherDrops() {
        QFETCH(QList<int>, indexes);
        QFETCH(int, destination);
        QFETCH(QString, order);
        QTemporaryDir working;
        QVERIFY(QDir(working.path()).mkpath(QStringLiteral("Photos")));
        for (const char* name : {"a", "b", "c", "d", "e"})
            WritePicture(working.filePath(QStringLiteral("Photos/%1.png").arg(QLatin1String(name))), Qt::gray);
        BrimleyAppDelegate record;
        ImageBrowserController browser(record, dispatcher, working.path(), nullptr);
        browser.openFiles();
        QVERIFY(WaitFor([&] { return !browser.loading(); }, 20000));
        const bool valid = browser.moveItemsAtIndexes(std::vector<int>(indexes.begin(), indexes.end()), destination);
        // A move counts as valid whenever its first index exists, so "onto itself" returns true
        // even though the order does not change.
        QCOMPARE(valid, indexes.front() < 5);
        QString shown;
        // Builds the shown order from the first letter of each file name.
        for (const QString& path : Paths(browser)) shown += path.left(1);
        QCOMPARE(shown, order);
        // Something dragged in from elsewhere is refused.
        QMimeData outside;
        // Text dragged in from outside the browser must be refused for both copy and move.
        // Removing rows through the model must also fail and leave all five items.
        outside.setText(QStringLiteral("file:///etc/passwd"));
        QVERIFY(!browser._imageBrowser->model()->canDropMimeData(&outside, Qt::CopyAction, 0, 0, {}));
        QVERIFY(!browser._imageBrowser->model()->canDropMimeData(&outside, Qt::MoveAction, 0, 0, {}));
        QVERIFY(!browser._imageBrowser->model()->removeRows(0, 1));
        QCOMPARE(browser.numberOfItemsInImageBrowser(), 5);
    }

    void browserExportsNumberedCopies() {
        QTemporaryDir working;
        QTemporaryDir target;
        const QString first = working.filePath(QStringLiteral("one.png"));
        const QString second = working.filePath(QStringLiteral("two.png"));
        WritePicture(first, Qt::red);
        WritePicture(second, Qt::blue);
        BrimleyAppDelegate record;
        std::vector<std::shared_ptr<Photo>> photos;
        // The middle photo points at a file that was never written.
        for (const QString& path : {first, working.filePath(QStringLiteral("gone.png")), second}) {
            auto photo = std::make_shared<Photo>();
            photo->setPhotoUrl(path.toStdString());
            photo->setPhotoName(QFileInfo(path).fileName().toStdString());
            photos.push_back(photo);
        }
        record.Photos.replace(photos);
        // A file already there is the user's: it stays, and its number is not reused.
        {
            std::ofstream mine(target.filePath(QStringLiteral("IMG_1.jpg")).toStdString());
            mine << "mine";
        }
        ImageBrowserController browser(record, dispatcher, working.path(), nullptr);
        int copied = -1;
        // The export runs in the background and reports its count through the callback. copied
        // starts at -1, so WaitFor waits for that report.
        browser.SavePanelExportPhotoDismissed(target.path(), [&](int n) { copied = n; });
        QVERIFY(WaitFor([&] { return copied >= 0; }, 20000));
        // One copy is reported. IMG_1.jpg already exists, so the copy is numbered IMG_2.jpg and
        // holds the blue picture. Exactly two files end up in the target folder.
        QCOMPARE(copied, 1);
        QFile kept(target.filePath(QStringLiteral("IMG_1.jpg")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        QCOMPARE(QImage(target.filePath(QStringLiteral("IMG_2.jpg"))).pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), 2);
    }
};

TORVANE_UI_TEST(ExtraWindowsTest)
#include "ExtraWindowsTest.moc"
