// The supervision service's documents, percent encoding and answer reader, without a network.
#include "integration/supervision/SupervisionClient.h"
#include "integration/supervision/SupervisionDocuments.h"

#include <QtTest>

using namespace supervision;

namespace {

// Every field is filled, and each value reappears verbatim in the expected documents below. The
// plate is non-ASCII, so the percent encoding of hphm is exercised in every document that carries
// it.
InspectionData sample()
{
    InspectionData d;
    d.jylsh = "440100201605010001";
    d.jyjgbh = "4400000001";
    d.jcxdh = "01";
    d.jycs = "1";
    d.hpzl = "02";
    d.hphm = QString::fromUtf8("鄂A12345");
    d.clsbdh = "LSVAU2180N2183456";
    d.gwjysbbh = "44000000010001";
    return d;
}

// One fixed moment shared by all documents. 18C55 and 18S04 expect it as plain "2016-05-01
// 10:20:30". 18C58 expects it cut to minutes and percent-encoded, "2016-05-01%2010%3A20".
const QDateTime kTime(QDate(2016, 5, 1), QTime(10, 20, 30));

// A transport that answers from a table and remembers what it was asked.
class ScriptedTransport : public SoapTransport
{
public:
    // Returned unchanged for every call. Each row sets status and result before calling, so one
    // reply stands for the whole operation.
    Reply reply;
    // Every request in call order. Tests use it to count how many calls one operation made and to
    // read the parameters the client filled in.
    QList<Request> asked;
    Reply call(const Request &r) override
    {
        asked << r;
        return reply;
    }
};

// Wraps a code and an optional record in the head/body/v layout the reader expects. A null record
// omits body entirely, which the "no body" and "accepted" rows rely on.
QByteArray answer(const QByteArray &code, const QByteArray &record)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><head><code>" + code
        + "</code><message>m</message></head>" + (record.isNull() ? QByteArray() : "<body><v>" + record + "</v></body>")
        + "</root>";
}

} // namespace

class TestSupervisionDocuments : public QObject
{
    Q_OBJECT
private slots:
    // The rules switch off warning and debug output for every integration category for the whole
    // run, not just for one test.
    void initTestCase()
    {
        // Refusals and unreachable services are logged as warnings; here they are the point.
        QLoggingCategory::setFilterRules("integration.*.warning=false\nintegration.*.debug=false");
    }

