// Reading a side record file back into frames, and the conversion of a frame line into
// vehicle points.
#include "engine/BeamTables.h"
#include "engine/Dimensor.h"
#include "engine/EngineLog.h"
#include "engine/RecordText.h"

#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A record line never holds more beams than the scanner has.
constexpr int kMaxFields = beams::kBeamCount + 8;

int32_t clampDistance(int32_t d)
{
    // Distances are unsigned 16-bit values on the wire.
    return d < 0 ? 0 : (d > 65535 ? 65535 : d);
}

} // namespace

bool Dimensor::readSideRecord(const std::string &path)
{
    resetBoardResults();

    QFile file(QString::fromLocal8Bit(path.data(), qsizetype(path.size())));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fputs("can not open the file\n", stdout);
        std::fflush(stdout);
        return false;
    }

    records::LineReader reader(&file);
    std::string_view fields[kMaxFields];
    std::string_view line;
    bool overlong = false;

    // Header: side; start; end; lateral offset; mounting height; [rotate].
    if (!reader.next(line, overlong) || overlong) {
        qCWarning(lcRecords) << "side record without a header:" << file.fileName();
        return false;
    }
    const int headerFields = records::splitFields(line, fields, kMaxFields);
    const bool side = records::leadingInt(fields[0]) != 0;
    const int start = headerFields > 1 ? records::leadingInt(fields[1]) : 0;
    const int end = headerFields > 2 ? records::leadingInt(fields[2]) : 0;
    // A header that does not name a usable beam range would make every later step read
    // outside the beam tables; such a file is refused like an unreadable one.
    if (headerFields < 5 || !beams::validRange(start, end)) {
        qCWarning(lcRecords) << "side record header unusable (fields" << headerFields << "range"
                             << start << end << "):" << file.fileName();
        return false;
    }

    SideScannerConfig &scanner = side ? m_leftScanner : m_rightScanner;
    FrameList &ownList = side ? m_leftFrames : m_rightFrames;
    ownList.clear();
    int64_t extremeSum = 0;

    scanner.side = side;
    scanner.start = start;
    scanner.end = end;
    scanner.count = end - start;
    scanner.lateralOffset = records::leadingInt(fields[3]);
    scanner.mountingHeight = records::leadingInt(fields[4]);
    scanner.rotate = headerFields > 5 ? records::leadingInt(fields[5]) : 0;

    // Background: count values, each a decimal number truncated to an integer. Values the
    // line lacks stay 0, which makes their beams never count as vehicle beams.
    scanner.background.assign(size_t(scanner.count), 0);
    if (reader.next(line, overlong) && !overlong) {
        const int n = records::splitFields(line, fields, kMaxFields);
        for (int i = 0; i < scanner.count && i < n && i < kMaxFields; ++i) {
            if (i == n - 1 && fields[i].empty())
                break;
            scanner.background[size_t(i)] = int32_t(
                records::truncClamped(records::leadingDouble(fields[i]), records::kValueBound));
        }
    }
    scanner.state = 6;
    scanner.backgroundReady = true;

    m_minPosition = 25000;
    m_maxPosition = 0;
    size_t anchor = 0;
    int skipped = 0;
    std::vector<RecordedBeam> beamList;
    beamList.reserve(size_t(scanner.count));

    while (reader.next(line, overlong)) {
        if (overlong) {
            ++skipped;
            continue;
        }
        const int n = records::splitFields(line, fields, kMaxFields);
        if (n <= 4)
            continue;
        ScanFrame frame;
        frame.side = records::leadingInt(fields[0]) != 0;
        frame.time = records::leadingDouble(fields[1]);
        frame.position = records::leadingInt(fields[2]);
        m_minPosition = std::min(m_minPosition, frame.position);
        m_maxPosition = std::max(m_maxPosition, frame.position);

        // Fields 3 ... n-2 are the distances; the last field is never a beam. A line with
        // more distances than the header's count has the extra ones ignored; one with fewer
        // is converted over the beams it has.
        const int distances = std::min(n - 4, scanner.count);
        if (n - 4 != scanner.count)
            ++skipped;
        beamList.assign(size_t(distances), RecordedBeam());
        for (int i = 0; i < distances; ++i)
            beamList[size_t(i)].distance = clampDistance(records::leadingInt(fields[3 + i]));
        convertFrame(beamList, &scanner, &frame);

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
        qCWarning(lcRecords) << skipped << "frame lines of" << file.fileName()
                             << "are damaged or do not hold" << scanner.count << "distances";

    const size_t frames = ownList.size();
    (side ? m_leftExtremeXAverage : m_rightExtremeXAverage) =
        frames ? int(extremeSum / int64_t(frames)) : 0;
    m_provisionalLength = float(std::abs(int64_t(m_maxPosition) - int64_t(m_minPosition)));
    return true;
}

