/*
 * Chooses the picture for the main panel and places windows on screen. The picture is a readable
 * custom image from the program folder, scaled to fit while keeping its aspect ratio; otherwise it
 * is the branded SVG from the resources. A window is centred inside its screen's available area.
 */
#include "ui/WindowStartup.h"

#include "common/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowStartup {

PanelImage mainPanelImage(const QString& programFolder, const QString& resourcesFolder,
                          const QSize& size) {
    PanelImage panel;
    const QString custom = QDir(programFolder).filePath(QString::fromLatin1(kCustomPanelImage));
    // An empty program folder would make QDir point at the current directory, so that case skips
    // the custom image.
    if (!programFolder.isEmpty() && QFileInfo::exists(custom)) {
        QImageReader reader(custom);
        const QImage image = reader.read();
        if (!image.isNull()) {
            panel.pixmap = QPixmap::fromImage(image).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            panel.custom = true;
            return panel;
        }
        // An unreadable custom file is logged and the branded picture is used, so the panel is
        // never left blank.
        Log::Warning("window: " + custom.toStdString() + " is no readable image (" +
                     reader.errorString().toStdString() + "); the branded picture is shown");
    }
    const QString branded =
        QDir(resourcesFolder).filePath(QStringLiteral("icons/%1.svg").arg(QString::fromLatin1(kBrandedPanelImage)));
    panel.pixmap = QIcon(branded).pixmap(size);
    return panel;
}

QPoint centredPosition(const QSize& frame, const QRect& available) {
    const int x = available.x() + (available.width() - frame.width()) / 2;
    const int y = available.y() + (available.height() - frame.height()) / 2;
    // Clamping keeps a frame that is too large anchored at the area's top-left corner. Example: a
    // frame 1200 wide in an area at x 0 that is 1000 wide gives x -100, which becomes 0.
    return {std::max(available.x(), x), std::max(available.y(), y)};
}

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // Without any screen, the window keeps its position.
    if (!screen) return;
    window.move(centredPosition(window.frameGeometry().size(), screen->availableGeometry()));
}

}  // namespace WindowStartup
