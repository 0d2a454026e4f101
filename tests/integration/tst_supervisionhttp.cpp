// The supervision client over real HTTP against the lane simulator's emulator: every
// failure the service can show, and Chinese texts intact whatever the C locale says.
#include "integration/supervision/SupervisionClient.h"
#include "platform/ResidentMemory.h"
#include "tools/lanesim/SupervisionEmulator.h"

#include "EmulatorThread.h"

#include <QtTest>
#include <clocale>

using namespace supervision;
using lanesim::SupervisionEmulator;
using Fault = SupervisionEmulator::Fault;

// Registered so that Fault can be used as a QTest data column.
Q_DECLARE_METATYPE(SupervisionEmulator::Fault)

namespace {
// The non-ASCII first value exercises Chinese text across HTTP. The third value is checked later
// as dwjgdm "440000000100".
const StationIdentity kStation{QString::fromUtf8("测试站"), "01", "4400000001", "44000000010001", "127.0.0.1"};
} // namespace

class TestSupervisionHttp : public QObject
{
    Q_OBJECT
    std::unique_ptr<EmulatorThread<SupervisionEmulator>> m_service;
    // Zero until initTestCase binds the emulator. settings() builds the endpoint from it.
    quint16 m_port = 0;

    // The connect timeout is fixed at 2 s and the call timeout defaults to 2 s. The Delay rows
    // depend on this: a 1-second delay is accepted, and a 4-second delay ends as NoAnswerInTime.
    ClientSettings settings(int callTimeout = 2) const
    {
        ClientSettings s;
        s.endpoint = QString("http://127.0.0.1:%1/jcjklw/services/jcjkService?wsdl").arg(m_port);
        s.jkxlh = "TK3F9A0D2C7E1B4468D0E2F1A9C3B7D5E2";
        s.connectTimeout = 2;
        s.callTimeout = callTimeout;
        return s;
    }

private slots:
    // The C locale is set before anything else runs. Listening on port 0 lets the system choose a
    // port, which comes back as the lambda's return value through with().
    void initTestCase()
    {
        // The documents must travel as the same bytes under any locale.
        std::setlocale(LC_ALL, "C");
        QLoggingCategory::setFilterRules("integration.*.warning=false\nintegration.*.debug=false\nlanesim.*=false");
        m_service = std::make_unique<EmulatorThread<SupervisionEmulator>>();
        m_port = m_service->with([](SupervisionEmulator &e) {
            return e.listen(QHostAddress("127.0.0.1"), 0) ? e.port() : quint16(0);
        });
        // Zero means listen failed, and every later test would have no service to call.
        QVERIFY(m_port != 0);
    }
    // Resets the fault before each test function and each data row, so a Hang or Refuse from the
    // previous row does not leak into the next.
    void init()
    {
        m_service->with([](SupervisionEmulator &e) { e.setFault(Fault::None); });
    }
    void cleanupTestCase() { m_service.reset(); }

