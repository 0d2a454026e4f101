#pragma once
// The end-of-vehicle analysis of one passage: a function of its record set and an analysis
// configuration, returning a PassageResult. No engine, no devices, no threads: the live
// engine, the offline test, the stored-record display, the tools and the tests all run it
// the same way, each in the thread it chooses.
#include "engine/PassageResult.h"
#include "engine/ScanFrame.h"
#include "engine/SideScannerConfig.h"

#include <QString>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class QIODevice;

// Everything the analysis reads besides the records, taken once before it starts so that a
// setting changed meanwhile never splits one passage between two configurations.
struct AnalysisConfig
{
    int category = 0;
    bool lightCurtain = false;   // the passage has a light-curtain record ("Pin.rec")
    float speedLimit = 1389;     // mm/s; a faster passage is not measured
    int front2Start = 20000;     // mm from the front scanner to the measuring zone's start
    int measureStr = 0;          // Calibration/MeasureStr: 0 second mean, else maxima for widths
    int measureStart = 0;        // Calibration/MeasureStart: 1 keeps the mirror frames
    bool snapshots = true;       // render the two result pictures
    // Where the record readers print "can not open the file".
    std::FILE *messages = stdout;

    // From the station's settings (speed limit, Front2Start, MeasureStr, MeasureStart).
    static AnalysisConfig fromSettings(int category = 0, bool lightCurtain = false);
};

class PassageAnalysis
{
public:
    // How a run tells its progress (the operator's Processing texts) and waits where the
    // live lane needs it; both may be left empty.
    struct Hooks
    {
        std::function<void(const QString &)> progress;
        std::function<void(int ms)> pause;
    };

    explicit PassageAnalysis(const AnalysisConfig &config = AnalysisConfig());

    // The whole end-of-vehicle analysis of the record set `base` ("…$" in the local 8-bit
    // code page): both side records, the light-curtain record when configured, the speed
    // check, the frame preparation, the category's analyses, the dimensions and the
    // snapshots. A failed read or an over-speed passage ends as that failure.
    PassageResult run(const std::string &base, const Hooks &hooks = Hooks());
    static PassageResult analyse(const std::string &base, const AnalysisConfig &config,
                                 const Hooks &hooks = Hooks());
    // Both side records read and prepared for the 3D view, nothing analysed: frames, the
    // speeds and, as overallLength, the span of positions the records cover.
    static PassageResult readForDisplay(const std::string &base, const AnalysisConfig &config);

    // What the stages found so far, as the station is handed it (the frames copied).
    PassageResult result(PassageOutcome outcome, const QString &failureText = QString()) const;

    const AnalysisConfig &config() const { return m_config; }

    // ---- the stages, in the order the run takes them ------------------------------------
    // Reading a side record resets the board and box results and the span of positions.
    bool readSideRecord(const std::string &path);
    // The same reader on an open device; `name` only names it in diagnostics.
    bool readSideRecord(QIODevice *device, const QString &name);
    bool readLightCurtainRecord(const std::string &path);
    bool overSpeed() const;
    void convertFrame(std::vector<RecordedBeam> &beams, const SideScannerConfig *scanner,
                      ScanFrame *frame) const;
    void prepareFrames();

    void removeMirrorFrames();
    void markMirrorFrames(bool left);
    void markMirrorWindow();

    static int halfWidth(const std::vector<ProfilePoint> &points, bool left);
    void computeDimensions();
    void computeTractorDimensions();

    bool analyseSideBoards(int window);
    bool analyseFloor();
    bool computeCargoLength(int rightOutline, int leftOutline);
    bool analyseBoxTrailer(int window);
    void analyseDumpFlatbed();
    bool analyseFlatbed(int window, int minDeckRun);

    bool renderSnapshot(bool sideView);
    // "C:\VMTemp\" + image name + "_1.jpg" / "_2.jpg", mapped to the local file system.
    QString snapshotPath(bool sideView) const;

