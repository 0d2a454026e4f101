// Kingpin position and light-curtain length from "Pin.rec", including bad input.
#include "AnalysisFixture.h"
#include "tools/lanemodel/LightCurtain.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <limits>

namespace {

// One reading line: time, position, 96 beams with `zeros` interrupted ones.
QByteArray reading(int i, int position, int zeros, const char *eol = "\r\n")
{
    QByteArray beams(96, '1');
    for (int b = 0; b < zeros && b < 96; ++b)
        beams[b] = '0';
    return QByteArray::number(10.0 + i * 0.04, 'g', 6) + '\t' + QByteArray::number(position) + '\t' + beams + eol;
}

// 60 readings 100 mm apart from 20000 down; the body covers 8 beams from reading 5 to 54.
struct Record
{
    std::vector<int> position;
    std::vector<int> zeros;

    Record()
    {
        for (int i = 0; i < 60; ++i) {
            position.push_back(20000 - 100 * i);
            zeros.push_back(i >= 5 && i <= 54 ? 8 : 0);
        }
    }
    void block(int from, int to, int count)
    {
        for (int i = from; i <= to; ++i)
            zeros[size_t(i)] = count;
    }
    QByteArray text(const char *eol = "\r\n") const
    {
        QByteArray out;
        for (size_t i = 0; i < position.size(); ++i)
            out += reading(int(i), position[i], zeros[i], eol);
        return out;
    }
};

} // namespace

