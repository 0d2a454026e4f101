/*
 * Turns C escape sequences in a string into the characters they stand for. It copies the text
 * character by character. A backslash is matched first against a table of single-letter escapes,
 * then read as a hexadecimal or octal number. Any other backslash is kept as written.
 */
#include "platform/CEscapes.h"

namespace platform {
namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= '0' && u <= '9')
        d = u - '0';
    else if (u >= 'a' && u <= 'f')
        d = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        d = u - 'A' + 10;
    return d < base ? d : -1;
}

} // namespace

QString unescapeC(const QString &s)
{
    // Without a backslash the input comes back unchanged, with no copy built.
    if (!s.contains(QLatin1Char('\\')))
        return s;
    // Pairs of escape letter and resulting character. The literal is split so the two question
    // marks never form a trigraph.
    static const char simple[] = "a\ab\bf\fn\nr\rt\tv\v\"\"?" "?''\\\\";
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const char16_t n = s.at(i + 1).unicode();
        bool done = false;
        for (const char *p = simple; *p; p += 2) {
            if (n == char16_t(p[0])) {
                out += QLatin1Char(p[1]);
                ++i;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        const bool hex = n == 'x';
        const int base = hex ? 16 : 8;
        qsizetype j = i + (hex ? 2 : 1);
        uint code = 0;
        int digits = 0;
        // Digits are read until the first non-digit, with no count limit: "\1012" is one octal
        // code, 522 (U+020A).
        for (; j < s.size(); ++j) {
            const int d = digitValue(s.at(j), base);
            if (d < 0)
                break;
            // Once the value passes 0x10FFFF it stops growing, which avoids overflow while the
            // remaining digits are still consumed.
            if (code <= 0x10FFFF) // keep consuming digits, stop growing
                code = code * uint(base) + uint(d);
            ++digits;
        }
        if (digits == 0) {
            // This also covers "\x" with no hex digits, and "\8" or "\9".
            out += c; // no escape: the backslash stays, the next character follows
            continue;
        }
        // Codes beyond the Unicode range become U+FFFD.
        const char32_t ucs4 = code <= 0x10FFFF ? char32_t(code)
                                                : char32_t(QChar::ReplacementCharacter);
        out += QString::fromUcs4(&ucs4, 1);
        i = j - 1;
    }
    return out;
}

} // namespace platform
