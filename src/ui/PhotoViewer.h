#pragma once

#include "ui/Dialogs.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <memory>
#include <vector>

class MainThreadDispatcher;
class ThumbnailLoader;

// One photo at a time, large: the photos of the grid in its order, opened at the one
// double-clicked (or chosen with Enter). Previous and Next (the buttons or the arrow keys) step
// through them, Escape closes. Each picture is read on the loader's thread, fitted into
// kLargest pixels a side, HEIC ones by libheif, so a big or broken file never holds the window;
// "Loading…" shows meanwhile, and a file that gives no picture says so.
class PhotoViewer : public SmallDialog {
public:
    struct Item {
        QString path;  // the picture's file; empty when the photo has none
        QString name;  // its file name, the window's heading
        // When it was taken ("2024-08-01 14:05"); empty when not known.
        QString taken;
        // Deleted: in Recently Deleted, or carved from free space.
        bool deleted = false;
    };
    // The line under a photo's name: when it was taken and whether it was deleted; empty when
    // neither is known.
    static QString DetailOf(const Item& item);
    static constexpr int kLargest = 2048;

    PhotoViewer(std::vector<Item> items, int current, MainThreadDispatcher& dispatcher, QWidget* parent);
    ~PhotoViewer() override;

    void windowDidLoad() override;
    // Shows the item at `index` (kept within the items).
    void showItem(int index);
    void previous() { showItem(current_ - 1); }
    void next() { showItem(current_ + 1); }
    int current() const { return current_; }
    // Whether the current item's picture is on the screen (for tests).
    bool pictureShown() const { return shown_ == current_ && !picture_.isNull(); }
    const QImage& picture() const { return picture_; }

    QLabel *lblName, *lblDetail, *lblPosition, *imgPhoto;
    QPushButton *btnPrevious, *btnNext, *btnClose;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawPicture();
    // Says in the picture's place that there is none to show.
    void showNoPicture();

    std::vector<Item> items_;
    int current_ = 0;
    // The item whose picture (or its lack) `picture_` holds; -1 for none yet.
    int shown_ = -1;
    QImage picture_;
    std::unique_ptr<ThumbnailLoader> loader_;
};
