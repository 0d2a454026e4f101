/*
 * Drives a Windows serial port opened for overlapped I/O, with a manual-reset event that lets
 * another thread break a wait. open() sets the timeouts and queue sizes, and configure() applies
 * baud rate, framing and parity with flow control off. read() and write() each run one overlapped
 * transfer bounded by a timeout. Line errors seen through ClearCommError, and failed transfers,
 * set an atomic flag that takeError() reads and clears. interruptWait() and clearInterrupt() set
 * and reset the event that an interruptible waitReadable() checks.
 */
#include "platform/SerialPort.h"

#include <windows.h>

#include <atomic>

namespace platform {

struct SerialPort::Impl
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr; // manual-reset: interruptWait() sets it, clearInterrupt() resets it
    // Stays set until takeError() swaps it back to false.
    std::atomic<bool> error{false};
};

namespace {

// Errors pending on the port (and the queue count); clears them as ClearCommError does.
bool clearErrors(HANDLE h, DWORD *queued)
{
    DWORD errors = 0;
    COMSTAT stat{};
    // A failed ClearCommError is counted as an error as well.
    if (!ClearCommError(h, &errors, &stat))
        return true;
    if (queued)
        *queued = stat.cbInQue;
    return errors != 0;
}

} // namespace

SerialPort::SerialPort() : d(std::make_unique<Impl>()) {}

SerialPort::~SerialPort()
{
    close();
}

QString SerialPort::pathForComNumber(int number, const QString &)
{
    // The second argument is ignored. The "\\.\" device prefix is what lets COM numbers above 9 be
    // opened.
    return QStringLiteral("\\\\.\\COM%1").arg(number);
}

