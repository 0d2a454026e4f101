#pragma once
// The running programs and starting one, as the update checker needs them. The list is
// read per OS (the system's task list on Windows, /proc elsewhere); starting goes
// straight to the program, never through a shell.
#include <QString>

namespace platform {

// One line per running process with its program's file name ("autoUpdate.exe"). False
// when the list cannot be had.
bool runningProgramNames(QString *text);

// How this OS compares program file names: regardless of case on Windows, whose file
// names are; exactly elsewhere, where "AutoUpdate.EXE" is another file than ours.
Qt::CaseSensitivity programNameCase();

// True when `list` (runningProgramNames' text) has a line starting with the program file
// name `program` followed by a blank or the line's end: one name per line on POSIX, the
// first column of the task list on Windows.
bool listsProgram(const QString &list, const QString &program, Qt::CaseSensitivity cs = programNameCase());

// Starts `program` detached, with `workingDir` as its working directory and no
// arguments; false when it could not be started.
bool launchDetached(const QString &program, const QString &workingDir);

} // namespace platform
