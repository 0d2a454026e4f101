// The private-profile reader and writer against files written by hand and by QSettings.
#include "platform/ProfileIni.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>

using platform::ProfileIni;

// Every test starts in init, which points m_path at the same file name in the temporary directory
// and removes any file left there, so no test sees another's writes.
class TestProfileIni : public QObject
{
    Q_OBJECT
private:
    // m_dir lives as long as the test object, so the directory and everything in it go away at the
    // end of the run.
    QTemporaryDir m_dir;
    QString m_path;

    // Truncates and writes the raw bytes as given, with no encoding or line-ending translation. A
    // failed QVERIFY returns only from this helper, not from the calling test.
    void writeFile(const QByteArray &bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("DIR4azezAduzed.ini");
        // The directory is shared by all test functions, so a file written by an earlier test is
        // removed here.
        QFile::remove(m_path);
    }

    void missingFileGivesDefaults()
    {
        QCOMPARE(ProfileIni::getInt("Calibration", "HeightFront", 3200, m_path), 3200);
        QCOMPARE(ProfileIni::getString("TCP", "IPFront", "192.168.60.5", m_path),
                 QString("192.168.60.5"));
        QVERIFY(!QFile::exists(m_path)); // a read never creates the file
    }

    void missingSectionOrKeyGivesDefault()
    {
        writeFile("[TCP]\r\nPort=9008\r\n");
        // Port exists, but only under [TCP], so the default comes back: a key is looked up only
        // inside its own section.
        QCOMPARE(ProfileIni::getInt("Calibration", "Port", -5, m_path), -5);
        QCOMPARE(ProfileIni::getInt("TCP", "FrontPort", 2111, m_path), 2111);
        QCOMPARE(ProfileIni::getString("TCP", "IPLeft", "d", m_path), QString("d"));
        // The same file does give the stored value when section and key both match.
        QCOMPARE(ProfileIni::getInt("TCP", "Port", 0, m_path), 9008);
    }

    void emptyFile()
    {
        writeFile("");
        QCOMPARE(ProfileIni::getInt("Calibration", "FrontStart", 280, m_path), 280);
        QCOMPARE(ProfileIni::getString("Connection", "Type", "TCP", m_path), QString("TCP"));
    }

