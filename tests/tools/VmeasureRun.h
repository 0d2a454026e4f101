#pragma once
// vmeasure started as a station would run it: with a data root and its settings under it,
// in a working directory; what it printed and how it ended.
#include "TestPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

struct Result
{
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
};

// `fileLimit` > 0 runs it under RLIMIT_FSIZE with SIGXFSZ ignored, so a write past the
// limit fails with EFBIG like on a full disk. A run that does not end in time is killed
// and counts as exit -1.
inline Result runVmeasure(const QStringList &args, const QString &dataRoot, const QString &workDir,
                          int timeoutMs, rlim_t fileLimit = 0)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANE_DATA_ROOT", dataRoot);
    env.insert("XDG_CONFIG_HOME", dataRoot + "/config");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    if (fileLimit > 0) {
        p.setChildProcessModifier([fileLimit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    p.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"), args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.err = p.readAllStandardError();
    return r;
}
