// The report page without widgets: every placeholder of a template that has them all,
// the derived values and the report's own verdicts, the two refusals, the station-name
// query, and text typed into the form printing as typed.
#include "reports/ReportBuilder.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"

#include "ReportFixtures.h"
#include "station/StationSandbox.h"

#include <QFile>
#include <QTextCodec>
#include <QTextDocument>
#include <QtTest>

using namespace reports;

namespace {
// Bit flags for the four measuring options, so a data row can combine them in one int column.
enum Option { Axle = 1, Boards = 2, Cargo = 4, Weight = 8 };

// Turns each bit into its bool option. For example, Axle | Weight = 9 switches on axleDistance and
// weight only.
MeasuringOptions optionsOf(int bits)
{
    MeasuringOptions o;
    o.axleDistance = bits & Axle;
    o.sideBoards = bits & Boards;
    o.cargoBox = bits & Cargo;
    o.weight = bits & Weight;
    return o;
}
} // namespace

// Tests buildReportHtml against a template that contains every placeholder. m_messages collects
// the message boxes the builder would show, and init empties it for every test row.
class TestReportBuilder : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;
    RecordedMessages m_messages;

    // Every test builds its context here. The fixed clock makes "time" print as "2026年01月02日10:05"
    // whenever no saved record is shown.
    ReportContext context(int options = 0)
    {
        ReportContext ctx;
        ctx.options = optionsOf(options);
        ctx.templatePath = placeholderTemplate();
        ctx.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(10, 5)); };
        ctx.messages = &m_messages;
        return ctx;
    }

