#pragma once
// The serial LED board's byte protocol: one packet per text area, a 67-byte header with
// the area and the escaped text's length, then the text in the local 8-bit code page
// (GB18030 whatever the process locale is) and the trailer FF FF 5A.
#include <QByteArray>
#include <QString>

namespace led {

// Where and how a text is shown; p1 to p4 are the board's display options.
struct TextArea
{
    int x = 0, y = 0, w = 32, h = 32;
    int fontCode = 0; // 1 and 2 select the board's fonts; anything else its default
    int p1 = 2, p2 = 1, p3 = 0, p4 = 0;
};

inline constexpr TextArea kLine1{0, 0, 32, 32, 0, 2, 1, 0, 0};
inline constexpr TextArea kLine2{0, 32, 32, 32, 2, 2, 1, 0, 0};
inline constexpr TextArea kLine2Warning{0, 32, 32, 32, 2, 2, 3, 2, 0};
constexpr TextArea clearArea(int y)
{
    return TextArea{0, y, 24, 32, 2, 0, 0, 0, 0};
}

inline constexpr int kHeaderSize = 67;
// The length bytes carry n + 45 at most: a longer escaped text would wrap them.
inline constexpr int kMaxEscapedText = 210;

// Eight full-width spaces: what a cleared line shows.
QString clearText();

// Text in the board's code page.
QByteArray localBytes(const QString &text);
// A5 -> A6 02, A6 -> A6 01, 5A -> 5B 02, 5B -> 5B 01.
QByteArray escape(const QByteArray &bytes);

struct SerialPacket
{
    QByteArray header;   // 67 bytes
    QByteArray body;     // escaped text, then FF FF 5A
    QByteArray whole() const { return header + body; }
};

// The packet for `text` in `area`. A text whose escaped form exceeds kMaxEscapedText bytes
// is cut after the last whole character that fits; `cut` tells whether that happened.
SerialPacket serialPacket(const QString &text, const TextArea &area, bool *cut = nullptr);

} // namespace led
