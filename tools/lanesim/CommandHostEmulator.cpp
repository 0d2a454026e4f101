/*
 * Plays the inspection host over UDP. read() drains status datagrams from the station and tallies
 * size, cadence and field checks into m_stats. It logs a status only when state, code or serial
 * changes, and emits statusReceived for each correctly sized one. command() turns scenario words
 * into datagrams for send() or sendForeign(), order and result files in the command folder, or a
 * pending await. A pending await is finished either by checkAwait() after a matching status or by
 * the single-shot timeout. Both take m_resume with std::exchange, so its callback runs at most
 * once. start() must succeed before the station address is known and statuses arrive.
 */
#include "tools/lanesim/CommandHostEmulator.h"
#include "tools/lanesim/SimLog.h"
#include "tools/lanemodel/Vehicle.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextCodec>
#include <QtEndian>

namespace lanesim {

namespace {

// Status layout as read() checks it: byte 0 is the state, byte 1 the code, and bytes 2-21 a
// NUL-terminated serial. Bytes 22-73 hold thirteen little-endian 32-bit values and bytes 74-81 are
// zero, so 1 + 1 + 20 + 52 + 8 = 82.
constexpr int kStatusSize = 82;
// Above this the host counts an interval as late (the station promises 100 ms).
constexpr qint64 kLateMs = 150;

// Codec for the serial field, the type field of "send", and the order and result files; it is
// looked up by name on every call.
QTextCodec *gb18030()
{
    return QTextCodec::codecForName("GB18030");
}

} // namespace

// The unsigned counters are cast to qint64 to become JSON integers. lastState and lastCode stay -1
// until the first correctly sized status arrives.
QJsonObject CommandHostEmulator::Stats::toJson() const
{
    return QJsonObject{{QStringLiteral("statusReceived"), qint64(statusReceived)},
                       {QStringLiteral("badSize"), qint64(badSize)},
                       {QStringLiteral("badFields"), qint64(badFields)},
                       {QStringLiteral("lateIntervals"), qint64(lateIntervals)},
                       {QStringLiteral("worstIntervalMs"), worstIntervalMs},
                       {QStringLiteral("commandsSent"), qint64(commandsSent)},
                       {QStringLiteral("lastState"), lastState},
                       {QStringLiteral("lastCode"), lastCode},
                       {QStringLiteral("lastSerial"), lastSerial}};
}

CommandHostEmulator::CommandHostEmulator(QObject *parent) : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &CommandHostEmulator::read);
    m_awaitTimer.setSingleShot(true);
    // On timeout the await is logged and cleared, and the scenario is resumed anyway. A scenario
    // waiting for a status that never comes therefore still goes on after its timeout.
    connect(&m_awaitTimer, &QTimer::timeout, this, [this] {
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("await timed out")},
                        {QStringLiteral("what"), m_awaitWhat},
                        {QStringLiteral("value"), m_awaitValue}});
        qCWarning(lcSim, "host: await %s %d timed out", qPrintable(m_awaitWhat), m_awaitValue);
        // The await is cleared before resume, so checkAwait() ignores later statuses and the
        // resumed scenario may start a new await.
        m_awaitWhat.clear();
        if (auto resume = std::exchange(m_resume, nullptr))
            resume();
    });
}

// Records the station target, then binds the listening socket; only that bind decides the return
// value.
bool CommandHostEmulator::start(const QHostAddress &host, quint16 hostPort, const QHostAddress &station,
                                quint16 stationPort)
{
    m_station = station;
    m_stationPort = stationPort;
    if (!m_socket.bind(host, hostPort))
        return false;
    // Another loopback address of the same machine: 127.0.0.1 becomes 127.0.0.2.
    QHostAddress other(host.toIPv4Address() + 1);
    // The address is one above host as a 32-bit IPv4 value, and port 0 lets the system pick.
    // Failure only warns, so start() still returns true.
    if (!m_foreign.bind(other, 0))
        qCWarning(lcSim, "host: no second loopback address %s for foreign datagrams", qPrintable(other.toString()));
    return true;
}

