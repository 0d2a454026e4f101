/*
 * Checks for a newer program version and hands the update to a local updater program.
 * checkForUpdate compares the version element of the local update.xml with the one in the
 * updater's tmp folder, then asks the operator. After a yes, a running updater is used as it is; a
 * stopped one is started only when its SHA-256 matches the pin in the local file. Both paths end
 * in handOver, which connects to the updater on 127.0.0.1. On connection, sendMessage writes
 * "ReadyUpdate" exactly once; a failed connect is retried every 100 ms until it has gone.
 */
#include "integration/UpdateChecker.h"

#include "config/StationSettings.h"
#include "integration/PeripheralsLog.h"
#include "platform/Processes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char kVersionFormat[] = "yyyyMMddhhmm";

// An empty folder gives an empty path instead of one relative to the working directory, and
// readElement returns nothing for an empty path.
QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

// Versions are 12-digit timestamps; other lengths are rejected before parsing, and an invalid
// QDateTime marks a version that cannot be compared.
QDateTime versionTime(const QString &version)
{
    if (version.size() != 12)
        return {};
    return QDateTime::fromString(version, QString::fromLatin1(kVersionFormat));
}

} // namespace

UpdateChecker::UpdateChecker(OperatorMessages &messages, QObject *parent)
    : QObject(parent), m_messages(messages)
{
    const QString folder = StationSettings::stringValue(keys::UpdaterExePath).trimmed();
    // Without a usable folder there is no updater: nothing is read from the drive's root
    // or a shared temporary folder in its place.
    m_updaterFolder = usableUpdaterFolder(folder) ? QDir::cleanPath(folder) : QString();
    const QString current = StationSettings::stringValue(keys::CurrentPath);
    // An empty CurrentPath leaves the local file path empty, so checkForUpdate stops at its first
    // check.
    m_localVersionFile = joined(current, QStringLiteral("update.xml"));
    m_updaterVersionFile = joined(m_updaterFolder, QStringLiteral("tmp/update.xml"));
    m_updaterProgram = joined(m_updaterFolder, QStringLiteral("autoUpdate.exe"));
    m_connection = new QTcpSocket(this);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &UpdateChecker::sendMessage);
    connect(m_connection, &QTcpSocket::connected, this, &UpdateChecker::sendMessage);
    connect(m_connection, &QTcpSocket::errorOccurred, this, [this] {
        // An updater that has just been started may not listen yet.
        if (!m_messageSent)
            QTimer::singleShot(100, this, &UpdateChecker::contactUpdater);
    });
    // Warns only when a folder was configured but rejected.
    if (!folder.isEmpty() && m_updaterFolder.isEmpty())
        qCWarning(lcUpdate) << "updater folder" << folder << "is not an absolute plain path; no updater";
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::usableUpdaterFolder(const QString &folder)
{
    // Example: "C:/upd&x" is rejected for its '&', and a relative "upd" because it is not
    // absolute.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    // The updater runs commands of its own with its folder; a folder name that a command
    // interpreter would read as more than a name is not started from.
    static const QString shellCharacters = QStringLiteral(";&|$`<>\"'\n\r%^!*?");
    for (const QChar c : folder)
        if (shellCharacters.contains(c))
            return false;
    return true;
}

QString UpdateChecker::readVersion(const QString &path) const
{
    return readElement(path, QStringLiteral("version"), true);
}

QString UpdateChecker::readElement(const QString &path, const QString &name, bool diagnose) const
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    // The size is checked before opening, and the read is also capped at kMaxVersionFileBytes.
    if (QFileInfo(path).size() > kMaxVersionFileBytes) {
        qCWarning(lcUpdate) << "version file" << path << "is larger than 1 MiB; not read";
        return {};
    }
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    // The content is parsed with namespace processing on. A file that cannot be opened or parsed
    // gives an empty string, like a missing element.
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(file.read(kMaxVersionFileBytes), true, &message, &line, &column)) {
        if (diagnose)
            qCDebug(lcUpdate).noquote() << QStringLiteral("error:") + message + QStringLiteral("\t row:")
                    + QString::number(line) + QStringLiteral("\t col:") + QString::number(column);
        return {};
    }
    const QDomNodeList found = doc.elementsByTagName(name);
    if (found.isEmpty())
        return {};
    // Only the first matching element counts; its text goes through Latin-1 both ways, so
    // characters outside Latin-1 come back as '?'.
    const QString text = QString::fromLatin1(found.at(0).toElement().text().toLatin1());
    if (diagnose)
        qCDebug(lcUpdate).noquote() << text;
    return text;
}

