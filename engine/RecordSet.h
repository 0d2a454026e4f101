#pragma once
// Names of a passage's record set. The base path is formatted at vehicle entry; the
// measurement database stores the set as one text of three file names.
#include <QDateTime>
#include <QString>

namespace records {

// "Datas//%d//R%04d%02d%02d_%02d%02d%02d$" from the category and the local time.
QString recordBasePath(int category, const QDateTime &localTime);
// base + "0.rec;" + base + "1.rec;" + base + "F.rec;"
QString recordSetText(const QString &base);
// The base again: the first name before ";" without its last 5 characters ("0.rec").
QString baseFromRecordSetText(const QString &text);
// The base of a side file "...0.rec" or "...1.rec": the path without its last 5 characters.
QString baseFromSideFile(const QString &path);

} // namespace records
