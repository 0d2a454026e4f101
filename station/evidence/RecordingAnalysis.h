#pragma once
// A stored recording through the same reading and analysis as a live passage: the one
// place the evidence of a measurement (export, figures) reaches the engine for it.
#include "engine/PassageResult.h"

#include <QString>

// SIDE_PATH is the set's "…0.rec" or "…1.rec"; the lane's settings are those in force
// (StationSettings); a set that cannot be read gives FileReadFailed.
PassageResult analyseRecording(const QString &sidePath, int category, bool lightCurtain = false);

// The category a record set was recorded under: the folder of "Datas//<category>//R…$";
// -1 when the path does not name one.
int recordCategory(const QString &sidePath);