// Closes any earlier log first. An empty path, or a failed open, leaves logging off because log()
// checks isOpen().
void CommandHostEmulator::setLogFile(const QString &path)
{
    m_logFile.close();
    if (path.isEmpty())
        return;
    m_logFile.setFileName(path);
    if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Append))
        qCWarning(lcSim, "host: cannot append to %s", qPrintable(path));
}

// Adds a local timestamp with milliseconds to a copy of the entry and writes one compact JSON
// object per line. Flushing after each entry keeps the file complete up to the last event.
void CommandHostEmulator::log(const QJsonObject &entry)
{
    if (!m_logFile.isOpen())
        return;
    QJsonObject e = entry;
    e.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    m_logFile.write(QJsonDocument(e).toJson(QJsonDocument::Compact) + '\n');
    m_logFile.flush();
}

void CommandHostEmulator::read()
{
    // Every datagram counts as received and updates the interval statistics before its size is
    // checked, so wrongly sized datagrams still count toward cadence.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket.receiveDatagram();
        const QByteArray b = d.data();
        ++m_stats.statusReceived;
        // The first datagram only starts the clock; after that, restart() returns the gap since
        // the previous datagram and resets it. Arrivals at 0, 100 and 260 ms give gaps of 100 and
        // 160 ms; 160 exceeds kLateMs, counting one late interval, and the worst interval becomes
        // 160.
        if (m_sinceLast.isValid()) {
            const qint64 gap = m_sinceLast.restart();
            m_stats.worstIntervalMs = qMax(m_stats.worstIntervalMs, gap);
            if (gap > kLateMs) {
                ++m_stats.lateIntervals;
                log(QJsonObject{{QStringLiteral("event"), QStringLiteral("late")}, {QStringLiteral("gapMs"), gap}});
            }
        } else {
            m_sinceLast.start();
        }
        // Wrongly sized datagrams are logged and skipped. They change neither the last state, code
        // and serial nor any pending await.
        if (b.size() != kStatusSize) {
            ++m_stats.badSize;
            log(QJsonObject{{QStringLiteral("event"), QStringLiteral("bad size")}, {QStringLiteral("size"), b.size()}});
            continue;
        }
        // Bytes are read unsigned, so state and code lie in 0-255.
        const int state = quint8(b[0]);
        const int code = quint8(b[1]);
        const QByteArray serialField = b.mid(2, 20);
        const qsizetype end = serialField.indexOf('\0');
        // A status passes if its state is at most 9, its 20-byte serial field holds a NUL, and
        // bytes 74-81 are all zero. The loop below also demands that every byte after the first
        // NUL be NUL; with the NUL at index 5, bytes 6-19 must be zero.
        bool fieldsOk = state <= 9 && end >= 0 && end <= 19 && b.mid(74) == QByteArray(8, '\0');
        for (qsizetype i = end + 1; fieldsOk && i < 20; ++i)
            fieldsOk = serialField[i] == '\0';
        // A field failure is only counted and logged. The status is still decoded, recorded and
        // emitted below.
        if (!fieldsOk) {
            ++m_stats.badFields;
            log(QJsonObject{{QStringLiteral("event"), QStringLiteral("bad fields")},
                            {QStringLiteral("bytes"), QString::fromLatin1(b.toHex(' '))}});
        }
        // The serial is the text before the first NUL, or all 20 bytes when there is none.
        const QString serial = gb18030()->toUnicode(serialField.left(end < 0 ? 20 : end));
        // A status is logged only when state, code or serial changes, so a steady stream does not
        // flood the log. The first valid status always differs from the initial -1 values.
        if (state != m_stats.lastState || code != m_stats.lastCode || serial != m_stats.lastSerial) {
            QJsonObject e{{QStringLiteral("event"), QStringLiteral("status")},
                          {QStringLiteral("state"), state},
                          {QStringLiteral("code"), code},
                          {QStringLiteral("serial"), serial}};
            // Thirteen values start at offset 22, four bytes apart: names[i] reads b[22 + 4i], so
            // axle45 occupies bytes 70-73, just before the zero tail.
            static const char *const names[] = {"length", "width", "height", "leftBoard", "rightBoard",
                                                "cargoWidth", "cargoHeight", "cargoLength", "curbMass",
                                                "axle12", "axle23", "axle34", "axle45"};
            for (int i = 0; i < 13; ++i)
                e.insert(QLatin1String(names[i]), qFromLittleEndian<qint32>(b.constData() + 22 + 4 * i));
            log(e);
        }
        // These are recorded before the signal and checkAwait(), so both see this status as the
        // latest.
        m_stats.lastState = state;
        m_stats.lastCode = code;
        m_stats.lastSerial = serial;
        emit statusReceived(state, code, serial);
        checkAwait();
    }
}

