#pragma once
// Frames ROD4 remote commands and cuts the bytes arriving on a connection into telegrams
// (STX payload ETX). Used by one scanner thread at a time; no lock.
#include <cstdint>

namespace Lidar {

class Connection;

namespace ROD4 {

class AsciiRemoteProtocol
{
public:
    static constexpr int kBufferSize = 7424;
    static constexpr char kStx = 0x02;
    static constexpr char kEtx = 0x03;
    // Results of extractTelegram.
    static constexpr int kTelegram = 0;
    static constexpr int kNoTelegram = -1;
    static constexpr int kIncomplete = -2;
    // How long pollTelegram waits for the rest of a started telegram before giving the
    // caller its turn again; the bytes stay in the buffer for the next poll.
    static constexpr int kRestOfTelegramWaitMs = 500;

    AsciiRemoteProtocol();
    virtual ~AsciiRemoteProtocol();
    AsciiRemoteProtocol(const AsciiRemoteProtocol &) = delete;
    AsciiRemoteProtocol &operator=(const AsciiRemoteProtocol &) = delete;

    virtual void setConnection(Connection *connection);
    Connection *connection() const { return m_connection; }

    bool setMeasurement(bool on);
    bool deleteSegment(int segment);
    bool createSegment(int segment, int firstBeam, int lastBeam, int p4, int p5);

    // One read into the free part of the buffer: the read result, -1 without a connection.
    int receive();
    // Delivers the next telegram's payload (heap, zero-terminated) and its length.
    bool pollTelegram(char **payload, int *length);
    static void releaseTelegram(char *payload);

    // Cuts the next telegram out of the buffer: kTelegram, kNoTelegram or kIncomplete.
    int extractTelegram(char **payload, int *length);

    // For tests and the simulator's own checks: puts bytes behind those already held, as
    // far as they fit; the count taken.
    int appendBytes(const char *data, int length);
    int bufferedBytes() const { return m_fill; }
    const char *bufferData() const { return m_buffer; }

private:
    bool sendCommand(const char *text, int length);
    void dropFront(int count);

    Connection *m_connection = nullptr;
    char *m_buffer;
    int m_fill = 0;
};

} // namespace ROD4
} // namespace Lidar
