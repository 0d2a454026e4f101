// The command channel: the status datagram's bytes, the commands, the UDP socket on
// loopback (only the station host commands), and the order file.
#include "integration/command/CommandChannel.h"
#include "integration/command/OrderFile.h"
#include "integration/command/StatusDatagram.h"
#include "station/command/CommandIniFormat.h"
#include "platform/ResidentMemory.h"

#include "station/state/StationState.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtEndian>
#include <QtTest>

using namespace command;

namespace {

// Stands in for the workflow the channel drives. Each command method appends a short text to
// calls. engineState and formSnapshot return the state and form a test sets, and the channel puts
// these into its status datagrams; state 6 shows up as byte 0 in channelOverLoopback.
class RecordingWorkflow : public WorkflowCommands
{
public:
    QStringList calls;
    VehicleForm form;
    int state = 6;
    void VSSystemInit() override { calls << "init"; }
    void VSSystemSystemShutdown() override { calls << "shutdown"; }
    void VSSystemBuildBackground() override { calls << "background"; }
    void NewMeasurement() override { calls << "new"; }
    void orderMeasurement(const QString &type, int check, int axle) override
    {
        calls << QString("order %1 %2 %3").arg(type).arg(check).arg(axle);
    }
    void savedata() override { calls << "save"; }
    void goback() override { calls << "back"; }
    void gonext() override { calls << "next"; }
    void closeStation() override { calls << "close"; }
    int engineState() const override { return state; }
    VehicleForm formSnapshot() const override { return form; }
};

// Encodes text as GB18030, the encoding order files are written in and serial bytes are compared
// in; each Chinese character used here takes two bytes.
QByteArray gb(const QString &s)
{
    return QTextCodec::codecForName("GB18030")->fromUnicode(s);
}

// Reads a little-endian signed 32-bit field at a byte offset of a status datagram.
qint32 at(const QByteArray &d, int offset)
{
    return qFromLittleEndian<qint32>(d.constData() + offset);
}

// Binding to port 0 lets the system pick an unused port; the socket closes on return, which leaves
// the port for the channel to bind.
quint16 freePort(const QHostAddress &a)
{
    QUdpSocket s;
    s.bind(a, 0);
    return s.localPort();
}

} // namespace

class TestCommandChannel : public QObject
{
    Q_OBJECT
private slots:
    // Silences the integration logging categories; floodIsLoggedByCodeAndSize turns its own
    // category on and puts this rule back at its end.
    void initTestCase() { QLoggingCategory::setFilterRules("integration.*=false"); }

    void statusDatagramBytes()
    {
        VehicleForm f;
        f.le_Serialnumber.text = "0120150608000712345"; // 19 characters
        f.le_length_m.text = "4530";
        f.le_width_m.text = "1800";
        f.le_height_m.text = "4530.5"; // not an integer
        f.le_LeftFender_m.text = "-12";
        f.le_CargoboxWidth_m.text = "2300";
        f.le_CargoboxHeight_m.text = "600";
        f.le_CargoboxLength_m.text = "7000";
        f.le_TotalWeight_m.text = "8000";
        f.le_AxisDis4_m.text = "1350";
        // Byte 0 takes the first argument and byte 1 the low byte of the second, so 0x109 gives
        // 0x09. Then come a 20-byte NUL-terminated serial at 2 and little-endian int32 fields from
        // 22. The datagram ends in 8 zero bytes at 74, 82 bytes in all.
        const QByteArray d = statusDatagram(9, 0x109, f);
        QCOMPARE(d.size(), kStatusSize);
        QCOMPARE(quint8(d[0]), quint8(9));
        QCOMPARE(quint8(d[1]), quint8(0x09));
        QCOMPARE(d.mid(2, 20), QByteArray("0120150608000712345") + '\0');
        // Length 4530 as little-endian bytes: 0x11b2 = 4530.
        QCOMPARE(d.mid(22, 4), QByteArray::fromHex("b2110000"));
        QCOMPARE(at(d, 26), 1800);
        // Height 4530.5 is not an integer, so its field is 0, neither rounded nor truncated.
        QCOMPARE(at(d, 30), 0);
        QCOMPARE(at(d, 34), -12);
        // Nothing in the form feeds offset 38, so it stays 0.
        QCOMPARE(at(d, 38), 0);
        QCOMPARE(at(d, 42), 2300); // cargo box: width, height, length
        QCOMPARE(at(d, 46), 600);
        QCOMPARE(at(d, 50), 7000);
        QCOMPARE(at(d, 54), 8000);
        // Offsets 58 to 69 are not checked here; 70 holds the fourth axle distance.
        QCOMPARE(at(d, 70), 1350);
        QCOMPARE(d.mid(74), QByteArray(8, '\0'));
    }

