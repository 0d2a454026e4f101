// The key catalogue (every key, type and default) and how the two stores are read.
#include "config/StationSettings.h"
#include "platform/ProfileIni.h"

#include "StationSandbox.h"

#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using config::Store;
using config::Type;

Q_DECLARE_METATYPE(config::Store)
Q_DECLARE_METATYPE(config::Type)
Q_DECLARE_METATYPE(const config::Key *)

namespace {
// Looks up a catalogue entry by path and default together, because one path can have several
// entries that differ only by default (each for another reader); a null default matches only an
// empty expected default.
const config::Key *find(const QString &path, const QString &def)
{
    // Linear scan over the whole catalogue; the first entry matching both path and default wins.
    for (const config::Key *k : StationSettings::catalogue())
        if (QString::fromLatin1(k->path) == path
            && (k->def ? QString::fromUtf8(k->def) : QString()) == def)
            return k;
    // No match returns null, which catalogueHasEveryKey reports with the path and default in its
    // message.
    return nullptr;
}
} // namespace

// Each test runs against a fresh StationSandbox, so every read starts from empty stores unless the
// test writes first.
class TestStationSettings : public QObject
{
    Q_OBJECT
private:
    // Recreated in init and destroyed in cleanup, so no value written by one test reaches the
    // next.
    std::unique_ptr<StationSandbox> m_box;

