#pragma once
// A verification run: the lane measures a reference vehicle of known dimensions several
// times, and each of length, width and height is summed up against the truth with the
// judgement's own tolerance for the check type, so the lane's accuracy (mean error), its
// repeatability (standard deviation) and its worst passage can be shown and kept.
#include "station/form/VehicleForm.h"

#include <QJsonObject>
#include <QVector>

struct VerificationPassage
{
    // The values as the station shows them, mm.
    int length = 0;
    int width = 0;
    int height = 0;
};

struct DimensionCheck
{
    double declared = 0;   // the reference vehicle's true value, mm
    double tolerance = 0;  // half the band: the larger of the relative and absolute tolerance, mm
    QVector<int> values;   // every passage's value
    double meanError = 0;  // mean of (value − declared)
    double sd = 0;         // sample standard deviation of the values (0 for one passage)
    double maxError = 0;   // the error of largest magnitude, with its sign
    bool withinTolerance = false; // every passage passes the judgement

    // value − declared of passage i.
    double error(int i) const { return values.at(i) - declared; }
};

struct VerificationSummary
{
    CheckType check = CheckType::InUse;
    QVector<VerificationPassage> passages;
    DimensionCheck length, width, height;

    bool withinTolerance() const
    {
        return length.withinTolerance && width.withinTolerance && height.withinTolerance;
    }
};

// Declared (true) length, width and height of the reference vehicle, mm. With no passage
// nothing is within tolerance.
VerificationSummary summariseVerification(double length, double width, double height, CheckType check,
                                          const QVector<VerificationPassage> &passages);

// {"passages": [{"length": …, "width": …, "height": …}, …],
//  "length": {"mean_error": …, "sd": …, "max_error": …, "within_tolerance": …}, "width": …, "height": …}
QJsonObject verificationJson(const VerificationSummary &summary);
