/*
 * Builds the result text from ResultFileValues and writes it as GB18030 bytes through QSaveFile,
 * so the host finds either the previous file or the complete new one. resultFileText only formats;
 * writeResultFile encodes the text and replaces the file.
 */
#include "station/command/ResultFile.h"

#include <QSaveFile>
#include <QTextCodec>
#include <cmath>
#include <sstream>

namespace {

// Numbers as a C++ stream prints them by default (six significant digits). A deviation in
// per cent of nothing declared is no number: "/" tells the host so instead of "inf" or "nan".
QString streamed(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("/");
    std::ostringstream s;
    // Default stream formatting keeps six significant digits, so 0.123456789 prints as 0.123457
    // and 1234567.0 as 1.23457e+06.
    s << v;
    return QString::fromStdString(s.str());
}

} // namespace

QString resultFileText(const ResultFileValues &v)
{
    const QString crlf = QStringLiteral("\r\n");
    QString t;
    t += QStringLiteral("[结果]") + crlf;
    t += QStringLiteral("长=") + v.length + crlf;
    t += QStringLiteral("宽=") + v.width + crlf;
    t += QStringLiteral("高=") + v.height + crlf;
    t += QStringLiteral("长百分比=") + streamed(v.lengthPercent) + crlf;
    t += QStringLiteral("宽百分比=") + streamed(v.widthPercent) + crlf;
    t += QStringLiteral("高百分比=") + streamed(v.heightPercent) + crlf;
    t += QStringLiteral("长判定=") + QString::number(v.lengthPass ? 1 : 0) + crlf;
    t += QStringLiteral("宽判定=") + QString::number(v.widthPass ? 1 : 0) + crlf;
    t += QStringLiteral("高判定=") + QString::number(v.heightPass ? 1 : 0) + crlf;
    // Like the QStringLiteral keys above, these narrow literals are decoded as UTF-8, so the
    // source must be saved as UTF-8. The four keys take v.axles[0] to v.axles[3] in order.
    const char *const axleKeys[] = {"一二轴轴距=", "二三轴轴距=", "三四轴轴距=", "四五轴轴距="};
    for (int i = 0; i < 4; ++i)
        t += QString::fromUtf8(axleKeys[i]) + v.axles[size_t(i)] + crlf;
    return t;
}

bool writeResultFile(const QString &path, const ResultFileValues &v, QString *error)
{
    QTextCodec *codec = QTextCodec::codecForName("GB18030");
    if (!codec) {
        if (error)
            *error = QStringLiteral("GB18030 codec not available");
        return false;
    }
    const QByteArray bytes = codec->fromUnicode(resultFileText(v));
    QSaveFile file(path);
    // The three steps short-circuit. After a failed or short write, commit is never reached, and
    // QSaveFile discards its temporary file when destroyed, so the old file stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
