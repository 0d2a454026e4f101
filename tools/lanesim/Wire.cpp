/*
 * Builds and parses the byte formats of the simulated devices. Everything is a pure function
 * except StxEtxCutter, which buffers a stream between append and next. The ASCII scanner payloads
 * use fixed-width decimal fields, and the scan telegram uses uppercase hexadecimal tokens wrapped
 * by framed. The UDP datagrams are little-endian header words followed by distances, and the
 * curtain message is a beam bitmap. The Modbus helpers pair a CRC-checked cutter, which finds a
 * request's length in a buffer, with a response built from the cut request.
 */
#include "tools/lanesim/Wire.h"

#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lanesim {

bool StxEtxCutter::next(QByteArray &payload)
{
    // Each call yields at most one telegram, so call next in a loop after every append. Example:
    // buffer "xx STX A B ETX STX C" drops "xx", returns "AB" and keeps "STX C".
    const int stx = int(m_buffer.indexOf(STX));
    if (stx < 0) {
        m_buffer.clear();
        return false;
    }
    if (stx > 0)
        m_buffer.remove(0, stx);
    const int etx = int(m_buffer.indexOf(ETX, 1));
    if (etx < 0) {
        // Only an unterminated telegram over the limit is discarded; a shorter one waits for more
        // bytes.
        if (m_buffer.size() > m_limit)
            m_buffer.clear();
        return false;
    }
    payload = m_buffer.mid(1, etx - 1);
    m_buffer.remove(0, etx + 1);
    return true;
}

// ---- ROD4 ---------------------------------------------------------------------------

Rod4Command parseRod4Command(const QByteArray &payload)
{
    Rod4Command c;
    // simplified collapses runs of whitespace, so "DS   3" gives two tokens. An empty payload
    // splits into one empty token and stays Unknown.
    const QList<QByteArray> t = payload.simplified().split(' ');
    if (t.isEmpty())
        return c;
    // num sets ok to false for a missing token instead of reading past the list.
    auto num = [&](int i, bool &ok) { return i < t.size() ? t[i].toInt(&ok) : (ok = false, 0); };
    bool ok = true;
    if (t[0] == "M+" && t.size() == 1) {
        c.kind = Rod4Command::MeasureOn;
        c.valid = true;
    } else if (t[0] == "M-" && t.size() == 1) {
        c.kind = Rod4Command::MeasureOff;
        c.valid = true;
    } else if (t[0] == "DS" && t.size() == 2) {
        c.kind = Rod4Command::DeleteSegment;
        c.segment = num(1, ok);
        c.valid = ok && c.segment >= 1 && c.segment <= 12;
    } else if (t[0] == "CS" && t.size() == 6) {
        c.kind = Rod4Command::CreateSegment;
        bool o[5];
        c.segment = num(1, o[0]);
        c.first = num(2, o[1]);
        c.last = num(3, o[2]);
        c.p4 = num(4, o[3]);
        c.p5 = num(5, o[4]);
        // Example: "CS 1 0 100 0 0" is valid, with first 0 below last 100 and last within 528. "CS
        // 1 100 100 0 0" is recognised but invalid, because first must be below last.
        c.valid = std::all_of(o, o + 5, [](bool b) { return b; }) && c.segment >= 1 && c.segment <= 12
            && c.first >= 0 && c.first < c.last && c.last <= 528 && c.p4 >= 0 && c.p4 <= 7 && c.p5 >= 0
            && c.p5 <= 11;
    }
    return c;
}

QByteArray rod4Reply(const QByteArray &command, bool ok)
{
    return command + (ok ? " OK" : " ER");
}

