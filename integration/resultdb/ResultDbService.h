#pragma once
// The result database as the station uses it: every operation on the database's own
// worker thread in the order asked, the configuration read afresh for each, the answer
// queued back on the GUI thread, and the database's boxes through the message gate (in
// every mode: the operator must learn that the line's database is out of reach).
#include "integration/MessageGate.h"
#include "integration/PeerWorker.h"
#include "integration/resultdb/ResultDatabase.h"

#include <QObject>
#include <functional>

class ResultDbService : public QObject
{
public:
    // `config` gives the configuration for each operation (Config::fromStation on a station).
    ResultDbService(std::function<resultdb::Config()> config, MessageGate *gate, QObject *parent = nullptr);

    resultdb::Config config() const { return m_config(); }
    bool enabled() const { return m_config().enabled(); }

    // Reads the row of `serial`; `done(row)` after the boxes of a failed read are posted.
    void fetch(const QString &serial, QObject *context, std::function<void(resultdb::Fetched)> done);

    // Runs `job` on the worker with the configuration of the moment, in order.
    template <typename R>
    void run(std::function<R(const resultdb::Config &)> job, QObject *context, std::function<void(R)> done,
             R onTimeout)
    {
        auto config = m_config;
        m_worker.post<R>([config, job] { return job(config()); }, context, std::move(done), deadlineMs(), onTimeout);
    }

    // The box of a failed write.
    void showWriteBox(const resultdb::WriteResult &w);
    int deadlineMs() const;

private:
    std::function<resultdb::Config()> m_config;
    MessageGate *m_gate;
    PeerWorker m_worker;
};
