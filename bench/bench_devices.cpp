// Cutting and decoding ROD4 telegrams. "of_10us_budget" is the time per telegram divided
// by the 10 µs allowed for one 235-beam polar telegram (below 1 is within budget).
#include "devices/LidarConnection.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "devices/rod4/ScanTelegram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Lidar::ROD4::AsciiRemoteProtocol;
using Lidar::ROD4::ScanMode;
using Lidar::ROD4::ScanTelegram;

// Layout: STX, a ten-digit field, " 001 ", then one five-digit distance and a space per beam, then
// ETX. For 235 beams that is 1 + 10 + 5 + 235 × 6 + 1 = 1427 bytes, with distances between 2500
// and 6499.
std::string polarTelegram(int beams)
{
    char field[16];
    std::string t = "\x02";
    std::snprintf(field, sizeof field, "%010d", 4711);
    t += field;
    t += " 001 ";
    for (int i = 0; i < beams; ++i) {
        std::snprintf(field, sizeof field, "%05d ", 2500 + (i * 37) % 4000);
        t += field;
    }
    t += '\x03';
    return t;
}

// Each beam holds two six-wide values and two spaces, 14 bytes, so 529 beams make 7423 bytes. The
// values stay within six columns, for example −3000 + 528 × 11 = 2808.
std::string cartesianTelegram(int beams)
{
    char field[32];
    std::string t = "\x02";
    std::snprintf(field, sizeof field, "%010d", 4711);
    t += field;
    t += " 002 ";
    for (int i = 0; i < beams; ++i) {
        std::snprintf(field, sizeof field, "%6d %6d ", -3000 + i * 11, 3200 - i * 7);
        t += field;
    }
    t += '\x03';
    return t;
}

// Delivers one telegram per read, as a scanner that sends them back to back.
class RepeatingScanner : public Lidar::Connection
{
public:
    explicit RepeatingScanner(std::string telegram) : m_telegram(std::move(telegram)) {}
    void open() override {}
    bool isOpen() const override { return true; }
    void close() override {}
    int write(const char *, int length) override { return length; }
    // Always hands over one whole telegram, or nothing when the buffer cannot hold it; it never
    // returns part of one.
    int read(char *buffer, int capacity) override
    {
        const int n = static_cast<int>(m_telegram.size());
        if (capacity < n)
            return 0;
        std::memcpy(buffer, m_telegram.data(), m_telegram.size());
        return n;
    }
    // Always reports data ready, so the protocol never waits between telegrams.
    bool waitForReadyRead(int) override { return true; }

private:
    std::string m_telegram;
};

void cutAndDecode(benchmark::State &state, const std::string &telegram, int beams, ScanMode mode)
{
    RepeatingScanner scanner(telegram);
    AsciiRemoteProtocol protocol;
    protocol.setConnection(&scanner);
    ScanTelegram scan;
    for (auto _ : state) {
        char *payload = nullptr;
        int length = 0;
        if (!protocol.pollTelegram(&payload, &length)
            || !Lidar::ROD4::decodeScanTelegram(payload, length, beams, mode, &scan)) {
            state.SkipWithError("telegram not cut or decoded");
            break;
        }
        benchmark::DoNotOptimize(scan.profile.beams.data());
        // The payload is released every iteration, as after each telegram the protocol cuts.
        AsciiRemoteProtocol::releaseTelegram(payload);
    }
    // kIsRate divides by the elapsed seconds and kInvert flips the result, giving time per
    // telegram / 10 µs: 5 µs per telegram yields 0.5.
    state.counters["of_10us_budget"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1e-5,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(telegram.size()));
}

void BM_CutAndDecodePolar235(benchmark::State &state)
{
    cutAndDecode(state, polarTelegram(235), 235, ScanMode::Polar);
}
BENCHMARK(BM_CutAndDecodePolar235);

void BM_CutAndDecodeCartesian529(benchmark::State &state)
{
    cutAndDecode(state, cartesianTelegram(529), 529, ScanMode::Cartesian);
}
BENCHMARK(BM_CutAndDecodeCartesian529);

// Cutting alone: garbage before the STX is skipped as well.
void BM_CutWithLeadingGarbage(benchmark::State &state)
{
    // 200 'x' bytes come before the STX in every chunk that is appended.
    const std::string bytes = std::string(200, 'x') + polarTelegram(235);
    AsciiRemoteProtocol protocol;
    for (auto _ : state) {
        // A new copy is appended before each extraction, so one garbage run and one telegram are
        // cut per iteration.
        protocol.appendBytes(bytes.data(), static_cast<int>(bytes.size()));
        char *payload = nullptr;
        int length = 0;
        protocol.extractTelegram(&payload, &length);
        benchmark::DoNotOptimize(payload);
        AsciiRemoteProtocol::releaseTelegram(payload);
    }
}
BENCHMARK(BM_CutWithLeadingGarbage);

} // namespace

// Provides main, which runs the three registered benchmarks.
BENCHMARK_MAIN();
