#pragma once
// The certificate of a verification run: one A4 page with the station and lane, the date,
// the operator, the reference vehicle's dimensions, every passage's values and errors, the
// summary per dimension and a plot of each passage's error against the tolerance band.
// Drawn with QPainter only, so it needs no widgets.
#include "station/database/VerificationRuns.h"

#include <QString>

class QPainter;
class QRectF;

namespace reports {

// Draws the page into `page` (the whole A4 sheet, any units: the drawing scales to it).
// The table has room for 30 passages.
void drawVerificationCertificate(QPainter &painter, const QRectF &page, const VerificationRun &run);
// Writes the page as a PDF; false (nothing left behind) with `error` set on failure.
bool writeVerificationCertificate(const QString &path, const VerificationRun &run, QString *error);

} // namespace reports
