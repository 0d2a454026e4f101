// The main window with the station's real outside parties, as the start-up builds them:
// StationIntegration's supervision service against the simulator's emulator over HTTP, its
// record reporter and outbox, and the UDP command channel driven by datagrams from the test
// acting as the station host. The lane is scripted (WorkflowFixture); what is checked is
// that commands reach the workflow and that each waiting step resumes on its answer.
#include "WorkflowFixture.h"

#include "integration/StationIntegration.h"
#include "integration/command/CommandChannel.h"
#include "integration/command/StatusDatagram.h"
#include "integration/outbox/Outbox.h"
#include "integration/outbox/StationReporter.h"
#include "tools/lanesim/SupervisionEmulator.h"
#include "ui/PresenterMessages.h"

#include "../integration/EmulatorThread.h"

#include <QJsonObject>
#include <QMutex>
#include <QUdpSocket>

using lanesim::SupervisionEmulator;

namespace {

quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

} // namespace

class TestWindowIntegration : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmulatorThread<SupervisionEmulator>> m_service;
    std::unique_ptr<WorkflowFixture> m_f;
    StationIntegration *m_integration = nullptr;
    CommandChannel *m_channel = nullptr;
    QUdpSocket m_host;
    quint16 m_stationPort = 0;
    QByteArray m_lastStatus;
    QMutex m_clockMutex;
    QList<QDateTime> m_clockSet;

    // A station in network control mode (boxes of the workflow suppressed, the channel on).
    void makeStation(bool reporting)
    {
        m_service = std::make_unique<EmulatorThread<SupervisionEmulator>>();
        QVERIFY(m_service->with([](SupervisionEmulator &e) { return e.listen(QHostAddress::LocalHost, 0); }));
        const quint16 servicePort = m_service->with([](SupervisionEmulator &e) { return e.port(); });
        m_service->with([](SupervisionEmulator &e) { e.setFixedTime("2016-05-01 10:20:30"); });
        m_f = std::make_unique<WorkflowFixture>(true, reporting, false, [&](StationServices &services) {
            StationSettings::setValue(keys::Endpoint,
                                      QStringLiteral("http://127.0.0.1:%1/jcjklw/services/jcjkService").arg(servicePort));
            StationSettings::setValue(keys::PeerConnectTimeout, 2);
            StationSettings::setValue(keys::PeerCallTimeout, 5);
            IntegrationOptions options;
            options.messages = std::make_shared<PresenterMessages>();
            options.clockSetter = [this](const QDateTime &t, QString *) {
                QMutexLocker lock(&m_clockMutex);
                m_clockSet << t;
                return true;
            };
            options.resend = false;
            m_integration = StationIntegration::install(services, nullptr, std::move(options));
        });
        m_integration->setParent(m_f->window.get());
        QLoggingCategory::setFilterRules("integration.*=false\nlanesim.*=false\nui.*.info=false");

        QVERIFY(m_host.bind(QHostAddress::LocalHost, 0));
        connect(&m_host, &QUdpSocket::readyRead, this, [this] {
            while (m_host.hasPendingDatagrams()) {
                QByteArray d(int(m_host.pendingDatagramSize()), 0);
                m_host.readDatagram(d.data(), d.size());
                m_lastStatus = d;
            }
        });
        m_stationPort = freeUdpPort();
        CommandChannel::Endpoints e;
        e.local = QHostAddress::LocalHost;
        e.localPort = m_stationPort;
        e.server = QHostAddress::LocalHost;
        e.serverPort = m_host.localPort();
        m_channel = new CommandChannel(&m_f->window->workflow(), e, m_f->window.get());
        m_channel->start();
        QVERIFY(m_channel->isBound());
    }

    void send(const QByteArray &datagram)
    {
        m_host.writeDatagram(datagram, QHostAddress::LocalHost, m_stationPort);
    }
    // Sends a command and waits until the channel has handed it to the workflow.
    bool run(const QByteArray &datagram)
    {
        const quint64 n = m_channel->counters().executed + 1;
        send(datagram);
        return QTest::qWaitFor([&] { return m_channel->counters().executed >= n; }, 5000);
    }
    bool run(quint8 code) { return run(QByteArray(1, char(code))); }

    QStringList jkids()
    {
        return m_service->with([](SupervisionEmulator &e) {
            QStringList ids;
            for (const QJsonObject &r : e.requests())
                ids << r.value("jkid").toString();
            return ids;
        });
    }
    QString lastDocument()
    {
        return m_service->with([](SupervisionEmulator &e) { return e.requests().last().value("document").toString(); });
    }
    void fault(SupervisionEmulator::Fault f, int seconds = 0, int count = -1)
    {
        m_service->with([=](SupervisionEmulator &e) { e.setFault(f, seconds, count); });
    }

    // Started and with a background, through the channel.
    void startAndLearn()
    {
        QVERIFY(run(3));
        QVERIFY(QTest::qWaitFor([&] { return m_f->window->scannersStarted(); }, 10000));
        QVERIFY(run(5));
        // The build runs on the engine's device thread.
        QVERIFY(QTest::qWaitFor([&] { return !m_f->window->devicesWorking(); }, 10000));
        QCOMPARE(m_f->lane->st, 5);
        m_f->lane->st = 6;
        m_f->window->workflow().LeftBackgroundOk();
        m_f->window->workflow().RightBackgroundOk();
        QVERIFY(m_f->window->backgroundReady());
    }
    // What the inspection's registration gives (with reporting on, the serial comes with it).
    void declare(const QString &plate, const QString &serial = QStringLiteral("440100201605010001"))
    {
        VehicleForm &form = m_f->window->form();
        form.le_plateNo.text = plate;
        form.le_Serialnumber.text = serial;
        form.le_VIN.text = "LVSHCAMB1CE000001";
        form.le_VehicleOwner.text = "某运输公司";
        form.le_length.text = "10000";
        form.le_width.text = "2500";
        form.le_height.text = "3600";
        m_f->window->pushForm();
    }