    // Each row is checked in both directions, so every pair must be an exact round trip. Letters,
    // digits and "-_.~" pass unchanged, a space becomes %20 rather than "+", and each UTF-8 byte
    // of a non-ASCII character gets its own escape.
    void percentEncoding_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plate") << QString::fromUtf8("鄂A12345") << "%E9%84%82A12345";
        QTest::newRow("unreserved") << "az-AZ_09.~" << "az-AZ_09.~";
        QTest::newRow("time") << "2016-05-01 10:20" << "2016-05-01%2010%3A20";
        QTest::newRow("xml") << "<a&b>" << "%3Ca%26b%3E";
        QTest::newRow("empty") << "" << "";
    }
    void percentEncoding()
    {
        QFETCH(QString, plain);
        QFETCH(QString, encoded);
        QCOMPARE(percentEncodeUtf8(plain), encoded);
        QCOMPARE(percentDecodeUtf8(encoded), plain);
    }

    // A "%" not followed by two hex digits stays literal text, and non-ASCII input passes through.
    // Of the three escapes the plate row gives for its first character, only two are kept in the
    // last check; that cut-off sequence yields a replacement character rather than being dropped.
    void percentDecodingKeepsWhatIsNoEscape()
    {
        QCOMPARE(percentDecodeUtf8("100%"), QString("100%"));
        QCOMPARE(percentDecodeUtf8("%zz%4"), QString("%zz%4"));
        QCOMPARE(percentDecodeUtf8(QString::fromUtf8("中%41")), QString::fromUtf8("中A"));
        QVERIFY(percentDecodeUtf8("%E9%84").contains(QChar::ReplacementCharacter));
    }

    // Each row fixes the exact field order of one interface, and the orders differ. 18S04 puts
    // jycs before jcxdh, 18C81 puts jyxm before jycs, and 18C58 puts jycs before jyxm. Only hphm
    // and 18C58's jssj are percent-encoded.
    void writeDocumentsInOrder_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");
        const InspectionData d = sample();
        // Prolog and opening elements shared by the four vehispara documents. It says "UTF-8" in
        // upper case, while the query documents say "utf-8".
        const QString head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><vehispara>";
        // The three leading fields common to 18C55, 18C81 and 18C58. 18S04 cannot use it because
        // its jycs sits between jyjgbh and jcxdh.
        const QString common = "<jylsh>440100201605010001</jylsh><jyjgbh>4400000001</jyjgbh><jcxdh>01</jcxdh>";
        QTest::newRow("18C55") << inspectionStartDocument(d, kTime)
                               << head + common
                + "<jycs>1</jycs><hpzl>02</hpzl><hphm>%E9%84%82A12345</hphm><clsbdh>LSVAU2180N2183456</clsbdh>"
                  "<gwjysbbh>44000000010001</gwjysbbh><jyxm>M1</jyxm><kssj>2016-05-01 10:20:30</kssj>"
                  "</vehispara></root>";
        QTest::newRow("18S04") << photoTriggerDocument(d, "0361", kTime)
                               << head
                + "<jylsh>440100201605010001</jylsh><jyjgbh>4400000001</jyjgbh><jycs>1</jycs><jcxdh>01</jcxdh>"
                  "<hpzl>02</hpzl><hphm>%E9%84%82A12345</hphm><clsbdh>LSVAU2180N2183456</clsbdh><jyxm>M1</jyxm>"
                  "<zpzl>0361</zpzl><pzcfsj>2016-05-01 10:20:30</pzcfsj></vehispara></root>";
        // The four dimension arguments are copied as given into cwkc, cwkk, cwkg and clwkccpd.
        // They are placed after gwjysbbh, in argument order.
        QTest::newRow("18C81") << dimensionResultDocument(d, "4530", "1800", "2100", "2")
                               << head + common
                + "<jyxm>M1</jyxm><jycs>1</jycs><hpzl>02</hpzl><hphm>%E9%84%82A12345</hphm>"
                  "<clsbdh>LSVAU2180N2183456</clsbdh><gwjysbbh>44000000010001</gwjysbbh><cwkc>4530</cwkc>"
                  "<cwkk>1800</cwkk><cwkg>2100</cwkg><clwkccpd>2</clwkccpd></vehispara></root>";
        // Unlike kssj in 18C55, jssj drops the seconds and is percent-encoded, so the same kTime
        // appears in two forms.
        QTest::newRow("18C58") << inspectionEndDocument(d, kTime)
                               << head + common
                + "<jycs>1</jycs><jyxm>M1</jyxm><hpzl>02</hpzl><hphm>%E9%84%82A12345</hphm>"
                  "<clsbdh>LSVAU2180N2183456</clsbdh><gwjysbbh>44000000010001</gwjysbbh>"
                  "<jssj>2016-05-01%2010%3A20</jssj></vehispara></root>";
        // A null serial number still produces an empty babh element, not an omitted one.
        QTest::newRow("18C50") << serverTimeDocument(QString())
                               << "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><QueryCondition><babh></babh>"
                                  "</QueryCondition></root>";
    }
    // Whole-string comparison, so any reordering, extra whitespace or changed prolog fails the
    // row.
    void writeDocumentsInOrder()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        QCOMPARE(document, expected);
    }

    // Only the plate is percent-encoded. Other fields are XML-escaped, so "</jylsh><x>" stays text
    // inside jylsh instead of closing the element, and "&" becomes "&amp;".
    void vehicleQueryEncodesOnlyThePlateAndEscapesTheRest()
    {
        const QString doc = vehicleQueryDocument("4400000001", "</jylsh><x>", QString::fromUtf8("鄂A12345"), "02",
                                                 "VIN&1", "127.0.0.1");
        QCOMPARE(doc, QString("<?xml version=\"1.0\" encoding=\"utf-8\"?><root><QueryCondition>"
                              "<jyjgbh>4400000001</jyjgbh><jylsh>&lt;/jylsh&gt;&lt;x&gt;</jylsh>"
                              "<hphm>%E9%84%82A12345</hphm><hpzl>02</hpzl><clsbdh>VIN&amp;1</clsbdh>"
                              "<sqip>127.0.0.1</sqip></QueryCondition></root>"));
    }

    // Each row gives the expected kind, the code text, and the server time serverTimeOf extracts.
    // The "code -1" row shows sj is reported only for code "1", even when the record carries one.
    void answerReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sj");
        // Enum values travel as ints because the columns are declared int.
        const int doc = int(Answer::Kind::Document), empty = int(Answer::Kind::Empty),
                  bad = int(Answer::Kind::Unparsable);
        QTest::newRow("time") << answer("1", "<sj>2016-05-01 10:20:30</sj>") << doc << "1" << "2016-05-01 10:20:30";
        QTest::newRow("code -1") << answer("-1", "<sj>x</sj>") << doc << "-1" << "";
        // Here code is nested one level deeper under head and padded with spaces. It is still
        // found and trimmed to "1".
        QTest::newRow("code in head deeper") << QByteArray("<root><head><r><code> 1 </code></r></head>"
                                                           "<body><v><sj>t</sj></v></body></root>")
                                             << doc << "1" << "t";
        // A whole document percent-encoded, as some services send it, and one with a
        // broken escape: the first reads as the document it encodes, the second is no document.
        QTest::newRow("percent-encoded")
            << QByteArray("%3Croot%3E%3Chead%3E%3Ccode%3E1%3C%2Fcode%3E%3C%2Fhead%3E%3Cbody%3E%3Cv%3E%3Csj%3E"
                          "2016-05-01%2010%3A20%3A30%3C%2Fsj%3E%3C%2Fv%3E%3C%2Fbody%3E%3C%2Froot%3E\r\n")
            << doc << "1" << "2016-05-01 10:20:30";
        // Lower-case escapes and an unescaped "/" also decode, and code "-1" is still read from
        // the decoded document.
        QTest::newRow("percent-encoded, lower case") << QByteArray("%3croot%3e%3chead%3e%3ccode%3e-1%3c/code%3e%3c/head%3e%3c/root%3e")
                                                     << doc << "-1" << "";
        // A percent-encoded document cut off mid-tag decodes to broken XML. It is Unparsable, not
        // Empty.
        QTest::newRow("percent-encoded, cut off") << QByteArray("%3Croot%3E%3Chead%3E%3Ccode%3E1%3C%2Fco") << bad << ""
                                                  << "";
        // Null and whitespace-only bytes both count as Empty, which writeCall reports differently
        // from Unparsable.
        QTest::newRow("empty") << QByteArray() << empty << "" << "";
        QTest::newRow("blank") << QByteArray(" \r\n") << empty << "" << "";
        QTest::newRow("not xml") << QByteArray("<root><head>") << bad << "" << "";
        QTest::newRow("text") << QByteArray("Service Unavailable") << bad << "" << "";
        // More than one top-level element makes the answer Unparsable, even though each element is
        // well-formed on its own.
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << bad << "" << "";
        // kMaxAnswerDepth + 1 nested elements, one level beyond the limit. The otherwise
        // well-formed answer must be rejected.
        QByteArray deep;
        for (int i = 0; i < kMaxAnswerDepth + 1; ++i)
            deep += "<d>";
        for (int i = 0; i < kMaxAnswerDepth + 1; ++i)
            deep += "</d>";
        QTest::newRow("too deep") << deep << bad << "" << "";
        // The sj text alone is kMaxAnswerBytes long, so the whole answer exceeds the size limit
        // and is Unparsable despite being valid XML.
        QTest::newRow("too large") << answer("1", "<sj>" + QByteArray(kMaxAnswerBytes, 'x') + "</sj>") << bad << ""
                                   << "";
        // This DTD expands to only 30 characters (b is three copies of the ten-character a), yet
        // the answer is still Unparsable.
        QTest::newRow("entity bomb") << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                                                   "<root><head><code>1</code></head><body><v><sj>&b;</sj></v>"
                                                   "</body></root>")
                                     << bad << "" << "";
    }
    // For Empty and Unparsable rows the code must come back empty, and so must the server time.
    void answerReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, sj);
        const Answer a = readAnswer(bytes);
        QCOMPARE(int(a.kind), kind);
        QCOMPARE(a.code, code);
        QCOMPARE(serverTimeOf(a), sj);
    }

    // The result is true only when the jyxm list holds "M1" in exactly that case. "F1,m1" still
    // fills the form but returns false. A typed plate of full length is kept, a short typed plate
    // "粤B9" is replaced, and a code -1 answer changes nothing.
    void vehicleRecordFillsTheForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("typedPlate");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("length");
        // The record used by the filled rows. cwkc 10000 becomes le_length, and hxnbgd 600 appears
        // in three form fields below.
        const QByteArray record = QString::fromUtf8("<hphm>鄂A12345</hphm><clsbdh>VIN17</clsbdh><cllx>H21</cllx>"
                                                    "<syr>张三</syr><cwkc>10000</cwkc><cwkk>2500</cwkk>"
                                                    "<cwkg>3500</cwkg><jylsh>S1</jylsh><jycs>2</jycs>"
                                                    "<zbzl>8000</zbzl><zj>4500</zj><hxnbcd>7000</hxnbcd>"
                                                    "<hxnbkd>2300</hxnbkd><hxnbgd>600</hxnbgd>")
                                      .toUtf8();
        QTest::newRow("with M1") << answer("1", record + "<jyxm>F1,M1</jyxm>") << "" << true
                                 << QString::fromUtf8("鄂A12345") << "10000";
        QTest::newRow("typed plate stays") << answer("1", record + "<jyxm>M1</jyxm>") << "粤B99999" << true
                                           << QString::fromUtf8("粤B99999") << "10000";
        QTest::newRow("short plate replaced") << answer("1", record + "<jyxm>M1</jyxm>") << "粤B9" << true
                                              << QString::fromUtf8("鄂A12345") << "10000";
        QTest::newRow("without M1 fills, false") << answer("1", record + "<jyxm>F1,m1</jyxm>") << "" << false
                                                 << QString::fromUtf8("鄂A12345") << "10000";
        // With code 1 but no body, the fields are cleared: the preset length "9" becomes "".
        QTest::newRow("no body empties") << answer("1", QByteArray()) << "" << false << "" << "";
        // A code -1 answer leaves the form as it was, so the preset "9" survives.
        QTest::newRow("code -1 leaves") << answer("-1", record + "<jyxm>M1</jyxm>") << "" << false << "" << "9";
    }
    void vehicleRecordFillsTheForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, typedPlate);
        QFETCH(bool, result);
        QFETCH(QString, plate);
        QFETCH(QString, length);
        // The length and right fender are preset so that rows can tell "cleared", "overwritten"
        // and "left alone" apart.
        VehicleForm f;
        f.le_plateNo.text = typedPlate;
        f.le_length.text = "9";
        f.le_RightFender.text = "1";
        QCOMPARE(applyVehicleRecord(readAnswer(bytes), f), result);
        QCOMPARE(f.le_plateNo.text, plate);
        QCOMPARE(f.le_length.text, length);
        // Only the filled rows check the mapping. Left fender, right fender and cargo box height
        // all take hxnbgd, so the preset "1" becomes "600". The serial number takes jylsh and
        // AxisDis1 takes zj.
        if (length == "10000") {
            QCOMPARE(f.le_VehicleOwner.text, QString::fromUtf8("张三"));
            QCOMPARE(f.cb_VehicleType.text, QString("H21"));
            QCOMPARE(f.le_AxisDis1.text, QString("4500"));
            QCOMPARE(f.le_LeftFender.text, QString("600"));
            QCOMPARE(f.le_RightFender.text, QString("600"));
            QCOMPARE(f.le_CargoboxHeight.text, QString("600"));
            QCOMPARE(f.le_Serialnumber.text, QString("S1"));
        }
    }

    // Any nonzero status in these rows (28, 12, -1) gives Transport and the same text, regardless
    // of the body. With status 0 the answer decides: code 1 gives Accepted with text "1", and code
    // -1 gives Refused with a null text.
    void writeOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using K = WriteOutcome::Kind;
        QTest::newRow("accepted") << 0 << answer("1", QByteArray()) << int(K::Accepted) << "1";
        QTest::newRow("connect failed") << 28 << QByteArray() << int(K::Transport) << QString::fromUtf8("不能连接服务器");
        QTest::newRow("soap fault") << 12 << QByteArray() << int(K::Transport) << QString::fromUtf8("不能连接服务器");
        QTest::newRow("not xml") << 0 << QByteArray("oops <") << int(K::Unparsable) << QString::fromUtf8("无法解析数据");
        QTest::newRow("empty") << 0 << QByteArray() << int(K::Empty) << QString::fromUtf8("无返回数据");
        QTest::newRow("timed out") << -1 << QByteArray() << int(K::Transport) << QString::fromUtf8("不能连接服务器");
        QTest::newRow("refused") << 0 << answer("-1", QByteArray()) << int(K::Refused) << QString();
    }
    void writeOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, result);
        QFETCH(int, kind);
        QFETCH(QString, text);
        ScriptedTransport t;
        t.reply.status = status;
        t.reply.result = result;
        // Only three identity values are set. The third, "4400000001", is expected back as dwjgdm
        // "440000000100", that is, with "00" appended. The last value is expected as zdbs.
        const Request r = Request::make(Interface::DimensionResult, StationIdentity{"", "01", "4400000001", "", "10.0.0.9"},
                                        "<doc/>");
        // asked holds exactly one request for every row, including the transport failures, so
        // writeCall makes a single call with no retry.
        const WriteOutcome o = writeCall(t, r);
        QCOMPARE(int(o.kind), kind);
        QCOMPARE(o.text, text);
        // A null text and an empty text are told apart, so Refused must carry a null text rather
        // than "".
        QCOMPARE(o.text.isNull(), text.isNull());
        QCOMPARE(t.asked.size(), 1);
        QCOMPARE(t.asked[0].dwjgdm, QString("440000000100"));
        QCOMPARE(t.asked[0].zdbs, QString("10.0.0.9"));
        // The refusal text is "eCode: 0", the request document and the raw answer, each followed
        // by a newline.
        if (o.kind == WriteOutcome::Kind::Refused)
            QCOMPARE(o.refusalBoxText(), QString("eCode: 0\n<doc/>\n") + QString::fromUtf8(result) + "\n");
    }

    // A null time means the service was unreachable. A refusal (code "0") and garbage bytes both
    // give an empty but non-null string, so callers can tell a network failure from a bad answer.
    void serverTimeQuery_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("time");
        QTest::newRow("answer") << 0 << answer("1", "<sj>2016-05-01 10:20:30</sj>") << false << "2016-05-01 10:20:30";
        QTest::newRow("unreachable") << 28 << QByteArray() << true << "";
        QTest::newRow("refused") << 0 << answer("0", "<sj>2016-05-01 10:20:30</sj>") << false << "";
        QTest::newRow("garbage") << 0 << QByteArray("x") << false << "";
    }
    void serverTimeQuery()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, result);
        QFETCH(bool, null);
        QFETCH(QString, time);
        ScriptedTransport t;
        t.reply.status = status;
        t.reply.result = result;
        // A default identity is enough here because the scripted transport ignores the parameters.
        const QString got = queryServerTime(t, Request::make(Interface::ServerTime, {}, serverTimeDocument({})));
        QCOMPARE(got.isNull(), null);
        QCOMPARE(got, time);
    }

    // Only the exact "yyyy-MM-dd HH:mm:ss" shape of a real moment sets the clock. Impossible
    // dates, hour 24, minute 60, other separators, missing seconds and a leading sign are all
    // rejected.
    void clockFromServerTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("set");
        QTest::newRow("valid") << "2016-05-01 10:20:30" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("31 February") << "2016-02-31 10:20:30" << false;
        QTest::newRow("hour 24") << "2016-05-01 24:00:00" << false;
        QTest::newRow("minute 60") << "2016-05-01 10:60:00" << false;
        QTest::newRow("letters") << "2016-05-0x 10:20:30" << false;
        QTest::newRow("slashes") << "2016/05/01 10:20:30" << false;
        QTest::newRow("short") << "2016-05-01 10:20" << false;
        QTest::newRow("sign") << "+016-05-01 10:20:30" << false;
    }
    void clockFromServerTime()
    {
        QFETCH(QString, text);
        QFETCH(bool, set);
        QList<QDateTime> calls;
        // The recorder logs each time it is handed and reports success. The call count then shows
        // the setter is never invoked for rejected text.
        const ClockSetter recorder = [&calls](const QDateTime &t, QString *) {
            calls << t;
            return true;
        };
        QCOMPARE(setClockFromServerTime(text, recorder), set);
        QCOMPARE(calls.size(), set ? 1 : 0);
        if (set) {
            QCOMPARE(calls[0].date(), QDate(2016, 5, 1));
            QCOMPARE(calls[0].time().toString("HH:mm:ss"), QString("10:20:30"));
            // The time is handed over as local time, not UTC.
            QCOMPARE(calls[0].timeSpec(), Qt::LocalTime);
        }
    }

    // The setter's false return and the error text it writes pass straight through as the result.
    void clockSetterFailureIsTheResult()
    {
        const ClockSetter failing = [](const QDateTime &, QString *e) {
            *e = "no privilege";
            return false;
        };
        QString error;
        QVERIFY(!setClockFromServerTime("2016-05-01 10:20:30", failing, &error));
        QCOMPARE(error, QString("no privilege"));
    }
};

QTEST_GUILESS_MAIN(TestSupervisionDocuments)
#include "tst_supervisiondocuments.moc"
