/*
 * Reads and writes order files as a custom QSettings format registered for the "ini" extension.
 * read() takes at most kMaxFileBytes and picks the text encoding from a leading byte-order mark.
 * It then parses line by line: section headers set a key prefix, and each key=value line becomes a
 * string, a decoded variant or, when it holds unquoted commas, a string list. write() emits the
 * map in the same syntax, escaping and quoting values so read() splits them back the same way.
 * format() registers the pair once and returns the format id to pass to QSettings.
 */
#include "station/command/CommandIniFormat.h"

#include "station/StationLog.h"
#include "platform/CEscapes.h"

#include <QDataStream>
#include <QTextCodec>

namespace {

// Strips one pair of surrounding double quotes. A lone quote character is returned unchanged
// because the size must be at least 2.
QString unquote(const QString &s)
{
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        return s.mid(1, s.size() - 2);
    return s;
}

bool isHexDigit(char16_t u)
{
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Variant types that decode from a bounded number of bytes (the toolkit's 4.0 type ids:
// bool to char, string, byte array, bit array, date, time, date-time, URL, rectangles,
// sizes, lines and points). Containers are left as text: their element counts come from
// the file and would decide how much memory is reserved.
bool isPlainVariantType(quint32 id)
{
    return (id >= 1 && id <= 7) || id == 10 || (id >= 12 && id <= 17) || (id >= 19 && id <= 26);
}

QVariant toVariant(const QString &s)
{
    // Only "@Variant(...)" values are deserialised; any other text beginning with '@' falls
    // through to the checks below.
    if (s.startsWith(QLatin1Char('@')) && s.endsWith(QLatin1Char(')'))
        && s.startsWith(QLatin1String("@Variant("))) {
        // The serialised bytes are one character each (Latin-1), as QSettings writes them.
        const QByteArray bytes = s.mid(9).toLatin1();
        // The type id is read on its own first, so an unlisted type is rejected before QDataStream
        // builds anything from the file's bytes.
        QDataStream peek(bytes);
        quint32 type = 0;
        peek >> type;
        if (peek.status() == QDataStream::Ok && isPlainVariantType(type)) {
            QDataStream in(bytes);
            // Qt_4_0 selects the stream layout QSettings uses for these values, which also fixes
            // the meaning of the type ids checked above.
            in.setVersion(QDataStream::Qt_4_0);
            QVariant v;
            in >> v;
            if (in.status() == QDataStream::Ok && v.isValid())
                return v;
        }
        qCWarning(lcCommand) << "order file: unreadable variant value kept as text";
        // On any failure the whole original text, including the "@Variant(" prefix, becomes the
        // value.
        return s;
    }
    // A doubled "@@" stands for a literal leading '@': "@@abc" reads as "@abc".
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

// Produces text that read() turns back into `s` after unquote and unescapeC. Backslash, quote and
// control characters become C escapes, and everything else is written as is.
QString escape(const QString &s)
{
    QByteArray out;
    bool lastWasNumericEscape = false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        const bool hexDigit = isHexDigit(u);
        if (u == '\\') {
            out += "\\\\";
        } else if (u == '"') {
            out += "\\\"";
        } else if (u == 0) {
            out += "\\0";
            // The flag stays set across `continue`, so a hex digit after "\0" is escaped too. For
            // example, NUL followed by '7' becomes "\0\x37".
            lastWasNumericEscape = true;
            continue;
        } else if (u == '\t') {
            out += "\\t";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7f || (lastWasNumericEscape && hexDigit)) {
            // A hex digit right after \x.. or \0 would be read as part of that escape.
            out += "\\x" + QByteArray::number(uint(u), 16);
            lastWasNumericEscape = true;
            continue;
        } else {
            out += QString(c).toUtf8();
        }
        lastWasNumericEscape = false;
    }
    // Quotes are needed because read() treats ';' and '#' as a comment start, ',' as a list
    // separator and '=' as the key separator, and trims outer spaces.
    const bool quote = s.contains(QLatin1Char(';')) || s.contains(QLatin1Char(','))
        || s.contains(QLatin1Char('=')) || s.contains(QLatin1Char('#'))
        || s.startsWith(QLatin1Char(' ')) || s.endsWith(QLatin1Char(' '));
    return quote ? QLatin1Char('"') + QString::fromUtf8(out) + QLatin1Char('"')
                 : QString::fromUtf8(out);
}

} // namespace

QString CommandIniFormat::decode(const QByteArray &bytes)
{
    // A leading UTF-8 byte-order mark is dropped and the rest decoded as UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Either UTF-16 byte order is passed with its mark to the UTF-16 codec, which uses the mark to
    // choose the byte order. If the codec is missing, the bytes fall through to GB18030.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QTextCodec *utf16 = QTextCodec::codecForName("UTF-16");
        if (utf16)
            return utf16->toUnicode(bytes);
    }
    // The codec is looked up once; a missing codec is warned about on every read.
    static QTextCodec *const local = QTextCodec::codecForName("GB18030");
    if (!local) {
        qCWarning(lcCommand) << "GB18030 codec missing; order file read as UTF-8";
        return QString::fromUtf8(bytes);
    }
    return local->toUnicode(bytes);
}

bool CommandIniFormat::read(QIODevice &device, QSettings::SettingsMap &map)
{
    // An order is a few hundred bytes; a file the size of a disk is no order and must not be
    // read whole into memory.
    const QByteArray bytes = device.read(kMaxFileBytes + 1);
    // Reading one byte more than the limit tells a file of exactly kMaxFileBytes from a larger one
    // without reading the rest.
    if (bytes.size() > kMaxFileBytes) {
        qCWarning(lcCommand) << "order file larger than" << kMaxFileBytes << "bytes refused";
        return false;
    }
    const QString text = decode(bytes);
    bool result = true;
    QString prefix;
    qsizetype start = 0;
    // The `<=` lets a final line without a newline be read. An empty text or a trailing newline
    // yields one empty line, which is skipped.
    while (start <= text.size()) {
        qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0)
            nl = text.size();
        QString line = text.mid(start, nl - start);
        start = nl + 1;
        // CRLF line ends lose their '\r' here, so values never end with it.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;

        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without ']' marks the read as failed, but the rest of the line is still
            // used as the section name.
            if (close < 0)
                result = false;
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            // "[General]" means keys with no section and "[%General]" a real section called
            // General, mirroring write().
            if (name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                prefix.clear();
            else if (name.compare(QLatin1String("%general"), Qt::CaseInsensitive) == 0)
                prefix = QStringLiteral("General/");
            else
                prefix = name + QLatin1Char('/');
            continue;
        }

        qsizetype equals = -1;
        qsizetype end = line.size();
        QList<qsizetype> separators;
        bool inQuotes = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            // A backslash skips the next character, so an escaped quote, comma or ';' neither
            // toggles quoting nor splits the line.
            if (c == QLatin1Char('\\')) {
                if (i + 1 >= line.size()) {
                    result = false;
                    break;
                }
                ++i;
                continue;
            }
            if (c == QLatin1Char('"')) {
                inQuotes = !inQuotes;
                continue;
            }
            if (inQuotes)
                continue;
            // Only the first unquoted '=' splits key from value; later ones stay in the value.
            if (c == QLatin1Char('=') && equals < 0) {
                equals = i;
            } else if (c == QLatin1Char(',') && equals >= 0) {
                separators << i;
            } else if (c == QLatin1Char(';') || c == QLatin1Char('#')) {
                end = i;
                break;
            }
        }
        if (equals < 0)
            break;
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty())
            break;

        // A single value goes through unescapeC and then toVariant, so "@Variant(" and "@@" apply
        // only to it. List items stay plain strings.
        if (separators.isEmpty()) {
            const QString value = unquote(line.mid(equals + 1, end - equals - 1).trimmed());
            map.insert(prefix + key, toVariant(platform::unescapeC(value)));
        } else {
            QStringList list;
            qsizetype from = equals + 1;
            // The comment position (or the line end) closes the last piece. For example, k = a,
            // "b,c" gives ["a", "b,c"].
            separators << end;
            for (const qsizetype to : separators) {
                list << platform::unescapeC(unquote(line.mid(from, to - from).trimmed()));
                from = to + 1;
            }
            map.insert(prefix + key, list);
        }
    }
    return result;
}

