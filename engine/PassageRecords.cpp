// Reading a side record file back into frames, and the conversion of a frame line into
// vehicle points.
#include "engine/BeamTables.h"
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"
#include "engine/FrameConversion.h"
#include "engine/LaneCodes.h"
#include "engine/RecordFormat.h"

#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool PassageAnalysis::readSideRecord(const std::string &path)
{
    resetBoardResults();

    QFile file(QString::fromLocal8Bit(path.data(), qsizetype(path.size())));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fputs("can not open the file\n", m_config.messages);
        std::fflush(m_config.messages);
        return false;
    }
    return readSideRecord(&file, file.fileName());
}

bool PassageAnalysis::readSideRecord(QIODevice *device, const QString &name)
{
    resetBoardResults();
    records::LineReader reader(device);
    std::string_view line;
    bool overlong = false;

    // Header: side; start; end; lateral offset; mounting height; [rotate].
    if (!reader.next(line, overlong) || overlong) {
        qCWarning(lcRecords) << "side record without a header:" << name;
        return false;
    }
    records::SideHeader header;
    int headerFields = 0;
    const bool complete = records::parseSideHeader(line, &header, &headerFields);
    // A header that does not name a usable beam range would make every later step read
    // outside the beam tables; such a file is refused like an unreadable one.
    if (!complete || !beams::validRange(header.start, header.end)) {
        qCWarning(lcRecords) << "side record header unusable (fields" << headerFields << "range"
                             << header.start << header.end << "):" << name;
        return false;
    }
    const bool side = header.left;

    SideScannerConfig &scanner = side ? m_leftScanner : m_rightScanner;
    FrameList &ownList = side ? m_leftFrames : m_rightFrames;
    ownList.clear();
    int64_t extremeSum = 0;

    scanner.side = side;
    scanner.start = header.start;
    scanner.end = header.end;
    scanner.count = header.end - header.start;
    scanner.lateralOffset = header.lateralOffset;
    scanner.mountingHeight = header.mountingHeight;
    scanner.rotate = header.rotate;

    // Background: count values; values the line lacks stay 0, which makes their beams
    // never count as vehicle beams.
    if (reader.next(line, overlong) && !overlong)
        scanner.background = records::parseBackground(line, scanner.count);
    else
        scanner.background.assign(size_t(scanner.count), 0);
    scanner.state = lane::BackgroundReady;
    scanner.backgroundReady = true;

    m_minPosition = 25000;
    m_maxPosition = 0;
    size_t anchor = 0;
    int skipped = 0;
    // Converted in place: the parser writes the distances straight into the columns.
    conversion::BeamColumns columns;
    records::FrameLineHead head;

    while (reader.next(line, overlong)) {
        if (overlong) {
            ++skipped;
            continue;
        }
        records::parseFrameLine(line, head, columns.distance, scanner.count);
        if (head.fields <= 4)
            continue;
        ScanFrame frame;
        frame.side = head.side != 0;
        frame.time = head.time;
        frame.position = head.position;
        m_minPosition = std::min(m_minPosition, frame.position);
        m_maxPosition = std::max(m_maxPosition, frame.position);

        // Fields 3 ... n-2 are the distances; the last field is never a beam. A line with
        // more distances than the header's count has the extra ones ignored; one with fewer
        // is converted over the beams it has.
        columns.count = std::min(head.distances, scanner.count);
        if (head.distances != scanner.count)
            ++skipped;
        conversion::convert(columns, scanner, frame);

        FrameList &list = frame.side ? m_leftFrames : m_rightFrames;
        list.push_back(std::move(frame));
        const ScanFrame &f = list.back();
        // Only the header's side has its average taken; a line of the other side (never
        // written by a scanner) still lands in its own list.
        if (f.side == side)
            extremeSum += f.extremeX;

        if (anchor + 1 < list.size() && f.time - list[anchor].time > 0.5) {
            const double dt = f.time - list[anchor].time;
            const float v = float(std::fabs(double(f.position) - double(list[anchor].position)) / dt);
            float &maxSpeed = f.side ? m_leftMaxSpeed : m_rightMaxSpeed;
            maxSpeed = std::max(maxSpeed, v);
            ++anchor;
        }
    }
    if (skipped > 0)
        qCWarning(lcRecords) << skipped << "frame lines of" << name
                             << "are damaged or do not hold" << scanner.count << "distances";

    const size_t frames = ownList.size();
    (side ? m_leftExtremeXAverage : m_rightExtremeXAverage) =
        frames ? int(extremeSum / int64_t(frames)) : 0;
    m_provisionalLength = float(std::abs(int64_t(m_maxPosition) - int64_t(m_minPosition)));
    return true;
}

void PassageAnalysis::convertFrame(std::vector<RecordedBeam> &beamList, const SideScannerConfig *scanner,
                            ScanFrame *frame) const
{
    if (!scanner || !frame)
        return;
    conversion::BeamColumns columns;
    columns.count = int(std::min(beamList.size(), size_t(beams::kBeamCount)));
    for (int i = 0; i < columns.count; ++i)
        columns.distance[i] = beamList[size_t(i)].distance;
    if (!conversion::convert(columns, *scanner, *frame))
        return;
    // Beams the background or the tables do not cover are not converted.
    beamList.resize(size_t(columns.count));
    for (int i = 0; i < columns.count; ++i) {
        RecordedBeam &b = beamList[size_t(i)];
        b.vehicle = columns.vehicle[i] != 0;
        b.x = columns.x[i];
        b.height = columns.height[i];
        b.spread = 0;
    }
    for (int k = 0; k < columns.flagged; ++k) {
        RecordedBeam &b = beamList[size_t(columns.flaggedIndex[k])];
        b.spread = columns.flaggedSpread[k];
        b.vehicle = columns.flaggedKeep[k] != 0;
    }
}

void PassageAnalysis::prepareFrames()
{
    // Frames recorded before the front scanner saw the vehicle, or after it lost it,
    // carry position 0; they take the nearest known position at their end of the list.
    for (FrameList *list : {&m_leftFrames, &m_rightFrames}) {
        FrameList &f = *list;
        const size_t n = f.size();
        size_t first = 0;
        while (first < n && f[first].position == 0)
            ++first;
        if (first == n)
            continue; // no known position at all
        for (size_t i = 0; i < first; ++i)
            f[i].position = f[first].position;
        size_t last = n - 1;
        while (f[last].position == 0)
            --last;
        for (size_t i = last + 1; i < n; ++i)
            f[i].position = f[last].position;
    }
}
