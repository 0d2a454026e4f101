#pragma once
// vmeasure report ID --pdf FILE [--png FILE]: the printed report of a stored record,
// made headless in a station's working directory. It needs a GUI application for fonts,
// so it is dispatched before the tool's core application exists.
int runReport(int argc, char **argv);
