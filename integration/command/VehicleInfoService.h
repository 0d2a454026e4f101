#pragma once
// The vehicle-information command ("获取信息", QueryVehicleInfo): the form's vehicle fields
// from the result database when the line has one, else from the order file in command
// file mode, else (outside network control mode) from the supervision service. Every
// source is read off the GUI thread; the answer comes back queued.
#include "integration/MessageGate.h"
#include "integration/PeerWorker.h"
#include "integration/StationServices.h"
#include "integration/resultdb/ResultDbService.h"
#include "integration/supervision/StationSupervision.h"

#include <QObject>
#include <functional>

class VehicleInfoService : public QObject, public VehicleInfoSource
{
public:
    // `resultDb` and `supervision` may be null (that source is never used). `vehicleTypes`
    // gives cb_VehicleType's entries for the order file's "车辆类型".
    VehicleInfoService(ResultDbService *resultDb, StationSupervision *supervision, MessageGate *gate,
                       std::function<QStringList()> vehicleTypes, QObject *parent = nullptr);

    void queryVehicleInfo(const VehicleForm &form, const StationIdentity &station, bool autoCheck, QObject *context,
                          std::function<void(VehicleInfoAnswer)> done) override;

private:
    void answerLater(QObject *context, std::function<void(VehicleInfoAnswer)> done, VehicleInfoAnswer answer);

    ResultDbService *m_resultDb;
    StationSupervision *m_supervision;
    MessageGate *m_gate;
    std::function<QStringList()> m_vehicleTypes;
    PeerWorker m_files;
};