private slots:
    void cleanup()
    {
        m_f.reset();
        m_service.reset();
        m_host.close();
        m_clockSet.clear();
        m_lastStatus.clear();
    }

    void startWaitsForTheTimeAnswer()
    {
        makeStation(false);
        fault(SupervisionEmulator::Fault::Delay, 1, 1);
        QVERIFY(run(3));
        QTRY_COMPARE(jkids(), QStringList{"18C50"});
        // While the answer is out, a second start/stop waits for it: nothing more is asked
        // until the first has started the scanners; in its turn it asks the time and stops.
        QVERIFY(run(3));
        QVERIFY(!m_f->window->scannersStarted());
        QCOMPARE(jkids(), QStringList{"18C50"});
        QCOMPARE(m_f->window->workflow().queuedCommands(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(jkids(), (QStringList{"18C50", "18C50"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_f->status(), QString("系统已关闭！"), 10000);
        QVERIFY(!m_f->window->scannersStarted());
        QMutexLocker lock(&m_clockMutex);
        QCOMPARE(m_clockSet.size(), 2);
        QCOMPARE(m_clockSet[0].toString("yyyy-MM-dd HH:mm:ss"), QString("2016-05-01 10:20:30"));
    }

    void unreachableServiceStillStarts()
    {
        makeStation(false);
        fault(SupervisionEmulator::Fault::Refuse);
        QVERIFY(run(3));
        QVERIFY(QTest::qWaitFor([&] { return m_f->window->scannersStarted(); }, 15000));
        QMutexLocker lock(&m_clockMutex);
        QVERIFY(m_clockSet.isEmpty());
    }

    void orderedMeasurementWaitsForTheStartNotice()
    {
        makeStation(true);
        startAndLearn();
        QVERIFY(run(6));
        declare(QStringLiteral("鄂A12345"));
        fault(SupervisionEmulator::Fault::Delay, 1, 1);
        QVERIFY(run(QByteArray::fromHex("074832310100")));
        QCOMPARE(m_f->window->form().cb_VehicleType.text, QString("H21"));
        QCOMPARE(m_f->window->form().cb_CheckType.index, 1);
        QTRY_COMPARE(jkids().last(), QString("18C55"));
        QVERIFY(lastDocument().contains("<hphm>%E9%84%82A12345</hphm>"));
        // The notice is out: the scanners wait for its answer, and a second order waits
        // behind it; it sends its own notice only once the first is answered.
        QVERIFY(run(QByteArray::fromHex("074832310100")));
        QCOMPARE(m_f->lane->startMeasurementCalls, 0);
        QCOMPARE(jkids().count("18C55"), 1);
        QVERIFY(QTest::qWaitFor([&] { return m_f->lane->st == 9; }, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_f->lane->startMeasurementCalls, 2, 10000);
        QCOMPARE(jkids().count("18C55"), 2);
        // The station host sees the measuring state.
        QTRY_COMPARE(m_lastStatus.isEmpty() ? -1 : int(quint8(m_lastStatus[0])), 9);
    }

    void refusedStartNoticeLeavesTheScannersIdle()
    {
        makeStation(true);
        startAndLearn();
        QVERIFY(run(6));
        declare(QStringLiteral("A12345"));
        fault(SupervisionEmulator::Fault::CodeNotOne, 0, 1);
        QVERIFY(run(QByteArray::fromHex("074832310100")));
        QTRY_COMPARE(m_f->status(), QString("无法联网通知服务器！"));
        QCOMPARE(m_f->lane->startMeasurementCalls, 0);
        // The service's own box shows in network control mode too; the workflow's does not.
        QTRY_VERIFY(!m_f->boxes->shown.isEmpty());
        QCOMPARE(m_f->boxes->shown.size(), 1);
        QCOMPARE(m_f->boxes->shown[0].title, QString("提示"));
        QVERIFY(m_f->boxes->shown[0].text.startsWith("eCode: 0\n"));
        // The next order goes through.
        QVERIFY(run(QByteArray::fromHex("074832310100")));
        QVERIFY(QTest::qWaitFor([&] { return m_f->lane->st == 9; }, 10000));
    }

    void commandsRunTheWholeInspection()
    {
        makeStation(true);
        startAndLearn();
        QStringList serials;
        for (const QString &plate : {QStringLiteral("A11111"), QStringLiteral("A22222")}) {
            QVERIFY(run(6));
            declare(plate, "44010020160501000" + plate.right(1));
            QVERIFY(run(QByteArray::fromHex("074b33330000")));
            QVERIFY(QTest::qWaitFor([&] { return m_f->lane->st == 9; }, 10000));
            m_f->complete(10000, 2500, 3600);
            QTRY_COMPARE(jkids().count("18S04"), 2 * (serials.size() + 1));
            QVERIFY(run(8));
            QTRY_COMPARE(StationStatusCode.load(), 9);
            serials << m_f->window->form().le_Serialnumber.text;
            QTRY_COMPARE(jkids().count("18C58"), serials.size());
        }
        // In the order the steps asked, the end notice after its dimension result.
        QCOMPARE(jkids().mid(0, 7), (QStringList{"18C50", "18C55", "18S04", "18S04", "18C81", "18C58", "18C55"}));
        QCOMPARE(m_integration->outbox().entries().size(), 0);
        QTRY_COMPARE(m_lastStatus.mid(2, serials[1].size()), serials[1].toLatin1());

        // 9 and 10 browse the stored records.
        QVERIFY(run(9));
        QTRY_COMPARE(m_f->window->form().le_Serialnumber.text, serials[0]);
        QCOMPARE(m_f->window->form().le_plateNo.text, QString("A11111"));
        QVERIFY(run(10));
        QTRY_COMPARE(m_f->window->form().le_Serialnumber.text, serials[1]);

        // 4 stops the scanners, 11 closes the station.
        QVERIFY(run(4));
        QTRY_VERIFY(!m_f->window->scannersStarted());
        QVERIFY(run(11));
        QTRY_COMPARE(m_f->quits, 1);
    }

    void uploadFailureWaitsInTheOutbox()
    {
        makeStation(true);
        startAndLearn();
        QVERIFY(run(6));
        declare(QStringLiteral("A33333"));
        QVERIFY(run(QByteArray::fromHex("074b33330000")));
        QVERIFY(QTest::qWaitFor([&] { return m_f->lane->st == 9; }, 10000));
        m_f->complete(10000, 2500, 3600);
        QTRY_COMPARE(jkids().count("18S04"), 2);
        fault(SupervisionEmulator::Fault::Http503);
        QVERIFY(run(8));
        // The record is stored at once; the upload stays behind until the service is back.
        QTRY_COMPARE(StationStatusCode.load(), 9);
        QTRY_VERIFY(m_integration->outbox().entries().size() == 2
                    && m_integration->outbox().entries()[0].attempts == 1);
        QCOMPARE(m_integration->outbox().entries()[1].state, OutboxEntry::State::Waiting);
        fault(SupervisionEmulator::Fault::None);
        bool done = false;
        auto *reporter = dynamic_cast<StationReporter *>(m_f->window->services().reporter.get());
        QVERIFY(reporter);
        reporter->resend(false, this, [&](outbox::SendSummary s) {
            QCOMPARE(s.sent, 2);
            done = true;
        });
        QTRY_VERIFY(done);
        QCOMPARE(m_integration->outbox().entries().size(), 0);
        QCOMPARE(jkids().mid(jkids().size() - 2), (QStringList{"18C81", "18C58"}));
    }
};

QTEST_MAIN(TestWindowIntegration)
#include "tst_window_integration.moc"
