/*
 * Builds the running-program list from /proc: one line for each numeric process folder, holding
 * the file name from the program's argv[0], or its comm name when argv[0] is empty or cannot be
 * read. A process with neither is left out.
 */
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

bool runningProgramNames(QString *text)
{
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return false;
    QStringList lines;
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        // Only numeric entries are processes; "self" and other folders are skipped.
        if (!numeric)
            continue;
        // argv[0] keeps the whole file name, where "comm" is cut to 15 characters.
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        QByteArray argv0;
        if (cmdline.open(QIODevice::ReadOnly))
            argv0 = cmdline.read(4096).split('\0').value(0);
        if (argv0.isEmpty()) {
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly))
                argv0 = comm.readAll().trimmed();
        }
        if (!argv0.isEmpty())
            lines << QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    }
    *text = lines.join(QLatin1Char('\n'));
    return true;
}

} // namespace platform
