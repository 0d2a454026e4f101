#pragma once
// The byte connection a scanner protocol runs on: a serial port or a TCP client.
// Reads never block; an empty read is an ordinary result.

namespace Lidar {

class Connection
{
public:
    virtual void open() = 0; // success is judged by isOpen() afterwards
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Bytes written; 0 when nothing could be written now; -1 on failure.
    virtual int write(const char *data, int length) = 0;
    // Bytes read; 0 when nothing is available; -1 on failure.
    virtual int read(char *buffer, int capacity) = 0;
    virtual ~Connection() = default;

    // Sleeps until bytes may be read, the connection fails or timeoutMs passes, so a
    // protocol waiting for the rest of a telegram does not spin. True when readable.
    virtual bool waitForReadyRead(int timeoutMs) = 0;
};

} // namespace Lidar
