/*
 * Turns one passage's axle-meter letters into up to four axle distances and writes them onto the
 * form. findWheels finds the wheels and their gaps, and evaluateAxles picks the distances by
 * vehicle kind, for trailers by the start-axle table or from the kingpin. evaluateAxleDistances
 * wraps it: it stops the reader, takes the events from the reader or the front record file,
 * evaluates, writes only the distances that could be made, and clears the reader's events last.
 */
#include "station/meters/AxleEvaluation.h"

#include "config/StationSettings.h"
#include "station/StationLog.h"
#include "station/meters/AxleMeterReader.h"
#include "station/records/FrontRecordFile.h"

#include <cstdlib>

namespace {

using Gaps = std::vector<int>;

bool has(const Gaps &g, std::initializer_list<int> indexes)
{
    for (int i : indexes)
        if (i < 0 || i >= int(g.size()))
            return false;
    return true;
}

void findWheels(const AxleEvents &events, AxleEvaluation &r)
{
    const int n = int(events.size());
    int i = 0;
    while (i + 2 < n) {
        const AxleEvent &b = events[size_t(i)];
        const AxleEvent &c = events[size_t(i + 1)];
        const AxleEvent &a = events[size_t(i + 2)];
        // A match consumes all three events; anything else moves on by one, so a stray letter only
        // shifts the search.
        if (b.code == 'B' && c.code == 'C' && a.code == 'A' && b.position - c.position >= -99
            && c.position - a.position >= -99) {
            r.wheelsA.push_back(a.position);
            r.wheelsC.push_back(c.position);
            i += 3;
        } else {
            ++i;
        }
    }
    for (size_t k = 0; k + 1 < r.wheelsA.size(); ++k)
        r.gaps.push_back(r.wheelsA[k] - r.wheelsA[k + 1]);
}

// Trailer measured without the kingpin: the distances by the start-axle table.
void trailerByTable(const QString &entry, int c, AxleEvaluation &r)
{
    const Gaps &g = r.gaps;
    auto set = [&r](int n, std::optional<int> v) { r.distances[size_t(n)] = v; };
    auto sum = [&g](std::initializer_list<int> idx, int add) -> std::optional<int> {
        // A missing gap gives no distance rather than a partial sum.
        if (!has(g, idx))
            return std::nullopt;
        int s = add;
        for (int i : idx)
            s += g[size_t(i)];
        return s;
    };
    // Any other entry, including unknown text, leaves all four empty. For "2.5", g[1] 1310, g[2]
    // 1300 and calibration 20 give 655 + 1300 + 300 + 20 = 2275, the half rounded down.
    if (entry == QLatin1String("2")) {
        set(0, sum({1}, 300 + c));
        set(1, sum({2}, 300));
        set(2, sum({3}, 300));
        set(3, sum({4}, 300));
    } else if (entry == QLatin1String("2.5")) {
        set(0, has(g, {1, 2}) ? std::optional<int>(g[1] / 2 + g[2] + 300 + c) : std::nullopt);
        set(1, sum({3}, 300));
        set(2, sum({4}, 300));
        set(3, sum({5}, 300));
    } else if (entry == QLatin1String("3")) {
        set(0, sum({2, 3}, 700 + c));
        set(1, sum({4}, 700));
        set(2, sum({5}, 700));
        set(3, sum({6}, 700));
    } else if (entry == QLatin1String("3.5")) {
        set(0, has(g, {2, 3, 4}) ? std::optional<int>(g[2] / 2 + g[3] + g[4] + c) : std::nullopt);
        set(1, sum({5}, 0));
        set(2, sum({6}, 0));
        set(3, sum({7}, 0));
    }
    // "4" and "5" leave the fields as they are.
}

void trailerByKingpin(double s, const AxleEvaluationInput &in, AxleEvaluation &r)
{
    // Truncates the start axle: "2.5" becomes 2 and is refused, "3.5" is taken as 3.
    const int m = int(s);
    if (m <= 2) {
        r.status = QStringLiteral("车轮定位参数输入错误，必须大于2");
        return;
    }
    const std::vector<int> &E = r.wheelsA;
    const std::vector<int> &F = r.wheelsC;
    // Fewer wheels than the start axle give no distances and no status.
    if (m - 1 >= int(E.size()) || m - 1 >= int(F.size()))
        return;
    const Gaps &g = r.gaps;
    const int c = in.calibration;
    const int W = (F[size_t(m - 1)] + E[size_t(m - 1)]) / 2;
    const int P = in.kingpinPosition;
    // W is the midpoint of the start wheel's A and C positions. Below it the table's formula for m
    // 3, 4 or 5 is used, and any other m leaves distance 1 empty.
    if (P < W) {
        if (m == 3 && has(g, {1}))
            r.distances[0] = g[1] + 300 + c;
        else if (m == 4 && has(g, {1, 2}))
            r.distances[0] = g[1] / 2 + g[2] + 300 + c;
        else if (m == 5 && has(g, {2, 3}))
            r.distances[0] = g[3] + 700 + g[2] + c;
    } else {
        // Kingpin 9000, offset 50 and W 8000 give 1050.
        r.distances[0] = std::abs(P + in.offsetWheelPin - W);
    }
    size_t next = 1;
    // The rest are the gaps between successive wheels from the start wheel on, up to distance 4.
    for (int n = m; n < int(E.size()) && next < r.distances.size(); ++n, ++next)
        r.distances[next] = std::abs(E[size_t(n)] - E[size_t(n - 1)]);
}

} // namespace

