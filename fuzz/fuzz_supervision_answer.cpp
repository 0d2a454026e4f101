// libFuzzer target: the supervision service's answer document (the result string of either
// operation), read through the same calls the station makes: a write notice, the server
// time with the clock setter, and the vehicle query filling a form.
#include "fuzz/FuzzSupport.h"
#include "integration/supervision/SupervisionClient.h"

#include <cstdlib>

namespace {

class CannedTransport : public supervision::SoapTransport
{
public:
    explicit CannedTransport(QByteArray answer) : m_answer(std::move(answer)) {}
    supervision::Reply call(const supervision::Request &) override
    {
        supervision::Reply r;
        r.result = m_answer;
        return r;
    }

private:
    QByteArray m_answer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace supervision;
    fuzz::application();
    CannedTransport transport(fuzz::bytes(data, size));
    const StationIdentity station;

    const WriteOutcome w = writeCall(transport, Request::make(Interface::DimensionResult, station, QStringLiteral("<x/>")));
    if (w.accepted() != (w.text == QLatin1String("1")))
        std::abort();
    (void)w.refusalBoxText();

    const QString time = queryServerTime(transport, Request::make(Interface::ServerTime, station, QString()));
    bool setterCalled = false;
    setClockFromServerTime(time, [&](const QDateTime &t, QString *) {
        // Only a real calendar time ever reaches the clock.
        if (!t.isValid())
            std::abort();
        setterCalled = true;
        return true;
    });
    if (setterCalled && !parseServerTime(time).isValid())
        std::abort();

    VehicleForm form;
    form.le_plateNo.text = QStringLiteral("ABC");
    queryVehicleRecord(transport, Request::make(Interface::VehicleQuery, station, QString()), form);
    return 0;
}
