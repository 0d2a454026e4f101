// One save of a measurement ("保存") into a MEASURE table of 20,000 rows, with four
// pictures of real size, against its floor: copying the same four pictures and one plain
// insert of the row. The two alternate in one run so that both meet the same machine; the
// figures are the 95th percentile of the save and the ratio to the floor.
#include "config/StationSettings.h"
#include "platform/DrivePathMap.h"
#include "station/database/StationDatabase.h"
#include "station/store/MeasurementStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace {

// 300 consecutive rows share each date number in the ids and file names below. Filling the table
// to this size before timing means the save is measured against a table of realistic size.
constexpr int kRows = 20000;
// A camera picture of the lane (1920 × 1080 JPEG) and an engine snapshot.
constexpr int kCameraBytes = 450 * 1024;
// The floor copies these same bytes, so the save and the floor move the same volume of picture
// data.
constexpr int kSnapshotBytes = 180 * 1024;
// This is the form's imageName and also part of the names of the last two source files in
// sources(), which ties the snapshot files to the form.
const QString kImage = QStringLiteral("{3c1d6a52-8e0f-4b7a-9a55-2b1f0c7d9e11}");

// Created in setUpStation and deleted at the end of main. Deleting it removes the whole tree:
// settings, database folder and pictures.
QTemporaryDir *root;

