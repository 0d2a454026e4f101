// Kingpin position and light-curtain length from the light-curtain record ("Pin.rec").
#include "engine/AnalysisSupport.h"
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"
#include "engine/RecordText.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

using analysis::clampedInt;

namespace {

constexpr int kMinReadings = 11;
constexpr int kOccupiedRun = 5;        // readings in a row that make the vehicle's ends
constexpr int kKingpinMinTravel = 300; // a run is the kingpin when it lasts more than 300
constexpr int kKingpinMaxTravel = 1000; // and less than 1000 mm of travel
// A reading line is a time stamp, a position and at most 248 beam characters; anything
// much longer is not one and is skipped instead of being held in memory.
constexpr size_t kMaxLineLength = 4096;
// Ten hours of readings at the curtain's rate; a longer file is not a passage and the rest
// of it is ignored.
constexpr size_t kMaxReadings = 1000000;

struct Readings
{
    std::vector<int32_t> position;
    std::vector<int32_t> zeros; // interrupted beams ("0" characters)
};

// Whether a field starts with a decimal integer (after blanks, with an optional sign).
bool startsWithInteger(std::string_view field)
{
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        ++i;
    return i < field.size() && field[i] >= '0' && field[i] <= '9';
}

void readReadings(QIODevice &file, Readings *out)
{
    records::LineReader reader(&file, kMaxLineLength);
    std::string_view line;
    bool overlong = false;
    while (reader.next(line, overlong)) {
        if (out->position.size() >= kMaxReadings) {
            qCWarning(lcRecords, "light-curtain record longer than %zu readings; the rest is ignored",
                      kMaxReadings);
            return;
        }
        // Time, position and beam text; a line with fewer fields, or whose position is not
        // a number, is not a reading.
        std::string_view fields[3];
        if (overlong || records::splitFields(line, fields, 3) < 3 || !startsWithInteger(fields[1]))
            continue;
        out->position.push_back(records::leadingInt(fields[1]));
        out->zeros.push_back(int32_t(std::count(fields[2].begin(), fields[2].end(), '0')));
    }
}

} // namespace

bool PassageAnalysis::readLightCurtainRecord(const std::string &path)
{
    m_kingpinPosition = 0;
    m_lightCurtainLength = 0;
    m_occupancyThreshold = 70;
    m_kingpinThreshold = 85;

    QFile file(QString::fromLocal8Bit(path.data(), qsizetype(path.size())));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fputs("can not open the file\n", m_config.messages);
        std::fflush(m_config.messages);
        return false;
    }
    Readings r;
    readReadings(file, &r);
    file.close();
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
