#pragma once
// vmeasure live … --form FILE --store [--replace]: every completed passage is finished as
// the station's window finishes it (axle distances, measured values by category, curb
// mass, judgement) on a copy of the form file and stored. The form's vehicle type gives
// the engine its category and light-curtain flag; an empty record number is made by the
// daily counter.
#include "station/form/VehicleForm.h"
#include "station/judgement/Judgement.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"
#include "station/store/MeasurementStore.h"
#include "station/types/MeasuringItems.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <memory>
#include <string>

class Dimensor;
class LaneDevices;
class ConsoleMessages;

class LiveStore : public QObject
{
    Q_OBJECT
public:
    struct Args
    {
        QString form;
        bool store = false;
        bool replace = false;
        // Takes --form FILE, --store and --replace at args[i] (moving i past a value).
        bool take(const QStringList &args, int &i);
    };

    // Null with `error` when the form cannot be read or the database opened. Made before
    // anything else listens to the engine, so a passage is stored before it counts as done.
    static std::unique_ptr<LiveStore> create(const Args &args, Dimensor &engine, LaneDevices &lane,
                                             QString *error);
    ~LiveStore() override;

    // Before each passage: a fresh form, its record number, the meters armed.
    void startMeasure();
    // The last passage's completion and save, for the tool's output.
    QJsonObject lastResult() const { return m_last; }
    QString lastText() const;

private:
    LiveStore(const Args &args, Dimensor &engine, LaneDevices &lane);
    void complete(int length, int width, int height, int leftfender, int rightfender,
                  int cargoboxwidth, int cargoboxlength, const std::string &imagename);

    Args m_args;
    Dimensor &m_engine;
    LaneDevices &m_lane;
    VehicleForm m_template;
    VehicleForm m_form;
    MeasuringItems m_items;
    AxleMeterReader m_axle;
    WeightReader m_weight;
    std::unique_ptr<ConsoleMessages> m_messages;
    QJsonObject m_last;
    SaveOutcome m_lastSave;
};
