#pragma once
// In-memory form of one side-scanner scan: shared by the record reader, the live
// acquisition, the dimension steps and the 3D view.
#include <cstdint>
#include <vector>

// One vehicle point in lane coordinates (mm). Both values hold whole millimetres.
struct ProfilePoint
{
    double x = 0;
    double height = 0;
};

// One scan of one side scanner.
struct ScanFrame
{
    bool side = true;             // true = left scanner
    bool mirror = false;          // set by the mirror marking
    bool valid = true;            // cleared by the board and trailer analyses
    double time = 0;              // seconds of the station clock
    int32_t position = 0;         // distance of the vehicle front from the front scanner (mm)
    int32_t extremeX = -9999;     // left: largest x; right: smallest x
    int32_t maxHeight = 0;        // largest point height
    int32_t meanHeight = 0;       // integer mean point height (0 with fewer than two points)
    int32_t smoothedMeanHeight = 0;
    float slope = 0;
    int32_t highPointCount = 0;
    std::vector<ProfilePoint> points;
};

// One beam of a recorded frame line while it is converted.
struct RecordedBeam
{
    int32_t distance = 0;
    bool vehicle = false;
    int32_t x = 0;
    int32_t height = 0;
    int32_t spread = 0;
};

// Frames are kept by value; the list owns them and their points.
using FrameList = std::vector<ScanFrame>;
