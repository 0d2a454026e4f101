#pragma once
// A PostgreSQL server of the test's own, standing in for the inspection line's result
// database: created with initdb in a temporary folder, listening on a free loopback port
// and a socket in that folder, with a role "sa" that logs in with a password. PostgreSQL
// refuses to run as root, so a root test runs it as the "postgres" account (or one it
// creates). Stopped and removed with the object.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

class PgServer
{
public:
    explicit PgServer(const QString &password) : m_password(password)
    {
        m_ok = start();
    }
    ~PgServer()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        if (m_started)
            tool("pg_ctl", {"-D", dataDir(), "-m", "immediate", "-w", "stop"});
    }
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    bool isValid() const { return m_ok; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString database() const { return QStringLiteral("inspection"); }

    // Runs SQL through psql as sa; false with the output in error() when it fails.
    bool sql(const QString &statements)
    {
        return psql(database(), statements);
    }

    // Freezes and thaws the server process (no answer, connections hang).
    void freeze() { ::kill(m_pid, SIGSTOP); }
    void thaw() { ::kill(m_pid, SIGCONT); }

private:
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }

    static QString binDir()
    {
        const QDir lib(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (auto it = versions.crbegin(); it != versions.crend(); ++it)
            if (QFile::exists(lib.filePath(*it + QStringLiteral("/bin/initdb"))))
                return lib.filePath(*it + QStringLiteral("/bin"));
        return QFileInfo(QStandardPaths::findExecutable(QStringLiteral("initdb"))).absolutePath();
    }

    // The account the server runs as when we are root.
    bool chooseAccount()
    {
        if (::geteuid() != 0)
            return true;
        for (const char *name : {"postgres", "lanepg"}) {
            if (passwd *pw = ::getpwnam(name)) {
                m_user = QString::fromLatin1(name);
                m_uid = pw->pw_uid;
                m_gid = pw->pw_gid;
                return true;
            }
        }
        QProcess add;
        add.start(QStringLiteral("useradd"), {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "lanepg"});
        add.waitForFinished(30000);
        if (passwd *pw = ::getpwnam("lanepg")) {
            m_user = QStringLiteral("lanepg");
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            return true;
        }
        m_error = QStringLiteral("no unprivileged account for PostgreSQL");
        return false;
    }

    bool tool(const char *name, const QStringList &args, const QProcessEnvironment &env = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
        const QString program = binDir() + QLatin1Char('/') + QLatin1String(name);
        if (m_user.isEmpty())
            p.start(program, args);
        else
            p.start(QStringLiteral("runuser"), QStringList{"-u", m_user, "--", program} + args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    bool psql(const QString &db, const QString &statements)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), m_password);
        env.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
        return tool("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", QString::number(m_port),
                             "-U", "sa", "-d", db, "-c", statements},
                    env);
    }

    bool start()
    {
        if (!m_dir.isValid() || !chooseAccount())
            return false;
        QFile pw(m_dir.path() + QStringLiteral("/pw"));
        if (!pw.open(QIODevice::WriteOnly) || pw.write(m_password.toUtf8() + '\n') < 0)
            return false;
        pw.close();
        if (m_uid != 0 || !m_user.isEmpty()) {
            // The whole folder belongs to the server's account.
            if (::chown(qPrintable(m_dir.path()), m_uid, m_gid) != 0
                || ::chown(qPrintable(pw.fileName()), m_uid, m_gid) != 0) {
                m_error = QStringLiteral("cannot hand the folder to %1").arg(m_user);
                return false;
            }
        }
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
                return false;
            m_port = probe.serverPort();
        }
        if (!tool("initdb", {"-D", dataDir(), "-U", "sa", "--pwfile=" + pw.fileName(), "--auth=scram-sha-256",
                             "-E", "UTF8", "--locale=C", "--no-sync"}))
            return false;
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        if (!tool("pg_ctl", {"-D", dataDir(), "-l", m_dir.path() + "/server.log", "-o", options, "-w", "start"}))
            return false;
        m_started = true;
        QFile pid(dataDir() + QStringLiteral("/postmaster.pid"));
        if (pid.open(QIODevice::ReadOnly))
            m_pid = pid.readLine().trimmed().toInt();
        return psql(QStringLiteral("postgres"), QStringLiteral("create database inspection"));
    }

    QTemporaryDir m_dir;
    QString m_password;
    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    quint16 m_port = 0;
    pid_t m_pid = 0;
    bool m_ok = false;
    bool m_started = false;
    QString m_error;
};
