#pragma once
// vmeasure's subcommands for the outside parties, run headless in the station's folder
// with the station's own code; each prints JSON and never sets the clock.
#include <QStringList>

// vmeasure outbox list | outbox send
int runOutbox(const QStringList &args);
// vmeasure supervision time | supervision vehicle (--plate P --plate-type T | --serial S) [--vin V]
int runSupervision(const QStringList &args);
// vmeasure resultdb fetch SERIAL
int runResultDb(const QStringList &args);