class TestKingpin : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<analysistest::SettingsSandbox> m_settings;

    std::string write(const QByteArray &content)
    {
        const QString path = m_settings->path(QStringLiteral("Pin.rec"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::string();
        f.write(content);
        return path.toLocal8Bit().toStdString();
    }

    // A found kingpin first, so a failing read shows that it resets both results.
    void findOne(PassageAnalysis &d)
    {
        Record r;
        r.block(20, 26, 96);
        QVERIFY(d.readLightCurtainRecord(write(r.text())));
        QVERIFY(d.kingpinPosition() != 0);
    }

private Q_SLOTS:
    void init() { m_settings = std::make_unique<analysistest::SettingsSandbox>(); }
    void cleanup() { m_settings.reset(); }

    void mainPath_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
    }

    void mainPath()
    {
        QFETCH(QByteArray, eol);
        Record r;
        // The kingpin covers 96 beams over readings 20 ... 26; 90 at its two ends.
        r.block(20, 26, 96);
        r.zeros[20] = 84;
        r.zeros[26] = 84;
        PassageAnalysis d;
        QVERIFY(d.readLightCurtainRecord(write(r.text(eol.constData()))));
        // Smoothed run 21 ... 25 (four of five readings covered or more); readings with 85
        // or more interrupted beams are 21 ... 25: mean position 17700.
        QCOMPARE(d.kingpinPosition(), 17700);
        QCOMPARE(d.lightCurtainLength(), 19500 - 14600);
    }

    void runTravel_data()
    {
        QTest::addColumn<int>("blockEnd");
        QTest::addColumn<int>("shift"); // added to the position of the run's first reading
        QTest::addColumn<bool>("found");
        // A block 20 ... B of 96 makes the run 21 ... B - 1: travel 100 (B - 22).
        QTest::newRow("300 mm") << 25 << 0 << false;
        QTest::newRow("301 mm") << 25 << 1 << true;
        QTest::newRow("1000 mm") << 32 << 0 << false;
        QTest::newRow("999 mm") << 32 << -1 << true;
    }

    void runTravel()
    {
        QFETCH(int, blockEnd);
        QFETCH(int, shift);
        QFETCH(bool, found);
        Record r;
        r.block(20, blockEnd, 96);
        r.position[21] += shift;
        PassageAnalysis d;
        QCOMPARE(d.readLightCurtainRecord(write(r.text())), found);
        if (found) {
            int64_t sum = 0;
            for (int i = 21; i <= blockEnd - 1; ++i)
                sum += r.position[size_t(i)];
            QCOMPARE(d.kingpinPosition(), int(sum / (blockEnd - 1 - 21 + 1)));
        } else {
            QCOMPARE(d.kingpinPosition(), 0);
        }
    }

    // No reading of the run has 85 interrupted beams: the middle reading's position.
    void runBelowKingpinThreshold()
    {
        Record r;
        r.block(20, 30, 84); // run 22 ... 28 (all five readings needed)
        PassageAnalysis d;
        QVERIFY(d.readLightCurtainRecord(write(r.text())));
        QCOMPARE(d.kingpinPosition(), r.position[25]);
    }

    void occupancyThreshold_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("found");
        QTest::newRow("70 stays") << 70 << true;
        QTest::newRow("69 goes") << 69 << false;
    }

    void occupancyThreshold()
    {
        QFETCH(int, count);
        QFETCH(bool, found);
        Record r;
        r.block(20, 30, count); // full windows 22 ... 28: 600 mm
        PassageAnalysis d;
        QCOMPARE(d.readLightCurtainRecord(write(r.text())), found);
    }

    // Eleven readings, none occupied: start and end 0, length 0, false.
    void elevenEmptyReadings()
    {
        QByteArray text;
        for (int i = 0; i < 11; ++i)
            text += reading(i, 20000 - 100 * i, 0);
        PassageAnalysis d;
        findOne(d);
        QVERIFY(!d.readLightCurtainRecord(write(text)));
        QCOMPARE(d.lightCurtainLength(), 0);
        QCOMPARE(d.kingpinPosition(), 0);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray tenReadings;
        for (int i = 0; i < 10; ++i)
            tenReadings += reading(i, 20000 - 100 * i, 96);
        QByteArray shortLines;
        for (int i = 0; i < 40; ++i)
            shortLines += QByteArray::number(10 + i) + '\t' + QByteArray::number(20000 - 100 * i) + "\r\n";
        QByteArray binary(200000, '\0');
        QRandomGenerator rng(7);
        for (char &c : binary)
            c = char(rng.bounded(256));
        QByteArray junkPositions;
        for (int i = 0; i < 40; ++i)
            junkPositions += "1.0\tabc\t" + QByteArray(96, '0') + "\n";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ten readings") << tenReadings;
        QTest::newRow("lines with two fields") << shortLines;
        QTest::newRow("binary") << binary;
        QTest::newRow("positions not numbers") << junkPositions;
        QTest::newRow("no line end") << QByteArray(5000, '0');
    }

    // Bad input: false with both results 0, never a crash.
    void badInput()
    {
        QFETCH(QByteArray, content);
        PassageAnalysis d;
        findOne(d);
        QVERIFY(!d.readLightCurtainRecord(write(content)));
        QCOMPARE(d.kingpinPosition(), 0);
    }

    void missingFile()
    {
        PassageAnalysis d;
        findOne(d);
        QVERIFY(!d.readLightCurtainRecord(m_settings->path(QStringLiteral("none/Pin.rec")).toStdString()));
        QCOMPARE(d.kingpinPosition(), 0);
        QCOMPARE(d.lightCurtainLength(), 0);
    }

    // Short lines among the readings are not readings; they do not shift the others.
    void shortLinesSkipped()
    {
        Record r;
        r.block(20, 26, 96);
        QByteArray text;
        const QByteArray full = r.text();
        for (const QByteArray &line : full.split('\n')) {
            if (line.isEmpty())
                continue;
            text += line + "\n2\t3\n\n";
        }
        PassageAnalysis d;
        QVERIFY(d.readLightCurtainRecord(write(text)));
        QCOMPARE(d.kingpinPosition(), 17700);
    }

    // A 64 MB line without an end among the readings is dropped without holding it.
    void hugeFile()
    {
        Record r;
        r.block(20, 26, 96);
        const std::string path = write(QByteArray());
        {
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray all = r.text();
            const qsizetype half = all.indexOf("\n", all.size() / 2) + 1;
            f.write(all.left(half));
            const QByteArray chunk(1 << 20, '0');
            for (int i = 0; i < 64; ++i)
                f.write(chunk);
            f.write("\r\n");
            f.write(all.mid(half));
        }
        PassageAnalysis d;
        QVERIFY(d.readLightCurtainRecord(path));
        QCOMPARE(d.kingpinPosition(), 17700);
    }

    // A generated semi-trailer passage: the kingpin where the model put it.
    // The generator writes the stored format: time, TAB, position, TAB, 96 beam characters,
    // CR LF, no trailing TAB; positions fall while the vehicle drives in.
    void generatedRecordFormat()
    {
        const lanemodel::Vehicle v = lanemodel::catalogueVehicle(QStringLiteral("boxsemi"));
        const QString base = m_settings->path(QStringLiteral("F$"));
        QVERIFY(lanemodel::writeLightCurtainRecord(base, lanemodel::LightCurtainGeometry(), lanemodel::LaneGeometry(),
                                                   v, lanemodel::PassageOptions()));
        QFile f(base + QStringLiteral("Pin.rec"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Text mode: the platform's line end.
        const QList<QByteArray> lines = f.readAll().replace("\r\n", "\n").split('\n');
        QVERIFY(lines.size() > 100);
        QCOMPARE(lines.last(), QByteArray());
        int previous = std::numeric_limits<int>::max();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 3);
            QCOMPARE(fields[2].size(), 96);
            QVERIFY(fields[2].count('0') + fields[2].count('1') == 96);
            const int position = fields[1].toInt();
            QVERIFY(position < previous);
            previous = position;
        }
    }

    void generatedPassage_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::newRow("boxsemi") << QStringLiteral("boxsemi");
        QTest::newRow("flatbed") << QStringLiteral("flatbed");
        QTest::newRow("container") << QStringLiteral("container");
    }

    void generatedPassage()
    {
        QFETCH(QString, vehicle);
        const lanemodel::Vehicle v = lanemodel::catalogueVehicle(vehicle);
        const lanemodel::LaneGeometry lane;
        const lanemodel::LightCurtainGeometry curtain;
        lanemodel::PassageOptions options;
        options.speed = 1000;
        const QString base = m_settings->path(QStringLiteral("R$"));
        QVERIFY(lanemodel::writeLightCurtainRecord(base, curtain, lane, v, options));
        PassageAnalysis d;
        QVERIFY(d.readLightCurtainRecord((base + QStringLiteral("Pin.rec")).toStdString()));
        const int truth = lanemodel::kingpinCrossingPosition(curtain, v);
        QVERIFY2(std::abs(d.kingpinPosition() - truth) <= 50,
                 qPrintable(QStringLiteral("%1 vs %2").arg(d.kingpinPosition()).arg(truth)));
        QVERIFY2(std::abs(d.lightCurtainLength() - int(v.rearS())) <= 200,
                 qPrintable(QStringLiteral("%1 vs %2").arg(d.lightCurtainLength()).arg(v.rearS())));
    }
};

QTEST_GUILESS_MAIN(TestKingpin)
#include "tst_kingpin.moc"
