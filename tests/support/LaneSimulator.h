#pragma once
// The lane simulator as the lane tests run it: a runtime folder made by "lanesim prepare",
// its devices and the station moved to the test's own loopback addresses (so that lanes
// simulated beside it do not answer), the simulator running on the folder with its console,
// the truth it writes for each passage, and a clean end.
#include "TestPaths.h"
#include "platform/ProfileIni.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>

struct LaneAddresses
{
    QString local; // the station's own address, where the meters' and host's datagrams go
    QString left;
    QString right;
    QString front;
};

class LaneSimulator
{
public:
    explicit LaneSimulator(QString dir) : m_dir(std::move(dir)) {}
    ~LaneSimulator() { quit(); }
    LaneSimulator(const LaneSimulator &) = delete;
    LaneSimulator &operator=(const LaneSimulator &) = delete;

    const QString &dir() const { return m_dir; }
    QString ini() const { return m_dir + QStringLiteral("/station/DIR4azezAduzed.ini"); }
    QString truthFile() const { return m_dir + QStringLiteral("/truth.jsonl"); }

    // "lanesim prepare DIR --front FRONT", then the addresses.
    bool prepare(const LaneAddresses &a, const QString &front = QStringLiteral("rod4"))
    {
        QProcess p;
        p.start(QStringLiteral(LANE_BIN_DIR "/lanesim"), {QStringLiteral("prepare"), m_dir, QStringLiteral("--front"), front});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("lanesim prepare failed: %s", p.readAllStandardError().constData());
            return false;
        }
        using platform::ProfileIni;
        ProfileIni::writeString(QStringLiteral("TCP"), QStringLiteral("IPLeft"), a.left, ini());
        ProfileIni::writeString(QStringLiteral("TCP"), QStringLiteral("IPRight"), a.right, ini());
        ProfileIni::writeString(QStringLiteral("TCP"), QStringLiteral("IPFront"), a.front, ini());
        setStation(QStringLiteral("LocalIP"), a.local);
        // The outside parties too, so that lanes simulated beside it keep theirs.
        const QString net = a.local.section(QLatin1Char('.'), 0, 2);
        setStation(QStringLiteral("FrontCameraIP"), net + QStringLiteral(".31"));
        setStation(QStringLiteral("RearCameraIP"), net + QStringLiteral(".32"));
        setStation(QStringLiteral("ServerIP"), a.local);
        setStation(QStringLiteral("Endpoint"),
                   QStringLiteral("http://%1:9080/jcjklw/services/jcjkService?wsdl").arg(a.local));
        return true;
    }

    // A key of the station's own settings ("V1.0/…" of VehicleMeasure.conf).
    void setStation(const QString &key, const QVariant &value) const
    {
        QSettings conf(m_dir + QStringLiteral("/config/Dimensor/VehicleMeasure.conf"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("V1.0/") + key, value);
        conf.sync();
    }

    // "lanesim run" on the folder with the truth file; true once the lane runs.
    bool start(const QStringList &extra = {})
    {
        m_process = std::make_unique<QProcess>();
        m_process->setWorkingDirectory(m_dir);
        // One channel: a test reads what it needs from output(); QProcess keeps reading the
        // pipe into its buffer while the event loop runs, so the simulator never blocks on it.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_output.clear();
        m_process->start(QStringLiteral(LANE_BIN_DIR "/lanesim"),
                         QStringList{QStringLiteral("run"), QStringLiteral("--runtime"), m_dir, QStringLiteral("--truth"),
                                     truthFile()} + extra);
        if (!m_process->waitForStarted(10000))
            return false;
        const bool running = QTest::qWaitFor([&] {
            return output().contains("lane running") || m_process->state() == QProcess::NotRunning;
        }, 20000) && m_output.contains("lane running");
        if (!running)
            qWarning("the lane simulator did not start: %s", m_output.right(1000).constData());
        return running;
    }

    // A console line, on its way before the caller's next blocking wait.
    bool send(const QString &line)
    {
        if (!m_process || m_process->state() != QProcess::Running)
            return false;
        m_process->write(line.toUtf8() + '\n');
        return m_process->waitForBytesWritten(5000);
    }
    // `line`, and a wait until the simulator has taken it: it takes its console input in
    // order, so once it has complained about an incomplete command sent after `line`,
    // `line` is in place.
    bool sendAndWaitTaken(const QString &line, int timeoutMs = 20000)
    {
        const QByteArray complaint("refuse needs left, right or front");
        const qsizetype before = output().count(complaint);
        if (!send(line) || !send(QStringLiteral("refuse")))
            return false;
        return QTest::qWaitFor([&] { return output().count(complaint) > before; }, timeoutMs);
    }
    bool drive(const QString &vehicle, int speed)
    {
        return send(QStringLiteral("drive %1 %2").arg(vehicle).arg(speed));
    }

    // The truth of the newest passage, once the simulator has written a line not seen
    // before (it writes one when the vehicle has left the simulated lane); empty after the
    // timeout.
    QJsonObject newTruth(int timeoutMs = 60000)
    {
        QList<QByteArray> lines;
        const auto grown = [&] {
            QFile f(truthFile());
            lines = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
            if (lines.size() == 1 && lines.first().isEmpty())
                lines.clear();
            return lines.size() > m_truthSeen;
        };
        if (!QTest::qWaitFor(grown, timeoutMs))
            return {};
        m_truthSeen = int(lines.size());
        return QJsonDocument::fromJson(lines.last()).object();
    }

    // Everything the simulator printed so far.
    const QByteArray &output()
    {
        if (m_process)
            m_output += m_process->readAll();
        return m_output;
    }

    // "quit", and a kill when it does not end; true when it ended by itself.
    bool quit(int timeoutMs = 10000)
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return true;
        m_process->write("quit\n");
        if (m_process->waitForFinished(timeoutMs)) {
            output();
            return true;
        }
        m_process->kill();
        m_process->waitForFinished(5000);
        return false;
    }

    // Every device of the lane gone at once, as when the lane loses power.
    bool terminate(int timeoutMs = 20000)
    {
        if (!m_process)
            return true;
        m_process->terminate();
        return m_process->waitForFinished(timeoutMs);
    }

    QProcess *process() const { return m_process.get(); }

private:
    QString m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    int m_truthSeen = 0;
};
