#pragma once
// What the side scanners and the light-curtain reader need of the front scanner: where the vehicle's front is
// and whether the scanner is measuring. The front scanner implements it.

class FrontPositionSource
{
public:
    virtual ~FrontPositionSource() = default;
    // Distance of the vehicle's front from the front scanner in mm; read without a lock
    // from another thread, so implementations keep it in one atomic 32-bit value.
    virtual int currentPosition() const = 0;
    // True in the measuring state (9).
    virtual bool isMeasuring() const = 0;
    // The position at station-clock time `time`, from the positions of the last scans
    // (PositionTrack); the current one where there is nothing to go by.
    virtual int positionAt(double time) const
    {
        (void)time;
        return currentPosition();
    }
};
