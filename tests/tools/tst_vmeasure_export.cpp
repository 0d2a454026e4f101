// vmeasure export: a passage's vehicle points as a PLY file, read back here by a reader of
// the test's own, against the measurement of the same recording and the judgement's
// tolerance the station's 3D view marks by.
#include "TestPaths.h"
#include "VmeasureRun.h"
#include "platform/ProfileIni.h"
#include "station/database/StationDatabase.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// The recorded sample passage and, next to it, the settings file it is measured with.
const QString kSample = QStringLiteral(LANE_SOURCE_DIR "/samples/boxtruck/R20260101_100000$0.rec");
const QString kSampleIni = QStringLiteral(LANE_SOURCE_DIR "/samples/DIR4azezAduzed.ini");

// Field order follows the PLY vertex properties; on disk one point takes 15 bytes (three floats
// and three bytes), so readPly fills the fields one at a time instead of casting the buffer.
struct PlyPoint
{
    float x, y, z;
    quint8 r, g, b;
};

// A binary little-endian PLY with exactly the vertex properties x y z (float) and red
// green blue (uchar); anything else is an error.
bool readPly(const QString &path, QVector<PlyPoint> *points, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray all = f.readAll();
    // The header must begin with "ply\n" and contain the first "end_header\n"; everything after it
    // is read as point data.
    const qsizetype end = all.indexOf("end_header\n");
    if (!all.startsWith("ply\n") || end < 0) {
        *error = QStringLiteral("not a PLY header");
        return false;
    }
    QStringList properties;
    qint64 count = -1;
    bool format = false;
    for (const QByteArray &line : all.left(end).split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        // format is true only for that exact line. count takes the vertex count only when the
        // vertex element comes before any property; any other element, or one after the
        // properties, sets -2, which the check below rejects.
        if (w.value(0) == "format")
            format = line == "format binary_little_endian 1.0";
        else if (w.value(0) == "element")
            count = w.value(1) == "vertex" && properties.isEmpty() ? w.value(2).toLongLong() : -2;
        else if (w.value(0) == "property")
            properties << QString::fromLatin1(w.mid(1).join(' '));
        else if (w.value(0) != "comment" && w.value(0) != "ply" && !line.isEmpty()) {
            *error = QStringLiteral("unexpected header line %1").arg(QString::fromLatin1(line));
            return false;
        }
    }
    const QStringList expected{"float x", "float y", "float z", "uchar red", "uchar green", "uchar blue"};
    // For example, a header that declares "element face" or that stores colours as float fails
    // here.
    if (!format || count < 0 || properties != expected) {
        *error = QStringLiteral("header: format %1, count %2, properties %3").arg(format).arg(count).arg(properties.join(", "));
        return false;
    }
    const char *data = all.constData() + end + int(strlen("end_header\n"));
    // The payload must be exactly 15 bytes per point: 1000 points need 15000 bytes, and any
    // surplus or shortfall is an error.
    if (all.constData() + all.size() - data != count * 15) {
        *error = QStringLiteral("%1 bytes of points for %2 points").arg(all.constData() + all.size() - data).arg(count);
        return false;
    }
    points->resize(count);
    for (PlyPoint &p : *points) {
        float *xyz[3] = {&p.x, &p.y, &p.z};
        for (float *v : xyz) {
            // The four bytes are read as a little-endian integer and copied into the float bit for
            // bit, which works whatever the host's byte order.
            const quint32 bits = qFromLittleEndian<quint32>(data);
            std::memcpy(v, &bits, 4);
            data += 4;
        }
        p.r = quint8(*data++);
        p.g = quint8(*data++);
        p.b = quint8(*data++);
    }
    return true;
}

// Over-limit points are pure red (255,0,0); every other vehicle point has the body colour
// (0,51,255), which isBody tests.
bool isRed(const PlyPoint &p) { return p.r == 255 && p.g == 0 && p.b == 0; }
bool isBody(const PlyPoint &p) { return p.r == 0 && p.g == 51 && p.b == 255; }

} // namespace