    void serialCutAtACharacter_data()
    {
        // The serial keeps at most 19 bytes, so the 20th stays a terminator, and a cut never
        // splits a character. 19 two-byte characters keep 9 of them (18 bytes). A digit plus 10
        // characters keep 1 + 18 = 19 bytes. An emoji whose four bytes would end at byte 22 is
        // dropped whole.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("25 characters") << "0123456789012345678901234" << QByteArray("0123456789012345678");
        QTest::newRow("19 Chinese") << QString(19, QChar(0x9102)) << gb(QString(9, QChar(0x9102)));
        QTest::newRow("odd byte left") << "0" + QString(10, QChar(0x9102)) << "0" + gb(QString(9, QChar(0x9102)));
        QTest::newRow("four-byte character") << "012345678901234567" + QString::fromUtf8("😀")
                                             << QByteArray("012345678901234567");
        QTest::newRow("empty") << "" << QByteArray();
    }
    void serialCutAtACharacter()
    {
        QFETCH(QString, serial);
        QFETCH(QByteArray, bytes);
        QCOMPARE(serialBytes(serial), bytes);
        QVERIFY(serialBytes(serial).size() <= 19);
        VehicleForm f;
        f.le_Serialnumber.text = serial;
        // The byte right after the kept serial bytes is the terminator; for an empty serial that
        // is byte 2.
        QCOMPARE(statusDatagram(1, 1, f)[2 + bytes.size()], '\0');
    }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("call"); // empty: ignored
        // An order is six bytes: code 07, three type bytes, then signed check-type and start-axle
        // indexes. ff reads as -1, bytes after the sixth are ignored, and the type bytes are read
        // as GB18030 text, as the Chinese-coded row shows.
        QTest::newRow("order H21 new vehicle axle 0") << QByteArray::fromHex("074832310100") << "order H21 1 0";
        QTest::newRow("order, signed indexes") << QByteArray::fromHex("0748323101ff") << "order H21 1 -1";
        QTest::newRow("order, Chinese-coded type") << QByteArray::fromHex("07d6d0310000") + "tail" << "order "
                + QString::fromUtf8("中") + "1 0 0";
        QTest::newRow("order too short") << QByteArray::fromHex("0748323101") << "";
        QTest::newRow("empty") << QByteArray() << "";
        // Codes 02 and 0C parse to nothing.
        QTest::newRow("02") << QByteArray::fromHex("02") << "";
        QTest::newRow("0C") << QByteArray::fromHex("0c") << "";
        QTest::newRow("03") << QByteArray::fromHex("03") << "init";
        // Extra bytes after a one-byte code are ignored.
        QTest::newRow("04") << QByteArray::fromHex("04ffff") << "shutdown";
        QTest::newRow("05") << QByteArray::fromHex("05") << "background";
        QTest::newRow("06") << QByteArray::fromHex("06") << "new";
        QTest::newRow("08") << QByteArray::fromHex("08") << "save";
        QTest::newRow("09") << QByteArray::fromHex("09") << "back";
        QTest::newRow("0A") << QByteArray::fromHex("0a") << "next";
    }
    void commands()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, call);
        const std::optional<Command> c = parseCommand(datagram);
        QCOMPARE(c.has_value(), !call.isEmpty());
        if (!c)
            return;
        // The parsed command is dispatched by hand here, so this test covers parsing only, not the
        // channel's own dispatch.
        RecordingWorkflow w;
        switch (c->code) {
        case CommandCode::OrderMeasurement:
            w.orderMeasurement(c->typeCode, c->checkTypeIndex, c->startAxisIndex);
            break;
        case CommandCode::SystemInit: w.VSSystemInit(); break;
        case CommandCode::Shutdown: w.VSSystemSystemShutdown(); break;
        case CommandCode::BuildBackground: w.VSSystemBuildBackground(); break;
        case CommandCode::NewMeasurement: w.NewMeasurement(); break;
        case CommandCode::Save: w.savedata(); break;
        case CommandCode::Previous: w.goback(); break;
        case CommandCode::Next: w.gonext(); break;
        case CommandCode::Close: w.closeStation(); break;
        }
        QCOMPARE(w.calls.value(0), call);
    }

    void channelOverLoopback()
    {
        const QHostAddress lo("127.0.0.1");
        QUdpSocket host;
        QVERIFY(host.bind(lo, 0));
        CommandChannel::Endpoints e;
        e.local = lo;
        e.localPort = freePort(lo);
        e.server = lo;
        e.serverPort = host.localPort();
        RecordingWorkflow w;
        w.form.le_length_m.text = "4530";
        // Byte 1 of each status datagram takes StationStatusCode, and byte 0 takes the workflow's
        // engine state 6.
        StationStatusCode = 9;
        CommandChannel channel(&w, e);
        channel.start();
        QVERIFY(channel.isBound());

        // Status datagrams arrive, 82 bytes each.
        QTRY_VERIFY(host.hasPendingDatagrams());
        // Status datagrams come unprompted; the first already carries the workflow's form, so its
        // length field reads 4530.
        const QNetworkDatagram status = host.receiveDatagram();
        QCOMPARE(status.data().size(), 82);
        QCOMPARE(quint8(status.data()[0]), quint8(6));
        QCOMPARE(quint8(status.data()[1]), quint8(9));
        QCOMPARE(at(status.data(), 22), 4530);

        // Commands from the host run in order; another sender and oversized datagrams do not.
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress("127.0.0.2"), 0));
        stranger.writeDatagram(QByteArray::fromHex("06"), lo, e.localPort);
        host.writeDatagram(QByteArray::fromHex("03"), lo, e.localPort);
        // At 2000 bytes this datagram counts as oversize and is dropped, even though it starts
        // with a valid code.
        host.writeDatagram(QByteArray(2000, '\x06'), lo, e.localPort);
        host.writeDatagram(QByteArray::fromHex("074832310100"), lo, e.localPort);
        // 0C counts as ignored.
        host.writeDatagram(QByteArray::fromHex("0c"), lo, e.localPort);
        host.writeDatagram(QByteArray::fromHex("08"), lo, e.localPort);
        // Of the six datagrams only 03, the order and 08 reach the workflow, in the order they
        // were sent.
        QTRY_COMPARE(w.calls, (QStringList{"init", "order H21 1 0", "save"}));
        // received counts every datagram, dropped ones included: 6 = 3 run + 1 foreign + 1
        // oversize + 1 ignored.
        QTRY_COMPARE(channel.counters().received, quint64(6));
        QCOMPARE(channel.counters().foreign, quint64(1));
        QCOMPARE(channel.counters().oversize, quint64(1));
        QCOMPARE(channel.counters().ignored, quint64(1));

        // 0B closes the station, after the read loop.
        host.writeDatagram(QByteArray::fromHex("0b"), lo, e.localPort);
        // Index 3 comes after the three earlier commands.
        QTRY_COMPARE(w.calls.value(3), QString("close"));
    }

    // Figures, not assertions on time: a burst of 1,000 datagrams, every valid command run
    // once and in order, and the status intervals meanwhile.
    void burstOfDatagrams()
    {
        const QHostAddress lo("127.0.0.1");
        QUdpSocket host;
        QVERIFY(host.bind(lo, 0));
        CommandChannel::Endpoints e{lo, freePort(lo), lo, host.localPort()};
        RecordingWorkflow w;
        CommandChannel channel(&w, e);
        channel.start();
        QStringList expected;
        const long long rssBefore = platform::residentMemoryKb();
        QElapsedTimer clock;
        clock.start();
        // Each group of four holds background, garbage, an order and next, so 1000 datagrams give
        // 750 expected commands.
        for (int i = 0; i < 1000; ++i) {
            QByteArray d;
            switch (i % 4) {
            case 0: d = QByteArray::fromHex("05"); expected << "background"; break;
            // One to seven 0x55 bytes, which are not a command and so never enter expected.
            case 1: d = QByteArray(1 + i % 7, char(0x55)); break; // garbage
            // Here i % 4 == 2, so i is even: the check index is always 0 and the axle index cycles
            // 2, 0, 4.
            case 2: d = QByteArray::fromHex("074b3131") + char(i % 2) + char(i % 6); expected << QString("order K11 %1 %2").arg(i % 2).arg(i % 6); break;
            case 3: d = QByteArray::fromHex("0a"); expected << "next"; break;
            }
            host.writeDatagram(d, lo, e.localPort);
            // Gives the event loop a turn every 50 sends, so socket events are handled during the
            // burst as well as after it.
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        // Waits until all 1000 are counted, garbage included, before taking the elapsed time.
        QTRY_COMPARE(channel.counters().received, quint64(1000));
        const qint64 ms = clock.elapsed();
        QCOMPARE(w.calls, expected);
        QVector<qint64> arrivals;
        QElapsedTimer statusClock;
        statusClock.start();
        // Status datagrams queued during the burst are dropped, so intervals are timed only from
        // here on.
        while (host.hasPendingDatagrams())
            host.receiveDatagram();
        // Eleven arrivals give ten intervals, of which the largest is reported.
        while (arrivals.size() < 11) {
            QTRY_VERIFY(host.hasPendingDatagrams());
            while (host.hasPendingDatagrams()) {
                QCOMPARE(host.receiveDatagram().data().size(), 82);
                arrivals << statusClock.elapsed();
            }
        }
        qint64 worst = 0;
        for (int i = 1; i < arrivals.size(); ++i)
            worst = qMax(worst, arrivals[i] - arrivals[i - 1]);
        qInfo("1000 datagrams (%d commands) handled in %lld ms; worst status interval afterwards %lld ms; "
              "resident memory %lld kB before, %lld kB after",
              int(expected.size()), ms, worst, rssBefore, platform::residentMemoryKb());
    }

    void orderFile_data()
    {
        // The new-vehicle value sets the check type: 否 gives 0, while 是, a missing line or an
        // empty value give 1. The vehicle type matches the types entry whose name follows its
        // code, trailing space allowed; a type not listed gives index 0.
        QTest::addColumn<QString>("isNew");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("checkType");
        QTest::addColumn<int>("typeIndex");
        QTest::newRow("in use, matching type") << "否" << "中型普通货车" << 0 << 2;
        QTest::newRow("new vehicle") << "是" << "小型轿车" << 1 << 1;
        QTest::newRow("missing: new vehicle") << QString() << "中型普通货车" << 1 << 2;
        QTest::newRow("empty: new vehicle, type not listed") << "" << "飞艇" << 1 << 0;
    }
    void orderFile()
    {
        QFETCH(QString, isNew);
        QFETCH(QString, type);
        QFETCH(int, checkType);
        QFETCH(int, typeIndex);
        QTemporaryDir dir;
        // GB18030 text with CRLF line ends under one section; the comma in the owner's value stays
        // part of it.
        QString text = QString::fromUtf8("[检测信息]\r\n检验流水号=440100201605010001\r\n检测线号=02\r\n"
                                         "车牌号码=鄂A12345\r\n号牌种类=02\r\n底盘号码=LSVAU2180N2183456\r\n"
                                         "车主单位=某公司, 分公司\r\n出厂长=10000\r\n出厂宽=2500\r\n"
                                         "栏板高度=600\r\n一二轴轴距=4500\r\n货箱出厂宽=2300\r\n");
        text += QString::fromUtf8("车辆类型=") + type + "\r\n";
        // A null isNew leaves the line out entirely, unlike the empty row, which writes the key
        // with no value.
        if (!isNew.isNull())
            text += QString::fromUtf8("是否新车=") + isNew + "\r\n";
        QFile f(orderfile::orderFilePath(dir.path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(gb(text));
        f.close();
        const QStringList types{QString::fromUtf8("X99 其他"), QString::fromUtf8("K33 小型轿车"),
                                QString::fromUtf8("H21 中型普通货车 ")};
        VehicleForm form;
        QString lineCode;
        // lineCode receives the line number, 02, which is not a form field.
        QVERIFY(orderfile::readOrder(f.fileName(), form, types, &lineCode));
        QCOMPARE(form.cb_CheckType.index, checkType);
        QCOMPARE(form.cb_VehicleType.index, typeIndex);
        QCOMPARE(form.cb_VehicleType.text, types[typeIndex]);
        QCOMPARE(lineCode, QString("02"));
        QCOMPARE(form.le_Serialnumber.text, QString("440100201605010001"));
        QCOMPARE(form.le_plateNo.text, QString::fromUtf8("鄂A12345"));
        QCOMPARE(form.le_VehicleOwner.text, QString::fromUtf8("某公司, 分公司"));
        QCOMPARE(form.le_length.text, QString("10000"));
        // With no height line, the field gets 0.
        QCOMPARE(form.le_height.text, QString("0")); // missing: its default
        // The single board height fills both fender fields.
        QCOMPARE(form.le_LeftFender.text, QString("600"));
        QCOMPARE(form.le_RightFender.text, QString("600"));
        QCOMPARE(form.le_CargoboxWidth.text, QString("2300"));
        QCOMPARE(form.le_CheckNo.text, QString("0"));
    }

    void missingOrderFile()
    {
        QTemporaryDir dir;
        VehicleForm form;
        // A missing file returns false and leaves the form equal to a default one.
        QVERIFY(!orderfile::readOrder(orderfile::orderFilePath(dir.path()), form, {}, nullptr));
        QCOMPARE(form, VehicleForm());
    }

    // An order file far beyond any order is refused like an unreadable one, without being
    // read whole; one just under the limit is read.
    void oversizedOrderFile_data()
    {
        // The padding follows a comment marker, so it adds size without adding keys. The header is
        // 45 bytes, so kMaxFileBytes - 200 of padding stays under the limit, while kMaxFileBytes
        // goes over it.
        QTest::addColumn<qint64>("padding");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the limit") << CommandIniFormat::kMaxFileBytes - 200 << true;
        QTest::newRow("over the limit") << CommandIniFormat::kMaxFileBytes << false;
        QTest::newRow("8 MB") << qint64(8) * 1024 * 1024 << false;
    }
    void oversizedOrderFile()
    {
        QFETCH(qint64, padding);
        QFETCH(bool, read);
        QTemporaryDir dir;
        QFile f(orderfile::orderFilePath(dir.path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(gb(QString::fromUtf8("[检测信息]\r\n检验流水号=440100201605010001\r\n; ")));
        f.write(QByteArray(padding, 'x'));
        f.close();
        VehicleForm form;
        QCOMPARE(orderfile::readOrder(f.fileName(), form, {}, nullptr), read);
        // A refused file leaves the serial empty, as a missing one does.
        QCOMPARE(form.le_Serialnumber.text, read ? QString("440100201605010001") : QString());
    }

    // A flood of datagrams that are no commands fills no disk: at most one line a second
    // per kind, with the count of the rest; never their bytes unless asked for.
    void floodIsLoggedByCodeAndSize()
    {
        // static, because qInstallMessageHandler takes a plain function pointer, which only a
        // lambda without captures converts to.
        static QStringList lines;
        lines.clear();
        // The command category is on but its bytes debug subcategory is off, so no hex dump may
        // appear in the captured lines.
        QLoggingCategory::setFilterRules("integration.command=true\nintegration.command.bytes.debug=false");
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            lines << m;
        });
        RecordingWorkflow w;
        CommandChannel::Endpoints e;
        e.server = QHostAddress("127.0.0.1");
        CommandChannel channel(&w, e);
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < 2000; ++i)
            channel.handleDatagram(QByteArray(1 + i % 900, char(0xA0 + i % 16)), QHostAddress("127.0.0.2"));
        // These come from the server, but runs of spaces are no command, so all 2000 count as
        // ignored.
        for (int i = 0; i < 2000; ++i)
            channel.handleDatagram(QByteArray(1 + i % 900, char(0x20)), e.server);
        channel.handleDatagram(QByteArray::fromHex("074832310100"), e.server);
        // Whole seconds elapsed, plus one for the part-second, set how many log lines are allowed.
        const qint64 seconds = burst.elapsed() / 1000 + 1;
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules("integration.*=false");

        QCOMPARE(channel.counters().foreign, quint64(2000));
        QCOMPARE(channel.counters().ignored, quint64(2000));
        QCOMPARE(w.calls, QStringList{"order H21 1 0"});
        // Two kinds of drops, each at most once in every second the burst lasted, and the command.
        QVERIFY2(lines.size() <= 2 * seconds + 1, qPrintable(lines.join('\n')));
        // The order datagram is logged by code and size: code 7, 6 bytes.
        QVERIFY2(lines.last().contains("command 7 of 6 bytes"), qPrintable(lines.last()));
        // No line may hold bytes of the dropped datagrams, neither the a0 runs nor the space runs.
        for (const QString &l : std::as_const(lines))
            QVERIFY2(!l.contains("a0 a0") && !l.contains("20 20 20"), qPrintable(l));
    }
};

QTEST_GUILESS_MAIN(TestCommandChannel)
#include "tst_commandchannel.moc"
