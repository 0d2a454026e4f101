#include "platform/ProfileIni.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace platform {
namespace {

// QSettings writes keys with %XX escapes for anything outside [A-Za-z0-9_.-] and
// section/key separators as '\'; undo that so both views name the same key.
QString unescapeKey(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('%')) {
            bool ok = false;
            if (i + 5 < raw.size() && raw.at(i + 1) == QLatin1Char('U')) {
                const int code = raw.mid(i + 2, 4).toInt(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < raw.size()) {
                const int code = raw.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i += 2;
                    continue;
                }
            }
        }
        out += (c == QLatin1Char('\\')) ? QLatin1Char('/') : c;
    }
    return out;
}

QString stripQuotes(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isSectionLine(const QString &t) { return t.startsWith(QLatin1Char('[')); }

QString sectionName(const QString &t)
{
    const int close = t.indexOf(QLatin1Char(']'));
    return unescapeKey(t.mid(1, close < 0 ? -1 : close - 1).trimmed());
}

// Finds the raw value; returns false when the key is absent.
bool lookup(const QString &section, const QString &key, const QString &path, QString *value)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (isSectionLine(line)) {
            inSection = sameName(sectionName(line), section);
            continue;
        }
        if (!inSection)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (sameName(unescapeKey(line.left(eq).trimmed()), key)) {
            *value = stripQuotes(line.mid(eq + 1));
            return true;
        }
    }
    return false;
}

} // namespace

int ProfileIni::getInt(const QString &section, const QString &key, int def, const QString &path)
{
    QString v;
    if (!lookup(section, key, path, &v))
        return def;
    // Leading decimal integer, like atoi: stop at the first non-digit.
    const QByteArray b = v.toLatin1();
    int i = 0;
    bool neg = false;
    if (i < b.size() && (b[i] == '-' || b[i] == '+')) {
        neg = b[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i) {
        n = n * 10 + (b[i] - '0');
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
    return bufferSize > 0 ? v.left(bufferSize - 1) : QString();
}

bool ProfileIni::writeString(const QString &section, const QString &key, const QString &value,
                             const QString &path)
{
    QStringList lines;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    int sectionAt = -1, insertAt = -1;
    bool replaced = false;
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
        if (!t.isEmpty())
            insertAt = i + 1;
        const int eq = t.indexOf(QLatin1Char('='));
        if (eq >= 0 && sameName(unescapeKey(t.left(eq).trimmed()), key)) {
            lines[i] = key + QLatin1Char('=') + value;
            replaced = true;
        }
    }
    if (!replaced) {
        if (sectionAt < 0) {
            if (!lines.isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']');
            insertAt = lines.size();
        }
        lines.insert(insertAt, key + QLatin1Char('=') + value);
    }
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(lines.join(QLatin1String("\r\n")).toUtf8() + "\r\n");
    return out.commit();
}

} // namespace platform
