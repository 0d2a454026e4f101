#pragma once
// Filed pictures ("D:\DataImages\…") that no MEASURE row names: a save interrupted between
// filing its pictures and its commit, or after replacing a row and before removing the old
// row's pictures, leaves them behind. The start-up sweep removes them. A picture filed
// within the last minute may belong to a save in progress in another program (the station
// and vmeasure share the folder) and is left for the next sweep.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace store {

struct PictureSweep
{
    int kept = 0;            // named by a row
    QStringList removed;     // local paths
    QStringList young;       // unnamed, but filed after `olderThan`: left
    QStringList notRemoved;  // unnamed, but the removal failed
    bool ok = true;          // false: the rows could not be read, nothing was touched
};

// Removes the pictures in the filed-picture folder that no row names and that were filed
// before `olderThan`.
PictureSweep sweepUnnamedPictures(const QDateTime &olderThan, const QString &connectionName = QString());

} // namespace store
