#pragma once
// vmeasure live … --form FILE --store [--replace]: every passage is measured by the
// station's own workflow as its host would drive it: a new measurement, the form file's
// vehicle brought in as an order brings it (the type's rules, then the declared values),
// start measuring, and after a completed passage the weight taken and the record saved.
// An empty record number in the file is made by the daily counter.
#include "integration/StationServices.h"
#include "station/form/VehicleForm.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <memory>

class MeasuringWorkflow;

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

    // Null with `error` when the form cannot be read or the database opened.
    static std::unique_ptr<LiveStore> create(const Args &args, QString *error);
    ~LiveStore() override;

    // The vehicle-information source the workflow is built with: it answers with the form
    // file's vehicle.
    std::unique_ptr<VehicleInfoSource> vehicleInfoSource();
    // The workflow that measures; before the first passage.
    void attach(MeasuringWorkflow *workflow);

    // Before each passage: a new measurement with the form file's vehicle, waiting (events
    // flowing) until the workflow has taken it; false when the workflow refused it.
    bool prepare(int timeoutMs);
    // After the passage: for a completed one the weight as the operator takes it and the
    // workflow's save.
    void finish();
    // The last passage's completion and save, for the tool's output.
    QJsonObject lastResult() const { return m_last; }
    QString lastText() const;

private:
    explicit LiveStore(const Args &args);

    Args m_args;
    VehicleForm m_template;
    MeasuringWorkflow *m_flow = nullptr;
    int m_answered = 0;
    int m_passages = 0; // passages the workflow had ended when this one was prepared
    QJsonObject m_last;
};
