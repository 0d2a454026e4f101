#pragma once
// The running programs and starting one, as the update checker needs them. The list is
// read per OS (the system's task list on Windows, /proc elsewhere); starting goes
// straight to the program, never through a shell.
#include <QString>

namespace platform {

// One line per running process with its program's file name ("autoUpdate.exe"). False
// when the list cannot be had.
bool runningProgramNames(QString *text);

// Starts `program` detached, with `workingDir` as its working directory and no
// arguments; false when it could not be started.
bool launchDetached(const QString &program, const QString &workingDir);

} // namespace platform
