/*
 * Sums up repeated passages of a reference vehicle one dimension at a time. summariseVerification
 * splits the passages into length, width and height lists. check computes each list's error
 * statistics and judges every value through the judgement's own dimension test. verificationJson
 * then writes the passages and the three summaries out.
 */
#include "station/evidence/Verification.h"

#include "station/judgement/Judgement.h"
#include "station/judgement/OverLimit.h"

#include <QJsonArray>

#include <cmath>

namespace {

FormField numberField(double v)
{
    FormField f;
    // Twelve significant digits write whole millimetres and usual declared values without
    // rounding, so the judgement parses back the same number.
    f.text = QString::number(v, 'g', 12);
    return f;
}

DimensionCheck check(double declared, CheckType type, const QVector<int> &values)
{
    DimensionCheck c;
    c.declared = declared;
    c.tolerance = toleratedLimit(declared, type) - declared;
    c.values = values;
    const int n = int(values.size());
    // With no passage the check keeps withinTolerance false and every error statistic at 0.
    if (n == 0)
        return c;
    const Tolerance t = Tolerance::forCheckType(int(type));
    c.withinTolerance = true;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double e = c.error(i);
        sum += e;
        // Only a strictly larger magnitude replaces the kept error, so on a tie the earlier
        // passage's sign stays: errors 10 and −10 give maxError 10.
        if (std::fabs(e) > std::fabs(c.maxError))
            c.maxError = e;
        // Exactly as a stored measurement of this vehicle would be judged.
        c.withinTolerance = c.withinTolerance
            && judgement::dimensionPasses(numberField(declared), numberField(values.at(i)), t);
    }
    c.meanError = sum / n;
    if (n > 1) {
        double squares = 0;
        for (int i = 0; i < n; ++i)
            squares += (c.error(i) - c.meanError) * (c.error(i) - c.meanError);
        // Sample deviation: declared 10000 with values 10010 and 9990 gives errors 10 and −10,
        // mean 0, squares 200 and sd √(200/1) ≈ 14.1.
        c.sd = std::sqrt(squares / (n - 1));
    }
    return c;
}

QJsonObject dimensionJson(const DimensionCheck &c)
{
    return {{QStringLiteral("mean_error"), c.meanError},
            {QStringLiteral("sd"), c.sd},
            {QStringLiteral("max_error"), c.maxError},
            {QStringLiteral("within_tolerance"), c.withinTolerance}};
}

} // namespace

VerificationSummary summariseVerification(double length, double width, double height, CheckType type,
                                          const QVector<VerificationPassage> &passages)
{
    VerificationSummary s;
    s.check = type;
    s.passages = passages;
    QVector<int> l, w, h;
    for (const VerificationPassage &p : passages) {
        l << p.length;
        w << p.width;
        h << p.height;
    }
    s.length = check(length, type, l);
    s.width = check(width, type, w);
    s.height = check(height, type, h);
    return s;
}

QJsonObject verificationJson(const VerificationSummary &s)
{
    QJsonArray passages;
    for (const VerificationPassage &p : s.passages)
        passages.append(QJsonObject{{QStringLiteral("length"), p.length},
                                    {QStringLiteral("width"), p.width},
                                    {QStringLiteral("height"), p.height}});
    return {{QStringLiteral("passages"), passages},
            {QStringLiteral("length"), dimensionJson(s.length)},
            {QStringLiteral("width"), dimensionJson(s.width)},
            {QStringLiteral("height"), dimensionJson(s.height)}};
}
