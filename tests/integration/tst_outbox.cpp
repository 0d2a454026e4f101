// The hand-over of a stored record to the supervision service through the outbox:
// written before sending, removed once accepted, resent in order after a failure on the
// way, refusals kept for a resend by hand, a record saved again replacing its entries.
#include "integration/outbox/StationReporter.h"

#include "station/state/StationState.h"
#include "station/store/ReportsDue.h"

#include "IntegrationFixture.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace supervision;
using Kind = OutboxEntry::Kind;
using State = OutboxEntry::State;

namespace {

const StationIdentity kStation{"站", "01", "4400000001", "44000000010001", "127.0.0.1"};

VehicleForm record(const QString &serial)
{
    VehicleForm f;
    f.le_Serialnumber.text = serial;
    f.le_plateNo.text = QString::fromUtf8("鄂A12345");
    f.cb_PlateNoType.text = "02";
    f.le_length_m.text = "4530";
    f.le_width_m.text = "1800";
    f.le_height_m.text = "2100";
    return f;
}

const QDateTime kSaved(QDate(2016, 5, 1), QTime(10, 20, 30));

} // namespace

class TestOutbox : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingMessages> m_messages;
    std::unique_ptr<MessageGate> m_gate;
    ScriptedTransport *m_transport = nullptr;
    std::unique_ptr<StationSupervision> m_supervision;
    std::shared_ptr<Outbox> m_box;
    std::unique_ptr<StationReporter> m_reporter;
    int m_reports = 0, m_answered = 0;

    QStringList sentIds() const
    {
        QStringList out;
        for (const QString &c : m_transport->calls())
            out << c.section(' ', 0, 0) + ' ' + c.section("<jylsh>", 1).section("</jylsh>", 0, 0);
        return out;
    }
    QStringList outbox() const
    {
        QStringList out;
        for (const OutboxEntry &e : m_box->entries())
            out << OutboxEntry::kindName(e.kind) + ' ' + e.serial + ' ' + OutboxEntry::stateName(e.state);
        return out;
    }
    outbox::SendSummary resend(bool byHand)
    {
        outbox::SendSummary result;
        bool done = false;
        m_reporter->resend(byHand, this, [&](outbox::SendSummary s) {
            result = s;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            qWarning("resend did not answer");
        return result;
    }
    // Hands a stored record over, counting the reporter's answer for settle().
    void report(const VehicleForm &form, const QDateTime &storedAt)
    {
        ++m_reports;
        m_reporter->recordStored(form, kStation, true, storedAt, this, [this](ReportOutcome) { ++m_answered; });
    }
    bool settle()
    {
        // Every hand-over has answered (after posting its boxes); the event loop then shows
        // them. The pause only gives a wrong call or box more time to show.
        if (!QTest::qWaitFor([&] { return m_answered == m_reports; }, 30000))
            return false;
        QTest::qWait(50);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("integration.*=false\nstation.*=false"); }

    void init()
    {
        ReportToSupervision = true;
        NetworkControlMode = false;
        m_reports = m_answered = 0;
        m_dir = std::make_unique<QTemporaryDir>();
        m_messages = std::make_unique<RecordingMessages>();
        m_gate = std::make_unique<MessageGate>(m_messages.get());
        auto t = std::make_unique<ScriptedTransport>();
        m_transport = t.get();
        m_supervision = std::make_unique<StationSupervision>(std::move(t), m_gate.get(), nullptr, 60000);
        m_box = std::make_shared<Outbox>(m_dir->path() + "/outbox");
        m_reporter = std::make_unique<StationReporter>(m_supervision.get(), nullptr, m_box, m_gate.get());
    }
    void cleanup()
    {
        if (QSqlDatabase::contains(QSqlDatabase::defaultConnection))
            QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        m_reporter.reset();
        m_supervision.reset();
        m_gate.reset();
    }

    void acceptedRecordLeavesNothing()
    {
        report(record("S1"), kSaved);
        QTRY_COMPARE(sentIds(), (QStringList{"18C81 S1", "18C58 S1"}));
        QVERIFY(settle());
        QVERIFY(outbox().isEmpty());
        QVERIFY(m_messages->boxes.isEmpty());
        const QStringList calls = m_transport->calls();
        QVERIFY(calls[0].contains("<clwkccpd>1</clwkccpd>"));
        QVERIFY(calls[1].contains("<jssj>2016-05-01%2010%3A20</jssj>"));
    }

    void failureOnTheWayIsResentInOrder()
    {
        m_transport->setAnswer([](const Request &) { return ScriptedTransport::unreachable(); });
        m_reporter->recordStored(record("S1"), kStation, false, kSaved);
        QTRY_COMPARE(outbox(), (QStringList{"18C81 S1 pending", "18C58 S1 waiting"}));
        m_reporter->recordStored(record("S2"), kStation, true, kSaved.addSecs(60));
        QTRY_COMPARE(m_messages->boxes.size(), 2);
        QCOMPARE(m_messages->boxes[0].title, QString::fromUtf8("上传数据"));
        QCOMPARE(m_messages->boxes[0].text, QString::fromUtf8("上传数据到服务器失败！"));
        // S2 queued behind S1 while the service is away: not tried at all.
        QCOMPARE(sentIds(), (QStringList{"18C81 S1", "18C81 S1"}));
        QCOMPARE(outbox().size(), 4);

        // The entry holds the exact document, and no serial number of the interface.
        QFile f(m_box->folder() + "/" + m_box->entries().first().id + ".json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray json = f.readAll();
        QVERIFY(json.contains("<clwkccpd>2</clwkccpd>"));
        QVERIFY(!json.contains("TK3F9A0D"));

        m_transport->setAnswer(nullptr);
        const outbox::SendSummary s = resend(false);
        QCOMPARE(s.sent, 4);
        QCOMPARE(sentIds().mid(2), (QStringList{"18C81 S1", "18C58 S1", "18C81 S2", "18C58 S2"}));
        QVERIFY(outbox().isEmpty());
    }

    void refusalWaitsForAResendByHand()
    {
        m_transport->setAnswer([](const Request &r) {
            return r.interface == Interface::DimensionResult ? ScriptedTransport::refused()
                                                               : ScriptedTransport::accepted();
        });
        m_reporter->recordStored(record("S1"), kStation, true, kSaved);
        QTRY_COMPARE(m_messages->boxes.size(), 2);
        QCOMPARE(m_messages->boxes[0].title, QString::fromUtf8("提示"));
        QVERIFY(m_messages->boxes[0].text.startsWith("eCode: 0\n<?xml"));
        QCOMPARE(m_messages->boxes[1].text, QString::fromUtf8("上传数据到服务器失败！"));
        QCOMPARE(outbox(), (QStringList{"18C81 S1 refused", "18C58 S1 waiting"}));

        m_transport->setAnswer(nullptr);
        QCOMPARE(resend(false).sent, 0); // the timer leaves refusals alone
        QCOMPARE(outbox().size(), 2);
        QCOMPARE(resend(true).sent, 2);
        QCOMPARE(sentIds(), (QStringList{"18C81 S1", "18C81 S1", "18C58 S1"}));
        QVERIFY(outbox().isEmpty());
    }

    void endNoticeFailsAlone()
    {
        m_transport->setAnswer([](const Request &r) {
            return r.interface == Interface::InspectionEnd ? ScriptedTransport::unreachable()
                                                             : ScriptedTransport::accepted();
        });
        m_reporter->recordStored(record("S1"), kStation, true, kSaved);
        QTRY_COMPARE(m_messages->boxes.size(), 2);
        QCOMPARE(m_messages->titles(), (QStringList{QString::fromUtf8("提示: 不能连接服务器"),
                                                    QString::fromUtf8("上传数据: 无法通知服务器完成测量！")}));
        QCOMPARE(outbox(), (QStringList{"18C58 S1 pending"}));
        m_transport->setAnswer(nullptr);
        QCOMPARE(resend(false).sent, 1);
        QVERIFY(outbox().isEmpty());
    }

    void networkControlModeKeepsTheSaveBoxesBack()
    {
        NetworkControlMode = true;
        m_transport->setAnswer([](const Request &) { return ScriptedTransport::unreachable(); });
        report(record("S1"), kSaved);
        QTRY_COMPARE(outbox().size(), 2);
        QVERIFY(settle());
        QVERIFY(m_messages->boxes.isEmpty());
    }

    void savingAgainReplacesTheEntries()
    {
        m_transport->setAnswer([](const Request &) { return ScriptedTransport::unreachable(); });
        VehicleForm f = record("S1");
        report(f, kSaved);
        f.le_length_m.text = "4600";
        report(f, kSaved.addSecs(30));
        QTRY_COMPARE(m_transport->calls().size(), 2);
        QVERIFY(settle());
        QCOMPARE(outbox(), (QStringList{"18C81 S1 pending", "18C58 S1 waiting"}));
        QVERIFY(m_box->entries().first().document.contains("<cwkc>4600</cwkc>"));
    }

    void reportingOffSendsNothing()
    {
        ReportToSupervision = false;
        report(record("S1"), kSaved);
        QVERIFY(settle());
        QVERIFY(m_transport->calls().isEmpty());
        QVERIFY(outbox().isEmpty());
    }

    // A write that fails (here: the folder cannot be made) is a failure, never "queued":
    // nothing is sent, and the operator is told the report is not in the queue.
    void anOutboxThatCannotBeWrittenQueuesNothing()
    {
        QFile blocker(m_dir->path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_box = std::make_shared<Outbox>(blocker.fileName() + "/outbox");
        m_reporter = std::make_unique<StationReporter>(m_supervision.get(), nullptr, m_box, m_gate.get());
        ReportOutcome outcome;
        bool answered = false;
        m_reporter->recordStored(record("S1"), kStation, true, kSaved, this, [&](ReportOutcome o) {
            outcome = o;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY(outcome.supervisionTried);
        QVERIFY(!outcome.supervisionQueued);
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.supervisionError.contains(QString::fromUtf8("未能写入待发送队列")),
                 qPrintable(outcome.supervisionError));
        QVERIFY(m_transport->calls().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(m_messages->boxes.size(), 1);
        QVERIFY(m_messages->boxes[0].text.contains(QString::fromUtf8("未能写入待发送队列")));
    }

    // Reports a stored record still owes at start (the save committed, then the program
    // died before the outbox was written, or just after): each is queued once, and its
    // due mark goes; with reporting off it is owed to nobody.
    void dueReportsAreQueuedAtStart_data()
    {
        QTest::addColumn<bool>("reporting");
        QTest::addColumn<QString>("queued"); // what the outbox held when the program died
        QTest::addColumn<QStringList>("expected");
        const QStringList both{"18C81 S1 pending", "18C58 S1 waiting"};
        QTest::newRow("died before the outbox") << true << "nothing" << both;
        QTest::newRow("died between the two entries") << true << "result" << both;
        QTest::newRow("died after the outbox") << true << "both" << both;
        QTest::newRow("reporting off") << false << "nothing" << QStringList();
    }
    void dueReportsAreQueuedAtStart()
    {
        QFETCH(bool, reporting);
        QFETCH(QString, queued);
        QFETCH(QStringList, expected);
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
        db.setDatabaseName(m_dir->path() + "/database.db");
        QVERIFY(db.open());
        if (queued != "nothing") {
            // Handed over while the service is away: the entries wait in the outbox.
            m_transport->setAnswer([](const Request &) { return ScriptedTransport::unreachable(); });
            report(record("S1"), kSaved);
            QVERIFY(settle());
            if (queued == "result")
                for (const OutboxEntry &e : m_box->entries({Kind::InspectionEnd}))
                    QVERIFY(m_box->remove(e.id));
        }
        {
            QVERIFY(db.transaction());
            QString error;
            QVERIFY2(store::addDueReports(db, record("S1"), kSaved, true, &error), qPrintable(error));
            QVERIFY(db.commit());
        }
        ReportToSupervision = reporting;
        const int callsBefore = m_transport->calls().size();
        bool done = false;
        m_reporter->queueUnreported(this, [&](int) { done = true; });
        QTRY_VERIFY(done);
        QCoreApplication::processEvents(); // the due marks go on this thread
        QCOMPARE(outbox(), expected);
        QCOMPARE(m_transport->calls().size(), callsBefore); // queued, not sent: the resend sends
        // Every mark gone, the result database's too: this program has no such party.
        QCOMPARE(store::dueReports().size(), 0);
    }

    void unreadableEntriesAreSkipped()
    {
        QDir().mkpath(m_box->folder());
        QFile junk(m_box->folder() + "/0000000000000-000000-1-18C81.json");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("{ not json");
        junk.close();
        QCOMPARE(m_box->entries().size(), 0);
        QCOMPARE(resend(false).sent, 0);
    }

    // A figure for the closing note: draining a thousand entries against a service that
    // accepts at once (no assertion on time).
    void drainAThousandEntries()
    {
        for (int i = 0; i < 500; ++i) {
            OutboxEntry r;
            r.kind = Kind::DimensionResult;
            r.serial = QString("S%1").arg(i, 4, 10, QLatin1Char('0'));
            r.document = "<doc>" + r.serial + "</doc>";
            QVERIFY(m_box->add(r));
            OutboxEntry e = r;
            e.kind = Kind::InspectionEnd;
            e.state = State::Waiting;
            QVERIFY(m_box->add(e));
        }
        QElapsedTimer clock;
        clock.start();
        const outbox::SendSummary s = resend(false);
        const qint64 ms = clock.elapsed();
        QCOMPARE(s.sent, 1000);
        QVERIFY(outbox().isEmpty());
        QCOMPARE(m_transport->calls().first(), QString("18C81 <doc>S0000</doc>"));
        QCOMPARE(m_transport->calls().last(), QString("18C58 <doc>S0499</doc>"));
        qInfo("1000 outbox entries drained in %lld ms", ms);
    }
};

QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
