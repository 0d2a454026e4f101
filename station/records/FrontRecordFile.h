#pragma once
// What the station appends to a passage's front record file (base path + "F.rec") after
// the front scanner has closed it, and reads back from it in an offline test:
//
//   - a block of axle events: a line "%", one line per event (position in decimal, TAB,
//     the letter), a line "%";
//   - the result line of a stored measurement: "%" and the record number, then TAB and
//     each value (measured length, width, height, declared length, width, height, worker,
//     station name, lane code, record time, 0 or 1 for a new vehicle), then a newline.
//
// Texts are written in the local 8-bit code page like the rest of the record; a TAB or
// line break inside a text would split the line, so it becomes a blank.
#include "station/meters/AxleEvents.h"

#include <QString>
#include <QStringList>

namespace frontrecord {

QString filePath(const QString &recordBase);

// Appends the block; false with `error` when the file cannot be written.
bool appendAxleEvents(const QString &path, const AxleEvents &events, QString *error = nullptr);
// The events of the first block; false when the file cannot be read (a file without a
// block gives true and no events). Lines in the block that are not "position TAB letter"
// are skipped.
bool readAxleEvents(const QString &path, AxleEvents *events);

struct ResultLine
{
    QString recordNumber;
    QString length, width, height;                 // measured
    QString lengthDeclared, widthDeclared, heightDeclared;
    QString worker, station, lineCode, time;
    bool newVehicle = false;
};
// The line's text with its newline.
QString resultLineText(const ResultLine &line);
bool appendResultLine(const QString &path, const ResultLine &line, QString *error = nullptr);

} // namespace frontrecord
