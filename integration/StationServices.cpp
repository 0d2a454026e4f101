/*
 * Implements the Null services and the filling of empty slots. Each Null answer is posted through
 * answerLater, never called in place, which keeps done out of the call that asked. They answer as
 * absent: false for notices, the unchanged form for vehicle information, and a plain done for the
 * clock and the farewell.
 */
#include "integration/StationServices.h"
#include "platform/HandOver.h"

#include <QMetaObject>
#include <QPointer>

namespace {

// Runs `f` on the context's thread after the current call has returned; dropped when the
// context is gone by then.
template <typename F>
void answerLater(QObject *context, F f)
{
    handover::post(context, std::move(f));
}

} // namespace

void NullLedBoard::farewell(bool, QObject *context, std::function<void()> done)
{
    answerLater(context, std::move(done));
}

void NullSupervisionService::synchroniseClock(const StationIdentity &, QObject *context,
                                              std::function<void()> done)
{
    answerLater(context, std::move(done));
}

void NullSupervisionService::notifyInspectionStart(const VehicleForm &, const StationIdentity &,
                                                   QObject *context, std::function<void(bool)> done)
{
    answerLater(context, [done = std::move(done)] { done(false); });
}

void NullSupervisionService::notifyPhoto(const VehicleForm &, const StationIdentity &, const QString &,
                                         QObject *context, std::function<void(bool)> done)
{
    answerLater(context, [done = std::move(done)] { done(false); });
}

void NullVehicleInfoSource::queryVehicleInfo(const VehicleForm &form, const StationIdentity &, bool,
                                             QObject *context,
                                             std::function<void(VehicleInfoAnswer)> done)
{
    // ok and hasData keep their false defaults, so the caller applies nothing; filled is the asked
    // form handed back.
    VehicleInfoAnswer answer;
    answer.filled = form;
    answerLater(context, [done = std::move(done), answer] { done(answer); });
}

// Fills only the empty slots; parts already installed stay, so this can run after the real
// services are installed.
void StationServices::fillMissing()
{
    if (!led)
        led = std::make_unique<NullLedBoard>();
    if (!cameras)
        cameras = std::make_unique<NullCameraService>();
    if (!supervision)
        supervision = std::make_unique<NullSupervisionService>();
    if (!vehicleInfo)
        vehicleInfo = std::make_unique<NullVehicleInfoSource>();
    if (!reporter)
        reporter = std::make_unique<NullRecordReporter>();
}
