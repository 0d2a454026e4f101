#pragma once
// What one passage's end-of-vehicle work found, handed over by value: the station, the tools
// and the tests take everything from here and never read results back out of the engine.
#include "engine/ScanFrame.h"

#include <QMetaType>
#include <QString>
#include <memory>
#include <string>

// How a passage ended. Only Complete carries dimensions; every other outcome is a failure
// the operator is told about (failureText) and nothing is judged or stored from it.
enum class PassageOutcome {
    Complete,
    FileReadFailed,   // a side record could not be read back
    OverSpeed,        // faster than the speed limit: measured values are not trusted
    RecordIncomplete, // a record could not be written whole (disk full, write error)
    ScanGap,          // a scanner went silent or skipped scans during the passage
    Aborted,          // a scanner connection was lost mid-passage
};

struct PassageResult
{
    PassageOutcome outcome = PassageOutcome::Complete;
    // The operator's text for a failed passage (Chinese), empty when complete.
    QString failureText;

    // The passage's record set: "Datas//<category>//R…$" in the local 8-bit code page, as
    // the record files are named (decode with QString::fromLocal8Bit).
    std::string recordBase;
    int category = 0;
    bool lightCurtain = false;

    // The values as the station shows them. For the semi-trailer categories these are the
    // trailer deck's (length, width, larger board height) as the engine has always
    // reported them; boards are above the floor.
    int length = 0;
    int width = 0;
    int height = 0;
    int leftBoard = 0;
    int rightBoard = 0;
    int cargoBoxWidth = 0;
    int cargoBoxLength = 0;

    // The overall dimensions before any trailer substitution, and the analyses' raw values.
    float overallLength = 0;
    float overallWidth = 0;
    float overallHeight = 0;
    int leftBoardHeight = 0;
    int rightBoardHeight = 0;
    int floorHeight = 0;
    int kingpinPosition = 0;       // 0: not found or no light curtain
    int lightCurtainLength = 0;    // 0: no light curtain record
    int frontReferencedLength = 0; // 0: not measured
    float leftMaxSpeed = 0;        // mm/s
    float rightMaxSpeed = 0;

    // Braced UUID of the two snapshot images ("C:\VMTemp\<name>_1.jpg", "_2.jpg"); empty
    // when no snapshots were rendered.
    std::string imageName;

    // The prepared frames (mirrors marked) for the 3D view; shared so that copies of the
    // result across threads cost nothing. Null for a passage that failed before reading.
    std::shared_ptr<const FrameList> leftFrames;
    std::shared_ptr<const FrameList> rightFrames;

    bool complete() const { return outcome == PassageOutcome::Complete; }
};

Q_DECLARE_METATYPE(PassageResult)
