#pragma once
// Files that must survive a crash or a full disk whole or not at all: the bytes go to a
// temporary file beside the target, are flushed to the disk, and only then take the
// target's name, so a reader finds either the old file, the new one, or none, never a
// short one. Every failure on the way (a short write, no space, a failed flush, a failed
// rename) is reported; nothing of the attempt is left behind.
#include <QByteArray>
#include <QString>

namespace platform {

// Writes `bytes` as `path`, replacing a file of that name; false with `error` set (the
// system's reason) when the file is not there as written.
bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Flushes a folder's entries (a rename or a removal in it) to the disk; false when the
// system says it could not.
bool syncFolder(const QString &folder, QString *error = nullptr);

} // namespace platform