namespace {

constexpr int kBackgroundMargin = 100; // mm nearer than the background
constexpr int kGroupGap = 15;          // beams
constexpr int kMinGroup = 6;           // beams
constexpr int kLowestExamined = 16;    // beams 0..15 are not examined by the group walk
constexpr int kFollowers = 3;
constexpr int kSpreadFactor = 2;

// Dot product of (a - o) and (b - o) on the beams' integer points.
int64_t dotFrom(const RecordedBeam &o, const RecordedBeam &a, const RecordedBeam &b)
{
    return (int64_t(a.x) - o.x) * (int64_t(b.x) - o.x) +
           (int64_t(a.height) - o.height) * (int64_t(b.height) - o.height);
}

int64_t endThreshold(int32_t d, double sinA, double cosB)
{
    const double step = double(d) * beams::kAngularStep;
    return std::max(records::truncClamped(step / sinA), records::truncClamped(step / cosB));
}

} // namespace

void Dimensor::convertFrame(std::vector<RecordedBeam> &beamList, const SideScannerConfig *scanner,
                            ScanFrame *frame) const
{
    if (!scanner || !frame)
        return;
    const bool left = scanner->side;
    frame->points.clear();
    frame->extremeX = left ? -9999 : 9999;
    frame->maxHeight = 0;
    frame->meanHeight = 0;

    // Never read past the beam tables or the background, whatever the line held.
    const int count = int(std::min({beamList.size(), scanner->background.size(),
                                    size_t(std::max(0, beams::kBeamCount - scanner->start))}));
    if (scanner->start < 0 || count < 2)
        return;
    const int start = scanner->start;
    const double s = left ? 1.0 : -1.0;
    RecordedBeam *b = beamList.data();

    // 1. Geometry.
    for (int i = 0; i < count; ++i) {
        const int k = start + i;
        const double d = b[i].distance;
        b[i].x = int32_t(records::truncClamped(s * d * beams::kCos[k] - scanner->lateralOffset));
        b[i].height = int32_t(records::truncClamped(scanner->mountingHeight - d * beams::kSin[k]));
        b[i].vehicle = false;
        b[i].spread = 0;
    }

    // 2. Candidates: nearer than the background and continuous with the neighbours.
    const int32_t *bg = scanner->background.data();
    for (int i = 0; i < count; ++i) {
        if (int64_t(bg[i]) - b[i].distance <= kBackgroundMargin)
            continue;
        bool continuous;
        if (i == 0) {
            const int64_t t = endThreshold(b[1].distance, beams::kSin[start], beams::kCos[start + 1]);
            continuous = std::llabs(int64_t(b[0].distance) - b[1].distance) < t;
        } else if (i == count - 1) {
            const int k = start + i;
            const int64_t t = endThreshold(b[i].distance, beams::kSin[k - 1], beams::kCos[k]);
            continuous = std::llabs(int64_t(b[i].distance) - b[i - 1].distance) < t;
        } else {
            continuous = dotFrom(b[i - 1], b[i], b[i + 1]) >= 0 && dotFrom(b[i + 1], b[i], b[i - 1]) >= 0;
        }
        b[i].vehicle = continuous;
    }

    // 3. Small groups, walked from the far end down to beam 16.
    {
        int g = 0;
        int lo = count - 1;
        int hi = count - 1;
        for (int i = count - 1; i >= kLowestExamined; --i) {
            if (!b[i].vehicle)
                continue;
            if (g == 0) {
                g = 1;
                lo = hi = i;
            } else if (lo - i < kGroupGap) {
                ++g;
                lo = i;
            } else {
                if (g < kMinGroup) {
                    for (int j = lo; j <= hi; ++j)
                        b[j].vehicle = false;
                }
                g = 0;
                lo = hi = i;
            }
        }
    }

    // 4. Spread: mean distance to the next three flagged beams; outliers are dropped.
    if (count > 3) {
        int64_t spreadSum = 0;
        int flagged = 0;
        for (int j = 0; j < count; ++j) {
            if (!b[j].vehicle)
                continue;
            int64_t sum = 0;
            int taken = 0;
            for (int e = j + 1; e < count && taken < kFollowers; ++e) {
                if (!b[e].vehicle)
                    continue;
                const double dx = double(b[j].x) - b[e].x;
                const double dy = double(b[j].height) - b[e].height;
                sum += records::truncClamped(std::sqrt(dx * dx + dy * dy));
                ++taken;
            }
            b[j].spread = int32_t(sum / (kFollowers + 1));
            spreadSum += b[j].spread;
            ++flagged;
        }
        if (flagged > 0) {
            const int64_t mean = spreadSum / flagged;
            for (int j = 0; j < count; ++j) {
                if (b[j].vehicle && b[j].spread > kSpreadFactor * mean)
                    b[j].vehicle = false;
            }
        }
    }

    // 5. Points and summary.
    int64_t heightSum = 0;
    int appended = 0;
    for (int i = 0; i < count; ++i) {
        if (!b[i].vehicle)
            continue;
        frame->points.push_back(ProfilePoint{double(b[i].x), double(b[i].height)});
        frame->maxHeight = std::max(frame->maxHeight, b[i].height);
        frame->extremeX = left ? std::max(frame->extremeX, b[i].x) : std::min(frame->extremeX, b[i].x);
        heightSum += b[i].height;
        ++appended;
    }
    if (appended > 1)
        frame->meanHeight = int32_t(heightSum / appended);
}

void Dimensor::prepareFrames()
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
