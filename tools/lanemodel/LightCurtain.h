#pragma once
// The light curtain of the lane as the kingpin measurement sees it, and the "Pin.rec" record
// the station writes while a vehicle passes it.
//
// The curtain watches the coupling gap of a semi-trailer combination. While the vehicle's body
// crosses the curtain, the chassis top and the trailer underside cover a few beams at the two
// ends of the band; the kingpin with the fifth wheel fills the gap and covers nearly all beams
// over `Vehicle::kingpinLength` of travel centred on `Vehicle::kingpinS`. Outside the vehicle
// every beam is clear.
#include "tools/lanemodel/Passage.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace lanemodel {

struct LightCurtainGeometry
{
    double plane = 20000;    // distance of the curtain from the front scanner (mm)
    int beamBytes = 12;      // beam bytes per reading (CML/NumberOfRay); 8 beams per byte
    double rate = 25;        // readings per second
    int bodyBeams = 8;       // beams the body covers at the band's two ends
    int kingpinBeams = 92;   // beams the kingpin and fifth wheel cover
    double flipRate = 0;     // share of beams read inverted (noise)
    unsigned seed = 1;
};

struct CurtainReading
{
    double time = 0;
    int position = 0;        // vehicle front distance from the front scanner
    QByteArray beams;        // '1' beam clear, '0' beam interrupted
};

// One reading with the vehicle's front at `position` ('1' clear, '0' interrupted), no noise.
QByteArray curtainBeamsAt(const LightCurtainGeometry &curtain, const Vehicle &vehicle, double position);

// Every reading of the curtain from start to end of the passage.
std::vector<CurtainReading> curtainReadings(const LightCurtainGeometry &curtain, const LaneGeometry &lane,
                                            const Vehicle &vehicle, const PassageOptions &options);

// Writes base + "Pin.rec": time stamp, TAB, position, TAB, beam text, line end (no trailing
// TAB). Returns false when the file cannot be written.
bool writeLightCurtainRecord(const QString &base, const LightCurtainGeometry &curtain, const LaneGeometry &lane,
                             const Vehicle &vehicle, const PassageOptions &options);

// The vehicle position at which the kingpin's centre crosses the curtain; 0 without a kingpin.
int kingpinCrossingPosition(const LightCurtainGeometry &curtain, const Vehicle &vehicle);

} // namespace lanemodel