    // All transport-level faults show the operator the same text but differ in the CallFailure
    // column. NotXml, EmptyResult and CodeNotOne get past the transport, so their failure is None.
    // A SOAP 1.1 answer is still accepted.
    void writeCallByFault_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("failure"); // what the operator and the log are told
        using K = WriteOutcome::Kind;
        using F = CallFailure;
        const QString unreachable = QString::fromUtf8("不能连接服务器");
        QTest::newRow("accepted") << Fault::None << 0 << int(K::Accepted) << "1" << int(F::None);
        QTest::newRow("slow, within the time-out") << Fault::Delay << 1 << int(K::Accepted) << "1" << int(F::None);
        QTest::newRow("slower than the time-out") << Fault::Delay << 4 << int(K::Transport) << unreachable
                                                  << int(F::NoAnswerInTime);
        QTest::newRow("hung") << Fault::Hang << 0 << int(K::Transport) << unreachable << int(F::NoAnswerInTime);
        QTest::newRow("refused") << Fault::Refuse << 0 << int(K::Transport) << unreachable << int(F::NoConnection);
        QTest::newRow("HTTP 500") << Fault::Http500 << 0 << int(K::Transport) << unreachable << int(F::InvalidAnswer);
        QTest::newRow("HTTP 503") << Fault::Http503 << 0 << int(K::Transport) << unreachable << int(F::InvalidAnswer);
        QTest::newRow("SOAP fault") << Fault::SoapFault << 0 << int(K::Transport) << unreachable
                                    << int(F::InvalidAnswer);
        QTest::newRow("not XML") << Fault::NotXml << 0 << int(K::Unparsable) << QString::fromUtf8("无法解析数据")
                                 << int(F::None);
        QTest::newRow("empty") << Fault::EmptyResult << 0 << int(K::Empty) << QString::fromUtf8("无返回数据")
                               << int(F::None);
        QTest::newRow("code -1") << Fault::CodeNotOne << 0 << int(K::Refused) << QString() << int(F::None);
        QTest::newRow("SOAP 1.1 answer") << Fault::Soap11 << 0 << int(K::Accepted) << "1" << int(F::None);
    }
    void writeCallByFault()
    {
        QFETCH(Fault, fault);
        QFETCH(int, seconds);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, failure);
        // seconds is only used by the Delay rows; the other faults receive 0.
        m_service->with([=](SupervisionEmulator &e) { e.setFault(fault, seconds); });
        GsoapTransport transport(settings());
        InspectionData d;
        d.jylsh = "440100201605010001";
        d.hphm = QString::fromUtf8("鄂A12345");
        const Request r = Request::make(Interface::InspectionStart, kStation,
                                        inspectionStartDocument(d, QDateTime(QDate(2016, 5, 1), QTime(10, 20, 30))));
        const WriteOutcome o = writeCall(transport, r);
        QCOMPARE(int(o.kind), kind);
        QCOMPARE(o.text, text);
        QCOMPARE(int(o.failure), failure);
        // For each transport failure, the logged reason must begin with the failure's standard
        // text, with details after it.
        if (failure != int(CallFailure::None))
            QVERIFY2(o.reason.startsWith(failureText(CallFailure(failure))), qPrintable(o.reason));
        // The refusal text must carry the emulator's refusal message through intact.
        if (fault == Fault::CodeNotOne)
            QVERIFY(o.refusalBoxText().contains(QString::fromUtf8("模拟的拒绝")));
        // With Refuse the emulator records no request. Every other fault records one, and its HTTP
        // text must name interface 18C55.
        if (fault != Fault::Refuse) {
            const QJsonObject last = m_service->with([](SupervisionEmulator &e) { return e.requests().last(); });
            QVERIFY(last.value("http").toString().contains("<ns1:jkid>18C55</ns1:jkid>"));
        }
    }

    // A jylsh containing "<", ">" and "&" checks that the document arrives byte for byte after the
    // transport's escaping.
    void requestCarriesTheParametersAndTheDocumentIntact()
    {
        GsoapTransport transport(settings());
        InspectionData d;
        d.hphm = QString::fromUtf8("鄂A12345");
        d.jylsh = QString::fromUtf8("流水<1>&");
        const QString doc = dimensionResultDocument(d, "4530", "1800", "2100", "1");
        QVERIFY(writeCall(transport, Request::make(Interface::DimensionResult, kStation, doc)).accepted());
        const QJsonObject last = m_service->with([](SupervisionEmulator &e) { return e.requests().last(); });
        QCOMPARE(last.value("document").toString(), doc);
        const QJsonObject p = last.value("params").toObject();
        QCOMPARE(p.value("xtlb").toString(), QString("18"));
        QCOMPARE(p.value("jkxlh").toString(), QString("TK3F9A0D2C7E1B4468D0E2F1A9C3B7D5E2"));
        QCOMPARE(p.value("jkid").toString(), QString("18C81"));
        // dwjgdm is the station's third value "4400000001" with "00" appended.
        QCOMPARE(p.value("dwjgdm").toString(), QString("440000000100"));
        QCOMPARE(p.value("zdbs").toString(), QString("127.0.0.1"));
        // The four remaining parameters are all expected to be "1".
        for (const char *one : {"cjbh", "dwmc", "yhbz", "yhxm"})
            QCOMPARE(p.value(one).toString(), QString("1"));
        // SOAP 1.2, document/literal, empty action.
        const QString http = last.value("http").toString();
        QVERIFY(http.contains("application/soap+xml"));
        QVERIFY(http.contains("http://www.w3.org/2003/05/soap-envelope"));
        QVERIFY(http.contains("<ns1:writeObjectOut>"));
        // The path and the query string of the endpoint become the request target.
        QVERIFY(http.startsWith("POST /jcjklw/services/jcjkService?wsdl HTTP/1.1"));
    }

    // The fixed time makes the answer predictable. The command registers an inspection for the
    // plate, which the vehicle query then finds.
    void serverTimeAndVehicleQuery()
    {
        m_service->with([](SupervisionEmulator &e) {
            e.setFixedTime("2016-05-01 10:20:30");
            QString error;
            e.command({"inspection", "440100201605010007", "boxtruck", QString::fromUtf8("鄂A12345"), "02"}, &error);
        });
        GsoapTransport transport(settings());
        QCOMPARE(queryServerTime(transport, Request::make(Interface::ServerTime, kStation, serverTimeDocument({}))),
                 QString("2016-05-01 10:20:30"));

        VehicleForm f;
        const QString doc = vehicleQueryDocument(kStation.jyjgbh, "", QString::fromUtf8("鄂A12345"), "02", "", "127.0.0.1");
        QVERIFY(queryVehicleRecord(transport, Request::make(Interface::VehicleQuery, kStation, doc), f));
        QCOMPARE(f.le_plateNo.text, QString::fromUtf8("鄂A12345"));
        QCOMPARE(f.le_VehicleOwner.text, QString::fromUtf8("模拟车主"));
        QCOMPARE(f.le_Serialnumber.text, QString("440100201605010007"));
        // Only a positive length is checked, since the value comes from the emulator's vehicle
        // data.
        QVERIFY(f.le_length.text.toInt() > 0);

        // An unknown inspection is code -1: nothing filled, false.
        VehicleForm g;
        // "NOPE" matches no registered inspection.
        const QString unknown = vehicleQueryDocument(kStation.jyjgbh, "NOPE", "", "", "", "127.0.0.1");
        QVERIFY(!queryVehicleRecord(transport, Request::make(Interface::VehicleQuery, kStation, unknown), g));
        QVERIFY(g.le_VehicleOwner.text.isEmpty());
    }

    // A refused connection must give a null time, not an empty one.
    void serverUnreachableGivesANullTime()
    {
        m_service->with([](SupervisionEmulator &e) { e.setFault(Fault::Refuse); });
        GsoapTransport transport(settings());
        QVERIFY(queryServerTime(transport, Request::make(Interface::ServerTime, kStation, serverTimeDocument({})))
                    .isNull());
    }

    // A figure for the closing note: the client's memory over many calls on one context
    // (no assertion; the emulator's in-memory log is emptied as it goes).
    void memoryOverManyCalls()
    {
        // All 2000 calls reuse this one transport.
        GsoapTransport transport(settings());
        InspectionData d;
        d.jylsh = "440100201605010001";
        d.hphm = QString::fromUtf8("鄂A12345");
        const Request r = Request::make(Interface::PhotoTrigger, kStation,
                                        photoTriggerDocument(d, "0360", QDateTime::currentDateTime()));
        // Memory is first read after 200 calls so that start-up allocations are left out. Clearing
        // the emulator's log every 100 calls keeps its growth out of the figure.
        long long warm = 0;
        for (int i = 1; i <= 2000; ++i) {
            QVERIFY(writeCall(transport, r).accepted());
            if (i % 100 == 0)
                m_service->with([](SupervisionEmulator &e) { e.clearRequests(); });
            if (i == 200)
                warm = platform::residentMemoryKb();
        }
        // The two readings are only printed; nothing is asserted.
        qInfo("2000 write calls over HTTP: resident memory %lld kB after 200, %lld kB after 2000", warm,
              platform::residentMemoryKb());
    }
};

QTEST_GUILESS_MAIN(TestSupervisionHttp)
#include "tst_supervisionhttp.moc"
