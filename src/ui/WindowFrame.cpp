// The main window's frame: its own title bar, moving the window by that bar, resizing it by its
// edges, maximising, minimising and closing it.
#include "ui/MainMenu.h"

#include "app/ApplicationCore.h"
#include "app/ApplicationShutdown.h"
#include "app/ScanWorker.h"
#include "ui/NamedWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <utility>

using NamedWidgets::Named;

// Builds the window's own title bar: a 46-pixel row with the logo, name and version on the left
// and the display name and four icon buttons pushed to the right. Its clicks are then wired to
// menu, minimise, maximise and close.
void MainMenu::buildTitleBar() {
    titleBar = Named(new QWidget(this), "titleBar");
    titleBar->setFixedHeight(46);
    // Routes the bar's mouse events through eventFilter, which moves the window and toggles
    // maximise from this bar.
    titleBar->installEventFilter(this);
    auto* bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(12, 4, 8, 4);
    auto* logo = Named(new QLabel(titleBar), "imgLogo");
    logo->setPixmap(icon("torvane").pixmap(30, 30));
    lblProductName = Named(new QLabel(QStringLiteral("Torvane"), titleBar), "lblProductName");
    lblVersion = Named(new QLabel(titleBar), "lblSKVersion");
    lblDisplayname = Named(new QLabel(titleBar), "lblDisplayname");
    btnMenu = Named(new QToolButton(titleBar), "btnMenu");
    btnMenu->setIcon(icon("menu"));
    btnMenu->setIconSize(QSize(22, 22));
    btnMinimise = Named(new QToolButton(titleBar), "btnMinimise");
    btnMinimise->setIcon(icon("minimise"));
    btnMaximise = Named(new QToolButton(titleBar), "btnMaximise");
    btnMaximise->setIcon(icon("maximise"));
    btnClose = Named(new QToolButton(titleBar), "btnClose");
    btnClose->setIcon(icon("close"));
    // Flat buttons that still take keyboard focus, so the bar can be reached without a pointer.
    for (QToolButton* b : {btnMenu, btnMinimise, btnMaximise, btnClose}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    // The buttons show only icons: a screen reader and the tool tip name them.
    for (auto [b, name] : {std::pair{btnMenu, "Menu"}, std::pair{btnMinimise, "Minimise"},
                           std::pair{btnMaximise, "Maximise"}, std::pair{btnClose, "Close"}}) {
        b->setAccessibleName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(name));
    }
    bar->addWidget(logo);
    bar->addWidget(lblProductName);
    bar->addWidget(lblVersion);
    // The stretch pushes everything added after it to the right-hand end of the bar.
    bar->addStretch();
    bar->addWidget(lblDisplayname);
    bar->addSpacing(16);
    bar->addWidget(btnMenu);
    bar->addWidget(btnMinimise);
    bar->addWidget(btnMaximise);
    bar->addWidget(btnClose);
    connect(btnMenu, &QToolButton::clicked, this, [this] { MenuPressed(); });
    connect(btnMinimise, &QToolButton::clicked, this, [this] { Hide(); });
    connect(btnMaximise, &QToolButton::clicked, this, [this] { toggleMaximised(); });
    connect(btnClose, &QToolButton::clicked, this, [this] {
        // Without a shutdown handler, close() runs closeEvent, which asks about a running scan
        // itself. With a handler, the question is asked here and the handler ends the program.
        if (!shutdown_)
            close();
        else if (mayCloseDuringScan())
            shutdown_->OnTerminate();
    });
}

// Handles two separate jobs: keys on the popup menu's own buttons, and dragging or maximising
// through the title bar. Every event that is not consumed goes on to the base class.
bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress)
        if (auto* entry = qobject_cast<QPushButton*>(watched); entry && entry->parentWidget() == boxMenu)
            if (menuKey(entry, static_cast<QKeyEvent*>(event))) return true;
    if (watched == titleBar) {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A double click follows a press, so any drag that press started is dropped before the
            // window changes size.
            dragging_ = false;
            toggleMaximised();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton) {
                // The platform moves the window where it can; otherwise we follow the pointer.
                if (windowHandle() && windowHandle()->startSystemMove()) return true;
                dragging_ = true;
                // Keeps the pointer's offset from the frame corner. Example: a press at (300,200)
                // with the frame at (100,150) stores (200,50). The pointer at (350,260) then moves
                // the frame to (150,210).
                dragOffset_ = press->globalPosition().toPoint() - frameGeometry().topLeft();
                return true;
            }
        } else if (event->type() == QEvent::MouseMove && dragging_) {
            move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // The manual drag lasts only while the left button is held down.
            dragging_ = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainMenu::Hide() {
    hideMenus();
    showMinimized();
}

// Minimises every other visible window of the application, but leaves alone menus, tool tips,
// popups and windows that are already minimised.
void MainMenu::HideOthers() {
    hideMenus();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isWindow() && window->isVisible() && !window->isMinimized() &&
            !qobject_cast<QMenu*>(window) && window->windowType() != Qt::ToolTip &&
            window->windowType() != Qt::Popup)
            window->showMinimized();
}

