#include "tools/vmeasure/LiveStore.h"

#include "tools/vmeasure/FormFile.h"

#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "engine/Dimensor.h"
#include "station/database/StationDatabase.h"
#include "station/form/FormJson.h"
#include "station/form/MeasuredValues.h"
#include "station/meters/AxleEvaluation.h"
#include "station/state/RecordCounter.h"
#include "station/state/StationState.h"

#include <QJsonArray>
#include <cstdio>

bool LiveStore::Args::take(const QStringList &args, int &i)
{
    if (args[i] == QLatin1String("--store"))
        store = true;
    else if (args[i] == QLatin1String("--replace"))
        replace = true;
    else if (args[i] == QLatin1String("--form") && i + 1 < args.size())
        form = args[++i];
    else
        return false;
    return true;
}

std::unique_ptr<LiveStore> LiveStore::create(const Args &args, Dimensor &engine, LaneDevices &lane,
                                             QString *error)
{
    if (!args.store)
        return nullptr;
    if (args.form.isEmpty()) {
        *error = QStringLiteral("--store needs --form FILE");
        return nullptr;
    }
    std::unique_ptr<LiveStore> s(new LiveStore(args, engine, lane));
    if (!loadFormFile(args.form, &s->m_template, error))
        return nullptr;
    if (!StationDatabase::open([error](const QString &, const QString &text) { *error = text; }))
        return nullptr;
    return s;
}

LiveStore::LiveStore(const Args &args, Dimensor &engine, LaneDevices &lane)
    : m_args(args), m_engine(engine), m_lane(lane), m_messages(std::make_unique<ConsoleMessages>(args.replace))
{
    // The axle letters are placed where the vehicle is at that moment: the front scanner's
    // distance, or the distance sensor's through the side scanner when there is no front one.
    m_axle.setPositionSource([this] {
        return m_engine.frontPresent() ? m_lane.front().currentPosition() : m_lane.left().currentPosition();
    });
    auto status = [](const QString &text) { std::fprintf(stderr, "vmeasure live: %s\n", text.toUtf8().constData()); };
    connect(&m_axle, &MeterPort::statusText, this, status);
    connect(&m_weight, &MeterPort::statusText, this, status);
    connect(&m_weight, &WeightReader::weightChanged, this, [this](const QString &w) { m_form.edit_Weight.text = w; });
    m_items.openMeters(&m_axle, &m_weight);
    connect(&engine, &Dimensor::ScanComplete, this, &LiveStore::complete);
}

LiveStore::~LiveStore()
{
    StationDatabase::close();
}

void LiveStore::startMeasure()
{
    m_form = m_template;
    m_form.edit_Weight.text = m_weight.reading();
    m_last = QJsonObject();
    // The type's rules on a scratch copy: the category and light curtain count here, while
    // the declared values of the form file stay as given.
    VehicleForm scratch = m_form;
    m_items.VehicleTypeChange(m_form.cb_VehicleType.text, scratch, &m_engine);
    m_form.category = scratch.category;
    if (m_form.le_Serialnumber.text.trimmed().isEmpty()) {
        QString dept, linecode;
        store::readStationSetting(&dept, &linecode);
        m_form.le_Serialnumber.text = RecordCounter::nextRecordNumber(linecode);
    }
    m_axle.clearEvents();
    if (m_items.measureAxisDistance())
        m_axle.startMeasure();
}

void LiveStore::complete(int length, int width, int height, int leftfender, int rightfender,
                         int cargoboxwidth, int cargoboxlength, const std::string &imagename)
{
    VehicleForm &f = m_form;
    m_last = QJsonObject{{QStringLiteral("stored"), false}};
    if (length < 1)
        return; // nothing measured: nothing to store
    f.imageName = QString::fromStdString(imagename);
    f.recordBase = QString::fromLocal8Bit(m_engine.recordBase().c_str());
    AxleEvaluation axles;
    if (m_items.measureAxisDistance())
        axles = evaluateAxleDistances(f, &m_axle, AxleEvaluationInput::fromSettings(f, m_engine.kingpinPosition()));

    const ScanValues values{length, width, height, leftfender, rightfender, cargoboxwidth, cargoboxlength};
    measuredvalues::show(f, values,
                         measuredvalues::shownLength(length, f.category, m_engine.lightCurtainLength(),
                                                     m_engine.frontReferencedLength()));
    if (m_items.measureWeight())
        GetWeight(f, &m_weight);

    const ResultVerdicts verdicts = judgement::judge(f, JudgementSwitches::fromSettings());
    SaveOptions options = SaveOptions::fromStation(m_messages.get());
    options.networkControlMode = false; // the clash is answered by --replace
    options.worker = f.le_surveyor.text;
    m_lastSave = savedata(f, options);
    m_last = saveJson(m_lastSave, f);
    m_last[QStringLiteral("verdicts")] = verdictsJson(verdicts);
    m_last[QStringLiteral("form")] = formjson::toJson(f);
    QJsonArray wheels;
    for (int e : axles.wheelsA)
        wheels.append(e);
    m_last[QStringLiteral("wheels")] = wheels;
}

QString LiveStore::lastText() const
{
    if (m_last.isEmpty())
        return QString();
    const QJsonObject form = m_last.value(QStringLiteral("form")).toObject();
    return QStringLiteral("%1: %2\n")
        .arg(m_last.value(QStringLiteral("recordNumber")).toString(), form.value(QStringLiteral("lb_InfoLabel")).toString());
}
