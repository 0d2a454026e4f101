#include "engine/RecordText.h"

#include <charconv>
#include <cmath>

namespace records {

namespace {

std::string_view skipBlanks(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n'))
        ++i;
    return t.substr(i);
}

} // namespace

namespace {

// leadingInt on [p, q) without building a view; the common case is plain digits.
inline int32_t intField(const char *p, const char *q)
{
    while (p < q && (*p == ' ' || *p == '\r' || *p == '\n'))
        ++p;
    bool negative = false;
    if (p < q && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    for (; p < q && unsigned(*p - '0') < 10u; ++p) {
        if (v <= kValueBound)
            v = v * 10 + (*p - '0');
    }
    if (v > kValueBound)
        v = kValueBound;
    return int32_t(negative ? -v : v);
}

inline const char *nextTab(const char *p, const char *end)
{
    while (p < end && *p != '\t')
        ++p;
    return p;
}

} // namespace


int32_t leadingInt(std::string_view text)
{
    text = skipBlanks(text);
    return intField(text.data(), text.data() + text.size());
}

double leadingDouble(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v,
                                   std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = HUGE_VAL;
    else if (r.ec != std::errc())
        return 0;
    if (std::isnan(v))
        return 0;
    return negative ? -v : v;
}

void parseFrameLine(std::string_view line, FrameLineHead &head, int32_t *distances, int maxDistances)
{
    head = FrameLineHead();
    const char *p = line.data();
    const char *end = p + line.size();
    const char *q = nextTab(p, end);
    head.side = intField(p, q);
    head.fields = 1;
    if (q == end)
        return;
    p = q + 1;
    q = nextTab(p, end);
    head.time = leadingDouble(std::string_view(p, size_t(q - p)));
    ++head.fields;
    if (q == end)
        return;
    p = q + 1;
    q = nextTab(p, end);
    head.position = intField(p, q);
    ++head.fields;
    if (q == end)
        return;
    p = q + 1;
    // The distances: plain digits followed by a TAB in a written record; anything else
    // takes the general path of the field.
    while (true) {
        int64_t v = 0;
        const char *d = p;
        // The byte after the line stops this loop without a bounds check.
        while (unsigned(*d - '0') < 10u && d - p < 8) {
            v = v * 10 + (*d - '0');
            ++d;
        }
        if (*d == '\t' && d > p && d < end) {
            q = d;
        } else {
            q = nextTab(p, end);
            if (q == end) {
                ++head.fields; // the text after the last TAB
                break;
            }
            v = intField(p, q);
        }
        ++head.fields;
        if (head.distances < maxDistances)
            distances[head.distances] = int32_t(v);
        ++head.distances;
        p = q + 1;
    }
}

int splitFields(std::string_view line, std::string_view *fields, int maxFields)
{
    int n = 0;
    size_t from = 0;
    while (true) {
        const size_t tab = line.find('\t', from);
        const size_t to = tab == std::string_view::npos ? line.size() : tab;
        if (n < maxFields)
            fields[n] = line.substr(from, to - from);
        ++n;
        if (tab == std::string_view::npos)
            break;
        from = tab + 1;
    }
    return n;
}

} // namespace records

#include <QIODevice>
#include <cstring>

namespace records {

LineReader::LineReader(QIODevice *device, size_t maxLine)
    : m_device(device), m_maxLine(maxLine), m_buffer(maxLine + 65536 + 1, '\0')
{
}

bool LineReader::fill()
{
    if (m_eof)
        return false;
    if (m_begin > 0) {
        std::memmove(&m_buffer[0], &m_buffer[m_begin], m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // One byte stays spare for the sentinel after the last line.
    const size_t room = m_buffer.size() - 1 - m_end;
    if (room == 0) {
        m_buffer[m_end] = '\n';
        return false;
    }
    const qint64 got = m_device->read(&m_buffer[m_end], qint64(room));
    if (got <= 0) {
        m_eof = true;
        m_buffer[m_end] = '\n';
        return false;
    }
    m_end += size_t(got);
    return true;
}

bool LineReader::next(std::string_view &line, bool &overlong)
{
    overlong = false;
    size_t scanned = m_begin;
    while (true) {
        const void *nl = std::memchr(m_buffer.data() + scanned, '\n', m_end - scanned);
        if (nl) {
            const size_t at = size_t(static_cast<const char *>(nl) - m_buffer.data());
            if (overlong) {
                m_begin = at + 1;
                line = std::string_view();
                return true;
            }
            size_t stop = at;
            if (stop > m_begin && m_buffer[stop - 1] == '\r')
                --stop;
            line = std::string_view(m_buffer.data() + m_begin, stop - m_begin);
            m_begin = at + 1;
            if (line.size() > m_maxLine) {
                overlong = true;
                line = std::string_view();
            }
            return true;
        }
        if (m_end - m_begin > m_maxLine) {
            // Too long to be a record line: drop what is buffered and skip to the line end.
            overlong = true;
            m_begin = m_end;
        }
        scanned = m_end - m_begin; // offset after a refill moves the text to the front
        if (!fill()) {
            if (m_end == m_begin && !overlong)
                return false;
            if (overlong) {
                m_begin = m_end;
                line = std::string_view();
                return true;
            }
            size_t stop = m_end;
            if (stop > m_begin && m_buffer[stop - 1] == '\r')
                --stop;
            line = std::string_view(m_buffer.data() + m_begin, stop - m_begin);
            m_begin = m_end;
            return true;
        }
        scanned = m_begin + scanned;
    }
}

} // namespace records
