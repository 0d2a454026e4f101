// The order-file settings format: GB18030 names, sections, lists, quotes, comments,
// escapes and serialised variants, and files that are large or not text at all.
#include "station/command/CommandIniFormat.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// Exercises CommandIniFormat both directly, through read and write on a buffer, and through
// QSettings opened with its registered format.
class TestCommandIniFormat : public QObject
{
    Q_OBJECT
private:
    // Shared by all slots; writeFile overwrites the same TestCmd.flag each time.
    QTemporaryDir m_dir;

    // Encodes test text as GB18030 so the reader sees the bytes an order file carries;
    // initTestCase fails first if the codec is missing.
    static QByteArray gb(const QString &s) { return QTextCodec::codecForName("GB18030")->fromUnicode(s); }

    QString writeFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath("TestCmd.flag");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

    // Calls read without QSettings, so the keys parsed before a failure stay visible; ok, when
    // given, receives read's return value.
    static QSettings::SettingsMap readBytes(const QByteArray &bytes, bool *ok = nullptr)
    {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        const bool r = CommandIniFormat::read(b, map);
        if (ok)
            *ok = r;
        return map;
    }

private slots:
    void initTestCase() { QVERIFY(QTextCodec::codecForName("GB18030")); }

    void orderFileThroughQSettings()
    {
        // CRLF line ends and blanks around the equals sign are both accepted.
        const QString path = writeFile(gb(QString::fromUtf8("[检测信息]\r\n检验流水号=123\r\n号牌号码 = 粤A12345\r\n")));
        QSettings s(path, CommandIniFormat::format());
        QCOMPARE(s.status(), QSettings::NoError);
        QCOMPARE(s.value(QString::fromUtf8("检测信息/检验流水号")).toString(), QString("123"));
        QCOMPARE(s.value(QString::fromUtf8("检测信息/号牌号码")).toString(), QString::fromUtf8("粤A12345"));
        s.beginGroup(QString::fromUtf8("检测信息"));
        // Only the two keys of the section are children.
        QCOMPARE(s.childKeys().size(), 2);
    }

    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("plain") << "[A]\nk=v" << "A/k" << QVariant("v");
        QTest::newRow("blanks trimmed") << "[A]\n  k  =  v w  " << "A/k" << QVariant("v w");
        QTest::newRow("list") << "[A]\nk=a, b" << "A/k" << QVariant(QStringList{"a", "b"});
        QTest::newRow("list of three quoted") << "[A]\nk=\"a\", b ,\"c d\"" << "A/k" << QVariant(QStringList{"a", "b", "c d"});
        QTest::newRow("quoted semicolon") << "[A]\nk=\"a;b\"" << "A/k" << QVariant("a;b");
        // An unquoted semicolon begins a comment, so only "a" remains; quoted, it stays in the
        // value.
        QTest::newRow("unquoted semicolon") << "[A]\nk=a;b" << "A/k" << QVariant("a");
        QTest::newRow("hash comment") << "[A]\nk=a # note" << "A/k" << QVariant("a");
        QTest::newRow("quoted comma") << "[A]\nk=\"a, b\"" << "A/k" << QVariant("a, b");
        // A comma before the equals sign belongs to the key and does not make a list.
        QTest::newRow("comma in key part") << "[A]\nk,x=1" << "A/k,x" << QVariant("1");
        QTest::newRow("second equals") << "[A]\nk=a=b" << "A/k" << QVariant("a=b");
        // A quote with no partner is kept as a character.
        QTest::newRow("lone quote") << "[A]\nk=\"" << "A/k" << QVariant("\"");
        QTest::newRow("empty value") << "[A]\nk=" << "A/k" << QVariant("");
        QTest::newRow("escapes") << "[A]\nk=a\\tb\\n\\\\\\\"\\?\\'" << "A/k" << QVariant("a\tb\n\\\"?'");
        QTest::newRow("hex") << "[A]\nk=\\x41\\x4e2d" << "A/k" << QVariant(QString::fromUtf8("A中"));
        // The octal escape \0 yields a NUL character inside the string.
        QTest::newRow("octal") << "[A]\nk=\\101\\0" << "A/k" << QVariant(QString("A") + QChar(0));
        // An unknown escape such as \V keeps its backslash, so Windows paths survive.
        QTest::newRow("unknown escape") << "[A]\nk=C:\\VMTemp" << "A/k" << QVariant("C:\\VMTemp");
        QTest::newRow("escaped semicolon") << "[A]\nk=a\\;b" << "A/k" << QVariant("a\\;b");
        // A doubled at sign collapses to one; an at sign without Variant stays plain text.
        QTest::newRow("double at") << "[A]\nk=@@x" << "A/k" << QVariant("@x");
        QTest::newRow("at without variant") << "[A]\nk=@Point(1 2)" << "A/k" << QVariant("@Point(1 2)");
        // Lower-case general maps to top-level keys, while %General names a real group called
        // General.
        QTest::newRow("general section") << "[general]\nk=1" << "k" << QVariant("1");
        QTest::newRow("percent general") << "[%General]\nk=1" << "General/k" << QVariant("1");
        QTest::newRow("no section") << "k=1" << "k" << QVariant("1");
        QTest::newRow("section trimmed") << "[ A ]\nk=1" << "A/k" << QVariant("1");
        QTest::newRow("key keeps escapes") << "[A]\nk%20x=1" << "A/k%20x" << QVariant("1");
        // Keys differing only in case are distinct, so Key keeps its own value 1.
        QTest::newRow("case kept") << "[A]\nKey=1\nkey=2" << "A/Key" << QVariant("1");
        QTest::newRow("blank lines") << "\n\n   \n[A]\n\n\nk=1\n" << "A/k" << QVariant("1");
    }
    void values()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        const QSettings::SettingsMap map = readBytes(gb(text));
        // On a miss, the message lists every key found, joined with |.
        QVERIFY2(map.contains(key), qPrintable(QStringList(map.keys()).join('|')));
        QCOMPARE(map.value(key), expected);
    }

    // Each of these lines ends reading, so only A/before survives, yet read still reports success.
    void readStops_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("no equals") << "just text";
        QTest::newRow("comment semicolon") << "; note = 5";
        QTest::newRow("comment hash") << "# note";
        QTest::newRow("empty key") << " = 5";
        QTest::newRow("indented section") << " [B]";
    }
    void readStops()
    {
        QFETCH(QString, line);
        bool ok = false;
        const QSettings::SettingsMap map = readBytes(gb("[A]\nbefore=1\n" + line + "\nafter=2\n[B]\nk=3\n"), &ok);
        QVERIFY(ok);
        QCOMPARE(map.keys(), QStringList{"A/before"});
    }

    // An unclosed section header and a trailing backslash both make read return false, but keys
    // read around them are kept; through QSettings the failure becomes FormatError.
    void failures()
    {
        bool ok = true;
        QSettings::SettingsMap map = readBytes("[A\nk=1\n", &ok);
        QVERIFY(!ok);
        QCOMPARE(map.value("A/k").toString(), QString("1"));
        map = readBytes("[A]\nk=1\\\nm=2\n", &ok);
        QVERIFY(!ok);
        QCOMPARE(map.value("A/m").toString(), QString("2"));
        const QString path = writeFile("[A\nk=1\n");
        QSettings s(path, CommandIniFormat::format());
        QCOMPARE(s.status(), QSettings::FormatError);
    }

    // A UTF-8 mark and a UTF-16 little-endian mark both switch the decoding away from GB18030.
    void byteOrderMarks()
    {
        const QString text = QString::fromUtf8("[检测信息]\r\n车主=张三\r\n");
        QSettings::SettingsMap map = readBytes("\xEF\xBB\xBF" + text.toUtf8());
        QCOMPARE(map.value(QString::fromUtf8("检测信息/车主")).toString(), QString::fromUtf8("张三"));
        QByteArray utf16("\xFF\xFE");
        // The UTF-16 units are copied in host byte order, which matches the FF FE mark on
        // little-endian machines.
        utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        map = readBytes(utf16);
        QCOMPARE(map.value(QString::fromUtf8("检测信息/车主")).toString(), QString::fromUtf8("张三"));
    }

    // QSettings' own INI writer stores the date as @Variant(...), which read turns back into a
    // QDate; the integer comes back as text that converts.
    void variantValues()
    {
        // A date as QSettings writes it into an INI file.
        const QString iniPath = m_dir.filePath("variant.ini");
        {
            QSettings s(iniPath, QSettings::IniFormat);
            s.setValue("A/when", QDate(2026, 12, 13));
            s.setValue("A/count", 200);
            s.setValue("A/bytes", QByteArray("\x01\xff\x80", 3));
        }
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray ini = f.readAll();
        QVERIFY(ini.contains("@Variant("));
        const QSettings::SettingsMap map = readBytes(ini);
        QCOMPARE(map.value("A/when").toDate(), QDate(2026, 12, 13));
        QCOMPARE(map.value("A/count").toInt(), 200);

        // A variant whose bytes do not decode stays text; containers are never decoded.
        QTest::ignoreMessage(QtWarningMsg, "order file: unreadable variant value kept as text");
        QTest::ignoreMessage(QtWarningMsg, "order file: unreadable variant value kept as text");
        QCOMPARE(readBytes("[A]\nk=@Variant(\\0)").value("A/k").toString(), QString("@Variant(") + QChar(0) + ")");
        const QSettings::SettingsMap list = readBytes("[A]\nk=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
        // A variant holding a container is not decoded and stays a string.
        QCOMPARE(list.value("A/k").typeId(), int(QMetaType::QString));
    }

    void writeThenRead()
    {
        QSettings::SettingsMap in;
        in.insert(QString::fromUtf8("检测信息/检验流水号"), "123");
        in.insert("A/list", QStringList{"x", "y z", "p,q"});
        in.insert("A/special", " a;b=c#d ");
        in.insert("A/control", QString("tab\there\x01" "1\nline\\\"q\""));
        // A control character followed by hex-digit letters, so its written escape must not absorb
        // the ab.
        in.insert("A/hexdigit", QString("\x02") + "ab");
        in.insert("General/k", "g");
        in.insert("top", "t");
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        QVERIFY(CommandIniFormat::write(b, in));
        const QByteArray bytes = b.data();
        // Top-level keys are written under [General], a group really named General under
        // [%General], groups with CRLF lines and a blank line between them, with [A] sorting
        // first.
        QVERIFY(bytes.contains("[General]\r\ntop = t\r\n"));
        QVERIFY(bytes.contains("[%General]\r\n"));
        QVERIFY(bytes.startsWith("[A]\r\n"));
        QVERIFY(bytes.contains("\r\n\r\n[%General]\r\n"));
        // Written as UTF-8; read back through a byte-order mark.
        const QSettings::SettingsMap out = readBytes("\xEF\xBB\xBF" + bytes);
        QCOMPARE(out, in);
    }

    // An order is a few hundred bytes: a file up to the limit is read whole, a larger one is
    // no order at all and is not read into memory.
    void largeFileUpToTheLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("just under the limit") << CommandIniFormat::kMaxFileBytes - 100 << true;
        QTest::newRow("over the limit") << CommandIniFormat::kMaxFileBytes + 1 << false;
        QTest::newRow("10 MB") << qint64(10 * 1024 * 1024) << false;
    }
    void largeFileUpToTheLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        QByteArray big = gb(QString::fromUtf8("[检测信息]\r\n"));
        int n = 0;
        for (;;) {
            // Lines are added until the next would pass size; spaces then pad the file to exactly
            // size bytes.
            const QByteArray line = "key" + QByteArray::number(n) + " = \"value, " + QByteArray::number(n + 1) + "\"\r\n";
            if (big.size() + line.size() > size)
                break;
            big += line;
            ++n;
        }
        big += QByteArray(size - big.size(), ' ');
        QCOMPARE(big.size(), size);
        const QString path = writeFile(big);
        if (!read)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("order file larger than \\d+ bytes refused"));
        QSettings s(path, CommandIniFormat::format());
        if (!read) {
            QCOMPARE(s.status(), QSettings::FormatError);
            // A refused file yields no keys at all.
            QVERIFY(s.allKeys().isEmpty());
            return;
        }
        QCOMPARE(s.status(), QSettings::NoError);
        QCOMPARE(s.value(QString::fromUtf8("检测信息/key0")).toString(), QString("value, 1"));
        // The last line written, key n-1, must still be read, with the value n.
        QCOMPARE(s.value(QString::fromUtf8("检测信息/key%1").arg(n - 1)).toString(),
                 QString("value, %1").arg(n));
    }

    void binaryFileIsHarmless()
    {
        // Ten megabytes from a fixed seed, so every run tests the same bytes; the size divides by
        // four for fillRange.
        QByteArray junk(10 * 1024 * 1024, '\0');
        QRandomGenerator gen(20261213);
        gen.fillRange(reinterpret_cast<quint32 *>(junk.data()), junk.size() / 4);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("order file larger than \\d+ bytes refused"));
        QSettings s(writeFile(junk), CommandIniFormat::format());
        (void)s.allKeys(); // whatever it finds, it returns
        // One long line of key text with many separators and escapes, as long as an order
        // file may be.
        QByteArray line = "[A]\nk=";
        // About 52 KB of escapes, separators, quotes and variant openings in one value; the key
        // must still be found.
        for (int i = 0; i < 3500; ++i)
            line += "\\x,\"@Variant(\\0";
        const QSettings::SettingsMap map = readBytes(line);
        QVERIFY(map.contains("A/k"));
        // Every byte value once, with and without a section.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        // Results are ignored; returning without a crash is the check.
        readBytes(all);
        readBytes("[" + all + "\n" + "k=" + all);
    }

    void mutatedOrderFiles()
    {
        // A bounded number of random edits of a real order file; each read must return.
        const QByteArray seed = gb(QString::fromUtf8(
            "[检测信息]\r\n检验流水号=\"123\"\r\n车主 = 张三, 李四 ; note\r\n"
            "[%General]\r\nk=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\r\n"
            "e=\\x41\\101\\t\\\"q\\\"\r\n"));
        // Mostly the format's own syntax characters, so replacements tend to hit the parser's
        // special cases.
        const QByteArray alphabet("[]=,;#\"\\@%()\r\n x0");
        // A fixed seed makes each of the 3000 rounds reproducible.
        QRandomGenerator gen(5);
        // Undecodable variants are expected here; their warnings are not.
        QLoggingCategory::setFilterRules("station.command.warning=false");
        for (int round = 0; round < 3000; ++round) {
            QByteArray b = seed;
            // One to eight edits per round, each a replacement from the alphabet, an insertion of
            // a random byte, or a removal of one to four bytes.
            const int edits = 1 + int(gen.bounded(8));
            for (int e = 0; e < edits && !b.isEmpty(); ++e) {
                const int at = int(gen.bounded(b.size()));
                switch (gen.bounded(3)) {
                case 0: b[at] = alphabet.at(int(gen.bounded(alphabet.size()))); break;
                case 1: b.insert(at, char(gen.bounded(256))); break;
                default: b.remove(at, 1 + int(gen.bounded(4))); break;
                }
            }
            bool ok = false;
            const QSettings::SettingsMap map = readBytes(b, &ok);
            // ok is gathered but not asserted; only the size of the result is bounded.
            QVERIFY(map.size() <= 64);
        }
        // Restores the default logging rules for the slots that follow.
        QLoggingCategory::setFilterRules(QString());
    }
};

QTEST_GUILESS_MAIN(TestCommandIniFormat)
#include "tst_commandiniformat.moc"