// Resumes a pending await once the last recorded state or code equals the awaited value; any other
// value leaves the timer running.
void CommandHostEmulator::checkAwait()
{
    if (m_awaitWhat.isEmpty())
        return;
    const int have = m_awaitWhat == QLatin1String("state") ? m_stats.lastState : m_stats.lastCode;
    if (have != m_awaitValue)
        return;
    m_awaitTimer.stop();
    m_awaitWhat.clear();
    if (auto resume = std::exchange(m_resume, nullptr))
        resume();
}

// Every command datagram, even an empty or oversized one, passes through here and is counted. The
// log keeps only its first 64 bytes in hex plus its full size, so garbage runs stay readable.
void CommandHostEmulator::send(const QByteArray &datagram)
{
    m_socket.writeDatagram(datagram, m_station, m_stationPort);
    ++m_stats.commandsSent;
    log(QJsonObject{{QStringLiteral("event"), QStringLiteral("command")},
                    {QStringLiteral("bytes"), QString::fromLatin1(datagram.left(64).toHex(' '))},
                    {QStringLiteral("size"), datagram.size()}});
}

// Leaves from the second loopback socket, is not counted in commandsSent, and is logged in full.
void CommandHostEmulator::sendForeign(const QByteArray &datagram)
{
    m_foreign.writeDatagram(datagram, m_station, m_stationPort);
    log(QJsonObject{{QStringLiteral("event"), QStringLiteral("foreign command")},
                    {QStringLiteral("bytes"), QString::fromLatin1(datagram.toHex(' '))}});
}

// Builds one section line and then key=value lines, all ending in CRLF, and encodes the text as
// GB18030. QSaveFile replaces TestCmd.flag only on commit(), so a reader never sees a half-written
// file. An unset folder, or one mkpath cannot create, fails first.
bool CommandHostEmulator::writeOrder(const QList<QPair<QString, QString>> &values, QString *error)
{
    if (m_commandFolder.isEmpty() || !QDir().mkpath(m_commandFolder)) {
        *error = QStringLiteral("no command folder");
        return false;
    }
    QString text = QStringLiteral("[检测信息]\r\n");
    for (const auto &kv : values)
        text += kv.first + QLatin1Char('=') + kv.second + QStringLiteral("\r\n");
    QSaveFile f(m_commandFolder + QStringLiteral("/TestCmd.flag"));
    if (!f.open(QIODevice::WriteOnly) || f.write(gb18030()->fromUnicode(text)) < 0 || !f.commit()) {
        *error = QStringLiteral("cannot write %1").arg(f.fileName());
        return false;
    }
    log(QJsonObject{{QStringLiteral("event"), QStringLiteral("order file")}, {QStringLiteral("text"), text}});
    return true;
}

