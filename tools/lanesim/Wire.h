#pragma once
// Byte formats the simulated devices speak, as pure functions so the tests can hold them
// against the station's decoders byte for byte.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <vector>

namespace lanesim {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

// Cuts STX ... ETX telegrams out of a byte stream; bytes outside a telegram are dropped.
// A telegram longer than `limit` bytes without its ETX is dropped too, so a peer that
// never closes one cannot make us hold its bytes forever.
class StxEtxCutter
{
public:
    explicit StxEtxCutter(int limit = 65536) : m_limit(limit) {}
    void append(const QByteArray &bytes) { m_buffer += bytes; }
    // Next payload (without STX and ETX); false when no complete telegram is held.
    bool next(QByteArray &payload);
    int held() const { return int(m_buffer.size()); }

private:
    QByteArray m_buffer;
    int m_limit;
};

inline QByteArray framed(const QByteArray &payload) { return STX + payload + ETX; }

// ---- ROD4 ASCII remote protocol ----------------------------------------------------

// A command the scanner understands; kind Unknown for anything else.
struct Rod4Command
{
    enum Kind { Unknown, MeasureOn, MeasureOff, DeleteSegment, CreateSegment } kind = Unknown;
    int segment = 0;
    int first = 0, last = 0, p4 = 0, p5 = 0;
    bool valid = false;      // arguments within the scanner's limits
};
Rod4Command parseRod4Command(const QByteArray &payload);

// Reply payload to a command: the command text, a blank and "OK" or "ER".
QByteArray rod4Reply(const QByteArray &command, bool ok);

// Polar data payload: scan number in 10 digits, blank, the segment number in 3 digits,
// blank, then per beam 5 digits of distance and a blank.
QByteArray rod4PolarPayload(quint32 scanNumber, int segment, const std::vector<uint16_t> &ranges);
// Cartesian data payload: per beam x in 6 characters, blank, y in 6 characters, blank.
QByteArray rod4CartesianPayload(quint32 scanNumber, int segment, const std::vector<int16_t> &x,
                                const std::vector<int16_t> &y);

// ---- SICK LMS511, CoLa-A ----------------------------------------------------------------

struct LmsOutputRange
{
    int step = 1667;        // 1/10000 degree
    int start = 900000;
    int stop = 1850000;
    int count() const { return step > 0 && stop >= start ? (stop - start) / step + 1 : 0; }
};

struct LmsScanHeader
{
    quint32 serial = 0x10C4A2;
    quint32 telegramCounter = 0;
    quint32 scanCounter = 0;
    quint32 timeSinceStartUs = 0;
    quint32 transmissionUs = 0;
    int frequency = 2500;   // 1/100 Hz
};

// "sSN LMDscandata ..." (or "sRA" when polled) with one DIST1 channel, scale 1.
QByteArray lmsScanTelegram(const QByteArray &command, const LmsScanHeader &header,
                           const LmsOutputRange &range, const std::vector<uint16_t> &dist1);
QByteArray lmsHex(quint32 v);

// ---- Leuze RSL430 UDP datagrams ----------------------------------------------------

constexpr int kRslFirstCount = 490;   // beams 0 ... 489
constexpr int kRslSecondCount = 411;  // beams 490 ... 900
constexpr int kRslHeader = 20;
// The two datagrams of one scan of 901 distances (beams 0 ... 900, 0.1 deg apart).
QByteArray rslDatagram(int part, quint32 scanNumber, quint32 timestampMs, const uint16_t *dist, int count);

// ---- Light curtain ------------------------------------------------------------------

constexpr int kCurtainMessage = 34;
constexpr int kCurtainBeamOffset = 3;  // first beam byte after the leading blank
// One 34-byte message: blank, unit address 1, status 0, then the beam bytes (a set bit
// is a free beam, most significant bit first; beams the curtain does not have read 0).
QByteArray curtainMessage(const std::vector<bool> &blocked);

quint16 modbusCrc(const char *data, int size);
// Cuts one Modbus RTU request off the front of `buffer` (function 5 or 16 to unit 1 with a
// good CRC). Returns its length, 0 when more bytes are needed, -1 when the first byte
// cannot start one.
int modbusRequestLength(const QByteArray &buffer);
// The normal response to a request cut by modbusRequestLength.
QByteArray modbusResponse(const QByteArray &request);

// ---- Distance sensor, weighing unit --------------------------------------------------

// Six digits of millimetres and a carriage return.
QByteArray odsMessage(int mm);
// STX, sign, six digits of kg, decimal places '0', two hexadecimal characters of the
// XOR of the sign, digit and decimal bytes, ETX: 12 bytes.
QByteArray weighingFrame(int kg);

} // namespace lanesim
