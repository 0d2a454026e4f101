#pragma once
// vmeasure records [--plate T] [--vin T] [--from yyyy-MM-dd] [--to yyyy-MM-dd] [--csv FILE]:
// the query page's search, headless, as CSV (to FILE, or to standard output).
#include <QStringList>

int runRecords(const QStringList &args);
