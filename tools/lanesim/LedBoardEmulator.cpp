/*
 * Emulates the serial LED board on a pseudo-terminal. Bytes from the Pty accumulate in m_input,
 * and received cuts them into packets at each run of eight 0xA5 bytes. Each packet is checked by
 * parse, and every outcome, valid or not, goes through take. take appends to journal.jsonl, emits
 * `packet`, updates the counters and, when a line's text changes, calls show to rewrite board.txt
 * and board.png. A single-shot timer passes a packet that stays incomplete for 500 ms to
 * flushStale, which records it as cut short.
 */
#include "tools/lanesim/LedBoardEmulator.h"
#include "tools/lanesim/SimLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>
#include <QTextCodec>

namespace lanesim {

namespace {

// Fixed header length in bytes. The text follows it, and a 3-byte trailer ends the packet.
constexpr int kHeader = 67;
const QByteArray kStart(8, char(0xA5));

// Compares the bytes at `offset` with a hex string. A header too short for the comparison fails
// because mid returns fewer bytes.
bool expect(const QByteArray &h, int offset, const char *hex)
{
    const QByteArray want = QByteArray::fromHex(hex);
    return h.mid(offset, want.size()) == want;
}

int u8(const QByteArray &b, int i)
{
    // Reads byte i as 0..255; QByteArray::at gives a signed char.
    return quint8(b.at(i));
}

} // namespace

LedBoardEmulator::LedBoardEmulator(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder)
{
    // Creating the folder up front lets show and take write into it without further checks.
    QDir().mkpath(folder);
    connect(&m_pty, &Pty::received, this, &LedBoardEmulator::received);
    m_clock.start();
    m_stale.setSingleShot(true);
    connect(&m_stale, &QTimer::timeout, this, &LedBoardEmulator::flushStale);
    // Writes the initial board of two empty lines.
    show();
}

bool LedBoardEmulator::open(const QString &link)
{
    return m_pty.open(link);
}

LedBoardEmulator::Packet LedBoardEmulator::parse(const QByteArray &b)
{
    Packet p;
    // Anything shorter than the header plus the trailer cannot be a packet.
    if (b.size() < kHeader + 3) {
        p.why = QStringLiteral("short");
        return p;
    }
    const QByteArray h = b.left(kHeader);
    const bool constants = h.startsWith(kStart) && expect(h, 8, "010000800000000000005102") && u8(h, 21) == 0
        && expect(h, 22, "a30601") && expect(h, 26, "000001") && expect(h, 30, "0000") && u8(h, 33) == 0
        && u8(h, 35) == 0 && u8(h, 37) == 0 && expect(h, 39, "000100000200000000") && u8(h, 49) == 2
        && u8(h, 51) == 0 && expect(h, 55, "000000") && expect(h, 58, "5c464f3030")
        && (h.at(63) == '0' || h.at(63) == '1' || h.at(63) == '2') && expect(h, 64, "5c4331");
    if (!constants) {
        p.why = QStringLiteral("header constants");
        return p;
    }
    // The text length comes from header byte 54 minus 9, taken modulo 256. For example, byte 54 =
    // 29 gives n = 20.
    const int n = (u8(h, 54) - 9) & 0xFF;
    // Three further header bytes must agree with n. For n = 20, bytes 20, 25 and 29 must hold 65,
    // 60 and 56.
    if (u8(h, 20) != ((n + 45) & 0xFF) || u8(h, 25) != ((n + 40) & 0xFF) || u8(h, 29) != ((n + 36) & 0xFF)) {
        p.why = QStringLiteral("length bytes");
        return p;
    }
    // The whole packet must be exactly header + n + 3 bytes, for example 90 when n = 20, and must
    // end with the fixed trailer.
    if (b.size() != kHeader + n + 3 || !b.endsWith(QByteArray::fromHex("ffff5a"))) {
        p.why = QStringLiteral("length or trailer");
        return p;
    }
    const QByteArray escaped = b.mid(kHeader, n);
    QByteArray raw;
    // Un-escapes the text. 0xA6 followed by 1 or 2 gives 0xA6 or 0xA5, and 0x5B followed by 1 or 2
    // gives 0x5B or 0x5A. A bare 0xA5 or 0x5A, or an escape with any other follower or none,
    // rejects the packet.
    for (int i = 0; i < escaped.size(); ++i) {
        const int c = u8(escaped, i);
        if (c == 0xA5 || c == 0x5A) {
            p.why = QStringLiteral("unescaped byte");
            return p;
        }
        if (c == 0xA6 || c == 0x5B) {
            const int next = i + 1 < escaped.size() ? u8(escaped, i + 1) : -1;
            if (next != 1 && next != 2) {
                p.why = QStringLiteral("bad escape");
                return p;
            }
            raw.append(char(c == 0xA6 ? (next == 2 ? 0xA5 : 0xA6) : (next == 2 ? 0x5A : 0x5B)));
            ++i;
            continue;
        }
        raw.append(char(c));
    }
    QTextCodec *codec = QTextCodec::codecForName("GB18030");
    QTextCodec::ConverterState state;
    // Rejects the packet on invalid sequences and also on a multi-byte sequence cut off at the
    // end, which shows up as remainingChars.
    p.text = codec->toUnicode(raw.constData(), int(raw.size()), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        p.why = QStringLiteral("not GB18030 text");
        return p;
    }
    p.x = u8(h, 32);
    p.y = u8(h, 34);
    p.w = u8(h, 36);
    p.h = u8(h, 38);
    // The header check allowed only '0' to '2' here, so the font is 0, 1 or 2.
    p.font = h.at(63) - '0';
    p.p1 = u8(h, 48);
    p.p2 = u8(h, 50);
    p.p3 = u8(h, 52);
    p.p4 = u8(h, 53);
    // Only two rows exist: y 0 is the first line and y 32 the second, and take maps them in the
    // same way.
    p.valid = p.y == 0 || p.y == 32;
    if (!p.valid)
        p.why = QStringLiteral("no such line");
    return p;
}

void LedBoardEmulator::received(const QByteArray &bytes)
{
    m_input += bytes;
    for (;;) {
        // Searches from the front of the buffer each time round, because each step below removes
        // what it consumed.
        const int start = int(m_input.indexOf(kStart));
        if (start < 0) {
            // Keep a possible beginning of a header only.
            if (!m_input.isEmpty() && !m_input.endsWith(char(0xA5))) {
                Packet junk;
                junk.why = QStringLiteral("garbage");
                take(junk);
                m_input.clear();
            }
            break;
        }
        // Bytes before a header are reported once, as a single garbage packet, and dropped.
        if (start > 0) {
            Packet junk;
            junk.why = QStringLiteral("garbage");
            take(junk);
            m_input.remove(0, start);
        }
        if (m_input.size() < kHeader)
            break;
        const int n = (u8(m_input, 54) - 9) & 0xFF;
        // A new header inside this packet's extent means this one was cut short.
        const int next = int(m_input.indexOf(kStart, 8));
        if (next > 0 && next < kHeader + n + 3) {
            // The truncated part is still parsed, so the journal records why it failed, usually
            // because of its length.
            take(parse(m_input.left(next)));
            m_input.remove(0, next);
            continue;
        }
        if (m_input.size() < kHeader + n + 3)
            break;
        take(parse(m_input.left(kHeader + n + 3)));
        m_input.remove(0, kHeader + n + 3);
    }
    // Half a packet that is never completed is dropped after a while.
    if (!m_input.isEmpty())
        m_stale.start(500);
}

void LedBoardEmulator::flushStale()
{
    if (m_input.isEmpty())
        return;
    // Parsing the leftover fills in whatever header fields it can for the journal; it is always
    // recorded as invalid.
    Packet p = parse(m_input);
    if (p.valid) // cannot be: it would have been taken
        p.valid = false;
    p.why = QStringLiteral("cut short");
    take(p);
    m_input.clear();
}

void LedBoardEmulator::take(const Packet &p)
{
    // The journal has both wall-clock time and milliseconds since construction. The position,
    // font, parameters and text fields are logged even for malformed packets.
    QJsonObject o{{QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                  {QStringLiteral("ms"), double(m_clock.elapsed())},
                  {QStringLiteral("y"), p.y},
                  {QStringLiteral("font"), p.font},
                  {QStringLiteral("p1"), p.p1},
                  {QStringLiteral("p2"), p.p2},
                  {QStringLiteral("p3"), p.p3},
                  {QStringLiteral("p4"), p.p4},
                  {QStringLiteral("text"), p.text},
                  {QStringLiteral("valid"), p.valid}};
    if (!p.valid)
        o.insert(QStringLiteral("why"), p.why);
    // The journal is opened and closed for each packet, so each line is on disk as soon as take
    // returns.
    QFile journal(m_folder + QStringLiteral("/journal.jsonl"));
    if (journal.open(QIODevice::WriteOnly | QIODevice::Append))
        journal.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    // Listeners get every packet, including malformed ones, before the counters change.
    emit packet(p);
    if (!p.valid) {
        ++m_malformed;
        qCInfo(lcSim, "LED board: malformed packet (%s)", qPrintable(p.why));
        return;
    }
    ++m_valid;
    QString &line = m_lines[p.y == 0 ? 0 : 1];
    // Resending the same text counts as valid but does not redraw anything.
    if (line == p.text)
        return;
    line = p.text;
    show();
}

void LedBoardEmulator::show()
{
    // QSaveFile replaces board.txt only on commit, so a reader never sees a half-written board.
    QSaveFile txt(m_folder + QStringLiteral("/board.txt"));
    if (txt.open(QIODevice::WriteOnly)) {
        txt.write((m_lines[0] + QLatin1Char('\n') + m_lines[1] + QLatin1Char('\n')).toUtf8());
        txt.commit();
    }
    // Without a GUI application only board.txt is kept up to date.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return; // text needs the toolkit's fonts; board.txt tells all the same
    // The board's dots: the text drawn at the board's resolution, then each pixel shown
    // as a lit or dark dot.
    constexpr int kWidth = 192, kLine = 32, kDot = 5;
    // The board is 192 × 64 dots, two rows of 32. The text is drawn here at one pixel per dot, 24
    // pixels high and without antialiasing, so each pixel is either on or off.
    QImage dots(kWidth, 2 * kLine, QImage::Format_Grayscale8);
    dots.fill(0);
    {
        QPainter p(&dots);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(24);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(Qt::white);
        for (int i = 0; i < 2; ++i)
            p.drawText(QRect(0, i * kLine, kWidth, kLine), Qt::AlignLeft | Qt::AlignVCenter, m_lines[i]);
    }
    // One lit and one dark dot, stamped per pixel: far cheaper than drawing each.
    auto dot = [](const QColor &c) {
        QImage d(kDot, kDot, QImage::Format_RGB32);
        d.fill(QColor(20, 20, 20));
        QPainter p(&d);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(0.5, 0.5, kDot - 1.0, kDot - 1.0));
        return d;
    };
    // Both dot images are built once per redraw and then copied 192 × 64 times, giving a 960 × 320
    // picture.
    const QImage lit = dot(QColor(255, 60, 30)), dark = dot(QColor(55, 30, 30));
    QImage board(kWidth * kDot, 2 * kLine * kDot, QImage::Format_RGB32);
    QPainter p(&board);
    for (int y = 0; y < dots.height(); ++y) {
        const uchar *row = dots.constScanLine(y);
        for (int x = 0; x < kWidth; ++x)
            p.drawImage(x * kDot, y * kDot, row[x] > 100 ? lit : dark);
    }
    p.end();
    board.save(m_folder + QStringLiteral("/board.png"));
}

} // namespace lanesim
