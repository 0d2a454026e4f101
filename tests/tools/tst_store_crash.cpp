// Crash consistency of storing: `vmeasure save` (reporting to a supervision service that is
// away, so every stored record's report must wait in the outbox) is killed at random
// moments, and run under random file-size limits standing for a full disk. Afterwards the
// database must be intact, every row's pictures there, every outbox file a whole entry,
// and, after the next start, no picture without its row and no stored record without its
// report in the outbox. The campaigns are bounded in tries; the kill moments spread over
// one uninterrupted save's duration.
#include "StationFolder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>

namespace {

const QStringList kSerials{"01202606010001", "01202606010002", "01202606010003", "01202606010004"};

} // namespace

class TestStoreCrash : public QObject, public StationFolder
{
    Q_OBJECT

    struct Campaign
    {
        int tries = 0, killed = 0;
        int killedWhileFiling = 0;  // the kill left pictures without their row
        int killedBeforeOutbox = 0; // the kill left a stored record's report owed
        QMap<int, int> exits; // exit code → count
    };

    QRandomGenerator m_random{20260601}; // the same moments on every run

    // One save of a random record; killed after `killAfterMs` unless it ends first (< 0:
    // never). False when a save that ended left a picture without its row, or said its
    // report waits in the outbox while the outbox has none.
    bool trySave(int killAfterMs, rlim_t fileLimit, Campaign *c)
    {
        putPictures(64 * 1024);
        const QStringList unnamedBefore = unnamedPictures(readRows());
        const QString serial = kSerials[int(m_random.bounded(kSerials.size()))];
        const QString form = writeForm("form.json", {{"le_Serialnumber", serial},
                                                     {"le_length_m", QString::number(9000 + m_random.bounded(60))}});
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANE_DATA_ROOT", root());
        env.insert("XDG_CONFIG_HOME", root() + "/config");
        env.insert("QT_LOGGING_RULES", "*.warning=false;*.info=false");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(station());
        if (fileLimit > 0)
            p.setChildProcessModifier([fileLimit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileLimit, fileLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        p.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"), {"save", "--form", form, "--replace"});
        ++c->tries;
        if (!p.waitForStarted())
            return false;
        if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
            p.kill();
            p.waitForFinished();
            ++c->killed;
            const Rows rows = readRows();
            if (unnamedPictures(rows).size() > unnamedBefore.size())
                ++c->killedWhileFiling;
            if (rows.due > 0)
                ++c->killedBeforeOutbox;
            return true;
        }
        p.waitForFinished(60000);
        const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        ++c->exits[code];
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // A save that ended, stored or not, leaves no picture without its row (the replaced
        // row's included).
        for (const QString &name : unnamedPictures(readRows()))
            if (!unnamedBefore.contains(name)) {
                qWarning().noquote() << "exit" << code << "left" << name << "without its row";
                return false;
            }
        // "Queued" is said only of what is in the outbox.
        if (code == 4 && err.contains(QStringLiteral("留在待发送队列")))
            return entriesOf(serial).contains("18C81") && entriesOf(serial).contains("18C58");
        return true;
    }

    // Every file of the outbox that looks like an entry, by name, as JSON (empty: unreadable).
    QMap<QString, QJsonObject> outboxFiles() const
    {
        QMap<QString, QJsonObject> out;
        const QDir dir(root() + "/database/outbox");
        for (const QString &name : dir.entryList({"*.json"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            out.insert(name, QJsonDocument::fromJson(f.readAll()).object());
        }
        return out;
    }

    // The kinds of the outbox entries of one record.
    QStringList entriesOf(const QString &serial) const
    {
        QStringList kinds;
        for (const QJsonObject &o : outboxFiles())
            if (o.value("serial").toString() == serial)
                kinds << o.value("kind").toString();
        return kinds;
    }

    struct Rows
    {
        QStringList ids;
        QSet<QString> pictures; // local paths
        QStringList missingPictures;
        QString integrity;
        int due = -1;
    };
    Rows readRows()
    {
        Rows r;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "crash");
            db.setDatabaseName(database());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec("PRAGMA integrity_check") && q.next())
                    r.integrity = q.value(0).toString();
                q.exec("select id, CapImg1, CapImg2, CapImg3, CapImg4 from MEASURE");
                while (q.next()) {
                    r.ids << q.value(0).toString();
                    for (int i = 1; i <= 4; ++i) {
                        QString stored = q.value(i).toString();
                        if (stored.isEmpty())
                            continue;
                        const QString local = root() + "/D/DataImages/" + stored.section('\\', -1);
                        r.pictures.insert(local);
                        if (!QFileInfo::exists(local))
                            r.missingPictures << stored;
                    }
                }
                if (q.exec("select count(*) from REPORT_DUE") && q.next())
                    r.due = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("crash");
        return r;
    }

    QStringList unnamedPictures(const Rows &rows) const
    {
        QStringList out;
        const QDir dir(root() + "/D/DataImages");
        for (const QString &name : dir.entryList(QDir::Files))
            if (!rows.pictures.contains(dir.filePath(name)))
                out << name;
        return out;
    }

    // Every file in the outbox folder that looks like an entry reads as one.
    QStringList brokenEntries() const
    {
        QStringList out;
        const QMap<QString, QJsonObject> files = outboxFiles();
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString kind = it->value("kind").toString();
            if ((kind != "18C81" && kind != "18C58") || it->value("serial").toString().isEmpty()
                || it->value("document").toString().isEmpty())
                out << it.key();
        }
        return out;
    }