void UpdateChecker::checkForUpdate()
{
    const QString local = readVersion(m_localVersionFile);
    const QString server = readVersion(m_updaterVersionFile);
    if (local.isEmpty()) {
        qCInfo(lcUpdate) << "获取本地软件版本号失败";
        return;
    }
    if (server.isEmpty()) {
        qCInfo(lcUpdate) << "获取服务器软件版本号失败";
        return;
    }
    const QDateTime localTime = versionTime(local), serverTime = versionTime(server);
    if (!localTime.isValid() || !serverTime.isValid()) {
        qCWarning(lcUpdate) << "version" << local << "or" << server << "is no valid yyyyMMddhhmm time; no update";
        return;
    }
    // Equal versions, or a local version newer than the updater's, end here without asking.
    if (!(localTime < serverTime))
        return;
    qCInfo(lcUpdate) << "有新版本更新！";
    if (!m_messages.okCancel(QStringLiteral("更新提示"), QStringLiteral("发现新版本，是否更新软件？")))
        return;
    qCInfo(lcUpdate) << "可以打开升级程序了";
    m_updateHandedOver = false;
    // The success of listing fills m_processList and is passed on as exit code 0, failure as 1.
    const bool listed = platform::runningProgramNames(&m_processList);
    cmdChkSoftwareStateFinished(listed ? 0 : 1);
}

void UpdateChecker::cmdChkSoftwareStateFinished(int exitCode)
{
    if (exitCode != 0) {
        qCInfo(lcUpdate) << "无法查看进程信息列表.";
        return;
    }
    // Compared as the OS compares file names: on Windows "AutoUpdate.EXE" is our updater.
    if (!platform::listsProgram(m_processList, QStringLiteral("autoUpdate.exe"))) {
        qCInfo(lcUpdate) << "升级程序没在运行，打开它";
        // Runs only when the updater is not running already; a running one is handed over without
        // checking its hash.
        if (!updaterMatchesPin()) {
            qCWarning(lcUpdate) << "updater" << m_updaterProgram
                                << "does not match the SHA-256 pinned in" << m_localVersionFile << "; not started";
            return;
        }
        cmdOpenAutoUpdateProFinished(platform::launchDetached(m_updaterProgram, m_updaterFolder) ? 0 : 1);
        return;
    }
    qCInfo(lcUpdate) << "升级软件已经在运行了";
    handOver();
}

void UpdateChecker::cmdOpenAutoUpdateProFinished(int exitCode)
{
    if (exitCode != 0) {
        qCWarning(lcUpdate) << "updater" << m_updaterProgram << "could not be started";
        return;
    }
    qCInfo(lcUpdate) << "已经打开了";
    handOver();
}

// contactUpdater only starts the connection; the message itself goes later from sendMessage once
// connected.
void UpdateChecker::handOver()
{
    contactUpdater();
    m_updateHandedOver = true;
    qCInfo(lcUpdate) << "已发送更新命令";
}

void UpdateChecker::sleep(int mesec)
{
    // When m_timer fires, it calls sendMessage.
    m_timer->start(mesec);
}

void UpdateChecker::sendMessage()
{
    m_timer->stop();
    // Called from both the connected signal and m_timer; m_messageSent keeps the write to one, and
    // without a connection nothing is sent.
    if (m_messageSent || m_connection->state() != QAbstractSocket::ConnectedState)
        return;
    m_connection->write("ReadyUpdate", 11);
    m_connection->flush();
    m_messageSent = true;
    m_updateHandedOver = true;
    qCInfo(lcUpdate) << "已发送更新命令";
}

void UpdateChecker::contactUpdater()
{
    // Connects only from the unconnected state, so a connection in progress is not restarted, and
    // nothing happens once the message has gone.
    if (m_messageSent || m_connection->state() != QAbstractSocket::UnconnectedState)
        return;
    m_connection->connectToHost(QStringLiteral("127.0.0.1"), kUpdaterPort, QIODevice::ReadWrite);
}

bool UpdateChecker::updaterMatchesPin() const
{
    // A missing pin, an empty program path, an unreadable file or a failed read all count as a
    // mismatch, so the updater is not started; the hex comparison ignores case.
    const QString pinned = readElement(m_localVersionFile, QStringLiteral("updaterSha256"), false).trimmed();
    if (pinned.isEmpty() || m_updaterProgram.isEmpty())
        return false;
    QFile program(m_updaterProgram);
    if (!program.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!sha.addData(&program))
        return false;
    return QString::fromLatin1(sha.result().toHex()).compare(pinned, Qt::CaseInsensitive) == 0;
}