QByteArray rod4PolarPayload(quint32 scanNumber, int segment, const std::vector<uint16_t> &ranges)
{
    // Sized exactly: 15 header characters plus 6 per beam, so 2 beams give 27 bytes.
    QByteArray out(int(15 + 6 * ranges.size()), ' ');
    char *p = out.data();
    char head[32];
    // A quint32 never exceeds ten digits. With three segment digits and two blanks, the header is
    // 15 characters, and the copy leaves out the terminator.
    std::snprintf(head, sizeof head, "%010u %03d ", scanNumber, segment % 1000);
    std::memcpy(p, head, 15);
    p += 15;
    for (uint16_t d : ranges) {
        // Five digits by hand: this runs for every beam of every scan.
        unsigned v = d;
        // uint16_t tops out at 65535, so five digits always suffice; 1234 is written "01234".
        for (int i = 4; i >= 0; --i) {
            p[i] = char('0' + v % 10);
            v /= 10;
        }
        p[5] = ' ';
        p += 6;
    }
    return out;
}

QByteArray rod4CartesianPayload(quint32 scanNumber, int segment, const std::vector<int16_t> &x,
                                const std::vector<int16_t> &y)
{
    QByteArray out;
    const size_t n = std::min(x.size(), y.size());
    out.reserve(int(15 + 14 * n));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010u %03d ", scanNumber, segment % 1000);
    out += buf;
    for (size_t i = 0; i < n; ++i) {
        // An int16_t prints in at most six characters, so each beam adds the 14 bytes reserved for
        // it. Beams past the shorter vector are skipped.
        std::snprintf(buf, sizeof buf, "%6d %6d ", int(x[i]), int(y[i]));
        out += buf;
    }
    return out;
}

// ---- LMS511 -------------------------------------------------------------------------

QByteArray lmsHex(quint32 v)
{
    // No leading zeros: 2500 becomes "9C4" and 0 becomes "0".
    return QByteArray::number(v, 16).toUpper();
}

QByteArray lmsScanTelegram(const QByteArray &command, const LmsScanHeader &h, const LmsOutputRange &range,
                           const std::vector<uint16_t> &dist1)
{
    QByteArray t;
    t.reserve(int(160 + 5 * dist1.size()));
    t += command;
    t += " LMDscandata 1 1 ";
    t += lmsHex(h.serial) + " 0 0 ";
    t += lmsHex(h.telegramCounter) + ' ' + lmsHex(h.scanCounter) + ' ';
    t += lmsHex(h.timeSinceStartUs) + ' ' + lmsHex(h.transmissionUs);
    t += " 0 0 0 0 0 ";                                   // inputs, outputs, reserved
    t += lmsHex(quint32(h.frequency)) + ' ';              // token 16
    // With the defaults, count is (1850000 - 900000) / 1667 + 1 = 570, and 570 * 2500 / 10000 =
    // 142, written "8E".
    t += lmsHex(quint32(range.count()) * quint32(h.frequency) / 10000u) + ' '; // 100 Hz units
    t += "0 1 DIST1 3F800000 00000000 ";                  // no encoder, one channel, scale 1
    t += lmsHex(quint32(range.start)) + ' ' + lmsHex(quint32(range.step)) + ' ';
    t += lmsHex(quint32(dist1.size()));
    for (uint16_t d : dist1) {
        t += ' ';
        t += lmsHex(d);
    }
    t += " 0 0 0 0 0 0";                                  // no 8-bit channel, position, name, comment, time, event
    return framed(t);
}

// ---- RSL430 -------------------------------------------------------------------------