bool CommandIniFormat::write(QIODevice &device, const QSettings::SettingsMap &map)
{
    QString currentSection;
    bool first = true;
    // SettingsMap is ordered by key, so entries of one section come together. A header is written
    // whenever the section differs from the previous key's, and read() simply switches prefix at
    // each header.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        // Only the first '/' splits section from name; further slashes stay in the name.
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        const QString name = slash < 0 ? it.key() : it.key().mid(slash + 1);
        if (first || section != currentSection) {
            // A blank line separates sections but is not written before the first header.
            if (!first)
                device.write("\r\n");
            QString header;
            if (section.isEmpty())
                header = QStringLiteral("[General]");
            else if (section == QLatin1String("General"))
                header = QStringLiteral("[%General]");
            else
                header = QLatin1Char('[') + section + QLatin1Char(']');
            device.write(header.toUtf8() + "\r\n");
            currentSection = section;
            first = false;
        }
        QString value;
        // A string list is written as escaped items joined by ", ", which read() splits back into
        // a list. Any other variant is written through toString().
        if (it.value().typeId() == QMetaType::QStringList) {
            QStringList pieces;
            for (const QString &p : it.value().toStringList())
                pieces << escape(p);
            value = pieces.join(QLatin1String(", "));
        } else {
            value = escape(it.value().toString());
        }
        // Lines end in CRLF and the text is written as UTF-8.
        device.write(name.toUtf8() + " = " + value.toUtf8() + "\r\n");
    }
    return true;
}

QSettings::Format CommandIniFormat::format()
{
    // A function-local static registers the format only once, even with concurrent first calls.
    // Keys are case sensitive.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("ini"), &CommandIniFormat::read,
                                  &CommandIniFormat::write, Qt::CaseSensitive);
    return registered;
}
