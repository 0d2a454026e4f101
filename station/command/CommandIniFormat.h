#pragma once
// The settings format of the command system's order file "TestCmd.flag". Its section and
// key names are Chinese text in the local 8-bit code page (GB18030), which the toolkit's
// INI format would want percent-escaped; this format takes them as they are.
//
// Reading: sections "[name]" in the first column, "key = value" lines, double quotes,
// "a, b" lists, ';' and '#' comments, C escapes, "@Variant(" values. A key line without
// '=' (or a line that is only a comment) ends the read. Writing exists only because
// QSettings wants both functions; the station never writes the order file.
#include <QIODevice>
#include <QSettings>

class CommandIniFormat
{
public:
    // Larger files are refused whole (read gives false and nothing).
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    // Registers the format once ("ini", case-sensitive keys) and returns it.
    static QSettings::Format format();

    // The two functions handed to QSettings::registerFormat.
    static bool read(QIODevice &device, QSettings::SettingsMap &map);
    static bool write(QIODevice &device, const QSettings::SettingsMap &map);

    // Text of a file that has no byte-order mark: GB18030.
    static QString decode(const QByteArray &bytes);
};