    // Every key of both stores with its type and the default of each reader.
    void addRows()
    {
        // The columns are shared by the two data-driven tests, so both walk exactly the same rows.
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Type>("type");
        QTest::addColumn<QString>("def");
        // The row name joins path and default, which keeps rows for a repeated path with different
        // defaults distinct, e.g. "Calibration/OffsetLeft = -1708" and "Calibration/OffsetLeft =
        // -1700".
        auto st = [](const char *p, Type t, const char *d) {
            QTest::newRow(QByteArray(p) + " = " + d) << Store::Station << QString(p) << t << QString::fromUtf8(d);
        };
        auto ini = [](const char *p, Type t, const char *d) {
            QTest::newRow(QByteArray(p) + " = " + d) << Store::Ini << QString(p) << t << QString::fromUtf8(d);
        };
        st("V1.0/CurrentPath", Type::String, "");
        // Written by hand because the st helper always tags rows with Store::Station, while this
        // key belongs to Store::Updater.
        QTest::newRow("V1.0/UpdaterExePath") << Store::Updater << QString("V1.0/UpdaterExePath") << Type::String << QString("");
        st("V1.0/SerialNumber", Type::Int, "1");
        st("V1.0/Netmode", Type::Bool, "1");
        st("V1.0/ConnectNetmode", Type::Bool, "1");
        st("V1.0/CommandNetmode", Type::Bool, "1");
        st("V1.0/CommandNetFilePath", Type::String, "c:/Program Files/");
        st("V1.0/AutoCheck", Type::Bool, "0");
        st("V1.0/ImagePath", Type::String, "C:\\VMTemp");
        st("V1.0/MeasureMethod", Type::Int, "1");
        st("V1.0/MeasureFender", Type::Bool, "0");
        st("V1.0/MeasureCargobox", Type::Bool, "0");
        st("V1.0/CheckAxisDisatnce", Type::Bool, "0");
        st("V1.0/AxisMeasurePinPos", Type::Bool, "0");
        st("V1.0/OffsetWheelPin", Type::Int, "50");
        st("V1.0/AxisDistancePort", Type::Int, "3");
        st("V1.0/AxisDistanceBaud", Type::Int, "9600");
        st("V1.0/MeasureWeight", Type::Bool, "0");
        st("V1.0/CheckWeight", Type::Bool, "0");
        st("V1.0/WeightComPort", Type::Int, "5");
        st("V1.0/WeightBaud", Type::Int, "4800");
        st("V1.0/MeasureWeightFile", Type::String, "../GetWeight/Weight.txt");
        st("V1.0/FrontCameraIP", Type::String, "192.168.1.31");
        st("V1.0/RearCameraIP", Type::String, "192.168.1.32");
        st("V1.0/CameraPassword", Type::String, "qoriva");
        st("V1.0/CameraSnapshotUrl", Type::String, "http://{address}/snapshot.jpg");
        st("V1.0/CameraPollInterval", Type::Int, "200");
        st("V1.0/CameraTimeout", Type::Int, "2000");
        st("V1.0/WebJkid", Type::String, "18C99");
        st("V1.0/Jkxlh", Type::String, "TK3F9A0D2C7E1B4468D0E2F1A9C3B7D5E2");
        st("V1.0/ServerIP", Type::String, "127.0.0.1");
        st("V1.0/ServerPort", Type::Int, "7788");
        st("V1.0/LocalIP", Type::String, "127.0.0.1");
        st("V1.0/LocalPort", Type::Int, "9966");
        st("V1.0/FirstRunAdminPassword", Type::String, "Dimensor1001");
        st("V1.0/FirstRunUserPassword", Type::String, "Dimensor1004");
        st("V1.0/LmsAccessHash", Type::String, "9C03B6E1");

        ini("Calibration/LeftStart", Type::Int, "265");
        ini("Calibration/LeftEnd", Type::Int, "500");
        ini("Calibration/LeftRotate", Type::Int, "0");
        ini("Calibration/RightStart", Type::Int, "265");
        ini("Calibration/RightEnd", Type::Int, "500");
        ini("Calibration/RightRotate", Type::Int, "0");
        ini("Calibration/LeftX", Type::Int, "6000");
        ini("Calibration/LeftY", Type::Int, "4500");
        ini("Calibration/RightX", Type::Int, "6000");
        ini("Calibration/RightY", Type::Int, "4500");
        ini("Calibration/HeightLeft", Type::Int, "3200");
        ini("Calibration/HeightRight", Type::Int, "3200");
        // The same path appears again with another default: the catalogue holds one entry per
        // reader default, and find picks the one matching this row.
        ini("Calibration/OffsetLeft", Type::Int, "-1708");
        ini("Calibration/OffsetLeft", Type::Int, "-1700");
        ini("Calibration/OffsetRight", Type::Int, "1708");
        ini("Calibration/OffsetRight", Type::Int, "1700");
        ini("Calibration/HeightFront", Type::Int, "3200");
        ini("Calibration/HeightFront", Type::Int, "4600");
        ini("Calibration/FrontStart", Type::Int, "280");
        ini("Calibration/FrontStart", Type::Int, "320");
        ini("Calibration/FrontEnd", Type::Int, "500");
        ini("Calibration/FrontEnd", Type::Int, "885");
        ini("Calibration/FrontEnd", Type::Int, "497");
        ini("Calibration/FrontRotate", Type::Int, "0");
        ini("Calibration/FrontX", Type::Int, "5500");
        ini("Calibration/FrontX", Type::Int, "6000");
        ini("Calibration/FrontY", Type::Int, "1900");
        ini("Calibration/FrontY", Type::Int, "1700");
        ini("Calibration/Front2Start", Type::Int, "30000");
        ini("Calibration/Front2Start", Type::Int, "21000");
        ini("Calibration/Front2Start", Type::Int, "5400");
        ini("Calibration/FrontFilterNum", Type::Int, "3");
        ini("Calibration/ODS2Scanner", Type::Int, "30000");
        ini("Calibration/MeasureStr", Type::Int, "1");
        ini("Calibration/MeasureStart ", Type::Int, "0");
        ini("Calibration/HaveBK", Type::Int, "0");
        ini("Calibration/MeasureType", Type::Int, "0");
        ini("Calibration/NotShowResult", Type::Int, "1");
        ini("Calibration/AxisDistance", Type::Int, "0");
        ini("TCP/IPLeft", Type::String, "192.168.60.3");
        ini("TCP/IPRight", Type::String, "192.168.60.4");
        ini("TCP/IPFront", Type::String, "192.168.60.5");
        ini("TCP/Port", Type::Int, "9008");
        ini("TCP/FrontPort", Type::Int, "2111");
        ini("Connection/Type", Type::String, "TCP");
        ini("Connection/Protocol", Type::String, "BINARY");
        ini("Serial/ComPortLeft", Type::String, "COM1");
        ini("Serial/ComPortRight", Type::String, "COM1");
        ini("Serial/ComPortFront", Type::String, "COM15");
        ini("Serial/Baudrate", Type::Int, "57600");
        ini("LidarType/Front", Type::Int, "0");
        ini("CML/ComPort", Type::String, "7");
        ini("CML/ComPort", Type::String, "8");
        ini("CML/Interval", Type::String, "5");
        ini("CML/NumberOfRay", Type::String, "12");
        ini("ODS/ComPort", Type::String, "2");
        ini("ODS/Baudrate", Type::String, "115200");
        ini("LED/LEDType", Type::Int, "1");
        ini("LED/LEDPort", Type::Int, "1");
        ini("LED/LEDBaudrate", Type::Int, "57600");
        // The only Number key in the table, so it alone exercises numberValue in
        // missingKeyGivesItsDefault.
        ini("LED/LimitVelocity", Type::Number, "1389");
        ini("ResultDB/IP", Type::String, "");
        ini("ResultDB/DBName", Type::String, "");
        ini("Platform/SerialDevicePattern", Type::String, "/dev/ttyS{n-1}");
        ini("ResultDB/Driver", Type::String, "sql server");
        ini("ResultDB/User", Type::String, "sa");
        ini("ResultDB/Password", Type::String, "dangelbrisk");
        ini("ResultDB/Options", Type::String, "");
        ini("Platform/SetSystemClock", Type::Bool, "1");
        // These Station keys sit after the Ini rows but still count towards the 40 Station and
        // Updater rows in everyCatalogueEntryIsListed.
        st("V1.0/PeerConnectTimeout", Type::Int, "10");
        st("V1.0/PeerCallTimeout", Type::Int, "30");
        st("V1.0/OutboxRetryInterval", Type::Int, "60");
    }

private slots:
    // Fails the test at once if the sandbox could not be set up, before any store is touched.
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(m_box->isValid());
    }
    void cleanup() { m_box.reset(); }

    // Fills the table with addRows, so every listed key is checked for existence, store and type.
    void catalogueHasEveryKey_data() { addRows(); }
    void catalogueHasEveryKey()
    {
        QFETCH(Store, store);
        QFETCH(QString, path);
        QFETCH(Type, type);
        QFETCH(QString, def);
        // Matching on path and default proves that this exact pair exists in the catalogue, not
        // just the path.
        const config::Key *k = find(path, def);
        QVERIFY2(k, qPrintable(path + " with default " + def));
        QCOMPARE(k->store, store);
        QCOMPARE(k->type, type);
    }

    void missingKeyGivesItsDefault_data() { addRows(); }
    void missingKeyGivesItsDefault()
    {
        QFETCH(QString, path);
        QFETCH(Type, type);
        QFETCH(QString, def);
        // Dereferences without a null check, so it assumes the entry exists, which
        // catalogueHasEveryKey checks for the same row.
        const config::Key &k = *find(path, def);
        switch (type) {
        case Type::Int:
            QCOMPARE(StationSettings::intValue(k), def.toInt());
            break;
        case Type::Number:
            QCOMPARE(StationSettings::numberValue(k), def.toDouble());
            break;
        case Type::Bool:
            QCOMPARE(StationSettings::boolValue(k), def == "1");
            break;
        default:
            QCOMPARE(StationSettings::stringValue(k), def);
            break;
        }
        // Ini keys also have the profile readers, which must agree with the default when the file
        // is missing.
        if (k.store == Store::Ini) {
            // The profile string reader returns at most 29 characters, and the profile int reader
            // truncates the default towards zero, e.g. "1389" gives 1389.
            if (type == Type::String)
                QCOMPARE(StationSettings::profileString(k), def.left(29));
            else
                QCOMPARE(StationSettings::profileInt(k), int(def.toDouble()));
        }
        // Reading never writes a default back.
        QVERIFY(!QFile::exists(m_box->ini()));
        // The native store under the station's organisation and application names must also stay
        // empty after all the reads.
        QSettings native(QSettings::NativeFormat, QSettings::UserScope,
                         StationSettings::organisationName(), StationSettings::applicationName());
        QVERIFY(native.allKeys().isEmpty());
    }

    void everyCatalogueEntryIsListed()
    {
        // The table above has one row per entry: no entry without a checked default.
        int rows = 0;
        QSet<QString> seen;
        for (const config::Key *k : StationSettings::catalogue()) {
            const QString id = QString::fromLatin1(k->path) + '=' + QString::fromUtf8(k->def ? k->def : "<none>");
            QVERIFY2(!seen.contains(id), qPrintable("twice: " + id));
            seen.insert(id);
            // The store decides the path prefix: Ini keys never start with "V1.0/", while Station
            // and Updater keys always do.
            if (k->store == Store::Ini)
                QVERIFY(!QString::fromLatin1(k->path).startsWith("V1.0/"));
            else
                QVERIFY(QString::fromLatin1(k->path).startsWith("V1.0/"));
            // Every entry must name a reader that is not empty.
            QVERIFY(k->reader && *k->reader);
            ++rows;
        }
        // 40 + 69 rows above are checked by value, CurrentDate and the 7 implementer's choices below.
        QCOMPARE(rows, 40 + 69 + 1 + 7);
    }

    void implementersDefaults()
    {
        // CurrentDate is the only entry with a null default, and reading it from an empty store
        // yields an invalid date.
        QCOMPARE(keys::CurrentDate.type, Type::Date);
        QVERIFY(keys::CurrentDate.def == nullptr);
        QVERIFY(!StationSettings::dateValue(keys::CurrentDate).isValid());
        QVERIFY(!StationSettings::stringValue(keys::CameraUser).isEmpty());
        // These seven Station keys are checked only by shape (pattern, length or suffix), not by
        // exact value.
        QVERIFY(QRegularExpression("^http://[^/]+:9080/jcjklw/services/jcjkService\\?wsdl$")
                    .match(StationSettings::stringValue(keys::Endpoint)).hasMatch());
        QVERIFY(StationSettings::stringValue(keys::Soap_action).endsWith("queryObjectXml"));
        QVERIFY(StationSettings::stringValue(keys::Soap_action_w).endsWith("writeObjectXml"));
        QVERIFY(QRegularExpression("^[0-9]{10}$").match(StationSettings::stringValue(keys::Jyjgbh)).hasMatch());
        QCOMPARE(StationSettings::stringValue(keys::WebKey).size(), 3);
        QVERIFY(QRegularExpression("^[0-9]{14}$").match(StationSettings::stringValue(keys::Gwjysbbh)).hasMatch());
        QCOMPARE(StationSettings::stringValue(keys::Jkxlh).size(), 34);
        // All seven checked by shape must live in the Station store, matching the prefix rule in
        // everyCatalogueEntryIsListed.
        for (const config::Key *k : {&keys::CameraUser, &keys::Endpoint, &keys::Soap_action,
                                     &keys::Soap_action_w, &keys::Jyjgbh, &keys::WebKey,
                                     &keys::Gwjysbbh})
            QCOMPARE(k->store, Store::Station);
    }

    // An empty but existing ini file still gives each reader its own default for the same path.
    void readersDisagreeOnAnEmptyIni()
    {
        QFile f(m_box->ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // HeightFront and HeightFrontPage share one path but differ in default: 3200 through the
        // profile reader, 4600 through intValue.
        QCOMPARE(StationSettings::profileInt(keys::HeightFront), 3200);
        QCOMPARE(StationSettings::intValue(keys::HeightFrontPage), 4600);
        QCOMPARE(StationSettings::intValue(keys::Front2StartRest), 21000);
        QCOMPARE(StationSettings::intValue(keys::FrontEndRsl430), 885);
        QCOMPARE(StationSettings::intValue(keys::OffsetLeft), -1708);
        QCOMPARE(StationSettings::intValue(keys::OffsetLeftPage), -1700);
    }

    // Once a value is written, every entry on that path sees it, whatever its default.
    void bothViewsSeeOneFile()
    {
        // setValue on an Ini key creates and writes the ini file, which the check at the end
        // confirms.
        StationSettings::setValue(keys::HeightFront, 3350);
        StationSettings::setValue(keys::IPLeft, "10.0.0.7");
        StationSettings::setValue(keys::MeasureStart, 2);
        QCOMPARE(StationSettings::profileInt(keys::HeightFront), 3350);
        // The page's entry has default 4600 but reads the 3350 written through the HeightFront
        // entry, because both use the same path in one file.
        QCOMPARE(StationSettings::intValue(keys::HeightFrontPage), 3350);
        QCOMPARE(StationSettings::profileString(keys::IPLeft), QString("10.0.0.7"));
        QCOMPARE(StationSettings::profileInt(keys::MeasureStart), 2);
        QVERIFY(QFile::exists(m_box->ini()));
    }

    // Stored values of the wrong kind or shape, and what each typed reader makes of them.
    void wrongTypeFallsBackToDefault_data()
    {
        QTest::addColumn<const config::Key *>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        // Text that is not a number falls back to the key's default, 7788.
        QTest::newRow("port as text") << &keys::ServerPort << QVariant("abc") << QVariant(7788);
        // Surrounding blanks are trimmed before parsing, so " 7000 " reads as 7000, not as the
        // default.
        QTest::newRow("port with blanks") << &keys::ServerPort << QVariant(" 7000 ") << QVariant(7000);
        QTest::newRow("port as point") << &keys::ServerPort << QVariant(QPoint(1, 2)) << QVariant(7788);
        QTest::newRow("port empty") << &keys::LocalPort << QVariant("") << QVariant(9966);
        QTest::newRow("ini int as text") << &keys::LeftStart << QVariant("x1") << QVariant(265);
        QTest::newRow("ini int negative") << &keys::OffsetLeft << QVariant("-1650") << QVariant(-1650);
        // Unparsable flag text falls back to the default, so "maybe" reads true here (default "1")
        // but false for AutoCheck (default "0").
        QTest::newRow("flag maybe") << &keys::ConnectNetmode << QVariant("maybe") << QVariant(true);
        QTest::newRow("flag maybe off") << &keys::AutoCheck << QVariant("maybe") << QVariant(false);
        QTest::newRow("flag 0") << &keys::ConnectNetmode << QVariant("0") << QVariant(false);
        // Flag text is compared without case, so "FALSE" reads as false.
        QTest::newRow("flag false") << &keys::ConnectNetmode << QVariant("FALSE") << QVariant(false);
        QTest::newRow("flag true") << &keys::AutoCheck << QVariant("true") << QVariant(true);
        QTest::newRow("flag bool") << &keys::AutoCheck << QVariant(true) << QVariant(true);
        QTest::newRow("flag 1") << &keys::AutoCheck << QVariant("1") << QVariant(true);
        QTest::newRow("number text") << &keys::LimitVelocity << QVariant("fast") << QVariant(1389.0);
        QTest::newRow("number float") << &keys::LimitVelocity << QVariant(1500.5) << QVariant(1500.5);
        // "nan" is refused like other non-numeric text and gives the default 1389.
        QTest::newRow("number nan") << &keys::LimitVelocity << QVariant("nan") << QVariant(1389.0);
        QTest::newRow("string as point") << &keys::ServerIP << QVariant(QPoint(1, 2)) << QVariant("127.0.0.1");
        // A stored list reads back as its items joined by ", ".
        QTest::newRow("string list") << &keys::ResultDbName << QVariant(QStringList{"a", "b"}) << QVariant("a, b");
        QTest::newRow("string number") << &keys::IPFront << QVariant(12) << QVariant("12");
    }
    // Writes the raw variant with setValue, then reads it back with the reader that matches the
    // key's type.
    void wrongTypeFallsBackToDefault()
    {
        QFETCH(const config::Key *, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        StationSettings::setValue(*key, stored);
        switch (key->type) {
        case Type::Int: QCOMPARE(StationSettings::intValue(*key), expected.toInt()); break;
        case Type::Number: QCOMPARE(StationSettings::numberValue(*key), expected.toDouble()); break;
        case Type::Bool: QCOMPARE(StationSettings::boolValue(*key), expected.toBool()); break;
        default: QCOMPARE(StationSettings::stringValue(*key), expected.toString()); break;
        }
    }

    // A file written by hand instead of through setValue, as an operator might edit it.
    void handWrittenIniValues()
    {
        QFile f(m_box->ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // "a, b" is written as raw text, so the comma-separated value must still come back as one
        // string.
        f.write("[ResultDB]\nDBName=a, b\n[Calibration]\nLeftStart=abc\n");
        f.close();
        QCOMPARE(StationSettings::stringValue(keys::ResultDbName), QString("a, b"));
        // intValue falls back to the default 265 for the text "abc", while profileInt reads it as
        // 0.
        QCOMPARE(StationSettings::intValue(keys::LeftStart), 265);
        QCOMPARE(StationSettings::profileInt(keys::LeftStart), 0); // as the Win32 call reads it
    }

    // The flag is written as the strings "0" and "1", and boolValue must read them as false and
    // true.
    void netmodeIsStoredAsText()
    {
        StationSettings::setValue(keys::Netmode, "0");
        QCOMPARE(StationSettings::boolValue(keys::Netmode), false);
        StationSettings::setValue(keys::Netmode, "1");
        QCOMPARE(StationSettings::boolValue(keys::Netmode), true);
    }

    // A QDate round-trips, ISO text is parsed, and unparsable text reads as an invalid date rather
    // than a default.
    void dates()
    {
        StationSettings::setValue(keys::CurrentDate, QDate(2026, 3, 4));
        QCOMPARE(StationSettings::dateValue(keys::CurrentDate), QDate(2026, 3, 4));
        StationSettings::setValue(keys::CurrentDate, "2026-05-06");
        QCOMPARE(StationSettings::dateValue(keys::CurrentDate), QDate(2026, 5, 6));
        StationSettings::setValue(keys::CurrentDate, "garbage");
        QVERIFY(!StationSettings::dateValue(keys::CurrentDate).isValid());
    }

    // UpdaterExePath is written to a separate native store that has its own organisation name but
    // the same application name.
    void updaterKeyLivesInItsOwnStore()
    {
        StationSettings::setValue(keys::UpdaterExePath, "C:/upd/autoUpdate.exe");
        // Opened straight through QSettings to prove where setValue wrote, independently of
        // StationSettings.
        QSettings updater(QSettings::NativeFormat, QSettings::UserScope, "AutoUpdater",
                          StationSettings::applicationName());
        QCOMPARE(updater.value("V1.0/UpdaterExePath").toString(), QString("C:/upd/autoUpdate.exe"));
        QSettings station(QSettings::NativeFormat, QSettings::UserScope,
                          StationSettings::organisationName(), StationSettings::applicationName());
        // The station's own native store must not get a copy of the key.
        QVERIFY(!station.contains("V1.0/UpdaterExePath"));
        QCOMPARE(StationSettings::stringValue(keys::UpdaterExePath), QString("C:/upd/autoUpdate.exe"));
    }
};

// Runs without a GUI event loop; none of these tests needs widgets.
QTEST_GUILESS_MAIN(TestStationSettings)
#include "tst_stationsettings.moc"
