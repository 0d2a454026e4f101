#pragma once
// Verification runs kept in the local database (table VERIFICATION), beside the stored
// measurements: what was measured, by whom, at which lane, and the summary per dimension.
#include "station/evidence/Verification.h"

#include <QDateTime>
#include <QString>

struct VerificationRun
{
    QDateTime time;
    QString worker;   // the operator
    QString dept;     // station name (SETTING.dept)
    QString linecode; // lane code (SETTING.linecode)
    int category = 0;
    VerificationSummary summary;
};

// Appends the run (adding the table to a database made before it existed) and returns its
// row id, or -1 with `error` set.
qint64 storeVerificationRun(const VerificationRun &run, QString *error, const QString &connection = QString());
