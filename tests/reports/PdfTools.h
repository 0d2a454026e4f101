/*
 * Runs the poppler command-line tools on a written PDF and pulls a count or text out of what they
 * print. Every helper goes through run, which returns stdout on a clean exit within 60 seconds and
 * an angle-bracketed failure message otherwise. After a failure, pages gives -1, pageSize gives an
 * empty string, and text returns the failure message itself.
 */
#pragma once
// poppler-utils on a written PDF: page count and size, text, embedded pictures.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace pdf {

inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pages(const QString &file)
{
    // pdfinfo prints a "Pages:" line; its number is the result.
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run("pdfinfo", {file}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QString pageSize(const QString &file)
{
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+(.*)")).match(run("pdfinfo", {file}));
    return m.captured(1).trimmed();
}

inline QString text(const QString &file)
{
    return run("pdftotext", {"-layout", "-enc", "UTF-8", file, "-"});
}

// Pictures drawn on the page (soft masks not counted).
inline int images(const QString &file)
{
    int n = 0;
    // pdfimages -list prints a table whose third column is the image type. Only rows of type
    // "image" are counted, so soft-mask rows are left out.
    for (const QString &line : run("pdfimages", {"-list", file}).split('\n'))
        if (line.split(' ', Qt::SkipEmptyParts).value(2) == QLatin1String("image"))
            ++n;
    return n;
}

} // namespace pdf
