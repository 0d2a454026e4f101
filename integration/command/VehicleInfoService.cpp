/*
 * Answers a vehicle-information query from the first source that applies. In order these are the
 * result database when enabled, the order file in command file mode, nothing in network control
 * mode, and otherwise the supervision service. Each answer starts from a copy of the form, so
 * fields no source fills come back unchanged. The database, order-file and network-mode branches
 * deliver done asynchronously, and only while the context object still exists.
 */
#include "integration/command/VehicleInfoService.h"
#include "integration/IntegrationLog.h"
#include "integration/command/OrderFile.h"

#include "config/StationSettings.h"
#include "station/state/StationState.h"

#include <QPointer>

VehicleInfoService::VehicleInfoService(ResultDbService *resultDb, StationSupervision *supervision, MessageGate *gate,
                                       std::function<QStringList()> vehicleTypes, QObject *parent)
    : QObject(parent),
      m_resultDb(resultDb),
      m_supervision(supervision),
      m_gate(gate),
      m_vehicleTypes(std::move(vehicleTypes)),
      m_files(QStringLiteral("order file"))
{
}

void VehicleInfoService::answerLater(QObject *context, std::function<void(VehicleInfoAnswer)> done,
                                     VehicleInfoAnswer answer)
{
    // The QPointer drops the answer if the context is destroyed before the queued lambda runs.
    // Queuing also keeps done from running inside queryVehicleInfo when the answer is already
    // known.
    QPointer<QObject> ctx(context);
    QMetaObject::invokeMethod(
        this,
        [ctx, done, answer] {
            if (ctx && done)
                done(answer);
        },
        Qt::QueuedConnection);
}

void VehicleInfoService::queryVehicleInfo(const VehicleForm &form, const StationIdentity &station, bool autoCheck,
                                          QObject *context, std::function<void(VehicleInfoAnswer)> done)
{
    VehicleInfoAnswer answer;
    answer.filled = form;

    // 1. The line's result database, whatever its outcome: the auto check goes on to measure.
    if (m_resultDb && m_resultDb->enabled()) {
        QPointer<QObject> ctx(context);
        // Each fetch fills its own copy of answer. ok is set even when no row is found, so the
        // auto check goes on with the form as given.
        m_resultDb->fetch(form.le_Serialnumber.text, this, [ctx, done, answer](resultdb::Fetched row) mutable {
            answer.ok = true;
            if (row.status == resultdb::Fetched::Status::Found) {
                resultdb::applyFetched(row, answer.filled);
                answer.hasData = true;
            }
            if (ctx && done)
                done(answer);
        });
        // While the database is enabled, the order file and supervision are never consulted,
        // whatever the database returns.
        return;
    }

    // 2. The order file of command file mode.
    if (CommandFileMode) {
        const QString path = orderfile::orderFilePath(StationSettings::stringValue(keys::CommandNetFilePath));
        // The vehicle-type list is read on this thread before posting, so the worker lambda only
        // uses the copy.
        const QStringList types = m_vehicleTypes ? m_vehicleTypes() : QStringList();
        QPointer<MessageGate> gate(m_gate);
        m_files.post<VehicleInfoAnswer>(
            [path, types, answer]() mutable {
                // A missing or unreadable file leaves the copied form unchanged and sets hasData,
                // hasLineCode and ok all false.
                answer.hasData = orderfile::readOrder(path, answer.filled, types, &answer.lineCode);
                answer.hasLineCode = answer.hasData;
                answer.ok = answer.hasData;
                return answer;
            },
            context,
            [gate, autoCheck, done](VehicleInfoAnswer a) {
                // The warning is shown only for a manual query; during the auto check a missing
                // order stays silent.
                if (!a.ok && !autoCheck && gate)
                    gate->information(QStringLiteral("提示"), QStringLiteral("无法正常获取检查指令，请确定检查指令已发出！"));
                if (done)
                    done(a);
            });
        return;
    }

    // 3. In network control mode the host sends the data; nothing to ask here.
    if (NetworkControlMode) {
        // done receives the unchanged form copy, still delivered queued.
        answerLater(context, std::move(done), answer);
        return;
    }

    // 4. The supervision service, by plate and plate type or by serial number.
    const bool byPlate = form.le_plateNo.text.size() > 4 && form.cb_PlateNoType.text.size() == 2;
    const bool bySerial = form.le_Serialnumber.text.size() == 17;
    if (!m_supervision || !(byPlate || bySerial)) {
        if (m_gate)
            m_gate->information(QStringLiteral("提示"),
                                QStringLiteral("号牌号码和号牌类型或检测流水号，必须输入其中一种查询条件！"));
        answerLater(context, std::move(done), answer);
        return;
    }
    QPointer<MessageGate> gate(m_gate);
    m_supervision->queryVehicleRecord(form, station, context, [gate, done, answer](bool ok, VehicleForm filled) mutable {
        if (!ok && gate)
            gate->information(QStringLiteral("提示"), QStringLiteral("无法正常查询车辆登录信息，或不存在外廓尺寸检测项目！"));
        // ok and hasData are set even when the query failed; the failure is only shown to the
        // operator, and filled is whatever the supervision service passed back.
        answer.ok = true;
        answer.hasData = true;
        answer.filled = filled;
        if (done)
            done(answer);
    });
}
