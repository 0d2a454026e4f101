#pragma once
// A real X display for tests that run the station program or OpenGL in a real window.
// scripts/test.sh starts one Xvfb for the whole run and names it in LANE_XVFB_DISPLAY; a
// test run by hand without it starts its own here (and stops it again). No display is a
// failure of the test, never a skip.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <QtGlobal>

class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        const QString given = qEnvironmentVariable("LANE_XVFB_DISPLAY");
        if (!given.isEmpty()) {
            m_display = given;
            return;
        }
        // -displayfd lets the server choose a free display and write its number to us.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int n = out.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":%1").arg(n);
    }

    ~XvfbDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(1000);
        }
    }

    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    bool isValid() const { return !m_display.isEmpty(); }
    // ":N", for DISPLAY.
    QString display() const { return m_display; }

    // The environment of a child that must show real windows on this display, with the
    // software OpenGL renderer.
    QStringList childEnvironment(QStringList env) const
    {
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [](const QString &e) {
                                     return e.startsWith(QLatin1String("DISPLAY="))
                                         || e.startsWith(QLatin1String("QT_QPA_PLATFORM="));
                                 }),
                  env.end());
        env << QStringLiteral("DISPLAY=") + m_display << QStringLiteral("QT_QPA_PLATFORM=xcb")
            << QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1");
        return env;
    }

private:
    QString m_display;
    QProcess m_server;
};
