// The supervision service and the vehicle-information command as the workflow calls them:
// answers queued on the GUI thread, the service's boxes (one per title at a time), the
// clock set only through the setter handed in, and the command's three sources in order.
#include "integration/command/OrderFile.h"
#include "integration/command/VehicleInfoService.h"
#include "integration/supervision/StationSupervision.h"
#include "tools/lanesim/SupervisionEmulator.h"

#include "config/StationSettings.h"
#include "station/state/StationState.h"

#include "../station/StationSandbox.h"
#include "EmulatorThread.h"
#include "IntegrationFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTextCodec>
#include <QtTest>

using namespace supervision;

namespace {

// The station identity passed to every scripted call; the lane-simulator test uses its own
// identity so each field it checks differs from this one.
const StationIdentity kStation{"站", "01", "4400000001", "44000000010001", "127.0.0.1"};

// Wraps `time` as the only row of a reply with head code 1, so rows differ only in the time text;
// an empty string gives an empty sj element.
Reply timeAnswer(const QString &time)
{
    return {0, ("<root><head><code>1</code></head><body><r><sj>" + time + "</sj></r></body></root>").toUtf8(), {}};
}

// Boxes that stay open until `closeWhen` holds, as a real one stays until the operator
// answers: the event loop runs meanwhile.
class SlowMessages : public RecordingMessages
{
public:
    // Polled on every pass of qWaitFor below; whatever it captures must outlive the box, which is
    // why oneOpenBoxPerTitle resets it through a guard.
    std::function<bool()> closeWhen;
    void information(const QString &t, const QString &x) override
    {
        RecordingMessages::information(t, x);
        // The box is recorded before the wait, so it counts while still open; qWaitFor keeps the
        // event loop running, so answers and their queued boxes keep arriving meanwhile.
        QVERIFY(QTest::qWaitFor(closeWhen, 30000));
        // What was posted before the condition came (the other answers' boxes) is delivered
        // before a call posted now.
        auto delivered = std::make_shared<bool>(false);
        // The queued lambda is a marker: queued calls to the same object run in posting order, so
        // once it has run every box posted earlier has been delivered.
        QMetaObject::invokeMethod(qApp, [delivered] { *delivered = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return *delivered; }, 30000));
    }
};

// Measures the longest gap between two runs of a zero-time timer on this thread.
class Heartbeat
{
public:
    Heartbeat()
    {
        // The first tick only starts the clock; each later tick records the gap since the previous
        // one and restarts, so m_worst is the longest gap from the second tick onward.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_clock.isValid())
                m_worst = qMax(m_worst, m_clock.restart());
            else
                m_clock.start();
        });
        // A zero interval fires whenever the event loop is idle, so a long gap means this thread
        // was busy or blocked.
        m_timer.start(0);
    }
    // Stays 0 until the timer has fired at least twice.
    qint64 worstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};

} // namespace

