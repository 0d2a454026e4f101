/*
 * Drives the station's MeasuringWorkflow once per passage from a form file and saves each
 * completed passage to the station database. create reads the form and opens the database.
 * vehicleInfoSource gives the workflow a FormFileSource that answers every vehicle query with that
 * form. After attach, prepare runs before each passage and finish after it. The source and prepare
 * share m_answered: each queued answer adds one, and prepare waits for that count to grow.
 */
#include "tools/vmeasure/LiveStore.h"

#include "tools/vmeasure/FormFile.h"

#include "station/database/StationDatabase.h"
#include "station/form/FormJson.h"
#include "station/state/StationState.h"
#include "workflow/MeasuringWorkflow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

namespace {

// The form file as an order: its vehicle, with the workflow's record number where the
// file has none.
class FormFileSource : public VehicleInfoSource
{
public:
    // The answer counter is a raw pointer into the LiveStore's m_answered, so the source must not
    // outlive the LiveStore that made it.
    FormFileSource(const VehicleForm &form, int *answered) : m_form(form), m_answered(answered) {}
    void queryVehicleInfo(const VehicleForm &asked, const StationIdentity &, bool, QObject *context,
                          std::function<void(VehicleInfoAnswer)> done) override
    {
        VehicleInfoAnswer a;
        a.ok = a.hasData = true;
        a.filled = m_form;
        // A blank or whitespace-only serial in the file takes the serial the workflow asked with;
        // a filled one stays as written.
        if (a.filled.le_Serialnumber.text.trimmed().isEmpty())
            a.filled.le_Serialnumber.text = asked.le_Serialnumber.text;
        int *answered = m_answered;
        // The answer is queued to `context`, so `done` runs from the event loop after this call
        // returns, and the counter rises only after `done` has run, which is the point prepare
        // waits for.
        QMetaObject::invokeMethod(
            context,
            [done, a, answered] {
                done(a);
                ++*answered;
            },
            Qt::QueuedConnection);
    }

private:
    VehicleForm m_form;
    int *m_answered;
};

// Polls `done`, running a nested event loop in 10 ms slices so queued answers and timers are
// delivered meanwhile; a timeout of 0 or less waits without limit. With 500 ms it gives up after
// about 50 slices and returns false.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (timeoutMs > 0 && t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

// Returns false for anything it does not know, including --form given as the last argument with no
// value, and leaves `i` unchanged in that case.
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

// Without --store this returns null and leaves `error` untouched, which is how a caller tells "not
// asked for" from a failure.
std::unique_ptr<LiveStore> LiveStore::create(const Args &args, QString *error)
{
    if (!args.store)
        return nullptr;
    if (args.form.isEmpty()) {
        *error = QStringLiteral("--store needs --form FILE");
        return nullptr;
    }
    std::unique_ptr<LiveStore> s(new LiveStore(args));
    if (!loadFormFile(args.form, &s->m_template, error))
        return nullptr;
    // The database is opened only after the form file has been read; its failure text arrives
    // through the callback into `error`.
    if (!StationDatabase::open([error](const QString &, const QString &text) { *error = text; }))
        return nullptr;
    // The save files the record under the operator the form names.
    if (!s->m_template.le_surveyor.text.isEmpty())
        CurrentUser.name = s->m_template.le_surveyor.text;
    return s;
}

LiveStore::LiveStore(const Args &args) : m_args(args) {}

LiveStore::~LiveStore()
{
    StationDatabase::close();
}

std::unique_ptr<VehicleInfoSource> LiveStore::vehicleInfoSource()
{
    return std::make_unique<FormFileSource>(m_template, &m_answered);
}

void LiveStore::attach(MeasuringWorkflow *workflow)
{
    m_flow = workflow;
    // The workflow's form takes the surveyor now, before any passage, because the template reaches
    // the workflow only later, through the source's answer.
    m_flow->form().le_surveyor.text = m_template.le_surveyor.text;
}

bool LiveStore::prepare(int timeoutMs)
{
    // Cleared first, so a failed prepare leaves lastText and lastResult empty.
    m_last = QJsonObject();
    // The count before this passage; finish compares against it to see whether a new passage has
    // ended.
    m_passages = m_flow->lastPassage().count;
    m_flow->NewMeasurement();
    if (!waitFor([this] { return !m_flow->waiting(); }, timeoutMs) || !m_flow->backgroundReady())
        return false;
    // The answer count before the query; the second wait ends once it has grown, for example from
    // 3 to 4, and the workflow has stopped waiting.
    const int answered = m_answered;
    m_flow->QueryVehicleInfo();
    return waitFor([&] { return m_answered > answered && !m_flow->waiting(); }, timeoutMs);
}

void LiveStore::finish()
{
    // Set before the checks, so an unmeasured or failed passage still reports stored false.
    m_last = QJsonObject{{QStringLiteral("stored"), false}};
    const MeasuringWorkflow::PassageFigures passage = m_flow->lastPassage();
    // With m_passages at 5, a count still at 5 means no passage ended; a count of 6 with outcome
    // "over-speed" ends one but is not stored.
    if (passage.count == m_passages || passage.outcome != QLatin1String("complete"))
        return; // nothing measured: nothing to store
    // The weight is taken before savedata, when the workflow's items ask for it.
    if (m_flow->items().measureWeight())
        m_flow->GetWeight();
    m_flow->savedata();
    const VehicleForm &f = m_flow->form();
    m_last = saveJson(m_flow->lastSave(), f);
    m_last[QStringLiteral("verdicts")] = verdictsJson(m_flow->verdicts());
    m_last[QStringLiteral("form")] = formjson::toJson(f);
    QJsonArray wheels;
    // Only the wheelsA list of the last axles is reported.
    for (int e : m_flow->lastAxles().wheelsA)
        wheels.append(e);
    m_last[QStringLiteral("wheels")] = wheels;
}

QString LiveStore::lastText() const
{
    // After finish has returned early, m_last holds just stored false, so this gives ": " and a
    // newline, because both looked-up fields are missing.
    if (m_last.isEmpty())
        return QString();
    const QJsonObject form = m_last.value(QStringLiteral("form")).toObject();
    return QStringLiteral("%1: %2\n")
        .arg(m_last.value(QStringLiteral("recordNumber")).toString(), form.value(QStringLiteral("lb_InfoLabel")).toString());
}
