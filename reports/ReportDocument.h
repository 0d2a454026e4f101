#pragma once
// The report page laid out by Qt's rich-text engine, the same for the preview, the PDF
// and the paper: A4 with margins 20/13/20/13 mm, laid out at 96 dots per inch, and only
// the first page is ever output (no page number is added).
//
// Pictures: the template names them as the station writes them ("c:\VMTemp\1.jpg",
// "D:\DataImages\…$_1.jpg"); the document maps the raw text through
// platform::DrivePathMap and draws a picture that is missing or cannot be read as an
// empty frame of the size the template gives.
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QTextDocument>

class QPagedPaintDevice;

namespace reports {

class ReportDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit ReportDocument(QObject *parent = nullptr);

    // The page layout every output uses: A4 portrait, margins left 20, top 13, right 20,
    // bottom 13 mm.
    static QPageLayout pageLayout();
    // Width and height of the printable area in the document's units (96 per inch).
    static QSizeF printableSize();

    // Loads the page and lays it out on A4 pages.
    void setReportHtml(const QString &html);

    // Draws the first page onto a device whose page layout is pageLayout() (a printer or
    // a QPdfWriter); false when no painter could be opened on it.
    bool renderFirstPage(QPagedPaintDevice &device);
    // Writes the first page to a PDF file; false (and nothing left behind) on failure.
    bool writePdf(const QString &path, const QString &title = QString());
    // The first page as a picture of the whole A4 sheet (margins white) at `dpi`.
    QImage pageImage(int dpi);

    // A picture as the page shows it: the raw path as written in the template (a Windows
    // drive path maps under the data root); a null image when missing or unreadable.
    QImage picture(const QString &rawPath);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void drawPage(QPainter &painter, const QRectF &target);

    QHash<QString, QImage> m_pictures; // by raw path, missing ones as null images
};

// Reads a picture for the page: scaled down while decoding when it is larger than the page
// can show, so a huge camera file neither takes the memory nor the time of its full size.
QImage readPicture(const QString &localPath);

} // namespace reports