// Each test drives StationSupervision through a ScriptedTransport whose answers the test sets. The
// answers, the boxes and the clock setter's calls are then checked on this thread.
class TestSupervisionService : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;
    std::unique_ptr<RecordingMessages> m_messages;
    std::unique_ptr<MessageGate> m_gate;
    // Non-owning: the service owns the transport, so this pointer is valid only until m_service is
    // reset or replaced.
    ScriptedTransport *m_transport = nullptr;
    // Filled by the clock setter; holds one entry per time the service accepted.
    QList<QDateTime> m_clockSet;
    std::unique_ptr<StationSupervision> m_service;

    void makeService(std::unique_ptr<RecordingMessages> messages = std::make_unique<RecordingMessages>())
    {
        // The service is destroyed before the gate and the gate before the messages it points to,
        // so no object outlives what it uses.
        m_service.reset();
        m_gate.reset();
        m_messages = std::move(messages);
        m_gate = std::make_unique<MessageGate>(m_messages.get());
        auto t = std::make_unique<ScriptedTransport>();
        m_transport = t.get();
        // Cleared with each new service, so the counts in a test start from zero.
        m_clockSet.clear();
        m_service = std::make_unique<StationSupervision>(
            std::move(t), m_gate.get(),
            [this](const QDateTime &time, QString *) {
                m_clockSet << time; // called on the worker: read only after the answer
                return true;
            },
            60000);
    }

    // Turns the asynchronous query into a blocking call by spinning the event loop until the
    // callback sets `done`; on timeout it only warns and returns a default-constructed answer.
    VehicleInfoAnswer ask(VehicleInfoService &s, const VehicleForm &form, bool autoCheck)
    {
        VehicleInfoAnswer answer;
        bool done = false;
        s.queryVehicleInfo(form, kStation, autoCheck, this, [&](VehicleInfoAnswer a) {
            answer = a;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            qWarning("no answer");
        QCoreApplication::processEvents(); // the boxes posted with the answer
        return answer;
    }

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("integration.*=false\nlanesim.*=false"); }
    // Each test gets a fresh sandbox and the three global mode flags reset, so a test that
    // switches a mode cannot change the next one.
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        NetworkControlMode = false;
        CommandFileMode = false;
        ReportToSupervision = true;
        makeService();
    }
    void cleanup()
    {
        // Same teardown order as makeService: service, then gate, then the sandbox the settings
        // live in.
        m_service.reset();
        m_gate.reset();
        m_box.reset();
    }

    void clockFromTheServiceOnlyThroughTheSetter_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("set");
        // A real date, a day that does not exist and an empty string; only the first may reach the
        // setter.
        QTest::newRow("valid") << "2016-05-01 10:20:30" << true;
        QTest::newRow("30 February") << "2016-02-30 10:20:30" << false;
        QTest::newRow("empty") << "" << false;
    }
    void clockFromTheServiceOnlyThroughTheSetter()
    {
        QFETCH(QString, time);
        QFETCH(bool, set);
        m_transport->setAnswer([time](const Request &) { return timeAnswer(time); });
        int answers = 0;
        m_service->synchroniseClock(kStation, this, [&] { ++answers; });
        QCOMPARE(answers, 0); // never inside the call
        // QTRY_COMPARE spins the event loop until the queued answer runs; the callback runs once
        // in every row, whether or not the time was set.
        QTRY_COMPARE(answers, 1);
        QCOMPARE(m_clockSet.size(), set ? 1 : 0);
        if (set)
            QCOMPARE(m_clockSet[0].toString("yyyy-MM-dd HH:mm:ss"), time);
        // value(0) gives an empty string when no request went out, so that case fails the
        // comparison instead of indexing out of range.
        QCOMPARE(m_transport->calls().value(0).left(5), QString("18C50"));
    }

    void startNoticeOutcomes_data()
    {
        QTest::addColumn<int>("reply"); // 0 accepted, 1 refused, 2 unreachable
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("box");
        QTest::newRow("accepted") << 0 << true << "";
        QTest::newRow("refused") << 1 << false << "eCode: 0\n";
        QTest::newRow("unreachable") << 2 << false << QString::fromUtf8("不能连接服务器，请检查webservice地址设置");
    }
    void startNoticeOutcomes()
    {
        QFETCH(int, reply);
        QFETCH(bool, accepted);
        QFETCH(QString, box);
        // Maps the row's number to one of the three scripted outcomes the column comment lists.
        m_transport->setAnswer([reply](const Request &) {
            return reply == 0 ? ScriptedTransport::accepted()
                              : reply == 1 ? ScriptedTransport::refused() : ScriptedTransport::unreachable();
        });
        VehicleForm f;
        f.le_plateNo.text = QString::fromUtf8("鄂A12345");
        std::optional<bool> result;
        m_service->notifyInspectionStart(f, kStation, this, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, accepted);
        // Delivers the box posted with the answer before the boxes are counted.
        QCoreApplication::processEvents();
        QCOMPARE(m_messages->boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(m_messages->boxes[0].title, QString::fromUtf8("提示"));
            QVERIFY(m_messages->boxes[0].text.startsWith(box));
        }
        // The form's plate reaches the request in the encoded form checked here.
        QVERIFY(m_transport->calls().value(0).contains("<hphm>%E9%84%82A12345</hphm>"));
    }

    void photoNoticesInOrderAndQuietOnTheWay()
    {
        m_transport->setAnswer([](const Request &) { return ScriptedTransport::unreachable(); });
        QList<bool> results;
        // Both notices are queued before either answer arrives; the checks below show that the
        // answers and the requests keep the order of the calls.
        m_service->notifyPhoto(VehicleForm(), kStation, "0360", this, [&](bool ok) { results << ok; });
        m_service->notifyPhoto(VehicleForm(), kStation, "0361", this, [&](bool ok) { results << ok; });
        QTRY_COMPARE(results.size(), 2);
        QCOMPARE(results, (QList<bool>{false, false}));
        const QStringList calls = m_transport->calls();
        QVERIFY(calls[0].contains("<zpzl>0360</zpzl>"));
        QVERIFY(calls[1].contains("<zpzl>0361</zpzl>"));
        QCoreApplication::processEvents();
        // Checked after processEvents, so a queued box would already have been recorded.
        QVERIFY(m_messages->boxes.isEmpty()); // no box of the service for a photo notice on the way
    }

    void oneOpenBoxPerTitle()
    {
        int answers = 0;
        auto slow = std::make_unique<SlowMessages>();
        SlowMessages *boxes = slow.get();
        // The first box stays open until every answer (each posts its box first) is in.
        slow->closeWhen = [&] { return answers == 3; };
        // m_messages keeps this SlowMessages after the test returns, so the guard swaps the
        // condition for one that no longer reads `answers` before that local is destroyed.
        const auto release = qScopeGuard([boxes] { boxes->closeWhen = [] { return true; }; }); // `answers` ends here
        makeService(std::move(slow));
        m_transport->setAnswer([](const Request &) { return ScriptedTransport::refused(); });
        for (int i = 0; i < 3; ++i)
            m_service->notifyInspectionStart(VehicleForm(), kStation, this, [&](bool) { ++answers; });
        QTRY_COMPARE(answers, 3);
        // Gives a box posted late time to show before the count.
        QTest::qWait(700);
        // The other two boxes are delivered while the first is still open; the single entry shows
        // the gate kept them out, and the wait shows they did not appear later either.
        QCOMPARE(m_messages->boxes.size(), 1);
    }

    void noAnswerOnceTheAskerIsGone()
    {
        auto asker = std::make_unique<QObject>();
        int answers = 0;
        m_service->synchroniseClock(kStation, asker.get(), [&] { ++answers; });
        // The asker is destroyed before the answer can come back, so the callback tied to it must
        // never run.
        asker.reset();
        QTest::qWait(200);
        QCOMPARE(answers, 0);
    }

    // ---- the vehicle-information command ----------------------------------------------
    void orderFileInCommandFileMode()
    {
        CommandFileMode = true;
        // The order-file folder lives in the sandbox, so the files this test writes disappear with
        // it.
        StationSettings::setValue(keys::CommandNetFilePath, m_box->root() + "/cmd/");
        QDir().mkpath(m_box->root() + "/cmd");
        VehicleInfoService s(nullptr, m_service.get(), m_gate.get(), [] { return QStringList{"X99 其他"}; });

        // No order file exists yet, so the manual ask fails and shows one box.
        VehicleInfoAnswer a = ask(s, VehicleForm(), false);
        QVERIFY(!a.ok);
        QCOMPARE(m_messages->titles(), QStringList{QString::fromUtf8("提示: 无法正常获取检查指令，请确定检查指令已发出！")});
        a = ask(s, VehicleForm(), true);
        QVERIFY(!a.ok);
        // The count is unchanged after the auto check's failure.
        QCOMPARE(m_messages->boxes.size(), 1); // the auto check asks without a box

        QFile f(orderfile::orderFilePath(m_box->root() + "/cmd/"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The order file is written in GB18030 with CRLF line ends, in one section with three
        // keys.
        f.write(QTextCodec::codecForName("GB18030")->fromUnicode(
            QString::fromUtf8("[检测信息]\r\n检验流水号=S9\r\n检测线号=03\r\n出厂长=4500\r\n")));
        f.close();
        a = ask(s, VehicleForm(), true);
        // The answer reports data and a line code, and the three keys land in the serial,
        // line-code and length fields.
        QVERIFY(a.ok && a.hasData && a.hasLineCode);
        QCOMPARE(a.filled.le_Serialnumber.text, QString("S9"));
        QCOMPARE(a.filled.le_length.text, QString("4500"));
        QCOMPARE(a.lineCode, QString("03"));
        // The order-file path never sends a request to the supervision service.
        QVERIFY(m_transport->calls().isEmpty());
    }

    void networkControlModeAsksNobody()
    {
        NetworkControlMode = true;
        VehicleInfoService s(nullptr, m_service.get(), m_gate.get(), {});
        VehicleForm f;
        // A 17-character serial, which the query accepts in supervisionQuery, still causes no
        // request in this mode.
        f.le_Serialnumber.text = "12345678901234567";
        const VehicleInfoAnswer a = ask(s, f, false);
        QVERIFY(!a.ok);
        QVERIFY(m_messages->boxes.isEmpty());
        QVERIFY(m_transport->calls().isEmpty());
    }

    void supervisionQuery_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("plateType");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("items");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("box");
        const QString keys = QString::fromUtf8("号牌号码和号牌类型或检测流水号，必须输入其中一种查询条件！");
        const QString failed = QString::fromUtf8("无法正常查询车辆登录信息，或不存在外廓尺寸检测项目！");
        // Either the plate with its type or a 17-character serial is enough. An answer whose items
        // lack M1 is still ok but shows the `failed` box. A short plate, a three-character type or
        // a 16-character serial is refused before any request, with the `keys` box.
        QTest::newRow("plate and type") << QString::fromUtf8("鄂A12345") << "02" << "" << "M1" << true << "";
        QTest::newRow("17-character serial") << "" << "" << "12345678901234567" << "F1,M1" << true << "";
        QTest::newRow("no M1") << QString::fromUtf8("鄂A12345") << "02" << "" << "F1" << true << failed;
        QTest::newRow("short plate") << QString::fromUtf8("鄂A12") << "02" << "" << "M1" << false << keys;
        QTest::newRow("type of 3") << QString::fromUtf8("鄂A12345") << "021" << "" << "M1" << false << keys;
        QTest::newRow("16-character serial") << "" << "" << "1234567890123456" << "M1" << false << keys;
    }
    void supervisionQuery()
    {
        QFETCH(QString, plate);
        QFETCH(QString, plateType);
        QFETCH(QString, serial);
        QFETCH(QString, items);
        QFETCH(bool, ok);
        QFETCH(QString, box);
        // Every reply names an owner and carries the row's item list, so only the items decide the
        // outcome.
        m_transport->setAnswer([items](const Request &) {
            return Reply{0,
                         ("<root><head><code>1</code></head><body><v><syr>张三</syr><jyxm>" + items
                          + "</jyxm></v></body></root>")
                             .toUtf8(),
                         {}};
        });
        VehicleInfoService s(nullptr, m_service.get(), m_gate.get(), {});
        VehicleForm f;
        f.le_plateNo.text = plate;
        f.cb_PlateNoType.text = plateType;
        f.le_Serialnumber.text = serial;
        const VehicleInfoAnswer a = ask(s, f, false);
        QCOMPARE(a.ok, ok);
        QCOMPARE(m_messages->boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(m_messages->boxes[0].text, box);
        // No request goes out when the query keys are refused.
        QCOMPARE(m_transport->calls().size(), ok ? 1 : 0);
        if (ok)
            QCOMPARE(a.filled.le_VehicleOwner.text, QString::fromUtf8("张三"));
    }

    void resultDatabaseComesFirst()
    {
        // Configured but out of reach: the order file is not read, the answer is still true.
        CommandFileMode = true;
        QFile ini(m_box->ini());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Port 1 on loopback is configured so the result database is set up but cannot be reached.
        ini.write("[ResultDB]\nIP=127.0.0.1\nDBName=inspection\nDriver=PostgreSQL Unicode\nOptions=Port=1\n");
        ini.close();
        ResultDbService db(&resultdb::Config::fromStation, m_gate.get());
        VehicleInfoService s(&db, m_service.get(), m_gate.get(), {});
        const VehicleInfoAnswer a = ask(s, VehicleForm(), false);
        QVERIFY(a.ok);
        QVERIFY(!a.hasData);
        // QTRY because the database box may arrive after the answer.
        QTRY_COMPARE(m_messages->boxes.size(), 1);
        QCOMPARE(m_messages->boxes[0].kind, QString("critical"));
        QCOMPARE(m_messages->boxes[0].title, QString::fromUtf8("无法连接远程数据库，请通知管理员！"));
    }

    // What the lane simulator's service heard: each of the station's calls, the server-time
    // question included, names the inspection body (its number and "00") and the station's
    // address.
    void everyRequestCarriesTheStationsIdentity()
    {
        EmulatorThread<lanesim::SupervisionEmulator> service;
        const quint16 port = service.with([](lanesim::SupervisionEmulator &e) {
            // Port 0 lets the system choose a free port; a failed listen returns 0, which the next
            // check catches.
            return e.listen(QHostAddress("127.0.0.1"), 0) ? e.port() : quint16(0);
        });
        QVERIFY(port != 0);
        ClientSettings c;
        c.endpoint = QString("http://127.0.0.1:%1/jcjklw/services/jcjkService?wsdl").arg(port);
        c.connectTimeout = 2;
        c.callTimeout = 5;
        // A real gSOAP transport over HTTP to the simulator, with no clock setter.
        StationSupervision real(std::make_unique<GsoapTransport>(c), m_gate.get(), nullptr, 20000);
        const StationIdentity station{"站", "02", "4400000007", "44000000070002", "10.20.30.40"};
        VehicleForm f;
        f.le_Serialnumber.text = "440100201605010007";

        int answers = 0;
        real.synchroniseClock(station, this, [&] { ++answers; });
        real.notifyInspectionStart(f, station, this, [&](bool) { ++answers; });
        real.notifyPhoto(f, station, "0360", this, [&](bool) { ++answers; });
        real.queryVehicleRecord(f, station, this, [&](bool, VehicleForm) { ++answers; });
        // One answer from each of the four calls; the timeout covers real network round trips.
        QTRY_COMPARE_WITH_TIMEOUT(answers, 4, 30000);

        const QList<QJsonObject> heard =
            service.with([](lanesim::SupervisionEmulator &e) { return e.requests(); });
        QStringList interfaces;
        for (const QJsonObject &r : heard) {
            const QJsonObject p = r.value("params").toObject();
            interfaces << p.value("jkid").toString();
            QCOMPARE(p.value("dwjgdm").toString(), QString("440000000700"));
            QCOMPARE(p.value("zdbs").toString(), QString("10.20.30.40"));
        }
        // The interfaces come back in the order of the calls, so each call sent exactly one
        // request.
        QCOMPARE(interfaces, (QStringList{"18C50", "18C55", "18S04", "18R03"}));
    }

    // Figures for the closing note: the longest stall of the GUI thread while the service
    // is slow, hung or refusing, over real HTTP (no assertion on time).
    void guiThreadNeverWaits_data()
    {
        QTest::addColumn<lanesim::SupervisionEmulator::Fault>("fault");
        QTest::addColumn<int>("seconds");
        QTest::newRow("slow 2 s") << lanesim::SupervisionEmulator::Fault::Delay << 2;
        QTest::newRow("hung") << lanesim::SupervisionEmulator::Fault::Hang << 0;
        QTest::newRow("refusing") << lanesim::SupervisionEmulator::Fault::Refuse << 0;
    }
    void guiThreadNeverWaits()
    {
        QFETCH(lanesim::SupervisionEmulator::Fault, fault);
        QFETCH(int, seconds);
        EmulatorThread<lanesim::SupervisionEmulator> service;
        const quint16 port = service.with([](lanesim::SupervisionEmulator &e) {
            return e.listen(QHostAddress("127.0.0.1"), 0) ? e.port() : quint16(0);
        });
        // Applied on the simulator's thread, before the client makes any request.
        service.with([=](lanesim::SupervisionEmulator &e) { e.setFault(fault, seconds); });
        ClientSettings c;
        c.endpoint = QString("http://127.0.0.1:%1/").arg(port);
        c.connectTimeout = 2;
        // The 3-second call timeout bounds how long the hung and refusing cases wait for their
        // answers.
        c.callTimeout = 3;
        StationSupervision real(std::make_unique<GsoapTransport>(c), m_gate.get(), nullptr, 20000);
        // Created before the calls, so it measures this thread's event loop throughout both
        // requests.
        Heartbeat beat;
        QElapsedTimer clock;
        clock.start();
        int answers = 0;
        real.synchroniseClock(kStation, this, [&] { ++answers; });
        real.notifyInspectionStart(VehicleForm(), kStation, this, [&](bool) { ++answers; });
        // qWaitFor keeps the event loop, and so the heartbeat, running while the answers are
        // pending.
        QVERIFY(QTest::qWaitFor([&] { return answers == 2; }, 30000));
        qInfo("%s: both answers after %lld ms; longest GUI-thread stall %lld ms", QTest::currentDataTag(),
              clock.elapsed(), beat.worstMs());
    }
};

QTEST_GUILESS_MAIN(TestSupervisionService)
#include "tst_supervisionservice.moc"
