#pragma once
// A non-blocking IPv4 TCP client socket, step by step, so the caller can report each
// failing step. One source per OS implements it.
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// Process-wide start and stop of the socket library (WinSock on Windows, nothing on POSIX).
bool startSocketLibrary();
void stopSocketLibrary();

class TcpClient
{
public:
    enum class Connect { Connected, InProgress, Failed };
    enum class Io { Done, WouldBlock, Closed, Failed };

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    bool create();
    bool setDontLinger();
    bool setNonBlocking();
    bool bindAny();
    // address: dotted quad; an unparsable address fails the connect.
    Connect connectTo(const QString &address, quint16 port);
    // Waits for a connect in progress; true only when it completed without error.
    bool waitConnected(int timeoutUs);
    // Waits up to timeoutMs for input or a closed connection.
    bool waitReadable(int timeoutMs);
    Io send(const char *data, int length, int *count);
    Io receive(char *buffer, int capacity, int *count);
    void close();
    bool isValid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