    // The checks after a campaign, then the next start (every file made old enough for the
    // sweep) and the checks that need it.
    void checkAfter(const Campaign &c, const char *name)
    {
        Rows rows = readRows();
        QCOMPARE(rows.integrity, QStringLiteral("ok"));
        QVERIFY2(rows.missingPictures.isEmpty(), qPrintable(rows.missingPictures.join(", ")));
        QVERIFY2(brokenEntries().isEmpty(), qPrintable(brokenEntries().join(", ")));
        const QStringList unnamedBefore = unnamedPictures(rows);
        const int dueBefore = rows.due;
        QDir pictures(root() + "/D/DataImages"), outbox(root() + "/database/outbox");
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        for (const QFileInfo &f : pictures.entryInfoList(QDir::Files) + outbox.entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile file(f.absoluteFilePath());
            file.open(QIODevice::ReadWrite);
            file.setFileTime(old, QFileDevice::FileModificationTime);
        }

        Campaign next;
        QVERIFY(trySave(-1, 0, &next));
        QCOMPARE(next.exits.value(4), 1); // stored, its report waits

        rows = readRows();
        QCOMPARE(rows.integrity, QStringLiteral("ok"));
        QVERIFY2(unnamedPictures(rows).isEmpty(), qPrintable(unnamedPictures(rows).join(", ")));
        QCOMPARE(rows.due, 0);
        for (const QString &id : rows.ids) {
            if (!kSerials.contains(id))
                continue; // the sample row of a new database was never saved, so it owes nothing
            const QStringList kinds = entriesOf(id);
            QVERIFY2(kinds.count("18C81") == 1 && kinds.count("18C58") == 1,
                     qPrintable(id + ": " + kinds.join(", ")));
        }
        QVERIFY2(outbox.entryList(QDir::Files | QDir::Hidden).size() == outbox.entryList({"*.json"}, QDir::Files).size(),
                 "half-written outbox files left after the next start");
        QString exits;
        for (auto it = c.exits.begin(); it != c.exits.end(); ++it)
            exits += QStringLiteral(" exit %1: %2,").arg(it.key()).arg(it.value());
        qInfo().noquote() << name << ":" << c.tries << "tries," << c.killed << "killed (" << c.killedWhileFiling
                          << "while filing pictures," << c.killedBeforeOutbox << "between the commit and the outbox ),"
                          << exits
                          << rows.ids.size() << "records," << unnamedBefore.size()
                          << "pictures without their row before the next start, none after;" << dueBefore
                          << "reports owed by stored records that the next start queued";
    }

    int oneSaveMs()
    {
        Campaign c;
        QElapsedTimer t;
        t.start();
        trySave(-1, 0, &c);
        return int(t.elapsed());
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(station()));
        setStation("V1.0/ConnectNetmode", "1");
        setStation("V1.0/Endpoint", QString("http://127.0.0.1:%1/jcjklw/services/jcjkService").arg(closedPort()));
        setStation("V1.0/PeerConnectTimeout", "1");
        setStation("V1.0/PeerCallTimeout", "1");
    }
    void cleanup() { m_dir.reset(); }

    void killedAtRandomMoments()
    {
        const int span = qMax(50, oneSaveMs() * 13 / 10);
        Campaign c;
        for (int i = 0; i < 80; ++i)
            QVERIFY(trySave(int(m_random.bounded(span)), 0, &c));
        checkAfter(c, "killed");
    }

    // File-size limits from below one picture to above the database, half of the tries
    // killed as well.
    void diskFullAndKilled()
    {
        const int span = qMax(50, oneSaveMs() * 13 / 10);
        Campaign c;
        for (int i = 0; i < 80; ++i) {
            const qint64 db = QFileInfo(database()).size();
            const rlim_t limit = rlim_t(8 * 1024 + m_random.bounded(quint32(db + 96 * 1024)));
            QVERIFY(trySave(i % 2 ? int(m_random.bounded(span)) : -1, limit, &c));
        }
        checkAfter(c, "disk full");
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "tst_store_crash.moc"
