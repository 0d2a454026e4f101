#pragma once
// A serial device opened by path, raw 8-bit, non-blocking underneath. Reads and waits take
// a time-out so an owner thread that polls it sleeps in the kernel instead of spinning.
// One source per OS implements it; callers see only this header.
#include <QString>

#include <memory>

namespace platform {

struct SerialSettings
{
    int baud = 9600;
    int dataBits = 8;  // 5 to 8
    char parity = 'n'; // 'n' none, 'o' odd, 'e' even
    int stopBits = 1;  // 1 or 2
};

class SerialPort
{
public:
    enum class Wait { Readable, TimedOut, Interrupted, Error };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens an existing device for reading and writing, for this process alone.
    bool open(const QString &path);
    void close();
    bool isOpen() const;

    bool configure(const SerialSettings &settings);
    SerialSettings settings() const { return m_settings; }

    // Device path of COM port `number`: "\\.\COM<n>" on Windows; on POSIX the pattern
    // with {n} and {n-1} replaced.
    static QString pathForComNumber(int number, const QString &posixPattern);

    // Mode text as the station writes it: "9600,8,n,1" (baud, data bits, parity, stop
    // bits); the older order "9600,n,8,1" is also understood. False for anything else.
    static bool parseModeText(const QString &text, SerialSettings *out);

    // Bytes waiting in the input queue; 0 when closed or unknown.
    int bytesQueued() const;

    // Waits up to timeoutMs (negative: no limit) for input or for a hang-up or error. An
    // interruptible wait also ends at interruptWait() from another thread; the interrupt
    // stays pending until clearInterrupt(), so a stop request cannot be missed.
    Wait waitReadable(int timeoutMs, bool interruptible = false);
    void interruptWait();
    void clearInterrupt();

    // Non-blocking; bytes read, 0 when nothing is there, -1 on a device error.
    int read(char *buffer, int capacity);
    // Waits up to timeoutMs for room, then writes what fits; bytes written, -1 on error.
    int write(const char *data, int length, int timeoutMs);

    void purge(bool input, bool output);
    // Whether a device error (hang-up, I/O error) happened since the last call; clears it.
    bool takeError();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    SerialSettings m_settings;
};

} // namespace platform
