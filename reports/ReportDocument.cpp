#include "reports/ReportDocument.h"

#include "platform/DrivePathMap.h"
#include "reports/ReportsLog.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextObjectInterface>
#include <QUrl>
#include <algorithm>

namespace reports {

namespace {

constexpr double layoutDpi = 96.0;
// Longest side a picture keeps when read: far more than a frame on A4 can show at print
// resolution, far less than a raw camera file.
constexpr int maxPictureSide = 1600;

// The layout's own paint device: fixes the resolution the page is laid out at, so the
// preview, the PDF and the paper break lines at the same places on every machine.
QPaintDevice &layoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(layoutDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// Draws the template's pictures: the size the template gives (else the picture's own),
// and nothing but the empty frame when the picture is missing or unreadable.
class PictureFrames : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QTextImageFormat f = format.toImageFormat();
        const QImage image = picture(doc, f.name());
        const bool hasW = f.hasProperty(QTextFormat::ImageWidth);
        const bool hasH = f.hasProperty(QTextFormat::ImageHeight);
        QSizeF size = image.isNull() ? QSizeF(0, 0) : QSizeF(image.size());
        if (hasW && hasH)
            return QSizeF(f.width(), f.height());
        if (hasW) {
            const qreal h = size.width() > 0 ? size.height() * f.width() / size.width() : 0;
            return QSizeF(f.width(), h);
        }
        if (hasH) {
            const qreal w = size.height() > 0 ? size.width() * f.height() / size.height() : 0;
            return QSizeF(w, f.height());
        }
        return size;
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                    const QTextFormat &format) override
    {
        const QImage image = picture(doc, format.toImageFormat().name());
        if (!image.isNull() && rect.isValid())
            painter->drawImage(rect, image);
    }

private:
    static QImage picture(QTextDocument *doc, const QString &name)
    {
        auto *report = qobject_cast<ReportDocument *>(doc);
        return report ? report->picture(name) : QImage();
    }
};

// The raw text of a picture source back from the URL the engine made of it: "c:\x.jpg"
// arrives with "c" as its scheme and the backslashes percent-encoded.
QString rawSource(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme.size() == 1)
        return scheme + QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    if (scheme.isEmpty())
        return url.path(QUrl::FullyDecoded);
    if (url.isLocalFile())
        return url.toLocalFile();
    return {};
}

} // namespace

namespace {

// A JPEG cut short (a copy interrupted, a camera that stopped writing) decodes with its
// missing part grey; it has no end-of-image marker.
bool truncatedJpeg(const QString &localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return true;
    file.seek(std::max<qint64>(0, file.size() - 64));
    QByteArray tail = file.read(64);
    while (tail.endsWith('\0') || tail.endsWith('\n') || tail.endsWith('\r'))
        tail.chop(1);
    return !tail.endsWith("\xFF\xD9");
}

} // namespace

QImage readPicture(const QString &localPath)
{
    QImageReader reader(localPath);
    if (!reader.canRead())
        return {};
    if (reader.format() == "jpeg" && truncatedJpeg(localPath)) {
        qCInfo(lcReport) << "picture not shown, cut short:" << localPath;
        return {};
    }
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxPictureSide || size.height() > maxPictureSide))
        reader.setScaledSize(size.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        qCInfo(lcReport) << "picture not shown:" << localPath << reader.errorString();
    return image;
}

ReportDocument::ReportDocument(QObject *parent) : QTextDocument(parent)
{
    setDocumentMargin(0);
    documentLayout()->setPaintDevice(&layoutDevice());
    documentLayout()->registerHandler(QTextFormat::ImageObject, new PictureFrames(this));
    setPageSize(printableSize());
}

QPageLayout ReportDocument::pageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 13, 20, 13),
                       QPageLayout::Millimeter);
}

QSizeF ReportDocument::printableSize()
{
    const QRectF mm = pageLayout().paintRect(QPageLayout::Millimeter);
    return QSizeF(mm.width() / 25.4 * layoutDpi, mm.height() / 25.4 * layoutDpi);
}

void ReportDocument::setReportHtml(const QString &html)
{
    m_pictures.clear();
    setHtml(html);
    setPageSize(printableSize());
}

QImage ReportDocument::picture(const QString &rawPath)
{
    const auto it = m_pictures.constFind(rawPath);
    if (it != m_pictures.cend())
        return *it;
    const QImage image = rawPath.isEmpty() ? QImage() : readPicture(platform::DrivePathMap::toLocal(rawPath));
    m_pictures.insert(rawPath, image);
    return image;
}

QVariant ReportDocument::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource) {
        const QImage image = picture(rawSource(name));
        return image.isNull() ? QVariant() : QVariant(image);
    }
    return QTextDocument::loadResource(type, name);
}

void ReportDocument::drawPage(QPainter &painter, const QRectF &target)
{
    // `target` is the printable area in device pixels; the page is laid out in 96-dpi units.
    const QSizeF page = pageSize();
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / page.width(), target.height() / page.height());
    const QRectF clip(QPointF(0, 0), page);
    painter.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    documentLayout()->draw(&painter, ctx);
    painter.restore();
}

bool ReportDocument::renderFirstPage(QPagedPaintDevice &device)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // The painter's origin is the top left of the printable area.
    const QRectF paintRect = device.pageLayout().paintRectPixels(device.logicalDpiX());
    drawPage(painter, QRectF(QPointF(0, 0), paintRect.size()));
    return painter.end();
}

bool ReportDocument::writePdf(const QString &path, const QString &title)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcReport) << "cannot write" << path << file.errorString();
        return false;
    }
    bool drawn = false;
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(pageLayout());
        writer.setResolution(600);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("机动车外廓尺寸测量系统"));
        drawn = renderFirstPage(writer);
    }
    if (!drawn) {
        file.cancelWriting();
        qCWarning(lcReport) << "cannot draw the report into" << path;
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcReport) << "cannot write" << path << file.errorString();
        return false;
    }
    return true;
}

QImage ReportDocument::pageImage(int dpi)
{
    const QPageLayout layout = pageLayout();
    const QRect full = layout.fullRectPixels(dpi);
    const QRect paint = layout.paintRectPixels(dpi);
    QImage image(full.size(), QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawPage(painter, QRectF(paint));
    painter.end();
    return image;
}

} // namespace reports

#include "ReportDocument.moc"
