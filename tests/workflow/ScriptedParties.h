#pragma once
// The workflow's outside world as a test scripts it: devices whose state the test sets,
// and outside parties that record what they were asked and answer when the test says so.
#include "engine/Dimensor.h"
#include "platform/HandOver.h"
#include "engine/PassageResult.h"
#include "integration/StationServices.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// The lane's devices as the engine sees them, moved by the test.
class ScriptedLane : public DeviceOperations
{
public:
    explicit ScriptedLane(Dimensor &engine) : m_engine(engine) {}

    bool startSucceeds = true;
    bool loadSucceeds = true;
    // Set on the engine's device thread by start, shut-down and background work, read by
    // the test on its own.
    std::atomic<int> st{1};
    int startMeasurementCalls = 0;
    int stopMeasurementCalls = 0;
    std::atomic<int> shutDownCalls{0};
    // Called first by the start and the shut-down, on the engine's device thread: a test
    // holds a device there as a scanner that answers late.
    std::function<void()> hold;
    // The light curtain's configuration (0 working), on the engine's device thread.
    std::function<int()> curtainInit;
    std::atomic<int> curtainInitCalls{0};

    bool startSystem() override
    {
        if (hold)
            hold();
        if (!startSucceeds) {
            m_engine.setDevicePresence(false, true, false, false);
            m_engine.setStartFailure(QStringLiteral("右侧雷达无法连接，前置雷达无法连接"));
            m_engine.setStatus(4);
            st = 4;
            return false;
        }
        m_engine.setDevicePresence(false, true, true, true);
        st = 3;
        m_engine.setStatus(3);
        return true;
    }
    bool shutDown() override
    {
        if (hold)
            hold();
        ++shutDownCalls;
        st = 1;
        return true;
    }
    int state() override
    {
        m_engine.setStatus(st);
        return st;
    }
    bool buildBackground() override
    {
        if (st == 3)
            st = 5;
        return true;
    }
    bool loadBackgrounds() override
    {
        st = loadSucceeds ? 6 : 7;
        return loadSucceeds;
    }
    bool startMeasurement() override
    {
        ++startMeasurementCalls;
        if (st != 6 && st != 8 && st != 9)
            return false;
        st = 9;
        return true;
    }
    bool stopMeasurement() override
    {
        ++stopMeasurementCalls;
        if (st != 6 && st != 8)
            return false;
        st = 8;
        return true;
    }
    void applyCalibration(CalibrationItem, int, int) override {}
    int initialiseLightCurtain() override
    {
        ++curtainInitCalls;
        return curtainInit ? curtainInit() : 0;
    }
    ScanMailbox *latestScans(int) override { return nullptr; }
    int frontReportedDistance() const override { return 0; }

private:
    Dimensor &m_engine;
};

class RecordingLed : public LedBoard
{
public:
    Kind boardKind = Kind::None;
    QStringList calls;
    Kind kind() const override { return boardKind; }
    void greet() override { calls << "greet"; }
    void showAwaitingOrder(const QString &plate) override { calls << "awaiting " + plate; }
    void showControlSpeed(const QString &plate) override { calls << "speed " + plate; }
    void showOverSpeed() override { calls << "overspeed"; }
    void showResult(const QString &verdictLine, const QString &summary) override
    {
        calls << "result " + verdictLine + "|" + summary;
    }
    void farewell(bool networkControlMode, QObject *context, std::function<void()> done) override
    {
        calls << QStringLiteral("farewell %1").arg(networkControlMode);
        handover::post(context, std::move(done));
    }
};

class RecordingCameras : public CameraService
{
public:
    QList<int> captured;
    void connectCameras() override {}
    void captureSnapshot(int n) override { captured << n; }
};

// Holds each answer until the test releases it.
class ScriptedSupervision : public SupervisionService
{
public:
    bool reportingOn = false;
    QList<std::function<void()>> pending;
    QStringList asked;
    QStringList lineCodes; // the station's lane code each notice carried
    bool answer = true;

    bool reporting() const override { return reportingOn; }
    void synchroniseClock(const StationIdentity &, QObject *context, std::function<void()> done) override
    {
        asked << "clock";
        hold(context, [done] { done(); });
    }
    void notifyInspectionStart(const VehicleForm &form, const StationIdentity &station, QObject *context,
                               std::function<void(bool)> done) override
    {
        asked << "start " + form.le_plateNo.text;
        lineCodes << station.linecode;
        hold(context, [this, done] { done(answer); });
    }
    void notifyPhoto(const VehicleForm &, const StationIdentity &station, const QString &kind, QObject *context,
                     std::function<void(bool)> done) override
    {
        asked << "photo " + kind;
        lineCodes << station.linecode;
        hold(context, [this, done] { done(answer); });
    }
    // Releases every held answer (queued, as a real service answers).
    void releaseAll()
    {
        const auto answers = pending;
        pending.clear();
        for (const auto &a : answers)
            a();
    }
    bool autoRelease = true;

private:
    void hold(QObject *context, std::function<void()> f)
    {
        if (autoRelease)
            handover::post(context, std::move(f));
        else
            pending << [context, f] { handover::post(context, f); };
    }
};

class ScriptedVehicleInfo : public VehicleInfoSource
{
public:
    VehicleInfoAnswer answer;
    int asked = 0;
    void queryVehicleInfo(const VehicleForm &form, const StationIdentity &, bool, QObject *context,
                          std::function<void(VehicleInfoAnswer)> done) override
    {
        ++asked;
        VehicleInfoAnswer a = answer;
        if (!a.hasData)
            a.filled = form;
        handover::post(context, [done, a] { done(a); });
    }
};

class RecordingReporter : public RecordReporter
{
public:
    int stored = 0;
    void recordStored(const VehicleForm &, const StationIdentity &, bool, const QDateTime &) override { ++stored; }
};

// One station's scripted parties, made as its services; the test keeps a pointer to each.
struct ScriptedParties
{
    RecordingLed *led = nullptr;
    RecordingCameras *cameras = nullptr;
    ScriptedSupervision *supervision = nullptr;
    ScriptedVehicleInfo *vehicleInfo = nullptr;
    RecordingReporter *reporter = nullptr;

    StationServices makeServices(bool reporting)
    {
        StationServices services;
        auto l = std::make_unique<RecordingLed>();
        led = l.get();
        services.led = std::move(l);
        auto c = std::make_unique<RecordingCameras>();
        cameras = c.get();
        services.cameras = std::move(c);
        auto s = std::make_unique<ScriptedSupervision>();
        supervision = s.get();
        supervision->reportingOn = reporting;
        services.supervision = std::move(s);
        auto v = std::make_unique<ScriptedVehicleInfo>();
        vehicleInfo = v.get();
        services.vehicleInfo = std::move(v);
        auto r = std::make_unique<RecordingReporter>();
        reporter = r.get();
        services.reporter = std::move(r);
        return services;
    }
};

// A completed passage as the engine hands it over.
inline PassageResult passage(int length = 10050, int width = 2490, int height = 3610)
{
    PassageResult r;
    r.length = length;
    r.width = width;
    r.height = height;
    r.leftBoard = 600;
    r.rightBoard = 610;
    r.cargoBoxWidth = 2300;
    r.cargoBoxLength = 6000;
    r.imageName = "{abc}";
    r.recordBase = "Datas//0//R20260101_120000$";
    return r;
}