// Dispatches on the lower-cased first word. Bad arguments return false with a usage text in
// *error. Only an await that has to wait stores resume and sets *async; every other branch leaves
// resume unused.
bool CommandHostEmulator::command(const QStringList &args, QString *error, std::function<void()> resume, bool *async)
{
    *async = false;
    const QString what = args.value(0).toLower();
    bool ok = false;
    if (what == QLatin1String("send")) {
        const int code = args.value(1).toInt(&ok);
        if (!ok || code < 0 || code > 255) {
            *error = QStringLiteral("host send <code 0-255> [type check axle]");
            return false;
        }
        // The datagram is the code byte, optionally followed by a type field forced to exactly 3
        // bytes (space-padded or truncated) and two bytes from the next arguments. Missing numbers
        // give 0, so "send 7 AB 1 2" yields 07 41 42 20 01 02.
        QByteArray d(1, char(code));
        if (args.size() > 2) {
            d += gb18030()->fromUnicode(args.value(2)).leftJustified(3, ' ', true);
            d += char(args.value(3).toInt());
            d += char(args.value(4).toInt());
        }
        send(d);
        return true;
    }
    if (what == QLatin1String("raw") || what == QLatin1String("foreign")) {
        // Hex words are joined before decoding, so "raw 07 48" and "raw 0748" send the same bytes.
        const QByteArray d = QByteArray::fromHex(args.mid(1).join(QString()).toLatin1());
        what == QLatin1String("raw") ? send(d) : sendForeign(d);
        return true;
    }
    if (what == QLatin1String("burst")) {
        const int n = args.value(1).toInt(&ok);
        const QByteArray d = QByteArray::fromHex(args.mid(2).join(QString()).toLatin1());
        // An empty hex string still passes, and then sends n empty datagrams.
        if (!ok || n <= 0 || n > 100000) {
            *error = QStringLiteral("host burst <n> <hex>");
            return false;
        }
        for (int i = 0; i < n; ++i)
            send(d);
        return true;
    }
    if (what == QLatin1String("garbage")) {
        const int n = args.value(1).toInt(&ok);
        if (!ok || n <= 0 || n > 100000) {
            *error = QStringLiteral("host garbage <n>");
            return false;
        }
        // Codes outside the command table, empty datagrams, short command 7s and oversized ones.
        QRandomGenerator rng(4711);
        // The fixed seed makes every garbage run send the same sequence. i % 4 cycles through the
        // four kinds, so n = 6 sends kinds 0, 1, 2, 3, 0, 1. Kind 0 is one byte from 12 to 211,
        // and kind 3 is 1500-1999 bytes.
        for (int i = 0; i < n; ++i) {
            QByteArray d;
            switch (i % 4) {
            case 0: d = QByteArray(1, char(12 + rng.bounded(200))); break;
            case 1: d = QByteArray(); break;
            case 2: d = QByteArray::fromHex("0748"); break;
            case 3: d = QByteArray(1500 + rng.bounded(500), char(6)); break;
            }
            send(d);
        }
        return true;
    }
    if (what == QLatin1String("order")) {
        // A vehicle whose boxes list is empty is rejected, just like a short argument list.
        const lanemodel::Vehicle v = lanemodel::catalogueVehicle(args.value(2).toLower());
        if (args.size() < 3 || v.boxes.empty()) {
            *error = QStringLiteral("host order <serial> <catalogue vehicle> [key=value]...");
            return false;
        }
        // Dimensions are rounded to whole numbers; the curb mass is formatted without rounding.
        auto n = [](double x) { return QString::number(qRound(x)); };
        // Several fields are cut from the tail of the serial. The chassis field takes right(13)
        // and pads it with zeros to 13 digits, so serial 12345 gives 0000000012345.
        QList<QPair<QString, QString>> values{
            {QStringLiteral("检验流水号"), args[1]},
            {QStringLiteral("检测线号"), QStringLiteral("01")},
            {QStringLiteral("是否新车"), QStringLiteral("否")},
            {QStringLiteral("车牌号码"), QStringLiteral("鄂A") + args[1].right(5)},
            {QStringLiteral("号牌种类"), QStringLiteral("01")},
            {QStringLiteral("发动机号"), QStringLiteral("E") + args[1].right(6)},
            {QStringLiteral("底盘号码"), QStringLiteral("LSIM") + args[1].right(13).rightJustified(13, QLatin1Char('0'))},
            {QStringLiteral("车辆类型"), QStringLiteral("中型普通货车")},
            {QStringLiteral("车身颜色"), QStringLiteral("白")},
            {QStringLiteral("车主单位"), QStringLiteral("模拟运输公司")},
            {QStringLiteral("出厂长"), n(v.truth.length)},
            {QStringLiteral("出厂宽"), n(v.truth.width)},
            {QStringLiteral("出厂高"), n(v.truth.height)},
            {QStringLiteral("检测次数"), QStringLiteral("1")},
            {QStringLiteral("出厂重量"), QString::number(v.truth.curbMass)},
        };
        // Each extra key=value replaces every pair with that key, or is appended if there is none.
        // A missing '=' or an empty key (eq 0) fails the whole command before any file is written.
        // Only the first '=' splits, so values may contain more.
        for (const QString &kv : args.mid(3)) {
            const int eq = int(kv.indexOf(QLatin1Char('=')));
            if (eq <= 0) {
                *error = QStringLiteral("host order: key=value expected, got %1").arg(kv);
                return false;
            }
            bool replaced = false;
            for (auto &p : values) {
                if (p.first == kv.left(eq)) {
                    p.second = kv.mid(eq + 1);
                    replaced = true;
                }
            }
            if (!replaced)
                values.append({kv.left(eq), kv.mid(eq + 1)});
        }
        return writeOrder(values, error);
    }
    if (what == QLatin1String("result")) {
        // A missing or unreadable result file is not an error: it is logged and the command still
        // succeeds.
        QFile f(m_commandFolder + QStringLiteral("/TestResult.flag"));
        if (!f.open(QIODevice::ReadOnly)) {
            log(QJsonObject{{QStringLiteral("event"), QStringLiteral("result file missing")}});
            qCInfo(lcSim, "host: no result file");
            return true;
        }
        const QString text = gb18030()->toUnicode(f.readAll());
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("result file")}, {QStringLiteral("text"), text}});
        qCInfo(lcSim, "host: result file\n%s", qPrintable(text));
        return true;
    }
    // Succeeds at once if the last status already matches. Otherwise it stores the await and
    // starts the timeout, 60 s by default; fractional seconds are allowed, so 2.5 gives 2500 ms.
    // *async then tells the caller to wait for resume.
    if (what == QLatin1String("await")) {
        const QString kind = args.value(1).toLower();
        const int value = args.value(2).toInt(&ok);
        if ((kind != QLatin1String("state") && kind != QLatin1String("code")) || !ok) {
            *error = QStringLiteral("host await state|code <n> [seconds]");
            return false;
        }
        const int have = kind == QLatin1String("state") ? m_stats.lastState : m_stats.lastCode;
        if (have == value)
            return true; // already there: the scenario goes straight on
        // kind is already lower-case, as checkAwait() needs when it compares against "state". A
        // new await replaces any pending one, and that one's resume is dropped.
        m_awaitWhat = kind;
        m_awaitValue = value;
        m_resume = std::move(resume);
        m_awaitTimer.start(int((args.size() > 3 ? args.value(3).toDouble() : 60.0) * 1000));
        *async = true;
        return true;
    }
    // The counters go both to the JSON log and to the info log.
    if (what == QLatin1String("stats")) {
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("stats")}, {QStringLiteral("stats"), m_stats.toJson()}});
        qCInfo(lcSim, "host: %s", QJsonDocument(m_stats.toJson()).toJson(QJsonDocument::Compact).constData());
        return true;
    }
    *error = QStringLiteral("host send|raw|burst|garbage|foreign|order|result|await|stats ...");
    return false;
}

} // namespace lanesim
