/*
 * Runs result-database reads on the service's worker with a deadline taken from the current
 * configuration, and turns failed reads and writes into critical boxes through the message gate.
 */
#include "integration/resultdb/ResultDbService.h"

using namespace resultdb;

namespace {
const QString kUnreachable = QStringLiteral("无法连接远程数据库，请通知管理员！");
} // namespace

ResultDbService::ResultDbService(std::function<Config()> config, MessageGate *gate, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_gate(gate), m_worker(QStringLiteral("resultdb"))
{
}

int ResultDbService::deadlineMs() const
{
    // A backstop behind the driver's own time-outs: connecting, then the statement.
    const Config c = m_config();
    // With the default 10 and 30 seconds this gives (10 + 60 + 5) × 1000 = 75000 ms; the
    // configuration is read anew at each call.
    return (c.connectTimeout + 2 * c.callTimeout + 5) * 1000;
}

void ResultDbService::fetch(const QString &serial, QObject *context, std::function<void(Fetched)> done)
{
    // This is delivered when the worker misses the deadline; it counts as ConnectFailed, so it
    // raises the unreachable box.
    Fetched timedOut;
    timedOut.status = Fetched::Status::ConnectFailed;
    timedOut.error = QStringLiteral("数据库无响应");
    run<Fetched>(
        [serial](const Config &c) { return resultdb::fetch(c, serial); }, this,
        [this, context = QPointer<QObject>(context), done](Fetched row) {
            if (m_gate) {
                if (row.status == Fetched::Status::ConnectFailed)
                    m_gate->critical(kUnreachable, row.error);
                else if (row.status == Fetched::Status::QueryFailed)
                    m_gate->critical(QStringLiteral("读入检测数据"), row.error);
            }
            // The boxes are shown even when the context is gone; only done is skipped then.
            if (context && done)
                done(row);
        },
        timedOut);
}

void ResultDbService::showWriteBox(const WriteResult &w)
{
    if (!m_gate)
        return;
    if (w.status == WriteResult::Status::ConnectFailed)
        m_gate->critical(kUnreachable, w.error);
    else if (w.status == WriteResult::Status::StatementFailed)
        m_gate->critical(QStringLiteral("保存数据"), w.error);
}