    // ---- the working state: each stage's input and output ---------------------------------
    // The frame lists are the stages' input as much as the records are: the later stages
    // take them as an earlier stage (or a test's fixture) left them.
    FrameList &leftFrames() { return m_leftFrames; }
    FrameList &rightFrames() { return m_rightFrames; }
    const FrameList &leftFrames() const { return m_leftFrames; }
    const FrameList &rightFrames() const { return m_rightFrames; }
    // The record configuration the side headers set (background, range, mounting).
    SideScannerConfig &leftScanner() { return m_leftScanner; }
    SideScannerConfig &rightScanner() { return m_rightScanner; }

    float leftMaxSpeed() const { return m_leftMaxSpeed; }
    float rightMaxSpeed() const { return m_rightMaxSpeed; }
    int leftExtremeXAverage() const { return m_leftExtremeXAverage; }
    int rightExtremeXAverage() const { return m_rightExtremeXAverage; }
    int minPosition() const { return m_minPosition; }
    int maxPosition() const { return m_maxPosition; }
    float provisionalLength() const { return m_provisionalLength; }

    struct Dimensions { float width; float height; float length; };
    Dimensions dimensions() const { return {m_width, m_height, m_length}; }
    float travelLength() const { return m_travelLength; }
    int frontReferencedLength() const { return m_frontReferencedLength; }
    int leftBoardHeight() const { return m_leftBoardHeight; }
    int rightBoardHeight() const { return m_rightBoardHeight; }
    int floorHeight() const { return m_floorHeight; }
    int cargoBoxWidth() const { return m_cargoBoxWidth; }
    int cargoBoxLength() const { return m_cargoBoxLength; }
    int kingpinPosition() const { return m_kingpinPosition; }
    int lightCurtainLength() const { return m_lightCurtainLength; }
    std::string imageName() const { return m_imageName; }

    // A later stage's inputs where the earlier stage is not run: the dimensions the trailer
    // analyses and the snapshots scale by, the extreme-x averages the floor analysis starts
    // from, and the name the snapshots are written under.
    void setDimensions(float width, float height, float length)
    {
        m_width = width;
        m_height = height;
        m_length = length;
    }
    void setExtremeXAverages(int left, int right)
    {
        m_leftExtremeXAverage = left;
        m_rightExtremeXAverage = right;
    }
    void setImageName(const std::string &name) { m_imageName = name; }

private:
    // The result without the frames, and the result taking the frames along (the end of a run).
    PassageResult values(PassageOutcome outcome, const QString &failureText) const;
    PassageResult handOver(PassageOutcome outcome, const QString &failureText = QString());
    void progress(const QString &text) const;
    void pause(int ms) const;
    void resetBoardResults();
    void nameAndRenderSnapshots();

    AnalysisConfig m_config;
    const Hooks *m_hooks = nullptr; // while run() runs
    std::string m_recordBase;

    SideScannerConfig m_leftScanner;
    SideScannerConfig m_rightScanner;

    FrameList m_leftFrames;
    FrameList m_rightFrames;
    float m_leftMaxSpeed = 0;
    float m_rightMaxSpeed = 0;

    float m_width = 0;
    float m_height = 0;
    float m_length = 0;
    float m_travelLength = 0; // Len'
    float m_provisionalLength = 0;
    int m_leftExtremeXAverage = 0;
    int m_rightExtremeXAverage = 0;
    int m_frontReferencedLength = 0;
    int m_minPosition = 25000;
    int m_maxPosition = 0;

    int m_mirrorHeight = 1000;
    int m_mirrorHalfBand = 600;
    int m_mirrorWindowLength = 320;

    int m_leftBoardHeight = 0;
    int m_rightBoardHeight = 0;
    int m_floorHeight = 0;
    int m_cargoBoxWidth = 0;
    int m_cargoBoxLength = 0;

    int m_kingpinPosition = 0;
    int m_lightCurtainLength = 0;
    int m_occupancyThreshold = 70;
    int m_kingpinThreshold = 85;

    std::string m_imageName;
};