QByteArray randomBytes(int n, unsigned seed)
{
    // Fixed seeds give the same bytes on every run. Each 32-bit draw is cut to its low byte by the
    // char conversion.
    std::mt19937 r(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(r());
    return b;
}

QString local(const QString &windowsPath)
{
    return platform::DrivePathMap::toLocal(windowsPath);
}

const QByteArray &pictureBytes(int i)
{
    // Built once on first use and then reused by every putPictures call. Entries 0 and 1 are
    // camera-sized and entries 2 and 3 are snapshot-sized, in the order sources() lists the files;
    // i must be 0 to 3.
    static const QByteArray bytes[4] = {randomBytes(kCameraBytes, 1), randomBytes(kCameraBytes, 2),
                                        randomBytes(kSnapshotBytes, 3), randomBytes(kSnapshotBytes, 4)};
    return bytes[i];
}

QStringList sources()
{
    // The Windows paths go through DrivePathMap, which depends on the data root that setUpStation
    // sets, so this is only called after it.
    return {local("C:\\VMTemp\\1.jpg"), local("C:\\VMTemp\\2.jpg"), local("C:\\VMTemp\\" + kImage + "_1.jpg"),
            local("C:\\VMTemp\\" + kImage + "_2.jpg")};
}

void putPictures()
{
    const QStringList s = sources();
    for (int i = 0; i < 4; ++i) {
        // A source that is still present is not rewritten. Only a file missing at the start of an
        // iteration is written again, and this happens while timing is paused.
        if (QFile::exists(s[i]))
            continue;
        QFile f(s[i]);
        f.open(QIODevice::WriteOnly);
        f.write(pictureBytes(i));
    }
}

void setUpStation()
{
    root = new QTemporaryDir;
    // Points QSettings at the temporary tree so the run never touches the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root->path() + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root->path() + "/config");
    QDir(root->path()).mkpath("station");
    // The folder is made up front because putPictures creates no folders.
    QDir(root->path()).mkpath("C/VMTemp");
    QDir::setCurrent(root->path() + "/station");
    platform::DrivePathMap::setDataRoot(root->path());
    StationDatabase::open();
    QSqlDatabase db = QSqlDatabase::database();
    // All 20,000 inserts go into one transaction committed at the end. Without it, each insert
    // would be its own commit and setting up would take far longer.
    db.transaction();
    QSqlQuery q;
    // Positional insert: the values list below must give exactly these 41 values, in the table's
    // column order.
    q.prepare("insert into MEASURE values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        // Example: for i = 301 the id is "01" + "20200102" + "0002", that is 01202001020002.
        const QString id = QStringLiteral("01%1%2").arg(20200101 + i / 300).arg(i % 300 + 1, 4, 10, QLatin1Char('0'));
        // For i = 301 this gives Datas//0//R20200102_100301$, to which the three record suffixes
        // are appended.
        const QString base = QStringLiteral("Datas//0//R%1_%2$").arg(20200101 + i / 300).arg(100000 + i);
        const QString img = QStringLiteral("D:\\DataImages\\%1_%2$").arg(20200101 + i / 300).arg(100000 + i);
        const QVariantList v{id, "粤B" + QString::number(10000 + i), "H21 中型普通货车", 9030, 2480, 3262,
                             "LGAX2C354E" + QString::number(1000000 + i), "2020-0101 10:00", "admin", "某运输公司", "01",
                             base + "0.rec;" + base + "1.rec;" + base + "F.rec;", "否", 9000, 2490, 3250,
                             img + "_1.jpg", img + "_2.jpg", 600, 600, 598, 603, 6200, 2300, 6190, 2295,
                             img + "_111.jpg", img + "_222.jpg", false, "01", 5600, 5640, 5000, 4995, 1300, 1310,
                             QVariant(), QVariant(), QVariant(), QVariant(), 1};
        for (const QVariant &x : v)
            q.addBindValue(x);
        q.exec();
    }
    db.commit();
}

VehicleForm form(int n)
{
    VehicleForm f;
    // The id is "02" plus n padded to 12 digits, e.g. 02000000000007 for n = 7. The setup rows
    // start with "01" and the floor's rows with "03", so the three never collide.
    f.le_Serialnumber.text = QStringLiteral("02%1").arg(n, 12, 10, QLatin1Char('0'));
    f.le_plateNo.text = "粤B12345";
    f.cb_VehicleType.text = "H21 中型普通货车";
    f.le_VIN.text = "LGAX2C354E1000002";
    f.le_VehicleOwner.text = "某运输公司";
    f.cb_PlateNoType.text = "01";
    f.le_length.text = "9000";
    f.le_width.text = "2490";
    f.le_height.text = "3250";
    // The _m fields carry the measured 9030 × 2480 × 3262, beside the declared size above.
    f.le_length_m.text = "9030";
    f.le_width_m.text = "2480";
    f.le_height_m.text = "3262";
    f.imageName = kImage;
    f.recordBase = "Datas//0//R20260101_100000$";
    return f;
}

struct Samples
{
    std::vector<double> save, floor;
    static double percentile(std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        // Nearest rank with rounding: for 200 samples and p = 0.95, 0.95 × 199 + 0.5 = 189.55,
        // giving index 189. The vector is taken by value, so sorting leaves the stored samples in
        // order.
        return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
    }
    static double mean(const std::vector<double> &v)
    {
        double s = 0;
        for (double x : v)
            s += x;
        // An empty list gives 0, as percentile does.
        return v.empty() ? 0 : s / double(v.size());
    }
} samples;

// The floor: the four copies and one plain insert (its own transaction, as autocommit).
void floorOnce(int n)
{
    const QStringList s = sources();
    const QString folder = local("D:\\DataImages");
    QDir().mkpath(folder);
    const QString suffix[4] = {"_1.jpg", "_2.jpg", "_111.jpg", "_222.jpg"};
    for (int i = 0; i < 4; ++i)
        QFile::copy(s[i], QStringLiteral("%1/floor%2%3").arg(folder).arg(n).arg(suffix[i]));
    QSqlQuery q;
    // Only six columns are named, so the floor writes far less than the full 41-value row of a
    // save.
    q.prepare("insert into MEASURE (id, carnumber, carstyle, length, width, height) values (?, ?, ?, ?, ?, ?)");
    q.addBindValue(QStringLiteral("03%1").arg(n, 12, 10, QLatin1Char('0')));
    q.addBindValue("粤B12345");
    q.addBindValue("H21 中型普通货车");
    q.addBindValue("9030");
    q.addBindValue("2480");
    q.addBindValue("3262");
    q.exec();
}

void SaveAgainstFloor(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // Static, so file names and ids stay unique if the benchmark body runs more than once.
    static int n = 0;
    SaveOptions options;
    options.worker = "admin";
    QDateTime at(QDate(2026, 1, 1), QTime(10, 0));
    for (auto _ : state) {
        // Pausing keeps the picture preparation out of Google Benchmark's time. The reported
        // figures, however, come from the steady_clock samples taken below.
        state.PauseTiming();
        putPictures();
        ++n;
        at = at.addSecs(1);
        // The time is captured by value, so each save sees its own fixed time, one second after
        // the previous save's.
        options.clock = [at] { return at; };
        VehicleForm f = form(n);
        state.ResumeTiming();
        // Each goes first every other time, so neither always finds the other's caches.
        if (n % 2 == 0) {
            auto t0 = Clock::now();
            const SaveOutcome out = savedata(f, options);
            samples.save.push_back(ms(t0));
            t0 = Clock::now();
            floorOnce(n);
            samples.floor.push_back(ms(t0));
            // The outcome is checked only after both timings, so a failed save still leaves its
            // sample in the lists.
            if (!out.stored())
                state.SkipWithError(out.cause.toUtf8().constData());
        } else {
            auto t0 = Clock::now();
            floorOnce(n);
            samples.floor.push_back(ms(t0));
            t0 = Clock::now();
            const SaveOutcome out = savedata(f, options);
            samples.save.push_back(ms(t0));
            if (!out.stored())
                state.SkipWithError(out.cause.toUtf8().constData());
        }
    }
}
// A fixed 200 iterations gives 200 samples each for the save and the floor.
BENCHMARK(SaveAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("station.*=false"));
    // The table is filled before any benchmark runs, so no timing includes the setup.
    setUpStation();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double saveP95 = Samples::percentile(samples.save, 0.95);
    const double floorP95 = Samples::percentile(samples.floor, 0.95);
    const double saveMean = Samples::mean(samples.save);
    const double floorMean = Samples::mean(samples.floor);
    std::printf("\nsave into %d rows with four pictures (2 x %d KB, 2 x %d KB), %zu saves:\n", kRows,
                kCameraBytes / 1024, kSnapshotBytes / 1024, samples.save.size());
    std::printf("  save : median %.2f ms, mean %.2f ms, 95th percentile %.2f ms (limit 100)\n",
                Samples::percentile(samples.save, 0.5), saveMean, saveP95);
    std::printf("  floor: median %.2f ms, mean %.2f ms, 95th percentile %.2f ms (copy the pictures, one insert)\n",
                Samples::percentile(samples.floor, 0.5), floorMean, floorP95);
    // A zero floor prints 0 rather than dividing by zero.
    std::printf("  ratio save / floor: mean %.2f, 95th percentile %.2f\n", floorMean > 0 ? saveMean / floorMean : 0,
                floorP95 > 0 ? saveP95 / floorP95 : 0);
    StationDatabase::close();
    // The current directory lies inside root, so it is moved out before the temporary tree is
    // deleted.
    QDir::setCurrent(QDir::tempPath());
    delete root;
    return 0;
}
