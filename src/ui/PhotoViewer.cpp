/*
 * Shows the photos of a grid one at a time, each large. The constructor builds the labels and
 * buttons and opens the chosen item, and showItem is the one path every step takes, whether it
 * comes from a button, a key or a change of language. showItem sets the texts and enables the
 * buttons at once. It then redraws a picture it already holds, or clears it and asks the window's
 * own ThumbnailLoader for the file; the answer arrives on the main thread and is kept only if the
 * user has not stepped on. shown_ and current_ together say whether picture_ belongs to the item
 * on screen.
 */
#include "ui/PhotoViewer.h"

#include "config/LanguageConfig.h"
#include "ui/DeletedMarks.h"
#include "ui/NamedWidgets.h"
#include "ui/PhotoBrowser.h"
#include "ui/TitleAdapters.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

using NamedWidgets::Label;
using NamedWidgets::Named;
using NamedWidgets::Texts;
using TitleAdapters::ToQString;

PhotoViewer::PhotoViewer(std::vector<Item> items, int current, MainThreadDispatcher& dispatcher, QWidget* parent)
    : SmallDialog(parent, "PhotoViewer"),
      items_(std::move(items)),
      loader_(std::make_unique<ThumbnailLoader>(dispatcher, kLargest)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* top = new QHBoxLayout;
    lblName = Label(this, "lblName", false);
    lblName->setProperty("heading", true);
    lblPosition = Label(this, "lblPosition", false);
    lblPosition->setProperty("dim", true);
    lblDetail = Label(this, "lblDetail", false);
    top->addWidget(lblName, 1);
    top->addWidget(lblPosition);
    imgPhoto = Named(new QLabel(this), "imgPhoto");
    imgPhoto->setAlignment(Qt::AlignCenter);
    imgPhoto->setMinimumSize(320, 240);
    // An Ignored size policy keeps the pixmap from pushing the window larger, so the picture
    // follows the room the layout gives it, when the window shrinks as well as when it grows.
    imgPhoto->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    btnPrevious = Named(new QPushButton(this), "btnPrevious");
    btnNext = Named(new QPushButton(this), "btnNext");
    btnClose = Named(new QPushButton(this), "btnClose");
    // The arrow keys step through the photos; no button takes them for its focus.
    for (QPushButton* button : {btnPrevious, btnNext, btnClose}) button->setFocusPolicy(Qt::NoFocus);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPrevious);
    buttons->addWidget(btnNext);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(top);
    layout->addWidget(lblDetail);
    layout->addWidget(imgPhoto, 1);
    layout->addLayout(buttons);
    connect(btnPrevious, &QPushButton::clicked, this, [this] { previous(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { next(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    resize(900, 700);
    // The window is not visible yet, so windowDidLoad only sets the button texts and does not call
    // showItem; the first item is shown once, on the next line.
    windowDidLoad();
    showItem(current);
}

PhotoViewer::~PhotoViewer() = default;

// With neither field known the result is empty, and showItem hides the line. With both it reads,
// with the default texts, "Taken 2024-08-01 14:05 · Deleted".
QString PhotoViewer::DetailOf(const Item& item) {
    QStringList parts;
    if (!item.taken.isEmpty())
        parts << QString::fromStdString(
            FillPlaceholders(Texts().PhotoTaken().value_or("Taken {0}"), {item.taken.toStdString()}));
    if (item.deleted) parts << ToQString(Texts().PhotoDeleted().value_or("Deleted"));
    return parts.join(QStringLiteral(" · "));
}

void PhotoViewer::windowDidLoad() {
    LanguageConfig& texts = Texts();
    btnPrevious->setText(ToQString(texts.PhotoViewerPrevious().value_or("Previous")));
    btnNext->setText(ToQString(texts.CommonNext().value_or("Next")));
    btnClose->setText(ToQString(texts.CommonClose().value_or("Close")));
    // Open already: the position and the waiting text in the new language.
    if (isVisible()) showItem(current_);
}

void PhotoViewer::showItem(int index) {
    // The empty case returns here because std::clamp below needs 0 ≤ size − 1; the End key on an
    // empty list also ends up here, through showItem(-1).
    if (items_.empty()) {
        lblName->clear();
        lblDetail->clear();
        showNoPicture();
        btnPrevious->setEnabled(false);
        btnNext->setEnabled(false);
        return;
    }
    // Clamping keeps previous() at the first item and next() at the last on the same item. With 5
    // items, showItem(-1) gives 0 and showItem(7) gives 4.
    current_ = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
    const Item& item = items_[static_cast<std::size_t>(current_)];
    setWindowTitle(item.name);
    lblName->setText(item.name);
    lblDetail->setText(DetailOf(item));
    lblDetail->setVisible(!lblDetail->text().isEmpty());
    // A deleted photo's line in the colour of deleted records.
    lblDetail->setStyleSheet(item.deleted ? QStringLiteral("color: %1;").arg(DeletedMarks::text().name()) : QString());
    lblPosition->setText(QString::fromStdString(FillPlaceholders(
        Texts().PhotoViewerPosition().value_or("{0} of {1}"),
        {std::to_string(current_ + 1), std::to_string(items_.size())})));
    btnPrevious->setEnabled(current_ > 0);
    btnNext->setEnabled(current_ + 1 < static_cast<int>(items_.size()));
    // When the same item is shown again (after a clamp at an end, or after a change of language),
    // its picture is kept and only redrawn, and no second request is made.
    if (shown_ == current_) {
        drawPicture();
        return;
    }
    // Cleared before the request, so that until the answer comes the label holds the waiting text
    // and not the previous item's picture.
    shown_ = -1;
    picture_ = QImage();
    imgPhoto->setPixmap(QPixmap());
    // A photo without a file counts as shown with a null picture, so drawPicture at once says it
    // cannot be shown.
    if (item.path.isEmpty()) {
        shown_ = current_;
        drawPicture();
        return;
    }
    imgPhoto->setText(ToQString(Texts().PhotoViewerLoading().value_or("Loading…")));
    const int wanted = current_;
    QPointer<PhotoViewer> self(this);
    // The QPointer tells the callback whether the window has closed. Comparing `wanted` with
    // current_ drops a late answer for an earlier item. A null image still marks the item as
    // shown, and drawPicture then says there is no picture.
    loader_->request(item.path, [self, wanted](const QString&, const QImage& image) {
        // A picture that arrives after the user stepped on is not shown.
        if (!self || self->current_ != wanted) return;
        self->picture_ = image;
        self->shown_ = wanted;
        self->drawPicture();
    });
}

void PhotoViewer::drawPicture() {
    // Until the current item's answer comes there is nothing to draw, so a resize during loading
    // keeps the waiting text.
    if (shown_ != current_) return;
    if (picture_.isNull()) {
        showNoPicture();
        return;
    }
    // Fitted into the room the window gives it, a small picture enlarged as a large one is
    // reduced.
    imgPhoto->setPixmap(
        QPixmap::fromImage(picture_.scaled(imgPhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PhotoViewer::showNoPicture() {
    imgPhoto->setPixmap(QPixmap());
    imgPhoto->setText(ToQString(Texts().PhotoViewerNoPicture().value_or("This photo cannot be shown.")));
}

void PhotoViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            previous();
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            next();
            return;
        case Qt::Key_Home:
            showItem(0);
            return;
        case Qt::Key_End:
            showItem(static_cast<int>(items_.size()) - 1);
            return;
        default:
            // Escape closes, as in every dialog.
            SmallDialog::keyPressEvent(event);
    }
}

void PhotoViewer::resizeEvent(QResizeEvent* event) {
    SmallDialog::resizeEvent(event);
    // The picture is scaled again from picture_ and not from the pixmap on screen, so it stays
    // sharp when the window shrinks and then grows.
    drawPicture();
}
