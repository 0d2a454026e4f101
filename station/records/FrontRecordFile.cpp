#include "station/records/FrontRecordFile.h"

#include <QFile>

namespace frontrecord {

namespace {

bool appendBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString field(const QString &text)
{
    QString t = text;
    for (QChar &c : t)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return t;
}

} // namespace

QString filePath(const QString &recordBase)
{
    return recordBase + QStringLiteral("F.rec");
}

bool appendAxleEvents(const QString &path, const AxleEvents &events, QString *error)
{
    QByteArray block("%\n");
    for (const AxleEvent &e : events) {
        block += QByteArray::number(e.position);
        block += '\t';
        block += e.code;
        block += '\n';
    }
    block += "%\n";
    return appendBytes(path, block, error);
}

bool readAxleEvents(const QString &path, AxleEvents *events)
{
    events->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool inBlock = false;
    while (!f.atEnd()) {
        // Record lines are short; a damaged file cannot make one line take all memory.
        QByteArray line = f.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line == "%") {
            if (inBlock)
                break;
            inBlock = true;
            continue;
        }
        if (!inBlock)
            continue;
        const int tab = line.indexOf('\t');
        if (tab <= 0 || tab + 2 != line.size())
            continue;
        bool ok = false;
        const int position = line.left(tab).trimmed().toInt(&ok);
        const char code = line.at(tab + 1);
        if (ok && (code == 'A' || code == 'B' || code == 'C'))
            events->push_back({position, code});
    }
    return true;
}

QString resultLineText(const ResultLine &l)
{
    QStringList fields{l.length, l.width, l.height, l.lengthDeclared, l.widthDeclared,
                       l.heightDeclared, l.worker, l.station, l.lineCode, l.time,
                       l.newVehicle ? QStringLiteral("1") : QStringLiteral("0")};
    QString text = QLatin1Char('%') + field(l.recordNumber);
    for (const QString &f : fields)
        text += QLatin1Char('\t') + field(f);
    return text + QLatin1Char('\n');
}

bool appendResultLine(const QString &path, const ResultLine &line, QString *error)
{
    return appendBytes(path, resultLineText(line).toLocal8Bit(), error);
}

} // namespace frontrecord
