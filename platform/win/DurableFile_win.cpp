#include "platform/DurableFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <io.h>
#include <windows.h>

namespace platform {

bool syncFolder(const QString &, QString *)
{
    // NTFS journals the rename itself; a folder has no handle to flush.
    return true;
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    // The save file flushes to the disk on commit but passes over a failure there; ask first
    // where the file has a C runtime descriptor to ask through.
    if (ok && file.handle() >= 0 && !::FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))))
        ok = false;
    if (ok && file.commit())
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + file.errorString();
    file.cancelWriting();
    return false;
}

} // namespace platform
