#pragma once
// Once at start-up, before the login: compares the installed station's version file with
// the one the updater program keeps, and when the updater's is newer and the operator
// agrees, makes sure the updater runs, contacts it on 127.0.0.1:6665 and tells it
// "ReadyUpdate"; start-up then ends the station.
//
// Safe forms: an updater folder that is empty, relative or holds shell characters counts
// as no updater; version files over 1 MiB and versions that are no valid yyyyMMddhhmm time
// offer nothing; the updater is started directly (no shell), detached, in its folder, and
// only when its SHA-256 equals the one pinned in the station's own version file
// (element "updaterSha256" beside "version").
#include "station/form/OperatorMessages.h"

#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kUpdaterPort = 6665;
    static constexpr qint64 kMaxVersionFileBytes = 1024 * 1024;

    // `messages` shows the question; it must outlive the checker.
    explicit UpdateChecker(OperatorMessages &messages, QObject *parent = nullptr);
    ~UpdateChecker() override;

    void checkForUpdate();
    bool updateHandedOver() const { return m_updateHandedOver; }
    // The text of the first "version" element, or empty.
    QString readVersion(const QString &path) const;

    QString updaterFolder() const { return m_updaterFolder; }
    QString localVersionFile() const { return m_localVersionFile; }
    QString updaterVersionFile() const { return m_updaterVersionFile; }
    QString updaterProgram() const { return m_updaterProgram; }

    // A folder the station may start a program from.
    static bool usableUpdaterFolder(const QString &folder);

public slots:
    void cmdChkSoftwareStateFinished(int exitCode);
    void cmdOpenAutoUpdateProFinished(int exitCode);
    void sleep(int mesec);
    void sendMessage();

private:
    void handOver();
    void contactUpdater();
    QString readElement(const QString &path, const QString &name, bool diagnose) const;
    bool updaterMatchesPin() const;

    OperatorMessages &m_messages;
    QString m_updaterFolder;
    QString m_localVersionFile;
    QString m_updaterVersionFile;
    QString m_updaterProgram;
    QString m_processList; // what the process list showed
    QTcpSocket *m_connection = nullptr;
    QTimer *m_timer = nullptr;
    bool m_updateHandedOver = false;
    bool m_messageSent = false;
};
