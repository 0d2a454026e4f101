/*
 * Runs a stored record set through the engine with the station's settings for its category, and
 * reads that category from the folder the set lies in.
 */
#include "station/evidence/RecordingAnalysis.h"

#include "engine/PassageAnalysis.h"
#include "engine/RecordSet.h"

#include <QRegularExpression>

PassageResult analyseRecording(const QString &sidePath, int category, bool lightCurtain)
{
    AnalysisConfig config = AnalysisConfig::fromSettings(category, lightCurtain);
    config.snapshots = false;
    config.messages = stderr;
    return PassageAnalysis::analyse(records::baseFromSideFile(sidePath).toLocal8Bit().toStdString(), config);
}

int recordCategory(const QString &sidePath)
{
    static const QRegularExpression folder(QStringLiteral("Datas/+(\\d+)/+R[^/]*$"));
    // Backslashes become slashes first, so "C:\Datas\7\R12_0.rec" reads as "C:/Datas/7/R12_0.rec"
    // and gives 7.
    const QRegularExpressionMatch m = folder.match(QString(sidePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
