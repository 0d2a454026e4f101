#include "engine/RecordText.h"
#include "engine/WideVectors.h"

#include <QtAlgorithms>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// GCC and Clang on x86-64 also read plain fields with AVX2 where the processor has it.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define LANE_AVX2_FIELDS 1
#include <immintrin.h>
#else
#define LANE_AVX2_FIELDS 0
#endif
#include <QtEndian>
#include <algorithm>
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

// The eight bytes at p, the first in the lowest byte; readable thanks to the reader's
// padding.
inline uint64_t load8(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

// The bytes of a 64-byte block: bit i of `tabs` is set when byte i is a TAB, of `other`
// when it is neither a TAB nor a digit.
struct ByteClasses
{
    uint64_t tabs;
    uint64_t other;
};

inline ByteClasses classify64(const char *p)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    uint64_t tabs = 0;
    uint64_t plain = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        const __m128i isTab = _mm_cmpeq_epi8(bytes, tab);
        const __m128i value = _mm_sub_epi8(bytes, zero);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(value, nine), value);
        tabs |= uint64_t(uint32_t(_mm_movemask_epi8(isTab))) << (16 * i);
        plain |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_or_si128(isTab, isDigit)))) << (16 * i);
    }
    return {tabs, ~plain};
#else
    uint64_t tabs = 0;
    for (int i = 0; i < 64; ++i)
        tabs |= uint64_t(p[i] == '\t') << i;
    return {tabs, ~uint64_t(0)}; // digits are checked field by field
#endif
}

// How many of the eight bytes at p are decimal digits before the first one that is not
// (8 when all are). A byte's test only depends on itself and the bytes before it, which
// are digits and carry nothing over.
inline int digitRun(const char *p)
{
    const uint64_t w = load8(p);
    constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t zeros = 0x3030303030303030ull;
    const uint64_t other = ((w & high) ^ zeros) | (((w + 0x0606060606060606ull) & high) ^ zeros);
    return other ? int(qCountTrailingZeroBits(quint64(other))) >> 3 : 8;
}

// Value of the 1 to 7 digits at p: the digits are moved to the top of the word, so the
// bytes below read as leading zeros, and combined pairwise.
inline int64_t eightDigitsValue(const char *p, int digits)
{
    uint64_t v = (load8(p) & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - digits));
    v = v * 10 + (v >> 8);
    v = ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
         ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >> 32;
    return int64_t(v);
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

namespace {

// The fields before the TABs at base + tabAt[from .. count): fields of one to seven
// digits eight bytes at a time, all others the general way. Plain: the caller has made
// sure that the fields hold only digits.
template <bool Plain>
void readFields(const char *base, const int32_t *tabAt, int from, int count, int32_t *distances)
{
    const char *field = from == 0 ? base : base + tabAt[from - 1] + 1;
    for (int i = from; i < count; ++i) {
        const char *q = base + tabAt[i];
        const int digits = int(q - field);
        const bool shortNumber = unsigned(digits - 1) < 7u && (Plain || digitRun(field) == digits);
        distances[i] = shortNumber ? int32_t(eightDigitsValue(field, digits)) : intField(field, q);
        field = q + 1;
    }
}

#if LANE_AVX2_FIELDS
bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// Plain fields four at a time, each in a 64-bit lane: the digits moved to the top of the
// lane as in eightDigitsValue, then combined by multiply-adds (digit pairs, pairs of
// pairs, and the two halves). Stops before the first group of four that holds a field
// not of one to seven digits; returns how many fields it read.
__attribute__((target("avx2"))) int readPlainFieldsAvx2(const char *base, const int32_t *tabAt, int count,
                                                        int32_t *distances)
{
    const __m256i digitBits = _mm256_set1_epi8(0x0F);
    const __m256i tenOne = _mm256_set1_epi16(0x010A);        // bytes 10, 1
    const __m256i hundredOne = _mm256_set1_epi32(0x00010064); // words 100, 1
    const __m256i tenThousand = _mm256_set1_epi64x(10000);
    const __m256i lowWords = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
    int i = 0;
    int32_t start = 0;
    for (; i + 4 <= count; i += 4) {
        const int32_t s0 = start;
        const int32_t s1 = tabAt[i] + 1;
        const int32_t s2 = tabAt[i + 1] + 1;
        const int32_t s3 = tabAt[i + 2] + 1;
        const int32_t l0 = s1 - 1 - s0;
        const int32_t l1 = s2 - 1 - s1;
        const int32_t l2 = s3 - 1 - s2;
        const int32_t l3 = tabAt[i + 3] - s3;
        if (!((unsigned(l0 - 1) < 7u) & (unsigned(l1 - 1) < 7u) & (unsigned(l2 - 1) < 7u) & (unsigned(l3 - 1) < 7u)))
            break;
        const __m256i words = _mm256_setr_epi64x(int64_t(load8(base + s0)), int64_t(load8(base + s1)),
                                                 int64_t(load8(base + s2)), int64_t(load8(base + s3)));
        const __m256i shifts = _mm256_setr_epi64x(8 * (8 - l0), 8 * (8 - l1), 8 * (8 - l2), 8 * (8 - l3));
        const __m256i digits = _mm256_sllv_epi64(_mm256_and_si256(words, digitBits), shifts);
        const __m256i pairs = _mm256_maddubs_epi16(digits, tenOne);
        const __m256i quads = _mm256_madd_epi16(pairs, hundredOne);
        const __m256i values = _mm256_add_epi64(_mm256_mul_epu32(quads, tenThousand), _mm256_srli_epi64(quads, 32));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(distances + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(values, lowWords)));
        start = tabAt[i + 3] + 1;
    }
    return i;
}
#endif

} // namespace

