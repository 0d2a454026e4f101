#pragma once
// What the light-curtain reader needs of the front scanner: where the vehicle's front is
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
};
