/*
 * Buffers a record file's bytes in memory and writes them out on a later drain, so that callers of
 * append never wait on the disk. Append collects pieces under one lock, and drain writes them
 * under a separate file lock. The header is written when drain first creates the file; once end
 * has been called, the next drain writes the remaining bytes, closes the file and keeps its
 * result. RecordSlot holds the one open stream, ends it when a new one opens or on close, and
 * keeps ended streams until a drain sees them finished.
 */
#include "engine/RecordStream.h"

#include <utility>

namespace records {

RecordStream::RecordStream(const QString &path, QByteArray header) : m_path(path), m_header(std::move(header)) {}

RecordStream::~RecordStream()
{
    finish();
}

bool RecordStream::append(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // After end, appends are refused, so nothing can arrive after the bytes of the final drain.
    if (m_ended)
        return false;
    m_pending += bytes;
    ++m_pendingPieces;
    return true;
}

void RecordStream::end()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ended = true;
}

bool RecordStream::ended() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ended;
}

void RecordStream::drain(bool wait)
{
    std::unique_lock<std::mutex> file(m_fileLock, std::defer_lock);
    if (wait)
        file.lock();
    else if (!file.try_lock())
        return;
    if (m_finished)
        return;
    QByteArray header;
    QByteArray bytes;
    int pieces = 0;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started)
            header = std::exchange(m_header, QByteArray());
        bytes = std::exchange(m_pending, QByteArray());
        pieces = std::exchange(m_pendingPieces, 0);
        ended = m_ended;
    }
    if (!m_started) {
        m_started = true;
        // A record that cannot be created stays the failure its close reports.
        if (m_file.create(m_path))
            m_file.write(header);
    }
    // Only pieces actually written are counted; after a failed write the RecordFile refuses
    // everything else, so the count stops there.
    if (pieces > 0 && m_file.write(bytes)) {
        m_written += pieces;
        if (m_counter)
            *m_counter += pieces;
    }
    // `ended` is read under the same lock as the bytes, so everything appended before end goes out
    // in this last write before the close.
    if (ended) {
        m_result.whole = m_file.close();
        m_result.failure = m_file.failure();
        m_finished = true;
    }
}

RecordClosed RecordStream::finish()
{
    end();
    drain(true);
    std::lock_guard<std::mutex> file(m_fileLock);
    return m_result;
}

RecordSlot::RecordSlot() : m_written(std::make_shared<std::atomic<long long>>(0)) {}

void RecordSlot::open(const QString &path, QByteArray header)
{
    auto stream = std::make_shared<RecordStream>(path, std::move(header));
    stream->setWrittenCounter(m_written);
    std::lock_guard<std::mutex> lock(m_lock);
    // The replaced stream is ended but not drained here; it waits in the ended list until a drain
    // has finished it.
    if (m_open) {
        m_open->end();
        m_ended.push_back(std::move(m_open));
    }
    m_open = std::move(stream);
}

std::shared_ptr<RecordStream> RecordSlot::close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open)
        return nullptr;
    m_open->end();
    m_ended.push_back(m_open);
    return std::exchange(m_open, nullptr);
}

bool RecordSlot::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open != nullptr;
}

bool RecordSlot::append(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open && m_open->append(bytes);
}

void RecordSlot::drain()
{
    std::vector<std::shared_ptr<RecordStream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        streams = m_ended;
        if (m_open)
            streams.push_back(m_open);
    }
    // Drains run outside the slot lock, so appends to the open stream are not held up by disk
    // writes.
    for (const auto &s : streams)
        s->drain(false);
    std::vector<std::shared_ptr<RecordStream>> done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_ended.begin(); it != m_ended.end();) {
            if ((*it)->finished()) {
                done.push_back(std::move(*it));
                it = m_ended.erase(it);
            } else {
                ++it;
            }
        }
    }
    // `done` and `streams` go here, outside the lock: a finished stream's end is memory only.
}

} // namespace records
