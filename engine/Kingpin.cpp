// Kingpin position and light-curtain length from the light-curtain record ("Pin.rec").
#include "engine/AnalysisSupport.h"
#include "engine/Dimensor.h"
#include "engine/EngineLog.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <vector>

using analysis::clampedInt;

namespace {

constexpr int kMinReadings = 11;
constexpr int kOccupiedRun = 5;        // readings in a row that make the vehicle's ends
constexpr int kKingpinMinTravel = 300; // a run is the kingpin when it lasts more than 300
constexpr int kKingpinMaxTravel = 1000; // and less than 1000 mm of travel
// A reading line is a time stamp, a position and at most 248 beam characters; anything
// much longer is not one and is skipped instead of being held in memory.
constexpr qint64 kMaxLineLength = 4096;
// Ten hours of readings at the curtain's rate; a longer file is not a passage and the rest
// of it is ignored.
constexpr size_t kMaxReadings = 1000000;

struct Readings
{
    std::vector<int32_t> position;
    std::vector<int32_t> zeros; // interrupted beams ("0" characters)
};

// The decimal integer at the start of a field (after blanks, with an optional sign); false
// when the field does not start with one. Values beyond int32 are clamped.
bool leadingInteger(const char *p, const char *end, int32_t *value)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (v < (int64_t(1) << 40))
            v = v * 10 + (*p - '0');
    }
    *value = clampedInt(negative ? -v : v);
    return true;
}

// One line without its line end: time TAB position TAB beams. Lines with fewer than three
// fields, or whose position is not a number, are not readings.
bool parseReading(const char *line, qint64 length, int32_t *position, int32_t *zeros)
{
    const char *end = line + length;
    const char *tab1 = static_cast<const char *>(memchr(line, '\t', size_t(length)));
    if (!tab1)
        return false;
    const char *tab2 = static_cast<const char *>(memchr(tab1 + 1, '\t', size_t(end - tab1 - 1)));
    if (!tab2)
        return false;
    if (!leadingInteger(tab1 + 1, tab2, position))
        return false;
    const char *beamsEnd = static_cast<const char *>(memchr(tab2 + 1, '\t', size_t(end - tab2 - 1)));
    if (!beamsEnd)
        beamsEnd = end;
    int32_t count = 0;
    for (const char *p = tab2 + 1; p < beamsEnd; ++p) {
        if (*p == '0')
            ++count;
    }
    *zeros = count;
    return true;
}

bool readReadings(QFile &file, Readings *out)
{
    std::vector<char> buffer(size_t(kMaxLineLength) + 1);
    bool overlong = false;
    while (out->position.size() < kMaxReadings) {
        const qint64 got = file.readLine(buffer.data(), kMaxLineLength + 1);
        if (got <= 0)
            break;
        qint64 length = got;
        const bool complete = buffer[size_t(length - 1)] == '\n';
        if (!complete && !file.atEnd()) {
            overlong = true; // the rest of this line arrives with the next reads
            continue;
        }
        if (overlong) {
            overlong = false; // the tail of an overlong line
            continue;
        }
        while (length > 0 && (buffer[size_t(length - 1)] == '\n' || buffer[size_t(length - 1)] == '\r'))
            --length;
        int32_t position = 0, zeros = 0;
        if (!parseReading(buffer.data(), length, &position, &zeros))
            continue;
        out->position.push_back(position);
        out->zeros.push_back(zeros);
    }
    if (out->position.size() >= kMaxReadings && !file.atEnd())
        qCWarning(lcRecords, "light-curtain record longer than %zu readings; the rest is ignored", kMaxReadings);
    return true;
}

} // namespace

bool Dimensor::readLightCurtainRecord(const std::string &path)
{
    m_kingpinPosition = 0;
    m_lightCurtainLength = 0;
    m_occupancyThreshold = 70;
    m_kingpinThreshold = 85;

    QFile file(QString::fromLocal8Bit(path.data(), qsizetype(path.size())));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("can not open the file\n");
        std::fflush(stdout);
        return false;
    }
    Readings r;
    readReadings(file, &r);
    const int n = int(r.position.size());
    if (n < kMinReadings)
        return false;
    const std::vector<int32_t> &pos = r.position;
    const std::vector<int32_t> &zeros = r.zeros;

    // The vehicle's ends: the first and the last five occupied readings in a row.
    auto occupiedRun = [&](int from) {
        for (int i = from; i < from + kOccupiedRun; ++i) {
            if (zeros[size_t(i)] <= 0)
                return false;
        }
        return true;
    };
    int start = 0;
    for (int j = 0; j < n - kOccupiedRun; ++j) {
        if (occupiedRun(j)) {
            start = j;
            break;
        }
    }
    int end = 0;
    for (int c = n; c > kOccupiedRun - 1; --c) {
        if (occupiedRun(c - kOccupiedRun)) {
            end = c - 1;
            break;
        }
    }
    m_lightCurtainLength = clampedInt(int64_t(pos[size_t(start)]) - pos[size_t(end)]);

    // Five-reading mean of the raw counts; thin objects (below the occupancy threshold) vanish.
    std::vector<int32_t> smoothed(zeros);
    for (int k = 2; k <= n - 3; ++k) {
        const int64_t sum = int64_t(zeros[size_t(k - 2)]) + zeros[size_t(k - 1)] + zeros[size_t(k)]
            + zeros[size_t(k + 1)] + zeros[size_t(k + 2)];
        const int32_t mean = int32_t(sum / 5);
        smoothed[size_t(k)] = mean < m_occupancyThreshold ? 0 : mean;
    }

    int a = 2, z = 2;
    for (int k = 2; k <= n - 3; ++k) {
        const int32_t now = smoothed[size_t(k)];
        const int32_t before = smoothed[size_t(k - 1)];
        if (now >= 1) {
            if (before < 1)
                a = k;
            z = k;
        }
        if (now < 1 && before > 0) {
            const int64_t travel = int64_t(pos[size_t(a)]) - pos[size_t(z)];
            if (travel > kKingpinMinTravel && travel < kKingpinMaxTravel) {
                int64_t sum = 0, count = 0;
                for (int i = a; i <= z; ++i) {
                    if (zeros[size_t(i)] >= m_kingpinThreshold) {
                        sum += pos[size_t(i)];
                        ++count;
                    }
                }
                m_kingpinPosition = count > 0 ? int32_t(sum / count) : pos[size_t((a + z) / 2)];
                qCDebug(lcRecords, "kingpin at %d (readings %d to %d, light-curtain length %d)", m_kingpinPosition,
                        a, z, m_lightCurtainLength);
                return true;
            }
        }
    }
    return false;
}
