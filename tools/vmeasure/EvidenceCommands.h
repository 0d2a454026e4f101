#pragma once
// vmeasure export (a passage's vehicle points as a PLY file) and vmeasure verify (a
// verification run against a reference vehicle), and what both read from their arguments.
#include "station/form/VehicleForm.h"

#include <QString>
#include <QStringList>

int runExport(const QStringList &args);
// Makes its own application: the certificate needs fonts.
int runVerify(int argc, char **argv);

// "L,W,H" in mm, each a positive number.
bool parseDeclared(const QString &text, double *length, double *width, double *height);
// "new" or "inuse".
bool parseCheck(const QString &text, CheckType *check);
