#pragma once
// Axle distances from the wheel events of one passage.
//
// A wheel is a run of three events B, C, A (tyre on, axle above, tyre off) whose
// positions fall as the vehicle drives on (each step at least -99 mm); its A position
// goes to E and its C position to F. The gaps between successive wheels, E[k] - E[k+1],
// are the axle distances of a plain vehicle; tractors and trailers count from the start
// axle the operator chose, and a semi-trailer measured with the light curtain takes its
// first distance from the kingpin.
//
// A distance needs all the gaps it is made of: where one is missing (fewer wheels were
// seen than the start axle or the table expects) the distance is not given, rather than
// made up.
#include "station/form/VehicleForm.h"
#include "station/meters/AxleEvents.h"
#include "station/types/VehicleTypes.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

class AxleMeterReader;

struct AxleEvaluationInput
{
    vehicletypes::VehicleKind kind = vehicletypes::VehicleKind::Plain;
    QString startAxis;          // cb_StartAxis text ("2", "2.5", "3", "3.5", "4", "5")
    bool kingpinMeasuring = false; // "V1.0/AxisMeasurePinPos"
    int kingpinPosition = 0;    // Dimensor::kingpinPosition
    int offsetWheelPin = 50;    // "V1.0/OffsetWheelPin"
    int calibration = 0;        // "Calibration/AxisDistance"

    // The switches and calibration from the settings, the kind and start axle from the form.
    static AxleEvaluationInput fromSettings(const VehicleForm &form, int kingpinPosition);
};

struct AxleEvaluation
{
    std::vector<int> wheelsA;   // E
    std::vector<int> wheelsC;   // F
    std::vector<int> gaps;      // g
    // Axle distances 1 to 4; an empty entry leaves its field as it is.
    std::array<std::optional<int>, 4> distances;
    // For the status line ("车轮定位参数输入错误，必须大于2"), empty when nothing to say.
    QString status;
};

AxleEvaluation evaluateAxles(const AxleEvents &events, const AxleEvaluationInput &input);

// The completion's axle step on the form: stops the reader's polling; in an offline test
// (form.offlineTest, cleared here) clears the measured axle fields and reads the events
// back from the passage's front record file, otherwise appends the reader's events to it;
// evaluates, writes the distances into le_AxisDis1_m … le_AxisDis4_m and a status text
// into lb_InfoLabel, and clears the reader's events. `reader` may be null (no meter): the
// offline test still reads its events. A front record file that cannot be read or written
// is named on the status line; the distances are still evaluated.
AxleEvaluation evaluateAxleDistances(VehicleForm &form, AxleMeterReader *reader,
                                     const AxleEvaluationInput &input);
