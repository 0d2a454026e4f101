#pragma once
// Number parsing for record lines: forgiving in the way the stored format needs (a field
// is read from its start, junk after the number is ignored, junk alone reads 0), and
// bounded so that no value from a file can overflow later arithmetic.
#include <cstdint>
#include <string>
#include <string_view>

namespace records {

// Bound for positions, offsets and heights read from a file: 100 km either way keeps
// every sum and difference of two values well inside 32 bits.
inline constexpr int32_t kValueBound = 100000000;

// Leading decimal integer ("12abc" gives 12, "abc" 0), clamped to +-kValueBound.
int32_t leadingInt(std::string_view text);
// Decimal floating-point number, exponent form included; 0 when there is none.
double leadingDouble(std::string_view text);
// Truncation of a double to an integer that never overflows (NaN gives 0).
inline int64_t truncClamped(double value, double bound = 2e9)
{
    if (!(value == value))
        return 0;
    if (value > bound)
        return int64_t(bound);
    if (value < -bound)
        return -int64_t(bound);
    return int64_t(value);
}

// The leading fields of a frame line and how many fields it has.
struct FrameLineHead
{
    int32_t side = 0;
    double time = 0;
    int32_t position = 0;
    int fields = 0;     // fields of the line, the text after the last TAB included
    int distances = 0;  // fields 3 ... fields-2 (the last field is never a distance)
};

// No frame line stores more distances than a scanner has beams.
inline constexpr int kMaxStoredDistances = 529;

// Parses a frame line "side TAB time TAB position TAB d TAB d TAB ...": the first
// maxDistances (at most kMaxStoredDistances) distances are stored (leadingInt semantics),
// the others only counted.
// The kLinePadding bytes after the line must be readable (LineReader guarantees it).
void parseFrameLine(std::string_view line, FrameLineHead &head, int32_t *distances, int maxDistances);

// Splits a line at every TAB into at most maxFields views; the text after the last TAB
// is one more field. Returns the number of fields the line really has (may exceed
// maxFields; the extra ones are not stored).
int splitFields(std::string_view line, std::string_view *fields, int maxFields);

} // namespace records

class QIODevice;

namespace records {

// Bytes after the end of every line LineReader returns that can be read (never part of
// the line): the frame-line parser looks for TABs 64 bytes at a time.
inline constexpr size_t kLinePadding = 64;

// Reads a record file line by line with a bounded buffer. Accepts LF and CR LF. A line
// longer than maxLine bytes (no record line comes near it) is reported as overlong and
// its text dropped, so a binary or damaged file costs neither memory nor time.
class LineReader
{
public:
    explicit LineReader(QIODevice *device, size_t maxLine = 65536);
    // False at the end of the input. The kLinePadding bytes after a returned line are
    // always readable.
    bool next(std::string_view &line, bool &overlong);

private:
    bool fill();

    QIODevice *m_device;
    size_t m_maxLine;
    std::string m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_eof = false;
};

} // namespace records
