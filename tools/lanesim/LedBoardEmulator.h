#pragma once
// The serial LED board on a pseudo-terminal: takes packets as the board does (header
// constants, length bytes, trailer, escapes), keeps its two lines and shows them in
// <runtime>/led/: board.txt (two lines, UTF-8) and board.png (the lit dots), rewritten on
// each change, and journal.jsonl with one line per packet, valid or not. Malformed and cut
// packets are counted and never shown.
#include "tools/lanesim/Pty.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace lanesim {

class LedBoardEmulator : public QObject
{
    Q_OBJECT
public:
    // `folder`: where board.txt, board.png and journal.jsonl go.
    explicit LedBoardEmulator(const QString &folder, QObject *parent = nullptr);

    bool open(const QString &link);
    Pty &line() { return m_pty; }

    // Feeds bytes as if they arrived on the line (tests).
    void received(const QByteArray &bytes);

    QString line1() const { return m_lines[0]; }
    QString line2() const { return m_lines[1]; }
    int validPackets() const { return m_valid; }
    int malformedPackets() const { return m_malformed; }

    struct Packet
    {
        bool valid = false;
        int x = 0, y = 0, w = 0, h = 0, font = -1, p1 = 0, p2 = 0, p3 = 0, p4 = 0;
        QString text;
        QString why; // for a malformed packet
    };
    // Parses one whole packet (header, escaped text, trailer).
    static Packet parse(const QByteArray &bytes);

signals:
    void packet(const lanesim::LedBoardEmulator::Packet &p);

private:
    void take(const Packet &p);
    void flushStale();
    void show();

    QString m_folder;
    Pty m_pty;
    QByteArray m_input;
    QElapsedTimer m_clock;
    QTimer m_stale;
    QString m_lines[2];
    int m_valid = 0, m_malformed = 0;
};

} // namespace lanesim
