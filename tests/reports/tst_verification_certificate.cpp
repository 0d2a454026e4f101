// The certificate of a verification run: one A4 page that says who verified which lane
// when, against which reference, every passage, the summary and the verdict; a passage
// outside the tolerance shows in red.
#include "PdfTools.h"
#include "reports/VerificationCertificate.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a run that differs between tests only in its passages. The nominal 9000 × 2500 × 3600 mm
// and the in-use check type feed summariseVerification, and onePageWithEverything later looks for
// the time, worker, department and lane code in the PDF text.
VerificationRun run(const QVector<VerificationPassage> &passages)
{
    VerificationRun r;
    r.time = QDateTime(QDate(2026, 3, 4), QTime(10, 20));
    r.worker = QStringLiteral("张工");
    r.dept = QStringLiteral("XX检测站");
    r.linecode = QStringLiteral("07");
    r.summary = summariseVerification(9000, 2500, 3600, CheckType::InUse, passages);
    return r;
}

int redPixels(const VerificationRun &r)
{
    QImage page(827, 1169, QImage::Format_RGB32); // A4 at 100 dpi
    QPainter p(&page);
    reports::drawVerificationCertificate(p, QRectF(0, 0, page.width(), page.height()), r);
    p.end();
    // Counts strongly red pixels: red above 180 with green and blue both below 80. Each comparison
    // adds a bool, so a pixel counts 0 or 1.
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            n += qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
        }
    return n;
}

} // namespace

class TestVerificationCertificate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void onePageWithEverything()
    {
        // The second passage's height of 3761 mm is 161 mm over the nominal 3600 mm, which is
        // where the "+161" and the failing verdict checked below come from.
        const VerificationRun r = run({{9012, 2506, 3598}, {8991, 2497, 3761}, {9004, 2503, 3603}});
        const QString file = m_dir.filePath("certificate.pdf");
        QString error;
        // The error text fills the failure message, so a failed write shows why.
        QVERIFY2(reports::writeVerificationCertificate(file, r, &error), qPrintable(error));
        // LANE_VIEW_SHOTS keeps it for a person to look at.
        if (!qEnvironmentVariableIsEmpty("LANE_VIEW_SHOTS"))
            QFile::copy(file, qEnvironmentVariable("LANE_VIEW_SHOTS") + "/verification-certificate.pdf");
        QCOMPARE(pdf::pages(file), 1);
        QVERIFY2(pdf::pageSize(file).contains("A4"), qPrintable(pdf::pageSize(file)));
        const QString text = pdf::text(file);
        for (const QString &expected :
             {QStringLiteral("XX检测站"), QStringLiteral("07"), QStringLiteral("张工"), QStringLiteral("2026年03月04日10:20"),
              QStringLiteral("长 9000 mm，宽 2500 mm，高 3600 mm"), QStringLiteral("在用车检测"), QStringLiteral("9012"),
              QStringLiteral("2497"), QStringLiteral("3761"), QStringLiteral("+161"), QStringLiteral("校验结论：不合格")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
    }

    void redOnlyForAPassageOutside()
    {
        // A height of 3640 mm is +40 mm and must draw no red pixel at all. Height 3761 mm is +161
        // mm and must colour more than 50 pixels.
        QCOMPARE(redPixels(run({{9012, 2506, 3598}, {8991, 2497, 3640}})), 0);
        QVERIFY(redPixels(run({{9012, 2506, 3598}, {8991, 2497, 3761}})) > 50);
    }

    void unwritable()
    {
        QString error;
        // The folder chain under the temporary directory does not exist, so the write has to fail
        // and fill in the error.
        QVERIFY(!reports::writeVerificationCertificate(m_dir.filePath("no/such/folder/c.pdf"), run({{9000, 2500, 3600}}), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestVerificationCertificate)
#include "tst_verification_certificate.moc"
