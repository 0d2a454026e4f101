#include "platform/Processes.h"

#include <QProcess>

namespace platform {

bool runningProgramNames(QString *text)
{
    // The system's task list names each image, "autoUpdate.exe" among them.
    QProcess tasklist;
    tasklist.start(QStringLiteral("tasklist"), {}, QIODevice::ReadWrite);
    if (!tasklist.waitForFinished(30000) || tasklist.exitStatus() != QProcess::NormalExit
        || tasklist.exitCode() != 0)
        return false;
    *text = QString::fromLocal8Bit(tasklist.readAllStandardOutput());
    return true;
}

} // namespace platform
