#pragma once
// The station's outside parties beside the lane: the supervision web service where the
// station's "V1.0/Endpoint" points (a loopback address; 127.0.0.1:9080 otherwise) and the
// station host of the command channel on the station's "V1.0/ServerIP":"V1.0/ServerPort".
// Scenario lines starting with "supervision" or "host" go to them; each logs to a
// JSON-lines file in the runtime folder.
#include "tools/lanesim/CommandHostEmulator.h"
#include "tools/lanesim/Runtime.h"
#include "tools/lanesim/SupervisionEmulator.h"

#include <functional>
#include <memory>

namespace lanesim {

class StationPeers
{
public:
    explicit StationPeers(const RuntimePaths &paths);
    // A peer that cannot bind is reported and left out; the lane runs without it.
    void start();
    static bool handles(const QString &word);
    bool command(const QStringList &words, QString *error, std::function<void()> resume, bool *async);

    SupervisionEmulator *supervision() const { return m_supervision.get(); }
    CommandHostEmulator *host() const { return m_host.get(); }

private:
    RuntimePaths m_paths;
    std::unique_ptr<SupervisionEmulator> m_supervision;
    std::unique_ptr<CommandHostEmulator> m_host;
};

} // namespace lanesim
