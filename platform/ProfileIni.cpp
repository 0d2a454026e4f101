/*
 * Reads and writes single keys in an INI file by scanning its lines directly, in the same text
 * form QSettings produces. Each call reads and parses the whole file afresh: readLines strips a
 * UTF-8 byte-order mark and CR endings, lookup walks the sections and keys, comparing names
 * without regard to case after undoing QSettings' key escapes, and valueOf removes quotes and
 * escapes. writeString rebuilds the line list, replaces the first matching key in the first
 * matching section or adds one, and writes the file back with CRLF endings through QSaveFile.
 */
#include "platform/ProfileIni.h"

#include "platform/CEscapes.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace platform {
namespace {

// QSettings writes keys with %XX / %UXXXX escapes for anything outside [A-Za-z0-9_.-] and
// a '/' inside a key as '\'; undo that so both views name the same key.
QString unescapeKey(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('%')) {
            bool ok = false;
            // %UXXXX needs all four hex digits present after the 'U'; "a%U00E9b" gives 'a',
            // U+00E9, 'b', with i moved past the last digit.
            if (i + 5 < raw.size() && raw.at(i + 1) == QLatin1Char('U')) {
                const int code = raw.mid(i + 2, 4).toInt(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i += 5;
                    continue;
                }
            }
            // Otherwise the two-digit form: "a%20b" gives "a b". A '%' with no valid hex after it
            // falls through and is kept as it is.
            if (i + 2 < raw.size()) {
                const int code = raw.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i += 2;
                    continue;
                }
            }
        }
        // A backslash outside an escape stands for '/' in the key.
        out += (c == QLatin1Char('\\')) ? QLatin1Char('/') : c;
    }
    return out;
}

QString valueOf(const QString &raw)
{
    QString v = raw.trimmed();
    // Only a value wrapped in a pair of quotes loses them; a single '"' stays as it is.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    v = unescapeC(v);
    // QSettings doubles a leading '@' so that it is not taken for a serialised variant.
    if (v.startsWith(QLatin1String("@@")))
        v.remove(0, 1);
    return v;
}

bool sameName(const QString &a, const QString &b)
{
    // Names match regardless of case and of surrounding blanks, so "[Lane]" and "[ lane ]" name
    // one section.
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isSectionLine(const QString &t) { return t.startsWith(QLatin1Char('[')); }

QString sectionName(const QString &t)
{
    const int close = t.indexOf(QLatin1Char(']'));
    // Without a closing ']' the rest of the line is the name; "[Lane]" gives "Lane".
    return unescapeKey(t.mid(1, close < 0 ? -1 : close - 1).trimmed());
}

QStringList readLines(const QString &path, bool *exists)
{
    QFile f(path);
    *exists = f.open(QIODevice::ReadOnly);
    if (!*exists)
        return {};
    QByteArray data = f.readAll();
    // Left in place, the mark would begin the first line, which then would not start with '[' even
    // when it is a section header.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Lines are split on LF alone and a trailing CR is then cut, so CRLF and LF files read alike.
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

// Finds the raw value; returns false when the key is absent.
bool lookup(const QString &section, const QString &key, const QString &path, QString *value)
{
    bool exists = false;
    const QStringList lines = readLines(path, &exists);
    bool inSection = false;
    // The first match wins. Each matching header turns the section back on, so a key in a later
    // repeat of the same section is still found.
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (isSectionLine(line)) {
            inSection = sameName(sectionName(line), section);
            continue;
        }
        if (!inSection)
            continue;
        // The key is everything before the first '=', so a value may itself contain '='. A line
        // with no '=' is ignored.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (sameName(unescapeKey(line.left(eq).trimmed()), key)) {
            *value = valueOf(line.mid(eq + 1));
            return true;
        }
    }
    return false;
}

// Writes a key the way QSettings does, so that it reads the same name back.
QString escapeKey(const QString &key)
{
    QString out;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        // Only [A-Za-z0-9_.-] pass unchanged; "Com Port/1" becomes "Com%20Port\1", which
        // unescapeKey turns back into the same name.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-' || u == '.')
            out += c;
        else if (u == '/')
            out += QLatin1Char('\\');
        else if (u <= 0xFF)
            out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += QLatin1String("%U") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return out;
}

