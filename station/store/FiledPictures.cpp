/*
 * Collects every picture path named by a MEASURE row, then walks the picture folder and sorts each
 * file into kept, young, removed or notRemoved. Both sides are mapped to local paths and made
 * absolute, so the set lookup compares like with like. If the query fails, no file is touched and
 * ok is false.
 */
#include "station/store/FiledPictures.h"

#include "platform/DrivePathMap.h"
#include "station/StationLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace store {

PictureSweep sweepUnnamedPictures(const QDateTime &olderThan, const QString &connectionName)
{
    using platform::DrivePathMap;
    PictureSweep out;
    // An empty name selects Qt's default connection.
    QSqlDatabase db = QSqlDatabase::database(
        connectionName.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection) : connectionName);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select CapImg1, CapImg2, CapImg3, CapImg4 from MEASURE"))) {
        qCWarning(lcStore).noquote() << "filed pictures not swept: MEASURE unreadable:" << q.lastError().text().trimmed();
        out.ok = false;
        return out;
    }
    QSet<QString> named;
    // Empty columns are skipped. A path that several rows name is stored in the set once.
    while (q.next())
        for (int i = 0; i < 4; ++i)
            if (!q.value(i).toString().isEmpty())
                named.insert(QFileInfo(DrivePathMap::toLocal(q.value(i).toString())).absoluteFilePath());
    const QDir folder(DrivePathMap::toLocal(QStringLiteral("D:\\DataImages")));
    // Only files directly inside the folder are listed. Subfolders are not entered.
    for (const QFileInfo &f : folder.entryInfoList(QDir::Files)) {
        const QString path = f.absoluteFilePath();
        if (named.contains(path)) {
            ++out.kept;
        } else if (f.lastModified() >= olderThan) {
            out.young << path;
        } else if (QFile::remove(path)) {
            out.removed << path;
        } else {
            out.notRemoved << path;
        }
    }
    if (!out.removed.isEmpty())
        qCInfo(lcStore).noquote() << out.removed.size() << "filed pictures that no record names removed";
    if (!out.notRemoved.isEmpty())
        qCWarning(lcStore).noquote() << out.notRemoved.size() << "filed pictures that no record names could not be removed:"
                                     << out.notRemoved.join(QStringLiteral(", "));
    return out;
}

} // namespace store
