/*
 * Builds serial-board packets. Text is encoded to GB18030 and escaped one character at a time,
 * appending until the byte limit would be passed. The fixed header is then filled with the area
 * and with lengths derived from the escaped size, and the trailer goes last.
 */
#include "integration/LedPacket.h"

#include <QTextCodec>

namespace led {

namespace {

QTextCodec *boardCodec()
{
    // Looked up once and shared by every call; it is null when the codec is not available, and
    // localBytes then falls back to Latin-1.
    static QTextCodec *const codec = QTextCodec::codecForName("GB18030");
    return codec;
}

char byte(int v)
{
    // Keeps the low byte only, so 300 becomes 44.
    return char(quint8(v & 0xFF));
}

} // namespace

QString clearText()
{
    // U+3000 is the full-width space.
    return QString(8, QChar(0x3000));
}

QByteArray localBytes(const QString &text)
{
    QTextCodec *codec = boardCodec();
    return codec ? codec->fromUnicode(text) : text.toLatin1();
}

QByteArray escape(const QByteArray &bytes)
{
    QByteArray out;
    // Only a size hint: every byte can become two when escaped.
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        switch (quint8(c)) {
        case 0xA5: out.append("\xA6\x02", 2); break;
        case 0xA6: out.append("\xA6\x01", 2); break;
        case 0x5A: out.append("\x5B\x02", 2); break;
        case 0x5B: out.append("\x5B\x01", 2); break;
        default: out.append(c);
        }
    }
    return out;
}

SerialPacket serialPacket(const QString &text, const TextArea &a, bool *cut)
{
    // Escape character by character so that a cut never splits a multi-byte character.
    QByteArray escaped;
    bool wasCut = false;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is encoded together; a high surrogate at the very end of the text goes
        // alone.
        const int len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray piece = escape(localBytes(text.mid(i, len)));
        // With n at most 210, the largest length byte, n + 45, is 255 and still fits.
        if (escaped.size() + piece.size() > kMaxEscapedText) {
            wasCut = true;
            break;
        }
        escaped += piece;
        i += len;
    }
    if (cut)
        *cut = wasCut;
    // For example, 10 escaped bytes give 55, 50, 46 and 19 in the four length bytes.
    const int n = int(escaped.size());

    QByteArray h(kHeaderSize, '\0');
    for (int i = 0; i < 8; ++i)
        h[i] = byte(0xA5);
    h[8] = 0x01;
    h[11] = byte(0x80);
    h[18] = 0x51;
    h[19] = 0x02;
    h[20] = byte(n + 45);
    h[22] = byte(0xA3);
    h[23] = 0x06;
    h[24] = 0x01;
    h[25] = byte(n + 40);
    h[28] = 0x01;
    h[29] = byte(n + 36);
    h[32] = byte(a.x);
    h[34] = byte(a.y);
    h[36] = byte(a.w);
    h[38] = byte(a.h);
    h[40] = 0x01;
    h[43] = 0x02;
    h[48] = byte(a.p1);
    h[49] = 0x02;
    h[50] = byte(a.p2);
    h[52] = byte(a.p3);
    h[53] = byte(a.p4);
    h[54] = byte(n + 9);
    // Any fontCode other than 1 or 2 writes '0'.
    const char d = a.fontCode == 1 ? '1' : a.fontCode == 2 ? '2' : '0';
    const char tail[9] = {'\\', 'F', 'O', '0', '0', d, '\\', 'C', '1'};
    for (int i = 0; i < 9; ++i)
        h[58 + i] = tail[i];

    SerialPacket p;
    p.header = h;
    // The trailer is appended after escaping, so its bytes are never escaped themselves.
    p.body = escaped + QByteArray("\xFF\xFF\x5A", 3);
    return p;
}

} // namespace led