LANE_WIDE_VECTORS void parseFrameLine(std::string_view line, FrameLineHead &head, int32_t *distances, int maxDistances)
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
    // The distances. First the TABs, 64 bytes at a time: where each stored distance ends,
    // and how many there are in all. Then each field on its own, so that no field waits
    // for the one before: one to seven digits are read eight bytes at a time, anything
    // else takes the general path.
    const size_t length = size_t(end - p);
    const int want = std::min(maxDistances, kMaxStoredDistances);
    int32_t tabAt[kMaxStoredDistances + 64]; // a block may write up to 64 past `want`
    int found = 0;
    int total = 0;
    uint64_t other = 0;
    for (size_t offset = 0; offset < length; offset += 64) {
        ByteClasses block = classify64(p + offset);
        if (length - offset < 64) {
            const uint64_t inLine = (uint64_t(1) << (length - offset)) - 1;
            block.tabs &= inLine;
            block.other &= inLine;
        }
        other |= block.other;
        uint64_t tabs = block.tabs;
        const int inBlock = qPopulationCount(quint64(tabs));
        total += inBlock;
        if (found < want) {
            // Eight positions at a time whatever the block holds, so the loop does not
            // mispredict on every block; the extra entries are overwritten or unused.
            int32_t *out = tabAt + found;
            for (int k = 0; k < inBlock; k += 8) {
                for (int j = 0; j < 8; ++j) {
                    out[k + j] = int32_t(offset) + int32_t(qCountTrailingZeroBits(quint64(tabs)));
                    tabs &= tabs - 1;
                }
            }
            found += inBlock;
        }
    }
    const int stored = std::min(found, want);
    // Without a byte other than digits and TABs every short field is a plain number.
    if (other == 0) {
        int done = 0;
#if LANE_AVX2_FIELDS
        if (hasAvx2())
            done = readPlainFieldsAvx2(p, tabAt, stored, distances);
#endif
        readFields<true>(p, tabAt, done, stored, distances);
    } else {
        readFields<false>(p, tabAt, 0, stored, distances);
    }
    head.distances = total;
    head.fields += total + 1; // the text after the last TAB is one more field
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
    : m_device(device), m_maxLine(maxLine), m_buffer(maxLine + 65536 + 1 + kLinePadding, '\0')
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
    // One byte stays spare for the line end put after the last line, and the padding
    // after it.
    const size_t room = m_buffer.size() - 1 - kLinePadding - m_end;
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