void MainMenu::toggleMaximised() {
    hideMenus();
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

// Reports which edges lie within margin pixels of a point inside the window. A corner gives two
// edges. Points outside the window give none. Example: size 800x600, margin 6, point (2,598) gives
// Left|Bottom.
Qt::Edges MainMenu::resizeEdgesAt(const QSize& size, const QPoint& at, int margin) {
    Qt::Edges edges;
    if (at.x() < 0 || at.y() < 0 || at.x() >= size.width() || at.y() >= size.height()) return edges;
    if (at.x() < margin) edges |= Qt::LeftEdge;
    if (at.x() >= size.width() - margin) edges |= Qt::RightEdge;
    if (at.y() < margin) edges |= Qt::TopEdge;
    if (at.y() >= size.height() - margin) edges |= Qt::BottomEdge;
    return edges;
}

namespace {

Qt::CursorShape ResizeCursor(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    // Corners are tested first, because a corner also sets a horizontal and a vertical edge on its
    // own.
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace

void MainMenu::mousePressEvent(QMouseEvent* event) {
    hideMenus();
    const Qt::Edges edges =
        isMaximized() ? Qt::Edges() : resizeEdgesAt(size(), event->position().toPoint(), kResizeMargin);
    if (event->button() == Qt::LeftButton && edges) {
        // The platform resizes the window where it can; otherwise the window follows the pointer.
        if (windowHandle() && windowHandle()->startSystemResize(edges)) return;
        // The fallback stores the edges, the pointer's start point and the window's geometry at
        // the press. mouseMoveEvent works every step from these values.
        resizing_ = edges;
        resizeStart_ = event->globalPosition().toPoint();
        resizeGeometry_ = geometry();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainMenu::mouseMoveEvent(QMouseEvent* event) {
    if (resizing_) {
        // Each move applies the total movement since the press to the stored geometry, rather than
        // adding step by step.
        const QPoint moved = event->globalPosition().toPoint() - resizeStart_;
        QRect to = resizeGeometry_;
        const QSize least = minimumSize();
        // A QRect's right edge equals left + width - 1, hence the ±1 when each edge is clamped to
        // keep the minimum size. Example: left 100, right 899, minimum width 600. The left edge
        // stops at 300, which leaves a width of 600.
        if (resizing_ & Qt::LeftEdge) to.setLeft(std::min(to.left() + moved.x(), to.right() - least.width() + 1));
        if (resizing_ & Qt::RightEdge) to.setRight(std::max(to.right() + moved.x(), to.left() + least.width() - 1));
        if (resizing_ & Qt::TopEdge) to.setTop(std::min(to.top() + moved.y(), to.bottom() - least.height() + 1));
        if (resizing_ & Qt::BottomEdge)
            to.setBottom(std::max(to.bottom() + moved.y(), to.top() + least.height() - 1));
        setGeometry(to);
        return;
    }
    const Qt::Edges edges =
        isMaximized() ? Qt::Edges() : resizeEdgesAt(size(), event->position().toPoint(), kResizeMargin);
    // Without a resize in progress, the move only updates the cursor, so the user sees where a
    // press would resize.
    if (edges)
        setCursor(ResizeCursor(edges));
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void MainMenu::mouseReleaseEvent(QMouseEvent* event) {
    // Ends any fallback resize. The next move then goes back to setting the cursor.
    resizing_ = {};
    QWidget::mouseReleaseEvent(event);
}

void MainMenu::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // A maximised window has no edges to drag, and its button offers the size before.
    const int margin = isMaximized() ? 0 : kResizeMargin;
    // The margin leaves a strip of the window uncovered by its children, so presses there reach
    // mousePressEvent as edge grabs. At zero, nothing is left to grab.
    layout()->setContentsMargins(margin, margin, margin, margin);
    btnMaximise->setIcon(icon(isMaximized() ? "restore" : "maximise"));
}

void MainMenu::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Open menus are closed whenever the window changes size, as on presses, minimising and
    // maximising.
    hideMenus();
}

void MainMenu::closeEvent(QCloseEvent* event) {
    // The platform's quit request (a window manager's close, the session ending). During a
    // scan it asks first, as the stop button does.
    if (!mayCloseDuringScan()) {
        // Ignoring the event keeps the window open when the user declines to stop the scan.
        event->ignore();
        return;
    }
    if (shutdown_) shutdown_->handleQuitEvent();
    event->accept();
}

bool MainMenu::mayCloseDuringScan() {
    // With no core, or no scan running, closing goes ahead without a question. Otherwise the
    // user's answer decides.
    if (!core_ || !core_->scanWorker().isRunning()) return true;
    return askToStopScanning();
}
