/*
 * Encodes the status datagram and decodes command datagrams, using GB18030 for the serial number
 * and for the command 7 type code. serialBytes packs whole characters into at most 19 bytes.
 * statusDatagram places fields at fixed offsets, and parseCommand checks the code range and the
 * length.
 */
#include "integration/command/StatusDatagram.h"

#include <QTextCodec>
#include <QtEndian>

namespace command {

namespace {

QTextCodec *localCodec()
{
    // Looked up once. If the codec is unavailable it stays null, and the callers fall back to
    // Latin-1.
    static QTextCodec *const codec = QTextCodec::codecForName("GB18030");
    return codec;
}

qint32 integerOf(const FormField &f)
{
    bool ok = false;
    const int v = f.text.toInt(&ok);
    // Non-integer text such as "12.5", or an empty field, gives 0.
    return ok ? v : 0;
}

} // namespace

QByteArray serialBytes(const QString &serial)
{
    // Whole characters only: 19 Chinese characters would need 38 bytes, and half a
    // character would turn the host's text into garbage.
    QByteArray out;
    QTextCodec *codec = localCodec();
    int i = 0;
    while (i < serial.size()) {
        // A surrogate pair is encoded as one unit so that a character outside the BMP is not
        // split. A high surrogate at the very end is taken alone.
        const int n = serial.at(i).isHighSurrogate() && i + 1 < serial.size() ? 2 : 1;
        const QByteArray bytes = codec ? codec->fromUnicode(serial.mid(i, n)) : serial.mid(i, n).toLatin1();
        // Stops at the first character that would not fit. With 2-byte characters, 9 fit in 18
        // bytes and a 10th would make 20, so the serial ends at 18 bytes.
        if (out.size() + bytes.size() > 19)
            break;
        out += bytes;
        i += n;
    }
    // A zero byte would end the text early on the host's side.
    const qsizetype zero = out.indexOf('\0');
    if (zero >= 0)
        out.truncate(zero);
    return out;
}

QByteArray statusDatagram(int engineState, int statusCode, const VehicleForm &f)
{
    // Zero-filled, so the byte after the serial is its terminator: the serial spans at most
    // offsets 2-20, and byte 21 stays zero.
    QByteArray d(kStatusSize, '\0');
    d[0] = char(engineState & 0xFF);
    d[1] = char(statusCode & 0xFF);
    const QByteArray serial = serialBytes(f.le_Serialnumber.text);
    std::copy(serial.begin(), serial.end(), d.begin() + 2);
    const FormField *values[] = {&f.le_length_m,         &f.le_width_m,          &f.le_height_m,
                                 &f.le_LeftFender_m,     &f.le_RightFender_m,    &f.le_CargoboxWidth_m,
                                 &f.le_CargoboxHeight_m, &f.le_CargoboxLength_m, &f.le_TotalWeight_m,
                                 &f.le_AxisDis1_m,       &f.le_AxisDis2_m,       &f.le_AxisDis3_m,
                                 &f.le_AxisDis4_m};
    // The values occupy offsets 22-73 (13 × 4 bytes); bytes 74-81 stay zero.
    int at = 22;
    for (const FormField *v : values) {
        qToLittleEndian<qint32>(integerOf(*v), d.data() + at);
        at += 4;
    }
    return d;
}

std::optional<Command> parseCommand(const QByteArray &datagram)
{
    if (datagram.isEmpty())
        return std::nullopt;
    const int code = quint8(datagram[0]);
    // Codes 3 to 11 match the CommandCode enumerators one to one, so the cast below always names a
    // declared value.
    if (code < 3 || code > 11)
        return std::nullopt;
    Command c;
    c.code = CommandCode(code);
    if (c.code == CommandCode::OrderMeasurement) {
        if (datagram.size() < 6)
            return std::nullopt;
        QTextCodec *codec = localCodec();
        const QByteArray type = datagram.mid(1, 3);
        c.typeCode = codec ? codec->toUnicode(type) : QString::fromLatin1(type);
        // The qint8 cast makes the byte 0xFF read as -1.
        c.checkTypeIndex = qint8(datagram[4]);
        c.startAxisIndex = qint8(datagram[5]);
    }
    return c;
}

} // namespace command