AxleEvaluationInput AxleEvaluationInput::fromSettings(const VehicleForm &form, int kingpinPosition)
{
    AxleEvaluationInput in;
    in.kind = vehicletypes::kindOf(form.cb_VehicleType.text);
    in.startAxis = form.cb_StartAxis.text;
    in.kingpinMeasuring = StationSettings::boolValue(keys::AxisMeasurePinPos);
    in.kingpinPosition = kingpinPosition;
    in.offsetWheelPin = StationSettings::intValue(keys::OffsetWheelPin);
    in.calibration = StationSettings::intValue(keys::AxisDistance);
    return in;
}

AxleEvaluation evaluateAxles(const AxleEvents &events, const AxleEvaluationInput &in)
{
    using vehicletypes::VehicleKind;
    AxleEvaluation r;
    findWheels(events, r);
    // Text that is not a number reads as 0, which gives a tractor no distances.
    const double s = in.startAxis.trimmed().toDouble();
    switch (in.kind) {
    case VehicleKind::Plain:
        for (size_t n = 0; n < r.distances.size() && n < r.gaps.size(); ++n)
            r.distances[n] = r.gaps[n];
        break;
    case VehicleKind::Tractor:
        // Distances run up to below the start axle: start axle "3" fills distances 1 and 2 from
        // the first two gaps.
        for (int n = 1; n <= 4 && n < s && n < int(r.wheelsA.size()); ++n)
            r.distances[size_t(n - 1)] = r.gaps[size_t(n - 1)];
        break;
    case VehicleKind::Trailer:
        if (in.kingpinMeasuring)
            trailerByKingpin(s, in, r);
        else
            trailerByTable(in.startAxis.trimmed(), in.calibration, r);
        break;
    }
    return r;
}

AxleEvaluation evaluateAxleDistances(VehicleForm &form, AxleMeterReader *reader,
                                     const AxleEvaluationInput &input)
{
    // Polling stops first, so no letter is added while the events are taken.
    if (reader)
        reader->stop();
    qCDebug(lcMeters).noquote() << QStringLiteral("------轴距数据\n");

    FormField *fields[4] = {&form.le_AxisDis1_m, &form.le_AxisDis2_m, &form.le_AxisDis3_m,
                            &form.le_AxisDis4_m};
    const QString path = frontrecord::filePath(form.recordBase);
    AxleEvents events;
    QString fileProblem;
    if (form.offlineTest) {
        // The flag is cleared so only this call reads back, and the fields are emptied so
        // distances that cannot be made show blank, not the previous passage's.
        form.offlineTest = false;
        for (FormField *f : fields)
            f->text.clear();
        if (!frontrecord::readAxleEvents(path, &events))
            fileProblem = QStringLiteral("无法读取轴距数据：%1").arg(path);
    } else {
        if (reader)
            events = reader->events();
        QString error;
        // Without a record base nothing is appended and no file problem arises.
        if (!form.recordBase.isEmpty() && !frontrecord::appendAxleEvents(path, events, &error))
            fileProblem = QStringLiteral("无法保存轴距数据：%1").arg(error);
    }
    if (!fileProblem.isEmpty())
        qCWarning(lcMeters).noquote() << fileProblem;

    AxleEvaluation r = evaluateAxles(events, input);
    for (size_t n = 0; n < r.distances.size(); ++n)
        if (r.distances[n])
            fields[n]->text = QString::number(*r.distances[n]);
    // The kingpin status outranks a file problem.
    if (!r.status.isEmpty())
        form.lb_InfoLabel.text = r.status;
    else if (!fileProblem.isEmpty())
        form.lb_InfoLabel.text = fileProblem;
    if (reader)
        reader->clearEvents();
    return r;
}
