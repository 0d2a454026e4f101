/*
 * Builds STX/ETX command telegrams for the scanner and reassembles incoming bytes into telegrams.
 * receive and appendBytes fill one fixed heap buffer behind m_fill. extractTelegram discards bytes
 * before an STX, cuts out one payload and shifts the rest to the front with dropFront.
 * pollTelegram combines a read with repeated extraction and short waits. Commands and reads need a
 * connection set first, and each payload handed out is a heap copy that goes back through
 * releaseTelegram.
 */
#include "devices/rod4/AsciiRemoteProtocol.h"

#include "devices/LidarConnection.h"

#include <cstdio>
#include <cstring>

namespace Lidar {
namespace ROD4 {

namespace {
// Beam indices are checked against 0 to 528 and segments against 1 to 12 below.
constexpr int kMaxBeam = 528;
constexpr int kMaxSegment = 12;
} // namespace

AsciiRemoteProtocol::AsciiRemoteProtocol() : m_buffer(new char[kBufferSize]) {}

AsciiRemoteProtocol::~AsciiRemoteProtocol()
{
    delete[] m_buffer;
}

void AsciiRemoteProtocol::setConnection(Connection *connection)
{
    m_connection = connection;
}

bool AsciiRemoteProtocol::sendCommand(const char *text, int length)
{
    // The 64-byte telegram holds at most 62 text bytes plus STX and ETX; e.g. "DS 12" (5 bytes)
    // goes out as 7. Success needs the write to report every byte.
    if (!m_connection || length < 0 || length > 62)
        return false;
    char telegram[64];
    telegram[0] = kStx;
    std::memcpy(telegram + 1, text, static_cast<size_t>(length));
    telegram[length + 1] = kEtx;
    const int total = length + 2;
    return m_connection->write(telegram, total) == total;
}

bool AsciiRemoteProtocol::setMeasurement(bool on)
{
    return sendCommand(on ? "M+" : "M-", 2);
}

bool AsciiRemoteProtocol::deleteSegment(int segment)
{
    if (segment < 1 || segment > kMaxSegment)
        return false;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "DS %d", segment);
    return sendCommand(text, n);
}

bool AsciiRemoteProtocol::createSegment(int segment, int firstBeam, int lastBeam, int p4, int p5)
{
    // Negative values are refused too: the scanner knows no negative beam or parameter.
    if (segment < 1 || segment > kMaxSegment || firstBeam < 0 || firstBeam > kMaxBeam
        || lastBeam <= firstBeam || lastBeam > kMaxBeam || p4 < 0 || p4 > 7 || p5 < 0 || p5 > 11)
        return false;
    char text[48];
    const int n = std::snprintf(text, sizeof text, "CS %d %d %d %d %d", segment, firstBeam,
                                lastBeam, p4, p5);
    return sendCommand(text, n);
}

int AsciiRemoteProtocol::receive()
{
    if (!m_connection)
        return -1;
    // A full buffer reads nothing and returns 0 until extractTelegram frees room.
    const int room = kBufferSize - m_fill;
    if (room <= 0)
        return 0;
    const int n = m_connection->read(m_buffer + m_fill, room);
    // Only the free room is counted, so m_fill never passes kBufferSize.
    if (n > 0)
        m_fill += n > room ? room : n;
    return n;
}

int AsciiRemoteProtocol::appendBytes(const char *data, int length)
{
    if (!data || length <= 0)
        return 0;
    const int room = kBufferSize - m_fill;
    const int n = length < room ? length : room;
    std::memcpy(m_buffer + m_fill, data, static_cast<size_t>(n));
    m_fill += n;
    return n;
}

void AsciiRemoteProtocol::dropFront(int count)
{
    // Dropping as many bytes as are held, or more, just empties the buffer.
    if (count >= m_fill) {
        m_fill = 0;
        return;
    }
    std::memmove(m_buffer, m_buffer + count, static_cast<size_t>(m_fill - count));
    m_fill -= count;
}

int AsciiRemoteProtocol::extractTelegram(char **payload, int *length)
{
    if (payload)
        *payload = nullptr;
    if (length)
        *length = 0;
    // Skip to the first STX in one move rather than byte by byte.
    if (m_fill >= 2 && m_buffer[0] != kStx) {
        const void *stx = std::memchr(m_buffer, kStx, static_cast<size_t>(m_fill));
        const int at = stx ? static_cast<int>(static_cast<const char *>(stx) - m_buffer)
                           : m_fill - 1;
        dropFront(at > m_fill - 1 ? m_fill - 1 : at);
    }
    if (m_fill < 2 || m_buffer[0] != kStx)
        return kNoTelegram;
    // The ETX search starts after the STX, so an STX directly followed by ETX gives a payload of
    // length 0.
    const void *etx = std::memchr(m_buffer + 1, kEtx, static_cast<size_t>(m_fill - 1));
    if (!etx) {
        if (m_fill < kBufferSize)
            return kIncomplete;
        // A telegram longer than the buffer can never complete: drop it and pick up at the
        // next STX (or lose the lot); its tail arrives without an STX and is skipped.
        const void *next = std::memchr(m_buffer + 1, kStx, static_cast<size_t>(m_fill - 1));
        dropFront(next ? static_cast<int>(static_cast<const char *>(next) - m_buffer) : m_fill);
        return kNoTelegram;
    }
    const int etxAt = static_cast<int>(static_cast<const char *>(etx) - m_buffer);
    // E.g. STX 'M' '+' ETX: etxAt is 3, the payload length is 2, and 4 bytes are dropped.
    const int n = etxAt - 1;
    // With either out-pointer null, the telegram is still consumed but not copied.
    if (payload && length) {
        char *copy = new char[static_cast<size_t>(n) + 1];
        std::memcpy(copy, m_buffer + 1, static_cast<size_t>(n));
        copy[n] = 0;
        *payload = copy;
        *length = n;
    }
    dropFront(etxAt + 1);
    return kTelegram;
}

bool AsciiRemoteProtocol::pollTelegram(char **payload, int *length)
{
    if (!m_connection || !payload || !length)
        return false;
    *payload = nullptr;
    *length = 0;
    // A failed read ends the poll; bytes already held stay for the next call.
    if (receive() < 0)
        return false;
    for (;;) {
        const int r = extractTelegram(payload, length);
        if (r == kTelegram)
            return true;
        if (r == kNoTelegram)
            return false;
        // Started but not finished: sleep until more bytes come instead of spinning, and
        // give up for now if the scanner falls silent mid-telegram.
        if (!m_connection->waitForReadyRead(kRestOfTelegramWaitMs))
            return false;
        if (receive() < 0)
            return false;
    }
}

void AsciiRemoteProtocol::releaseTelegram(char *payload)
{
    // Pairs with the new[] in extractTelegram; deleting null does nothing.
    delete[] payload;
}

} // namespace ROD4
} // namespace Lidar