namespace {
// Least significant byte first: 0x1234 in two bytes gives 34 12.
void putLe(char *p, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
} // namespace

QByteArray rslDatagram(int part, quint32 scanNumber, quint32 timestampMs, const uint16_t *dist, int count)
{
    // The 20-byte header plus two bytes per distance; 490 distances give 1000 bytes, and that
    // total is the first word.
    QByteArray d(kRslHeader + 2 * count, '\0');
    char *p = d.data();
    putLe(p, quint32(d.size()), 4);
    putLe(p + 4, timestampMs, 4); // 4 ... 11: time stamp and a reserved word
    putLe(p + 12, 6, 2);          // measurement data
    putLe(p + 14, quint32(part), 2);
    putLe(p + 16, scanNumber, 4);
    for (int i = 0; i < count; ++i)
        putLe(p + kRslHeader + 2 * i, dist[i], 2);
    return d;
}

// ---- Light curtain, Modbus ------------------------------------------------------------

QByteArray curtainMessage(const std::vector<bool> &blocked)
{
    QByteArray m(kCurtainMessage, '\0');
    m[0] = ' ';
    m[1] = 0x01;
    m[2] = 0x00;
    // Rounds beams up to whole bytes, capped at the 31 bytes after the header. 100 beams need 13
    // bytes, and the last one holds beams 96 to 99. Beams past the vector count as not free, so
    // their bits stay clear.
    const int bytes = std::min<int>(int(blocked.size() + 7) / 8, kCurtainMessage - kCurtainBeamOffset);
    for (int b = 0; b < bytes; ++b) {
        unsigned char v = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const size_t beam = size_t(8 * b + bit);
            const bool free = beam < blocked.size() && !blocked[beam];
            if (free)
                v |= (0x80u >> bit);
        }
        m[kCurtainBeamOffset + b] = char(v);
    }
    return m;
}

quint16 modbusCrc(const char *data, int size)
{
    // Standard Modbus CRC-16: start at 0xFFFF, fold in each byte, and shift out its eight bits,
    // XORing 0xA001 whenever the dropped bit is set.
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

int modbusRequestLength(const QByteArray &buffer)
{
    if (buffer.isEmpty())
        return 0;
    if (quint8(buffer[0]) != 0x01)
        return -1;
    if (buffer.size() < 2)
        return 0;
    int length = 0;
    // Function 5 is always 8 bytes. Function 16 is seven header bytes, then as many data bytes as
    // the count at offset 6, then two CRC bytes, so a count of 4 gives 13.
    switch (quint8(buffer[1])) {
    case 0x05:
        length = 8;
        break;
    case 0x10:
        if (buffer.size() < 7)
            return 0;
        length = 9 + quint8(buffer[6]);
        break;
    default:
        return -1;
    }
    if (buffer.size() < length)
        return 0;
    const quint16 crc = modbusCrc(buffer.constData(), length - 2);
    // The CRC travels low byte first.
    if (quint8(buffer[length - 2]) != (crc & 0xFF) || quint8(buffer[length - 1]) != (crc >> 8))
        return -1;
    return length;
}

QByteArray modbusResponse(const QByteArray &request)
{
    // Function 5 echoes the request; function 16 answers with its first six bytes (unit,
    // function, start register, quantity). Both then carry their own CRC.
    QByteArray r = request.left(6);
    // For function 5 this reproduces the 8-byte request exactly.
    const quint16 crc = modbusCrc(r.constData(), int(r.size()));
    r += char(crc & 0xFF);
    r += char(crc >> 8);
    return r;
}

// ---- Distance sensor, weighing unit ------------------------------------------------------

QByteArray odsMessage(int mm)
{
    char buf[16];
    // Clamping keeps the message at seven bytes; -5 gives "000000" and a carriage return.
    std::snprintf(buf, sizeof buf, "%06d\r", std::clamp(mm, 0, 999999));
    return QByteArray(buf);
}

QByteArray weighingFrame(int kg)
{
    char body[16];
    // Capping the magnitude at 999999 keeps sign, six digits and the decimal digit to exactly 8
    // characters; -1234 gives "-0012340".
    std::snprintf(body, sizeof body, "%c%06d0", kg < 0 ? '-' : '+', std::min(999999, kg < 0 ? -kg : kg));
    unsigned x = 0;
    // The check value is sent as two uppercase hexadecimal characters, high nibble first.
    for (int i = 0; i < 8; ++i)
        x ^= quint8(body[i]);
    const char *hex = "0123456789ABCDEF";
    QByteArray f;
    f += STX;
    f += QByteArray(body, 8);
    f += hex[(x >> 4) & 0xF];
    f += hex[x & 0xF];
    f += ETX;
    return f;
}

} // namespace lanesim
