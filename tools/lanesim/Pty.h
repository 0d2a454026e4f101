#pragma once
// A pseudo-terminal standing in for a serial line: the simulated device holds the master
// side, the station opens the slave through a stable link (e.g. <runtime>/dev/COM7).
// POSIX only; on Windows a virtual null-modem pair would take its place.
#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace lanesim {

class Pty : public QObject
{
    Q_OBJECT
public:
    explicit Pty(QObject *parent = nullptr);
    ~Pty() override;

    // Creates the pair and, when `link` is not empty, the symbolic link to the slave
    // (replacing an old link). False when either fails.
    bool open(const QString &link = QString());
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_link; }

    // Writes without blocking; bytes the line cannot take are lost, as on a real line
    // whose far end is not reading.
    void write(const QByteArray &bytes);

signals:
    void received(const QByteArray &bytes);

private:
    void readMaster();

    int m_master = -1;
    int m_slave = -1; // held open so the line keeps its raw settings between station runs
    QString m_slavePath;
    QString m_link;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lanesim
