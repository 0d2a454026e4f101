#pragma once
// The result file "TestResult.flag" the station leaves in the command folder for the
// station host after each completed measurement: a section "[结果]" and one key per line,
// in the local 8-bit code page (GB18030) with CRLF line ends, like the order file.
#include <QString>
#include <array>

struct ResultFileValues
{
    QString length, width, height;                  // measured values as the form shows them
    double lengthPercent = 0, widthPercent = 0, heightPercent = 0; // (measured − declared) / declared × 100; "/" if not a number
    bool lengthPass = true, widthPass = true, heightPass = true;
    std::array<QString, 4> axles;                   // measured axle distances 1 to 4
};

// The file's text (before encoding).
QString resultFileText(const ResultFileValues &v);
// Writes the file whole or not at all (a temporary file renamed over the old one).
// False with `error` set when it cannot be written; an old file then stays as it was.
bool writeResultFile(const QString &path, const ResultFileValues &v, QString *error = nullptr);
