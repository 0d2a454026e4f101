/*
 * Converts the station's axle events and result lines to the record layer's types, then appends
 * them to the front record file or reads them back from it. Every text goes through field() before
 * it is written, so no value can add a TAB or a line break to the line.
 */
#include "station/records/FrontRecordFile.h"

#include "engine/RecordFormat.h"

#include <QFile>

namespace frontrecord {

namespace {

// Replaces each TAB, LF and CR with a blank and leaves every other character as it is. For
// example, "A\tB\r\n" becomes "A B  " and keeps its length.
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
    std::vector<records::AxleEvent> block;
    block.reserve(events.size());
    for (const AxleEvent &e : events)
        block.push_back({e.position, e.code});
    return records::appendToRecord(path, records::axleEventBlock(block), error);
}

bool readAxleEvents(const QString &path, AxleEvents *events)
{
    // The list is cleared first, so a read that fails leaves the caller with no events rather than
    // stale ones.
    events->clear();
    std::vector<records::AxleEvent> block;
    if (!records::readAxleEvents(path, &block))
        return false;
    // Only the letters A, B and C are kept. An event with any other letter is dropped, so the list
    // can be shorter than the block.
    for (const records::AxleEvent &e : block)
        if (e.code == 'A' || e.code == 'B' || e.code == 'C')
            events->push_back({e.position, e.code});
    return true;
}

namespace {

// Builds the eleven values in the order the header gives. newVehicle becomes "1" or "0". Each text
// is cleaned by field() and then encoded in the local 8-bit code page.
std::vector<QByteArray> resultFields(const ResultLine &l)
{
    std::vector<QByteArray> fields;
    for (const QString &f : {l.length, l.width, l.height, l.lengthDeclared, l.widthDeclared,
                             l.heightDeclared, l.worker, l.station, l.lineCode, l.time,
                             l.newVehicle ? QStringLiteral("1") : QStringLiteral("0")})
        fields.push_back(field(f).toLocal8Bit());
    return fields;
}

} // namespace

QString resultLineText(const ResultLine &l)
{
    // Builds the same bytes that appendResultLine writes and decodes them back, so the text shown
    // and the text written always match.
    return QString::fromLocal8Bit(records::resultLine(field(l.recordNumber).toLocal8Bit(), resultFields(l)));
}

bool appendResultLine(const QString &path, const ResultLine &line, QString *error)
{
    return records::appendToRecord(
        path, records::resultLine(field(line.recordNumber).toLocal8Bit(), resultFields(line)), error);
}

} // namespace frontrecord
