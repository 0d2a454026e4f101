/*
 * Builds and parses the text of the passage record files: TAB-separated fields, lines ending in a
 * newline, time stamps in the records' fixed form. Writers compose headers, frame heads, curtain
 * lines, axle-event blocks and result lines as byte arrays that a RecordFile or appendToRecord
 * puts on disk. RecordFile keeps the first failure, so later writes stop and close reports it.
 * Readers split a line with a field walker, parse the side header and background, and take axle
 * events from the first block between "%" lines.
 */
#include "engine/RecordFormat.h"

#include <QIODevice>

#include <cstdio>

namespace records {

QByteArray timeText(double seconds)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", seconds);
    QByteArray out(text);
    const qsizetype e = out.indexOf('e');
    if (e >= 0) {
        // The C library writes at least two exponent digits; the records have always had
        // three (they were first written on Windows).
        const qsizetype digits = e + 2;
        // After 'e' comes the sign, then the digits, which are padded to three, e.g. "1.23457e+06"
        // (size 11, digits start at 9) becomes "1.23457e+006"; an exponent that already has three
        // digits is left alone.
        while (out.size() - digits < 3)
            out.insert(digits, '0');
    }
    return out;
}

namespace {

void appendList(QByteArray &out, const std::vector<int32_t> &values, int count)
{
    // Values the vector lacks are written as 0, so the line always holds exactly `count` values,
    // each followed by a TAB.
    for (int i = 0; i < count; ++i)
        appendListValue(out, i < int(values.size()) ? values[size_t(i)] : 0);
    endLine(out);
}

} // namespace

QByteArray sideRecordStart(const SideHeader &h, const std::vector<int32_t> &background)
{
    QByteArray out = h.left ? "1" : "0";
    // Every header field is preceded by a TAB, so the header line has no trailing TAB, and rotate
    // is always written, even when 0.
    for (int32_t v : {h.start, h.end, h.lateralOffset, h.mountingHeight, h.rotate})
        out += '\t' + QByteArray::number(v);
    endLine(out);
    // The background holds end - start values, e.g. start 10 and end 290 give 280.
    appendList(out, background, h.end - h.start);
    return out;
}

QByteArray frontRecordStart(const FrontHeader &h, const std::vector<int32_t> &background)
{
    QByteArray out = QByteArray::number(h.start) + '\t' + QByteArray::number(h.end) + '\t'
        + QByteArray::number(h.mountingHeight);
    endLine(out);
    appendList(out, background, h.end - h.start);
    return out;
}

void beginSideFrame(QByteArray &line, bool left, double time, int32_t position)
{
    line += left ? "1\t" : "0\t";
    line += timeText(time);
    line += '\t';
    line += QByteArray::number(position);
    line += '\t';
}

void beginFrontFrame(QByteArray &line, double time, int32_t position)
{
    line += timeText(time);
    line += '\t';
    line += QByteArray::number(position);
    line += '\t';
}

QByteArray curtainLine(double time, int32_t position, const QByteArray &beams)
{
    QByteArray line = timeText(time);
    line += '\t';
    line += QByteArray::number(position);
    line += '\t';
    line += beams;
    endLine(line);
    return line;
}

QByteArray axleEventBlock(const std::vector<AxleEvent> &events)
{
    QByteArray out = "%\n";
    for (const AxleEvent &e : events) {
        out += QByteArray::number(e.position);
        out += '\t';
        out += e.code;
        endLine(out);
    }
    out += "%\n";
    return out;
}

QByteArray resultLine(const QByteArray &recordNumber, const std::vector<QByteArray> &fields)
{
    QByteArray line = '%' + recordNumber;
    for (const QByteArray &f : fields) {
        line += '\t';
        line += f;
    }
    endLine(line);
    return line;
}

bool RecordFile::create(const QString &path)
{
    close();
    m_failure.clear();
    m_file.setFileName(path);
    // Text mode turns each '\n' into the platform's line end, and Truncate empties a file left
    // over under the same name.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return true;
    fail(QStringLiteral("not created"));
    return false;
}

bool RecordFile::openForAppend(const QString &path)
{
    close();
    m_failure.clear();
    m_file.setFileName(path);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return true;
    fail(QStringLiteral("not opened"));
    return false;
}

void RecordFile::fail(const QString &what)
{
    // Only the first failure is kept, together with the file's error text at that moment; later
    // failures do not overwrite it.
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("%1: %2 (%3)").arg(m_file.fileName(), what, m_file.errorString());
}