bool SerialPort::open(const QString &path)
{
    close();
    QString native = path;
    // Bare names such as "COM3" get the device prefix; any other path is used as given.
    if (native.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        native.prepend(QLatin1String("\\\\.\\"));
    // Share mode 0 opens the port exclusively. FILE_FLAG_OVERLAPPED is needed because every read
    // and write goes through overlappedIo().
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                           0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Reads return at once with what is queued; writes give up after 2 s.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.WriteTotalTimeoutConstant = 2000;
    SetupComm(h, 4096, 4096);
    if (!SetCommTimeouts(h, &t)) {
        CloseHandle(h);
        return false;
    }
    d->handle = h;
    // The event is manual-reset and starts clear. If it cannot be created, wake stays null and the
    // interrupt calls do nothing.
    d->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A newly opened port starts with no pending error.
    d->error = false;
    return true;
}

void SerialPort::close()
{
    if (d->handle != INVALID_HANDLE_VALUE)
        CloseHandle(d->handle);
    d->handle = INVALID_HANDLE_VALUE;
    if (d->wake)
        CloseHandle(d->wake);
    d->wake = nullptr;
}

bool SerialPort::isOpen() const
{
    return d->handle != INVALID_HANDLE_VALUE;
}

bool SerialPort::configure(const SerialSettings &s)
{
    // Only 5 to 8 data bits and 1 or 2 stop bits are accepted; anything else fails before the port
    // is touched.
    if (!isOpen() || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Reads the current state first, so the fields not set below keep the driver's values.
    if (!GetCommState(d->handle, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(s.baud);
    dcb.fBinary = TRUE;
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    // 'o' selects odd parity, 'e' even, and any other character none.
    dcb.Parity = s.parity == 'o' ? ODDPARITY : s.parity == 'e' ? EVENPARITY : NOPARITY;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (!SetCommState(d->handle, &dcb))
        return false;
    // Stored only after SetCommState has succeeded.
    m_settings = s;
    return true;
}

int SerialPort::bytesQueued() const
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!isOpen() || !ClearCommError(d->handle, &errors, &stat))
        return 0;
    // Reading the count also clears the port's error state, so any error is latched here for
    // takeError().
    if (errors)
        d->error = true;
    return static_cast<int>(stat.cbInQue);
}

SerialPort::Wait SerialPort::waitReadable(int timeoutMs, bool interruptible)
{
    if (!isOpen())
        return Wait::Error;
    // Port events cannot be awaited by two threads at once (the monitor and the owner), so
    // the queue is looked at once a millisecond; the thread sleeps in between.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    // A negative timeout gives a deadline of now, but the deadline check below skips negative
    // timeouts, so such a wait lasts until data arrives or an interrupt comes.
    for (;;) {
        DWORD queued = 0;
        if (clearErrors(d->handle, &queued))
            d->error = true;
        if (queued > 0)
            return Wait::Readable;
        // Checked before the deadline, so a pending interrupt wins even with a zero timeout.
        if (interruptible && WaitForSingleObject(d->wake, 0) == WAIT_OBJECT_0)
            return Wait::Interrupted;
        if (timeoutMs >= 0 && GetTickCount64() >= end)
            return Wait::TimedOut;
        if (interruptible) {
            // Waiting on the event for the 1 ms pause lets interruptWait() end the wait at once.
            if (WaitForSingleObject(d->wake, 1) == WAIT_OBJECT_0)
                return Wait::Interrupted;
        } else {
            Sleep(1);
        }
    }
}

void SerialPort::interruptWait()
{
    if (d->wake)
        SetEvent(d->wake);
}

void SerialPort::clearInterrupt()
{
    if (d->wake)
        ResetEvent(d->wake);
}

namespace {

// Runs one overlapped read or write with its own event and returns the bytes moved, or -1. On a
// timeout the request is cancelled and the bytes moved before the cancel are returned, so a
// partial count is not an error.
int overlappedIo(HANDLE h, bool reading, char *buffer, int length, int timeoutMs)
{
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent)
        return -1;
    DWORD done = 0;
    BOOL ok = reading ? ReadFile(h, buffer, static_cast<DWORD>(length), &done, &ov)
                      : WriteFile(h, buffer, static_cast<DWORD>(length), &done, &ov);
    int result = -1;
    if (ok) {
        result = static_cast<int>(done);
    } else if (GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
            result = GetOverlappedResult(h, &ov, &done, FALSE) ? static_cast<int>(done) : -1;
        } else {
            CancelIoEx(h, &ov);
            // Waits for the cancelled request to finish, so ov and the buffer are no longer in use
            // when this returns.
            GetOverlappedResult(h, &ov, &done, TRUE);
            result = static_cast<int>(done);
        }
    }
    CloseHandle(ov.hEvent);
    return result;
}

} // namespace

int SerialPort::read(char *buffer, int capacity)
{
    if (!isOpen())
        return -1;
    // An empty request returns 0 and sets no error.
    if (!buffer || capacity <= 0)
        return 0;
    // A read waits up to 1 s for a pending transfer.
    const int n = overlappedIo(d->handle, true, buffer, capacity, 1000);
    if (n < 0)
        d->error = true;
    return n;
}

int SerialPort::write(const char *data, int length, int timeoutMs)
{
    if (!isOpen())
        return -1;
    if (!data || length <= 0)
        return 0;
    // The shared helper takes a char pointer; for a write the buffer is only read.
    const int n = overlappedIo(d->handle, false, const_cast<char *>(data), length, timeoutMs);
    if (n < 0)
        d->error = true;
    return n;
}

void SerialPort::purge(bool input, bool output)
{
    if (!isOpen())
        return;
    DWORD flags = 0;
    if (input)
        flags |= PURGE_RXCLEAR | PURGE_RXABORT;
    if (output)
        flags |= PURGE_TXCLEAR | PURGE_TXABORT;
    PurgeComm(d->handle, flags);
}

bool SerialPort::takeError()
{
    if (isOpen() && clearErrors(d->handle, nullptr))
        d->error = true;
    // Reports whether any error was seen since the last call, and clears the flag.
    return d->error.exchange(false);
}

} // namespace platform
