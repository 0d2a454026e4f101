#include "platform/Processes.h"

#include <QProcess>

namespace platform {

bool launchDetached(const QString &program, const QString &workingDir)
{
    return QProcess::startDetached(program, {}, workingDir);
}

} // namespace platform