bool RecordFile::write(const QByteArray &bytes)
{
    // Once a write has failed, nothing more is written, even though the file stays open, so the
    // record never continues past a gap.
    if (failed() || !m_file.isOpen())
        return false;
    if (m_file.write(bytes) == bytes.size())
        return true;
    fail(QStringLiteral("write failed"));
    return false;
}

bool RecordFile::close()
{
    if (m_file.isOpen()) {
        if (!m_file.flush())
            fail(QStringLiteral("flush failed"));
        m_file.close();
        // The close itself can fail after a successful flush; this is checked separately so that a
        // record the system did not take whole still reports failure.
        if (m_file.error() != QFileDevice::NoError)
            fail(QStringLiteral("close failed"));
    }
    return !failed();
}

bool appendToRecord(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    // The steps short-circuit: a failed open skips the write, and a short write skips the flush.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)
        && f.write(bytes) == bytes.size() && f.flush();
    if (ok) {
        f.close();
        ok = f.error() == QFileDevice::NoError;
    }
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

namespace {

// The fields of a line one at a time; the text after the last TAB is one more field.
class FieldWalker
{
public:
    explicit FieldWalker(std::string_view line) : m_rest(line) {}
    bool next(std::string_view &field)
    {
        if (m_done)
            return false;
        // A line ending in a TAB yields one final empty field, and an empty line yields a single
        // empty field.
        const size_t tab = m_rest.find('\t');
        if (tab == std::string_view::npos) {
            field = m_rest;
            m_done = true;
        } else {
            field = m_rest.substr(0, tab);
            m_rest.remove_prefix(tab + 1);
        }
        return true;
    }

private:
    std::string_view m_rest;
    bool m_done = false;
};

} // namespace

bool parseSideHeader(std::string_view line, SideHeader *h, int *fields)
{
    *h = SideHeader();
    FieldWalker walker(line);
    std::string_view f;
    int n = 0;
    while (walker.next(f)) {
        switch (n) {
        case 0: h->left = leadingInt(f) != 0; break;
        case 1: h->start = leadingInt(f); break;
        case 2: h->end = leadingInt(f); break;
        case 3: h->lateralOffset = leadingInt(f); break;
        case 4: h->mountingHeight = leadingInt(f); break;
        case 5: h->rotate = leadingInt(f); break;
        default: break;
        }
        ++n;
    }
    *fields = n;
    // Five fields are required; rotate is optional, and extra fields are counted but ignored.
    return n >= 5;
}

std::vector<int32_t> parseBackground(std::string_view line, int count)
{
    // A negative count gives an empty vector.
    std::vector<int32_t> values(size_t(std::max(count, 0)), 0);
    FieldWalker walker(line);
    std::string_view f;
    for (int i = 0; i < count && walker.next(f); ++i) {
        // The TAB after the last value leaves an empty field behind it: not a value.
        if (f.empty() && line.size() == size_t(f.data() - line.data()))
            break;
        values[size_t(i)] = int32_t(truncClamped(leadingDouble(f), kValueBound));
    }
    return values;
}

bool readAxleEvents(const QString &path, std::vector<AxleEvent> *events)
{
    events->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    LineReader reader(&file);
    std::string_view line;
    bool overlong = false;
    bool inBlock = false;
    while (reader.next(line, overlong)) {
        if (overlong)
            continue;
        // The first "%" line opens the block and the second ends the reading, so later blocks are
        // ignored.
        if (line == "%") {
            if (inBlock)
                break;
            inBlock = true;
            continue;
        }
        if (!inBlock)
            continue;
        const size_t tab = line.find('\t');
        // The line must be a non-empty number, a TAB and exactly one character, e.g. "1250\tA" has
        // its TAB at 4 and size 6.
        if (tab == 0 || tab == std::string_view::npos || tab + 2 != line.size())
            continue;
        std::string_view number = line.substr(0, tab);
        while (!number.empty() && number.front() == ' ')
            number.remove_prefix(1);
        while (!number.empty() && number.back() == ' ')
            number.remove_suffix(1);
        // An optional sign is allowed, but a bare sign or an empty number is skipped; after the
        // sign, only digits may remain.
        size_t digits = !number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0;
        if (digits == number.size())
            continue;
        for (; digits < number.size() && number[digits] >= '0' && number[digits] <= '9'; ++digits) {}
        if (digits != number.size())
            continue;
        events->push_back(AxleEvent{leadingInt(number), line[tab + 1]});
    }
    // Finding no block is still a success, with no events.
    return true;
}

} // namespace records
