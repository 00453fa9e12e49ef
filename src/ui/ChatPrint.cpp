#include "ui/ChatPrint.h"

#include <QFileInfo>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>
#include <QUrl>

namespace ChatPrint {

bool RgbaToJpeg(const std::uint8_t* rgba, int width, int height, const std::string& target) {
    const QImage image(rgba, width, height, width * 4, QImage::Format_RGBA8888);
    return image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(target), "JPEG", 90);
}

namespace {

// A4 with margins of 15 mm, at the resolution of a screen, so that the page's sizes in pixels
// read as they do in a browser.
void SetUp(QPdfWriter& writer) {
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(96);
    writer.setCreator(QStringLiteral("Torvane"));
}

// The page laid out on the writer's pages, its pictures read from its folder.
void LayOut(QTextDocument& document, const QPdfWriter& writer, const std::string& html, const std::string& folder) {
    document.setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(folder) + QLatin1Char('/')));
    document.setHtml(QString::fromStdString(html));
    document.setPageSize(QSizeF(writer.width(), writer.height()));
}

}  // namespace

bool PagePdf(const std::string& html, const std::string& folder, const std::string& target) {
    const QString path = QString::fromStdString(target);
    {
        QPdfWriter writer(path);
        SetUp(writer);
        QTextDocument document;
        LayOut(document, writer, html, folder);
        document.print(&writer);
    }
    // The writer finishes the file as it goes.
    return QFileInfo(path).size() > 0;
}

int PageCount(const std::string& html, const std::string& folder) {
    QPdfWriter writer(QString{});
    SetUp(writer);
    QTextDocument document;
    LayOut(document, writer, html, folder);
    return document.pageCount();
}

}  // namespace ChatPrint