    // getInt accepts leading blanks and a sign and reads digits up to the first non-digit, so
    // "12abc" gives 12 and "1389.5" gives 1389. Text with no digits gives 0, an empty value gives
    // the default 77, a value beyond int range gives INT_MAX, and surrounding double quotes are
    // removed.
    void integerParsing_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << QByteArray("265") << 265;
        QTest::newRow("negative") << QByteArray("-1708") << -1708;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("blanks") << QByteArray("   42  ") << 42;
        QTest::newRow("trailing text") << QByteArray("12abc") << 12;
        QTest::newRow("float") << QByteArray("1389.5") << 1389;
        QTest::newRow("text") << QByteArray("abc") << 0;
        QTest::newRow("empty gives default") << QByteArray("") << 77;
        QTest::newRow("overflow") << QByteArray("99999999999") << INT_MAX;
        QTest::newRow("quoted") << QByteArray("\"15\"") << 15;
    }
    void integerParsing()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // LF-only line endings, where the other tests use CRLF.
        writeFile("[Calibration]\nValue=" + value + "\n");
        QCOMPARE(ProfileIni::getInt("Calibration", "Value", 77, m_path), expected);
    }

    // getString returns at most size minus one characters. An explicit size of 5 gives "0123", and
    // the default size gives 29 characters.
    void stringsAreCutTo29Characters()
    {
        const QString forty = QString("0123456789").repeated(4);
        writeFile("[TCP]\nIPLeft=" + forty.toUtf8() + "\nShort=abc\n");
        QCOMPARE(ProfileIni::getString("TCP", "IPLeft", "", m_path), forty.left(29));
        QCOMPARE(ProfileIni::getString("TCP", "Short", "", m_path), QString("abc"));
        // The default goes through the same buffer.
        QCOMPARE(ProfileIni::getString("TCP", "Missing", forty, m_path), forty.left(29));
        QCOMPARE(ProfileIni::getString("TCP", "IPLeft", "", m_path, 5), QString("0123"));
        // Exactly 29 characters pass whole.
        writeFile("[TCP]\nIPLeft=" + forty.left(29).toUtf8() + "\n");
        QCOMPARE(ProfileIni::getString("TCP", "IPLeft", "", m_path), forty.left(29));
    }

    // 28 'a' plus one character outside the Basic Multilingual Plane would fill UTF-16 positions
    // 28 and 29, but only 29 units fit. The whole pair is dropped rather than half of it, and the
    // 'b' after it goes too.
    void cutNeverSplitsASurrogatePair()
    {
        const QString text = QString(28, 'a') + QString::fromUtf8("\xF0\x9F\x9A\x97") + "b";
        writeFile("[S]\nK=" + text.toUtf8() + "\n");
        QCOMPARE(ProfileIni::getString("S", "K", "", m_path), QString(28, 'a'));
    }

    // The inner block destroys the QSettings object, which writes the file before ProfileIni reads
    // it.
    void seesWhatQSettingsWrites()
    {
        {
            QSettings s(m_path, QSettings::IniFormat);
            s.setValue("Calibration/LeftStart", 300);
            // A key name with a trailing blank must be found by the exact same name.
            s.setValue("Calibration/MeasureStart ", 5);
            s.setValue("Calibration/OffsetLeft", -1708);
            // A float is written; getInt reads it back as 1389.
            s.setValue("LED/LimitVelocity", 1389.5);
            s.setValue("CML/ComPort", 8u);
            s.setValue("TCP/IPLeft", "10.0.0.1");
            s.setValue("Serial/ComPortLeft", "COM3");
            // These values hold separators, quotes, backslashes, outer blanks, non-ASCII text, a
            // leading '@' and a tab. QSettings writes them in its own quoted or escaped form, and
            // the reader must undo that to return the same text.
            s.setValue("Texts/Special", "a;b,c=d#e");
            s.setValue("Texts/Path", "C:\\VMTemp\\new");
            s.setValue("Texts/Blanks", " x ");
            s.setValue("Texts/Chinese", QString::fromUtf8("检测站"));
            s.setValue("Texts/Quote", "say \"hi\"");
            s.setValue("Texts/At", "@home");
            s.setValue("Texts/Tab", "a\tb");
        }
        QCOMPARE(ProfileIni::getInt("Calibration", "LeftStart", 0, m_path), 300);
        QCOMPARE(ProfileIni::getInt("Calibration", "MeasureStart ", 0, m_path), 5);
        QCOMPARE(ProfileIni::getInt("Calibration", "OffsetLeft", 0, m_path), -1708);
        QCOMPARE(ProfileIni::getInt("LED", "LimitVelocity", 0, m_path), 1389);
        QCOMPARE(ProfileIni::getString("CML", "ComPort", "7", m_path), QString("8"));
        QCOMPARE(ProfileIni::getString("TCP", "IPLeft", "", m_path), QString("10.0.0.1"));
        QCOMPARE(ProfileIni::getString("Serial", "ComPortLeft", "", m_path), QString("COM3"));
        QCOMPARE(ProfileIni::getString("Texts", "Special", "", m_path), QString("a;b,c=d#e"));
        QCOMPARE(ProfileIni::getString("Texts", "Path", "", m_path), QString("C:\\VMTemp\\new"));
        QCOMPARE(ProfileIni::getString("Texts", "Blanks", "", m_path), QString(" x "));
        QCOMPARE(ProfileIni::getString("Texts", "Chinese", "", m_path), QString::fromUtf8("检测站"));
        QCOMPARE(ProfileIni::getString("Texts", "Quote", "", m_path), QString("say \"hi\""));
        QCOMPARE(ProfileIni::getString("Texts", "At", "", m_path), QString("@home"));
        QCOMPARE(ProfileIni::getString("Texts", "Tab", "", m_path), QString("a\tb"));
    }

    void handWrittenFile()
    {
        // A UTF-8 BOM, a ';' comment line, CRLF endings, lower-case names and blanks around key
        // and value. A second HeightFront in [Other] must not be picked up.
        writeFile("\xEF\xBB\xBF; station file\r\n[calibration]\r\n  heightfront = 3300 \r\n"
                  "[Paths]\r\nImage=C:\\VMTemp\r\n[Other]\r\nHeightFront=1\r\n");
        // Section and key names compare without regard to case, as with the Win32 calls.
        QCOMPARE(ProfileIni::getInt("Calibration", "HeightFront", 0, m_path), 3300);
        // A backslash that is no escape stays.
        QCOMPARE(ProfileIni::getString("Paths", "Image", "", m_path), QString("C:\\VMTemp"));
    }

    // Writes replace an existing key, add a key to an existing section, add a new section and add
    // a key with a trailing blank. Untouched keys and sections stay readable, and QSettings then
    // reads the same values.
    void writeStringIsReadByBothViews()
    {
        writeFile("[TCP]\r\nIPLeft=1.1.1.1\r\nPort=9008\r\n\r\n[LED]\r\nLEDType=2\r\n");
        QVERIFY(ProfileIni::writeString("TCP", "IPLeft", "10.1.1.1", m_path));
        // The ';' inside the value must not be taken as a comment by either reader.
        QVERIFY(ProfileIni::writeString("TCP", "Note", "a;b", m_path));
        QVERIFY(ProfileIni::writeString("Serial", "ComPortLeft", "COM2", m_path));
        QVERIFY(ProfileIni::writeString("Calibration", "MeasureStart ", "3", m_path));
        QCOMPARE(ProfileIni::getString("TCP", "IPLeft", "", m_path), QString("10.1.1.1"));
        QCOMPARE(ProfileIni::getString("TCP", "Note", "", m_path), QString("a;b"));
        QCOMPARE(ProfileIni::getInt("TCP", "Port", 0, m_path), 9008);
        QCOMPARE(ProfileIni::getInt("LED", "LEDType", 0, m_path), 2);
        QSettings s(m_path, QSettings::IniFormat);
        QCOMPARE(s.value("TCP/IPLeft").toString(), QString("10.1.1.1"));
        QCOMPARE(s.value("TCP/Note").toString(), QString("a;b"));
        QCOMPARE(s.value("Serial/ComPortLeft").toString(), QString("COM2"));
        QCOMPARE(s.value("Calibration/MeasureStart ").toInt(), 3);
        QCOMPARE(s.value("LED/LEDType").toInt(), 2);
    }

    void writeStringCreatesFile()
    {
        // init removed the file, so this write must create it.
        QVERIFY(ProfileIni::writeString("ODS", "ComPort", "2", m_path));
        QCOMPARE(ProfileIni::getString("ODS", "ComPort", "", m_path), QString("2"));
    }
};

QTEST_GUILESS_MAIN(TestProfileIni)
#include "tst_profileini.moc"