private slots:
    void initTestCase()
    {
        // One database for the run: creating one waits on the disk.
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open());
    }
    void cleanupTestCase()
    {
        StationDatabase::close();
        m_box.reset();
    }
    // Qt calls this before each test function and each data row. Clearing the messages and
    // StationStatusCode lets each row check only its own effects; the refusal tests expect 5 or 6.
    void init()
    {
        m_messages.shown.clear();
        StationStatusCode = 0;
    }

    // change holds the edits made to truckForm, options holds the Option bits, and expected lists
    // only the placeholders a row checks. Any placeholder not listed is not compared.
    void values_data()
    {
        QTest::addColumn<QVariantMap>("change"); // widget name -> text; "checkType" -> index
        QTest::addColumn<int>("options");
        QTest::addColumn<QVariantMap>("expected");

        // Derived values on the baseline truck. DtL is 6060 - 6000 = 60, and perL is 60 / 6000 ×
        // 100 = 1.00. Weight gives 460 / 14000 × 100 = 3.2857, printed as "3.29". CBHei is the
        // mean of the boards: (598 + 603) / 2 = 600.5.
        QTest::newRow("truck, everything measured")
            << QVariantMap{} << int(Axle | Boards | Cargo | Weight)
            << QVariantMap{{"dept", "XX检测站"},
                           {"serialnumber", "01202601010001"},
                           {"time", "2026年01月02日10:05"},
                           {"PlateNo", "粤A12345"},
                           {"VehicleType", "H21 中型普通货车"},
                           {"StL", "6000"},
                           {"length", "6060"},
                           {"DtL", "60"},
                           {"DtW", "20"},
                           {"DtH", "-10"},
                           {"perL", "1.00"},
                           {"perH", "-0.33"},
                           {"OkL", "合格"},
                           {"X1", "4496"},
                           {"X3", ""},
                           {"XN", "3"},
                           {"StLF", "600"},
                           {"LFender", "598"},
                           {"DtLF", "-2"},
                           {"perLF", "0.33"},
                           {"OkLF", "合格"},
                           {"DtRF", "3"},
                           {"perRF", "0.50"},
                           {"StBL", "/"},
                           {"OkBH", "/"},
                           {"Blength", "6200"},
                           {"BWidth", "2295"},
                           {"BHeight", "1500"},
                           {"StWt", "14000"},
                           {"weight", "14460"},
                           {"DtWt", "460"},
                           {"perWt", "3.29"},
                           {"OkWt", "合格"},
                           {"LeftFender", "598"},
                           {"CBLen", "6200"},
                           {"CBHei", "600.5"},
                           {"CapImg1", "c:\\VMTemp\\1.jpg"},
                           {"CapImg2", "c:\\VMTemp\\2.jpg"},
                           {"CapImg3", "c:\\VMTemp\\{0f8fad5b-d9cb-469f-a165-70867728950e}_1.jpg"},
                           {"CapImg4", "c:\\VMTemp\\{0f8fad5b-d9cb-469f-a165-70867728950e}_2.jpg"}};
        // With no options, every option-dependent field prints "/". LeftFender, RightFender,
        // CBLen, CBWid and CBHei still print the form's values.
        QTest::newRow("options off: slashes")
            << QVariantMap{} << 0
            << QVariantMap{{"X1", "/"}, {"X4", "/"}, {"XN", "/"}, {"StLF", "/"}, {"OkRF", "/"},
                           {"Blength", "/"}, {"StWt", "/"}, {"OkWt", "/"}, {"LeftFender", "598"},
                           {"RightFender", "603"}, {"CBLen", "6200"}, {"CBWid", "2295"}, {"CBHei", "600.5"}};
        QTest::newRow("declared 0: no per cent, verdict by deviation")
            << QVariantMap{{"le_length", "0"}, {"le_length_m", "40"}, {"le_width", "0"}, {"le_width_m", "0"}}
            << 0 << QVariantMap{{"perL", "/"}, {"DtL", "40"}, {"OkL", "合格"}, {"perW", "/"}, {"DtW", "0"},
                                {"OkW", "合格"}};
        // The deviation is truncated toward zero, but the percentage uses the untruncated value:
        // -12.7 / 6000 × 100 = -0.2117, printed as "-0.21".
        QTest::newRow("-12.7 mm truncates to -12")
            << QVariantMap{{"le_length_m", "5987.3"}} << 0
            << QVariantMap{{"DtL", "-12"}, {"perL", "-0.21"}, {"OkL", "合格"}};
        // A difference of 6e38 cannot be printed as a deviation and shows "/". The verdict is
        // still a fail, and the check in values keeps any inf or nan text off the page.
        QTest::newRow("huge declared value: no integer overflow")
            << QVariantMap{{"le_length", "3e38"}, {"le_length_m", "-3e38"}} << 0
            << QVariantMap{{"DtL", "/"}, {"OkL", "不合格"}};
        // Non-numeric text prints as typed in "width" but counts as 0 in the arithmetic. Against a
        // declared 2500 that gives -2500 and -100.00 %.
        QTest::newRow("text in number fields counts 0")
            << QVariantMap{{"le_width_m", "abc"}} << 0
            << QVariantMap{{"width", "abc"}, {"DtW", "-2500"}, {"perW", "-100.00"}, {"OkW", "不合格"}};
        QTest::newRow("axles on, all empty: 2")
            << QVariantMap{{"le_AxisDis1_m", ""}, {"le_AxisDis2_m", ""}} << int(Axle)
            << QVariantMap{{"XN", "2"}, {"X1", ""}, {"X2", ""}, {"X3", ""}, {"X4", ""}};
        // The axle count follows the last filled axle field, even when an earlier one is empty.
        // The baseline gives 3; filling le_AxisDis4_m gives 5.
        QTest::newRow("axles: the last filled field counts")
            << QVariantMap{{"le_AxisDis2_m", ""}, {"le_AxisDis4_m", "1310"}} << int(Axle)
            << QVariantMap{{"XN", "5"}, {"X4", "1310"}};
        // A vehicle type with no side boards turns every board verdict field into "/". The raw
        // LeftFender and RightFender values still print.
        QTest::newRow("side boards on, type without boards")
            << QVariantMap{{"cb_VehicleType", "H12 中型厢式货车"}} << int(Boards | Cargo)
            << QVariantMap{{"StLF", "/"}, {"LFender", "/"}, {"DtLF", "/"}, {"perLF", "/"}, {"OkLF", "/"},
                           {"StRF", "/"}, {"RFender", "/"}, {"DtRF", "/"}, {"perRF", "/"}, {"OkRF", "/"},
                           {"LeftFender", "598"}, {"RightFender", "603"}, {"Blength", "6200"}};
        QTest::newRow("cargo box on, type without a box")
            << QVariantMap{{"cb_VehicleType", "K33 轿车"}} << int(Cargo)
            << QVariantMap{{"Blength", "/"}, {"BWidth", "/"}, {"BHeight", "/"}, {"CBLen", "6200"}};
        // When both boards are 0, the mean is printed as "/". A cargo length of 0 and an empty
        // cargo width also print "/", while LeftFender prints "0" as entered.
        QTest::newRow("CBHei is the mean of the boards; both 0 is /")
            << QVariantMap{{"le_LeftFender_m", "0"}, {"le_RightFender_m", "0"}, {"le_CargoboxLength_m", "0"},
                           {"le_CargoboxWidth_m", ""}}
            << 0 << QVariantMap{{"CBHei", "/"}, {"CBLen", "/"}, {"CBWid", "/"}, {"LeftFender", "0"}};
        // The same 60 mm on 6000 mm passes for a new vehicle, while 70 mm fails. The in-use rows
        // show 2.5 % failing on length but 3.33 % passing on height, where the pass comes from the
        // deviation.
        QTest::newRow("new vehicle: 60 mm on 6000 mm passes")
            << QVariantMap{{"checkType", 1}} << 0 << QVariantMap{{"perL", "1.00"}, {"OkL", "合格"}};
        QTest::newRow("new vehicle: 70 mm on 6000 mm fails")
            << QVariantMap{{"checkType", 1}, {"le_length_m", "6070"}} << 0 << QVariantMap{{"OkL", "不合格"}};
        QTest::newRow("in use: 150 mm on 6000 mm (2.5 %) fails")
            << QVariantMap{{"le_length_m", "6150"}} << 0 << QVariantMap{{"perL", "2.50"}, {"OkL", "不合格"}};
        QTest::newRow("in use: 100 mm on 3000 mm passes by deviation")
            << QVariantMap{{"le_height_m", "3100"}} << 0 << QVariantMap{{"perH", "3.33"}, {"OkH", "合格"}};
        QTest::newRow("side board: in use 60 mm on 600 fails, 50 mm passes")
            << QVariantMap{{"le_LeftFender_m", "660"}, {"le_RightFender_m", "650"}} << int(Boards)
            << QVariantMap{{"OkLF", "不合格"}, {"OkRF", "合格"}, {"perLF", "10.00"}};
        // The same 3.29 % weight deviation that passes on the baseline truck fails for an H4x
        // type. perWt prints its size without a sign: -420 / 14000 gives "3.00".
        QTest::newRow("weight 460 kg over 14000 fails for H4x")
            << QVariantMap{{"cb_VehicleType", "H41 轻型普通货车"}} << int(Weight)
            << QVariantMap{{"OkWt", "不合格"}, {"perWt", "3.29"}};
        // Weighing on, nothing declared and nothing read: not judged, as on the form.
        QTest::newRow("weight: nothing declared nor read")
            << QVariantMap{{"le_TotalWeight", ""}, {"le_TotalWeight_m", ""}} << int(Weight)
            << QVariantMap{{"StWt", "/"}, {"weight", "/"}, {"DtWt", "/"}, {"perWt", "/"}, {"OkWt", "/"}};
        // With nothing declared, StWt prints the empty text. The reading itself becomes the
        // deviation, the percentage is "/", and the verdict is a pass.
        QTest::newRow("weight: nothing declared, 300 kg read")
            << QVariantMap{{"le_TotalWeight", ""}, {"le_TotalWeight_m", "300"}} << int(Weight)
            << QVariantMap{{"StWt", ""}, {"weight", "300"}, {"DtWt", "300"}, {"perWt", "/"}, {"OkWt", "合格"}};
        QTest::newRow("side board: a side with nothing entered")
            << QVariantMap{{"le_RightFender", ""}, {"le_RightFender_m", ""}} << int(Boards)
            << QVariantMap{{"OkLF", "合格"}, {"StRF", "/"}, {"RFender", "/"}, {"DtRF", "/"}, {"perRF", "/"},
                           {"OkRF", "/"}, {"RightFender", "0"}};
        QTest::newRow("cargo box height not measured")
            << QVariantMap{{"le_CargoboxHeight_m", ""}} << int(Cargo)
            << QVariantMap{{"Blength", "6200"}, {"BWidth", "2295"}, {"BHeight", "/"}};
        QTest::newRow("weight: 3 % passes whatever the class")
            << QVariantMap{{"cb_VehicleType", "H41 轻型普通货车"}, {"le_TotalWeight_m", "13580"}} << int(Weight)
            << QVariantMap{{"OkWt", "合格"}, {"DtWt", "-420"}, {"perWt", "3.00"}};
    }

    // Applies each change: "checkType" sets the check type index, other names edit a text field or
    // a choice's text, and an unknown name fails the row so a typo cannot pass silently.
    void values()
    {
        QFETCH(QVariantMap, change);
        QFETCH(int, options);
        QFETCH(QVariantMap, expected);
        VehicleForm form = truckForm();
        for (auto it = change.cbegin(); it != change.cend(); ++it) {
            if (it.key() == "checkType")
                form.cb_CheckType.index = it.value().toInt();
            else if (FormField *f = form.textField(it.key()))
                f->text = it.value().toString();
            else if (FormChoice *c = form.choice(it.key()))
                c->text = it.value().toString();
            else
                QFAIL(qPrintable("no field " + it.key()));
        }
        const ReportPage page = buildReportHtml(form, context(options));
        QVERIFY(page.ok());
        const auto fields = pageFields(page.html);
        // The placeholder template has 67 fields. No row may print an infinity or NaN in any of
        // them, whichever values it changes.
        QCOMPARE(fields.size(), 67);
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QVERIFY2(!QStringList({"inf", "-inf", "nan", "-nan"}).contains(it.value(), Qt::CaseInsensitive),
                     qPrintable(it.key() + ": " + it.value()));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(fields.value(it.key()) == it.value().toString(),
                     qPrintable(QString("%1: %2, expected %3").arg(it.key(), fields.value(it.key()),
                                                                   it.value().toString())));
        // Building a complete page must not show any message box.
        QVERIFY(m_messages.shown.isEmpty());
    }

    void savedRecordUsesItsTimeAndPictures()
    {
        VehicleForm form = truckForm();
        form.SavedRecordShown = true;
        form.SavedRecordTime = QStringLiteral("2015年06月08日11:07");
        form.SavedRecordImages = {"D:\\DataImages\\20150608_110700$_1.jpg", "", "D:\\DataImages\\20150608_110700$_111.jpg",
                                  "D:\\DataImages\\20150608_110700$_222.jpg"};
        auto fields = pageFields(buildReportHtml(form, context()).html);
        QCOMPARE(fields["time"], QString("2015年06月08日11:07"));
        QCOMPARE(fields["CapImg1"], QString("D:\\DataImages\\20150608_110700$_1.jpg"));
        QCOMPARE(fields["CapImg2"], QString());
        QCOMPARE(fields["CapImg4"], QString("D:\\DataImages\\20150608_110700$_222.jpg"));
        // A new measurement clears the flag: the clock and the cache paths again.
        form.SavedRecordShown = false;
        fields = pageFields(buildReportHtml(form, context()).html);
        QCOMPARE(fields["time"], QString("2026年01月02日10:05"));
        QCOMPARE(fields["CapImg1"], QString("c:\\VMTemp\\1.jpg"));
    }

    // Typed text must appear as typed. Markup in it is escaped, dollar-delimited names in it are
    // not expanded as placeholders, and characters beyond GBK are kept.
    void typedTextPrintsAsTyped()
    {
        // A character outside GBK survives: the page is never pushed through the 8-bit code page.
        const QString outside = QString::fromUcs4(U"\U00020BB7");
        QTextCodec *gbk = QTextCodec::codecForName("GBK");
        // Guards the premise: the GBK codec exists and cannot encode the chosen character, so the
        // check below really tests that it survives.
        QVERIFY(gbk && !gbk->canEncode(outside));
        VehicleForm form = truckForm();
        form.le_plateNo.text = QStringLiteral("<b>\"粤A\" & 'x'</b>");
        // Text shaped like placeholders; Company must print these characters literally.
        form.le_VehicleOwner.text = QStringLiteral("$OkL$ $PlateNo$");
        form.le_VIN.text = QStringLiteral("LGAX") + outside + QStringLiteral("</pre><p>合格</p>");
        const ReportPage page = buildReportHtml(form, context());
        QVERIFY(page.ok());
        QVERIFY(!page.html.contains("<b>"));
        QVERIFY(!page.html.contains("<p>合格"));
        const auto fields = pageFields(page.html);
        QCOMPARE(fields["PlateNo"], form.le_plateNo.text);
        QCOMPARE(fields["Company"], form.le_VehicleOwner.text);
        QCOMPARE(fields["VehicleId"], form.le_VIN.text);
        // As the reader sees it: the rich-text engine shows the plain text typed.
        QTextDocument doc;
        doc.setHtml(page.html);
        // After rich-text parsing, the reader sees the typed characters, tags and quotes included,
        // rather than any formatting.
        QVERIFY(doc.toPlainText().contains("PlateNo=<b>\"粤A\" & 'x'</b>"));
        QVERIFY(doc.toPlainText().contains("VehicleId=LGAX" + outside + "</pre><p>合格</p>"));
        // The template's own text came through GB18030, a stray dollar included.
        QVERIFY(page.html.contains("价格 $5"));
    }

    // Each row clears one required field. le_VIN is repeated in network control mode, where no
    // message box may appear.
    void incompleteFormIsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("network");
        for (const char *f : {"le_length_m", "le_width_m", "le_height_m", "le_length", "le_width", "le_height",
                              "le_plateNo", "le_VehicleOwner", "cb_VehicleType", "le_VIN"})
            QTest::newRow(f) << QString(f) << false;
        QTest::newRow("le_VIN, network control") << QString("le_VIN") << true;
    }
    void incompleteFormIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(bool, network);
        VehicleForm form = truckForm();
        // cb_VehicleType is a choice rather than a text field, so its text is cleared through
        // choice().
        if (FormField *f = form.textField(field))
            f->text.clear();
        else
            form.choice(field)->text.clear();
        ReportContext ctx = context();
        ctx.networkControlMode = network;
        ctx.templatePath = "/nonexistent/template.htm"; // the check comes first
        const ReportPage page = buildReportHtml(form, ctx);
        QCOMPARE(page.status, ReportStatus::Incomplete);
        QVERIFY(page.html.isEmpty());
        // Status code 5 marks an incomplete form; unreadableTemplateIsRefused expects 6.
        QCOMPARE(StationStatusCode.load(), 5);
        if (network) {
            QVERIFY(m_messages.shown.isEmpty());
        } else {
            QCOMPARE(m_messages.shown.size(), 1);
            QCOMPARE(m_messages.shown[0].kind, QString("warning"));
            QCOMPARE(m_messages.shown[0].title, QString("打印"));
            QCOMPARE(m_messages.shown[0].text, QString("检测信息不全，请检查！"));
        }
    }

    // Covers a missing file and a path that names a folder; both must be refused as unreadable.
    void unreadableTemplateIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("network");
        QTest::newRow("missing") << QString("missing.htm") << false;
        QTest::newRow("a folder") << QString(".") << false;
        QTest::newRow("missing, network control") << QString("missing.htm") << true;
    }
    void unreadableTemplateIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(bool, network);
        ReportContext ctx = context();
        ctx.templatePath = path;
        ctx.networkControlMode = network;
        // Both refusal routes log a warning mentioning the report template; it is announced here
        // so QtTest does not flag it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("report template"));
        const ReportPage page = buildReportHtml(truckForm(), ctx);
        QCOMPARE(page.status, ReportStatus::TemplateUnreadable);
        QCOMPARE(StationStatusCode.load(), 6);
        QCOMPARE(m_messages.shown.size(), network ? 0 : 1);
        if (!network)
            QCOMPARE(m_messages.shown[0].text, QString("无法读取打印模板"));
    }

    // Drops SETTING inside a transaction so the station-name query fails. The page must still
    // build with an empty dept and the other fields filled. The rollback restores SETTING for the
    // remaining tests.
    void failingStationQueryLeavesNameEmpty()
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.transaction());
        QSqlQuery drop;
        QVERIFY(drop.exec("drop table SETTING"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("station name query failed"));
        const ReportPage page = buildReportHtml(truckForm(), context());
        QVERIFY(page.ok());
        const auto fields = pageFields(page.html);
        QCOMPARE(fields["dept"], QString());
        QCOMPARE(fields["PlateNo"], QString("粤A12345"));
        QVERIFY(m_messages.shown.isEmpty());
        QVERIFY(db.rollback());
    }
};

QTEST_MAIN(TestReportBuilder)
#include "tst_reportbuilder.moc"