QString escapeValue(const QString &v)
{
    QString out;
    for (const QChar c : v) {
        const ushort u = c.unicode();
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '"')
            out += QLatin1String("\\\"");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u < 0x20)
            out += QLatin1String("\\x") + QString::number(u, 16);
        else
            out += c;
    }
    // The check runs on the raw value. Quotes keep separators and comment starts inside the value,
    // and keep edge blanks that valueOf's trim would otherwise drop.
    const bool quote = v.contains(QLatin1Char(';')) || v.contains(QLatin1Char(','))
        || v.contains(QLatin1Char('=')) || v.contains(QLatin1Char('#'))
        || v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '))
        || v.startsWith(QLatin1Char('@'));
    return quote ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

} // namespace

// Unlike getString, a key that is present but blank also gives def.
int ProfileIni::getInt(const QString &section, const QString &key, int def, const QString &path)
{
    QString v;
    // An empty value counts as missing, as with the Win32 call.
    if (!lookup(section, key, path, &v) || v.trimmed().isEmpty())
        return def;
    // Leading decimal integer, like atoi: stop at the first non-digit.
    const QString t = v.trimmed();
    int i = 0;
    bool neg = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+'))) {
        neg = t.at(i) == QLatin1Char('-');
        ++i;
    }
    long long n = 0;
    // Digits add up in 64 bits and are capped at 2147483647, so "99999999999" gives 2147483647 and
    // "-12abc" gives -12.
    for (; i < t.size() && t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9'); ++i) {
        n = n * 10 + (t.at(i).unicode() - '0');
        if (n > 0x7fffffffLL)
            n = 0x7fffffffLL;
    }
    return int(neg ? -n : n);
}

QString ProfileIni::getString(const QString &section, const QString &key, const QString &def,
                              const QString &path, int bufferSize)
{
    QString v;
    if (!lookup(section, key, path, &v))
        v = def;
    // A zero or negative buffer size gives an empty string, even when the key is found.
    if (bufferSize <= 0)
        return QString();
    // With the default of 30, a value of 29 characters comes back whole, and one of 40 is cut to
    // 29.
    if (v.size() < bufferSize)
        return v;
    v.truncate(bufferSize - 1);
    // Never leave half of a surrogate pair at the cut.
    if (!v.isEmpty() && v.back().isHighSurrogate())
        v.chop(1);
    return v;
}

bool ProfileIni::writeString(const QString &section, const QString &key, const QString &value,
                             const QString &path)
{
    bool exists = false;
    QStringList lines = readLines(path, &exists);
    // Trailing blank lines are dropped, so repeated writes do not grow the end of the file and new
    // content follows the last real line.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const QString entry = escapeKey(key) + QLatin1Char('=') + escapeValue(value);
    int sectionAt = -1, insertAt = -1;
    bool replaced = false;
    // The scan stops at the first replacement, or at the next header after the matched section, so
    // only the first occurrence of the section is edited.
    for (int i = 0; i < lines.size() && !replaced; ++i) {
        const QString t = lines.at(i).trimmed();
        if (isSectionLine(t)) {
            if (sectionAt >= 0)
                break;
            if (sameName(sectionName(t), section)) {
                sectionAt = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        // insertAt follows the section's last non-blank line, so a new key goes after the existing
        // ones and not after a blank separator line.
        if (!t.isEmpty())
            insertAt = i + 1;
        const int eq = t.indexOf(QLatin1Char('='));
        // Commented-out lines such as ";Port=3" are never replaced.
        if (eq >= 0 && !t.startsWith(QLatin1Char(';'))
            && sameName(unescapeKey(t.left(eq).trimmed()), key)) {
            lines[i] = entry;
            replaced = true;
        }
    }
    if (!replaced) {
        // For a new section, one blank line separates it from earlier content, and the key goes
        // right after the new header.
        if (sectionAt < 0) {
            if (!lines.isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + escapeKey(section) + QLatin1Char(']');
            insertAt = lines.size();
        }
        lines.insert(insertAt, entry);
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Every line is written with CRLF, the last one included, so a file read with LF endings is
    // written back with CRLF.
    out.write(lines.join(QLatin1String("\r\n")).toUtf8() + "\r\n");
    // The old file is replaced only when commit succeeds, and commit reports a failed write too.
    return out.commit();
}

} // namespace platform