class TestVmeasureExport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set once by initTestCase; every cloud test compares against this reference.
    QJsonObject m_measured; // "vmeasure measure" of the sample: scanComplete

    using Run = Result;

    // Runs with the temporary directory as data root, and also as working directory unless one is
    // given, with a 120 s timeout.
    Run vmeasure(const QStringList &args, const QString &workDir = QString())
    {
        return runVmeasure(args, m_dir.path(), workDir.isEmpty() ? m_dir.path() : workDir, 120000);
    }

    // Each call writes to a new numbered file (cloud-1.ply, cloud-2.ply, …), so one export's file
    // can never be read as another's. A failed run or a failed parse is logged and yields an empty
    // vector, which callers check.
    QVector<PlyPoint> exported(const QStringList &args, Run *run = nullptr, const QString &workDir = QString())
    {
        const QString ply = m_dir.filePath(QStringLiteral("cloud-%1.ply").arg(++m_files));
        const Run r = vmeasure(QStringList{"export"} + args + QStringList{"--ply", ply, "--json"}, workDir);
        if (run)
            *run = r;
        QVector<PlyPoint> points;
        QString error;
        if (r.exitCode != 0 || !readPly(ply, &points, &error))
            qWarning().noquote() << "export" << args.join(' ') << "exit" << r.exitCode << error << r.err;
        return points;
    }
    int m_files = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The station database this test makes reads its first-run settings from here.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        const Run m = vmeasure({"measure", kSample, "--ini", kSampleIni, "--json"});
        QCOMPARE(m.exitCode, 0);
        m_measured = m.json.value("scanComplete").toObject();
        // A missing scanComplete would read every value as 0, so this also shows that the
        // reference measurement succeeded.
        QVERIFY(m_measured.value("height").toInt() > 3000);
    }

    // The cloud spans what the measurement measured: its top is the measured height, its
    // extent along and across the lane the measured length and width.
    void boxTruckCloud()
    {
        Run run;
        // With no declared values, overLimit is 0 and the loop below expects only body-coloured
        // points.
        const QVector<PlyPoint> points = exported({kSample, "--ini", kSampleIni}, &run);
        QVERIFY(!points.isEmpty());
        QCOMPARE(run.json.value("points").toInt(), points.size());
        QCOMPARE(run.json.value("overLimit").toInt(), 0);
        // Bounds start from the first point, which exists because the vector was checked to be
        // non-empty.
        float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0, top = points[0].z;
        for (const PlyPoint &p : points) {
            QVERIFY(isBody(p));
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
            top = std::max(top, p.z);
            QVERIFY(p.z >= 0);
        }
        const int length = m_measured.value("length").toInt(), width = m_measured.value("width").toInt();
        qInfo("cloud: %lld points, x %.0f … %.0f, y %.0f … %.0f, top %.0f; measured %d x %d x %d",
              qint64(points.size()), x0, x1, y0, y1, top, length, width, m_measured.value("height").toInt());
        // The cloud's top, truncated to an integer, must equal the measured height exactly.
        QCOMPARE(int(top), m_measured.value("height").toInt());
        QCOMPARE(y0, 0.0f); // the front
        // Length along the lane must match within 50 mm and width across it within 20 mm.
        QVERIFY2(std::fabs(y1 - y0 - length) <= 50, qPrintable(QString::number(y1 - y0)));
        QVERIFY2(std::fabs(x1 - x0 - width) <= 20, qPrintable(QString::number(x1 - x0)));
    }

    // Red exactly where a point lies above the declared height plus its tolerance, once
    // the declared height is lowered below the truth; nothing red when it is not.
    void redOnlyAboveALoweredHeight_data()
    {
        QTest::addColumn<int>("lowered");
        QTest::addColumn<QString>("check");
        QTest::newRow("as measured") << 0 << "new";
        QTest::newRow("300 mm lower, new vehicle") << 300 << "new";
        QTest::newRow("300 mm lower, in use") << 300 << "inuse";
    }

    void redOnlyAboveALoweredHeight()
    {
        QFETCH(int, lowered);
        QFETCH(QString, check);
        // The declared size is the measured length and width with a height lowered by `lowered`,
        // written as "L,W,H".
        const double height = m_measured.value("height").toInt() - lowered;
        const QString declared = QStringLiteral("%1,%2,%3").arg(m_measured.value("length").toInt())
                                     .arg(m_measured.value("width").toInt()).arg(height);
        const QVector<PlyPoint> points = exported({kSample, "--ini", kSampleIni, "--declared", declared, "--check", check});
        QVERIFY(!points.isEmpty());
        // 1 % or 50 mm for a new vehicle, 2 % or 100 mm in use, whichever is larger.
        const double limit = height + (check == "new" ? std::max(height * 0.01, 50.0) : std::max(height * 0.02, 100.0));
        int red = 0;
        for (const PlyPoint &p : points) {
            QVERIFY(isRed(p) || isBody(p));
            // A point is red if and only if it lies strictly above the limit; a point exactly at
            // the limit stays body-coloured.
            QVERIFY2(isRed(p) == (p.z > limit),
                     qPrintable(QStringLiteral("point at %1,%2,%3 red %4, limit %5").arg(p.x).arg(p.y).arg(p.z).arg(isRed(p)).arg(limit)));
            red += isRed(p);
        }
        // Unlowered, the top equals the measured height and stays under the limit, so red appears
        // only in the lowered rows.
        QCOMPARE(red > 0, lowered > 0);
    }

    // A stored record: found through its path in the station's working directory, marked
    // by its own declared values and check type.
    void storedRecord()
    {
        // Builds a station folder with the sample's two side recordings under Datas/0 and its
        // settings file at the root.
        const QString station = m_dir.filePath("station");
        QVERIFY(QDir().mkpath(station + "/Datas/0"));
        for (const char *side : {"0.rec", "1.rec"})
            QVERIFY(QFile::copy(QStringLiteral(LANE_SOURCE_DIR "/samples/boxtruck/R20260101_100000$") + side,
                                station + "/Datas/0/R20260101_100000$" + side));
        QVERIFY(QFile::copy(kSampleIni, station + "/DIR4azezAduzed.ini"));
        const int height = m_measured.value("height").toInt() - 300;
        {
            const QString previous = QDir::currentPath();
            // The database is opened with the station folder as current directory, and the
            // previous directory is restored afterwards, so later runs in this process are
            // unaffected.
            QDir::setCurrent(station);
            QVERIFY(StationDatabase::open());
            QSqlQuery q;
            const QString base = QStringLiteral("Datas//0//R20260101_100000$");
            // One existing row must become EV0001 (numRowsAffected is checked to be 1), with the
            // declared size 9000 x 2500, the lowered height and the new-vehicle flag.
            QVERIFY(q.prepare("update MEASURE set id = 'EV0001', path = ?, length_man = 9000, width_man = 2500, "
                              "height_man = ?, IsNewVehicle = 1 where id = 'WW201411020900'"));
            // The path field lists the record's files, each ending with ';' and using the doubled
            // separators that recordBase reports below.
            q.addBindValue(base + "0.rec;" + base + "1.rec;" + base + "F.rec;");
            q.addBindValue(height);
            QVERIFY(q.exec());
            QCOMPARE(q.numRowsAffected(), 1);
            StationDatabase::close();
            QDir::setCurrent(previous);
        }
        Run stored;
        // Exported by id with the station as working directory, the tool finds the record through
        // the database instead of a path.
        const QVector<PlyPoint> points = exported({"--id", "EV0001"}, &stored, station);
        QVERIFY(!points.isEmpty());
        QCOMPARE(stored.json.value("recordBase").toString(), QStringLiteral("Datas//0//R20260101_100000$"));
        // The same declared values and the "new" check, given on the command line for the sample,
        // must yield the same cloud point for point as the stored record with IsNewVehicle = 1.
        const QVector<PlyPoint> declared = exported(
            {kSample, "--ini", kSampleIni, "--declared", QStringLiteral("9000,2500,%1").arg(height), "--check", "new"});
        QVERIFY(stored.json.value("overLimit").toInt() > 0);
        QCOMPARE(points.size(), declared.size());
        for (int i = 0; i < points.size(); ++i) {
            const PlyPoint &a = points[i], &b = declared[i];
            QVERIFY(a.x == b.x && a.y == b.y && a.z == b.z && a.r == b.r && a.g == b.g && a.b == b.b);
        }

        const QString ply = m_dir.filePath("missing.ply");
        const Run missing = vmeasure({"export", "--id", "EV9999", "--ply", ply}, station);
        // An unknown id exits with 4 and leaves no PLY file behind.
        QCOMPARE(missing.exitCode, 4);
        QVERIFY(!QFile::exists(ply));
    }

    // Nothing is written when nothing was measured.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("unreadable") << QStringList{m_dir.filePath("none$0.rec")} << 2;
        QTest::newRow("over speed") << QStringList{"FAST", "--ini", kSampleIni} << 3;
        QTest::newRow("declared without check") << QStringList{kSample, "--declared", "9000,2500,3600"} << 1;
        QTest::newRow("declared not three") << QStringList{kSample, "--declared", "9000,2500", "--check", "new"} << 1;
        QTest::newRow("recording and id") << QStringList{kSample, "--id", "EV0001"} << 1;
        QTest::newRow("id and declared") << QStringList{"--id", "EV0001", "--declared", "1,1,1", "--check", "new"} << 1;
        QTest::newRow("id and ini") << QStringList{"--id", "EV0001", "--ini", kSampleIni} << 1;
        // Each row names the exit code it expects: 2 for a missing file, 3 for over-speed and 1
        // for each conflicting or incomplete option set.
        QTest::newRow("negative category") << QStringList{kSample, "--category", "-1"} << 1;
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        // For the over-speed row, the first argument is replaced by a recording generated at speed
        // 3000, which is expected to exit 3.
        if (args.first() == "FAST") {
            const QString base = m_dir.filePath("fast$");
            lanemodel::PassageOptions o;
            o.speed = 3000;
            QVERIFY(lanemodel::writeSideRecords(base, lanemodel::LaneGeometry(), lanemodel::boxVehicle(6000, 2400, 3000), o));
            args.first() = base + "0.rec";
        }
        const QString ply = m_dir.filePath("refused.ply");
        // Without --json; the same PLY path serves every row and must stay absent after each
        // refusal.
        const Run r = vmeasure(QStringList{"export"} + args + QStringList{"--ply", ply});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!QFile::exists(ply));
    }
};

QTEST_GUILESS_MAIN(TestVmeasureExport)
#include "tst_vmeasure_export.moc"
