#pragma once
// The record files of a passage, both ways: the lines of the side records ("1.rec",
// "0.rec"), the front record ("F.rec", with its axle-event blocks and result lines) and the
// light-curtain record ("Pin.rec"), and the time-stamp text they all share. Every writer
// (the scanners, the light-curtain reader, the lane model) and every reader (the engine,
// the axle evaluation) goes through here, so the format lives in one place.
//
// Lines end in '\n'; a RecordFile opens its file in text mode, so the platform's line end
// is written (CR LF on Windows). Readers accept LF and CR LF.
#include "engine/RecordText.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace records {

// ---- time stamps --------------------------------------------------------------------------

// A time stamp as the records carry it: six significant digits, fixed below one million,
// exponent form with a three-digit exponent from one million up ("1.23457e+006").
QByteArray timeText(double seconds);

// ---- writing -----------------------------------------------------------------------------

// Side record header: side flag, start, end, lateral offset, mounting height, rotate.
struct SideHeader
{
    bool left = false;
    int32_t start = 0;
    int32_t end = 0;
    int32_t lateralOffset = 0;
    int32_t mountingHeight = 0;
    int32_t rotate = 0;
};

// Front record header: start, end, mounting height.
struct FrontHeader
{
    int32_t start = 0;
    int32_t end = 0;
    int32_t mountingHeight = 0;
};

// The first two lines of a side record: the header, then `count` background values (missing
// ones written as 0), each followed by a TAB.
QByteArray sideRecordStart(const SideHeader &header, const std::vector<int32_t> &background);
// The first two lines of a front record.
QByteArray frontRecordStart(const FrontHeader &header, const std::vector<int32_t> &background);

// A frame line is built in three steps: its head, one value per beam, its end.
// Side frame head: side flag, time stamp, position, each followed by a TAB.
void beginSideFrame(QByteArray &line, bool left, double time, int32_t position);
// Front frame head: time stamp and position, each followed by a TAB (no side flag).
void beginFrontFrame(QByteArray &line, double time, int32_t position);
// One value of a per-beam list, followed by its TAB.
inline void appendListValue(QByteArray &line, int64_t value)
{
    line += QByteArray::number(qlonglong(value));
    line += '\t';
}
inline void endLine(QByteArray &line) { line += '\n'; }

// A light-curtain line: time stamp, position, beam text ('1' set, '0' clear); no TAB at
// the end.
QByteArray curtainLine(double time, int32_t position, const QByteArray &beams);

// One wheel event of the axle-distance meter as the front record keeps it.
struct AxleEvent
{
    int32_t position = 0;
    char code = 0;
};
// The block of axle events appended to the front record: "%", one line per event
// (position, TAB, code character), "%".
QByteArray axleEventBlock(const std::vector<AxleEvent> &events);
// The result line appended to the front record after a save: "%" directly followed by the
// record number, then each field preceded by a TAB. Fields are text in the local 8-bit code
// page, as the caller encodes them.
QByteArray resultLine(const QByteArray &recordNumber, const std::vector<QByteArray> &fields);

// A record file being written: opened for writing (truncating, at vehicle entry) or for
// appending (axle events, result line), in text mode. Each write reports whether all its
// bytes went out; a file that could not be opened takes nothing.
// A record file being written. The first write that fails is kept (and nothing is written
// after it), so that a record that could not be written whole is reported when it closes
// instead of being read back later as a shorter passage.
class RecordFile
{
public:
    RecordFile() = default;
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;
    ~RecordFile() { close(); }

    bool create(const QString &path);
    bool openForAppend(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    // False once any write has failed.
    bool write(const QByteArray &bytes);
    // Flushes and closes; false when the record is not whole: a write, the flush or the
    // close failed (the reason in failure()). Closing again returns the same answer.
    bool close();
    bool failed() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString fileName() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }

private:
    void fail(const QString &what);

    QFile m_file;
    QString m_failure;
};

// Appends `bytes` to the record file `path` (the front record's axle events and result
// line); false, with the reason in `error`, when the file cannot be opened or written.
bool appendToRecord(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// ---- reading -----------------------------------------------------------------------------

// The header of a side record: the side, then start, end, offset and height, each taken
// as the decimal integer at the start of its field; rotate from a sixth field, else 0.
// `fields` is the number of fields the header line has.
bool parseSideHeader(std::string_view line, SideHeader *header, int *fields);
// A background line: at most `count` values, each a decimal number truncated to an
// integer (bounded); values the line lacks are 0.
std::vector<int32_t> parseBackground(std::string_view line, int count);

// The axle events of the first block of a front record (the lines between its first two
// "%" lines); false when the file cannot be opened. A file without a block gives none;
// lines in the block that are not a decimal position, a TAB and one character are skipped.
bool readAxleEvents(const QString &path, std::vector<AxleEvent> *events);

} // namespace records
