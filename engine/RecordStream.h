#pragma once
// A passage's record file as the recording threads fill it. Opening, appending and ending
// are memory work under a lock held for nothing else, so the engine can start and end a
// record under its shared lock and a scanner can hand over a frame line without waiting
// for the disk. The file is created (header first), written and closed by drain() and
// finish(), outside that lock: by the recording thread as it goes, and by the
// end-of-vehicle work, which needs the outcome, at the end.
#include "engine/RecordFormat.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// How a passage's record ended: whole, or what kept it from being written whole (the
// file and the reason), so that a truncated record is never measured.
struct RecordClosed
{
    bool whole = true;
    QString failure;
};

namespace records {

class RecordStream
{
public:
    RecordStream(const QString &path, QByteArray header);
    // Finishes a stream nobody finished (the station going away); file work.
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    QString path() const { return m_path; }

    // ---- memory work ----------------------------------------------------------------------
    // One piece (a frame line); false once the stream has ended (the piece is dropped).
    bool append(const QByteArray &bytes);
    // No more pieces; the next drain closes the file.
    void end();
    bool ended() const;

    // ---- file work, under no lock but the stream's own file lock --------------------------
    // Creates the file on the first call, writes the pieces appended since and closes the
    // file once the stream has ended. With `wait` false it returns at once when another
    // thread is at the file, leaving the pieces for the next drain.
    void drain(bool wait = true);
    // Ends, drains and closes; how the record came out. Again: the same answer.
    RecordClosed finish();
    bool finished() const { return m_finished.load(); }

    // Pieces that reached the file, and a counter of the recorder's that adds them too.
    long long written() const { return m_written.load(); }
    void setWrittenCounter(std::shared_ptr<std::atomic<long long>> counter) { m_counter = std::move(counter); }

private:
    const QString m_path;

    mutable std::mutex m_lock; // memory only
    QByteArray m_header;       // until the file is created
    QByteArray m_pending;
    int m_pendingPieces = 0;
    bool m_ended = false;

    std::mutex m_fileLock; // the file work: only drainers take it
    RecordFile m_file;
    bool m_started = false;
    RecordClosed m_result;
    std::atomic<bool> m_finished{false};
    std::atomic<long long> m_written{0};
    std::shared_ptr<std::atomic<long long>> m_counter;
};

// The record a recorder is filling and those it ended that are not finished yet. Open,
// close and append are memory work; drain() is the recorder thread's file work, which
// never waits for another thread at a file.
class RecordSlot
{
public:
    RecordSlot();
    // Ends a record still open (left for drain) and starts `path` with its header.
    void open(const QString &path, QByteArray header);
    // Ends the open record and hands it back (null when none is open); drain() finishes it
    // too if nobody else does first.
    std::shared_ptr<RecordStream> close();
    bool isOpen() const;
    // A piece for the open record; false without one.
    bool append(const QByteArray &bytes);
    // Writes what the open and the ended records hold, without waiting, and forgets the
    // ended ones once finished.
    void drain();
    // Pieces that reached a file, over every record of this slot.
    long long written() const { return m_written->load(); }

private:
    mutable std::mutex m_lock; // memory only
    std::shared_ptr<RecordStream> m_open;
    std::vector<std::shared_ptr<RecordStream>> m_ended;
    const std::shared_ptr<std::atomic<long long>> m_written;
};

} // namespace records
