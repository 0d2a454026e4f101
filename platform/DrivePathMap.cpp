/*
 * Maps Windows drive paths onto a data-root directory on other systems. dataRoot returns a root
 * set in-process first, then LANE_DATA_ROOT, then the parent of the working directory. toLocal
 * rewrites "C:\VMTemp\a" to "<root>/C/VMTemp/a".
 */
#include "platform/DrivePathMap.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>

namespace platform {
namespace {
QMutex rootMutex;
QString rootOverride;
} // namespace

QString DrivePathMap::dataRoot()
{
    {
        // Only the override is shared, so the lock is released before the environment is read.
        QMutexLocker lock(&rootMutex);
        if (!rootOverride.isEmpty())
            return rootOverride;
    }
    const QString env = qEnvironmentVariable("LANE_DATA_ROOT");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QDir::cleanPath(QDir::currentPath() + QStringLiteral("/.."));
}

void DrivePathMap::setDataRoot(const QString &root)
{
    QMutexLocker lock(&rootMutex);
    rootOverride = root;
}

QString DrivePathMap::toLocal(const QString &path)
{
#ifdef Q_OS_WIN
    return path;
#else
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):[\\\\/]?(.*)$"));
    const QRegularExpressionMatch m = drive.match(path);
    if (!m.hasMatch())
        return path;
    QString rest = m.captured(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The drive letter becomes an upper-case directory, so "d:" and "D:" both map to "<root>/D".
    QString out = dataRoot() + QLatin1Char('/') + m.captured(1).toUpper();
    if (!rest.isEmpty())
        out += QLatin1Char('/') + rest;
    // A trailing separator in the input is kept, so a directory path still reads as one.
    if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        if (!out.endsWith(QLatin1Char('/')))
            out += QLatin1Char('/');
    return out;
#endif
}

} // namespace platform
