/*
 * Matches a program file name against the lines of the running-program list, comparing case the
 * way this OS compares file names, and starts programs detached with no arguments.
 */
#include "platform/Processes.h"

#include <QProcess>
#include <QStringList>

namespace platform {

Qt::CaseSensitivity programNameCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

bool listsProgram(const QString &list, const QString &program, Qt::CaseSensitivity cs)
{
    // An empty name would match the start of every line, so it never matches.
    if (program.isEmpty())
        return false;
    // With program "autoUpdate.exe", the line "autoUpdate.exe   1234 Console" matches because a
    // blank follows the name, and a line that is exactly "autoUpdate.exe" matches by its length.
    for (const QString &line : list.split(QLatin1Char('\n'))) {
        if (!line.startsWith(program, cs))
            continue;
        // A longer name that merely begins like ours ("autoUpdate.exe.bak") is another program.
        if (line.size() == program.size() || line.at(program.size()).isSpace())
            return true;
    }
    return false;
}

bool launchDetached(const QString &program, const QString &workingDir)
{
    return QProcess::startDetached(program, {}, workingDir);
}

} // namespace platform
