// libFuzzer target: ROD4 telegram cutting and decoding. The input is split into reads of
// varying size, as a scanner's bytes arrive, and every telegram cut from them is decoded
// in both modes for a beam count taken from the input.
#include "devices/LidarConnection.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "devices/rod4/ScanTelegram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Hands the fuzz input out in chunks; never waits.
class ChunkedInput : public Lidar::Connection
{
public:
    ChunkedInput(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    void open() override {}
    bool isOpen() const override { return true; }
    void close() override {}
    int write(const char *, int length) override { return length; }
    int read(char *buffer, int capacity) override
    {
        if (m_pos >= m_size || capacity <= 0)
            return 0;
        // Chunk sizes 1..4096 from the bytes themselves, so the fuzzer steers the splits.
        std::size_t chunk = 1 + (static_cast<std::size_t>(m_data[m_pos]) * 37u + m_reads * 101u) % 4096u;
        ++m_reads;
        if (chunk > static_cast<std::size_t>(capacity))
            chunk = static_cast<std::size_t>(capacity);
        if (chunk > m_size - m_pos)
            chunk = m_size - m_pos;
        std::memcpy(buffer, m_data + m_pos, chunk);
        m_pos += chunk;
        return static_cast<int>(chunk);
    }
    bool waitForReadyRead(int) override { return m_pos < m_size; }
    bool exhausted() const { return m_pos >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::size_t m_reads = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int beamCount = (data[0] | (data[1] << 8)) % 531 - 1; // -1 .. 529
    ChunkedInput input(data + 2, size - 2);
    Lidar::ROD4::AsciiRemoteProtocol protocol;
    protocol.setConnection(&input);
    Lidar::ROD4::ScanTelegram telegram;
    for (int round = 0; round < 1000000; ++round) {
        char *payload = nullptr;
        int length = -1;
        if (!protocol.pollTelegram(&payload, &length)) {
            if (payload || length != 0)
                std::abort();
            if (input.exhausted())
                break;
            continue;
        }
        if (!payload || length < 0 || payload[length] != 0
            || std::memchr(payload, Lidar::ROD4::AsciiRemoteProtocol::kEtx, static_cast<std::size_t>(length)))
            std::abort();
        for (Lidar::ROD4::ScanMode mode : {Lidar::ROD4::ScanMode::Polar, Lidar::ROD4::ScanMode::Cartesian}) {
            const bool decoded = Lidar::ROD4::decodeScanTelegram(payload, length, beamCount, mode, &telegram);
            if (decoded && (length < Lidar::ROD4::requiredPayloadLength(beamCount, mode)
                            || telegram.profile.beams.size() != static_cast<std::size_t>(beamCount)))
                std::abort();
        }
        Lidar::ROD4::AsciiRemoteProtocol::releaseTelegram(payload);
        if (protocol.bufferedBytes() < 0 || protocol.bufferedBytes() > Lidar::ROD4::AsciiRemoteProtocol::kBufferSize)
            std::abort();
    }
    return 0;
}
