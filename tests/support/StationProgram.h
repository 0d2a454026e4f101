#pragma once
// The real station program (lanestation) as the end-to-end tests run it: started in the
// station folder of a runtime made by "lanesim prepare", its log (standard error) read as it
// comes, waits for a line of it, and a kill when a test leaves it running.
#include "TestPaths.h"

#include <QHash>
#include <QProcess>
#include <QTest>

#include <algorithm>

class StationProgram
{
public:
    StationProgram() = default;
    ~StationProgram() { kill(); }
    StationProgram(const StationProgram &) = delete;
    StationProgram &operator=(const StationProgram &) = delete;

    bool start(const QString &dir, const QStringList &environment)
    {
        m_process.setWorkingDirectory(dir + QStringLiteral("/station"));
        m_process.setEnvironment(environment);
        m_process.start(QStringLiteral(LANE_BIN_DIR "/lanestation"), {});
        return m_process.waitForStarted(10000);
    }

    // Waits for a line of the log holding `text`, after those already found.
    bool waitLog(const QString &text, int timeoutMs)
    {
        const QByteArray needle = text.toUtf8();
        const bool found = QTest::qWaitFor([&] {
            return log().indexOf(needle, m_seen) >= 0 || m_process.state() == QProcess::NotRunning;
        }, timeoutMs);
        const int at = int(log().indexOf(needle, m_seen));
        if (!found || at < 0) {
            qWarning("station log has no \"%s\"; its tail:\n%s", qPrintable(text), m_log.right(2000).constData());
            return false;
        }
        m_seen = at + int(needle.size());
        return true;
    }

    // Waits for a line holding each of `texts` (a text given twice: two lines), in any
    // order, after those already found; the next wait looks after the last of them.
    bool waitLogs(const QStringList &texts, int timeoutMs)
    {
        int end = m_seen;
        const auto allFound = [&] {
            const QByteArray &l = log();
            QHash<QString, int> next; // where to look for the next line of a text given twice
            int last = m_seen;
            for (const QString &text : texts) {
                const QByteArray needle = text.toUtf8();
                const int at = int(l.indexOf(needle, next.value(text, m_seen)));
                if (at < 0)
                    return false;
                next[text] = at + int(needle.size());
                last = std::max(last, at + int(needle.size()));
            }
            end = last;
            return true;
        };
        const bool found = QTest::qWaitFor([&] { return allFound() || m_process.state() == QProcess::NotRunning; },
                                           timeoutMs);
        if (!found || !allFound()) {
            qWarning("station log lacks one of \"%s\"; its tail:\n%s", qPrintable(texts.join("\", \"")),
                     m_log.right(2000).constData());
            return false;
        }
        m_seen = end;
        return true;
    }

    const QByteArray &log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }

    // The program's own end within the time-out, with its exit status and code.
    bool waitForEnd(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
    QProcess &process() { return m_process; }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_log;
    int m_seen = 0;
};
